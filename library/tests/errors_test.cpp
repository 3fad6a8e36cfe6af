// The error protocol: the library's messages, the mapping of raised numbers, the handler
// convention, and the record at an interface method.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "Boundary.h"
#include "TestSupport.h"
#include "basErrorHandling.h"

using corvane::LibraryError;
using corvane_test::Utf8;

namespace {

// One row of a message table, shared by the library and the platform text tests: a number and the
// UTF-8 text expected for it, where an empty string means the lookup has no message for that
// number.
struct TextCase {
    LONG code;
    const char* text;
};

// The lookup takes the library's own positive codes. The rows with empty text pin the other side:
// a neighbour such as 2001, platform number 9, and -2147219504, which is code 2000 after mapping,
// so a caller must look the text up before the number is mapped.
TEST(GetErrorText, GivesTheMessageOfEveryLibraryCode) {
    const TextCase cases[] = {
        {1500, "Error during initializing ObjectData"},
        {2000,
         "You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
         "DetailMemory, DetailDriver, or DetailModules"},
        {2010, "You must pass at least 1 Column to the Initialize method of ObjectData"},
        {2020, "Error access Column Array data for ObjectData"},
        {2030, "Error access Data Array data for ObjectData"},
        {2040, "Error adding a Column Array item for ObjectData"},
        {2050, "Error adding a Data Array item for ObjectData"},
        {2060, "Error accessing Item data cell for ObjectData"},
        {2070, "You must pass at least 1 Row to the Initialize method of ObjectData"},
        {2080, "You must send a valid (non-zero) ProcessID to this function."},
        {2090, "Could not get the Process handle via the OpenProcess API call."},
        {3000, "Default error in FillProcesses method."},
        {3010, "Default error in FillProcessEx method."},
        {3020, "Default error in FillDrivers method."},
        {3030, "Default error in FillMemory method."},
        {3040, "Default error in FillModules method."},
        {4000, "Generic PSAPI error."},
        {5000, "Error during TranslateTimes internal function."},
        {9999, "Otherwise un-handled error"},
        // Not library codes: the empty text.
        {2001, ""},
        {0, ""},
        {-1, ""},
        {9, ""},
        {-2147219504, ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Utf8(corvane::GetErrorText(c.code)), c.text) << "code " << c.code;
    }
    // Pins the full length of the longest message, whose literal is split in two in the table, so
    // a lost space at the join would show here too.
    EXPECT_EQ(corvane::GetErrorText(2000).size(), 130u);
}

// The platform table is separate from the library one: 9 has a text here and none in GetErrorText,
// while 2000 is the reverse.
TEST(PlatformErrorText, GivesTheStandardDescriptions) {
    const TextCase cases[] = {
        {7, "Out of memory"},   {9, "Subscript out of range"}, {51, "Internal error"},
        {53, "File not found"}, {424, "Object required"},      {2000, ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Utf8(corvane::PlatformErrorText(c.code)), c.text) << "number " << c.code;
    }
}

struct MapCase {
    LONG raised;
    LONG received;
};

// Positive numbers are added to 0x80040000, and those below 1024 get a further 1024: 9 becomes
// 0x80040409, 2000 becomes 0x800407D0 (-2147219504). So 1023 lands on 0x800407FF but 1024 on
// 0x80040400. Zero and negatives stay as they are, which is why a mapped number can be raised
// again without shifting.
TEST(RaiseError, MapsPositiveNumbersIntoTheLibraryRangeOnce) {
    const MapCase cases[] = {
        {9, static_cast<LONG>(0x80040409u)},
        {7, static_cast<LONG>(0x80040407u)},
        {424, -2147220056},
        {1, static_cast<LONG>(0x80040401u)},
        {1023, static_cast<LONG>(0x800407FFu)},
        {1024, static_cast<LONG>(0x80040400u)},
        {2000, -2147219504},
        {2070, static_cast<LONG>(0x80040816u)},
        {2080, -2147219424},
        {2090, -2147219414},
        {5000, -2147216504},
        {9999, -2147211505},
        {-2147220471, -2147220471},
        {0, 0},
        {-1, -1},
        {static_cast<LONG>(0x80020009u), static_cast<LONG>(0x80020009u)},
    };
    for (const MapCase& c : cases) {
        try {
            corvane::RaiseError(c.raised, u"Corvane.Test:Raise", u"text");
            // Reached only if RaiseError returns; ADD_FAILURE records that and lets the remaining
            // rows run.
            ADD_FAILURE() << "RaiseError returned for " << c.raised;
        } catch (const LibraryError& e) {
            EXPECT_EQ(e.number, c.received) << "raised " << c.raised;
            EXPECT_EQ(Utf8(e.source), "Corvane.Test:Raise");
            EXPECT_EQ(Utf8(e.description), "text");
        }
        // The plain mapping function must agree with what the raised record carries.
        EXPECT_EQ(corvane::MapErrorNumber(c.raised), c.received);
    }
}

// Three routines, each arming a handler: the innermost meets a platform error.
void Innermost() {
    try {
        // No routine name is given at the raise; the first PassOn up the chain supplies the
        // source.
        corvane::RaisePlatformError(corvane::kErrSubscript, u"Subscript out of range");
    } catch (...) {
        // PassOn gets just the routine's name, so it has to be called inside the catch block,
        // where the exception is still current.
        corvane::PassOn(u"Corvane.ObjectData:AddDataItem");
    }
}
void Middle() {
    try {
        Innermost();
    } catch (...) {
        // The record already has a source by now, so this name must not replace it.
        corvane::PassOn(u"Corvane.OLEPerformance:FillModules");
    }
}
void Outermost() {
    try {
        Middle();
    } catch (...) {
        corvane::PassOn(u"Corvane.OLEPerformance:Processes");
    }
}

TEST(HandlerConvention, TheInnermostRoutineNamesItselfAndTheOthersPassTheRecordOn) {
    try {
        Outermost();
        FAIL() << "no error raised";
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.number, static_cast<LONG>(0x80040409u));
        EXPECT_EQ(Utf8(e.source), "Corvane.ObjectData:AddDataItem");
        EXPECT_EQ(Utf8(e.description), "Subscript out of range");
    }
}

// Exceptions that are not LibraryError are turned into platform numbers and then mapped: bad_alloc
// gives 7, hence 0x80040407, and runtime_error gives 51, hence 0x80040433. The original what()
// text "x" is dropped.
TEST(HandlerConvention, ForeignFailuresBecomePlatformErrors) {
    struct Case {
        void (*raise)();
        LONG number;
        const char* description;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, static_cast<LONG>(0x80040407u), "Out of memory"},
        {[] { throw std::runtime_error("x"); }, static_cast<LONG>(0x80040433u), "Internal error"},
    };
    for (const Case& c : cases) {
        try {
            // The inner try plays the routine with the handler, the outer one its caller.
            try {
                c.raise();
            } catch (...) {
                corvane::PassOn(u"Corvane.ObjectData:Initialize");
            }
            ADD_FAILURE() << "no error raised";
        } catch (const LibraryError& e) {
            EXPECT_EQ(e.number, c.number);
            EXPECT_EQ(Utf8(e.source), "Corvane.ObjectData:Initialize");
            EXPECT_EQ(Utf8(e.description), c.description);
        }
    }
}

TEST(Boundary, TheRecordBecomesTheResultAndTheThreadsErrorInfo) {
    const HRESULT hr = corvane::AtBoundary(IID_ObjectData, [] {
        corvane::RaiseError(2010, u"Corvane.ObjectData:Initialize", corvane::GetErrorText(2010));
    });
    // Taken before the next AtBoundary call, so that the info read belongs to this failure.
    const corvane_test::CallError e = corvane_test::TakeError(hr);
    EXPECT_EQ(e.hr, static_cast<HRESULT>(0x800407DAu));
    // Stops the test here, since the fields below mean nothing without error info.
    ASSERT_TRUE(e.hasInfo);
    EXPECT_EQ(e.guid, IID_ObjectData);
    EXPECT_EQ(e.source, "Corvane.ObjectData:Initialize");
    EXPECT_EQ(e.description,
              "You must pass at least 1 Column to the Initialize method of ObjectData");

    EXPECT_EQ(corvane::AtBoundary(IID_ObjectData, [] {}), S_OK);
    // A record whose number reads as success still fails the call.
    EXPECT_TRUE(FAILED(corvane::AtBoundary(
        IID_ObjectData, [] { corvane::RaiseError(0, u"Corvane.Test:Zero", u"zero"); })));
    // The failing call above leaves its record unread; taking it here keeps it from later tests on
    // this thread.
    corvane_test::TakeError(S_OK);
}

}  // namespace
