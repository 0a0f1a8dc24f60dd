#pragma once

#include <deque>
#include <string>
#include <vector>

namespace platform {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageResult { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

// Shows a modal message box and waits until the user closes it.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual MessageResult Show(const MessageBoxRequest& request) = 0;
};

// The facility every caller uses. Until something is installed, boxes go to standard error and
// answer with the first button, which is what a program without a desktop can do.
MessageResult ShowMessageBox(const MessageBoxRequest& request);

// A box whose only answer is OK: there is nothing to look at afterwards.
void ShowOkBox(const std::string& text, const std::string& caption,
               MessageIcon icon = MessageIcon::None);

// Installs `boxes` (not owned) and returns the previous one; nullptr restores the default.
MessageBoxes* InstallMessageBoxes(MessageBoxes* boxes);

// Test seam: records every request and answers from a script; an empty script answers the
// first button (Ok or Yes).
class ScriptedMessageBoxes final : public MessageBoxes {
  public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes() override;
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    MessageResult Show(const MessageBoxRequest& request) override;
    void Answer(MessageResult result) { answers_.push_back(result); }
    const std::vector<MessageBoxRequest>& Shown() const { return shown_; }

  private:
    MessageBoxes* previous_;
    std::deque<MessageResult> answers_;
    std::vector<MessageBoxRequest> shown_;
};

// The first button of a button set: the answer of a box that nobody can click.
MessageResult FirstButtonOf(MessageButtons buttons);

}  // namespace platform
