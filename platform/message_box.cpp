/*
 * Sends message boxes through one shared pointer, gBoxes, which starts at the console
 * implementation and is swapped by InstallMessageBoxes. ShowOkBox calls ShowMessageBox, which
 * forwards to whatever is installed at that moment. The pointer is never null, so no caller has to
 * check it.
 */
#include "platform/message_box.h"

#include <cstdio>

namespace platform {

namespace {

class ConsoleMessageBoxes final : public MessageBoxes {
  public:
    MessageResult Show(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return FirstButtonOf(request.buttons);
    }
};

ConsoleMessageBoxes kConsoleBoxes;
MessageBoxes* gBoxes = &kConsoleBoxes;

}  // namespace

MessageResult FirstButtonOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            return MessageResult::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return MessageResult::Yes;
    }
    return MessageResult::Ok;
}

MessageResult ShowMessageBox(const MessageBoxRequest& request) {
    return gBoxes->Show(request);
}

void ShowOkBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    static_cast<void>(ShowMessageBox({text, caption, MessageButtons::Ok, icon}));
}

MessageBoxes* InstallMessageBoxes(MessageBoxes* boxes) {
    MessageBoxes* previous = gBoxes;
    gBoxes = boxes ? boxes : &kConsoleBoxes;
    // The default is reported as nullptr, so passing the result back to this function restores the
    // earlier state in either case.
    return previous == &kConsoleBoxes ? nullptr : previous;
}

ScriptedMessageBoxes::ScriptedMessageBoxes() : previous_(InstallMessageBoxes(this)) {}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    // Nested instances must end in reverse order of construction, because each puts back the
    // pointer it found.
    InstallMessageBoxes(previous_);
}

MessageResult ScriptedMessageBoxes::Show(const MessageBoxRequest& request) {
    // Recorded before an answer is chosen, so unscripted boxes are listed too.
    shown_.push_back(request);
    if (answers_.empty()) {
        return FirstButtonOf(request.buttons);
    }
    MessageResult answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace platform
