/*
 * Accepts only an optional sign and decimal digits before strtoll converts the text; the throwing
 * form wraps the one that reports.
 */
#include "service/conversions.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

bool TryStrToInt(const std::string& Text, int& Value) {
    std::size_t i = (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) ? 1 : 0;
    // Empty text or a lone sign has no digits.
    if (i == Text.size()) {
        return false;
    }
    for (std::size_t j = i; j < Text.size(); ++j) {
        if (Text[j] < '0' || Text[j] > '9') {
            return false;
        }
    }
    errno = 0;
    const long long value = std::strtoll(Text.c_str(), nullptr, 10);
    // errno catches overflow of long long, the limits that of int: "2147483648" fails here and
    // leaves Value untouched.
    if (errno != 0 || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return false;
    }
    Value = static_cast<int>(value);
    return true;
}

int StrToInt(const std::string& Text) {
    int value = 0;
    if (!TryStrToInt(Text, value)) {
        throw std::invalid_argument("'" + Text + "' is not a valid integer value");
    }
    return value;
}
