#pragma once

#include <string>

namespace platform {

// The base of per-user data folders: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, else the passwd entry's home + /.local/share. Empty when no home can be
// found at all. No trailing slash; the folder may not exist yet.
std::string UserDataHome();

// Creates `path` and any missing parents with `mode` (parents as well: a fresh account may
// have no ~/.local/share yet). Returns true when the folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

}  // namespace platform
