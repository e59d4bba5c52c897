#pragma once

#include "QvProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv::test {

// The built qv binary on a temporary home with one project folder, ~/proj; skipped when the binary is not
// built.
class QvProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(qvBinary())) GTEST_SKIP() << "the qv binary is not built";
        home.mkdir("proj");
    }

    TempHome home;
};

}  // namespace qv::test
