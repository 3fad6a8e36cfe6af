/* The fields of the five tables that Processes answers, each declared once: its stable key (the
 * key of `corvane --json`), the library's caption, and what kind of value it holds. The
 * library's producers take their captions from here and every client its keys, kinds and
 * layout, so adding a field is one line here plus the producer's cell.
 *
 * Each table is a list X(key, caption, kind), in the table's column order (or item order for the
 * one-row tables). Kinds: ID (a process id or handle), TEXT, ADDRESS (pointer-sized), SIZE (bytes),
 * TIME (milliseconds), COUNT. The lists are macros so that C programs (the benchmarks' floors) can
 * read them too; C++ has the arrays below. */
#ifndef CORVANE_SCHEMA_H
#define CORVANE_SCHEMA_H

#define CORVANE_PROCESSES_FIELDS(X) \
    X(pid, "Process ID", ID)        \
    X(name, "Process Name", TEXT)

#define CORVANE_DETAIL_FIELDS(X)                  \
    X(pid, "Process ID", ID)                      \
    X(handle, "Process Handle", ID)               \
    X(name, "Process Name", TEXT)                 \
    X(path, "Process FileName", TEXT)             \
    X(user_time_ms, "UserTimes", TIME)            \
    X(kernel_time_ms, "KernelTimes", TIME)        \
    X(base_address, "Base Load Address", ADDRESS) \
    X(image_size, "Size Of Image", SIZE)          \
    X(entry_point, "Entry Point", ADDRESS)

#define CORVANE_MEMORY_FIELDS(X)                                   \
    X(page_faults, "Page Fault Count", COUNT)                      \
    X(working_set, "Working Set Size", SIZE)                       \
    X(peak_working_set, "Peak Working Set Size", SIZE)             \
    X(paged_pool, "Quota Paged Pool Usage", SIZE)                  \
    X(peak_paged_pool, "Quota Peak Paged Pool Usage", SIZE)        \
    X(nonpaged_pool, "Quota Non-Paged Pool Usage", SIZE)           \
    X(peak_nonpaged_pool, "Quota Peak Non-Paged Pool Usage", SIZE) \
    X(pagefile, "Pagefile Usage", SIZE)                            \
    X(peak_pagefile, "Peak Pagefile Usage", SIZE)

#define CORVANE_DRIVERS_FIELDS(X)            \
    X(base_address, "Load Address", ADDRESS) \
    X(name, "Driver Name", TEXT)             \
    X(path, "Driver Path", TEXT)

#define CORVANE_MODULES_FIELDS(X)         \
    X(handle, "Module ID", ADDRESS)       \
    X(name, "Module Name", TEXT)          \
    X(base_address, "Base Addr", ADDRESS) \
    X(path, "Module Path", TEXT)          \
    X(image_size, "Size Of Image", SIZE)  \
    X(entry_point, "Entry Point", ADDRESS)

#ifdef __cplusplus

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvane::schema {

enum class Kind { ID, TEXT, ADDRESS, SIZE, TIME, COUNT };

struct Field {
    std::string_view key;
    std::u16string_view caption;  // the library's own text, ASCII
    Kind kind;
};

struct Table {
    std::string_view name;  // "processes", ...: the table of `corvane --json`
    long detailType;        // the DetailType that answers it
    bool oneRow;  // the library lays it out as item/value pairs, one per field: one record
    std::span<const Field> fields;
};

#define CORVANE_SCHEMA_FIELD(key, caption, kind) Field{#key, u"" caption, Kind::kind},
inline constexpr Field kProcessesFields[] = {CORVANE_PROCESSES_FIELDS(CORVANE_SCHEMA_FIELD)};
inline constexpr Field kDetailFields[] = {CORVANE_DETAIL_FIELDS(CORVANE_SCHEMA_FIELD)};
inline constexpr Field kMemoryFields[] = {CORVANE_MEMORY_FIELDS(CORVANE_SCHEMA_FIELD)};
inline constexpr Field kDriversFields[] = {CORVANE_DRIVERS_FIELDS(CORVANE_SCHEMA_FIELD)};
inline constexpr Field kModulesFields[] = {CORVANE_MODULES_FIELDS(CORVANE_SCHEMA_FIELD)};
#undef CORVANE_SCHEMA_FIELD

// Indexed by detail type.
inline constexpr Table kTables[] = {
    {"processes", 0, false, kProcessesFields}, {"detail", 1, true, kDetailFields},
    {"memory", 2, true, kMemoryFields},        {"drivers", 3, false, kDriversFields},
    {"modules", 4, false, kModulesFields},
};

// The table that `detailType` answers, or null for another type.
constexpr const Table* TableOf(long detailType) {
    if (detailType < 0 || static_cast<std::size_t>(detailType) >= std::size(kTables))
        return nullptr;
    return &kTables[detailType];
}

// Whether the ASCII caption `caption` reads `text` (UTF-8).
constexpr bool CaptionIs(std::u16string_view caption, std::string_view text) {
    if (caption.size() != text.size())
        return false;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != static_cast<unsigned char>(text[i]))
            return false;
    }
    return true;
}

// The caption as 8-bit text (it is ASCII).
inline std::string CaptionText(std::u16string_view caption) {
    std::string text;
    text.reserve(caption.size());
    for (const char16_t c : caption)
        text.push_back(static_cast<char>(c));
    return text;
}

}  // namespace corvane::schema

#endif /* __cplusplus */

#endif /* CORVANE_SCHEMA_H */
