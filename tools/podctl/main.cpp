// podctl: the pedometer (and later the service) from the command line, for scripts, servers and
// support. Message boxes go to standard error, pauses really wait, and nothing processes window
// messages: the platform's defaults without a GUI application are exactly the console ones.

#include <iostream>

#include "tools/podctl/podctl.h"

int main(int argc, char** argv) {
    return podctl::Run(argc, argv, std::cout, std::cerr);
}
