#include "display_width.h"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>

#include <automation/utf.h>

namespace corvane::cli {

namespace {

// wcwidth answers by the LC_CTYPE of the calling thread's locale, and the program's own stays
// "C", whose wcwidth knows ASCII alone. So a UTF-8 locale object is made once, at the first
// text that is not ASCII, and installed for the thread only while widths are measured.
class Utf8Ctype {
  public:
    static locale_t Get() {
        static Utf8Ctype instance;
        return instance.locale_;
    }
    Utf8Ctype(const Utf8Ctype&) = delete;
    Utf8Ctype& operator=(const Utf8Ctype&) = delete;

  private:
    Utf8Ctype() {
        for (const char* name : {"C.UTF-8", "C.utf8", ""}) {
            locale_ = newlocale(LC_CTYPE_MASK, name, nullptr);
            if (locale_ && std::strcmp(nl_langinfo_l(CODESET, locale_), "UTF-8") == 0)
                return;
            if (locale_)
                freelocale(locale_);
            locale_ = nullptr;
        }
    }
    ~Utf8Ctype() {
        if (locale_)
            freelocale(locale_);
    }
    locale_t locale_ = nullptr;
};

// Installs the UTF-8 character type for the thread for the life of the object.
class Utf8Widths {
  public:
    Utf8Widths() : locale_(Utf8Ctype::Get()) {
        if (locale_)
            previous_ = uselocale(locale_);
    }
    Utf8Widths(const Utf8Widths&) = delete;
    Utf8Widths& operator=(const Utf8Widths&) = delete;
    ~Utf8Widths() {
        if (locale_)
            uselocale(previous_);
    }
    // Without a UTF-8 locale every character counts one column.
    std::size_t Of(char32_t c) const {
        if (!locale_)
            return 1;
        const int width = wcwidth(static_cast<wchar_t>(c));
        return width < 0 ? 1 : static_cast<std::size_t>(width);  // unassigned: shown as a box
    }

  private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Walks `text` character by character until `columns` would be passed; returns the columns
// taken and sets `end` to the bytes that fit.
std::size_t Measure(std::string_view text, std::size_t columns, std::size_t& end) {
    if (IsAscii(text)) {
        end = std::min(text.size(), columns);
        return end;
    }
    Utf8Widths widths;
    std::size_t taken = 0;
    std::size_t at = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const automation::DecodedChar c = automation::DecodeUtf8(rest);
        const std::size_t w = widths.Of(c.valid ? c.codePoint : automation::kReplacementCharacter);
        if (taken + w > columns)
            break;
        taken += w;
        at += c.length;
        rest.remove_prefix(c.length);
    }
    end = at;
    return taken;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t end = 0;
    return Measure(text, static_cast<std::size_t>(-1), end);
}

std::string_view CutToWidth(std::string_view text, std::size_t columns) {
    std::size_t end = 0;
    Measure(text, columns, end);
    return text.substr(0, end);
}

}  // namespace corvane::cli
