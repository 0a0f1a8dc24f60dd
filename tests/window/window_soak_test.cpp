// Many plug, upload and unplug cycles of the window against podservice, with a random fault in
// about half of them (seeded; the seed is printed so a run can be repeated). The window's
// process must not grow (resident memory after the early cycle and at the end within 10 %),
// must not leak descriptors, must set no flag without the service's TRUE, and the service must
// hold every day once. POD_SOAK_CYCLES, POD_SOAK_EARLY and POD_SOAK_SEED set the run;
// scripts/soak passes them.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process_memory.h"
#include "tests/support/window_driver.h"

namespace {

using window_testing::WindowDriver;

constexpr const char* kDevice = "pod";
constexpr const char* kSerial = "RM2700000077001";

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::stol(text) : fallback;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1;  // the listing's own
}

struct Figures {
    long rss = 0, fds = 0;
};

// Qt's pool threads come and go with the pictures it scales, each with a descriptor of its
// event dispatcher: they are let go first, so only what the window keeps is counted.
Figures Measure() {
    QThreadPool::globalInstance()->waitForDone();
    return {ResidentKiB(), OpenDescriptors()};
}

// The sanitizer's quarantine keeps freed memory.
constexpr bool kMemoryComparable = !testing_support::kUnderAddressSanitizer;

class WindowSoak : public ::testing::Test {
  protected:
    TMainForm& Form() { return driver_.Form(); }
    std::string Flags() const {
        const auto device = driver_.Show(kDevice);
        return device["flags"].get<std::string>() + (device["flag_today"].get<bool>() ? "+" : "-");
    }
    // day → data as the service holds them; a repeated day is a problem of its own.
    std::map<std::string, std::string> StoredDays(std::vector<std::string>& problems) const {
        std::map<std::string, std::string> days;
        const nlohmann::json shown = driver_.Service().Show(kSerial);
        for (const auto& upload : shown["uploads"]) {
            const std::string day = upload["day"].get<std::string>();
            if (!days.emplace(day, upload["data"].get<std::string>()).second)
                problems.push_back("the service holds " + day + " twice");
        }
        return days;
    }

    WindowDriver driver_;
};

TEST_F(WindowSoak, CyclesWithRandomFaultsNeitherGrowNorLeakNorFlagWithoutTrue) {
    const long cycles = EnvNumber("POD_SOAK_CYCLES", 500);
    const long early = EnvNumber("POD_SOAK_EARLY", 50);
    const auto seed =
        static_cast<std::uint32_t>(EnvNumber("POD_SOAK_SEED", std::random_device{}()));
    ASSERT_GT(early, 0);
    ASSERT_GT(cycles, early);
    std::printf("soak: %ld cycles, seed %u (POD_SOAK_SEED=%u repeats it)\n", cycles, seed, seed);
    std::mt19937 random(seed);
    const auto below = [&random](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    const std::vector<std::string> kinds = {"http500",      "fault200", "malformed",
                                            "wrong-prefix", "empty",    "reset"};
    const std::string db = driver_.Service().Db();

    driver_.FreshDevice(kDevice, kSerial, /*paired=*/true);
    driver_.Unplug(kDevice);

    std::vector<std::string> problems;
    std::map<std::string, int> outcomes;
    Figures atEarly, atEnd;
    for (long cycle = 1; cycle <= cycles; ++cycle) {
        const std::size_t problemsBefore = problems.size();
        // New day records each cycle, so an accepted upload always changes what is stored.
        std::string flags;
        for (int day = 0; day < 14; ++day)
            flags += below(3) == 0 ? '1' : '0';
        driver_.Bus().Podsim(std::string("set ") + kDevice + " flags=" + flags +
                             " flag_today=0 seed=" + std::to_string(cycle));
        const std::string flagsBefore = flags + "-";
        const auto storedBefore = StoredDays(problems);

        std::string fault = "none", operation;
        const int roll = below(100);
        if (roll >= 80) {
            fault = "vanish_after=" + std::to_string(1 + below(40));
            driver_.Bus().Podsim(std::string("set ") + kDevice + " " + fault);
        } else if (roll >= 50) {
            operation =
                roll >= 65 ? "device_vXUploadDeciveData" : "device_vXCheckDeviceSerialNumber";
            fault = kinds[static_cast<std::size_t>(below(static_cast<int>(kinds.size())))];
            driver_.Service().Run("fault " + db + " " + operation + " " + fault);
            fault += " at " + operation;
        }

        driver_.Plug(std::string(kDevice) + " --model RM270");
        driver_.Tick();
        if (Form().Session.PodPluggedIn && Form().btnDownload->isVisible())
            Form().btnDownload->click();
        const auto boxes = driver_.TakeBoxes();

        if (!operation.empty())
            driver_.Service().Run("fault " + db + " " + operation + " none");
        driver_.Bus().Podsim(std::string("set ") + kDevice + " vanish_after=off");
        // The unplug, or the device's own leaving, and the tick that follows it.
        if (driver_.Plugged(kDevice))
            driver_.Unplug(kDevice);
        else
            driver_.NoticeRemoval();
        driver_.Tick();
        Form().tmrDetectUSBChanges->stop();  // the error dialog starts it again; the test ticks

        auto problem = [&](const std::string& text) {
            problems.push_back("cycle " + std::to_string(cycle) + " (" + fault + "): " + text);
        };
        if (!driver_.Idle())
            problem("the window is not Idle after the unplug");
        if (boxes.size() > 1)
            problem(std::to_string(boxes.size()) + " boxes");
        const auto storedAfter = StoredDays(problems);
        const bool accepted = storedAfter != storedBefore;
        const std::string flagsAfter = Flags();
        if (!accepted && flagsAfter != flagsBefore)
            problem("flags went from " + flagsBefore + " to " + flagsAfter + " without a TRUE");
        if (storedAfter.size() > 15)
            problem("the service holds " + std::to_string(storedAfter.size()) + " days");
        if (fault == "none") {
            if (!boxes.empty())
                problem("a box without a fault: " + boxes[0].caption);
            if (!accepted || flagsAfter != "11111111111111+")
                problem("a clean cycle did not upload: flags " + flagsAfter);
        }
        ++outcomes[!boxes.empty() ? boxes[0].caption.substr(boxes[0].caption.size() - 4)
                   : accepted     ? "accepted"
                                  : "not sent or refused"];
        if (problems.size() > problemsBefore + 3)
            problems.resize(problemsBefore + 3);

        if (cycle == early)
            atEarly = Measure();
    }
    atEnd = Measure();

    std::printf(
        "soak: seed %u; resident memory after cycle %ld: %ld KiB, after cycle %ld: %ld KiB "
        "(%+.1f %%); open descriptors %ld and %ld\n",
        seed, early, atEarly.rss, cycles, atEnd.rss,
        100.0 * static_cast<double>(atEnd.rss - atEarly.rss) / static_cast<double>(atEarly.rss),
        atEarly.fds, atEnd.fds);
    for (const auto& [outcome, count] : outcomes)
        std::printf("soak: %-22s %d\n", outcome.c_str(), count);
    for (std::size_t n = 0; n < problems.size() && n < 30; ++n)
        std::printf("soak problem: %s\n", problems[n].c_str());
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems; seed " << seed;
    EXPECT_LE(atEnd.fds, atEarly.fds) << "descriptors leak; seed " << seed;
    if (kMemoryComparable) {
        EXPECT_LE(atEnd.rss, atEarly.rss + atEarly.rss / 10) << "memory grows; seed " << seed;
    } else {
        std::printf("soak: resident memory not compared under AddressSanitizer\n");
    }
}

}  // namespace
