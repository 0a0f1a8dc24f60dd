#include "tests/support/temp_home.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/executable.h"
#include "platform/user_folders.h"

namespace testing_support {

namespace {

bool Save(const char* name, std::string& value) {
    const char* current = std::getenv(name);
    if (current)
        value = current;
    return current != nullptr;
}

void Restore(const char* name, bool had, const std::string& value) {
    if (had) {
        setenv(name, value.c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// Files and folders a test made itself: the audit of what the programs write leaves them out.
std::set<std::string>& MadeByTest() {
    static std::set<std::string> paths;
    return paths;
}

std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return name;
}

// With POD_TEST_FILES_KEEP set (scripts/test sets it), a test's folder is moved there rather
// than removed, with the list of what the test made itself, so that everything the programs
// wrote can be audited after the whole suite. A folder that cannot be kept leaves a note, so
// that the audit fails instead of passing over it.
bool KeptForAudit(const std::string& root) {
    const char* keep = std::getenv("POD_TEST_FILES_KEEP");
    if (!keep || !*keep)
        return false;
    namespace fs = std::filesystem;
    const std::string base = CurrentTestName() + "-" + fs::path(root).filename().string();
    std::error_code error;
    fs::create_directories(keep, error);
    {
        std::ofstream manifest(root + "/.made-by-test", std::ios::trunc);
        for (const std::string& path : MadeByTest()) {
            if (path.rfind(root + "/", 0) == 0)
                manifest << path.substr(root.size() + 1) << '\n';
        }
    }
    const fs::path target = fs::path(keep) / base;
    fs::rename(root, target, error);
    if (!error)
        return true;
    std::ofstream note(fs::path(keep) / ("NOT-KEPT-" + base), std::ios::trunc);
    note << root << ": " << error.message() << '\n';
    std::fprintf(stderr, "test files of %s not kept for the audit: %s\n", root.c_str(),
                 error.message().c_str());
    return false;
}

}  // namespace

void MarkMadeByTest(const std::string& path) {
    MadeByTest().insert(std::filesystem::path(path).lexically_normal().string());
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "podtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp " + pattern + " failed");
    }
    root_ = pattern;
}

TempFolder::~TempFolder() {
    if (KeptForAudit(root_))
        return;
    std::error_code ignored;  // a leftover temporary folder harms no later test
    // Tests may leave read-only folders behind; make them removable first.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    }
    chmod(root_.c_str(), 0700);
    std::filesystem::remove_all(root_, ignored);
}

TempHome::TempHome()
    : hadHome_(Save("HOME", savedHome_)),
      hadDataHome_(Save("XDG_DATA_HOME", savedDataHome_)),
      hadRuntimeDir_(Save("XDG_RUNTIME_DIR", savedRuntimeDir_)) {
    std::filesystem::create_directories(ProgramFolder());
    std::filesystem::create_directories(Root() + "/run");
    chmod((Root() + "/run").c_str(), 0700);
    setenv("HOME", Root().c_str(), 1);
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Root() + "/run").c_str(), 1);
    platform::OverrideExecutablePath(ExecutablePath());
    // The same folder as XDG_DATA_HOME gives, for Windows, where no variable decides it.
    platform::OverrideUserDataHome(DataHome());
}

TempHome::~TempHome() {
    platform::OverrideUserDataHome(std::nullopt);
    platform::OverrideExecutablePath(std::nullopt);
    Restore("HOME", hadHome_, savedHome_);
    Restore("XDG_DATA_HOME", hadDataHome_, savedDataHome_);
    Restore("XDG_RUNTIME_DIR", hadRuntimeDir_, savedRuntimeDir_);
}

void TempHome::MakeUserFolder() const {
    std::filesystem::create_directories(UserFolder());
    MarkMadeByTest(UserFolder());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
    namespace fs = std::filesystem;
    // The folders made here are the test's, not the program's.
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty() && !fs::exists(folder);
         folder = folder.parent_path()) {
        MarkMadeByTest(folder.string());
    }
    MarkMadeByTest(path);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

int FileMode(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace testing_support
