// What the five producers share: their sources, the text buffers of the process-status
// entries, growing enumerations, and writing columns and cells.
#pragma once

#include <automation/holders.h>
#include <corvane/schema.h>
#include <psapi/psapi.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ObjectData.h"
#include "Text.h"

namespace corvane {

inline constexpr char16_t kSourceFillProcesses[] = u"Corvane.OLEPerformance:FillProcesses";
inline constexpr char16_t kSourceFillProcessEx[] = u"Corvane.OLEPerformance:FillProcessEx";
inline constexpr char16_t kSourceFillMemory[] = u"Corvane.OLEPerformance:FillMemory";
inline constexpr char16_t kSourceFillDrivers[] = u"Corvane.OLEPerformance:FillDrivers";
inline constexpr char16_t kSourceFillModules[] = u"Corvane.OLEPerformance:FillModules";

inline constexpr char16_t kUnknown[] = u"Unknown";

// The name and path buffers of the text entries, in bytes.
inline constexpr DWORD kTextBufferSize = 260;
// Every enumeration starts with this many entries and grows while the answer is cut off.
inline constexpr std::size_t kInitialEntries = 1024;

// After an entry failed: raises error 67 (no file descriptor left) or 7 (out of memory) when
// the thread's last error (GetLastError) says so, since a process list of "Unknown" rows or a
// refused open would then be read as the process's own answer; returns otherwise.
void RaiseIfOutOfResources();

// The flag as the producers read it: any non-zero value selects the display text.
inline bool IsFormatted(const VARIANT_BOOL* xblnFormatted) {
    return *xblnFormatted != VARIANT_FALSE;
}

// Calls query(buffer, kTextBufferSize) on a buffer filled with `fill` and returns its text up
// to the first character 0 (the whole buffer when there is none), converted from UTF-8.
// A query that fails (returns 0) gives "Unknown", unless descriptors or memory ran out.
template <class Query>
std::u16string QueryText(char fill, Query&& query) {
    char buffer[kTextBufferSize];
    std::fill(std::begin(buffer), std::end(buffer), fill);
    if (query(buffer, kTextBufferSize) == 0) {
        RaiseIfOutOfResources();
        return kUnknown;
    }
    return Utf8ToUtf16(UpToZero(buffer, kTextBufferSize));
}

// The largest buffer, in entries of T, whose byte count a DWORD can state.
template <class T>
constexpr std::size_t MaxEntries() {
    return std::numeric_limits<DWORD>::max() / sizeof(T);
}

// An enumeration that reports the bytes it wrote, never more than it was given
// (EnumProcesses): a full buffer may have cut the answer off, so it grows and asks again.
// Each ask lists everything again and a full answer tells nothing of how much more there is,
// so the buffer grows sixteenfold: a machine of 10,000 processes is read in two passes, not
// five. std::nullopt when the call fails (it raises when descriptors or memory ran out);
// otherwise the whole entries written.
template <class T, class Call>
std::optional<std::vector<T>> EnumerateWritten(Call&& call) {
    std::vector<T> entries(kInitialEntries);
    for (;;) {
        const auto cb = static_cast<DWORD>(entries.size() * sizeof(T));
        DWORD written = 0;
        if (!call(entries.data(), cb, &written)) {
            RaiseIfOutOfResources();
            return std::nullopt;
        }
        if (written < cb || entries.size() == MaxEntries<T>()) {
            entries.resize(std::min<DWORD>(written, cb) / sizeof(T));
            return entries;
        }
        entries.resize(std::min(entries.size() * 16, MaxEntries<T>()));
    }
}

// An enumeration that reports the bytes it needs for every entry (EnumProcessModules,
// EnumDeviceDrivers): when that exceeds the buffer, it grows to fit and asks again, since the
// list may change between the calls. std::nullopt when the call fails (it raises when
// descriptors or memory ran out).
template <class T, class Call>
std::optional<std::vector<T>> EnumerateNeeded(Call&& call) {
    std::vector<T> entries(kInitialEntries);
    for (;;) {
        const auto cb = static_cast<DWORD>(entries.size() * sizeof(T));
        DWORD needed = 0;
        if (!call(entries.data(), cb, &needed)) {
            RaiseIfOutOfResources();
            return std::nullopt;
        }
        if (needed <= cb || entries.size() == MaxEntries<T>()) {
            entries.resize(std::min<DWORD>(needed, cb) / sizeof(T));
            return entries;
        }
        const std::size_t wanted = needed / sizeof(T) + (needed % sizeof(T) != 0 ? 1 : 0);
        entries.assign(std::min(wanted, MaxEntries<T>()), T{});
    }
}

// Caption (field 1, a string) and width fraction (field 2, a double) of one column.
void SetColumn(ObjectData& table, LONG column, std::u16string_view caption, double width);

// One cell of the data grid.
inline void Put(ObjectData& table, LONG row, LONG column, const automation::Variant& value) {
    table.AddDataItem(row, column, *value.get());
}

// A value made for the table is taken over, not copied.
inline void Put(ObjectData& table, LONG row, LONG column, automation::Variant&& value) {
    table.TakeDataItem(row, column, std::move(value));
}

// One column per field of a many-row table, under the field's caption, with its width share
// (one share per field, or it does not compile).
template <std::size_t N>
void SetColumns(ObjectData& table, const schema::Field (&fields)[N], const double (&widths)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        SetColumn(table, static_cast<LONG>(i + 1), fields[i].caption, widths[i]);
}

// The fields' captions as the rows' labels in column 1, from row 1 on (a one-row table).
void PutLabels(ObjectData& table, std::span<const schema::Field> fields);

// A number in the form the flag selects: the number itself, or its FormatHex text.
automation::Variant HexForm(automation::Variant number, bool formatted);

}  // namespace corvane
