#pragma once

// PodManager's own command line, the same for the Linux and the Windows program: --help,
// --version and --quit, in the style of every tool (cli_style.h), and the words both programs
// say about them. Each front end adds what only it has: the toolkit's options, where its files
// are, how it ends besides its menu, where a failed start reports.

#include <string>

#include "tools/cli/cli_style.h"

namespace pod_cli {

// The name, the summary with `OtherArguments` (what the program takes beside the options below,
// on a line of its own, or nothing) and --quit into `Quit`. The front end gives its footer afterwards
// (PodManagerFooter).
inline void SetUpPodManager(CLI::App& app, bool& Quit, const std::string& OtherArguments) {
    SetUpTool(app, "PodManager",
              "Pod Manager: the tray program that sends the step records stored on a USB\n"
              "pedometer to the online service. It waits in the notification area for the\n"
              "pedometer to be plugged in, and takes no arguments but the options below" +
                  OtherArguments + ".\n");
    app.add_flag("--quit", Quit,
                 "ask the program running from this executable to end, as its Exit item does;\n"
                 "exit status 1 when none runs");
}

// The help's footer: `Places` (where the settings and the log are, and what else only this
// front end knows), then the second start and the exit status, which end with the menu's Exit,
// `OtherEnd` ("by a signal") and where a failed start gives its reason (`FailureShown`).
inline std::string PodManagerFooter(const std::string& Places, const std::string& OtherEnd,
                                    const std::string& FailureShown) {
    return Places +
           "A second start from the same executable only brings the running one forward.\n"
           "Exit status:\n"
           "  0  ended from its menu or " +
           OtherEnd +
           ",\n"
           "     or a running one was brought forward, or --quit ended it\n"
           "  1  it could not start (" +
           FailureShown +
           "),\n"
           "     or --quit found none running or could not end it\n"
           "  2  a wrong command line\n";
}

// What --quit says when no instance runs from `ExecutablePath`.
inline std::string NoRunningInstance(const std::string& ExecutablePath) {
    return "PodManager: no running instance of " + ExecutablePath + " to end";
}

}  // namespace pod_cli
