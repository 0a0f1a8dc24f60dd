// A reply body of each service operation, read as the client reads it: decoded, cut out of its
// envelope, then taken as that operation's answer. The first byte picks the operation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "service/service_client.h"
#include "service/soap_transport.h"
#include "service/vorbix_messages.h"

namespace {

enum class Operation { Check, Pair, Upload, ConnectionTest, NewSerial, Messages, Count };

void ReadAs(Operation operation, const std::string& replyText) {
    // The operations that answer yes or no upper-case their result; the message list does not.
    const bool upperCase = operation != Operation::Messages;
    const std::string result = SoapResult(replyText, upperCase);
    switch (operation) {
        case Operation::NewSerial: {
            const std::optional<std::string> serial = IssuedSerialNumber(result);
            if (serial && (serial->size() < 9 ||
                           serial->find_first_not_of("0123456789") != std::string::npos)) {
                std::fprintf(stderr, "service_replies: serial '%s' from '%s'\n", serial->c_str(),
                             result.c_str());
                std::abort();
            }
            break;
        }
        case Operation::Messages: {
            const TMessageRecipient recipient{{"5", "2", "11", "191"},
                                              "RM270ABCDEFGHIJ",
                                              "RM270",
                                              {2011, 1, 5, 0, 0, 0},
                                              "dd/MM/yyyy"};
            for (const TVorbixMessage& message : ParseVorbixMessages(result)) {
                try {
                    static_cast<void>(MessageDue(message, recipient));
                } catch (const std::invalid_argument&) {
                    // a date or version field that is not one: the sequence logs it and ends
                }
            }
            break;
        }
        default:
            static_cast<void>(result == "TRUE");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto operation = static_cast<Operation>(data[0] % static_cast<int>(Operation::Count));
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        ReadAs(operation, DecodeReplyText(body));
    } catch (const ESoapReplyError&) {
        // not a usable answer: the client reports 5002
    }
    return 0;
}
