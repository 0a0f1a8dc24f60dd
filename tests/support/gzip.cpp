/*
 * Compresses a whole string in one zlib call and throws if zlib cannot set up or finish the
 * stream.
 */
#include "tests/support/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace service_test {

std::string Gzip(const std::string& text) {
    z_stream z{};
    // 15 is the largest window; adding 16 selects a gzip wrapper instead of a zlib one.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // One call suffices because the buffer holds the worst case plus room for the wrapper.
    int status = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(z.total_out);
    return out;
}

}  // namespace service_test
