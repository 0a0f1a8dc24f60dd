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
    // Throws MalformedRequest.
    static SoapRequest Parse(std::string_view body);

    const std::string& Operation() const { return operation_; }
    // The namespace the operation element is bound to; echoed in the reply.
    const std::string& OperationNamespace() const { return namespace_; }
    // The plain text of a parameter element; throws MalformedRequest when it is missing,
    // repeated or holds elements.
    std::string Text(const char* name) const;
    // The parameter element itself, for the upload's item blocks.
    pugi::xml_node Element(const char* name) const;

  private:
    std::shared_ptr<pugi::xml_document> doc_;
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
