#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The pieces of the SOAP exchange that need no connection: building the request envelope,
// reading the reply, and keeping passwords out of the log.

// The request as the operations build it: one text per line.
using TStringList = std::vector<std::string>;

// A reply that is not a usable SOAP answer; SendSoapMessage turns it into 5002.
class ESoapReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// "&", "<" and ">" as entities; with `InAttribute` the double quote too.
std::string XmlEscape(const std::string& Text, bool InAttribute = false);

// "<name>" + escaped value + "</name>".
std::string ParameterLine(const std::string& Name, const std::string& Value);

// The whole envelope of `Operation` around `ParameterLines` (which are inserted as they
// stand); no parameter lines give the empty-element form "<ws1:Operation/>".
TStringList BuildEnvelope(const std::string& WSDLURL, const std::string& Operation,
                          const TStringList& ParameterLines);

// Every line followed by CR LF, the last one included: the text that is sent.
std::string JoinLines(const TStringList& Lines);

// The reply body as text: a UTF-8 byte-order mark is dropped, a UTF-16 one (either order)
// converts the body to UTF-8, and without one the body is taken as UTF-8. The lines are then
// ended by CR LF, as the request's are, for the log and the parser.
std::string DecodeReplyText(const std::string& Body);

// The result text: the plain text of the first child of the first child of
// "SOAP-ENV:Body" inside "SOAP-ENV:Envelope". Raises ESoapReplyError.
std::string ParseSoapReply(const std::string& ReplyText);

// The letters a to z as A to Z; everything else unchanged.
std::string UpperCaseAscii(std::string Text);

// The content of every <password> element, and the password of every URL in the text,
// replaced by asterisks, for log lines.
std::string MaskPassword(const std::string& Text);

// The password of a URL's user information ("http://user:secret@host/") replaced by asterisks,
// for every URL in the text; anything else unchanged.
std::string MaskUrlPassword(const std::string& Url);
