#pragma once

#include <iosfwd>

namespace podservice {

// The whole command line of podservice. Exit status: 0 done, 1 it could not be carried out,
// 2 a wrong command line (nothing was changed then).
int RunCommandLine(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace podservice
