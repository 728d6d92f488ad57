// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The in-process benchmarks, registered with Google Benchmark before the run.
void registerTickBenchmarks();
void registerCodecBenchmarks();
void registerCaptureBenchmarks();
