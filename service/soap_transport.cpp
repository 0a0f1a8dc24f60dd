#include "service/soap_transport.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/text_encoding.h"
#include "service/xml_reader.h"

namespace {

// Unpaired surrogates and a trailing odd byte become U+FFFD rather than being dropped, so the
// text keeps its length and a broken reply still shows where it broke.
std::string Utf16ToUtf8(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    for (std::size_t at = start; at + 1 < bytes.size(); at += 2) {
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        units += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    std::string text = platform::Utf16ToUtf8(units);
    if ((bytes.size() - start) % 2 != 0)
        text += "\xEF\xBF\xBD";  // U+FFFD
    return text;
}

// The reply as a list of lines and back: lines end at CR LF, LF or CR, and every line of the
// result ends in CR LF.
std::string NormaliseLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    const char* const end = text.data() + text.size();
    const char* from = text.data();
    while (from != end) {
        // A plain loop: find_first_of looks each character up in its set by a call of its own.
        const char* stop = from;
        while (stop != end && *stop != '\r' && *stop != '\n')
            ++stop;
        out.append(from, stop);
        out += "\r\n";
        if (stop == end)
            break;
        from = stop + ((*stop == '\r' && stop + 1 != end && stop[1] == '\n') ? 2 : 1);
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
    // Sized first: an upload's one line of items alone is some kilobytes.
    std::size_t size = 0;
    for (const std::string& line : Lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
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

namespace {

// Where the walk through the reply stands: looking for each element of the path in turn,
// then at what the result element holds.
enum class TReplyStage { Envelope, Body, Response, Result, Content, AfterText, Done };

constexpr const char* kNoEnvelope = "The reply has no SOAP-ENV:Envelope element";
constexpr const char* kNoBody = "The reply has no SOAP-ENV:Body element";
constexpr const char* kNoResponse = "The reply's body holds no response element";
constexpr const char* kNoResult = "The reply's response element holds no return element";
constexpr const char* kNotPlainText = "The reply's return element does not hold plain text";

}  // namespace

std::string ParseSoapReply(const std::string& ReplyText) {
    // The envelope is the first top-level element of its name and the body the envelope's
    // first child element of its name; the response must be the body's first child and the
    // result the response's. The whole document is read even once the result is known, so
    // that a reply that is not well-formed fails whatever its beginning holds.
    TReplyStage stage = TReplyStage::Envelope;
    const char* problem = nullptr;
    std::string result;
    const auto fail = [&](const char* why) {
        problem = why;
        stage = TReplyStage::Done;
    };
    int depth = 0;  // of the next token: 0 at the top level
    try {
        const std::unique_ptr<TXmlReader> reader = ReadXml(ReplyText);
        for (TXmlToken token = reader->Next(); token != TXmlToken::End; token = reader->Next()) {
            if (token == TXmlToken::EndElement)
                --depth;
            switch (stage) {
                case TReplyStage::Envelope:
                    if (token == TXmlToken::StartElement && depth == 0 &&
                        reader->Name() == "SOAP-ENV:Envelope")
                        stage = TReplyStage::Body;
                    break;
                case TReplyStage::Body:
                    if (token == TXmlToken::StartElement && depth == 1 &&
                        reader->Name() == "SOAP-ENV:Body")
                        stage = TReplyStage::Response;
                    else if (token == TXmlToken::EndElement && depth == 0)
                        fail(kNoBody);
                    break;
                // Each of these stages starts just inside its parent: the next token decides.
                case TReplyStage::Response:
                    if (token == TXmlToken::StartElement)
                        stage = TReplyStage::Result;
                    else
                        fail(kNoResponse);
                    break;
                case TReplyStage::Result:
                    if (token == TXmlToken::StartElement)
                        stage = TReplyStage::Content;
                    else
                        fail(kNoResult);
                    break;
                case TReplyStage::Content:
                    if (token == TXmlToken::EndElement) {
                        stage = TReplyStage::Done;
                    } else if (token == TXmlToken::Text) {
                        result = reader->Text();
                        stage = TReplyStage::AfterText;
                    } else {
                        fail(kNotPlainText);
                    }
                    break;
                case TReplyStage::AfterText:
                    if (token == TXmlToken::EndElement)
                        stage = TReplyStage::Done;
                    else
                        fail(kNotPlainText);
                    break;
                case TReplyStage::Done:
                    break;
            }
            if (token == TXmlToken::StartElement)
                ++depth;
        }
    } catch (const EXmlError& e) {
        throw ESoapReplyError(std::string("The reply is not well-formed XML: ") + e.what());
    }
    // A document that ends inside the envelope is not well-formed: only the first case comes.
    switch (stage) {
        case TReplyStage::Envelope:
            problem = kNoEnvelope;
            break;
        case TReplyStage::Body:
            problem = kNoBody;
            break;
        case TReplyStage::Response:
            problem = kNoResponse;
            break;
        case TReplyStage::Result:
            problem = kNoResult;
            break;
        case TReplyStage::Content:
        case TReplyStage::AfterText:
            problem = kNotPlainText;
            break;
        case TReplyStage::Done:
            break;
    }
    if (problem != nullptr)
        throw ESoapReplyError(problem);
    return result;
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
        // Only the authority is searched: the text before it may be long.
        const std::string_view authority = std::string_view(Url).substr(start, end - start);
        const std::size_t at = authority.rfind('@');
        const std::size_t colon = authority.find(':');
        if (at != std::string_view::npos && colon < at) {
            out.append(Url, from, start + colon + 1 - from);
            out += "********";
            from = start + at;
        } else {
            out.append(Url, from, start - from);
            from = start;
        }
    }
    out.append(Url, from, std::string::npos);
    return out;
}
