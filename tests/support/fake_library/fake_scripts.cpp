#include "fake_scripts.h"

#include <corvane/corvane.h>

namespace corvane::testing {

namespace {

FakeTableContent Columns(std::vector<std::pair<const char16_t*, double>> columns, LONG rows) {
    FakeTableContent t;
    t.cols = static_cast<LONG>(columns.size());
    t.rows = rows;
    for (const auto& [caption, width] : columns)
        t.columns.emplace_back(Text(caption), R8(width));
    return t;
}

FakeTableContent BuiltInTable(LONG detailType) {
    switch (detailType) {
        case DetailsProcesses: {
            FakeTableContent t = Columns({{u"Process ID", 0.3}, {u"Process Name", 0.7}}, 3);
            const std::pair<LONG, const char16_t*> rows[] = {
                {0, u"[System Process]"}, {1, u"init"}, {135, u"notepad.exe"}};
            for (LONG r = 1; r <= 3; ++r) {
                t.cells[{r, 1}] = I4(rows[r - 1].first);
                t.cells[{r, 2}] = Text(rows[r - 1].second);
            }
            return t;
        }
        case DetailDriver: {
            FakeTableContent t = Columns(
                {{u"Load Address", 0.14}, {u"Driver Name", 0.16}, {u"Driver Path", 0.53}}, 2);
            t.cells[{1, 1}] = Text(u"0xFFFFFFFF81000000");
            t.cells[{1, 2}] = Text(u"vmlinux");
            t.cells[{1, 3}] = Text(u"/boot/vmlinuz");
            t.cells[{2, 1}] = Text(u"0xFFFFFFFFC0000000");
            t.cells[{2, 2}] = Text(u"ext4");
            t.cells[{2, 3}] = Text(u"/lib/modules/ext4.ko");
            return t;
        }
        case DetailModules: {
            FakeTableContent t = Columns({{u"Module", 0.3}, {u"Path", 0.7}}, 2);
            t.cells[{1, 1}] = Text(u"Test");
            t.cells[{1, 2}] = Text(u"/usr/bin/Test");
            t.cells[{2, 1}] = Text(u"libc.so.6");
            t.cells[{2, 2}] = Text(u"/lib/libc.so.6");
            return t;
        }
        default: {
            FakeTableContent t = Columns({{u"Item", 0.3}, {u"Details", 0.7}}, 2);
            t.cells[{1, 1}] = Text(u"Name");
            t.cells[{1, 2}] = Text(u"fake");
            t.cells[{2, 1}] = Text(u"Count");
            t.cells[{2, 2}] = I4(7);
            return t;
        }
    }
}

}  // namespace

FakeAnswer& FakeScripts::Script(std::optional<LONG> detailType, std::optional<LONG> processId) {
    FakeAnswer& answer = answers_[{detailType, processId}];
    answer = FakeAnswer();
    return answer;
}

const FakeAnswer* FakeScripts::Find(LONG detailType, LONG processId) const {
    for (const Key& key : {Key{detailType, processId}, Key{detailType, std::nullopt},
                           Key{std::nullopt, std::nullopt}}) {
        if (auto it = answers_.find(key); it != answers_.end())
            return &it->second;
    }
    return nullptr;
}

void FakeScripts::Reset() {
    answers_.clear();
    requests_.clear();
}

FakeAnswer BuiltInAnswer(LONG detailType) {
    FakeAnswer answer;
    answer.table = BuiltInTable(detailType);
    return answer;
}

}  // namespace corvane::testing
