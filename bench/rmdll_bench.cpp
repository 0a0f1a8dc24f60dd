// Host-side cost of one exchange: SendCommand(0x0D, 14 reply bytes) through the library on the
// simulated bus, next to the same four reports handed straight to the in-memory model.
// A full-speed USB device needs about 4 ms for the four transfers; the library should add well
// under 1 ms to that.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/models.h"
#include "rmdll/rmdll.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"

namespace {

namespace fs = std::filesystem;

std::array<std::uint8_t, 9> Report(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 9> report{};
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return report;
}

void BM_ModelExchangeInMemory(benchmark::State& state) {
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
BENCHMARK(BM_ModelExchangeInMemory);

// The simulator directory goes in memory, as the device memory it stands for: on a disk, each
// report's atomic rewrite of the device file measures the file system's journal, not the library.
// BENCH_SIMULATOR_BASE picks another folder to see that cost.
fs::path SimulatorBase() {
    if (const char* base = std::getenv("BENCH_SIMULATOR_BASE"))
        return base;
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return fs::temp_directory_path();
}

void BM_SendCommandThroughLibrary(benchmark::State& state) {
    const fs::path directory = SimulatorBase() / ("rmdll-bench-" + std::to_string(getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    sim::SimulatorDirectory bus(directory);
    std::string error;
    const bool plugged = bus.Update(
        "pod", [](sim::DeviceState&, std::vector<std::string>&) { return true; }, error,
        sim::MakeDevice(sim::Model::RM270, 1));
    if (!plugged || setenv("RMDLL_SIMULATOR", directory.c_str(), 1) != 0) {
        state.SkipWithError(("cannot make the virtual device: " + error).c_str());
        return;
    }
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    std::array<std::uint8_t, 14> reply{};
    for (auto _ : state) {
        if (SendCommand(0x0D, nullptr, 1, reply.data(), 14) != 14) {
            state.SkipWithError("SendCommand failed");
            break;
        }
        // The trace grows with every exchange; keep it from skewing later iterations.
        state.PauseTiming();
        bus.ClearTrace("pod", error);
        state.ResumeTiming();
    }
    unsetenv("RMDLL_SIMULATOR");
    fs::remove_all(directory);
}
BENCHMARK(BM_SendCommandThroughLibrary)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
