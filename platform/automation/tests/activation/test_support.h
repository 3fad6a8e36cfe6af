// Shared pieces of the activation tests: a fresh temporary store per test, files with chosen
// modes and owners, the thread's error information, and what this process has mapped.
// Temporary folders, whole files and program runs are the suites' kit's (tests/support).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "program_runner.h"
#include "read_file.h"
#include "temp_folder.h"

namespace activation_test {

using corvane::testing::ProgramResult;
using corvane::testing::ReadFile;
using corvane::testing::RunProgram;
using corvane::testing::TempFolder;

// Every test gets its own stores: AUTOMATION_REGISTRY, HOME and XDG_DATA_HOME point into a
// fresh temporary folder, never at the user's real store, and AUTOMATION_MACHINE_REGISTRY at a
// machine store there that does not exist until a test writes it. Writes go to the user's
// store again after each test.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string StoreFile() const { return dir_ / "store" + "/registry"; }
    std::string MachineStoreFile() const { return dir_ / "machine" + "/registry"; }

    TempFolder dir_;
};

struct ErrorRecord {
    bool present = false;
    std::string source;
    std::string description;
};
// Takes (and clears) the thread's error information.
ErrorRecord TakeErrorInfo();

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600);
void CopyFile(const std::string& from, const std::string& to, mode_t mode = 0755);
void MakeDir(const std::string& path, mode_t mode = 0700);

// Whether this process has the file mapped (its resolved path appears in /proc/self/maps).
bool IsMapped(const std::string& path);

// Sets a store value, failing the test on error.
void SetStoreValue(const std::string& key, const std::string& name, const std::string& data);
// Registers `modulePath` as the in-process server of the class {clsid} (text form).
void RegisterServer(const std::string& clsid, const std::string& modulePath);

}  // namespace activation_test
