#pragma once

// What the fault matrices share. The cells of a long matrix are shared out among processes that
// ctest runs side by side: POD_MATRIX_SHARD="i/n" keeps the cells whose index is i modulo n;
// unset, every cell. A cell's outcome is "ok" or its problems, for the printed table.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

inline bool InThisShard(std::size_t cell) {
    const char* shard = std::getenv("POD_MATRIX_SHARD");
    unsigned index = 0, count = 1;
    if (shard && std::sscanf(shard, "%u/%u", &index, &count) == 2 && count > 0)
        return cell % count == index;
    return true;
}

inline std::string OutcomeOf(const std::vector<std::string>& problems) {
    if (problems.empty())
        return "ok";
    std::string outcome;
    for (const std::string& problem : problems)
        outcome += (outcome.empty() ? "" : "; ") + problem;
    return outcome;
}

}  // namespace testing_support
