#include "tests/support/temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/executable.h"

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

}  // namespace

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "podtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp " + pattern + " failed");
    }
    root_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;  // a leftover temporary folder harms no later test
    // Tests may leave read-only folders behind; make them removable first.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
        chmod(entry.path().c_str(), 0700);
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
}

TempHome::~TempHome() {
    platform::OverrideExecutablePath(std::nullopt);
    Restore("HOME", hadHome_, savedHome_);
    Restore("XDG_DATA_HOME", hadDataHome_, savedDataHome_);
    Restore("XDG_RUNTIME_DIR", hadRuntimeDir_, savedRuntimeDir_);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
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
