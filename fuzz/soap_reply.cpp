// What the client does with a reply body from the network: decode it, log it masked, and read
// the result out of the envelope.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/soap_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string text = DecodeReplyText(body);
    const std::string masked = MaskPassword(text);
    // Masking what is already masked must change nothing, or a log line would differ from
    // what was masked the first time.
    if (MaskPassword(masked) != masked) {
        std::fprintf(stderr, "soap_reply: masking is not stable\n");
        std::abort();
    }
    try {
        (void)UpperCaseAscii(ParseSoapReply(text));
    } catch (const ESoapReplyError&) {
        // A reply that is not a usable answer: the client reports 5002.
    }
    return 0;
}
