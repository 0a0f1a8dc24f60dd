// The per-user folders of Windows: %LOCALAPPDATA%, as the known folder the shell names.

#include <windows.h>
// windows.h first: the shell's headers rely on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/text_windows.h"
#include "platform/user_folders.h"

namespace platform {

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool MakeWideFolders(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    // The parent, unless it is a drive ("C:\") or nothing at all: those are never made.
    std::wstring parent = path.substr(0, end);
    while (!parent.empty() && IsSeparator(parent.back()))
        parent.pop_back();
    if (!parent.empty() && parent.back() != L':')
        MakeWideFolders(parent);
    return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::string SystemUserDataHome() {
    wchar_t* folder = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::string path = SUCCEEDED(result) && folder != nullptr ? Utf8Text(folder) : std::string();
    // Freed whether the call succeeded or not, as the shell asks.
    ::CoTaskMemFree(folder);
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

// The folder inherits the profile's access list, which is already the user's own: there are no
// permission bits to give it.
bool MakeFolders(const std::string& path, unsigned /*mode*/) {
    if (path.empty())
        return false;
    std::wstring wide = WideText(path);
    while (wide.size() > 1 && IsSeparator(wide.back()))
        wide.pop_back();
    return MakeWideFolders(wide);
}

}  // namespace platform
