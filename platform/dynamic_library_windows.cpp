#include <windows.h>

#include <cstring>

#include "platform/dynamic_library.h"
#include "platform/text_windows.h"

namespace platform {

void* DynamicLibrary::Open(const std::string& file, std::string& error) {
    std::wstring name = WideText(file);
    // The safe search order: the program's own folder, then the system's, never the current
    // folder or PATH, where anyone may have put a DLL of the same name. A name with a folder is
    // loaded from there; its own dependencies come from beside it.
    DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (name.find_first_of(L"\\/") != std::wstring::npos) {
        const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
        std::wstring full(length, L'\0');
        const DWORD written =
            length == 0 ? 0 : ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
        if (written == 0 || written >= length) {
            error = "cannot load " + file + ": " + SystemErrorText(::GetLastError());
            return nullptr;
        }
        full.resize(written);
        name = full;
        flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    // No "cannot find a DLL" box from the system: the caller reports it.
    const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, flags);
    const DWORD code = ::GetLastError();
    ::SetErrorMode(previousMode);
    if (module == nullptr) {
        error = "cannot load " + file + ": " + SystemErrorText(code);
        return nullptr;
    }
    return module;
}

void* DynamicLibrary::Symbol(const char* name) const {
    const FARPROC entry = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
    // An entry point is handed on as the caller's own function type; void* only carries it.
    void* address = nullptr;
    static_assert(sizeof address == sizeof entry);
    std::memcpy(&address, &entry, sizeof address);
    return address;
}

}  // namespace platform
