#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace platform {

void* DynamicLibrary::Open(const std::string& file, std::string& error) {
    // RTLD_LOCAL: the library's own symbols must not satisfy anyone else's lookups.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : ("cannot load " + file);
    }
    return handle;
}

void* DynamicLibrary::Symbol(const char* name) const {
    dlerror();
    return dlsym(handle_, name);
}

}  // namespace platform
