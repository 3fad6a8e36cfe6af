// The type descriptions a library shows. Each type of the library is one description, except a
// dual interface, which is two: its dispatch view (TKIND_DISPATCH, the one the library lists)
// and its vtable twin (TKIND_INTERFACE), reached through GetRefTypeOfImplType(-1). An HREFTYPE
// names a view: type index * 2, plus 1 for a vtable twin.
#pragma once

#include <cstdint>
#include <optional>

#include "model.h"

namespace automation::typelib {

struct View {
    std::uint32_t type = 0;
    bool vtableTwin = false;
};

inline bool IsDual(const Type& t) {
    return t.kind == TypeKind::Interface && (t.flags & type_flag::kDual);
}

inline HREFTYPE HrefOf(View v) {
    return (v.type << 1) | (v.vtableTwin ? 1u : 0u);
}

inline std::optional<View> ViewOf(const Library& lib, HREFTYPE href) {
    View v{href >> 1, (href & 1) != 0};
    if (v.type >= lib.types.size())
        return std::nullopt;
    if (v.vtableTwin && !IsDual(lib.types[v.type]))
        return std::nullopt;
    return v;
}

// A dual interface's listed view is its dispatch view; every other view shows the vtable.
inline bool IsDispatchView(const Type& t, View v) {
    return IsDual(t) && !v.vtableTwin;
}

inline TYPEKIND TypeKindOf(const Type& t, View v) {
    switch (t.kind) {
        case TypeKind::Enum:
            return TKIND_ENUM;
        case TypeKind::CoClass:
            return TKIND_COCLASS;
        case TypeKind::Interface:
            break;
    }
    return IsDispatchView(t, v) ? TKIND_DISPATCH : TKIND_INTERFACE;
}

// Slots of the base interfaces ahead of the interface's own: IUnknown's 3, IDispatch's 7.
inline unsigned BaseSlots(const Type& t) {
    return t.base == BaseInterface::IDispatch ? 7u : t.base == BaseInterface::IUnknown ? 3u : 0u;
}

// Enumeration members have no dispatch id of their own; they are numbered from here.
inline constexpr MEMBERID kFirstEnumMemberId = 0x40000000;

}  // namespace automation::typelib
