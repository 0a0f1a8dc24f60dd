/*
 * Maps a library name through a table of replacements before the platform's Open sees it, so an
 * overridden name reaches Load alone.
 */
#include "platform/dynamic_library.h"

namespace platform {

namespace {
std::map<std::string, std::string>& Overrides() {
    static std::map<std::string, std::string> overrides;
    return overrides;
}
}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& name, std::string& error) {
    auto overridden = Overrides().find(name);
    // Refers to the caller's string or the table's entry without copying; neither changes during
    // Open.
    const std::string& file = overridden == Overrides().end() ? name : overridden->second;
    void* handle = Open(file, error);
    if (!handle)
        return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

void OverrideLibraryLocation(const std::string& name, std::optional<std::string> path) {
    if (path) {
        Overrides()[name] = *path;
    } else {
        Overrides().erase(name);
    }
}

}  // namespace platform
