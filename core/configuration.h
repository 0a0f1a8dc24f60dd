#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models.h"

// Which of the two INI files an access goes to.
enum TIniLocation : std::uint8_t {
    ilProgramFolder = 1,  // beside the executable: installation values, never written
    ilUserFolder = 2,     // in the per-user folder: overrides, receives every write
};

// The sections of the two files, and the keys that the program writes back besides reading
// them; every reader and writer names them from here.
namespace ini {
inline constexpr const char* kDeviceSettings = "Device Settings";
inline constexpr const char* kVorbixServer = "Vorbix Server";
inline constexpr const char* kProxySettings = "Proxy Settings";
inline constexpr const char* kProgramSettings = "Program Settings";
inline constexpr const char* kMessagesSettings = "Messages Settings";

inline constexpr const char* kDebugLevel = "DebugLevel";     // of kProgramSettings
inline constexpr const char* kDateWarning = "DateWarning";   // of kProgramSettings
inline constexpr const char* kWelcomeMessage = "WelomeMsg";  // of kProgramSettings, so spelt
}  // namespace ini

// Where the two INI files are; the caller decides.
struct TIniPlaces {
    std::string ProgramFolderFile;  // beside the executable: installation values, never written
    std::string UserFolderFile;     // in the per-user folder: overrides, receives every write
    // Raises std::invalid_argument for a code that names no location.
    const std::string& FileName(TIniLocation Location) const;
};

// The installation's file of the program whose executable is `ExecutablePath`: beside it
// ("<folder>/PodManager" gives <folder>/PodManager.ini), except for a program installed in
// /usr/bin, whose file is in /etc/pod-manager/ (PodManager.ini there), where Debian keeps an
// administrator's settings and an upgrade leaves them alone.
std::string InstallationIniFile(const std::string& ExecutablePath);

// The files of the program whose executable is `ExecutablePath` (the installation's as
// InstallationIniFile says), the per-user one in `UserFolder` (empty:
// TLogFile::LocalAppDataPath(), which the call creates when missing).
TIniPlaces IniPlacesFor(const std::string& ExecutablePath, const std::string& UserFolder = {});

// The six accessors. Each opens the file, handles one key and closes it again. Reads give the
// default for a missing file, section or key; writes raise EIniFileException ("Unable to
// write to %s") when the file cannot be written, and make the per-user file's folder first when
// it is missing. Location 1 is never written: a write to it raises std::invalid_argument.
void WriteIniString(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                    const std::string& Value, TIniLocation Location);
std::string ReadIniString(const TIniPlaces& Places, const std::string& Section,
                          const std::string& Key, const std::string& Default,
                          TIniLocation Location);
void WriteIniInteger(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                     int Value, TIniLocation Location);
int ReadIniInteger(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                   int Default, TIniLocation Location);
void WriteIniBool(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                  bool Value, TIniLocation Location);
bool ReadIniBool(const TIniPlaces& Places, const std::string& Section, const std::string& Key,
                 bool Default, TIniLocation Location);

// The proxy values that the HTTP layer uses; the proxy is used only when Server is not empty.
struct TProxySettings {
    std::string Server;
    int Port = 8080;
    std::string UserName;
    std::string Password;
};

// Every setting that LoadConfiguration reads, under the names of the main window's fields.
// A GUI-free struct so that the command-line client and the tests read the same settings.
struct TSettings {
    std::uint8_t DeviceUsed = kRM270.Number;  // a TModelInfo::Number
    std::string DeviceModelName = kRM270.Name;
    std::string WSDLURL;
    std::string SITEURL;
    std::string DeviceFile;
    std::string ContactUsURL;
    std::string ForgotPasswordURL;
    std::string SiteID;
    TProxySettings Proxy;
    std::string ShowDateWarning = "On";
    bool WelomeMsgFlag = true;
};

// Built-in defaults of "Vorbix Server".
inline constexpr const char* kDefaultWSDLURL = "https://service.vorbix.example";
inline constexpr const char* kDefaultSITEURL = "https://www.vorbix.example";

// Reads every setting from the two files into `Settings` and DBG_LVL, in the documented order
// and with the documented precedence of the per-user file. Each file is looked at once first: one
// that exists but cannot be read, or is not text (a NUL byte), is left out as if it were missing,
// with one warning per file, logged at WARN and returned for a caller that can show it; so is
// the PasswordFileWarning.
[[nodiscard]] std::vector<std::string> LoadConfiguration(const TIniPlaces& Places,
                                                         TSettings& Settings);

// The warning for a per-user file that holds a proxy password while others than its owner may
// read it (one made by hand keeps the mode it was given, which the program leaves alone); none
// when it holds no password or is the owner's alone. The installation's file is not looked at:
// every user of the installation must be able to read it.
std::optional<std::string> PasswordFileWarning(const TIniPlaces& Places);

// The about box's "Effective Configuration" text; the proxy password shown as asterisks.
std::string GetEffectiveConfiguration(const TSettings& Settings);
