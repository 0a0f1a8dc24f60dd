#pragma once

// SOAP 1.1 as the tray application speaks it: requests parsed with pugixml, replies written
// with the "SOAP-ENV" prefix, the operation's response element and one return element.

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace podservice {

inline constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// A request that is not a SOAP call this service can read. Answered with a SOAP fault.
class MalformedRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SoapRequest {
  public:
    // Throws MalformedRequest. The document is parsed inside the body's own buffer, which the
    // request keeps, so a large upload is not held twice.
    static SoapRequest Parse(std::string body);

    const std::string& Operation() const { return operation_; }
    // The namespace the operation element is bound to; echoed in the reply.
    const std::string& OperationNamespace() const { return namespace_; }
    // The plain text of a parameter element; throws MalformedRequest when it is missing,
    // repeated or holds elements.
    std::string Text(const char* name) const;
    // The parameter element itself, for the upload's item blocks.
    pugi::xml_node Element(const char* name) const;

  private:
    struct Parsed {
        std::string text;  // the document's strings point into it
        pugi::xml_document doc;
    };
    std::shared_ptr<Parsed> parsed_;
    pugi::xml_node operationNode_;
    std::string operation_;
    std::string namespace_;
};

// The plain text of an element with no element children; nullopt otherwise.
std::optional<std::string> PlainText(pugi::xml_node element);

// Reply envelope with the result text as the return element's text. envelopePrefix is
// "SOAP-ENV" except for the wrong-prefix fault.
std::string SoapReply(const std::string& operation, const std::string& operationNamespace,
                      const std::string& result, const std::string& envelopePrefix = "SOAP-ENV");
// faultCode is "Client" or "Server"; written as "SOAP-ENV:" + faultCode.
std::string SoapFault(const std::string& faultCode, const std::string& faultString);

}  // namespace podservice
