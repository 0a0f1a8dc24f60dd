// The XML reader's half of the seam: the tokens of a document in order, what is passed over,
// and depth without recursion.

#include "service/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/soap_transport.h"

namespace {

// "<name", ">name" and "'text'" per token.
std::vector<std::string> Tokens(const std::string& document) {
    std::vector<std::string> tokens;
    const auto reader = ReadXml(document);
    for (TXmlToken token = reader->Next(); token != TXmlToken::End; token = reader->Next()) {
        switch (token) {
            case TXmlToken::StartElement:
                tokens.push_back("<" + std::string(reader->Name()));
                break;
            case TXmlToken::EndElement:
                tokens.push_back(">" + std::string(reader->Name()));
                break;
            case TXmlToken::Text:
                tokens.push_back("'" + std::string(reader->Text()) + "'");
                break;
            case TXmlToken::End:
                break;
        }
    }
    EXPECT_EQ(reader->Next(), TXmlToken::End) << "the end stays the end";
    return tokens;
}

TEST(XmlReader, GivesTheTokensInDocumentOrder) {
    const std::string document =
        "<?xml version=\"1.0\"?>\r\n"
        "<!-- before -->\r\n"
        "<a:x k=\"v\">\r\n"
        "  <b><c/><d>one &amp; &#x41;&quot;</d></b>\r\n"
        "  <?pi data?>\r\n"
        "  <e>two<!-- between -->three<![CDATA[ <four> ]]></e>\r\n"
        "  <f>line\r\nend</f><g><![CDATA[  ]]></g><h><![CDATA[c\r\nd\re]]></h>\r\n"
        "</a:x>\r\n";
    EXPECT_EQ(Tokens(document),
              (std::vector<std::string>{
                  "<a:x",  "<b",      "<c",         ">c", "<d",  "'one & A\"'", ">d", ">b", "<e",
                  "'two'", "'three'", "' <four> '", ">e", "<f",  "'line\nend'", ">f", "<g", "'  '",
                  ">g",    "<h",      "'c\nd\ne'",  ">h", ">a:x"}));
}

// A document type declaration is never processed, so its entities cannot grow a reply. pugixml
// passes it over and leaves a reference to its entities as written; XmlLite can only process
// one or refuse it, and the reader on it refuses.
TEST(XmlReader, ADocumentTypeDeclarationIsNeverProcessed) {
    const std::string document = "<!DOCTYPE a [<!ENTITY big \"expanded\">]>\n<a>x&big;</a>";
#ifdef _WIN32
    EXPECT_THROW(Tokens(document), EXmlError);
#else
    EXPECT_EQ(Tokens(document), (std::vector<std::string>{"<a", "'x&big;'", ">a"}));
#endif
}

TEST(XmlReader, ReadsUtf8WhateverTheDeclarationSays) {
    for (const char* declaration :
         {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
          "<?xml version='1.0' encoding='windows-1252'?>\n", "", " \r\n"}) {
        EXPECT_EQ(Tokens(std::string(declaration) + "<a>\xC3\xA9t\xC3\xA9</a>"),
                  (std::vector<std::string>{"<a", "'\xC3\xA9t\xC3\xA9'", ">a"}))
            << declaration;
    }
}

TEST(XmlReader, AnyDepthReads) {
    constexpr int kDepth = 200000;
    std::string document;
    for (int i = 0; i < kDepth; ++i)
        document += "<n>";
    document += "deep";
    for (int i = 0; i < kDepth; ++i)
        document += "</n>";
    const auto reader = ReadXml(document);
    int depth = 0, deepest = 0;
    for (TXmlToken token = reader->Next(); token != TXmlToken::End; token = reader->Next()) {
        depth += token == TXmlToken::StartElement ? 1 : token == TXmlToken::EndElement ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(deepest, kDepth);
    EXPECT_EQ(depth, 0);
    // And through the reply's reading, which walks it without recursion too.
    EXPECT_THROW(ParseSoapReply(document), ESoapReplyError);
}

TEST(XmlReader, ADocumentThatIsNotWellFormedIsAnError) {
    for (const char* document : {"", "<a>", "<a></b>", "text only", "<a b=c/>", "<a><b></a></b>",
                                 "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?> "}) {
        EXPECT_THROW(Tokens(document), EXmlError) << document;
    }
}

}  // namespace
