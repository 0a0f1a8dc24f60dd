#include "win32/desktop/link_text.h"

#include <string_view>

#include "platform/text_windows.h"
#include "service/message_text.h"

namespace win32 {

namespace {

// The rich text of MessageTextToHtml holds only escaped text, <br> and <a href="...">...</a>:
// this reads it back into text and links, so that both forms find the same links.
constexpr std::string_view kBreak = "<br>";
constexpr std::string_view kAnchorStart = "<a href=\"";
constexpr std::string_view kAnchorTextStart = "\">";
constexpr std::string_view kAnchorEnd = "</a>";

std::string Unescaped(std::string_view Escaped) {
    static constexpr struct {
        std::string_view entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    for (std::size_t i = 0; i < Escaped.size();) {
        bool replaced = false;
        for (const auto& e : kEntities) {
            if (Escaped.substr(i, e.entity.size()) == e.entity) {
                out += e.c;
                i += e.entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += Escaped[i++];
        }
    }
    return out;
}

std::string TextOf(std::string_view Escaped) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t br = Escaped.find(kBreak, at);
        out += Unescaped(Escaped.substr(at, br == std::string_view::npos ? br : br - at));
        if (br == std::string_view::npos) {
            return out;
        }
        out += '\n';
        at = br + kBreak.size();
    }
}

// The control reads "<a" and "</a" as its own markup wherever they stand: in the message's text
// they are broken by an invisible space, so that text never becomes a link of its own.
std::wstring Defused(const std::wstring& Text) {
    std::wstring out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        out += Text[i];
        const wchar_t next = i + 1 < Text.size() ? Text[i + 1] : L'\0';
        if (Text[i] == L'<' && (next == L'a' || next == L'A' || next == L'/')) {
            out += L'\x200B';
        }
    }
    return out;
}

}  // namespace

TLinkText LinkTextOf(const std::string& MessageText) {
    const std::string html = MessageTextToHtml(MessageText);
    const std::string_view rest(html);
    TLinkText result;
    std::size_t at = 0;
    for (;;) {
        const std::size_t anchor = rest.find(kAnchorStart, at);
        const std::wstring text = platform::WideText(
            TextOf(rest.substr(at, anchor == std::string_view::npos ? anchor : anchor - at)));
        result.Markup += Defused(text);
        result.Plain += text;
        if (anchor == std::string_view::npos) {
            return result;
        }
        const std::size_t targetStart = anchor + kAnchorStart.size();
        const std::size_t textStart = rest.find(kAnchorTextStart, targetStart);
        const std::size_t end = rest.find(kAnchorEnd, textStart);
        const std::wstring label = platform::WideText(TextOf(rest.substr(
            textStart + kAnchorTextStart.size(), end - textStart - kAnchorTextStart.size())));
        result.Markup += L"<a id=\"" + std::to_wstring(result.Targets.size()) + L"\">" +
                         Defused(label) + L"</a>";
        result.Plain += label;
        result.Targets.push_back(Unescaped(rest.substr(targetStart, textStart - targetStart)));
        at = end + kAnchorEnd.size();
    }
}

}  // namespace win32
