#pragma once

#include <string>
#include <vector>

using TDynStringArray = std::vector<std::string>;

// Cuts `Text` at every occurrence of `Delimiter` (exact, not overlapping). Consecutive
// delimiters give empty elements, and a delimiter at the very end one more empty element. An
// empty text or a negative limit gives no element, an empty delimiter the whole text as one.
// With a positive `Limit`, the element number `Limit` takes the rest of the text.
TDynStringArray Split(const std::string& Delimiter, const std::string& Text, int Limit = 0);
