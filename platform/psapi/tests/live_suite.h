// The base of the suites that bind the real modules from the build folder, as the library
// binds them: bound once per suite, and every test must leave no handle open.
#pragma once

#include <gtest/gtest.h>

#include "core.h"
#include "test_support.h"

namespace psapi_test {

class LiveSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { entries_ = new Entries(PSAPI_BUILD_DIR); }
    static void TearDownTestSuite() {
        delete entries_;
        entries_ = nullptr;
    }
    void TearDown() override { EXPECT_EQ(psapi::core::OpenHandleCount(), 0u); }

    static Entries& e() { return *entries_; }

  private:
    static inline Entries* entries_ = nullptr;
};

}  // namespace psapi_test
