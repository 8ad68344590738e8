// Copyright (c) ZORV framework developers. All rights reserved.
//
// Runs the registered benchmarks with defaults fit for shared machines:
// unless the command line says otherwise, every case is repeated and the
// repetitions of all cases run in random order (so no library always runs
// first, on a cold file or a quiet moment), reported as mean, median and
// spread.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace ZORVBench {

inline int runBenchmarks(int argc, char** argv, int repetitions)
{
    std::vector<std::string> defaults { "--benchmark_repetitions=" + std::to_string(repetitions),
        "--benchmark_report_aggregates_only=true", "--benchmark_enable_random_interleaving=true" };
    std::vector<char*> arguments(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!repetitionsGiven) {
        for (std::string& option : defaults)
            arguments.push_back(option.data());
    }
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ZORVBench
