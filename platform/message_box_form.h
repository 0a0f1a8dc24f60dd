#pragma once

#include <deque>
#include <string>
#include <vector>

// The service-message box (TvxMgsBox1): a modal box with the message, its links and a "Do not
// remind me again" check box. The service operations reach it through this facility; the GUI
// installs the Qt form, tests a scripted double.
class TMessageBoxForms {
  public:
    virtual ~TMessageBoxForms() = default;
    // Shows the box modally; whether the check box was checked when it closed, however it
    // was closed.
    virtual bool ShowModal(const std::string& Title, const std::string& MessageText) = 0;
};

// Through the installed forms. Until something is installed, the message goes to standard
// output and the answer is "not checked", which is what a program without a desktop can do.
bool ShowMessageBoxForm(const std::string& Title, const std::string& MessageText);

// Installs `forms` (not owned) and returns the previous one; nullptr restores the default.
TMessageBoxForms* InstallMessageBoxForms(TMessageBoxForms* forms);

// Test seam: records every box and answers the check box from a script; an empty script
// answers "not checked".
class ScriptedMessageBoxForms final : public TMessageBoxForms {
  public:
    struct Shown {
        std::string title;
        std::string text;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    ScriptedMessageBoxForms();
    ~ScriptedMessageBoxForms() override;
    ScriptedMessageBoxForms(const ScriptedMessageBoxForms&) = delete;
    ScriptedMessageBoxForms& operator=(const ScriptedMessageBoxForms&) = delete;

    bool ShowModal(const std::string& Title, const std::string& MessageText) override;
    void Answer(bool checked) { answers_.push_back(checked); }
    const std::vector<Shown>& Boxes() const { return shown_; }

  private:
    TMessageBoxForms* previous_;
    std::deque<bool> answers_;
    std::vector<Shown> shown_;
};
