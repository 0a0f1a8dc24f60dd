#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

namespace {
std::map<std::string, std::string>& Overrides() {
    static std::map<std::string, std::string> overrides;
    return overrides;
}
}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& name, std::string& error) {
    auto overridden = Overrides().find(name);
    const std::string& file = overridden == Overrides().end() ? name : overridden->second;
    // RTLD_LOCAL: the library's own symbols must not satisfy anyone else's lookups.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : ("cannot load " + file);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

void* DynamicLibrary::Symbol(const char* name) const {
    dlerror();
    return dlsym(handle_, name);
}

void OverrideLibraryLocation(const std::string& name, std::optional<std::string> path) {
    if (path) {
        Overrides()[name] = *path;
    } else {
        Overrides().erase(name);
    }
}

}  // namespace platform
