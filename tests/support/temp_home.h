#pragma once

#include <filesystem>
#include <string>

#include "core/configuration.h"

namespace testing_support {

// A fresh empty folder below the system's temporary folder for one test, removed with all that
// is in it when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Root() const { return root_; }
    std::filesystem::path Path() const { return root_; }

  private:
    std::string root_;
};

// A fresh temporary home for one test: HOME and XDG_DATA_HOME point into it, XDG_RUNTIME_DIR
// too, and the executable seems to live in its "bin" folder (ExecutablePath answers
// bin/PodManager). Everything is put back and removed when the object goes.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Root() const { return root_; }
    std::string ProgramFolder() const { return root_ + "/bin"; }
    std::string ExecutablePath() const { return ProgramFolder() + "/PodManager"; }
    std::string DataHome() const { return root_ + "/data"; }
    std::string UserFolder() const { return DataHome() + "/Pod Manager"; }
    // bin/PodManager.ini and the per-user PodManager.ini, named here rather than through
    // IniPlacesFor, so that a wrong name there fails the tests instead of moving with them.
    TIniPlaces IniPlaces() const {
        return {ProgramFolder() + "/PodManager.ini", UserFolder() + "/PodManager.ini"};
    }
    // Makes the per-user folder as the test's own (a user's folder from before), so that the
    // audit of what the programs wrote leaves its mode alone.
    void MakeUserFolder() const;

  private:
    TempFolder folder_;
    const std::string root_ = folder_.Root();
    std::string savedHome_, savedDataHome_, savedRuntimeDir_;
    bool hadHome_, hadDataHome_, hadRuntimeDir_;
};

// Whole contents of a file; empty when it cannot be read.
// WriteFile marks the file (and the folders it makes) as the test's own; a test that sets a
// mode or writes a file by other means marks it with MarkMadeByTest, so that the audit of what
// the programs wrote leaves it out.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
void MarkMadeByTest(const std::string& path);
bool FileExists(const std::string& path);
// Permission bits of a file or folder (st_mode & 07777); -1 when it does not exist.
int FileMode(const std::string& path);

}  // namespace testing_support
