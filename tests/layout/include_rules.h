#pragma once

// The direction of the layers, read from the tree: every #include of the C and C++ files must
// point at the including file's own folder or at one it may use, and Qt stays in the front end.
// From the top down: window/ and win32/ (the two front ends), tools/, session/, service/,
// device/, core/, platform/. Beside them: rmdll/ (its own files and platform's), sim/ (its own,
// platform's and core's model table), assets/ (the artwork, per model). tests/, bench/ and fuzz/
// may include anything.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

struct TIncludeViolation {
    std::string File;  // relative to the root, with '/'
    int Line = 0;      // 0 for a finding about the whole file
    std::string Include;
    std::string Reason;
};

// A file below the front end that may still include Qt, and what Qt does there.
struct TQtAllowance {
    std::string File;
    std::string Why;
};

// The files below the front end that may still include Qt, each until its layer's own form
// replaces what Qt does there. None is left today; a new one has to say why here.
const std::vector<TQtAllowance>& QtBelowTheFrontEnd();

// The findings of one file's text; `file` is relative to the root, with '/'.
std::vector<TIncludeViolation> CheckFileIncludes(
    const std::string& file, std::string_view text,
    const std::vector<TQtAllowance>& qt = QtBelowTheFrontEnd());

// Every C and C++ file under `root` (hidden folders and build folders left out), and the list of
// files that may still include Qt: an entry whose file no longer does is a finding too, so that
// the list only shrinks.
std::vector<TIncludeViolation> CheckTreeIncludes(
    const std::filesystem::path& root, const std::vector<TQtAllowance>& qt = QtBelowTheFrontEnd());

// Every CMakeLists.txt under `root`: a folder adds sources only to the targets it declares itself,
// and names no source of another folder ("../").
std::vector<TIncludeViolation> CheckTreeTargets(const std::filesystem::path& root);

// "file:line: #include <...>: reason", one finding a line.
std::string Described(const std::vector<TIncludeViolation>& violations);

}  // namespace layout
