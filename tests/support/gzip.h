#pragma once

#include <string>

namespace service_test {

// `text` as one gzip member, for replies with Content-Encoding: gzip.
std::string Gzip(const std::string& text);

}  // namespace service_test
