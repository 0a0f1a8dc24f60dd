#pragma once

// What the tray program does around the device session, the same in both front ends: the log
// and its start line, the two INI files and the settings read from them, the debug level, the
// first-run balloon, the about box's text, the password-reminder link and the links and folders
// of the menu. The front end owns the widgets and calls these where its window design says.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/configuration.h"

class TProgramShell {
  public:
    // `Settings` are the front end's fields (not owned), which LoadConfiguration fills.
    explicit TProgramShell(TSettings& Settings) : FSettings(Settings) {}
    TProgramShell(const TProgramShell&) = delete;
    TProgramShell& operator=(const TProgramShell&) = delete;

    // DBG_LVL at INFO, so that the start line is written whatever the settings say; then the
    // log named after the executable, in the per-user folder, and its INFO start line. Raises
    // when the line cannot be written (the log object stays). Needs no settings nor widgets, so
    // that a front end may write it before it builds its window.
    static void StartLog();
    // The two files of this executable, then every setting and DBG_LVL from them. The warnings
    // are in the log already: a tray program has no console to print them on.
    void LoadConfiguration();
    // Frees the log; the program is closing.
    void CloseLog();

    // The two INI files, fixed by LoadConfiguration; the session reads through this reference.
    const TIniPlaces& IniPlaces() const { return FIniPlaces; }

    // SAppTitle + " - " + the full version.
    static std::string TrayHint();
    // SMsgProductNotice followed directly by the full version.
    static std::string ProductNotice();

    // Stores `Level` in the per-user file first, then checks its item (`CheckItem`) and sets
    // DBG_LVL. A failed write checks the item of the level in use again (the menu may have
    // checked the clicked one already) and raises, with DBG_LVL unchanged.
    void SetDebugLevel(int Level, const std::function<void(int)>& CheckItem);

    // The first-run balloon: nothing once shown. The flag is written off before the balloon,
    // so that a failed write shows no balloon that would come back at every start.
    void ShowWelcomeMessage();
    // A balloon of the tray icon, with a DEBUG line saying what the user was shown: a balloon
    // leaves no trace on screen once gone.
    static void ShowTrayBalloon(const std::string& Title, const std::string& Text);

    // The heading with the version, the running system's description and the settings in
    // effect (the proxy password as asterisks), in an OK box captioned SAppTitle.
    void ShowAbout() const;
    static std::string AboutText(const std::string& SystemDescription, const TSettings& Settings);

    // The pairing panel's password-reminder link: its target and visible text, none (the link
    // hidden) when ForgotPasswordURL is empty.
    struct TLink {
        std::string Url;
        std::string Text;
    };
    std::optional<TLink> ForgotPasswordLink() const;

    // The general handler of both windows: an exception that escaped an event handler, in an
    // error box captioned SAppTitle; the program goes on. A text that ends in a letter or digit
    // gets a full stop ("5003" shows as "5003.").
    static void ShowException(const std::exception_ptr& Error);
    static std::string ExceptionText(const std::exception_ptr& Error);

    // The menu's links and folders, exactly as configured; whether they opened is not known.
    void OpenContactPage() const;
    void OpenResultsSite() const;
    static void OpenProgramFolder();
    static void OpenLogFolder();

  private:
    TSettings& FSettings;
    TIniPlaces FIniPlaces;
};
