#include "workflow/error_dialog.h"

#include "shell/appstrings.h"

namespace workflow {

std::optional<TErrorDialog> ErrorDialogFor(int Number) {
    using namespace appstrings;
    // Each part but the last brings its own two line breaks, so the parts join as they are.
    std::string text;
    switch (Number) {
        case 5001:
        case 5002:
            text = Text(SMsgConnErrorIntro) + Text(SMsgConnErrorCheck1) +
                   Text(SMsgConnErrorCheck2) + Text(SMsgConnErrorCheck3) + Text(SMsgConnErrorThen);
            break;
        case 5003:
        case 5004:
        case 5005:
            text = Text(SMsgErrorIntro) + Text(SMsgErrorTipReplug) + Text(SMsgErrorTipPort) +
                   Text(SMsgErrorTipCable) + Text(SMsgErrorContactHint);
            break;
        default:
            return std::nullopt;
    }
    return TErrorDialog{
        Text(SAppTitle) + " " + Text(SMsgErrorCaption) + ": " + std::to_string(Number), text};
}

}  // namespace workflow
