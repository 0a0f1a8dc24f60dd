// A service message's text becomes rich text for a label. Whatever the text, the result may hold
// no markup but the links made from its anchors and line breaks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/message_text.h"

namespace {

[[noreturn]] void Fail(const std::string& html, std::size_t at) {
    std::fprintf(stderr, "message_text: markup not made by the converter at %zu: %s\n", at,
                 html.substr(at, 40).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string html = MessageTextToHtml(text);
    const std::string kLink = "<a href=\"";
    bool inLink = false;
    for (std::size_t at = 0; at < html.size();) {
        if (html[at] == '>')
            Fail(html, at);
        if (html[at] != '<') {
            ++at;
        } else if (html.compare(at, 4, "<br>") == 0) {
            at += 4;
        } else if (inLink && html.compare(at, 4, "</a>") == 0) {
            inLink = false;
            at += 4;
        } else if (!inLink && html.compare(at, kLink.size(), kLink) == 0) {
            // The target is escaped, so its first double quote ends it.
            const std::size_t end = html.find('"', at + kLink.size());
            if (end == std::string::npos || html.compare(end, 2, "\">") != 0)
                Fail(html, at);
            (void)IsOpenableLink(html.substr(at + kLink.size(), end - at - kLink.size()));
            inLink = true;
            at = end + 2;
        } else {
            Fail(html, at);
        }
    }
    if (inLink)
        Fail(html, html.size());
    (void)IsOpenableLink(text);
    return 0;
}
