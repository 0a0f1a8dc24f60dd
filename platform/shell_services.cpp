/*
 * Forwards links, folders and balloons to the object behind gServices, which is the console
 * version until another is installed. The pointer is never null, because installing nullptr
 * selects the console version again. The recording double installs itself on construction and
 * restores its predecessor on destruction.
 */
#include "platform/shell_services.h"

#include <cstdio>

namespace platform {

namespace {

// What a console program can do with a link, a folder or a balloon: show it to the user.
class ConsoleShellServices final : public ShellServices {
  public:
    void OpenUrl(const std::string& url) override {
        // An empty link prints nothing at all.
        if (!url.empty())
            std::fprintf(stderr, "open %s\n", url.c_str());
    }
    void OpenFolder(const std::string& path) override {
        std::fprintf(stderr, "open %s\n", path.c_str());
    }
    void ShowBalloon(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
};

ConsoleShellServices kConsoleServices;
ShellServices* gServices = &kConsoleServices;

}  // namespace

void OpenUrl(const std::string& url) {
    gServices->OpenUrl(url);
}
void OpenFolder(const std::string& path) {
    gServices->OpenFolder(path);
}
void ShowBalloon(const std::string& title, const std::string& text) {
    gServices->ShowBalloon(title, text);
}

ShellServices& CurrentShellServices() {
    // A reference kept by the caller does not follow a later InstallShellServices.
    return *gServices;
}

ShellServices* InstallShellServices(ShellServices* services) {
    ShellServices* previous = gServices;
    gServices = services ? services : &kConsoleServices;
    // nullptr stands for the default, so the result can be handed straight back to restore it.
    return previous == &kConsoleServices ? nullptr : previous;
}

RecordingShellServices::RecordingShellServices() : previous_(InstallShellServices(this)) {}
RecordingShellServices::~RecordingShellServices() {
    InstallShellServices(previous_);
}

}  // namespace platform
