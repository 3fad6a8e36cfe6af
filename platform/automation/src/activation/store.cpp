#include "store.h"

#include "automation/utf.h"
#include "text.h"

namespace automation::activation {

namespace {

// The folded paths of the keys below `folded` sort right after it: "a\b..." lies between
// "a\" and "a]", as ']' follows '\' in byte order.
auto BelowBegin(const std::map<std::string, StoreKey>& keys, const std::string& folded) {
    return keys.lower_bound(folded + '\\');
}
auto BelowEnd(const std::map<std::string, StoreKey>& keys, const std::string& folded) {
    return keys.lower_bound(folded + ']');
}

}  // namespace

bool IsValidText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && IsValidUtf8(text);
}

bool IsValidKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\')
        return false;
    if (path.find("\\\\") != std::string_view::npos)
        return false;
    return IsValidText(path);
}

StoreKey& Store::Key(std::string_view path) {
    auto [it, added] = keys_.try_emplace(FoldCase(path));
    if (added)
        it->second.path = std::string(path);
    return it->second;
}

bool Store::SetValue(std::string_view path, std::string_view name, std::string_view data) {
    StoreKey& key = Key(path);
    auto [it, added] = key.values.try_emplace(FoldCase(name));
    if (added) {
        it->second.name = std::string(name);
    } else if (it->second.data == data) {
        return false;
    }
    it->second.data = std::string(data);
    return true;
}

bool Store::CreateKey(std::string_view path) {
    const std::size_t before = keys_.size();
    Key(path);
    return keys_.size() != before;
}

bool Store::DeleteTree(std::string_view path) {
    const std::string folded = FoldCase(path);
    bool changed = keys_.erase(folded) != 0;
    auto first = BelowBegin(keys_, folded);
    auto last = BelowEnd(keys_, folded);
    if (first != last) {
        keys_.erase(first, last);
        changed = true;
    }
    return changed;
}

const std::string* Store::GetValue(std::string_view path, std::string_view name) const {
    auto key = keys_.find(FoldCase(path));
    if (key == keys_.end())
        return nullptr;
    auto value = key->second.values.find(FoldCase(name));
    return value == key->second.values.end() ? nullptr : &value->second.data;
}

bool Store::KeyExists(std::string_view path) const {
    const std::string folded = FoldCase(path);
    return keys_.count(folded) != 0 || BelowBegin(keys_, folded) != BelowEnd(keys_, folded);
}

std::vector<std::string> Store::SubkeyNames(std::string_view path) const {
    const std::string folded = FoldCase(path);
    // "a\b", "a\b.x" and "a\b\c" sort in that order, so one child's keys need not be adjacent.
    std::map<std::string, std::string> children;
    for (auto it = BelowBegin(keys_, folded); it != BelowEnd(keys_, folded); ++it) {
        // The component right after "path\", in the spelling of the first key that has it.
        std::string_view rest = std::string_view(it->second.path).substr(path.size() + 1);
        std::string_view name = rest.substr(0, rest.find('\\'));
        children.try_emplace(FoldCase(name), name);
    }
    std::vector<std::string> names;
    for (auto& child : children)
        names.push_back(std::move(child.second));
    return names;
}

bool Store::AddKey(StoreKey key) {
    return keys_.try_emplace(FoldCase(key.path), std::move(key)).second;
}

}  // namespace automation::activation
