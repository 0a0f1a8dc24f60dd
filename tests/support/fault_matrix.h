#pragma once

// The cells of a long fault matrix are shared out among processes that ctest runs side by side:
// POD_MATRIX_SHARD="i/n" keeps the cells whose index is i modulo n; unset, every cell.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

inline bool InThisShard(std::size_t cell) {
    const char* shard = std::getenv("POD_MATRIX_SHARD");
    unsigned index = 0, count = 1;
    if (shard && std::sscanf(shard, "%u/%u", &index, &count) == 2 && count > 0)
        return cell % count == index;
    return true;
}

}  // namespace testing_support
