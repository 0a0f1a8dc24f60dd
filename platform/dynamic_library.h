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
    // executable, LD_LIBRARY_PATH, the cache, the system folders). Null with `error` set when
    // it cannot be loaded.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& name, std::string& error);

    // The entry point `name`, or null when the library has none.
    void* Symbol(const char* name) const;

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

// Test seam: makes Load(name) open `path` instead (a test double of a library), until reset
// with std::nullopt.
void OverrideLibraryLocation(const std::string& name, std::optional<std::string> path);

}  // namespace platform
