// A service message as the SysLink control gets it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/desktop/link_text.h"

namespace {

// Runs LinkTextOf over a table and compares its three results: the markup for the control, the
// plain text and the link targets. An anchor with an address keeps only a number in the markup.
// Other anchors and closing tags get a zero-width space after the <, so they show as text, while
// the plain form stays free of it.
TEST(LinkText, AnchorsBecomeNumberedLinksAndEverythingElseStaysText) {
    const struct {
        const char* message;
        const wchar_t* markup;
        const wchar_t* plain;
        std::vector<std::string> targets;
    } cases[] = {
        {"Bonjour & bienvenue", L"Bonjour & bienvenue", L"Bonjour & bienvenue", {}},
        {"Voir <a href='https://ex.org/?a=1&b=\"2\"'>le site</a>.",
         L"Voir <a id=\"0\">le site</a>.",
         L"Voir le site.",
         {"https://ex.org/?a=1&b=\"2\""}},
        {"<a href='mailto:x@y.fr'>\xC3\xA9"
         "crire</a> ou <A HREF=http://b.fr>b</A>",
         L"<a id=\"0\">\u00E9crire</a> ou <a id=\"1\">b</a>",
         L"\u00E9crire ou b",
         {"mailto:x@y.fr", "http://b.fr"}},
        // Markup that is no link of the message must not become one of the control's.
        {"<a>x</a> <b>gras</b>",
         L"<\u200Ba>x<\u200B/a> <b>gras<\u200B/b>",
         L"<a>x</a> <b>gras</b>",
         {}},
        {"ligne 1\r\nligne 2", L"ligne 1\nligne 2", L"ligne 1\nligne 2", {}},
    };
    for (const auto& c : cases) {
        const win32::TLinkText text = win32::LinkTextOf(c.message);
        EXPECT_EQ(text.Markup, c.markup) << c.message;
        EXPECT_EQ(text.Plain, c.plain) << c.message;
        EXPECT_EQ(text.Targets, c.targets) << c.message;
    }
}

}  // namespace
