// The main window's states during a device session, as the session puts it in them, and the
// model pictures.

#include "win32/main_form.h"
// windows.h (through main_form.h) first: commctrl.h relies on its types.
#include <commctrl.h>

#include "assets/model_table.h"
#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/locale_format.h"
#include "session/upload_core.h"
#include "win32/desktop/tray_icon.h"

namespace win32 {

namespace {

using appstrings::Text;

// These two index alNone and are the values TrayImage() reports, so they must keep the order of
// that array.
constexpr int kTrayConnected = 0;
constexpr int kTrayIdle = 1;

// SW_SHOWNA makes a control visible without activating it, so the states choose the focus
// themselves with SetFocus.
void Show(HWND Control, bool Visible) {
    ::ShowWindow(Control, Visible ? SW_SHOWNA : SW_HIDE);
}

std::string Today() {
    return platform::FormatDate(platform::CalendarDay(platform::CurrentClock().Now()),
                                platform::UserDateTimeFormat().shortDatePattern);
}

}  // namespace

void TMainForm::ClearAccountFields() {
    ::SetWindowTextW(txtUserName, L"");
    ::SetWindowTextW(txtPassword, L"");
}

void TMainForm::EnableCloseButton() {
    ::EnableWindow(btnClose, TRUE);
}

bool TMainForm::SessionRunning() const {
    return Session.PodPluggedIn;
}

// SetTimer with an identifier already in use replaces that timer, so resuming twice still leaves
// one, and its full second starts again. KillTimer does not withdraw a WM_TIMER already in the
// queue, so one last tick can arrive after a pause.
void TMainForm::PauseDetection(bool Paused) {
    if (Paused) {
        ::KillTimer(FHandle, kDetectionTimer);
    } else {
        ::SetTimer(FHandle, kDetectionTimer, kDetectionInterval, nullptr);
    }
}

std::uintptr_t TMainForm::WindowHandle() const {
    return reinterpret_cast<std::uintptr_t>(FHandle);
}

// The index is kept even while there is no tray icon, so TrayImage() is right before FormCreate
// too. It is not checked here: alNone has two entries, so only 0 and 1 are valid.
void TMainForm::SetTrayImage(int Index) {
    FTrayImage = Index;
    if (TrayIcon) {
        TrayIcon->SetIcon(alNone[Index]);
    }
}

void TMainForm::EnableDeviceMenuItems(bool Enabled) {
    const UINT state = MF_BYCOMMAND | (Enabled ? MF_ENABLED : MF_GRAYED);
    ::EnableMenuItem(Support1, idSerialNumber, state);
    ::EnableMenuItem(Support1, idResetDataFlags, state);
}

// ShowConnectingPanel sets the bar to 0, and each upload state then moves it by one: 1 in
// ShowUploadingStep1, 2 in ShowUploadingStep2, 3 in ShowUploadComplete.
void TMainForm::StepProgress() {
    const auto position = ::SendMessageW(ProgressBar, PBM_GETPOS, 0, 0);
    ::SendMessageW(ProgressBar, PBM_SETPOS, static_cast<WPARAM>(position + 1), 0);
}

void TMainForm::BringToFront() {
    if (::IsIconic(FHandle)) {
        ::ShowWindow(FHandle, SW_RESTORE);
    }
    ::SetForegroundWindow(FHandle);
}

// The panels stay as the last session left them, hidden with the window; ShowConnectingPanel sets
// them again for the next device. Emptying the fields keeps one user's name and password from
// showing at the next pairing. The close button stays disabled until EnableCloseButton.
void TMainForm::ShowIdle() {
    SetTrayImage(kTrayIdle);
    ::ShowWindow(FHandle, SW_HIDE);
    EnableDeviceMenuItems(false);
    Show(imgDoNotDisconnect, false);
    Show(btnLogin, false);
    ::SetWindowTextW(txtUserName, L"");
    ::SetWindowTextW(txtPassword, L"");
    ::EnableWindow(btnClose, FALSE);
}

// Also undoes the last upload: the download button that ShowUploadingStep1 disabled works again
// and the progress bar returns to 0.
void TMainForm::ShowConnectingPanel() {
    SetTrayImage(kTrayConnected);
    Show(pnlConnecting, true);
    Show(pnlPairing, false);
    Show(btnRegister, false);
    Show(pnlReadyForDownload, false);
    Show(btnDownload, false);
    // Placed at the centre each time it opens, as it was at creation.
    if (!::IsWindowVisible(FHandle)) {
        // Only a hidden window is moved, so one that is already open stays where the user put it.
        CentreOnDesktop();
    }
    ::ShowWindow(FHandle, SW_SHOW);
    EnableDeviceMenuItems(true);
    ::EnableWindow(btnDownload, TRUE);
    ::SendMessageW(ProgressBar, PBM_SETPOS, 0, 0);
    BringToFront();
    SetText(lblDate, Text(appstrings::SLabelDate) + ": " + Today());
}

void TMainForm::ShowPairing() {
    Show(pnlConnecting, false);
    Show(btnRegister, true);
    Show(pnlPairing, true);
    ::SetFocus(txtUserName);
    Show(pnlReadyForDownload, false);
    Show(btnDownload, false);
}

// Brings back the hint and hides the completion picture that ShowUploadComplete swapped for it.
// The button is shown before it takes the focus, so the keyboard acts on something visible.
void TMainForm::ShowReadyToUpload() {
    SetText(lblProcessing, Text(appstrings::SMsgReadyToUpload));
    SetText(lblDownloadInfo, Text(appstrings::SMsgClickUploadToUpdate));
    Show(btnLogin, false);
    Show(lblDownloadInfo, true);
    Show(imgUploadComplete, false);
    Show(btnDownload, true);
    Show(pnlConnecting, false);
    Show(pnlPairing, false);
    Show(btnRegister, false);
    ::SetFocus(btnDownload);
    Show(pnlReadyForDownload, true);
}

// The button is disabled before ProcessMessages, which dispatches waiting input: a second click in
// the queue would otherwise start another upload inside this one.
void TMainForm::ShowUploadingStep1() {
    ::EnableWindow(btnDownload, FALSE);
    SetText(lblProcessing, Text(appstrings::SMsgReadingData));
    SetText(lblDownloadInfo, Text(appstrings::SMsgDoNotDisconnectStep1));
    Show(imgDoNotDisconnect, true);
    platform::ProcessMessages();  // repaint before the device commands block
    StepProgress();
}

void TMainForm::ShowReadingProgress(int DayIndex) {
    SetText(lblProcessing, Text(appstrings::SMsgReadingData) + " - " +
                               std::to_string(workflow::ReadingPercent(DayIndex)) + "%");
    // Lets the new percentage be painted between two reads. Other handlers of the window can run
    // inside this call.
    platform::ProcessMessages();
}

void TMainForm::ShowUploadingStep2() {
    StepProgress();
    SetText(lblProcessing, Text(appstrings::SMsgSendingData));
    SetText(lblDownloadInfo, Text(appstrings::SMsgDoNotDisconnectStep2));
    platform::ProcessMessages();
}

// The focus moves to the login button before the download button is hidden, so it is not left on
// an invisible control.
void TMainForm::ShowUploadComplete() {
    StepProgress();
    SetText(lblProcessing, Text(appstrings::SMsgUploadComplete));
    Show(btnLogin, true);
    ::SetFocus(btnLogin);
    Show(lblDownloadInfo, false);
    Show(imgUploadComplete, true);
    Show(btnDownload, false);
}

void TMainForm::LoadModelImages(std::uint8_t Model) {
    const std::pair<HWND, ModelPicture> pictures[] = {
        {imgDoNotDisconnect, ModelPicture::DoNotDisconnect},
        {imgQuestion, ModelPicture::Question},
        {imgVorbix, ModelPicture::Device},
        {imgVorbixIcon, ModelPicture::Device},
        {imgUploadComplete, ModelPicture::UploadComplete},
    };
    // The device picture is loaded twice, once for each control that shows it, so the two do not
    // share a bitmap handle.
    for (const auto& [image, picture] : pictures) {
        const TModelImage* entry = FindModelImage(Model, picture);
        if (entry == nullptr) {
            return;  // no pictures for this model: the window keeps the ones it shows
        }
        const auto bitmap = static_cast<HBITMAP>(::LoadImageW(
            FInstance, MAKEINTRESOURCEW(entry->Resource), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        // A failed load costs only this picture, and its control keeps the old one; a missing
        // table entry above ends the whole loop.
        if (bitmap == nullptr) {
            WriteLog(
                "LoadModelImages - cannot load bitmap resource " + std::to_string(entry->Resource),
                TLogLevel::ERROR);
            continue;
        }
        SetPicture(image, bitmap);
    }
}

}  // namespace win32
