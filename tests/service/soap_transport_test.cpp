#include <gtest/gtest.h>

#include "service/message_text.h"
#include "service/soap_transport.h"
#include "service/split.h"

namespace {

std::string Envelope(const std::string& body) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

struct ParseCase {
    const char* name;
    std::string reply;
    bool fails;
    std::string result;
};

TEST(ParseSoapReply, ReadsTheFirstChildOfTheFirstChildOfTheBody) {
    const ParseCase cases[] = {
        {"plain", Envelope("<r><return>TRUE</return></r>"), false, "TRUE"},
        {"empty return", Envelope("<r><return/></r>"), false, ""},
        {"whitespace-only return", Envelope("<r><return>  \n </return></r>"), false, ""},
        {"cdata", Envelope("<r><return><![CDATA[a<b]]></return></r>"), false, "a<b"},
        {"entities decoded", Envelope("<r><return>a&amp;b&lt;c</return></r>"), false, "a&b<c"},
        {"later children ignored", Envelope("<r><x>1</x><y>2</y></r><z/>"), false, "1"},
        {"names do not matter", Envelope("<ns:any><ns:thing>v</ns:thing></ns:any>"), false, "v"},
        {"pretty-printed",
         "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"u\">\n"
         "  <SOAP-ENV:Body>\n    <r>\n      <return>x</return>\n    </r>\n"
         "  </SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n",
         false, "x"},
        {"fault with 200 gives the fault code",
         Envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                  "<faultstring>boom</faultstring></SOAP-ENV:Fault>"),
         false, "SOAP-ENV:Server"},
        {"namespace not looked at",
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:other\"><SOAP-ENV:Body><r><v>k</v></r>"
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
         false, "k"},
        {"other prefix",
         "<soap:Envelope xmlns:soap=\"u\"><soap:Body><r><v>1</v></r></soap:Body>"
         "</soap:Envelope>",
         true, ""},
        {"default namespace", "<Envelope xmlns=\"u\"><Body><r><v>1</v></r></Body></Envelope>", true,
         ""},
        {"prefix case matters",
         "<soap-env:Envelope xmlns:soap-env=\"u\"><soap-env:Body><r><v>1"
         "</v></r></soap-env:Body></soap-env:Envelope>",
         true, ""},
        {"no body", "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"u\"><x/></SOAP-ENV:Envelope>", true, ""},
        {"empty body", Envelope(""), true, ""},
        {"empty response", Envelope("<r/>"), true, ""},
        {"response holds text only", Envelope("<r>TRUE</r>"), true, ""},
        {"return holds an element", Envelope("<r><v><w>1</w></v></r>"), true, ""},
        {"return holds text and element", Envelope("<r><v>1<w/></v></r>"), true, ""},
        {"not well-formed", "<SOAP-ENV:Envelope><SOAP-ENV:Body>", true, ""},
        {"not XML", "Internal error", true, ""},
        {"empty", "", true, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            EXPECT_THROW(ParseSoapReply(c.reply), ESoapReplyError);
        } else {
            EXPECT_EQ(ParseSoapReply(c.reply), c.result);
        }
    }
}

TEST(DecodeReplyText, ByteOrderMarkSelectsTheEncoding) {
    const std::string xml = "<a>é</a>";  // UTF-8 source
    EXPECT_EQ(DecodeReplyText("\xEF\xBB\xBF" + xml), xml + "\r\n");
    EXPECT_EQ(DecodeReplyText(xml), xml + "\r\n");
    // "<a>é</a>" in UTF-16 of both byte orders, and a character beyond the BMP.
    const std::string le("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18);
    const std::string be("\xFE\xFF\0<\0a\0>\0\xE9\0<\0/\0a\0>", 18);
    EXPECT_EQ(DecodeReplyText(le), xml + "\r\n");
    EXPECT_EQ(DecodeReplyText(be), xml + "\r\n");
    EXPECT_EQ(DecodeReplyText(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80\r\n");
    // Lines end in CR LF whatever ended them in the body; no body, no line.
    EXPECT_EQ(DecodeReplyText(""), "");
    const std::pair<std::string, std::string> endings[] = {
        {"a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
        {"x\r", "x\r\n"},
        {"x\r\n", "x\r\n"},
        {"\n\r", "\r\n\r\n"},  // LF then CR: two line ends
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
    };
    for (const auto& [body, text] : endings)
        EXPECT_EQ(DecodeReplyText(body), text) << testing::PrintToString(body);
}

TEST(SoapEnvelope, EscapesValuesAndTheNamespace) {
    EXPECT_EQ(XmlEscape("a&b<c>d\"e"), "a&amp;b&lt;c&gt;d\"e");
    EXPECT_EQ(XmlEscape("a\"b", true), "a&quot;b");
    EXPECT_EQ(ParameterLine("username", "<me&you>"), "<username>&lt;me&amp;you&gt;</username>");
    EXPECT_EQ(JoinLines(BuildEnvelope("http://h/a?x=\"1\"&y=2", "op", {})),
              "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:ws1=\"http://h/a?x=&quot;1&quot;&amp;y=2/\">\r\n"
              "<soapenv:Header/>\r\n<soapenv:Body>\r\n<ws1:op/>\r\n</soapenv:Body>\r\n"
              "</soapenv:Envelope>\r\n");
}

TEST(SoapEnvelope, UpperCasesOnlyAsciiLetters) {
    EXPECT_EQ(UpperCaseAscii("true é-z1"), "TRUE é-Z1");
}

TEST(MaskPassword, HidesEveryPasswordElement) {
    EXPECT_EQ(MaskPassword("<u>me</u><password>s3&amp;cret</password><x/>"),
              "<u>me</u><password>********</password><x/>");
    EXPECT_EQ(MaskPassword("<password></password>a<password>p2</password>"),
              "<password>********</password>a<password>********</password>");
    EXPECT_EQ(MaskPassword("<password>cut off"), "<password>********");
    EXPECT_EQ(MaskPassword("no secret"), "no secret");
    EXPECT_EQ(MaskPassword("<ws1 x=\"http://me:s3cret@h/\"><password>p</password>"),
              "<ws1 x=\"http://me:********@h/\"><password>********</password>")
        << "the service's URL in the envelope's namespace";
}

TEST(MaskUrlPassword, HidesOnlyThePasswordOfTheUserInformation) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://me:s3cret@host/svc", "http://me:********@host/svc"},
        {"https://me:a:b@c@host:8443", "https://me:********@host:8443"},
        {"http://me@host/svc", "http://me@host/svc"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"http://host:80?x=a:b@c", "http://host:80?x=a:b@c"},
        {"not a url: a:b@c", "not a url: a:b@c"},
        // URLs inside other text, as requests and log lines carry them
        {"<e xmlns:ws1=\"http://me:s3cret@127.0.0.1:1\"/> ftp://u:p@h",
         "<e xmlns:ws1=\"http://me:********@127.0.0.1:1\"/> ftp://u:********@h"},
        {"a http://h/ then http://me:pw@h2 end", "a http://h/ then http://me:********@h2 end"},
    };
    for (const auto& [url, masked] : cases) {
        EXPECT_EQ(MaskUrlPassword(url), masked) << url;
    }
}

struct SplitCase {
    std::string delimiter, text;
    int limit;
    TDynStringArray parts;
};

TEST(Split, CutsAtEveryDelimiter) {
    const SplitCase cases[] = {
        {"##", "a##b", 0, {"a", "b"}},
        {"##", "a####b", 0, {"a", "", "b"}},
        {"##", "a##", 0, {"a", ""}},
        {"##", "##a", 0, {"", "a"}},
        {"##", "a###b", 0, {"a", "#b"}},
        {"##", "##", 0, {"", ""}},
        {"##", "abc", 0, {"abc"}},
        {"##", "", 0, {}},
        {"", "abc", 0, {"abc"}},
        {"##", "a##b", -1, {}},
        {"$$", "r1$$r2$$", 0, {"r1", "r2", ""}},
        {".", "5.2.11.191", 0, {"5", "2", "11", "191"}},
        {"##", "a##b##c", 2, {"a", "b##c"}},
        {"##", "a##b##c", 1, {"a##b##c"}},
        {"##", "a##b", 5, {"a", "b"}},
        {"AB", "xaby", 0, {"xaby"}},  // case-sensitive
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.delimiter + " | " + c.text + " | " + std::to_string(c.limit));
        EXPECT_EQ(Split(c.delimiter, c.text, c.limit), c.parts);
    }
}

TEST(MessageText, OnlyAnchorsBecomeMarkup) {
    EXPECT_EQ(MessageTextToHtml("See <a href=\"https://x.example/?a=1&b=2\">the site</a>."),
              "See <a href=\"https://x.example/?a=1&amp;b=2\">the site</a>.");
    EXPECT_EQ(MessageTextToHtml("<A HREF='mailto:m@x.example'>mail</A>"),
              "<a href=\"mailto:m@x.example\">mail</a>");
    EXPECT_EQ(MessageTextToHtml("<img src=\"file:///etc/passwd\"> 1 < 2\nnext"),
              "&lt;img src=&quot;file:///etc/passwd&quot;&gt; 1 &lt; 2<br>next");
    EXPECT_EQ(MessageTextToHtml("<a name=\"x\">no link</a> <a href=\"http://y\">y</a>"),
              "&lt;a name=&quot;x&quot;&gt;no link&lt;/a&gt; <a href=\"http://y\">y</a>");
    EXPECT_EQ(MessageTextToHtml("<a href=\"http://y\">unclosed"),
              "&lt;a href=&quot;http://y&quot;&gt;unclosed");
    EXPECT_EQ(MessageTextToHtml("<a href=\"x\"><b>bold</b></a>"),
              "<a href=\"x\">&lt;b&gt;bold&lt;/b&gt;</a>");
}

TEST(MessageText, OnlyWebAndMailTargetsOpen) {
    struct {
        const char* target;
        bool opens;
    } cases[] = {
        {"http://www.vorbix.example/news", true},
        {"HTTPS://www.vorbix.example", true},
        {"mailto:help@vorbix.example", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"ftp://x.example/", false},
        {"http://", false},
        {"smb://server/share", false},
        {"http://x.example/\nfile:///", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(IsOpenableLink(c.target), c.opens);
    }
}

}  // namespace
