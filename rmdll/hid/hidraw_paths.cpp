/*
 * Turns a node and its collection count into interface paths and back, with Suffix writing the
 * ending for one direction and checking it for the other, so both agree on one spelling.
 */
#include "rmdll/hid/hidraw_paths.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace rmdll::hid {

namespace {

constexpr std::string_view kSuffix = "&col";

// Two digits are a minimum: 1 gives "&col01", 100 gives "&col100".
std::string Suffix(std::size_t number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02zu", number);
    return std::string(kSuffix) + digits;
}

}  // namespace

std::vector<std::string> CollectionPaths(const std::string& node, std::size_t collections) {
    if (collections <= 1) {
        return {node};
    }
    std::vector<std::string> paths;
    paths.reserve(collections);
    for (std::size_t number = 1; number <= collections; ++number) {
        paths.push_back(node + Suffix(number));
    }
    return paths;
}

std::optional<CollectionPath> SplitCollectionPath(const std::string& path) {
    // The last match counts, so a node that itself contains "&col" stays whole.
    const std::size_t at = path.rfind(kSuffix);
    if (at == std::string::npos) {
        return CollectionPath{path, 0, false};
    }
    const std::string_view digits = std::string_view(path).substr(at + kSuffix.size());
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Exactly the form Suffix writes: no sign, no spare leading zeros, nothing behind.
    if (error != std::errc() || end != digits.data() + digits.size() || number == 0 ||
        path.compare(at, std::string::npos, Suffix(number)) != 0) {
        // "&col1" ends here: it parses as 1, but Suffix(1) is "&col01".
        return std::nullopt;
    }
    // "&col02" gives index 1; zero was refused above, so the subtraction cannot wrap.
    return CollectionPath{path.substr(0, at), number - 1, true};
}

}  // namespace rmdll::hid
