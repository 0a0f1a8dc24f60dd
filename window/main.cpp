// Pod Manager: the tray program that sends a USB pedometer's step records to the service.
#include <unistd.h>

#include <QIcon>

#include <cstdio>
#include <exception>
#include <iostream>

#include "core/appstrings.h"
#include "core/configuration.h"
#include "core/logfile.h"
#include "platform/executable.h"
#include "tools/cli/pod_manager_options.h"
#include "window/application.h"
#include "window/check_previous.h"
#include "window/desktop/desktop_shell_services.h"
#include "window/desktop_facilities.h"
#include "window/main_form.h"

namespace {

// PodManager --help, --version and --quit; anything else but Qt's own options (-platform,
// -style), which Qt takes later, is refused. CLI11 rather than a scan of our own, so that they
// read as in every other tool of the project.
std::optional<int> HelpOrVersion(int argc, char** argv, bool& quit) {
    CLI::App app;
    pod_cli::SetUpPodManager(app, quit, "\nand Qt's own (-platform NAME, -style NAME, ...)");
    app.footer(pod_cli::PodManagerFooter(
        "Settings come from the installation's file,\n"
        "  " +
            InstallationIniFile(platform::ExecutablePath()) +
            "\n"
            "then from PodManager.ini in the per-user folder, $XDG_DATA_HOME/Pod Manager (by\n"
            "default ~/.local/share/Pod Manager), which overrides it and receives every change.\n"
            "The log is PodManager.log in the per-user folder.\n"
            "QT_QPA_PLATFORM=offscreen starts it headless, without a display.\n",
        "by a signal", "the reason on standard error"));
    return pod_cli::ParseBesideToolkit(app, argc, argv, pod_cli::QtOptions(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the guard, so that they answer while an instance runs, and before any window, log
    // line or setting.
    bool quit = false;
    if (const std::optional<int> done = HelpOrVersion(argc, argv, quit))
        return *done;
    // The desktop's way to end a tray program that has no tray to show its menu in.
    if (quit) {
        const TQuitRequest asked = RequestQuit();
        if (asked == TQuitRequest::NotRunning)
            std::fprintf(stderr, "%s\n",
                         pod_cli::NoRunningInstance(platform::ExecutablePath()).c_str());
        return asked == TQuitRequest::Sent ? 0 : 1;
    }

    // Before anything else: a second start from the same executable only asks the running
    // instance to come forward, and ends without a window, tray icon, log line or setting read.
    // No window exists yet, so the instance registers its process id as its handle. The
    // signals are caught first, so that a `kill` from here on still gives the slot back.
    try {
        CatchTerminationSignals();
        if (RestoreIfRunning(static_cast<std::uint32_t>(getpid()), 1)) {
            return 0;
        }
    } catch (const std::exception& error) {
        // No window exists yet: the system's reason goes to standard error.
        std::fprintf(stderr, "%s: %s\n", appstrings::Text(appstrings::SAppTitle).c_str(),
                     error.what());
        return 1;
    }

    int result = 0;
    {
        TApplication app(argc, argv);
        QApplication::setApplicationName(
            QString::fromStdString(appstrings::Text(appstrings::SAppTitle)));
        // The start line as soon as the program runs: building the window below can wait for
        // it, the log need not wait for the window. Init goes on from this line, or ends where
        // it failed, as if it had written it itself.
        std::exception_ptr startLineFailure;
        try {
            TProgramShell::StartLog();
        } catch (...) {
            startLineFailure = std::current_exception();
        }
        // Names the desktop entry: Wayland compositors and notification servers take the
        // window's and the notifications' icon and name from it.
        QGuiApplication::setDesktopFileName("org.podmanager.PodManager");
        // The installed theme icon where there is one, else the same drawing built in.
        QApplication::setWindowIcon(
            QIcon::fromTheme("pod-manager", QIcon(":/artwork/pod-manager.png")));
        // A tray program: closing or hiding its only window does not end it; Exit does.
        QApplication::setQuitOnLastWindowClosed(false);

        TMainForm form;  // created hidden
        MainForm = &form;
        platform::DesktopShellServices desktop;
        const TDesktopFacilities facilities(form, desktop);
        TInstanceRaiseListener raiseListener;
        QObject::connect(&raiseListener, &TInstanceRaiseListener::raiseRequested, &form,
                         &TMainForm::BringToFront);
        QObject::connect(&raiseListener, &TInstanceRaiseListener::quitRequested, &form, [] {
            WriteLog("TInstanceRaiseListener - PodManager --quit asks the program to end",
                     TLogLevel::INFO);
            RequestTermination();
        });
        const bool listening = raiseListener.Listen();
        CloseOnTerminationSignals([&form] { form.close(); });
        try {
            form.FormCreate(startLineFailure);
        } catch (...) {
            ShowException(std::current_exception());
        }
        // Without the channel a second start still ends at once; it just cannot raise us.
        if (!listening && LogFile) {
            LogFile->Write("RestoreIfRunning - cannot listen for a second start: " +
                               raiseListener.ErrorString().toStdString(),
                           TLogLevel::WARN);
        }
        // A signal during start-up came while no loop of the application ran (a box has its
        // own), so its quit went nowhere: the program ends here instead.
        if (!TerminationRequested()) {
            result = app.exec();
        }
        MainForm = nullptr;
    }
    FinalizeInstanceGuard();
    return result;
}
