#pragma once

// Text across the Windows API: its wide strings are UTF-16, ours are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::wstring WideText(std::string_view Utf8);
std::string Utf8Text(std::wstring_view Wide);

// The system's own text for an error code of GetLastError(), without its line end, with the
// code itself: "The system cannot find the file specified. (error 2)".
std::string SystemErrorText(std::uint32_t Code);

}  // namespace platform
