// podctl: the pedometer and the service from the command line, for scripts, servers and
// support. Message boxes go to standard error, pauses really wait, and nothing processes window
// messages: the platform's defaults without a GUI application are exactly the console ones.

#include <exception>
#include <iostream>

#include "tools/podctl/podctl.h"

int main(int argc, char** argv) {
    try {
        return podctl::Run(argc, argv, std::cout, std::cerr);
    } catch (const std::exception& failure) {
        // Run reports every failure of a command itself; this is one of its own set-up.
        std::cerr << "podctl: " << failure.what() << "\n";
        return podctl::kExitFailure;
    }
}
