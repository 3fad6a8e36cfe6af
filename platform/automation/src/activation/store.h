// The registration store in memory: keys named by paths such as "CLSID\{...}\InprocServer32",
// each with named text values; the value named "" is the key's default value. Keys and value
// names compare without regard to case, and keep the spelling they were first written with.
//
// A key exists when it was created or holds values, or when a key below it exists: parents
// are implied, so removing a tree leaves no empty parents behind and a registration that is
// undone leaves the store as it was.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace automation::activation {

struct StoreValue {
    std::string name;
    std::string data;
    bool operator==(const StoreValue&) const = default;
};

struct StoreKey {
    std::string path;
    std::map<std::string, StoreValue> values;  // by folded name
    bool operator==(const StoreKey&) const = default;
};

// A key path is UTF-8, its components separated by single backslashes, none of them empty.
bool IsValidKeyPath(std::string_view path);
// A value name or datum: UTF-8 with no NUL character.
bool IsValidText(std::string_view text);

class Store {
  public:
    // Each returns whether the store changed. Paths and texts must be valid.
    bool SetValue(std::string_view path, std::string_view name, std::string_view data);
    bool CreateKey(std::string_view path);
    // Removes the key, its values and every key below it.
    bool DeleteTree(std::string_view path);

    // Null when the key or the value does not exist.
    const std::string* GetValue(std::string_view path, std::string_view name) const;
    bool KeyExists(std::string_view path) const;
    // The names of the keys directly below path, in folded order, each once.
    std::vector<std::string> SubkeyNames(std::string_view path) const;

    // Keys that were created or hold values, by folded path.
    const std::map<std::string, StoreKey>& keys() const { return keys_; }
    // For the reader: false when a key of that path (in any case) is already there.
    bool AddKey(StoreKey key);

    bool operator==(const Store&) const = default;

  private:
    StoreKey& Key(std::string_view path);

    std::map<std::string, StoreKey> keys_;
};

}  // namespace automation::activation
