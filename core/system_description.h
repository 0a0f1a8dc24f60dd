#pragma once

#include <string>
#include <vector>

// The one-line description of the running Linux system that the about box shows, in the manner
// of the Windows description: the distribution's name, then the bitness in parentheses.

// `osReleaseText` is the content of an os-release file; `machine` is uname's machine field.
// Gives e.g. "Debian GNU/Linux 12 (bookworm) (64-bit)". The name is PRETTY_NAME, else NAME and
// VERSION, with "Linux" standing in for a missing NAME.
std::string DescribeSystem(const std::string& osReleaseText, const std::string& machine);

// The value of `key` in an os-release text with the shell-style quoting undone; empty when the
// key is absent. Later assignments win, as they would in a shell.
std::string OsReleaseValue(const std::string& osReleaseText, const std::string& key);

// The content of the first of `paths` that can be read; empty when none can. A file that exists
// but cannot be read is reported to the log before the next path is tried.
std::string ReadFirstOsRelease(const std::vector<std::string>& paths);

// DescribeSystem over /etc/os-release (or /usr/lib/os-release when that is missing) and uname().
// On Windows (where the functions above are not built), the Windows description of the running
// system: GetWindowsVersion's line (win_version_info.h).
std::string DescribeRunningSystem();
