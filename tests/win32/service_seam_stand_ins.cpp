// Stand-ins for the service's Windows seams while they are not in the build: no request reaches
// a server, and every one fails as a refused connection does (WinHTTP's 12029).
#include "service/http_transport.h"
#include "service/xml_reader.h"

namespace {

class TRefusingTransport final : public THttpTransport {
  public:
    std::string Post(const THttpExchange& Exchange) override {
        throw EHttpError(12029, "cannot connect to " + Exchange.Url);
    }
};

}  // namespace

std::unique_ptr<THttpTransport> CreateHttpTransport() {
    return std::make_unique<TRefusingTransport>();
}

std::unique_ptr<TXmlReader> ReadXml(std::string_view) {
    throw EXmlError("no XML reader in this test program");
}
