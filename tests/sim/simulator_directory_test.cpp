/*
 * Runs simulated devices through their files in a temporary folder, at two levels. The
 * SimulatorDirectory tests go through Update and Load, often with a second object on the same
 * folder, because the file and not an object's memory must decide what a device is. A change
 * handed to Update edits the device and tells by its result whether the edit is to be stored. The
 * DeviceFile tests turn devices into text and back without a folder, and pin down the exact layout
 * and which texts are refused.
 */
#include "sim/simulator_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/device_file.h"
#include "tests/support/temp_home.h"

namespace {

using sim::SimulatorDirectory;
using testing_support::TempFolder;

// The change accepts the device as it is, so what gets stored for a new name is the device passed
// last. Without that argument Update fails for an unknown name, as the "ghost" case below expects.
// The error text is dropped here, so a failing caller sees only false.
bool Create(const SimulatorDirectory& bus, const std::string& name, sim::DeviceState device) {
    std::string error;
    return bus.Update(
        name, [](sim::DeviceState&, std::vector<std::string>&) { return true; }, error, device);
}

TEST(SimulatorDirectory, StateSurvivesAReloadIncludingTheExchangeInFlight) {
    TempFolder dir;
    {
        // This object goes at the end of the block, before the second one is made, so what is
        // loaded later can only come from the folder.
        SimulatorDirectory bus(dir.Path());
        ASSERT_TRUE(Create(bus, "pod", sim::MakeDevice(sim::Model::KT410, 5)));
        std::string error;
        ASSERT_TRUE(bus.Update(
            "pod",
            [](sim::DeviceState& device, std::vector<std::string>& trace) {
                device.dayNumber = 6;
                device.knobs.busy = 3;
                device.kt410SerialBlock = sim::Kt410SerialBlockFor("123456789").value();
                std::vector<std::uint8_t> header = {0, 'U', 'S', 'B', 'C', 0, 1, 2, 0};
                // A refused report would not fail the assertion around it, since Update also
                // returns true when the change returns false. It would show after the reload,
                // where the edits made above would be absent.
                return sim::HandleOutputReport(device, sim::InterfaceKind::Command, header, trace);
            },
            error))
            << error;
    }
    SimulatorDirectory again(dir.Path());
    std::string error;
    auto device = again.Load("pod", error);
    ASSERT_TRUE(device.has_value()) << error;
    EXPECT_EQ(device->model, sim::Model::KT410);
    EXPECT_EQ(device->seed, 5u);
    EXPECT_EQ(device->dayNumber, 6);
    EXPECT_EQ(device->knobs.busy, 3);
    EXPECT_EQ(sim::SerialText(*device), "123456789");
    EXPECT_EQ(device->exchange.commandExpected, 1);  // the header's promise is remembered

    std::vector<std::string> trace;
    ASSERT_TRUE(again.ReadTrace("pod", trace, error));
    // The whole list is compared, so creating the device must have left no trace line of its own.
    // The nine bytes of the header appear as two-digit hex, the leading 0 included: 'U', 'S', 'B',
    // 'C' become 55 53 42 43.
    EXPECT_EQ(trace, std::vector<std::string>{"out command 00 55 53 42 43 00 01 02 00"});
}

// A change that returns false is not an error: Update still returns true, but the seed of 99 must
// not reach the file. Comparing the raw text also catches a rewrite that alters nothing but the
// layout or the counter.
TEST(SimulatorDirectory, ARefusedChangeLeavesTheFileAsItWas) {
    TempFolder dir;
    SimulatorDirectory bus(dir.Path());
    ASSERT_TRUE(Create(bus, "pod", sim::MakeDevice(sim::Model::RM270, 1)));
    std::string before = testing_support::ReadFile(bus.DevicePath("pod").string());
    std::string error;
    ASSERT_TRUE(bus.Update(
        "pod",
        [](sim::DeviceState& device, std::vector<std::string>&) {
            device.seed = 99;
            return false;
        },
        error));
    EXPECT_EQ(testing_support::ReadFile(bus.DevicePath("pod").string()), before);
    // A refused change must not leave a half-finished temporary file beside the device either.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST(SimulatorDirectory, MissingOrDamagedDevicesAreReported) {
    TempFolder dir;
    SimulatorDirectory bus(dir.Path());
    std::string error;
    // This change accepts everything, so the failures below come from Update itself and not from a
    // refusal.
    auto change = [](sim::DeviceState&, std::vector<std::string>&) { return true; };
    EXPECT_FALSE(bus.Update("ghost", change, error));
    EXPECT_NE(error.find("ghost"), std::string::npos);
    // Asking for an unknown device must not litter the folder with a lock file for it.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ghost.lock"));
    // A name is joined to the folder to make a path, so one that climbs out of the folder has to
    // be refused.
    EXPECT_FALSE(bus.Update("../escape", change, error));

    // The object is never closed, so this is not valid JSON. Load and Update must both fail, and
    // the damaged text must stay as it was, so that nothing overwrites what could still be looked
    // at.
    testing_support::WriteFile(bus.DevicePath("broken").string(), "{\"format\": 1");
    EXPECT_FALSE(bus.Load("broken", error).has_value());
    EXPECT_FALSE(bus.Update("broken", change, error));
    EXPECT_EQ(testing_support::ReadFile(bus.DevicePath("broken").string()), "{\"format\": 1");

    std::vector<std::string> names;
    testing_support::WriteFile((dir.Path() / "notes.txt").string(), "x");
    ASSERT_TRUE(Create(bus, "b", sim::MakeDevice(sim::Model::RM270, 1)));
    ASSERT_TRUE(Create(bus, "a", sim::MakeDevice(sim::Model::RM270, 1)));
    ASSERT_TRUE(bus.DeviceNames(names, error));
    // "b" was made before "a", so this order shows that the names are sorted. The damaged device
    // is listed although it cannot be loaded, while notes.txt is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "broken"}));
    // A folder that does not exist is a failure, not an empty list.
    EXPECT_FALSE(SimulatorDirectory(dir.Path() / "none").DeviceNames(names, error));
}

// Two writers that each see their own files, as the library and podsim do, each add `rounds`
// to the seed, one report at a time.
void BumpSeedFromTwoWriters(const std::filesystem::path& dir, int rounds) {
    // Both threads run this one lambda, but each call makes its own SimulatorDirectory, so the two
    // share nothing in memory except the path and the count. Capturing by reference holds because
    // both threads are joined before the function returns.
    auto bump = [&] {
        SimulatorDirectory bus(dir);
        for (int i = 0; i < rounds; ++i) {
            std::string error;
            bool done = bus.Update(
                "pod",
                [](sim::DeviceState& device, std::vector<std::string>&) {
                    // The new value depends on the one read, which makes a lost update visible: if
                    // both writers read 7 and both stored 8, one step would be missing from the
                    // final sum.
                    ++device.seed;
                    return true;
                },
                error);
            if (!done)
                ADD_FAILURE() << error;
        }
    };
    std::thread first(bump), second(bump);
    first.join();
    second.join();
}

TEST(SimulatorDirectory, ConcurrentUpdatesAreSerialised) {
    TempFolder dir;
    ASSERT_TRUE(
        Create(SimulatorDirectory(dir.Path()), "pod", sim::MakeDevice(sim::Model::RM270, 0)));
    BumpSeedFromTwoWriters(dir.Path(), 200);
    std::string error;
    auto device = SimulatorDirectory(dir.Path()).Load("pod", error);
    ASSERT_TRUE(device.has_value()) << error;
    // Two writers with 200 steps each, starting from 0, make 400 only if no step was lost.
    EXPECT_EQ(device->seed, 400u);
}

// Files kept open from the last report must not outlive their names: a device whose files are
// removed and made again is read from the new file, and locked through the new lock file.
TEST(SimulatorDirectory, DeviceFilesMadeAgainUnderTheirNamesAreTheOnesUsed) {
    TempFolder dir;
    const SimulatorDirectory bus(dir.Path());
    ASSERT_TRUE(Create(bus, "pod", sim::MakeDevice(sim::Model::RM270, 1)));
    std::string error;
    // This read comes before the files are removed, so that the object has already used the old
    // ones when the new ones appear.
    ASSERT_EQ(bus.Load("pod", error)->seed, 1u) << error;
    for (const char* file : {"pod.dev", "pod.lock"})
        ASSERT_TRUE(std::filesystem::remove(dir.Path() / file));
    // Another object makes the device again, so `bus` is not told of it. Seed 0 instead of 1 tells
    // the new file from the old one.
    ASSERT_TRUE(
        Create(SimulatorDirectory(dir.Path()), "pod", sim::MakeDevice(sim::Model::RM270, 0)));
    ASSERT_EQ(bus.Load("pod", error)->seed, 0u) << error;
    BumpSeedFromTwoWriters(dir.Path(), 200);
    EXPECT_EQ(bus.Load("pod", error)->seed, 400u);
}

// Reads the counter from the file's own text and not through Load, so nothing that `bus` remembers
// can stand in for what is on disk.
std::uint64_t GenerationOf(const SimulatorDirectory& bus, const std::string& name) {
    std::string error;
    std::uint64_t generation = 0;
    const std::string text = testing_support::ReadFile(bus.DevicePath(name).string());
    EXPECT_TRUE(sim::FromDeviceFileText(text, error, &generation).has_value()) << error;
    return generation;
}

// One object remembers what it read; another writer's change must still reach it, and a report
// that changes nothing must not cost a write.
TEST(SimulatorDirectory, RemembersDevicesButSeesEveryOtherWriter) {
    TempFolder dir;
    SimulatorDirectory mine(dir.Path()), other(dir.Path());
    ASSERT_TRUE(Create(mine, "pod", sim::MakeDevice(sim::Model::RM270, 1)));
    std::string error;
    ASSERT_TRUE(mine.Load("pod", error).has_value()) << error;
    const std::string path = mine.DevicePath("pod").string();
    // Taken while the seed is 1, a single digit. The later seed 43 needs one digit more, yet the
    // file must still have this length.
    const std::size_t length = testing_support::ReadFile(path).size();

    auto setSeed = [&](const SimulatorDirectory& bus, std::uint32_t seed) {
        return bus.Update(
            "pod",
            [seed](sim::DeviceState& device, std::vector<std::string>&) {
                device.seed = seed;
                return true;
            },
            error);
    };
    const std::uint64_t first = GenerationOf(mine, "pod");
    ASSERT_TRUE(setSeed(other, 42)) << error;
    EXPECT_EQ(mine.Load("pod", error)->seed, 42u);
    ASSERT_TRUE(setSeed(mine, 43)) << error;
    EXPECT_EQ(other.Load("pod", error)->seed, 43u);
    // Two stored changes, 42 by one object and 43 by the other, raise the counter by two: both
    // continue the same count from the file.
    EXPECT_EQ(GenerationOf(mine, "pod"), first + 2);
    EXPECT_EQ(testing_support::ReadFile(path).size(), length) << "written over itself";

    const std::string before = testing_support::ReadFile(path);
    // The change returns true but sets the seed the device already has. The text must stay the
    // same down to its counter, so returning true alone does not cause a write.
    ASSERT_TRUE(setSeed(mine, 43)) << error;
    EXPECT_EQ(testing_support::ReadFile(path), before) << "nothing changed, nothing written";

    // Unplugging shows on the bus: a new file, which a watch on the folder sees.
    ASSERT_TRUE(mine.Update(
        "pod",
        [](sim::DeviceState& device, std::vector<std::string>&) {
            device.plugged = false;
            return true;
        },
        error));
    EXPECT_FALSE(other.Load("pod", error)->plugged);
    // Three and not four: 42, 43 and the unplugging count, the repeated 43 does not.
    EXPECT_EQ(GenerationOf(mine, "pod"), first + 3);
}

// A file from before the counter, or written by hand in another layout, is parsed at every read.
TEST(SimulatorDirectory, FilesWithoutTheCounterInFrontStillRead) {
    TempFolder dir;
    SimulatorDirectory bus(dir.Path());
    std::string text = sim::ToDeviceFileText(sim::MakeDevice(sim::Model::KT410, 4), 7);
    EXPECT_EQ(sim::DeviceFileGeneration(text), 7u);
    const std::string line = "  \"generation\": 7,\n";
    // The line has to be found first, since erasing at npos would throw.
    ASSERT_NE(text.find(line), std::string::npos);
    text.erase(text.find(line), line.size());
    EXPECT_EQ(sim::DeviceFileGeneration(text), std::nullopt);
    testing_support::WriteFile(bus.DevicePath("old").string(), text);
    std::string error;
    ASSERT_EQ(bus.Load("old", error)->seed, 4u) << error;
    // The new text has the same length as the old and no counter, so neither of these can reveal
    // the edit. The seed of 5 is seen only if the content is read again.
    text.replace(text.find("\"seed\": 4"), 9, "\"seed\": 5");
    testing_support::WriteFile(bus.DevicePath("old").string(), text);
    EXPECT_EQ(bus.Load("old", error)->seed, 5u);
    ASSERT_TRUE(bus.Update(
        "old",
        [](sim::DeviceState& device, std::vector<std::string>&) {
            device.dayNumber = 2;
            return true;
        },
        error));
    // A file without a counter counts as 0, so its first stored change writes 1, and the 7 that
    // was cut out plays no part.
    EXPECT_EQ(GenerationOf(bus, "old"), 1u);
    EXPECT_TRUE(
        sim::DeviceFileGeneration(testing_support::ReadFile(bus.DevicePath("old").string())));
}

// Device files written before (by podsim, the Windows build, stored fixtures) were laid out by
// the JSON library's dump; the writer keeps that text byte for byte, and it reads back whole.
TEST(DeviceFile, TextKeepsTheJsonLibrarysLayoutAndReadsBack) {
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so a seed passing through
    // such a type would not come back.
    sim::DeviceState busy = sim::MakeDevice(sim::Model::RM270, 4000000000u);
    // The serial holds a quote, a backslash followed by the digit 0, and a blank: the first two
    // must be escaped in JSON.
    busy.rm270Serial = "RM\"27\\0 x";
    busy.plugged = false;
    busy.knobs = {.busy = 3,
                  .vanishAfter = 2,
                  .vanishAfterReports = -1,
                  .failWrites = true,
                  .refuseOpen = true,
                  .swapSerialHalves = false,
                  .commandInterface = false,
                  .dataOutputLength = 1024,
                  .commandOutputLength = 0,
                  .featureLength = 2};
    busy.exchange = {{0x55, 0x53, 0xff}, 14, {0x0d}, std::vector<std::uint8_t>{0, 0xab}, 2};
    busy.flags[3] = 1;
    sim::DeviceState emptyReply = sim::MakeDevice(sim::Model::KT410, 0);
    emptyReply.exchange.reply = std::vector<std::uint8_t>{};
    emptyReply.dayNumber = 15;
    const struct {
        sim::DeviceState device;
        // The cases reach up to 2^64 - 1, which a double cannot hold exactly, so the counter must
        // stay an integer all the way through writing and reading.
        std::uint64_t generation;
    } cases[] = {
        {sim::MakeDevice(sim::Model::RM270, 1), 0},
        {sim::MakeDevice(sim::Model::KT410, 7), (1ull << 48) - 1},
        {busy, 18446744073709551615ull},
        {emptyReply, 5},
    };
    for (const auto& c : cases) {
        const std::string text = sim::ToDeviceFileText(c.device, c.generation);
        // ordered_json keeps the keys in the order of the text, where the plain json type would
        // sort them. The dump ends without a line feed, hence the one added here.
        EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
        std::string error;
        std::uint64_t generation = 0;
        const auto read = sim::FromDeviceFileText(text, error, &generation);
        ASSERT_TRUE(read.has_value()) << error << "\n" << text;
        EXPECT_TRUE(*read == c.device) << text;
        EXPECT_EQ(generation, c.generation);
        // The counter can be had with or without reading the whole device, and both ways must
        // agree.
        EXPECT_EQ(sim::DeviceFileGeneration(text), c.generation);
    }
    // Control characters are escaped as the library escapes them.
    sim::DeviceState odd = sim::MakeDevice(sim::Model::RM270, 1);
    odd.rm270Serial = std::string("a\tb\n\x01\x1f", 6);
    const std::string text = sim::ToDeviceFileText(odd, 1);
    EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
}

TEST(DeviceFile, RejectsFilesOfTheWrongShape) {
    std::string good = sim::ToDeviceFileText(sim::MakeDevice(sim::Model::KT410, 3));
    std::string error;
    // The unedited text must be accepted, or the cases below could be refused for a reason other
    // than their edit.
    ASSERT_TRUE(sim::FromDeviceFileText(good, error).has_value()) << error;
    // One edit to the good text per case: `from` is replaced by `to` where it first occurs. The
    // misspelt "bsy" shows that a field that is absent is refused and not filled with a default.
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {
        {"\"KT410\"", "\"KT999\""},
        {"\"format\": 1", "\"format\": 2"},
        {"\"plugged\": true", "\"plugged\": 3"},
        {"\"flags\": \"000000000000000\"", "\"flags\": \"0000\""},
        {"\"busy\": 0", "\"bsy\": 0"},
        // Numbers must be whole and fit their field: converting 1e30 would be undefined.
        {"\"seed\": 3", "\"seed\": 1e30"},
        {"\"seed\": 3", "\"seed\": -1"},
        {"\"seed\": 3", "\"seed\": 2.5"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        std::size_t at = text.find(c.from);
        // Without this check a case whose text no longer occurs in the file would not test its
        // edit.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        EXPECT_FALSE(sim::FromDeviceFileText(text, error).has_value()) << c.to;
    }
}

}  // namespace
