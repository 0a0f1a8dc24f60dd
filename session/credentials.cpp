#include "session/credentials.h"

namespace workflow {

std::string TrimmedCredential(std::string_view Text) {
    const auto kept = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    std::size_t first = 0;
    std::size_t last = Text.size();
    while (first < last && !kept(Text[first]))
        ++first;
    while (last > first && !kept(Text[last - 1]))
        --last;
    return std::string(Text.substr(first, last - first));
}

}  // namespace workflow
