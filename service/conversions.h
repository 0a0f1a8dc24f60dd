#pragma once

#include <string>

// Text to number the way the service's fields are read: a whole decimal integer of 32 bits
// with an optional sign; no blanks, no hexadecimal.
bool TryStrToInt(const std::string& Text, int& Value);
// Raises std::invalid_argument "'<text>' is not a valid integer value".
int StrToInt(const std::string& Text);
