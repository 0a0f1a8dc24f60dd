#pragma once

#include <string>
#include <string_view>

namespace workflow {

// A user name or password as the pairing sends it: blanks and control characters cut from both
// ends, as a typed field or a line read from a terminal may carry them. The window and podctl
// both pair through this.
std::string TrimmedCredential(std::string_view Text);

}  // namespace workflow
