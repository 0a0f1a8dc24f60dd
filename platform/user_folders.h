#pragma once

#include <optional>
#include <string>

namespace platform {

// The base of per-user data folders. On Linux: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, else the passwd entry's home + /.local/share. On Windows: the user's
// local application data (%LOCALAPPDATA%). Empty when no home can be found at all. No trailing
// slash; the folder may not exist yet.
std::string UserDataHome();

// The same as the system gives it, from the file of its platform (user_folders_posix.cpp,
// user_folders_windows.cpp): what UserDataHome() answers unless a test put a folder in its place.
std::string SystemUserDataHome();

// Test seam: makes UserDataHome() answer `path` until reset with std::nullopt. A test's home
// sets it, as on Windows the folder does not follow the environment.
void OverrideUserDataHome(std::optional<std::string> path);

// Creates `path` and any missing parents with `mode` (parents as well: a fresh account may
// have no ~/.local/share yet). Windows has no permission bits: the folders inherit the
// profile's access list. Returns true when the folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

}  // namespace platform
