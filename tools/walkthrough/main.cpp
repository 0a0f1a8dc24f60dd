// walkthrough: the real PodManager window, driven through every state of a device session and
// every box of its commands, one picture each, into a folder it prints.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "core/appstrings.h"
#include "platform/executable.h"
#include "platform/shell_services.h"
#include "tools/cli/cli_style.h"
#include "tools/walkthrough/desktop_pictures.h"
#include "tools/walkthrough/walkthrough.h"
#include "tools/walkthrough/x_server.h"
#include "window/application.h"
#include "window/desktop_facilities.h"
#include "window/main_form.h"

namespace fs = std::filesystem;

namespace {

// Size of the Xvfb this program starts for itself; a server that DISPLAY already names keeps its
// own size.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;
// Upper limit in milliseconds handed to TXServer::Start.
constexpr int kXServerWaitMs = 20000;

// What the command line chose. main also sets `offscreen` itself when it can start no X server, so
// the field is final only after that step.
struct TOptions {
    std::string out;
    bool offscreen = false;
    bool wayland = false;
    bool keep = false;
};

// mkdtemp wants a name ending in six X and writes the real one over them in place, so `pattern`
// holds the folder's actual path on return. With the prefix "pod-walkthrough" and /tmp as the
// temporary folder the pattern is /tmp/pod-walkthrough-XXXXXX.
std::string MakeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern);
    return pattern;
}

// The window's home for this run, so that the user's own settings, log and pedometers stay out.
walkthrough::TWalkSetup MakeHome(const std::string& root, const std::string& out) {
    // Apart from `out`, the folders lie below `root`, so that removing `root` takes the run's
    // traces with it and leaves the pictures.
    walkthrough::TWalkSetup setup{.out = out,
                                  .dataHome = root + "/data",
                                  .simulator = root + "/pods",
                                  .serviceDir = root + "/service",
                                  .podsim = PODSIM_PROGRAM,
                                  .podservice = PODSERVICE_PROGRAM};
    for (const std::string& folder :
         {setup.dataHome, setup.simulator, setup.serviceDir, root + "/runtime", root + "/bin"}) {
        fs::create_directories(folder);
    }
    // The XDG base directory rules ask for a runtime folder that its owner alone can enter.
    fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The environment has to be set before the QApplication exists and before podservice starts:
    // Qt looks up its standard folders through it, and child processes inherit it.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", setup.dataHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    // The same folder that TWalkthrough::Podsim passes to podsim as --dir.
    setenv("RMDLL_SIMULATOR", setup.simulator.c_str(), 1);
    // The window names its settings and log after its executable: it is a PodManager whose
    // program folder holds no settings of an installation.
    platform::OverrideExecutablePath(root + "/bin/PodManager");
    return setup;
}

// The offscreen platform says so for every window feature it lacks; none matters for a picture.
QtMessageHandler gStandardMessages = nullptr;

// Drops messages by their opening words and passes the rest on, so that real warnings still reach
// the terminal.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support"))
        return;
    // Still null until qInstallMessageHandler has returned the previous handler; a message that
    // arrives by then goes straight to stderr.
    if (gStandardMessages != nullptr)
        gStandardMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// `desktop`: where set, the pictures of a StatusNotifier tray and a notification follow, on the
// walk's own X server.
int Walk(int argc, char** argv, const walkthrough::TWalkSetup& setup, bool fromScreen,
         bool offscreen, const std::optional<walkthrough::TDesktopSetup>& desktop) {
    // Installed before the application object, since its constructor loads the platform plugin,
    // which may already print.
    if (offscreen)
        gStandardMessages = qInstallMessageHandler(QuietOffscreen);
    TApplication app(argc, argv);
    // Links and folders are printed, not opened.
    platform::RecordingShellServices shell;
    QApplication::setApplicationName(
        QString::fromStdString(appstrings::Text(appstrings::SAppTitle)));
    // The window is hidden between sessions and boxes close while it is, so Qt's default of
    // quitting with the last visible window would end the walk halfway.
    QApplication::setQuitOnLastWindowClosed(false);

    // Declared outside the block because the timer's lambda sets it and it is returned after the
    // form is gone.
    int result = 0;
    {
        // The block fixes the order of destruction: the walk, which refers to the form and stops
        // podservice, goes first, then the facilities, then the form, while the application still
        // exists.
        TMainForm form;
        // A global pointer to a local object: each return path sets it back to null before the
        // form is destroyed.
        MainForm = &form;
        // The program's own: the walk sees the boxes, forms and balloons PodManager shows.
        const TDesktopFacilities facilities(form, shell);
        // Built before FormCreate, so that states entered and boxes opened during start-up are
        // already watched.
        walkthrough::TWalkthrough walk(form, shell, setup, fromScreen, std::cout);
        try {
            // Writes PodManager.ini with the address of the service, so it comes before FormCreate
            // starts the window up.
            walk.StartService();
        } catch (const walkthrough::TWalkFailure& failure) {
            std::cerr << "walkthrough: " << failure.what() << "\n";
            MainForm = nullptr;
            return 1;
        }
        // Both are told: the walk, which may be waiting in an event loop of its own inside
        // WaitUntil, and the window.
        CloseOnTerminationSignals([&form, &walk] {
            walk.Interrupt();
            form.close();
        });
        try {
            form.FormCreate();
        } catch (...) {
            // An exception at start-up is shown as the program would show it; the walk is still
            // queued below and reports what state the window is in.
            ShowException(std::current_exception());
        }
        // Fires once app.exec() is running. The whole walk is this one call, and its waits run
        // nested event loops, so the window keeps working meanwhile.
        QTimer::singleShot(0, &form, [&] {
            try {
                walk.Run();
                std::cout << "every state reached\n";
                if (const auto ms = walk.UploadMilliseconds()) {
                    std::cout << "upload: " << *ms
                              << " ms from the click on the upload button to Upload complete\n";
                }
                // Set where main started its own Xvfb; a display that belongs to the user gets no
                // tray host or notification daemon.
                if (desktop) {
                    form.hide();  // the desktop's pictures show only the desktop's drawing
                    walkthrough::PictureDesktop(*desktop, std::cout);
                }
            } catch (const std::exception& failure) {
                std::cerr << "walkthrough: " << failure.what() << "\n";
                // Exceptions must not travel through Qt's event loop, so the failure leaves as a
                // status.
                result = 1;
            }
            // Holds for a hidden window too while the application is alive, so a walk that failed
            // before choosing Exit still closes the form.
            if (form.isVisible() || !QCoreApplication::closingDown())
                form.close();
        });
        app.exec();
        MainForm = nullptr;
    }
    return result;
}

}  // namespace

// The order matters: options, folders, display, environment, and then Walk, which creates the
// QApplication that reads them.
int main(int argc, char** argv) {
    CLI::App app;
    pod_cli::SetUpTool(
        app, "walkthrough",
        "Drives the real PodManager window through every state of a device session\n"
        "and every box of its commands, with a virtual pedometer (podsim) and the\n"
        "substitute service (podservice) on 127.0.0.1, and saves one PNG picture of\n"
        "each into a folder it prints. Links and folders are printed, not opened.\n");
    TOptions options;
    app.add_option("--out", options.out, "the folder for the pictures (made when missing)")
        ->type_name("DIR");
    app.add_flag("--offscreen", options.offscreen,
                 "draw the windows offscreen instead of on an X server");
    // CLI11 refuses the two flags together, so the choice of platform below need not rank them.
    app.add_flag("--wayland", options.wayland,
                 "show the windows on the Wayland compositor WAYLAND_DISPLAY names, each "
                 "picture drawn from its window")
        ->excludes("--offscreen");
    app.add_flag("--keep", options.keep,
                 "keep the run's home (settings, log, service database, pedometer) and print it");
    app.footer(
        "Without --offscreen or --wayland it uses the X server DISPLAY names; without DISPLAY\n"
        "it starts an Xvfb of its own, and where there is none it draws offscreen.\n"
        "Exit status: 0 every state and box reached, 1 one was not (the line says what the\n"
        "window showed instead), 2 a wrong command line.\n");
    // A status from Parse ends the run before a folder is made.
    if (const std::optional<int> done = pod_cli::Parse(app, argc, argv, std::cout, std::cerr))
        return *done;

    try {
        if (options.out.empty())
            options.out = MakeTemporaryFolder("pod-walkthrough");
        fs::create_directories(options.out);
        // Absolute, so that the printed path and the one the pictures are saved to do not depend
        // on the current folder.
        options.out = fs::absolute(options.out).string();
        const std::string root = MakeTemporaryFolder("pod-walkthrough-home");
        // Flushed at once, so that the folder is known even if the run is cut short.
        std::cout << "pictures: " << options.out << "\n" << std::flush;

        bool fromScreen = false;
        if (options.wayland && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            std::cerr << "walkthrough: --wayland needs WAYLAND_DISPLAY, the compositor's socket\n";
            return 2;
        }
        // True when no flag chose a platform and DISPLAY is unset; a DISPLAY that is set but empty
        // counts as set.
        const bool ownServer =
            !options.offscreen && !options.wayland && std::getenv("DISPLAY") == nullptr;
        const std::string xvfb = ownServer ? walkthrough::FindInPath("Xvfb") : std::string();
        // The reason that stands when no Xvfb was found; Start receives the string for a reason of
        // its own.
        std::string why = "no Xvfb in PATH";
        // Lives to the end of the try block, so the server outlasts Walk and the desktop pictures.
        const std::optional<walkthrough::TXServer> xserver =
            xvfb.empty() ? std::nullopt
                         : walkthrough::TXServer::Start(xvfb, kScreenWidth, kScreenHeight,
                                                        kXServerWaitMs, why);
        if (ownServer) {
            if (xserver) {
                setenv("DISPLAY", xserver->Display().c_str(), 1);
            } else {
                std::cout << "no X server (" << why << "): drawing offscreen\n";
                // From here on the fallback is the same as --offscreen, for the platform below and
                // for Walk.
                options.offscreen = true;
            }
        }
        // QT_QPA_PLATFORM is read when the QApplication is constructed, so it is settled here.
        // `fromScreen` becomes true for X alone, where the screen can be read.
        if (options.offscreen) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else if (options.wayland) {
            // A Wayland client cannot read the screen: each window draws its own picture.
            setenv("QT_QPA_PLATFORM", "wayland", 1);
            std::cout << "wayland display: " << std::getenv("WAYLAND_DISPLAY") << "\n";
        } else {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            fromScreen = true;
            std::cout << "display: " << std::getenv("DISPLAY") << "\n";
        }
        const walkthrough::TWalkSetup setup = MakeHome(root, options.out);
        std::optional<walkthrough::TDesktopSetup> desktop;
        if (xserver) {
            desktop = walkthrough::TDesktopSetup{.out = options.out,
                                                 .home = root + "/desktop",
                                                 .program = POD_MANAGER_PROGRAM,
                                                 .display = xserver->Display()};
        }
        const int result = Walk(argc, argv, setup, fromScreen, options.offscreen, desktop);
        if (options.keep) {
            std::cout << "home kept: " << root << "\n"
                      << "service database: " << setup.serviceDir << "/service.db\n";
        } else {
            // With an error code the removal cannot throw, so leftovers do not change the walk's
            // result.
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
        return result;
    } catch (const std::exception& failure) {
        // A failure while setting up gives the same status as a state that was not reached.
        std::cerr << "walkthrough: " << failure.what() << "\n";
        return 1;
    }
}
