/*
 * Fetches the service's messages for the current device and shows those that are due and not yet
 * dismissed. One pass over the messages filters them and sorts them into a queue of boxes and one
 * joined balloon text; the boxes are then shown one after another, and the balloon last.
 * Dismissals are kept in the per-user INI file under a key made from the message ID, which links
 * one run to the next. Failures are logged and not passed on to the caller.
 */
#include "session/show_messages.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "device/orv_device.h"
#include "platform/clock.h"
#include "platform/locale_format.h"
#include "platform/message_box_form.h"
#include "platform/shell_services.h"
#include "service/service_client.h"
#include "service/vorbix_messages.h"

namespace workflow {

namespace {

struct TQueuedBox {
    std::string TitlePart;
    std::string Text;
    std::string Id;
};

}  // namespace

void ShowVorbixMessages(TServiceClient& Service, const TIniPlaces& Places) {
    try {
        TMessageRecipient recipient;
        recipient.ProgramVersion = Split(".", TLogFile::GetVersion(true));
        if (ORVDeviceClass* device = Service.Device()) {
            // Has its own try so that a failed read costs only the serial number, which stays
            // empty in the request and in the recipient.
            try {
                recipient.SerialNumber = device->SerialNumberText();
            } catch (const std::exception& e) {
                // No serial number: the messages for everybody still apply.
                WriteLog(std::string("ShowVorbixMessages - no serial number: ") + e.what(),
                         TLogLevel::ERROR);
            }
        }
        recipient.DeviceModelName = Service.Settings().DeviceModelName;
        const std::vector<TVorbixMessage> messages = Service.GetMessages(recipient.SerialNumber);
        recipient.ShortDatePattern = platform::UserDateTimeFormat().shortDatePattern;
        recipient.Today = platform::CurrentClock().Now();

        std::string balloon;
        std::vector<TQueuedBox> boxes;
        for (const TVorbixMessage& message : messages) {
            const TMessageDue due = MessageDue(message, recipient);
            if (due == TMessageDue::NotDue) {
                continue;
            }
            // The ID becomes part of an INI key, so "17" is stored as "Msg#17"; the key is checked
            // before the first read or write that uses it.
            const std::string key = "Msg#" + message.MessageId;
            // Its dismissal could not be stored: that one message is left out, not the rest.
            if (const std::optional<std::string> problem = TIniFile::KeyProblem(key)) {
                WriteLog("ShowVorbixMessages Error: message '" + message.MessageId +
                             "' skipped: " + *problem,
                         TLogLevel::ERROR);
                continue;
            }
            if (ReadIniBool(Places, ini::kMessagesSettings, key, false, ilUserFolder)) {
                continue;
            }
            // A message with this flag is marked as dismissed before it is shown, so it appears in
            // one run only. If the write throws, the outer handler ends the pass before any box or
            // balloon appears.
            if (message.RemindFlag == "0") {
                WriteIniBool(Places, ini::kMessagesSettings, key, true, ilUserFolder);
            }
            if (message.DisplayKind == "1") {
                balloon += "Msg #" + message.MessageId + ": " + message.MessageText + "\n";
            }
            if (message.DisplayKind == "0") {
                using namespace appstrings;
                boxes.push_back({Text(due == TMessageDue::DuePersonal ? SMsgPersonalMessageTitle
                                                                      : SMsgServiceMessageTitle),
                                 message.MessageText, message.MessageId});
            }
        }

        // Showing waits until the queue is complete because each title needs the total: with two
        // boxes queued, the first title ends in " - 1 of 2 Messages". Messages filtered out above
        // are not counted.
        for (std::size_t n = 0; n < boxes.size(); ++n) {
            const std::string title = boxes[n].TitlePart + " - " + std::to_string(n + 1) + " of " +
                                      std::to_string(boxes.size()) + " Messages";
            // A true result stores the dismissal; otherwise a message whose flag is not "0" has no
            // key written and can come back at the next call.
            if (ShowMessageBoxForm(title, boxes[n].Text)) {
                WriteIniBool(Places, ini::kMessagesSettings, "Msg#" + boxes[n].Id, true,
                             ilUserFolder);
            }
        }
        if (!balloon.empty()) {
            platform::ShowBalloon(appstrings::Text(appstrings::SMsgServiceMessageTitle), balloon);
        }
    } catch (const std::exception& e) {
        WriteLog(std::string("ShowVorbixMessages Error: ") + e.what(), TLogLevel::ERROR);
    }
}

}  // namespace workflow
