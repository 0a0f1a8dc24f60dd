#include "service/soap_transport.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>

namespace {

// Unpaired surrogates and a trailing odd byte become U+FFFD rather than being dropped, so the
// text keeps its length and a broken reply still shows where it broke.
std::string Utf16ToUtf8(const std::string& bytes, std::size_t start, bool bigEndian) {
    QStringDecoder decoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           QStringConverter::Flag::Stateless);
    const QString text = decoder(QByteArrayView(bytes).sliced(static_cast<qsizetype>(start)));
    return text.toStdString();
}

// The reply as a list of lines and back: lines end at CR LF, LF or CR, and every line of the
// result ends in CR LF.
std::string NormaliseLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            out.append(text, i, std::string::npos);
            out += "\r\n";
            break;
        }
        out.append(text, i, end - i);
        out += "\r\n";
        i = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

}  // namespace

std::string XmlEscape(const std::string& Text, bool InAttribute) {
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (InAttribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default:
                out += c;
        }
    }
    return out;
}

std::string ParameterLine(const std::string& Name, const std::string& Value) {
    return "<" + Name + ">" + XmlEscape(Value) + "</" + Name + ">";
}

TStringList BuildEnvelope(const std::string& WSDLURL, const std::string& Operation,
                          const TStringList& ParameterLines) {
    TStringList lines;
    lines.reserve(ParameterLines.size() + 7);
    lines.push_back(std::string("<soapenv:Envelope xmlns:soapenv=\"") + kSoapEnvelopeNamespace +
                    "\" xmlns:ws1=\"" + XmlEscape(WSDLURL + "/", true) + "\">");
    lines.push_back("<soapenv:Header/>");
    lines.push_back("<soapenv:Body>");
    if (ParameterLines.empty()) {
        lines.push_back("<ws1:" + Operation + "/>");
    } else {
        lines.push_back("<ws1:" + Operation + ">");
        lines.insert(lines.end(), ParameterLines.begin(), ParameterLines.end());
        lines.push_back("</ws1:" + Operation + ">");
    }
    lines.push_back("</soapenv:Body>");
    lines.push_back("</soapenv:Envelope>");
    return lines;
}

std::string JoinLines(const TStringList& Lines) {
    std::string text;
    for (const std::string& line : Lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string DecodeReplyText(const std::string& Body) {
    auto startsWith = [&](std::initializer_list<unsigned char> bom) {
        if (Body.size() < bom.size()) {
            return false;
        }
        std::size_t i = 0;
        for (unsigned char b : bom) {
            if (static_cast<unsigned char>(Body[i++]) != b) {
                return false;
            }
        }
        return true;
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        return NormaliseLines(Body.substr(3));
    }
    if (startsWith({0xFF, 0xFE})) {
        return NormaliseLines(Utf16ToUtf8(Body, 2, false));
    }
    if (startsWith({0xFE, 0xFF})) {
        return NormaliseLines(Utf16ToUtf8(Body, 2, true));
    }
    return NormaliseLines(Body);
}

std::string ParseSoapReply(const std::string& ReplyText) {
    pugi::xml_document document;
    // Whitespace-only text between elements is not kept (parse_default leaves it out); DTDs
    // are neither kept nor expanded.
    pugi::xml_parse_result parsed = document.load_buffer(ReplyText.data(), ReplyText.size(),
                                                         pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw ESoapReplyError(std::string("The reply is not well-formed XML: ") +
                              parsed.description() + " at offset " + std::to_string(parsed.offset));
    }
    pugi::xml_node envelope = document.child("SOAP-ENV:Envelope");
    if (!envelope) {
        throw ESoapReplyError("The reply has no SOAP-ENV:Envelope element");
    }
    pugi::xml_node body = envelope.child("SOAP-ENV:Body");
    if (!body) {
        throw ESoapReplyError("The reply has no SOAP-ENV:Body element");
    }
    pugi::xml_node response = body.first_child();
    if (response.type() != pugi::node_element) {
        throw ESoapReplyError("The reply's body holds no response element");
    }
    pugi::xml_node result = response.first_child();
    if (result.type() != pugi::node_element) {
        throw ESoapReplyError("The reply's response element holds no return element");
    }
    pugi::xml_node content = result.first_child();
    if (!content) {
        return "";
    }
    if ((content.type() != pugi::node_pcdata && content.type() != pugi::node_cdata) ||
        content.next_sibling()) {
        throw ESoapReplyError("The reply's return element does not hold plain text");
    }
    return content.value();
}

std::string UpperCaseAscii(std::string Text) {
    for (char& c : Text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Text;
}

namespace {

std::string MaskPasswordElements(const std::string& Text) {
    static const std::string open = "<password>";
    static const std::string close = "</password>";
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t start = Text.find(open, from);
        if (start == std::string::npos) {
            break;
        }
        start += open.size();
        std::size_t end = Text.find(close, start);
        out.append(Text, from, start - from);
        // A fixed run: the mask tells nothing about the password's length.
        out += "********";
        if (end == std::string::npos) {
            // No end tag: everything after the start tag may be password.
            return out;
        }
        from = end;
    }
    out.append(Text, from, std::string::npos);
    return out;
}

}  // namespace

std::string MaskPassword(const std::string& Text) {
    // A URL with a password also travels inside requests: the envelope's namespace is the
    // service's URL.
    return MaskUrlPassword(MaskPasswordElements(Text));
}

std::string MaskUrlPassword(const std::string& Url) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t scheme = Url.find("://"); scheme != std::string::npos;
         scheme = Url.find("://", from)) {
        const std::size_t start = scheme + 3;
        // The user information ends the authority's first part; a quote, space or angle
        // bracket ends a URL written inside other text.
        const std::size_t end = std::min(Url.find_first_of("/?#\"' <>\r\n", start), Url.size());
        const std::size_t at = Url.rfind('@', end == 0 ? 0 : end - 1);
        const std::size_t colon = Url.find(':', start);
        if (at != std::string::npos && at >= start && colon != std::string::npos && colon < at) {
            out.append(Url, from, colon + 1 - from);
            out += "********";
            from = at;
        } else {
            out.append(Url, from, start - from);
            from = start;
        }
    }
    out.append(Url, from, std::string::npos);
    return out;
}
