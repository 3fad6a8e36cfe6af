// The pure parsers of /proc text, fed hostile input: names that look like fields, truncated
// files, numbers too big for their fields, missing fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "id_cursor.h"
#include "kernel_threads.h"
#include "maps_parser.h"
#include "module_list.h"
#include "modules_dep_parser.h"
#include "modules_parser.h"
#include "stat_parser.h"
#include "status_parser.h"
#include "text_copy.h"

namespace {

using psapi::ParseStat;

// Fields (4) to (22) of a plausible stat line, after the state: ppid pgrp session tty tpgid
// flags minflt(10)=11 cminflt majflt(12)=13 cmajflt utime(14)=15 stime(15)=16 ... (22)=23.
const std::string kTail = " S 4 5 6 7 8 9 11 0 13 0 15 16 17 18 19 20 21 0 23 24 25\n";

struct StatCase {
    const char* what;
    std::string text;
    std::optional<std::string> comm;  // nothing: the line is refused
};

TEST(ParseStat, FindsTheNameByTheLastParenthesis) {
    const StatCase cases[] = {
        {"plain", "123 (bash)" + kTail, "bash"},
        {"blanks", "123 (my prog)" + kTail, "my prog"},
        {"smiley with fields", "123 (:-) 1 2 3 4 5 6)" + kTail, ":-) 1 2 3 4 5 6"},
        {"parentheses", "123 (worker ) (job))" + kTail, "worker ) (job)"},
        {"newline", "123 (two\nlines)" + kTail, "two\nlines"},
        {"empty name", "123 ()" + kTail, ""},
        {"only parentheses", "123 ())))" + kTail, ")))"},
        {"no closing parenthesis", "123 (bash S 1 2 3", std::nullopt},
        {"no opening parenthesis", "123 bash) S 1 2 3", std::nullopt},
        {"empty", "", std::nullopt},
        {"truncated after name", "123 (bash)", std::nullopt},
        {"truncated before field 22", "123 (bash) S 4 5 6 7 8 9 11 0 13 0 15 16 17 18 19 20 21 0",
         std::nullopt},
        {"pid not a number", "12x (bash)" + kTail, std::nullopt},
        {"two words before the name", "1 2 (bash)" + kTail, std::nullopt},
        {"state of two letters", "123 (bash) SS 4 5 6 7 8 9 11 0 13 0 15 16 17 18 19 20 21 0 23",
         std::nullopt},
        {"utime too big for 64 bits",
         "123 (bash) S 4 5 6 7 8 9 11 0 13 0 99999999999999999999 16 17 18 19 20 21 0 23",
         std::nullopt},
        {"negative fault count", "123 (bash) S 4 5 6 7 8 9 -11 0 13 0 15 16 17 18 19 20 21 0 23",
         std::nullopt},
    };
    for (const StatCase& c : cases) {
        const auto stat = ParseStat(c.text);
        ASSERT_EQ(stat.has_value(), c.comm.has_value()) << c.what;
        if (!stat) {
            continue;
        }
        EXPECT_EQ(stat->comm, *c.comm) << c.what;
        EXPECT_EQ(stat->pid, 123u) << c.what;
        EXPECT_EQ(stat->state, 'S') << c.what;
        EXPECT_EQ(stat->ppid, 4u) << c.what;
        EXPECT_EQ(stat->flags, 9u) << c.what;
        EXPECT_EQ(stat->minflt, 11u) << c.what;
        EXPECT_EQ(stat->majflt, 13u) << c.what;
        EXPECT_EQ(stat->utime, 15u) << c.what;
        EXPECT_EQ(stat->stime, 16u) << c.what;
        EXPECT_EQ(stat->starttime, 23u) << c.what;
    }
}

TEST(ParseStat, KeepsFull64BitCountersAndIgnoresSignedFieldsItDoesNotUse) {
    // Priority (18) and nice (19) are negative for real-time tasks; they are not used.
    const auto stat = ParseStat(
        "7 (rt) R 1 7 7 0 -1 4194560 1 0 0 0 18446744073709551615 2 0 0 -100 -20 1 0 "
        "18446744073709551614 0 0");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->utime, UINT64_MAX);
    EXPECT_EQ(stat->starttime, UINT64_MAX - 1);
    EXPECT_EQ(stat->state, 'R');
    EXPECT_EQ(stat->flags, 4194560u);
}

TEST(ParseChildren, ReadsIdsAndRefusesAnythingElse) {
    const struct {
        const char* text;
        std::optional<std::vector<DWORD>> ids;
    } cases[] = {
        {"3 4 17 \n", std::vector<DWORD>{3, 4, 17}},
        {"", std::vector<DWORD>{}},
        {"\n", std::vector<DWORD>{}},
        {"4294967295", std::vector<DWORD>{UINT32_MAX}},
        {"3 x 4", std::nullopt},
        {"3 0", std::nullopt},
        {"4294967296", std::nullopt},
        {"-3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psapi::ParseChildren(c.text), c.ids) << c.text;
    }
}

TEST(KernelThreads, ToldByTheirFlagAndKthreaddByHavingNoParent) {
    const struct {
        std::uint64_t ppid;
        std::uint64_t flags;
        bool kernel_thread;
        bool kthreadd;
    } cases[] = {
        {0, 0x00208040, true, true},    // kthreadd
        {2, 0x04208060, true, false},   // a worker
        {2, 0x00400100, false, false},  // a helper program the kernel started
        {0, 0x00400100, false, false},  // init
    };
    for (const auto& c : cases) {
        psapi::StatFields stat;
        stat.ppid = c.ppid;
        stat.flags = c.flags;
        EXPECT_EQ(psapi::IsKernelThread(stat), c.kernel_thread) << std::hex << c.flags;
        EXPECT_EQ(psapi::IsKthreadd(stat), c.kthreadd) << std::hex << c.flags;
    }
}

TEST(ParseBootTime, ReadsTheBtimeLineOnly) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> seconds;
    } cases[] = {
        {"cpu  1 2 3\nbtime 1700000000\nprocesses 5\n", 1700000000},
        {"btime 12\n", 12},
        {"btime 12", 12},  // no final newline
        {"cpu 1\nbtimex 5\n", std::nullopt},
        {"btime\n", std::nullopt},
        {"btime -5\n", std::nullopt},
        {"btime 99999999999999999999\n", std::nullopt},
        {"btime 5 6\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psapi::ParseBootTime(c.text), c.seconds) << c.text;
    }
}

TEST(ParseIdCursor, ReadsOneDecimalIdAndItsNewlineOnly) {
    const struct {
        const char* text;
        std::optional<DWORD> id;
    } cases[] = {
        {"12345\n", 12345},   {"0\n", 0},     {"4294967295\n", 4294967295u},
        {"4294967296\n", {}}, {"12345", {}},  {"\n", {}},
        {"-1\n", {}},         {" 12\n", {}},  {"12\n\n", {}},
        {"12 13\n", {}},      {"0x10\n", {}}, {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psapi::ParseIdCursor(c.text), c.id) << c.text;
    }
}

// A listing with the cursor at 100 before it; each step asks about one listed id at a moment
// (milliseconds after the listing), the cursor reading as given if it is read then.
TEST(ListingTrust, VouchesForIdsTheCursorHasNotPassedWhileItIsWatched) {
    struct Step {
        int ms;
        std::optional<DWORD> cursor;  // what a read gives
        bool read;                    // whether the step must read it
        DWORD pid;
        bool vouched;
    };
    struct Case {
        const char* what;
        std::optional<DWORD> listed_cursor;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"fresh: no read, every id", 100, {{200, 900, false, 150, true}}},
        {"half a second on: ids passed since are not vouched for",
         100,
         {{600, 200, true, 150, false},
          {650, 999, false, 50, true},
          {700, 999, false, 200, false},
          {700, 999, false, 201, true}}},
        {"watched every half second, past the first second",
         100,
         {{600, 200, true, 50, true},
          {1200, 210, true, 50, true},
          {1800, 210, true, 205, false},
          {1900, 210, false, 250, true}}},
        {"a second without a look ends it",
         100,
         {{1000, 100, false, 50, false}, {1100, 100, false, 50, false}}},
        {"a cursor that moved back ends it",
         100,
         {{600, 90, true, 50, false}, {700, 150, false, 50, false}}},
        {"a cursor that cannot be read ends it", 100, {{600, {}, true, 50, false}}},
        {"no cursor: the first second only",
         {},
         {{600, 100, false, 150, true},
          {999, 100, false, 150, true},
          {1000, 100, false, 150, false}}},
    };
    using Clock = psapi::ListingTrust::Clock;
    const Clock::time_point t0{};
    for (const Case& c : cases) {
        psapi::ListingTrust trust;
        trust.Listed(t0, c.listed_cursor);
        for (const Step& step : c.steps) {
            int reads = 0;
            const bool vouched =
                trust.Vouches(step.pid, t0 + std::chrono::milliseconds(step.ms), [&] {
                    ++reads;
                    return step.cursor;
                });
            EXPECT_EQ(vouched, step.vouched) << c.what << " at " << step.ms << " ms";
            EXPECT_EQ(reads, step.read ? 1 : 0) << c.what << " at " << step.ms << " ms";
        }
    }
}

TEST(ParseStatus, ConvertsKilobytesAndToleratesMissingAndHostileLines) {
    const std::string normal =
        "Name:\tbash\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nPid:\t4242\n"
        "VmPeak:\t  10000 kB\nVmHWM:\t    5000 kB\nVmRSS:\t    4000 kB\nRssAnon:\t    1500 kB\n"
        "RssFile:\t    2500 kB\nVmSwap:\t     100 kB\nThreads:\t1\n";
    auto s = psapi::ParseStatus(normal);
    EXPECT_EQ(s.tgid, 4242u);
    EXPECT_EQ(s.vm_hwm, 5000u * 1024);
    EXPECT_EQ(s.vm_rss, 4000u * 1024);
    EXPECT_EQ(s.rss_anon, 1500u * 1024);
    EXPECT_EQ(s.vm_swap, 100u * 1024);

    // A kernel thread has no Vm lines; a name that spells a key is escaped by the kernel, but
    // even a raw one stays on the Name line.
    s = psapi::ParseStatus("Name:\tVmRSS: 99 kB\nTgid:\t2\n");
    EXPECT_EQ(s.tgid, 2u);
    EXPECT_FALSE(s.vm_rss);
    EXPECT_FALSE(s.vm_hwm);

    const struct {
        const char* what;
        const char* text;
    } refused[] = {
        {"no unit", "VmRSS:\t4000\n"},
        {"other unit", "VmRSS:\t4000 MB\n"},
        {"not a number", "VmRSS:\tlots kB\n"},
        {"bytes overflow", "VmRSS:\t18446744073709551615 kB\n"},
        {"truncated", "VmRSS:\t40"},
        {"empty", "VmRSS:"},
        {"extra text", "VmRSS:\t4 kB and more\n"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(psapi::ParseStatus(c.text).vm_rss) << c.what;
    }
    EXPECT_EQ(psapi::ParseStatus("VmRSS:\t4 kB").vm_rss, 4096u);  // no final newline
    EXPECT_EQ(psapi::ParseStatus("VmRSS:\t1 kB\nVmRSS:\t2 kB\n").vm_rss, 1024u);
    EXPECT_FALSE(psapi::ParseStatus("VmRSS:\tbad\nVmRSS:\t2 kB\n").vm_rss);
    EXPECT_FALSE(psapi::ParseStatus("Tgid:\t12 13\n").tgid);
}

TEST(ParseMapsLine, ReadsEveryFieldAndTheNameAsWritten) {
    const struct {
        const char* what;
        std::string line;
        bool ok;
        std::string name;
    } cases[] = {
        {"library",
         "7f2c1a000000-7f2c1a028000 r-xp 00001000 fe:01 1234567                    "
         "/usr/lib/x86_64-linux-gnu/libc.so.6",
         true, "/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"anonymous", "7ffd1000-7ffd2000 rw-p 00000000 00:00 0 ", true, ""},
        {"anonymous without blank", "7ffd1000-7ffd2000 rw-p 00000000 00:00 0", true, ""},
        {"special", "7ffd1000-7ffd2000 r-xp 00000000 00:00 0      [vdso]", true, "[vdso]"},
        {"blanks in path", "1000-2000 r-xp 00000000 08:02 99   /opt/my app/a b.so", true,
         "/opt/my app/a b.so"},
        {"trailing blank kept", "1000-2000 r-xp 00000000 08:02 99   /tmp/x ", true, "/tmp/x "},
        {"deleted", "1000-2000 r-xp 00000000 08:02 99   /tmp/lib.so (deleted)", true,
         "/tmp/lib.so (deleted)"},
        {"escaped newline", "1000-2000 r-xp 00000000 08:02 99   /tmp/a\\012b.so", true,
         "/tmp/a\\012b.so"},
        {"wide device numbers", "1000-2000 r-xp 00000000 103:10 99   /x", true, "/x"},
        {"start after end", "2000-1000 r-xp 00000000 08:02 99 /x", false, ""},
        {"no dash", "10002000 r-xp 00000000 08:02 99 /x", false, ""},
        {"short perms", "1000-2000 r-x 00000000 08:02 99 /x", false, ""},
        {"no device colon", "1000-2000 r-xp 00000000 0802 99 /x", false, ""},
        {"address too big", "10000000000000000-10000000000000001 r-xp 0 08:02 99 /x", false, ""},
        {"truncated before inode", "1000-2000 r-xp 00000000 08:02", false, ""},
        {"truncated in the range", "1000-", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        const auto m = psapi::ParseMapsLine(c.line);
        ASSERT_EQ(m.has_value(), c.ok) << c.what;
        if (m) {
            EXPECT_EQ(m->name, c.name) << c.what;
        }
    }
    const auto m = psapi::ParseMapsLine(cases[0].line);
    EXPECT_EQ(m->start, 0x7f2c1a000000u);
    EXPECT_EQ(m->end, 0x7f2c1a028000u);
    EXPECT_EQ(m->offset, 0x1000u);
    EXPECT_EQ(m->dev_major, 0xfeu);
    EXPECT_EQ(m->dev_minor, 1u);
    EXPECT_EQ(m->inode, 1234567u);
    EXPECT_TRUE(m->executable);
}

TEST(DecodeMapsName, UndoesOnlyTheNewlineEscape) {
    std::string out;
    psapi::DecodeMapsName("/tmp/a\\012b\\012", out);
    EXPECT_EQ(out, "/tmp/a\nb\n");
    psapi::DecodeMapsName("/tmp/back\\slash\\01", out);
    EXPECT_EQ(out, "/tmp/back\\slash\\01");
}

// Builds the module list of a maps text.
std::vector<psapi::ModuleRecord> ModulesOf(const std::string& maps) {
    psapi::ModuleListBuilder builder(true);
    psapi::ForEachMapsLine(maps, [&](const psapi::Mapping& m) { builder.Add(m); });
    return builder.Finish();
}

TEST(ModuleListBuilder, OneModulePerLoadedImage) {
    const std::string maps =
        "555500000000-555500001000 r--p 00000000 fe:00 100  /usr/bin/app\n"
        "555500001000-555500005000 r-xp 00001000 fe:00 100  /usr/bin/app\n"
        "555500005000-555500006000 rw-p 00005000 fe:00 100  /usr/bin/app\n"
        "555500006000-555500010000 rw-p 00000000 00:00 0    [heap]\n"
        "7f0000000000-7f0000100000 r--p 00000000 fe:00 200  /usr/lib/locale/locale-archive\n"
        "7f0000100000-7f0000128000 r--p 00000000 fe:00 300  /usr/lib/libc.so.6\n"
        "7f0000128000-7f0000200000 r-xp 00028000 fe:00 300  /usr/lib/libc.so.6\n"
        "7f0000200000-7f0000210000 ---p 00100000 fe:00 300  /usr/lib/libc.so.6\n"
        "7f0000210000-7f0000214000 rw-p 00110000 fe:00 300  /usr/lib/libc.so.6\n"
        "7f0000214000-7f0000220000 rw-p 00000000 00:00 0\n"
        "7f0000300000-7f0000301000 r--p 00000000 fe:00 400  /tmp/new\\012line.so (deleted)\n"
        "7f0000301000-7f0000302000 r-xp 00001000 fe:00 400  /tmp/new\\012line.so (deleted)\n"
        "7ffff0000000-7ffff0002000 r-xp 00000000 00:00 0    [vdso]\n"
        "7ffff0003000-7ffff0004";  // a line cut short by the end of the file
    const auto modules = ModulesOf(maps);
    ASSERT_EQ(modules.size(), 3u);  // the locale archive is data, [vdso] no file
    EXPECT_EQ(modules[0].path, "/usr/bin/app");
    EXPECT_EQ(modules[0].base, 0x555500000000u);
    EXPECT_EQ(modules[0].end, 0x555500006000u);
    EXPECT_EQ(modules[0].base_mapping_end, 0x555500001000u);
    EXPECT_EQ(modules[1].path, "/usr/lib/libc.so.6");
    EXPECT_EQ(modules[1].base, 0x7f0000100000u);
    EXPECT_EQ(modules[1].end, 0x7f0000214000u);  // the PROT_NONE gap belongs to the image
    EXPECT_EQ(modules[2].path, "/tmp/new\nline.so (deleted)");
    EXPECT_EQ(modules[2].inode, 400u);
}

TEST(ModuleListBuilder, BaseIsTheLowestOffsetZeroMappingOfTheRun) {
    // An image whose code page also starts at file offset 0 (segments packed in one page),
    // one mapped without any offset-0 page, and one file loaded twice apart.
    const auto modules = ModulesOf(
        "1000-2000 r--p 00000000 08:01 7 /lib/packed.so\n"
        "2000-3000 r-xp 00000000 08:01 7 /lib/packed.so\n"
        "5000-6000 r-xp 00003000 08:01 8 /lib/part.so\n"
        "9000-a000 r-xp 00000000 08:01 9 /lib/twice.so\n"
        "a000-b000 rw-p 00000000 00:00 0\n"
        "c000-d000 r-xp 00000000 08:01 9 /lib/twice.so\n"
        "d000-e000 r-xp 00000000 08:01 10 /lib/same-inode-other-name.so\n");
    ASSERT_EQ(modules.size(), 5u);
    EXPECT_EQ(modules[0].base, 0x1000u);
    EXPECT_EQ(modules[0].end, 0x3000u);
    EXPECT_EQ(modules[1].base, 0x5000u);
    EXPECT_EQ(modules[2].base, 0x9000u);
    EXPECT_EQ(modules[3].base, 0xc000u);
    EXPECT_EQ(modules[4].base, 0xd000u);
}

TEST(ModuleListBuilder, NoModulesWithoutExecutableFileMappings) {
    EXPECT_TRUE(ModulesOf("").empty());
    EXPECT_TRUE(ModulesOf("1000-2000 r--p 00000000 08:01 7 /data\n"
                          "2000-3000 r-xp 00000000 00:00 0 \n")
                    .empty());
    EXPECT_TRUE(ModulesOf("garbage\n\n\n-\n 1 2 3\n").empty());
}

TEST(ParseProcModules, NameAndLoadAddressOfEachWellFormedLine) {
    const auto modules = psapi::ParseProcModules(
        "ext4 999424 1 - Live 0xffffffffc0a00000\n"
        "snd_hda_intel 57344 3 snd_hda_codec,snd, Live 0xffffffffc0b00000 (OE)\n"
        "hidden 16384 0 - Live 0x0000000000000000\n"
        "loading 16384 0 - Loading 0xffffffffc0c00000\n"
        "broken 16384 0 - Live ffffffffc0d00000\n"
        "short 16384 0\n"
        "toolong 1 0 - Live 0x10000000000000000\n"
        "\n"
        "cut 16384 0 - Live 0xffffff");  // truncated address: still hexadecimal, kept
    ASSERT_EQ(modules.size(), 5u);
    EXPECT_EQ(modules[0].name, "ext4");
    EXPECT_EQ(modules[0].address, 0xffffffffc0a00000u);
    EXPECT_EQ(modules[1].name, "snd_hda_intel");
    EXPECT_EQ(modules[2].address, 0u);
    EXPECT_EQ(modules[3].name, "loading");
    EXPECT_EQ(modules[4].name, "cut");
    EXPECT_TRUE(psapi::ParseProcModules("").empty());
}

TEST(ParseKallsymsText, FindsTextInCompleteLinesOnly) {
    const struct {
        const char* what;
        const char* head;
        std::optional<std::uint64_t> address;
    } cases[] = {
        {"usual", "ffffffff81000000 T _stext\nffffffff81000000 T _text\n", 0xffffffff81000000},
        {"hidden", "0000000000000000 T _text\n", 0},
        {"lower-case type", "ffffffff81000000 t _text\n", 0xffffffff81000000},
        {"cut line", "ffffffff81000000 T _text", std::nullopt},
        {"cut name", "ffffffff81000000 T _tex\n", std::nullopt},
        {"other symbol", "ffffffff81000000 T _textual\n", std::nullopt},
        {"data symbol", "ffffffff81000000 D _text\n", std::nullopt},
        {"module symbol", "ffffffffc0000000 t _text [ext4]\n", std::nullopt},
        {"bad address", "zzzz T _text\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psapi::ParseKallsymsText(c.head), c.address) << c.what;
    }
}

TEST(ParseModulesDep, MapsKernelNamesToFiles) {
    const auto files = psapi::ParseModulesDep(
        "kernel/fs/ext4/ext4.ko.zst: kernel/lib/crc16.ko.zst kernel/fs/jbd2/jbd2.ko.zst\n"
        "kernel/sound/snd-hda-intel.ko:\n"
        "/abs/path/vfat.ko.xz: kernel/fs/fat/fat.ko.xz\n"
        "kernel/fs/ext4/ext4.ko: later duplicate\n"
        "no colon here\n"
        ": empty file\n"
        "kernel/readme.txt:\n"
        "kernel/cut/trunc");
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("ext4"), "kernel/fs/ext4/ext4.ko.zst");
    EXPECT_EQ(files.at("snd_hda_intel"), "kernel/sound/snd-hda-intel.ko");
    EXPECT_EQ(files.at("vfat"), "/abs/path/vfat.ko.xz");
    EXPECT_EQ(psapi::ModuleNameOfFile("a/.ko"), "");
    EXPECT_EQ(psapi::ModuleNameOfFile("x.ko.gz"), "x");
    EXPECT_EQ(psapi::NormalizedModuleName("snd-hda"), "snd_hda");
}

TEST(CopyText, ThePlatformsBufferRules) {
    const struct {
        const char* text;
        DWORD size;
        DWORD copied;
        const char* written;
    } cases[] = {
        {"libc.so.6", 260, 9, "libc.so.6"},
        {"libc.so.6", 10, 9, "libc.so.6"},
        {"libc.so.6", 9, 8, "libc.so."},  // truncated, still terminated
        {"libc.so.6", 1, 0, ""},
        {"", 260, 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[300];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(psapi::CopyText(c.text, buffer, c.size), c.copied) << c.text << c.size;
        EXPECT_STREQ(buffer, c.written);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past nSize";
    }
    char untouched = 'u';
    EXPECT_EQ(psapi::CopyText("abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'u');
    EXPECT_EQ(psapi::CopyText("abc", nullptr, 260), 0u);
    EXPECT_EQ(psapi::BaseName("/usr/lib/x.so (deleted)"), "x.so (deleted)");
    EXPECT_EQ(psapi::BaseName("plain"), "plain");
}

TEST(CopyText, ACutTextEndsOnAWholeUtf8Character) {
    // "\xC3\xA9" is two bytes, "\xE2\x82\xAC" three, "\xF0\x9F\x98\x80" four.
    const struct {
        std::string text;
        DWORD size;
        std::string written;
    } cases[] = {
        {"ab\xC3\xA9", 4, "ab"},                   // cut after the lead byte
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"},           // fits
        {"ab\xE2\x82\xAC", 4, "ab"},               // one of three bytes
        {"ab\xE2\x82\xAC", 5, "ab"},               // two of three
        {"ab\xE2\x82\xAC!", 6, "ab\xE2\x82\xAC"},  // cut right after the character
        {"a\xF0\x9F\x98\x80", 5, "a"},             // three of four
        {"\xC3\xA9", 2, ""},                       // nothing whole fits
        {"\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"},
        // Not UTF-8: no character to keep whole, so the cut stays at nSize - 1.
        {"ab\x80\x80\x80\x80", 4, "ab\x80"},      // stray continuation bytes
        {"a\xFF\x80\x80", 3, "a\xFF"},            // a byte that never leads
        {"\xC3\xA9\x80\x80", 4, "\xC3\xA9\x80"},  // continuation past a whole character
        {"\xE2"
         "a\x80",
         3,
         "\xE2"
         "a"},  // a lead byte cut short by ASCII
        // The platform's 260-byte path buffer: 258 ASCII bytes and a two-byte character.
        {std::string(258, 'p') + "\xC3\xA9", 260, std::string(258, 'p')},
        {std::string(257, 'p') + "\xC3\xA9", 260, std::string(257, 'p') + "\xC3\xA9"},
        {std::string(257, 'p') + "\xE2\x82\xAC", 260, std::string(257, 'p')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " in " + std::to_string(c.size));
        char buffer[300];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(psapi::CopyText(c.text, buffer, c.size), c.written.size());
        EXPECT_EQ(std::string(buffer), c.written);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past nSize";
    }
}

}  // namespace
