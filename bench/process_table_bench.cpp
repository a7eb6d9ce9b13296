// One BuildProcessList call on the live system against the floor any /proc scan pays: reading the PID
// folders and one exe link per process, with no buffer and no rows. Prints the ratio (goal: at most 1.2),
// and how many queries each call made into how large a buffer: while the table fits, growing the buffer
// must cost nothing, so that is one query into the first mebibyte.
#include <algorithm>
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

double queriesPerCall = 0;
std::uint32_t largestBuffer = 0;

void BuildProcessListLive(benchmark::State& state) {
    int rows = 0;
    std::int64_t queries = 0;
    // The same query the live overload hands over, counted.
    const SysStateQuery query = [&](std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                                    std::uint32_t tid, void* buffer, std::uint32_t size) {
        ++queries;
        largestBuffer = std::max(largestBuffer, size);
        return DosQuerySysState(entity, level, pid, tid, buffer, size);
    };
    for (auto _ : state) {
        TStringList list;
        BuildProcessList(list, query);
        rows = list.Count();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["processes"] = rows;
    queriesPerCall = static_cast<double>(queries) / static_cast<double>(state.iterations());
    state.counters["queries"] = queriesPerCall;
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
    std::printf("queries per BuildProcessList: %.2f, largest buffer %u KiB (fits: 1 query, 1024 KiB)\n",
                queriesPerCall, largestBuffer / 1024);
    benchmark::Shutdown();
    return 0;
}
