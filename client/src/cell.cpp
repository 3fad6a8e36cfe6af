#include "cell.h"

#include <charconv>
#include <cstdio>

#include <automation/holders.h>
#include <automation/utf.h>

namespace corvane::client {

namespace {

Cell FromText(const VARIANT& value) {
    automation::Variant text;
    if (SUCCEEDED(VariantChangeType(text.put(), &value, VARIANT_ALPHABOOL | VARIANT_NOVALUEPROP,
                                    VT_BSTR)) &&
        text.vt() == VT_BSTR) {
        BSTR b = text->bstrVal;
        return Cell{
            automation::Utf16ToUtf8(std::u16string_view(b ? b : u"", b ? SysStringLen(b) : 0))};
    }
    char name[32];
    std::snprintf(name, sizeof name, "(value of type 0x%04X)", static_cast<unsigned>(value.vt));
    return Cell{std::string(name)};
}

}  // namespace

Cell CellFromVariant(const VARIANT& value) {
    if (value.vt & VT_BYREF) {
        automation::Variant direct;
        if (FAILED(VariantCopyInd(direct.put(), &value)) || (direct.vt() & VT_BYREF)) {
            return FromText(value);
        }
        return CellFromVariant(*direct);
    }
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return Cell{};
        case VT_BOOL:
            return Cell{value.boolVal != VARIANT_FALSE};
        case VT_I1:
            return Cell{std::int64_t{value.cVal}};
        case VT_UI1:
            return Cell{std::int64_t{value.bVal}};
        case VT_I2:
            return Cell{std::int64_t{value.iVal}};
        case VT_UI2:
            return Cell{std::int64_t{value.uiVal}};
        case VT_I4:
            return Cell{std::int64_t{value.lVal}};
        case VT_INT:
            return Cell{std::int64_t{value.intVal}};
        case VT_UI4:
            return Cell{std::int64_t{value.ulVal}};
        case VT_UINT:
            return Cell{std::int64_t{value.uintVal}};
        case VT_I8:
            return Cell{std::int64_t{value.llVal}};
        case VT_UI8:
            return Cell{std::uint64_t{value.ullVal}};
        case VT_R4:
            return Cell{double{value.fltVal}};
        case VT_R8:
            return Cell{value.dblVal};
        case VT_BSTR: {
            BSTR b = value.bstrVal;
            return Cell{
                automation::Utf16ToUtf8(std::u16string_view(b ? b : u"", b ? SysStringLen(b) : 0))};
        }
        default:
            return FromText(value);
    }
}

std::string CellText(const Cell& cell) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(std::uint64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const {
            char buffer[64];
            auto result =
                std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 15);
            return std::string(buffer, result.ptr);
        }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, cell.value);
}

}  // namespace corvane::client
