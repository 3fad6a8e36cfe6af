#include "fake_dispatch.h"

namespace corvane::testing {

namespace {

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (Lower(*a) != Lower(*b))
            return false;
    }
    return *a == *b;
}

}  // namespace

HRESULT LookUpMember(std::span<const FakeMember> members, LPOLESTR* names, UINT count,
                     DISPID* ids) {
    if (!names || !ids)
        return E_INVALIDARG;
    if (count != 1 || !names[0])
        return DISP_E_UNKNOWNNAME;
    for (const FakeMember& m : members) {
        if (SameName(m.name, names[0])) {
            ids[0] = m.id;
            return S_OK;
        }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

}  // namespace corvane::testing
