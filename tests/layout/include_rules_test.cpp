/*
 * Tests the layering checks in two ways: against the real source tree, and against small made-up
 * inputs whose findings are known in advance. The table of cases hands single include lines to
 * CheckFileIncludes as plain text, so nothing is written to disk for them. The tests on
 * PlantedTree write a few files into a temporary folder and let CheckTreeIncludes and
 * CheckTreeTargets walk it. Most failure messages go through Described, so that a failing run
 * shows the findings and not just their number.
 */
#include "tests/layout/include_rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using layout::CheckFileIncludes;
using layout::CheckTreeIncludes;
using layout::Described;

// The tree this test was built from follows the direction; the findings say where it does not.
TEST(LayerDirection, TheSourceTreeFollowsIt) {
    // POD_SOURCE_DIR has to be defined by the build as the root of the tree. Qt is judged by the
    // default list here, so a new entry in QtBelowTheFrontEnd changes what this test accepts.
    const auto found = CheckTreeIncludes(POD_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Described(found);
}

// Each folder builds its own targets from its own sources.
TEST(LayerDirection, EachFolderDeclaresItsOwnTargets) {
    const auto found = layout::CheckTreeTargets(POD_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Described(found);
}

// One row of the table: a file path, which alone decides the layer, and the include put into it.
// No such file has to exist, as only its name and the text are passed on.
struct IncludeCase {
    const char* name;
    const char* file;
    const char* include;  // the file's second line
    const char* finding;  // part of the reason, or nullptr when the include is allowed
};

// Rows come in pairs where a rule has an exception: rmdll/hid/simulated.cpp may include
// sim/pedometer.h, while rmdll/hid/hidraw.cpp may not. When an exception is added, add the
// neighbour that must still be refused, or a rule that became too wide would pass.
const IncludeCase kCases[] = {
    {"a lower layer", "session/a.cpp", "#include \"service/service_client.h\"", nullptr},
    {"its own folder", "core/a.cpp", "#include \"core/logfile.h\"", nullptr},
    {"the generated version", "device/a.cpp", "#include \"pod/version.h\"", nullptr},
    {"device up to session", "device/a.cpp", "#include \"session/upload_core.h\"", "direction"},
    {"core up to the window", "core/a.cpp", "#include \"window/main_form.h\"", "direction"},
    {"platform into sim", "platform/a.cpp", "#include \"sim/simulator_directory.h\"", "direction"},
    {"a tool into another", "tools/podctl/a.cpp", "#include \"tools/podservice/store.h\"",
     "direction"},
    {"podctl into the window", "tools/podctl/a.cpp", "#include \"window/main_form.h\"",
     "direction"},
    {"one front end into the other", "window/a.cpp", "#include \"win32/main_form.h\"", "direction"},
    {"code into the tests", "session/a.cpp", "#include \"tests/support/temp_home.h\"", "direction"},
    {"the library into the application", "rmdll/a.cpp", "#include \"core/logfile.h\"", "direction"},
    {"the library on the platform's files", "rmdll/hid/hidraw.cpp", "#include \"platform/files.h\"",
     nullptr},
    {"the library's simulated bus", "rmdll/hid/simulated.cpp", "#include \"sim/pedometer.h\"",
     nullptr},
    {"another library file into sim", "rmdll/hid/hidraw.cpp", "#include \"sim/pedometer.h\"",
     "direction"},
    {"the simulator's model table", "sim/pedometer.h", "#include \"core/models.h\"", nullptr},
    {"the simulator beyond the model table", "sim/a.cpp", "#include \"core/logfile.h\"",
     "direction"},
    {"podsim's command line", "sim/podsim.cpp", "#include \"tools/cli/cli_style.h\"", nullptr},
    {"the window's simulator notices", "window/a.cpp",
     "#include \"sim/device_notices_simulator.h\"", nullptr},
    {"the walkthrough drives the window", "tools/walkthrough/a.cpp",
     "#include \"window/main_form.h\"", nullptr},
    {"tests use anything", "tests/core/a_test.cpp", "#include \"window/main_form.h\"", nullptr},
    {"an include without its folder", "service/a.cpp", "#include \"split.h\"", "no folder"},
    {"a comment is no include", "core/a.cpp", "// #include \"window/main_form.h\"", nullptr},
    {"Qt in the window", "window/a.cpp", "#include <QWidget>", nullptr},
    {"Qt below the window", "core/a.cpp", "#include <QString>", "Qt"},
    {"Qt in a tool, spaced out", "tools/podctl/a.cpp", "  #  include <QByteArray>", "Qt"},
    {"Qt in the service, listed no more", "service/vorbix_messages.cpp", "#include <QDate>", "Qt"},
    {"windows.h in a Windows file", "platform/files_windows.cpp", "#include <windows.h>", nullptr},
    {"windows.h elsewhere", "platform/files.cpp", "#include <Windows.h>", "windows.h"},
    {"windows.h in a seam on a Windows API", "service/http_transport_winhttp.cpp",
     "#include <windows.h>", nullptr},
    {"windows.h in a seam on another", "service/http_transport_curl.cpp", "#include <windows.h>",
     "windows.h"},
    {"a folder without a place", "scripts/a.cpp", "#include <string>", "no place"},
};

// Each row becomes a two-line text. An allowed include must give no finding, a refused one exactly
// one whose reason contains the row's text.
TEST(LayerDirection, EachIncludeIsJudgedByItsFolders) {
    for (const IncludeCase& c : kCases) {
        const std::string text = std::string("// first line\n") + c.include + "\n";
        const auto found = CheckFileIncludes(c.file, text);
        if (c.finding == nullptr) {
            EXPECT_TRUE(found.empty()) << c.name << ": " << Described(found);
            continue;
        }
        // found[0] is read next, so any other count has to stop here. This ends the whole test,
        // and the rows after the failing one are not judged.
        ASSERT_EQ(found.size(), 1u) << c.name << ": " << Described(found);
        EXPECT_NE(found[0].Reason.find(c.finding), std::string::npos)
            << c.name << ": " << found[0].Reason;
        EXPECT_EQ(found[0].File, c.file) << c.name;
        if (std::string(c.finding) != "no place") {
            EXPECT_EQ(found[0].Line, 2) << c.name;
        }
    }
}

// Gives each test its own empty folder to plant files in, and removes it with its contents
// afterwards.
class PlantedTree : public testing::Test {
  protected:
    PlantedTree() {
        // mkdtemp writes the chosen name over the six X's, so it needs a writable string, and
        // pattern holds the real path only after the call succeeded. On failure root_ stays empty,
        // which the tests check first.
        std::string pattern = (fs::temp_directory_path() / "layers-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~PlantedTree() override {
        // With an error_code remove_all reports failure through it instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }
    // Creates the folders above the file as needed, so tests can name nested paths directly.
    void Plant(const std::string& file, const std::string& text) {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << text;
    }
    fs::path root_;
};

// The walk finds a back-include in a subfolder, leaves out build and hidden folders, and holds
// the list of Qt files to what they still include.
TEST_F(PlantedTree, FindsTheBackIncludeAndAStaleQtEntry) {
    // With an empty root_, Plant would write relative to the working directory, so the test must
    // stop before the first file.
    ASSERT_FALSE(root_.empty());
    Plant("core/inifile.cpp", "#include \"core/inifile.h\"\n#include \"platform/files.h\"\n");
    Plant("device/sub/kt410.cpp", "#include <string>\n\n#include \"session/upload_core.h\"\n");
    Plant("service/still_qt.cpp", "#include <QDate>\n");
    Plant("service/no_qt_now.cpp", "#include <string>\n");
    Plant("service/notes.txt", "#include \"window/main_form.h\"\n");
    Plant("build/window/x.cpp", "#include \"window/main_form.h\"\n");
    Plant("build-asan/core/x.cpp", "#include \"window/main_form.h\"\n");
    Plant(".git/core/x.cpp", "#include \"window/main_form.h\"\n");

    // Both listed files exist, but only still_qt.cpp includes Qt. The other entry is stale and
    // becomes the second finding.
    const auto found = CheckTreeIncludes(
        root_, {{"service/still_qt.cpp", "QDate"}, {"service/no_qt_now.cpp", "QString"}});
    ASSERT_EQ(found.size(), 2u) << Described(found);
    // Pins the whole rendered line, with the line number 3 counted across the blank line in the
    // planted file.
    EXPECT_EQ(Described({found[0]}),
              "device/sub/kt410.cpp:3: #include \"session/upload_core.h\": device may not use "
              "session: it runs against the layers' direction\n");
    EXPECT_EQ(found[1].File, "service/no_qt_now.cpp");
    EXPECT_NE(found[1].Reason.find("take it off the list"), std::string::npos);
}

// The two ways a folder built into another's target: adding its files to a target declared
// elsewhere, and naming the other folder's files.
TEST_F(PlantedTree, FindsSourcesAddedAcrossFolders) {
    ASSERT_FALSE(root_.empty());
    Plant("window/CMakeLists.txt", "add_library(window STATIC main_form.cpp)\n");
    Plant("session/CMakeLists.txt",
          "add_library(session STATIC upload_core.cpp)\n"
          "target_sources(session PRIVATE show_messages.cpp)\n"
          "# target_sources(window PRIVATE commented.cpp)\n"
          "target_sources(window PRIVATE plug_in.cpp)\n");
    Plant("tests/session/CMakeLists.txt",
          "add_executable(session_tests a_test.cpp ../support/fixture.cpp)\n");
    Plant("build/x/CMakeLists.txt", "target_sources(window PRIVATE x.cpp)\n");

    const auto found = layout::CheckTreeTargets(root_);
    ASSERT_EQ(found.size(), 2u) << Described(found);
    EXPECT_EQ(found[0].File, "session/CMakeLists.txt");
    EXPECT_EQ(found[0].Line, 4);
    EXPECT_NE(found[0].Reason.find("adds sources to window"), std::string::npos);
    EXPECT_EQ(found[1].File, "tests/session/CMakeLists.txt");
    EXPECT_NE(found[1].Reason.find("../support/fixture.cpp"), std::string::npos);
}

}  // namespace
