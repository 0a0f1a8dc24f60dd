// Split cuts the service's message list (records at "$$", fields at "##"). Whatever the text and
// delimiter, the pieces must join back to the text, and a limit must hold. The records then go
// through the message rules, which may refuse a field but nothing else.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "service/split.h"
#include "service/vorbix_messages.h"

namespace {

void Check(const std::string& delimiter, const std::string& text, int limit) {
    const TDynStringArray parts = Split(delimiter, text, limit);
    bool sound = true;
    if (text.empty() || limit < 0) {
        sound = parts.empty();
    } else if (delimiter.empty()) {
        sound = parts.size() == 1 && parts[0] == text;
    } else {
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i)
            joined += (i == 0 ? "" : delimiter) + parts[i];
        sound = joined == text && (limit == 0 || parts.size() <= static_cast<std::size_t>(limit));
        // Without a limit no piece may still hold the delimiter.
        for (std::size_t i = 0; limit == 0 && i < parts.size(); ++i)
            sound = sound && parts[i].find(delimiter) == std::string::npos;
    }
    if (!sound) {
        std::fprintf(stderr, "split: wrong pieces for delimiter '%s', limit %d\n",
                     delimiter.c_str(), limit);
        std::abort();
    }
}

}  // namespace

// Input: a delimiter length byte, a limit byte (signed), the delimiter, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t delimiterLength = data[0] % 8;
    const int limit = static_cast<signed char>(data[1]);
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string delimiter = rest.substr(0, delimiterLength);
    const std::string text = rest.substr(delimiter.size());
    Check(delimiter, text, limit);
    // The message list itself, as the client cuts it.
    std::size_t records = 0;
    for (const std::string& record : Split("$$", text)) {
        Check("##", record, 0);
        records += Split("##", record).size() == 11 ? 1 : 0;
    }
    const std::vector<TVorbixMessage> messages = ParseVorbixMessages(text);
    if (messages.size() != records) {
        std::fprintf(stderr, "split: %zu records of 11 fields, %zu messages\n", records,
                     messages.size());
        std::abort();
    }
    const TMessageRecipient recipient{
        {"5", "2", "11", "191"}, "", "RM270", {2011, 1, 5, 0, 0, 0}, "dd/MM/yyyy"};
    for (const TVorbixMessage& message : messages) {
        try {
            static_cast<void>(MessageDue(message, recipient));
        } catch (const std::invalid_argument&) {
            // a date or version field that is not one: the sequence logs it and ends
        }
    }
    return 0;
}
