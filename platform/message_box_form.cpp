/*
 * Passes service messages to the implementation that gForms points at, with a console one as the
 * fallback, so the pointer is never null. A scripted double installs itself when constructed and
 * puts its predecessor back when destroyed, so doubles must be nested.
 */
#include "platform/message_box_form.h"

#include <cstdio>

namespace {

class ConsoleMessageBoxForms final : public TMessageBoxForms {
  public:
    bool ShowModal(const std::string& Title, const std::string& MessageText) override {
        std::fprintf(stdout, "%s\n%s\n\n", Title.c_str(), MessageText.c_str());
        // Redirected standard output is usually buffered; flushing makes the message appear now,
        // not at exit.
        std::fflush(stdout);
        return false;
    }
};

ConsoleMessageBoxForms kConsoleForms;
TMessageBoxForms* gForms = &kConsoleForms;

}  // namespace

bool ShowMessageBoxForm(const std::string& Title, const std::string& MessageText) {
    return gForms->ShowModal(Title, MessageText);
}

TMessageBoxForms* InstallMessageBoxForms(TMessageBoxForms* forms) {
    TMessageBoxForms* previous = gForms;
    gForms = forms ? forms : &kConsoleForms;
    // Hides the default behind nullptr, which installs it again when passed back.
    return previous == &kConsoleForms ? nullptr : previous;
}

ScriptedMessageBoxForms::ScriptedMessageBoxForms() : previous_(InstallMessageBoxForms(this)) {}
ScriptedMessageBoxForms::~ScriptedMessageBoxForms() {
    InstallMessageBoxForms(previous_);
}

bool ScriptedMessageBoxForms::ShowModal(const std::string& Title, const std::string& MessageText) {
    shown_.push_back({Title, MessageText});
    if (answers_.empty()) {
        return false;
    }
    bool checked = answers_.front();
    answers_.pop_front();
    return checked;
}
