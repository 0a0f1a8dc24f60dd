#pragma once

// The one interface between the reading of the service's replies and the XML parser below it.
// Each implementation lives in one file of its own (xml_reader_pugixml.cpp: pugixml;
// xml_reader_xmllite.cpp: XmlLite); the SOAP transport never asks which one it reads with.

#include <memory>
#include <stdexcept>
#include <string_view>

// A document that is not well-formed: the parser's reason and where it stopped.
class EXmlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class TXmlToken {
    StartElement,
    EndElement,
    Text,  // character data or a CDATA section, one token per run the document writes
    End,   // of the document
};

// A document read token by token, in document order, without recursion: any depth reads.
// Comments, processing instructions and the XML declaration are passed over; the document is
// read as UTF-8 whatever the declaration names. A document type declaration is never
// processed, so the entities it declares are never expanded: pugixml passes it over and a
// reference to one of its entities stays as written; XmlLite refuses a document that has one
// (EXmlError). Character data that is only white space is passed over too; a CDATA section
// never is.
class TXmlReader {
  public:
    virtual ~TXmlReader() = default;
    // Raises EXmlError for a document that is not well-formed, before or at the token where
    // that shows; nothing is returned after it.
    virtual TXmlToken Next() = 0;
    // The element's name as written ("SOAP-ENV:Body"), after StartElement and EndElement.
    virtual std::string_view Name() const = 0;
    // After Text: the text with its references resolved and its line ends as LF.
    virtual std::string_view Text() const = 0;
};

// A reader of `Document` (UTF-8), which need not outlive the call. Raises EXmlError.
std::unique_ptr<TXmlReader> ReadXml(std::string_view Document);
