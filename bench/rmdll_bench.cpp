// Host-side cost of one exchange: SendCommand(0x0D, 14 reply bytes) through the library on the
// simulated bus, on a folder in memory (/dev/shm) and on a disk folder (the build folder), next
// to the same four reports handed straight to the in-memory model. The reports change only the
// exchange in flight, which every reader sees at once but no disk flush waits for, so the disk
// folder measures its file system's cache; the flag-setting exchange (0x0C) beside it changes
// what the device keeps and waits for one flush.
//
//   rmdll_bench                                      five runs each, medians compared at the end
//   rmdll_bench --benchmark_min_time=0.01 --benchmark_repetitions=3     the short run for CI
//
// BENCH_SIMULATOR_BASE names one more folder to measure. The exit status is 1 when an exchange
// failed.

#include <benchmark/benchmark.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/models.h"
#include "rmdll/rmdll.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kModelStep = "model step";

std::array<std::uint8_t, 9> Report(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 9> report{};
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return report;
}

void ModelExchangeInMemory(benchmark::State& state) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    std::vector<std::string> trace;
    const auto writeHeader = Report({0x00, 'U', 'S', 'B', 'C', 0x00, 0x01, 0x02, 0x00});
    const auto command = Report({0x00, 0x0D});
    const auto readHeader = Report({0x00, 'U', 'S', 'B', 'C', 0x00, 0x0E, 0x01, 0x00});
    std::array<std::uint8_t, 17> feature{};
    for (auto _ : state) {
        trace.clear();
        feature.fill(0);
        const bool ok =
            sim::HandleOutputReport(device, sim::InterfaceKind::Command, writeHeader, trace) &&
            sim::HandleOutputReport(device, sim::InterfaceKind::Data, command, trace) &&
            sim::HandleOutputReport(device, sim::InterfaceKind::Command, readHeader, trace) &&
            sim::HandleFeatureRequest(device, sim::InterfaceKind::Data, feature, trace);
        if (!ok) {
            state.SkipWithError("the model refused the exchange");
            break;
        }
        benchmark::DoNotOptimize(feature);
    }
}

// One exchange through the library; false when it failed.
using Exchange = bool (*)(std::uint64_t iteration);

bool ReadFlags(std::uint64_t) {
    std::array<std::uint8_t, 14> reply{};
    return SendCommand(0x0D, nullptr, 1, reply.data(), 14) == 14;
}

// Day 3's flag set and cleared in turn, so that every exchange changes what the device keeps.
bool SetFlag(std::uint64_t iteration) {
    const std::array<std::uint8_t, 2> parameter = {3, static_cast<std::uint8_t>(iteration & 1)};
    std::uint8_t reply = 0;
    return SendCommand(0x0C, parameter.data(), 3, &reply, 1) == 1;
}

void SendCommandThroughLibrary(benchmark::State& state, const fs::path& base, Exchange exchange) {
    const fs::path directory = base / ("rmdll-bench-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(directory, ec);
    fs::create_directories(directory, ec);
    sim::SimulatorDirectory bus(directory);
    std::string error;
    const bool plugged =
        !ec && bus.Update(
                   "pod", [](sim::DeviceState&, std::vector<std::string>&) { return true; }, error,
                   sim::MakeDevice(sim::Model::RM270, 1));
    if (!plugged || setenv("RMDLL_SIMULATOR", directory.c_str(), 1) != 0) {
        state.SkipWithError(("cannot make the virtual device in " + directory.string() + ": " +
                             (ec ? ec.message() : error))
                                .c_str());
        return;
    }
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    std::uint64_t iteration = 0;
    for (auto _ : state) {
        if (!exchange(iteration++)) {
            state.SkipWithError("SendCommand failed");
            break;
        }
        // The trace grows with every exchange; keep it from skewing later iterations.
        state.PauseTiming();
        if (!bus.ClearTrace("pod", error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
    }
    unsetenv("RMDLL_SIMULATOR");
    fs::remove_all(directory, ec);
}

std::string FileSystemName(const fs::path& folder) {
    struct statfs info {};
    if (statfs(folder.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x01021994:
            return "tmpfs";
        case 0xEF53:
            return "ext4";
        case 0x9123683E:
            return "btrfs";
        case 0x58465342:
            return "xfs";
        default: {
            char text[24];
            std::snprintf(text, sizeof text, "type %lx", static_cast<unsigned long>(info.f_type));
            return text;
        }
    }
}

// The folders measured: memory, the build folder on its disk, and the one the user names.
std::vector<fs::path> Folders() {
    std::vector<fs::path> folders;
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec))
        folders.emplace_back("/dev/shm");
    folders.emplace_back(BENCH_BUILD_FOLDER);
    if (const char* base = std::getenv("BENCH_SIMULATOR_BASE"))
        folders.emplace_back(base);
    return folders;
}

// The console's rows as usual; the medians kept for the comparison at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            // A single run has no aggregates; its own time stands in for the median.
            // Every benchmark here counts in microseconds.
            if (run.aggregate_name == "median" ||
                (run.aggregate_name.empty() && run.repetitions <= 1))
                medians_.emplace_back(name, run.GetAdjustedRealTime());
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // The model step runs first.
        const bool haveModel = !medians_.empty() && medians_.front().first == kModelStep;
        std::printf("\nPer exchange (median real time), against the bare model step:\n");
        for (const auto& [name, micros] : medians_) {
            std::printf("  %-60s %9.1f us", name.c_str(), micros);
            if (haveModel && name != kModelStep)
                std::printf("   %+9.1f us over the model step", micros - medians_.front().second);
            std::printf("\n");
        }
    }

    bool Failed() const { return failed_; }

  private:
    std::vector<std::pair<std::string, double>> medians_;
    bool failed_ = false;
};

bool HasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of repeated runs unless the command line says otherwise: one run on a shared disk
    // says little.
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (!HasFlag(argc, argv, "--benchmark_repetitions"))
        arguments.push_back(repetitions.data());
    if (!HasFlag(argc, argv, "--benchmark_report_aggregates_only"))
        arguments.push_back(aggregates.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;

    benchmark::RegisterBenchmark(kModelStep, ModelExchangeInMemory)->Unit(benchmark::kMicrosecond);
    for (const fs::path& folder : Folders()) {
        const std::string name =
            "SendCommand on " + folder.string() + " (" + FileSystemName(folder) + ")";
        benchmark::RegisterBenchmark(name.c_str(), SendCommandThroughLibrary, folder, ReadFlags)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const fs::path& folder : Folders()) {
        const std::string name =
            "Flag set (0x0C) on " + folder.string() + " (" + FileSystemName(folder) + ")";
        benchmark::RegisterBenchmark(name.c_str(), SendCommandThroughLibrary, folder, SetFlag)
            ->Unit(benchmark::kMicrosecond);
    }
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
