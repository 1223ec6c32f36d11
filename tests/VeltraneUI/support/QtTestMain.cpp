// The tests' main: a Qt application for the whole run (a widget one for the tests of what is
// drawn, on the offscreen platform unless another is named), then every test; with
// VELTRANE_STALLS set, each test's longest stall of the event loop is printed.

#include "StallReport.hpp"

#include <gtest/gtest.h>

#ifdef VELTRANE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VELTRANE_TEST_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Qt keeps argc by reference; the application gets its own copy of what GoogleTest left.
    static int qtArgc = 1;
    TestApplication application(qtArgc, argv);
    const veltrane::uitest::StallReporting stalls;
    return RUN_ALL_TESTS();
}
