#include "service/split.h"

TDynStringArray Split(const std::string& Delimiter, const std::string& Text, int Limit) {
    TDynStringArray parts;
    if (Text.empty() || Limit < 0) {
        return parts;
    }
    if (Delimiter.empty()) {
        parts.push_back(Text);
        return parts;
    }
    std::size_t position = 0;
    while (true) {
        if (Limit > 0 && parts.size() == static_cast<std::size_t>(Limit) - 1) {
            parts.push_back(Text.substr(position));
            return parts;
        }
        std::size_t found = Text.find(Delimiter, position);
        if (found == std::string::npos) {
            parts.push_back(Text.substr(position));
            return parts;
        }
        parts.push_back(Text.substr(position, found - position));
        position = found + Delimiter.size();
    }
}
