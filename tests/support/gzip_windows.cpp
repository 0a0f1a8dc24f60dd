// Gzip for the Windows test programs, which have no zlib: the text in stored deflate blocks,
// uncompressed but a valid member that any gzip reader decodes.

#include <algorithm>
#include <cstdint>

#include "tests/support/gzip.h"

namespace service_test {

namespace {

std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string Gzip(const std::string& text) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    constexpr std::size_t kBlock = 0xFFFF;
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(kBlock, text.size() - at);
        const bool last = at + length == text.size();
        out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
        PutLittleEndian(out, static_cast<std::uint32_t>(length), 2);
        PutLittleEndian(out, static_cast<std::uint32_t>(~length & 0xFFFF), 2);
        out.append(text, at, length);
        at += length;
    } while (at < text.size());
    PutLittleEndian(out, Crc32(text), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(text.size()), 4);
    return out;
}

}  // namespace service_test
