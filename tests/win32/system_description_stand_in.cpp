// Stand-in for the Windows system description while core has none in the build.
#include "core/system_description.h"

std::string DescribeRunningSystem() {
    return "Microsoft Windows (test stand-in)";
}
