/*
 * Turns message text into rich text in which only anchors with an href become links, and tells
 * whether a link's target may be opened. The conversion walks the text from front to back and
 * sends the pieces around and inside an anchor through one escaping helper, so other tags come out
 * as text. It keeps a target whatever its scheme; IsOpenableLink is the separate check before
 * opening.
 */
#include "service/message_text.h"

#include <cctype>

#include "service/soap_transport.h"

namespace {

char Lower(char c) {
    // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7F
    // may be negative.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The prefix must already be lower case, as only the text is folded. Testing the position first
// keeps the unsigned subtraction from wrapping.
bool StartsWithNoCase(const std::string& text, std::size_t at, const std::string& prefix) {
    if (at > text.size() || text.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[at + i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::size_t FindNoCase(const std::string& text, const std::string& needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text, i, needle)) {
            return i;
        }
    }
    return std::string::npos;
}

// Entities as in any XML attribute; line breaks become <br>, carriage returns vanish.
void AppendEscaped(std::string& out, const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        std::erase(line, '\r');
        // Quotes are escaped too, because the same helper fills the href attribute.
        out += XmlEscape(line, true);
        if (end == std::string::npos) {
            return;
        }
        out += "<br>";
        start = end + 1;
    }
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The href value inside the attributes of an anchor's start tag; false when there is none.
bool HrefOf(const std::string& attributes, std::string& href) {
    std::size_t at = 0;
    while ((at = FindNoCase(attributes, "href", at)) != std::string::npos) {
        // A hit counts only as a whole name: data-href fails here, and hreflang fails below for
        // want of an equals sign.
        bool startsName = at == 0 || IsSpace(attributes[at - 1]);
        std::size_t i = at + 4;
        while (i < attributes.size() && IsSpace(attributes[i])) {
            ++i;
        }
        if (!startsName || i >= attributes.size() || attributes[i] != '=') {
            at += 4;
            continue;
        }
        ++i;
        while (i < attributes.size() && IsSpace(attributes[i])) {
            ++i;
        }
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            std::size_t end = attributes.find(attributes[i], i + 1);
            if (end == std::string::npos) {
                return false;
            }
            href = attributes.substr(i + 1, end - i - 1);
            return true;
        }
        std::size_t end = i;
        while (end < attributes.size() && !IsSpace(attributes[end])) {
            ++end;
        }
        href = attributes.substr(i, end - i);
        // An unquoted value must not be empty, whereas a quoted empty one counts as found.
        return !href.empty();
    }
    return false;
}

}  // namespace

std::string MessageTextToHtml(const std::string& MessageText) {
    std::string out;
    std::size_t position = 0;
    while (position < MessageText.size()) {
        std::size_t anchor = FindNoCase(MessageText, "<a", position);
        if (anchor == std::string::npos) {
            AppendEscaped(out, MessageText.substr(position));
            break;
        }
        std::size_t tagEnd = MessageText.find('>', anchor);
        std::size_t close = tagEnd == std::string::npos ? std::string::npos
                                                        : FindNoCase(MessageText, "</a>", tagEnd);
        std::string href;
        // A found end tag implies a found '>', and the space at anchor + 2 puts that '>' at anchor
        // + 3 or later, so the length cannot wrap. With the anchor at 0 and '>' at 11, the
        // attributes are the 8 characters from 3.
        bool isAnchor = anchor + 2 < MessageText.size() && IsSpace(MessageText[anchor + 2]) &&
                        close != std::string::npos &&
                        HrefOf(MessageText.substr(anchor + 3, tagEnd - anchor - 3), href);
        if (!isAnchor) {
            // Not a link: the "<" is text, and the scan goes on behind it.
            AppendEscaped(out, MessageText.substr(position, anchor + 1 - position));
            position = anchor + 1;
            continue;
        }
        AppendEscaped(out, MessageText.substr(position, anchor - position));
        out += "<a href=\"";
        AppendEscaped(out, href);
        out += "\">";
        AppendEscaped(out, MessageText.substr(tagEnd + 1, close - tagEnd - 1));
        out += "</a>";
        position = close + 4;
    }
    return out;
}

bool IsOpenableLink(const std::string& Target) {
    for (char c : Target) {
        // Without the cast, UTF-8 bytes above 0x7F could be negative and be refused as control
        // characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        std::string prefix = scheme;
        if (StartsWithNoCase(Target, 0, prefix)) {
            return Target.size() > prefix.size();
        }
    }
    return false;
}
