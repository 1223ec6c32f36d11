// The GUI test's main: the temporary home and the pinned tshark set up first, then a widget
// application on the platform the run names (offscreen unless another is named), then every test;
// with VELTRANE_STALLS set, each test's longest stall of the event loop is printed.

#include "AppGuiSupport.hpp"
#include "support/StallReport.hpp"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    veltrane::apptest::prepare();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    int result = 0;
    {
        QApplication application(qtArgc, argv);
        const veltrane::uitest::StallReporting stalls;
        result = RUN_ALL_TESTS();
    }
    veltrane::apptest::cleanUp();
    return result;
}
