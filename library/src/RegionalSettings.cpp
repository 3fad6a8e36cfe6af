#include "RegionalSettings.h"

#include <langinfo.h>
#include <locale.h>

#include "Text.h"

namespace corvane {

namespace {

// Owns one locale object; newlocale's result is never installed for the process or thread.
class LocaleObject {
  public:
    explicit LocaleObject(const char* name) : locale_(newlocale(LC_NUMERIC_MASK, name, nullptr)) {}
    LocaleObject(const LocaleObject&) = delete;
    LocaleObject& operator=(const LocaleObject&) = delete;
    ~LocaleObject() {
        if (locale_)
            freelocale(locale_);
    }
    locale_t get() const { return locale_; }

  private:
    locale_t locale_;
};

constexpr char16_t kDefaultSeparator[] = u",";

}  // namespace

std::u16string ThousandsSeparatorOf(const char* localeName) {
    LocaleObject locale(localeName);
    if (!locale.get())
        return kDefaultSeparator;
    std::u16string separator = FromLocaleText(nl_langinfo_l(THOUSEP, locale.get()));
    return separator.empty() ? kDefaultSeparator : separator;
}

std::u16string ThousandsSeparator() {
    return ThousandsSeparatorOf("");
}

}  // namespace corvane
