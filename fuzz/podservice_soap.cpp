// The substitute service's request parsing: the envelope, every parameter the operations read,
// and the upload's Base64 day records.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/podservice/day_record.h"
#include "tools/podservice/soap.h"

namespace {

void TryText(const podservice::SoapRequest& request, const char* name) {
    try {
        (void)request.Text(name);
    } catch (const podservice::MalformedRequest&) {
        // Answered with a SOAP fault.
    }
}

void CheckRecord(const std::string& model, const std::string& text) {
    const auto bytes = podservice::DecodeBase64(text);
    if (!bytes)
        return;
    // Strict decoding accepts only the one encoding of the bytes.
    if (podservice::EncodeBase64(*bytes) != text) {
        std::fprintf(stderr, "podservice_soap: Base64 '%s' decodes but encodes differently\n",
                     text.c_str());
        std::abort();
    }
    (void)podservice::SummariseDay(model, *bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        const auto request = podservice::SoapRequest::Parse(std::string(body));
        for (const char* name : {"site_id", "username", "password", "device_model_name",
                                 "serial_number", "device_name", "pm_version"})
            TryText(request, name);
        std::string model = "RM270";
        try {
            model = request.Text("device_model_name");
        } catch (const podservice::MalformedRequest&) {
        }
        const auto transport = request.Element("device_data_record_transport");
        for (auto item = transport.first_child(); item; item = item.next_sibling()) {
            for (auto field = item.first_child(); field; field = field.next_sibling()) {
                if (const auto text = podservice::PlainText(field))
                    CheckRecord(model, *text);
            }
        }
    } catch (const podservice::MalformedRequest&) {
        // Answered with a SOAP fault.
    }
    return 0;
}
