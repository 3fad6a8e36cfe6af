// The failures that Corvane names for its clients: number, source and description, each as the
// client finally receives it.
#pragma once

#include <automation/types.h>

#include <string>

namespace corvane_reliability {

struct Failure {
    HRESULT hr;
    const char* source;
    const char* description;
};

inline constexpr const char* kBadDetailTypeText =
    "You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
    "DetailMemory, DetailDriver, or DetailModules";
inline constexpr const char* kZeroProcessIdText =
    "You must send a valid (non-zero) ProcessID to this function.";
inline constexpr const char* kNoHandleText =
    "Could not get the Process handle via the OpenProcess API call.";

// A detail type outside 0 to 4 (2000).
inline constexpr Failure kBadDetailType = {-2147219504, "Corvane.OLEPerformance:Processes",
                                           kBadDetailTypeText};
// Process id 0 for the memory and module tables (2080).
inline constexpr Failure kZeroIdMemory = {-2147219424, "Corvane.OLEPerformance:FillMemory",
                                          kZeroProcessIdText};
inline constexpr Failure kZeroIdModules = {-2147219424, "Corvane.OLEPerformance:FillModules",
                                           kZeroProcessIdText};
// A process that cannot be opened, for the memory and module tables (2090).
inline constexpr Failure kNoHandleMemory = {-2147219414, "Corvane.OLEPerformance:FillMemory",
                                            kNoHandleText};
inline constexpr Failure kNoHandleModules = {-2147219414, "Corvane.OLEPerformance:FillModules",
                                             kNoHandleText};
// A producer that answered Empty: its enumeration failed (424 object required).
inline constexpr Failure kObjectRequired = {-2147220056, "Corvane.OLEPerformance:Processes",
                                            "Object required"};

inline bool Matches(const Failure& expected, HRESULT hr, const std::string& source,
                    const std::string& description) {
    return expected.hr == hr && source == expected.source && description == expected.description;
}

}  // namespace corvane_reliability
