/*
 * Runs a podservice server on a thread of the test process, builds the requests sent to it and
 * reads its replies. Envelope turns an operation and its parameters into the request text, Post
 * sends that to the port the constructor bound, and ResultText takes the result out of the reply
 * body. Accounts reach the server through a second Store on the same database file. The server's
 * log callback and LogLines share one list of lines under one mutex.
 */
#include "tests/support/podservice_test_support.h"

#include "sim/pedometer.h"
#include "tools/podservice/day_record.h"
#include "tools/podservice/operations.h"

#include <pugixml.hpp>

#include <stdexcept>

namespace podservice_testing {

// Values go in verbatim, which lets the blocks from Item stand as child elements; a plain value
// holding & or < has to come already escaped. With no parameters the operation is a single
// self-closing element.
std::string Envelope(const std::string& operation, const Params& parameters) {
    std::vector<std::string> lines = {
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ws1=\"http://127.0.0.1/ws/\">",
        "<soapenv:Header/>", "<soapenv:Body>"};
    if (parameters.empty()) {
        lines.push_back("<ws1:" + operation + "/>");
    } else {
        lines.push_back("<ws1:" + operation + ">");
        for (const auto& [name, value] : parameters) {
            lines.push_back("<" + name + ">" + value + "</" + name + ">");
        }
        lines.push_back("</ws1:" + operation + ">");
    }
    lines.push_back("</soapenv:Body>");
    lines.push_back("</soapenv:Envelope>");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

Params PairParams(const std::string& user, const std::string& password, const std::string& serial,
                  const std::string& model, const std::string& site) {
    return {{"site_id", site},         {"username", user},
            {"password", password},    {"device_model_name", model},
            {"serial_number", serial}, {"device_name", ""}};
}

std::optional<std::string> ResultText(const std::string& reply) {
    pugi::xml_document doc;
    if (!doc.load_buffer(reply.data(), reply.size()))
        return std::nullopt;
    // The prefix is matched as literal text, since pugixml does not resolve namespaces. The two
    // elements below the body are taken by position, whatever their names. A missing step gives a
    // null node whose children are null too, so the one check below covers the whole path.
    pugi::xml_node envelope = doc.child("SOAP-ENV:Envelope");
    pugi::xml_node body = envelope.child("SOAP-ENV:Body");
    pugi::xml_node ret = body.first_child().first_child();
    if (!ret || ret.type() != pugi::node_element)
        return std::nullopt;
    // An empty return element is an empty result, distinct from the nullopt of an unreadable
    // reply.
    if (!ret.first_child())
        return std::string();
    if (ret.first_child() != ret.last_child() || ret.first_child().type() != pugi::node_pcdata) {
        return std::nullopt;
    }
    return std::string(ret.first_child().value());
}

std::string Item(const std::string& day, const std::string& data) {
    return "<item>\r\n<fromDate>" + day + " 00:00:00</fromDate>\r\n<toDate>" + day +
           " 23:59:59</toDate>\r\n<data>" + data + "</data>\r\n</item>\r\n";
}

std::string Rm270Data(std::uint32_t seed, int dayIndex) {
    const auto record = sim::Rm270Record(seed, dayIndex);
    return podservice::EncodeBase64(record);
}

std::string Kt410Data(std::uint32_t seed, int slot) {
    const auto record = sim::Kt410Record(seed, slot);
    return podservice::EncodeBase64(record);
}

namespace {
podservice::ServerOptions WithSiteId(std::string siteId) {
    podservice::ServerOptions options;
    options.config.siteId = std::move(siteId);
    return options;
}
}  // namespace

InProcessService::InProcessService(std::string siteId)
    : InProcessService(WithSiteId(std::move(siteId))) {}

InProcessService::InProcessService(podservice::ServerOptions options)
    : database_(home_.Root() + "/service.sqlite") {
    podservice::InitialiseSodium();
    options.databasePath = database_;
    // The callback holds its own shared pointers to the mutex and the list, so both outlive any
    // copy of it that the server keeps.
    options.log = [mutex = logMutex_, log = log_](const std::string& line) {
        std::lock_guard lock(*mutex);
        log->push_back(line);
    };
    { podservice::Store create(database_); }
    server_ = std::make_unique<podservice::PodServer>(options);
    // Port 0 lets the system choose a free port. Binding here, before the thread starts, means the
    // port is known once the constructor returns.
    port_ = server_->Bind("127.0.0.1", 0);
    if (port_ <= 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_->Listen(); });
}

InProcessService::~InProcessService() {
    // Stop has to come first, because the join waits until Listen returns.
    server_->Stop();
    thread_.join();
}

std::vector<std::string> InProcessService::LogLines() const {
    std::lock_guard lock(*logMutex_);
    // The copy is made while the lock is still held.
    return *log_;
}

void InProcessService::AddAccount(const std::string& name, const std::string& password) const {
    podservice::Store store(database_);
    if (!store.AddAccount(name, podservice::HashPassword(password))) {
        throw std::runtime_error("account exists");
    }
}

Reply InProcessService::Post(const std::string& path, const std::string& body,
                             const std::string& contentType) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    const auto result = client.Post(path.c_str(), body, contentType.c_str());
    Reply reply;
    // Without an HTTP answer the reply keeps its defaults: answered false, status 0.
    if (!result)
        return reply;
    reply.answered = true;
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
    return reply;
}

}  // namespace podservice_testing
