#pragma once

// Descriptors of the simulator's lock and device files kept open between uses, by path, a few
// for the whole process. Opening and closing both files for every report of an exchange cost
// more than the reports themselves. A descriptor is held by one user at a time (taken, then
// given back), so two locks in one process still exclude each other, and it is checked against
// its file's name under the device's lock before it is used.

#include <string>

namespace sim::open_files {

// A descriptor opened on `path` and given back before, or -1; the caller owns it until it gives
// it back or closes it.
int Take(const std::string& path);

// Keeps `fd` for the next Take of `path`; closes it when one is kept for that path already. When
// the room is full the one used longest ago is closed, so that the files of folders a process
// has finished with do not stay open for long.
void GiveBack(const std::string& path, int fd);

// Whether the file `fd` was opened on has lost its name (removed, or replaced by a rename over
// it), so that its path now names another file or none; true when it cannot be asked.
bool Unlinked(int fd);

}  // namespace sim::open_files
