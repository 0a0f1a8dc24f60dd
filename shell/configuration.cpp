/*
 * Reads and writes the program's settings, kept in two INI files of the same name: one beside the
 * executable, one in the user's local data folder. LoadConfiguration lays the per-user values over
 * the installation's, except for the few settings that belong to one file alone, and
 * GetEffectiveConfiguration prints the outcome. Each access builds its own TIniFile from the
 * location, so no file object is shared between calls. The debug level lives in the global
 * DBG_LVL, not in TSettings, and is loaded and printed along with the rest.
 */
#include "shell/configuration.h"

#include <algorithm>
#include <stdexcept>

#include "device/models.h"
#include "platform/executable.h"
#include "shell/inifile.h"
#include "shell/logfile.h"

namespace {

constexpr const char* kDeviceSection = "Device Settings";
constexpr const char* kServerSection = "Vorbix Server";
constexpr const char* kProxySection = "Proxy Settings";
constexpr const char* kProgramSection = "Program Settings";

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name, not "/name", which would point to the root directory.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The installation's file is read-only for the program: only the per-user file is written.
TIniFile WritableIniFile(TIniLocation Location) {
    if (Location == ilProgramFolder) {
        // Raised before a file object is made, so a wrong location in a caller shows up at once.
        throw std::invalid_argument("The INI file of the program folder is never written");
    }
    return TIniFile(IniFileName(Location));
}

// The program-folder value, replaced by the per-user value when that is not empty.
std::string ReadOverridableString(const char* section, const char* key,
                                  const std::string& builtIn) {
    std::string value = ReadIniString(section, key, builtIn, ilProgramFolder);
    // Empty stands for "not set", so a user can replace an installation's value but cannot blank
    // it: an empty per-user proxy server leaves the installation's in force.
    std::string own = ReadIniString(section, key, "", ilUserFolder);
    return own.empty() ? value : own;
}

// Counts characters, not bytes, by leaving out continuation bytes, whose top two bits are 10. "é"
// is C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so the length is 1.
std::size_t Utf8Length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::string IniFileName(TIniLocation Location) {
    // The name follows the executable's, so renaming the program makes it look for other files in
    // both folders.
    std::string name = platform::ChangeFileExtension(platform::ExecutableFileName(), ".ini");
    switch (Location) {
        case ilProgramFolder:
            return JoinPath(platform::ExecutableFolder(), name);
        case ilUserFolder:
            return JoinPath(TLogFile::LocalAppDataPath(), name);
    }
    // Reached only when a number that matches no case above was cast to the enum.
    throw std::invalid_argument("Unknown INI location " + std::to_string(Location));
}

// This and the two other writers go through WritableIniFile, so a write to ilProgramFolder raises
// std::invalid_argument.
void WriteIniString(const std::string& Section, const std::string& Key, const std::string& Value,
                    TIniLocation Location) {
    WritableIniFile(Location).WriteString(Section, Key, Value);
}

std::string ReadIniString(const std::string& Section, const std::string& Key,
                          const std::string& Default, TIniLocation Location) {
    return TIniFile(IniFileName(Location)).ReadString(Section, Key, Default);
}

void WriteIniInteger(const std::string& Section, const std::string& Key, int Value,
                     TIniLocation Location) {
    WritableIniFile(Location).WriteInteger(Section, Key, Value);
}

int ReadIniInteger(const std::string& Section, const std::string& Key, int Default,
                   TIniLocation Location) {
    return TIniFile(IniFileName(Location)).ReadInteger(Section, Key, Default);
}

void WriteIniBool(const std::string& Section, const std::string& Key, bool Value,
                  TIniLocation Location) {
    WritableIniFile(Location).WriteBool(Section, Key, Value);
}

bool ReadIniBool(const std::string& Section, const std::string& Key, bool Default,
                 TIniLocation Location) {
    return TIniFile(IniFileName(Location)).ReadBool(Section, Key, Default);
}

void LoadConfiguration(TSettings& Settings) {
    // The model belongs to the installation: a per-user file cannot switch it. An unknown model
    // number keeps the model there is.
    if (const TModelInfo* model = ModelByNumber(
            ReadIniInteger(kDeviceSection, "DeviceType", kRM270.Number, ilProgramFolder))) {
        // Number and name are set together from one table entry, so they cannot disagree.
        Settings.DeviceUsed = model->Number;
        Settings.DeviceModelName = model->Name;
    }

    const std::string siteURL = kDefaultSITEURL;
    Settings.WSDLURL = ReadOverridableString(kServerSection, "WSDLURL", kDefaultWSDLURL);
    Settings.SITEURL = ReadOverridableString(kServerSection, "SITEURL", siteURL);
    Settings.DeviceFile = ReadOverridableString(kServerSection, "DeviceFile", "device.php");
    // Formed from the built-in site, not the configured one: a configured site may not have
    // these pages.
    Settings.ContactUsURL =
        ReadOverridableString(kServerSection, "Contact Us", siteURL + "/uk.help");
    Settings.ForgotPasswordURL = ReadOverridableString(kServerSection, "Forgot Password",
                                                       siteURL + "/login?pass_forgotten=1");
    Settings.SiteID = ReadOverridableString(kServerSection, "SiteID", "1");

    Settings.Proxy.Server = ReadOverridableString(kProxySection, "Server", "");
    Settings.Proxy.Port = ReadIniInteger(kProxySection, "Port", 8080, ilProgramFolder);
    // Here 0 means "no port of the user's own". With 3128 in the installation's file and 0 or
    // nothing in the user's, the port stays 3128; with neither file setting one it is 8080.
    int ownPort = ReadIniInteger(kProxySection, "Port", 0, ilUserFolder);
    if (ownPort != 0)
        Settings.Proxy.Port = ownPort;
    Settings.Proxy.UserName = ReadOverridableString(kProxySection, "Username", "");
    Settings.Proxy.Password = ReadOverridableString(kProxySection, "Password", "");

    DBG_LVL = ReadIniInteger(kProgramSection, "DebugLevel", 2, ilProgramFolder);
    // The marker is -1 because 0 is a level in its own right: a per-user 0 has to override the
    // installation's level.
    int ownLevel = ReadIniInteger(kProgramSection, "DebugLevel", -1, ilUserFolder);
    if (ownLevel != -1)
        DBG_LVL = ownLevel;

    // This setting and the next are read from the per-user file alone, so an entry in the
    // installation's file has no effect. Without a per-user entry both are on.
    Settings.ShowDateWarning = ReadIniString(kProgramSection, "DateWarning", "On", ilUserFolder);
    Settings.WelomeMsgFlag = ReadIniBool(kProgramSection, "WelomeMsg", true, ilUserFolder);
}

std::string GetEffectiveConfiguration(const TSettings& Settings) {
    std::string text = "Effective Configuration\n";
    // Captures the text by reference, so the order of the calls below is the order of the lines
    // shown.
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
    // Taken from the global at the time of the call, so a level changed after loading shows here,
    // while the other lines show what Settings holds.
    line("DBG_LVL: ", std::to_string(DBG_LVL));
    line("ShowDateWarning: ", Settings.ShowDateWarning);
    line("WelomeMsgFlag: ", Settings.WelomeMsgFlag ? "-1" : "0");
    return text;
}
