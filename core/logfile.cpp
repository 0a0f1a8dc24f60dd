#include "core/logfile.h"

#include <cstdio>

#include "core/appstrings.h"
#include "platform/clock.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/locale_format.h"
#include "platform/user_folders.h"
#include "pod/version.h"

int DBG_LVL = 2;
TLogFile* LogFile = nullptr;

const char* LogLevelName(TLogLevel level) {
    switch (level) {
        case TLogLevel::ERROR:
            return "ERROR";
        case TLogLevel::WARN:
            return "WARN";
        case TLogLevel::INFO:
            return "INFO";
        case TLogLevel::DEBUG:
            return "DEBUG";
    }
    return "?";
}

namespace {

// "dd/mm/yyyy hh:nn:ss" with the user's date and time separators in place of '/' and ':'.
std::string Timestamp() {
    platform::LocalDateTime now = platform::CurrentClock().Now();
    platform::DateTimeFormat format = platform::UserDateTimeFormat();
    const char* d = format.dateSeparator.c_str();
    const char* t = format.timeSeparator.c_str();
    char text[96];
    std::snprintf(text, sizeof text, "%02d%s%02d%s%04d %02d%s%02d%s%02d", now.day, d, now.month, d,
                  now.year, now.hour, t, now.minute, t, now.second);
    return text;
}

}  // namespace

TLogFile::TLogFile(std::string FileName, std::string Path)
    : FFileName(std::move(FileName)), FPath(Path.empty() ? LocalAppDataPath() : std::move(Path)) {}

void TLogFile::Write(const std::string& Msg, TLogLevel LogLevel) {
    std::string fullName = FPath;
    if (fullName.empty() || !platform::IsFolderSeparator(fullName.back()))
        fullName += '/';
    fullName += FFileName;

    // Written for every call, filtered or not, so a filtered call still creates the file; 0600
    // because request texts at DEBUG are nobody else's business. One write per line, so a
    // reader never sees half a line.
    const std::string line = LogLevelWritten(LogLevel)
                                 ? Timestamp() + " | " + LogLevelName(LogLevel) + " | " + Msg + "\n"
                                 : std::string();
    if (const std::error_code error = platform::AppendToFile(fullName, line, 0600))
        throw EInOutError("Cannot write to " + fullName + ": " + error.message());
}

std::string TLogFile::LocalAppDataPath() {
    std::string base = platform::UserDataHome();
    if (base.empty()) {
        return platform::ExecutableFolder();
    }
    std::string folder = base + "/" + appstrings::Text(appstrings::SAppFolderName);
    // Created again on every call, so a folder deleted while the program runs comes back; a
    // failure shows up at the first write into it.
    platform::MakeFolders(folder, 0700);
    return folder;
}

std::string TLogFile::GetVersion(bool FullVersion) {
    std::string version = std::to_string(PODMANAGER_VERSION_MAJOR) + "." +
                          std::to_string(PODMANAGER_VERSION_MINOR) + "." +
                          std::to_string(PODMANAGER_VERSION_PATCH);
    if (FullVersion) {
        version += "." + std::to_string(PODMANAGER_VERSION_TWEAK);
    }
    return version;
}

bool LogLevelWritten(TLogLevel Level) {
    return static_cast<int>(Level) <= DBG_LVL;
}

void WriteLog(const std::string& Msg, TLogLevel Level) {
    if (LogFile == nullptr) {
        return;
    }
    try {
        LogFile->Write(Msg, Level);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "log not written (%s): %s\n", e.what(), Msg.c_str());
    }
}
