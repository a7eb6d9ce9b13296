// One BuildProcessList call on the live system against the floor any /proc scan pays: reading the PID
// folders and one exe link per process, with no buffer and no rows. Prints the ratio (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/os/sysstate.h"
#include "process_table/process_table.h"

namespace {

constexpr std::uint32_t kBufferSize = 1048576;

void BuildProcessListLive(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        TStringList list;
        BuildProcessList(list);
        rows = list.Count();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["processes"] = rows;
}

void FloorReaddirReadlink(benchmark::State& state) {
    int links = 0;
    for (auto _ : state) {
        links = 0;
        DIR* dir = opendir("/proc");
        const int rootFd = dirfd(dir);
        char link[300];
        char path[PATH_MAX];
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            std::snprintf(link, sizeof link, "%s/exe", entry->d_name);
            links += readlinkat(rootFd, link, path, sizeof path) > 0;
        }
        closedir(dir);
        benchmark::DoNotOptimize(links);
    }
    state.counters["links"] = links;
}

// The parts of the difference: the query alone into a reused buffer, and the fresh zero-filled mebibyte.
void QueryOnly(benchmark::State& state) {
    const auto buffer = std::make_unique<std::uint8_t[]>(kBufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DosQuerySysState(kQsProcessEntity | kQsModuleEntity, 0, 0, 0, buffer.get(), kBufferSize));
        benchmark::ClobberMemory();
    }
}

void ZeroFilledMebibyte(benchmark::State& state) {
    for (auto _ : state) {
        const auto buffer = std::make_unique<std::uint8_t[]>(kBufferSize);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(FloorReaddirReadlink)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BuildProcessListLive)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(QueryOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ZeroFilledMebibyte)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median time, so the ratio can be printed after the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) const {
        const auto found = medians_.find(name);
        return found == medians_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double floor = reporter.Median("FloorReaddirReadlink");
    const double build = reporter.Median("BuildProcessListLive");
    if (floor > 0 && build > 0)
        std::printf("BuildProcessList / floor = %.2f (goal <= 1.20); median %.1f us vs %.1f us\n",
                    build / floor, build, floor);
    benchmark::Shutdown();
    return 0;
}
