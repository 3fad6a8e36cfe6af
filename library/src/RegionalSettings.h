// The user's regional settings that the library's texts depend on.
#pragma once

#include <string>

namespace corvane {

// The thousands separator of the user's numeric locale (LC_ALL, LC_NUMERIC, LANG), read through
// a locale object of its own so that the process-wide locale is never touched. A comma where
// the locale defines none (the C locale) or cannot be loaded.
std::u16string ThousandsSeparator();

// The same for a named locale ("" = the user's); exposed for tests.
std::u16string ThousandsSeparatorOf(const char* localeName);

}  // namespace corvane
