#pragma once

// The main of a benchmark whose widgets paint: Qt on its offscreen platform unless the shell names
// another. The application lives in main: one left to the exit handlers outlives the devices it owns.

#include <QApplication>

#include <benchmark/benchmark.h>

namespace veltrane::bench {

inline int offscreenMain(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace veltrane::bench
