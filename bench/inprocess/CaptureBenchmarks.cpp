// SPDX-License-Identifier: GPL-3.0-or-later
// What the capture (--log) costs the UI thread: one add() of a poll's worth of received text,
// the wait for the writer thread's write included, on a real file in TMPDIR. The adds come 5 ms
// apart (untimed), so that each finds the writer idle, as a poll every 40 ms does.

#include "Benchmarks.h"

#include "BenchData.h"
#include "app/LogCapture.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int POLL_BYTES = 1024;
constexpr int ADDS = 2000;
constexpr auto BETWEEN_ADDS = std::chrono::milliseconds(5);

void captureAdd(benchmark::State& state, bool timestamps)
{
    QTemporaryDir folder;
    QString reason;
    std::unique_ptr<LogCapture> capture =
        LogCapture::open(folder.filePath("capture.zol"), timestamps, reason);
    if (!capture) {
        state.SkipWithError(reason.toLocal8Bit().constData());
        return;
    }
    const QByteArray bytes = BenchData::make(Pattern::Kind::Lines, POLL_BYTES);
    std::vector<double> micros;
    micros.reserve(ADDS);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(BETWEEN_ADDS);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        capture->add(bytes);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    capture->stop();
    std::sort(micros.begin(), micros.end());
    state.counters["max_us"] = micros.back();
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["median_us"] = micros[micros.size() / 2];
    state.SetBytesProcessed(state.iterations() * POLL_BYTES);
}

} // namespace

void registerCaptureBenchmarks()
{
    benchmark::RegisterBenchmark("capture_add_1024B/plain", captureAdd, false)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(ADDS);
    benchmark::RegisterBenchmark("capture_add_1024B/timestamps", captureAdd, true)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(ADDS);
}
