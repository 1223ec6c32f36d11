#pragma once

// For the tests' Qt mains: with VELTRANE_STALLS set, each test's longest stall of the event loop is
// printed when it ends, so that a step that holds the window shows (see StallWatch).

#include "StallWatch.hpp"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

namespace veltrane::uitest {

class StallReport final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { watch_.restart(); }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::printf("[ stall    ] %s.%s: the event loop stood still at most %.1f ms\n", test.test_suite_name(),
                    test.name(), watch_.longest() * 1000);
    }

private:
    StallWatch watch_;
};

// Reports while it lives, when the environment asks for it: made once the application exists and
// gone before it, as the watch's timer must be.
class StallReporting {
public:
    StallReporting() {
        if (qEnvironmentVariableIsEmpty("VELTRANE_STALLS")) return;
        report_ = new StallReport;
        ::testing::UnitTest::GetInstance()->listeners().Append(report_);
    }
    ~StallReporting() {
        if (!report_) return;
        ::testing::UnitTest::GetInstance()->listeners().Release(report_);
        delete report_;
    }
    StallReporting(const StallReporting&) = delete;
    StallReporting& operator=(const StallReporting&) = delete;

private:
    StallReport* report_ = nullptr;
};

} // namespace veltrane::uitest
