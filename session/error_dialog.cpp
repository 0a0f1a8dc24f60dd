/*
 * Sorts error numbers into two groups, one sharing the connection advice and one the device
 * advice, and joins the chosen group's text parts under a caption that carries the number.
 */
#include "session/error_dialog.h"

#include "core/appstrings.h"
#include "core/pod_failure.h"

namespace workflow {

std::optional<TErrorDialog> ErrorDialogFor(int Number) {
    using namespace appstrings;
    // Each part but the last brings its own two line breaks, so the parts join as they are.
    std::string text;
    switch (static_cast<TErrorNumber>(Number)) {
        case TErrorNumber::Network:
        case TErrorNumber::BadReply:
            text = Text(SMsgConnErrorIntro) + Text(SMsgConnErrorCheck1) +
                   Text(SMsgConnErrorCheck2) + Text(SMsgConnErrorCheck3) + Text(SMsgConnErrorThen);
            break;
        case TErrorNumber::DeviceCommand:
        case TErrorNumber::Upload:
        case TErrorNumber::NoSerialIssued:
            text = Text(SMsgErrorIntro) + Text(SMsgErrorTipReplug) + Text(SMsgErrorTipPort) +
                   Text(SMsgErrorTipCable) + Text(SMsgErrorContactHint);
            break;
        // An empty optional, not an empty text, marks a number without a dialog:
        // TSession::ShowErrorDialog then skips the box but still resets the session.
        default:
            return std::nullopt;
    }
    return TErrorDialog{
        Text(SAppTitle) + " " + Text(SMsgErrorCaption) + ": " + std::to_string(Number), text};
}

}  // namespace workflow
