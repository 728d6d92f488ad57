#pragma once

// The in-process benchmarks, registered with Google Benchmark before the run.
void registerTickBenchmarks();
void registerCodecBenchmarks();
