/*
 * Passes the arguments and standard streams to RunCommandLine and returns its status.
 */
#include "tools/podservice/cli.h"

#include <iostream>

int main(int argc, char** argv) {
    return podservice::RunCommandLine(argc, argv, std::cin, std::cout, std::cerr);
}
