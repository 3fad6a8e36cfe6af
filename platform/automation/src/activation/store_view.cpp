#include "store_view.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "store_file.h"
#include "text.h"

namespace automation::activation {

namespace {

// How many components name an entry below each root key; one for everything else (a
// programmatic identifier and its subkeys).
std::size_t EntryDepth(std::string_view root) {
    const std::string folded = FoldCase(root);
    if (folded == "clsid" || folded == "interface")
        return 2;  // CLSID\{...}
    if (folded == "typelib")
        return 3;  // TypeLib\{...}\1.0
    return 1;
}

// The last text read of one store and what it parsed to.
struct CachedStore {
    std::string path;
    std::optional<std::string> text;
    std::shared_ptr<const Store> store;

    Status Refresh(StoreScope scope, const std::string& current, bool& changed) {
        std::optional<std::string> read;
        if (Status s = ReadStoreText(scope, current, read); !s.ok())
            return s;
        if (store && path == current && text == read)
            return Status::Ok();
        auto parsed = std::make_shared<Store>();
        if (read) {
            if (Status s = ParseStoreText(scope, current, *read, *parsed); !s.ok())
                return s;
        }
        path = current;
        text = std::move(read);
        store = std::move(parsed);
        changed = true;
        return Status::Ok();
    }
};

struct ViewCache {
    std::mutex mutex;
    CachedStore user;
    CachedStore machine;
    std::shared_ptr<const Store> merged;
};

ViewCache& Cache() {
    static ViewCache cache;
    return cache;
}

// The view kept for the second lookup of an activation on this thread.
struct KeptView {
    bool kept = false;
    GUID clsid{};
    StoreView view;
    std::chrono::steady_clock::time_point at;
};

KeptView& ThisThreadsView() {
    thread_local KeptView kept;
    return kept;
}

// Far longer than the step from one lookup of an activation to the next; far shorter than a
// person takes to change a registration.
constexpr std::chrono::seconds kActivationLookups{1};

}  // namespace

void KeepViewForActivation(const GUID& clsid, const StoreView& view) {
    KeptView& kept = ThisThreadsView();
    kept.view = view;
    kept.clsid = clsid;
    kept.at = std::chrono::steady_clock::now();
    kept.kept = true;
}

bool TakeViewForActivation(const GUID& clsid, StoreView& view) {
    KeptView& kept = ThisThreadsView();
    if (!kept.kept)
        return false;
    const bool fits = std::memcmp(&kept.clsid, &clsid, sizeof clsid) == 0 &&
                      std::chrono::steady_clock::now() - kept.at < kActivationLookups;
    if (fits)
        view = std::move(kept.view);
    ForgetViewForActivation();
    return fits;
}

void ForgetViewForActivation() {
    KeptView& kept = ThisThreadsView();
    kept.kept = false;
    kept.view = StoreView();
}

std::string StoreView::Neither() const {
    return "the registration store \"" + Printable(userPath, 4096) + "\" nor the machine store \"" +
           Printable(machinePath, 4096) + "\"";
}

std::string_view EntryOf(std::string_view path) {
    const std::size_t depth = EntryDepth(path.substr(0, path.find('\\')));
    std::size_t end = 0;
    for (std::size_t part = 0; part < depth; ++part) {
        if (end == path.size())
            return {};  // above every entry
        const std::size_t slash = path.find('\\', end == 0 ? 0 : end + 1);
        end = slash == std::string_view::npos ? path.size() : slash;
    }
    return path.substr(0, end);
}

Store MergeStores(const Store& user, const Store& machine) {
    Store merged = machine;
    std::set<std::string> replaced;
    for (const auto& [folded, key] : user.keys()) {
        const std::string_view entry = EntryOf(key.path);
        if (!entry.empty() && replaced.insert(FoldCase(entry)).second)
            merged.DeleteTree(entry);
    }
    for (const auto& [folded, key] : user.keys()) {
        // A key above every entry (created bare) adds nothing that the machine's does not.
        merged.AddKey(key);
    }
    return merged;
}

Status ReadStoreView(StoreView& view) {
    ForgetViewForActivation();
    if (Status s = StorePath(StoreScope::User, view.userPath); !s.ok())
        return s;
    if (Status s = StorePath(StoreScope::Machine, view.machinePath); !s.ok())
        return s;
    ViewCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.mutex);
    bool changed = false;
    if (Status s = cache.user.Refresh(StoreScope::User, view.userPath, changed); !s.ok())
        return s;
    if (Status s = cache.machine.Refresh(StoreScope::Machine, view.machinePath, changed); !s.ok())
        return s;
    if (changed || !cache.merged)
        cache.merged =
            std::make_shared<const Store>(MergeStores(*cache.user.store, *cache.machine.store));
    view.store = cache.merged;
    return Status::Ok();
}

}  // namespace automation::activation
