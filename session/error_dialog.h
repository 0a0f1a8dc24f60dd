#pragma once

// The error dialog's caption and text for an error number, without the box itself: the main
// window shows them in its message box, podctl prints the text.

#include <optional>
#include <string>

namespace workflow {

struct TErrorDialog {
    std::string Caption;
    std::string Text;
};

// The texts of the error numbers (TErrorNumber, core/pod_failure.h): 5001 and 5002 get the
// connection text, 5003 to 5005 the device text; the caption is the application title,
// "Erreur", and the number ("Gestionnaire Vorbix Erreur: 5003"). Any other number has no dialog.
std::optional<TErrorDialog> ErrorDialogFor(int Number);

}  // namespace workflow
