/*
 * Turns request bodies into SOAP calls and writes SOAP replies and faults, both through pugixml
 * trees. Parse works from the outside in: well-formed XML, no DTD, the envelope, its Body, then
 * the first element there, which becomes the operation. Element and Text look parameters up later,
 * among that element's children, so a bad parameter shows only when it is asked for. Both stages
 * refuse a request by throwing MalformedRequest. Nodes are handles into the tree that the
 * SoapRequest keeps, and must not outlive its last copy.
 */
#include "tools/podservice/soap.h"

#include <sstream>

namespace podservice {

namespace {

// "ns1:Foo" gives "ns1"; a name without a colon gives an empty view, which NamespaceOf reads as
// the default namespace. The view points into the argument.
std::string_view Prefix(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view LocalName(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The namespace a prefix is bound to at this element, looking outwards.
std::string NamespaceOf(pugi::xml_node element, std::string_view prefix) {
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // The nearest declaration wins, so an inner element can rebind a prefix. The walk ends at the
    // document node, which is not an element.
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(attribute.c_str()))
            return a.value();
    }
    // Empty also stands for an unprefixed name with no default namespace, so callers look at the
    // prefix to tell that from an undeclared one.
    return {};
}

// Compares what the prefix is bound to, not its spelling: "soap:Body" and an unprefixed Body under
// the right default namespace both match.
bool IsSoapElement(pugi::xml_node element, std::string_view localName) {
    const std::string_view name = element.name();
    return LocalName(name) == localName &&
           NamespaceOf(element, Prefix(name)) == kSoapEnvelopeNamespace;
}

pugi::xml_node FirstElement(pugi::xml_node parent) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            return n;
    }
    return {};
}

std::string Write(const pugi::xml_document& doc) {
    std::ostringstream out;
    // Raw format adds no indentation or line breaks between the elements.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// The same prefix goes into the tag and its declaration, so the envelope stays namespace-correct
// whatever prefix is passed.
pugi::xml_node AddEnvelope(pugi::xml_document& doc, const std::string& prefix) {
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node envelope = doc.append_child((prefix + ":Envelope").c_str());
    envelope.append_attribute(("xmlns:" + prefix).c_str()) = kSoapEnvelopeNamespace;
    return envelope;
}

}  // namespace

SoapRequest SoapRequest::Parse(std::string body) {
    SoapRequest request;
    request.parsed_ = std::make_shared<Parsed>();
    // The text must reach its final place before parsing: the tree will point into it, and moving
    // a short string afterwards would move its characters.
    request.parsed_->text = std::move(body);
    std::string& text = request.parsed_->text;
    pugi::xml_document& doc = request.parsed_->doc;
    // pugixml never expands declared entities; a SOAP message may not carry a DTD at all, so
    // one is kept here only to refuse the request.
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype,
                                pugi::encoding_auto);
    if (!parsed) {
        throw MalformedRequest(std::string("the request is not well-formed XML: ") +
                               parsed.description());
    }
    // A DOCTYPE is a direct child of the document, so the top level is all that needs scanning.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype)
            throw MalformedRequest("the request carries a DTD");
    }
    const pugi::xml_node envelope = doc.document_element();
    if (!envelope || !IsSoapElement(envelope, "Envelope")) {
        throw MalformedRequest("the request is not a SOAP 1.1 envelope");
    }
    pugi::xml_node soapBody;
    // Other children, such as a Header, are passed over, and the first Body ends the search.
    for (pugi::xml_node n = envelope.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && IsSoapElement(n, "Body")) {
            soapBody = n;
            break;
        }
    }
    if (!soapBody)
        throw MalformedRequest("the envelope has no Body");
    request.operationNode_ = FirstElement(soapBody);
    if (!request.operationNode_)
        throw MalformedRequest("the Body names no operation");
    const std::string_view qualified = request.operationNode_.name();
    request.operation_ = std::string(LocalName(qualified));
    request.namespace_ = NamespaceOf(request.operationNode_, Prefix(qualified));
    return request;
}

// Goes on after a match so that a repeated parameter is refused rather than one copy being picked.
// Children with other names are ignored.
pugi::xml_node SoapRequest::Element(const char* name) const {
    pugi::xml_node found;
    for (pugi::xml_node n = operationNode_.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || LocalName(n.name()) != name)
            continue;
        // Unqualified, as the tray application sends it, or qualified in the operation's own
        // namespace (document/literal clients), whatever the prefix.
        const std::string ns = NamespaceOf(n, Prefix(n.name()));
        // pugixml does not check prefixes, so an undeclared one gets through parsing and has to be
        // caught here.
        if (ns.empty() && !Prefix(n.name()).empty()) {
            throw MalformedRequest(std::string("parameter ") + name +
                                   " has the undeclared prefix " + std::string(Prefix(n.name())));
        }
        if (!ns.empty() && ns != namespace_) {
            throw MalformedRequest(std::string("parameter ") + name + " is in the namespace " + ns +
                                   ", not in the operation's");
        }
        if (found)
            throw MalformedRequest(std::string("parameter ") + name + " appears twice");
        found = n;
    }
    if (!found)
        throw MalformedRequest(std::string("parameter ") + name + " is missing");
    return found;
}

std::string SoapRequest::Text(const char* name) const {
    const auto text = PlainText(Element(name));
    if (!text)
        throw MalformedRequest(std::string("parameter ") + name + " is not plain text");
    return *text;
}

// Joins text and CDATA in document order: "a", a CDATA "b" and "c" give "abc". An empty element
// gives an empty string, not nullopt.
std::optional<std::string> PlainText(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            text += n.value();
        } else if (n.type() != pugi::node_comment) {
            return std::nullopt;
        }
    }
    return text;
}

std::string SoapReply(const std::string& operation, const std::string& operationNamespace,
                      const std::string& result, const std::string& envelopePrefix) {
    pugi::xml_document doc;
    pugi::xml_node envelope = AddEnvelope(doc, envelopePrefix);
    envelope.append_attribute("xmlns:ns1") = operationNamespace.c_str();
    pugi::xml_node body = envelope.append_child((envelopePrefix + ":Body").c_str());
    pugi::xml_node response = body.append_child(("ns1:" + operation + "Response").c_str());
    pugi::xml_node ret = response.append_child("return");
    // An empty result leaves the return element without a text node. Markup characters in the
    // result are escaped on writing, so XML passed here arrives as text.
    if (!result.empty())
        ret.append_child(pugi::node_pcdata).set_value(result.c_str());
    return Write(doc);
}

std::string SoapFault(const std::string& faultCode, const std::string& faultString) {
    pugi::xml_document doc;
    pugi::xml_node envelope = AddEnvelope(doc, "SOAP-ENV");
    pugi::xml_node fault = envelope.append_child("SOAP-ENV:Body").append_child("SOAP-ENV:Fault");
    // The code is a qualified name inside text; it resolves because AddEnvelope declared the same
    // "SOAP-ENV" prefix.
    fault.append_child("faultcode").text().set(("SOAP-ENV:" + faultCode).c_str());
    fault.append_child("faultstring").text().set(faultString.c_str());
    return Write(doc);
}

}  // namespace podservice
