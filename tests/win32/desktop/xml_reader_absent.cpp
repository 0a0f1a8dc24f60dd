// The desktop tests read no XML, but the message texts share a file with the SOAP transport,
// which needs a reader. Linked only while the Windows build of the service has none of its own.

#include "service/xml_reader.h"

std::unique_ptr<TXmlReader> ReadXml(std::string_view) {
    throw EXmlError("no XML reader in this test program");
}
