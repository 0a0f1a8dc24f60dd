// Base64 from libsodium's codec, the library the service already uses.

#include <sodium.h>

#include "device/orv_device.h"

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    // The encoded length counts the terminating NUL that libsodium writes.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
    text.resize(text.size() - 1);
    return text;
}
