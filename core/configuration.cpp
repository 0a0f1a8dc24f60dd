/*
 * Locates the program's two INI files, reads and writes single keys in them, and fills a TSettings
 * from the pair. IniPlacesFor derives both paths, and the TIniPlaces it returns is passed to the
 * accessors and to LoadConfiguration. LoadConfiguration first checks both files, then reads
 * through a TSettingsReader that answers with defaults for a file found broken, letting per-user
 * values win where a key allows it. The debug level goes to the global DBG_LVL instead of
 * TSettings, so GetEffectiveConfiguration prints a mix of the struct and that global. Warnings are
 * both logged and returned to the caller.
 */
#include "core/configuration.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/inifile.h"
#include "core/logfile.h"
#include "core/models.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace {

// An empty folder gives the bare name, hence a path relative to the current directory. "/home/u"
// and "/home/u/" lead to the same result, because a separator is added only where none ends the
// folder.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || platform::IsFolderSeparator(folder.back()))
        return folder + name;
    return folder + "/" + name;
}

// The installation's file is read-only for the program: only the per-user file is written.
TIniFile WritableIniFile(const TIniPlaces& Places, TIniLocation Location) {
    // The three write accessors all come through here, so this one check keeps the installation's
    // file unwritten. Other unknown codes are refused by FileName below.
    if (Location == ilProgramFolder) {
        throw std::invalid_argument("The INI file of the program folder is never written");
    }
    const std::string& fileName = Places.FileName(Location);
    // A per-user folder deleted while the program runs comes back at the next write; when it
    // cannot, the write itself fails and says so.
    const std::size_t name = platform::FileNameStart(fileName);
    // For "/home/u/PodManager.ini" the name starts at 8 and the folder made is the first 7
    // characters, "/home/u". A start of 0 means no folder in the path and 1 means the root, so
    // neither leaves anything to make.
    if (name > 1) {
        static_cast<void>(platform::MakeFolders(fileName.substr(0, name - 1), 0700));
    }
    return TIniFile(fileName);
}

// The reads of LoadConfiguration: a file that its first look found broken counts as missing,
// so that its problem is told once and not again at every key.
class TSettingsReader {
  public:
    explicit TSettingsReader(const TIniPlaces& Places) : FPlaces(Places) {}

    // Looks at the file of `Location` and returns the warning for it, or nothing.
    std::optional<std::string> Check(TIniLocation Location) {
        const std::string& fileName = FPlaces.FileName(Location);
        const TIniFileCheck check = TIniFile(fileName).Check();
        const char* outcome = Location == ilProgramFolder ? "; the built-in defaults apply"
                                                          : "; the installation's settings apply";
        switch (check.State) {
            // A missing file needs no mark: the reads give the default for it by themselves, and
            // having no file is a normal state that deserves no warning.
            case TIniFileCheck::TState::Missing:
            case TIniFileCheck::TState::Usable:
                return std::nullopt;
            case TIniFileCheck::TState::Unreadable:
                Left(Location) = true;
                return "Cannot read the settings file " + fileName + ": " + check.Reason + outcome;
            // Such a file can be opened, so without the mark the later reads would still pick
            // values out of it.
            case TIniFileCheck::TState::NotText:
                Left(Location) = true;
                return "The settings file " + fileName + " is not a text file (" + check.Reason +
                       ")" + outcome;
        }
        return std::nullopt;
    }

    // For a file marked as left out, this and the two reads below return the default without
    // opening it.
    std::string String(const char* section, const char* key, const std::string& Default,
                       TIniLocation Location) {
        return Left(Location) ? Default : ReadIniString(FPlaces, section, key, Default, Location);
    }
    int Integer(const char* section, const char* key, int Default, TIniLocation Location) {
        return Left(Location) ? Default : ReadIniInteger(FPlaces, section, key, Default, Location);
    }
    bool Bool(const char* section, const char* key, bool Default, TIniLocation Location) {
        return Left(Location) ? Default : ReadIniBool(FPlaces, section, key, Default, Location);
    }

    // The program-folder value, replaced by the per-user value when that is not empty.
    std::string Overridable(const char* section, const char* key, const std::string& builtIn) {
        std::string value = String(section, key, builtIn, ilProgramFolder);
        // The empty default makes a missing key and an empty value look alike, so a per-user file
        // cannot blank out an installation value. With SiteID 7 in the installation's file and
        // "SiteID=" in the user's, the result is 7.
        std::string own = String(section, key, "", ilUserFolder);
        return own.empty() ? value : own;
    }

  private:
    // Returns a reference so that Check sets the same flag that the reads test.
    bool& Left(TIniLocation Location) {
        return Location == ilProgramFolder ? FProgramFileLeft : FUserFileLeft;
    }

    // Held by reference: the places must outlive the reader.
    const TIniPlaces& FPlaces;
    bool FProgramFileLeft = false;
    bool FUserFileLeft = false;
};

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are those that start a
// character. "é" is the two bytes C3 A9 and counts as 1.
std::size_t Utf8Length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

// The reference points into this struct and is valid only as long as the struct is.
const std::string& TIniPlaces::FileName(TIniLocation Location) const {
    switch (Location) {
        case ilProgramFolder:
            return ProgramFolderFile;
        case ilUserFolder:
            return UserFolderFile;
    }
    // Reached by a number cast to TIniLocation that is neither 1 nor 2. The code is promoted to
    // int, so the message shows it as a number.
    throw std::invalid_argument("Unknown INI location " + std::to_string(Location));
}

namespace {

// "<folder>/PodManager" gives "<folder>/" and "PodManager.ini", cut at the system's
// separators: on Windows a backslash ends a folder too.
std::pair<std::string, std::string> FolderAndIniName(const std::string& ExecutablePath) {
    // The folder part keeps its trailing separator, so callers can append a name directly; it is
    // empty when the path has no folder.
    const std::size_t start = platform::FileNameStart(ExecutablePath);
    return {ExecutablePath.substr(0, start),
            platform::ChangeFileExtension(ExecutablePath.substr(start), ".ini")};
}

}  // namespace

std::string InstallationIniFile(const std::string& ExecutablePath) {
    // The folder is compared as text, without resolving links or relative parts:
    // "/usr/bin/PodManager" matches below, "bin/PodManager" does not.
    const auto [folder, name] = FolderAndIniName(ExecutablePath);
    // Only the system's own prefix: /usr/local, /opt and a build tree keep the file beside
    // the program, where `cmake --install` puts it.
    if (folder == "/usr/bin/") {
        return "/etc/pod-manager/" + name;
    }
    return folder + name;
}

// Both files share one name, taken from the executable, so a renamed program uses other files.
// LocalAppDataPath is called only when no user folder is given, which matters because it may
// create a folder.
TIniPlaces IniPlacesFor(const std::string& ExecutablePath, const std::string& UserFolder) {
    const std::string name = FolderAndIniName(ExecutablePath).second;
    return {InstallationIniFile(ExecutablePath),
            JoinPath(UserFolder.empty() ? TLogFile::LocalAppDataPath() : UserFolder, name)};
}

// Besides the exceptions for the location and for a failed write, text that would break the file's
// structure, such as a line break in the value, raises std::invalid_argument.
void WriteIniString(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                    const std::string& Value, TIniLocation Location) {
    WritableIniFile(Places, Location).WriteString(Section, Key, Value);
}

// Nothing is cached: the file is read anew at each call, so a change made in between is seen. A
// file that cannot be read gives the default too, with a warning in the log.
std::string ReadIniString(const TIniPlaces& Places, const std::string& Section,
                          const std::string& Key, const std::string& Default,
                          TIniLocation Location) {
    return TIniFile(Places.FileName(Location)).ReadString(Section, Key, Default);
}

void WriteIniInteger(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                     int Value, TIniLocation Location) {
    WritableIniFile(Places, Location).WriteInteger(Section, Key, Value);
}

// Text that is no whole 32-bit integer gives the default. Hexadecimal is accepted: "0x1F" reads as
// 31.
int ReadIniInteger(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                   int Default, TIniLocation Location) {
    return TIniFile(Places.FileName(Location)).ReadInteger(Section, Key, Default);
}

void WriteIniBool(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                  bool Value, TIniLocation Location) {
    WritableIniFile(Places, Location).WriteBool(Section, Key, Value);
}

// Read as an integer, where anything but 0 is true. Words are no integers, so "true" or "Off"
// gives the default.
bool ReadIniBool(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                 bool Default, TIniLocation Location) {
    return TIniFile(Places.FileName(Location)).ReadBool(Section, Key, Default);
}

std::vector<std::string> LoadConfiguration(const TIniPlaces& Places, TSettings& Settings) {
    TSettingsReader read(Places);
    std::vector<std::string> warnings;
    for (TIniLocation location : {ilProgramFolder, ilUserFolder}) {
        if (std::optional<std::string> warning = read.Check(location)) {
            // Logged before the move below, which leaves the string without a dependable content.
            WriteLog(*warning, TLogLevel::WARN);
            warnings.push_back(std::move(*warning));
        }
    }

    // The model belongs to the installation: a per-user file cannot switch it. An unknown model
    // number keeps the model there is.
    if (const TModelInfo* model = ModelByNumber(
            read.Integer(ini::kDeviceSettings, "DeviceType", kRM270.Number, ilProgramFolder))) {
        // Number and name are set together from one model, so they cannot disagree.
        Settings.DeviceUsed = model->Number;
        Settings.DeviceModelName = model->Name;
    }

    // A std::string, because the page addresses below are built with +, which cannot join two C
    // strings.
    const std::string siteURL = kDefaultSITEURL;
    Settings.WSDLURL = read.Overridable(ini::kVorbixServer, "WSDLURL", kDefaultWSDLURL);
    Settings.SITEURL = read.Overridable(ini::kVorbixServer, "SITEURL", siteURL);
    Settings.DeviceFile = read.Overridable(ini::kVorbixServer, "DeviceFile", "device.php");
    // Formed from the built-in site, not the configured one: a configured site may not have
    // these pages.
    Settings.ContactUsURL =
        read.Overridable(ini::kVorbixServer, "Contact Us", siteURL + "/uk.help");
    Settings.ForgotPasswordURL = read.Overridable(ini::kVorbixServer, "Forgot Password",
                                                  siteURL + "/login?pass_forgotten=1");
    Settings.SiteID = read.Overridable(ini::kVorbixServer, "SiteID", "1");

    // An empty per-user value does not override, so a user can replace the installation's proxy
    // server but not switch it off from this file.
    Settings.Proxy.Server = read.Overridable(ini::kProxySettings, "Server", "");
    Settings.Proxy.Port = read.Integer(ini::kProxySettings, "Port", 8080, ilProgramFolder);
    // 0 stands for "not set". With 3128 in the installation's file, a per-user port that is
    // missing, 0 or not a number leaves 3128 in place.
    int ownPort = read.Integer(ini::kProxySettings, "Port", 0, ilUserFolder);
    if (ownPort != 0)
        Settings.Proxy.Port = ownPort;
    Settings.Proxy.UserName = read.Overridable(ini::kProxySettings, "Username", "");
    Settings.Proxy.Password = read.Overridable(ini::kProxySettings, "Password", "");

    DBG_LVL = read.Integer(ini::kProgramSettings, ini::kDebugLevel, 2, ilProgramFolder);
    // Here -1 is the mark for "not set", so that a per-user 0 counts as a level and replaces the
    // installation's value.
    int ownLevel = read.Integer(ini::kProgramSettings, ini::kDebugLevel, -1, ilUserFolder);
    if (ownLevel != -1)
        DBG_LVL = ownLevel;

    // This and the welcome flag are taken from the per-user file alone; the same keys in the
    // installation's file have no effect. "On" covers a missing key only: a key with an empty
    // value gives an empty string.
    Settings.ShowDateWarning =
        read.String(ini::kProgramSettings, ini::kDateWarning, "On", ilUserFolder);
    Settings.WelomeMsgFlag =
        read.Bool(ini::kProgramSettings, ini::kWelcomeMessage, true, ilUserFolder);

    if (std::optional<std::string> warning = PasswordFileWarning(Places)) {
        WriteLog(*warning, TLogLevel::WARN);
        warnings.push_back(std::move(*warning));
    }
    return warnings;
}

std::optional<std::string> PasswordFileWarning(const TIniPlaces& Places) {
    const std::string& fileName = Places.UserFolderFile;
    platform::FileContents file;
    // ReadWholeFile returns an error code, which is true on failure. A missing file is no error,
    // hence the separate test of Exists.
    if (platform::ReadWholeFile(fileName, file) || !file.Exists)
        return std::nullopt;                      // an unreadable file has had its own warning
    constexpr unsigned kReadableByOthers = 0044;  // group and others (0 on Windows)
    // 0644 & 0044 is 0044 and goes on to the password; 0600 gives 0 and ends here, without the
    // file being opened a second time.
    if ((file.Mode & kReadableByOthers) == 0 ||
        TIniFile(fileName).ReadString(ini::kProxySettings, "Password", "").empty()) {
        return std::nullopt;
    }
    char mode[8];
    // The mask keeps the permission bits and drops any file type bits, so at most four octal
    // digits and the final NUL go into the buffer, "0644" for example.
    std::snprintf(mode, sizeof mode, "%04o", file.Mode & 07777);
    return "The settings file " + fileName + " holds the proxy password and others can read it " +
           "(mode " + mode + "); chmod 600 that file to keep the password to yourself";
}

std::string GetEffectiveConfiguration(const TSettings& Settings) {
    std::string text = "Effective Configuration\n";
    auto line = [&text](const char* label, const std::string& value) {
        text += label;
        text += value;
        text += '\n';
    };
    line("WSDLURL: ", Settings.WSDLURL);
    line("SITEURL: ", Settings.SITEURL);
    line("DeviceFile: ", Settings.DeviceFile);
    line("ContactUsURL: ", Settings.ContactUsURL);
    line("ForgotPasswordURL: ", Settings.ForgotPasswordURL);
    line("SiteID: ", Settings.SiteID);
    line("ProxySettings.Server: ", Settings.Proxy.Server);
    line("ProxySettings.Port: ", std::to_string(Settings.Proxy.Port));
    line("ProxySettings.UserName: ", Settings.Proxy.UserName);
    // The about box may be on screen for anyone to read: the length only, never the password.
    line("ProxySettings.Password: ", std::string(Utf8Length(Settings.Proxy.Password), '*'));
    // Taken from the global, so it shows the level in force now, even if it changed after the
    // settings were loaded.
    line("DBG_LVL: ", std::to_string(DBG_LVL));
    line("ShowDateWarning: ", Settings.ShowDateWarning);
    // True is shown as -1, although WriteIniBool stores it as 1; ReadIniBool would take either as
    // true.
    line("WelomeMsgFlag: ", Settings.WelomeMsgFlag ? "-1" : "0");
    return text;
}
