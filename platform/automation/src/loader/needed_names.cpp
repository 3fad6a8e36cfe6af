#include "needed_names.h"

#include <dlfcn.h>
#include <elf.h>

#include <mutex>
#include <set>

#include "trusted_open.h"

namespace automation::loader {

namespace {

struct link_map* MapOf(void* handle) {
    struct link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

// The soname of a loaded object, from its dynamic section in memory; null when it has none.
// The loader has relocated the string table's address in place (by l_addr), except in a
// dynamic section it keeps read-only (the vDSO's): an address below the load bias is one it
// left as linked.
const char* SonameOf(const ElfW(Dyn) * dynamic, ElfW(Addr) bias) {
    if (!dynamic)
        return nullptr;
    ElfW(Addr) strtab = 0;
    const ElfW(Dyn)* soname = nullptr;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB)
            strtab = d->d_un.d_ptr;
        else if (d->d_tag == DT_SONAME)
            soname = d;
    }
    if (!soname || !strtab)
        return nullptr;
    if (strtab < bias)
        strtab += bias;
    return reinterpret_cast<const char*>(strtab + soname->d_un.d_val);
}

bool KnownAs(const char* loadedName, const ElfW(Dyn) * dynamic, ElfW(Addr) bias,
             const std::string& name) {
    const char* soname = SonameOf(dynamic, bias);
    return (loadedName && name == loadedName) || (soname && name == soname);
}

bool KnownAs(const struct link_map* map, const std::string& name) {
    return KnownAs(map->l_name, map->l_ld, map->l_addr, name);
}

// Whether any object loaded now has that name or that soname, as the loader lists them (under
// its lock): where none has, asking the loader itself would start a search of the folders.
bool AnyKnownAs(const std::string& name) {
    struct Query {
        const std::string& name;
        bool found = false;
    } query{name};
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            const ElfW(Dyn)* dynamic = nullptr;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr +
                                                                 info->dlpi_phdr[i].p_vaddr);
            }
            q->found = KnownAs(info->dlpi_name, dynamic, info->dlpi_addr, q->name);
            return q->found ? 1 : 0;
        },
        &query);
    return query.found;
}

// The names given to objects, kept to the end of the process: each is allocated once.
const char* Interned(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> names;
    std::lock_guard lock(mutex);
    return names.insert(name).first->c_str();
}

}  // namespace

bool LoadedByName(const std::string& name) {
    if (!AnyKnownAs(name))
        return false;
    // The loader's own lookup, which also skips objects being unloaded; then whether it matched
    // by name or soname, not by finding the same file again through the caller's search path.
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    const struct link_map* map = MapOf(handle);
    const bool known = map && KnownAs(map, name);
    ::dlclose(handle);
    return known;
}

NeededNames::~NeededNames() {
    for (auto it = renamed_.rbegin(); it != renamed_.rend(); ++it)
        it->map->l_name = it->previous;
}

void NeededNames::Add(void* handle, const std::string& name) {
    if (struct link_map* map = MapOf(handle))
        needed_.push_back({map, name});
}

Status NeededNames::Apply(const std::string& what) {
    for (const Needed& n : needed_) {
        if (KnownAs(n.map, n.name))
            continue;  // by its soname, or already so named for this load
        for (const Renamed& r : renamed_) {
            if (r.map == n.map)
                return Status::Fail(CO_E_ERRORINDLL,
                                    what + " cannot be loaded: it needs the shared object " +
                                        Quoted(r.previous ? r.previous : "") +
                                        " under two names, " + Quoted(r.map->l_name) + " and " +
                                        Quoted(n.name));
        }
        const char* name = Interned(n.name);
        renamed_.push_back({n.map, n.map->l_name});
        n.map->l_name = const_cast<char*>(name);
    }
    return Status::Ok();
}

}  // namespace automation::loader
