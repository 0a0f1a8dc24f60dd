// Audits every file the test suite left behind (scripts/test keeps each test's temporary folder
// in POD_TEST_FILES_KEEP): no test password in the clear anywhere the programs wrote, the
// proxy password only as the user's own setting, per-user files 0600 and the per-user folder
// 0700. Files a test made itself are listed in its folder's .made-by-test and left out.
//   test_files_audit FOLDER

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "service/soap_transport.h"
#include "tests/audit/test_secrets.h"

namespace fs = std::filesystem;

namespace {

std::string PercentEncoded(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

struct SecretForm {
    std::string_view password;
    std::string form;
};

// The forms every test password takes in what the programs write: as given, in XML, in a URL
// or form. Made once for the whole audit.
const std::vector<SecretForm>& SecretForms() {
    static const std::vector<SecretForm> all = [] {
        std::vector<SecretForm> out;
        for (std::string_view password : testing_support::kTestPasswords) {
            const std::string text(password);
            // The escaping the programs themselves use in requests and logs.
            std::set<std::string> forms{text, XmlEscape(text), XmlEscape(text, true),
                                        PercentEncoded(password)};
            std::string plus = PercentEncoded(password);
            for (std::size_t at = 0; (at = plus.find("%20", at)) != std::string::npos;)
                plus.replace(at, 3, "+");
            forms.insert(plus);
            for (const std::string& form : forms)
                out.push_back({password, form});
        }
        return out;
    }();
    return all;
}

// The whole file; a file that cannot be read is a finding of its own.
std::string Read(const fs::path& file, std::vector<std::string>& findings) {
    platform::FileContents contents;
    if (const std::error_code error = platform::ReadWholeFile(file, contents)) {
        findings.push_back(file.string() + ": cannot be read: " + error.message());
        return {};
    }
    return contents.Text;
}

unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string ModeText(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// The line of `text` that holds `at`.
std::string_view LineAt(std::string_view text, std::size_t at) {
    const std::size_t begin = text.rfind('\n', at);
    const std::size_t start = begin == std::string_view::npos ? 0 : begin + 1;
    const std::size_t end = text.find('\n', at);
    return text.substr(start, end == std::string_view::npos ? text.npos : end - start);
}

// A proxy password is the user's own setting in an INI file: the programs keep it there.
bool IsUsersOwnSetting(const fs::path& file, std::string_view line) {
    return file.extension() == ".ini" && line.rfind("Password=", 0) == 0;
}

struct Audit {
    int folders = 0, files = 0, userFiles = 0, userFolders = 0, logs = 0;
    std::vector<std::string> findings;

    void File(const fs::path& file, const fs::path& shown, bool inUserFolder,
              const std::set<std::string>& madeByTest, const fs::path& relative) {
        ++files;
        if (file.filename() == "PodManager.log" || file.filename() == "podctl.log")
            ++logs;
        if (madeByTest.count(relative.string()))
            return;  // the test's own input
        // One read gives both the text and the mode.
        platform::FileContents contents;
        if (const std::error_code error = platform::ReadWholeFile(file, contents)) {
            findings.push_back(shown.string() + ": cannot be read: " + error.message());
            return;
        }
        if (inUserFolder) {
            ++userFiles;
            if (contents.Mode != 0600)
                findings.push_back(shown.string() + ": a per-user file of mode " +
                                   ModeText(contents.Mode) + ", not 0600");
        }
        const std::string& text = contents.Text;
        for (const auto& [password, form] : SecretForms()) {
            for (std::size_t at = text.find(form); at != std::string::npos;
                 at = text.find(form, at + 1)) {
                const std::string_view line = LineAt(text, at);
                if (IsUsersOwnSetting(file, line))
                    continue;
                findings.push_back(shown.string() + ": the password '" + std::string(password) +
                                   "' in the clear: " + std::string(line.substr(0, 160)));
            }
        }
    }

    void Folder(const fs::path& kept) {
        ++folders;
        std::set<std::string> madeByTest;
        std::istringstream manifest(Read(kept / ".made-by-test", findings));
        for (std::string line; std::getline(manifest, line);)
            madeByTest.insert(line);
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(kept, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& path = it->path();
            const fs::path relative = path.lexically_relative(kept);
            const fs::path shown = kept.filename() / relative;
            const bool inUserFolder = path.parent_path().filename() == "Pod Manager";
            if (it->is_symlink())
                continue;
            if (it->is_directory()) {
                if (path.filename() == "Pod Manager" && !madeByTest.count(relative.string())) {
                    ++userFolders;
                    if (ModeOf(path) != 0700)
                        findings.push_back(shown.string() + ": the per-user folder is not 0700");
                }
                continue;
            }
            if (it->is_regular_file() && path.filename() != ".made-by-test")
                File(path, shown, inUserFolder, madeByTest, relative);
        }
        if (error)
            findings.push_back(kept.string() + ": cannot be read: " + error.message());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_files_audit FOLDER\n");
        return 2;
    }
    Audit audit;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(argv[1], error)) {
        if (entry.path().filename().string().rfind("NOT-KEPT-", 0) == 0) {
            audit.findings.push_back(entry.path().filename().string() + ": " +
                                     Read(entry.path(), audit.findings));
        } else if (entry.is_directory()) {
            audit.Folder(entry.path());
        }
    }
    if (error) {
        std::fprintf(stderr, "test_files_audit: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    // An audit that saw nothing proves nothing: the suite's programs write logs in per-user
    // folders, so none means the folders were not kept.
    if (audit.userFolders == 0 || audit.logs == 0) {
        std::fprintf(stderr,
                     "test_files_audit: %d folders, %d per-user folders, %d logs: the tests' "
                     "files were not kept (is POD_TEST_FILES_KEEP set for ctest?)\n",
                     audit.folders, audit.userFolders, audit.logs);
        return 1;
    }
    for (const std::string& finding : audit.findings)
        std::printf("%s\n", finding.c_str());
    std::printf(
        "audited %d test folders, %d files (%d logs): %d per-user folders, %d per-user "
        "files; %zu findings\n",
        audit.folders, audit.files, audit.logs, audit.userFolders, audit.userFiles,
        audit.findings.size());
    return audit.findings.empty() ? 0 : 1;
}
