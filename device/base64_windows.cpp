// Base64 from the system's own codec (crypt32), as Windows has no libsodium.

#include <windows.h>
// windows.h first: wincrypt.h relies on its types.
#include <wincrypt.h>

#include <stdexcept>

#include "device/orv_device.h"

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return {};
    constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    const auto size = static_cast<DWORD>(bytes.size());
    DWORD length = 0;
    if (!::CryptBinaryToStringA(bytes.data(), size, kFlags, nullptr, &length))
        throw std::runtime_error("Base64: CryptBinaryToStringA failed");
    // The length asked for counts the closing NUL, the one written does not.
    std::string text(length, '\0');
    if (!::CryptBinaryToStringA(bytes.data(), size, kFlags, text.data(), &length))
        throw std::runtime_error("Base64: CryptBinaryToStringA failed");
    text.resize(length);
    // The serials travel without the padding.
    while (!text.empty() && (text.back() == '=' || text.back() == '\0'))
        text.pop_back();
    return text;
}
