// SPDX-License-Identifier: GPL-3.0-or-later

#include "Benchmarks.h"

#include <benchmark/benchmark.h>

#include <QApplication>

// zol-bench-inprocess: Google Benchmark over the program's library. The view needs a
// QApplication; without a display it runs on the offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    registerTickBenchmarks();
    registerCodecBenchmarks();
    registerCaptureBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
