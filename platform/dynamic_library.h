#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A shared library loaded by name at run time. It is never unloaded: entry points taken from it
// stay valid for the life of the process.
class DynamicLibrary {
  public:
    // Loads `name` through the system's normal search order (on Linux: RUNPATH of the
    // executable, LD_LIBRARY_PATH, the cache, the system folders; on Windows: the program's
    // folder, then the system's, never the current folder or PATH). A name with a folder is
    // loaded from that folder. Null with `error` set when it cannot be loaded.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& name, std::string& error);

    // The entry point `name`, or null when the library has none.
    void* Symbol(const char* name) const;

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    // The system's loading, from the file of its platform: the handle, or null with `error` set.
    static void* Open(const std::string& file, std::string& error);
    void* handle_;
};

// Test seam: makes Load(name) open `path` instead (a test double of a library), until reset
// with std::nullopt.
void OverrideLibraryLocation(const std::string& name, std::optional<std::string> path);

}  // namespace platform
