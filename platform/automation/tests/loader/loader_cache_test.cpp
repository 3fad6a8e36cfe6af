// The dynamic loader's cache as the runtime reads it: the same paths as `ldconfig -p` for every
// library of this machine's kind, and nothing, never a read outside the bytes, from a cache that
// is cut short or damaged.
#include "loader_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using automation::loader::CachedPath;
using Bytes = std::vector<std::uint8_t>;

TEST(LoaderCache, AgreesWithLdconfig) {
    const activation_test::ProgramResult r = activation_test::RunProgram("/sbin/ldconfig", {"-p"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Lines "\tlibz.so.1 (libc6,x86-64) => /lib/x86_64-linux-gnu/libz.so.1", in the cache's
    // order: the first of a name is the one the loader takes.
    std::map<std::string, std::string> first;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find(" (");
        const std::size_t arrow = line.find(") => ");
        if (line.empty() || line[0] != '\t' || open == std::string::npos ||
            arrow == std::string::npos)
            continue;
        if (line.substr(open + 2, arrow - open - 2) != "libc6,x86-64")
            continue;  // another kind, or one for optional hardware
        first.emplace(line.substr(1, open - 1), line.substr(arrow + 5));
    }
    ASSERT_FALSE(first.empty()) << r.out;
    EXPECT_NE(first.find("libc.so.6"), first.end());
    for (const auto& [name, path] : first)
        EXPECT_EQ(CachedPath(name), path) << name;
    EXPECT_EQ(CachedPath("libno-such-library.so.7"), std::nullopt);
}

// A cache of the format ldconfig writes, with the entries given: flags, key, value, hwcap.
struct Entry {
    std::int32_t flags;
    std::string key, value;
    std::uint64_t hwcap = 0;
};

Bytes MakeCache(const std::vector<Entry>& entries) {
    constexpr std::size_t kHeader = 48, kEntry = 24;
    const std::size_t stringsAt = kHeader + entries.size() * kEntry;
    Bytes b(stringsAt);
    std::memcpy(b.data(), "glibc-ld.so.cache1.1", 20);
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(20, static_cast<std::uint32_t>(entries.size()));
    const auto string = [&](const std::string& s) {
        const auto at = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return at;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = kHeader + i * kEntry;
        put32(at, static_cast<std::uint32_t>(entries[i].flags));
        put32(at + 4, string(entries[i].key));
        put32(at + 8, string(entries[i].value));
        std::memcpy(&b[at + 16], &entries[i].hwcap, 8);
    }
    put32(24, static_cast<std::uint32_t>(b.size() - stringsAt));
    return b;
}

TEST(LoaderCache, TakesItsOwnKindAndNothingFromDamage) {
    constexpr std::int32_t kOwn = 0x0303;  // libc6, x86-64
    const Bytes good = MakeCache({{0x0003, "libx.so.1", "/lib32/libx.so.1"},
                                  {kOwn, "libx.so.1", "/opt/v3/libx.so.1", 1ull << 62},
                                  {kOwn, "libx.so.1", "/usr/lib/libx.so.1"},
                                  {kOwn, "libx.so.1", "/usr/local/lib/libx.so.1"}});
    EXPECT_EQ(CachedPath(good, "libx.so.1"), "/usr/lib/libx.so.1");
    EXPECT_EQ(CachedPath(good, "libx.so"), std::nullopt);
    EXPECT_EQ(CachedPath(good, "libx.so.1.2"), std::nullopt);

    // One entry, damaged in one way each.
    const Bytes one = MakeCache({{kOwn, "libx.so.1", "/usr/lib/libx.so.1"}});
    ASSERT_EQ(CachedPath(one, "libx.so.1"), "/usr/lib/libx.so.1");
    const auto with = [&](std::size_t at, std::uint32_t value) {
        Bytes b = one;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    const auto size = static_cast<std::uint32_t>(one.size());
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut inside the header", Bytes(one.begin(), one.begin() + 30)},
        {"cut inside the entry", Bytes(one.begin(), one.begin() + 60)},
        {"cut inside the path, its terminator gone", Bytes(one.begin(), one.end() - 5)},
        {"another format",
         [&] {
             Bytes b = one;
             std::memcpy(b.data(), "ld.so-1.7.0", 11);
             return b;
         }()},
        {"more entries than bytes", with(20, 0xffffffffu)},
        {"a key past the end", with(48 + 4, size)},
        {"a path past the end", with(48 + 8, size + 100)},
        {"no path", MakeCache({{kOwn, "libx.so.1", ""}})},
    };
    for (const auto& c : cases) {
        // The bytes end where the span ends: nothing past them is read (ASan checks it).
        EXPECT_EQ(CachedPath(c.bytes, "libx.so.1"), std::nullopt) << c.what;
    }
}

}  // namespace
