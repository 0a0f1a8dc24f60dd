#pragma once

// UTF-8 and UTF-16, both ways. What does not decode becomes U+FFFD rather than being dropped,
// so a text keeps its length in characters and shows where it broke.

#include <string>
#include <string_view>

namespace platform {

// Each byte that starts no valid sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short) gives one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text);

// An unpaired surrogate gives U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);

}  // namespace platform
