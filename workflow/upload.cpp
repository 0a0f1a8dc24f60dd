// The upload button: the shared upload core with the window's states, its pauses and its error
// dialog around it.

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "shell/logfile.h"
#include "shell/main_form.h"
#include "workflow/upload_core.h"

namespace {

// A day uploaded before still takes this long, so the reading step shows each day's percentage.
constexpr int kSkippedDayPause = 250;

}  // namespace

void TMainForm::btnDownloadClick() {
    using TStage = workflow::TUploadProgress::TStage;
    const auto running = SequenceRuns();
    if (!ORVDevice) {
        WriteLog("Error on upload: no device object", TLogLevel::ERROR);
        ShowErrorDialog(workflow::kErrorUpload);
        return;
    }
    const auto progress = [this](const workflow::TUploadProgress& step) {
        switch (step.Stage) {
            case TStage::Reading:
                ShowUploadingStep1();
                break;
            case TStage::ReadingDay:
                ShowReadingProgress(step.DayIndex);
                if (step.Skipped) {
                    platform::Sleep(kSkippedDayPause);
                }
                break;
            case TStage::Sending:
                ShowUploadingStep2();
                break;
            case TStage::Done:
                // Also after a refusal: the days stay unflagged and go out at the next upload.
                ShowUploadComplete();
                break;
        }
    };
    try {
        const workflow::TUploadRequest request{.DeviceModelName = DeviceModelName,
                                               .Places = FIniPlaces,
                                               .ShowDateWarning = &ShowDateWarning};
        static_cast<void>(workflow::UploadDays(*ORVDevice, ServiceClient, request,
                                               platform::CurrentClock(), progress));
    } catch (const workflow::EUploadError&) {
        // The core has logged "Error on upload: " with the cause; the user sees one number.
        ShowErrorDialog(workflow::kErrorUpload);
    }
}
