#pragma once

#include <string_view>

namespace testing_support {

// Every password the tests give the programs (accounts, the pairing panel, podctl pair, the
// proxy settings). The audit of the files the suite writes looks for each of them in the
// clear; a test that brings a new password adds it here.
inline constexpr std::string_view kTestPasswords[] = {
    "s3cret", "S3cret", "s3cret&<pw>", "hunter2", "correct horse", "s3cr&t<pw>", "p&<>\"'", "s3&cret",
};

}  // namespace testing_support
