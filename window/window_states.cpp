// The main window's states during a device session and the error dialog that ends one.

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdint>

#include "assets/model_images.h"
#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/locale_format.h"
#include "session/upload_core.h"
#include "window/main_form.h"

namespace {

// Switches the main window between its session states by showing, hiding and relabelling widgets,
// and passes reset, connect and error requests on to Session, which also holds the plugged-in
// flag. The states build on each other: ShowConnectingPanel sets the starting point, and later
// ones change only some of the widgets, so what they leave alone carries over. ShowIdle hides the
// window and wipes the account fields. The state methods emit WindowStateEntered last, when the
// widgets are already set. The two constants here are positions in the form's alNone icon list.
constexpr int kTrayConnected = 0;
constexpr int kTrayIdle = 1;

QString Caption(appstrings::Id id) {
    return QString::fromStdString(appstrings::Text(id));
}

void SetTrayImage(const TMainForm& form, int index) {
    // value() gives an empty icon while FormCreate has not loaded the image list yet.
    form.TrayIcon->setIcon(form.alNone.value(index));
}

// One step of the three-step progress bar.
void StepProgress(QProgressBar* bar) {
    // Relative to the current value, so it relies on ShowConnectingPanel having set 0: step 1
    // makes it 1, step 2 makes it 2 and completion makes it 3.
    bar->setValue(bar->value() + 1);
}

// The current calendar day in the user's own short date pattern, taken from the platform clock.
QString Today() {
    return QString::fromStdString(
        platform::FormatDate(platform::CalendarDay(platform::CurrentClock().Now()),
                             platform::UserDateTimeFormat().shortDatePattern));
}

}  // namespace

void TMainForm::ResetToIdle() {
    Session.ResetToIdle();
}

void TMainForm::ShowErrorDialog(int ErrorNumber) {
    Session.ShowErrorDialog(ErrorNumber);
}

void TMainForm::ShowConnecting() {
    Session.ShowConnecting();
}

void TMainForm::ClearAccountFields() {
    txtUserName->clear();
    txtPassword->clear();
}

void TMainForm::EnableCloseButton() {
    btnClose->setEnabled(true);
}

// Read from Session on each call, so the window keeps no copy that could drift from it.
bool TMainForm::SessionRunning() const {
    return Session.PodPluggedIn;
}

// Pauses are not counted: one call with false restarts the timer however many pauses came before,
// and the next tick is a full interval away.
void TMainForm::PauseDetection(bool Paused) {
    if (Paused) {
        tmrDetectUSBChanges->stop();
    } else {
        tmrDetectUSBChanges->start();
    }
}

// winId() makes Qt create the native window if there is none yet, so the call can have that effect
// even while the form is hidden.
std::uintptr_t TMainForm::WindowHandle() const {
    return static_cast<std::uintptr_t>(winId());
}

void TMainForm::ShowIdle() {
    SetTrayImage(*this, kTrayIdle);
    hide();
    mnuSerialNumber->setEnabled(false);
    mnuResetDataFlags->setEnabled(false);
    imgDoNotDisconnect->hide();
    btnLogin->hide();
    // Both fields are emptied so that a typed name and password do not reappear when the next
    // session shows the window.
    txtUserName->clear();
    txtPassword->clear();
    btnClose->setEnabled(false);
    emit WindowStateEntered(TWindowState::Idle);
}

void TMainForm::ShowConnectingPanel() {
    SetTrayImage(*this, kTrayConnected);
    pnlConnecting->show();
    pnlPairing->hide();
    btnRegister->hide();
    pnlReadyForDownload->hide();
    btnDownload->hide();
    show();
    mnuSerialNumber->setEnabled(true);
    mnuResetDataFlags->setEnabled(true);
    // Undoes the disabling in ShowUploadingStep1; ShowReadyToUpload shows the button but does not
    // enable it.
    btnDownload->setEnabled(true);
    ProgressBar->setValue(0);
    BringToFront();
    lblDate->setText(Caption(appstrings::SLabelDate) + ": " + Today());
    emit WindowStateEntered(TWindowState::Connecting);
}

void TMainForm::ShowPairing() {
    pnlConnecting->hide();
    btnRegister->show();
    pnlPairing->show();
    txtUserName->setFocus();
    pnlReadyForDownload->hide();
    btnDownload->hide();
    emit WindowStateEntered(TWindowState::Pairing);
}

void TMainForm::ShowReadyToUpload() {
    lblProcessing->setText(Caption(appstrings::SMsgReadyToUpload));
    lblDownloadInfo->setText(Caption(appstrings::SMsgClickUploadToUpdate));
    btnLogin->hide();
    lblDownloadInfo->show();
    imgUploadComplete->hide();
    btnDownload->show();
    pnlConnecting->hide();
    pnlPairing->hide();
    btnRegister->hide();
    btnDownload->setFocus();
    pnlReadyForDownload->show();
    emit WindowStateEntered(TWindowState::ReadyToUpload);
}

void TMainForm::ShowUploadingStep1() {
    // Disabled before messages are processed below, so a second click handled in that pass cannot
    // start another upload.
    btnDownload->setEnabled(false);
    lblProcessing->setText(Caption(appstrings::SMsgReadingData));
    lblDownloadInfo->setText(Caption(appstrings::SMsgDoNotDisconnectStep1));
    imgDoNotDisconnect->show();
    platform::ProcessMessages();  // repaint before the device commands block
    StepProgress(ProgressBar);
    emit WindowStateEntered(TWindowState::UploadingStep1);
}

void TMainForm::ShowReadingProgress(int DayIndex) {
    lblProcessing->setText(Caption(appstrings::SMsgReadingData) + " - " +
                           QString::number(workflow::ReadingPercent(DayIndex)) + "%");
    // Lets the new percentage be painted between days, while the caller still holds the event
    // loop.
    platform::ProcessMessages();
}

void TMainForm::ShowUploadingStep2() {
    StepProgress(ProgressBar);
    lblProcessing->setText(Caption(appstrings::SMsgSendingData));
    lblDownloadInfo->setText(Caption(appstrings::SMsgDoNotDisconnectStep2));
    platform::ProcessMessages();
    emit WindowStateEntered(TWindowState::UploadingStep2);
}

void TMainForm::ShowUploadComplete() {
    StepProgress(ProgressBar);
    lblProcessing->setText(Caption(appstrings::SMsgUploadComplete));
    btnLogin->show();
    btnLogin->setFocus();
    lblDownloadInfo->hide();
    imgUploadComplete->show();
    btnDownload->hide();
    emit WindowStateEntered(TWindowState::UploadComplete);
}

void TMainForm::LoadModelImages(std::uint8_t Model) {
    const std::pair<QLabel*, ModelPicture> pictures[] = {
        {imgDoNotDisconnect, ModelPicture::DoNotDisconnect},
        {imgQuestion, ModelPicture::Question},
        {imgVorbix, ModelPicture::Device},
        {imgVorbixIcon, ModelPicture::Device},
        {imgUploadComplete, ModelPicture::UploadComplete},
    };
    // An empty path ends the loop, whereas a file that fails to load is logged and skipped, so
    // that label keeps its old picture and the others still change.
    for (const auto& [image, picture] : pictures) {
        const QString path = ModelImagePath(Model, picture);
        if (path.isEmpty()) {
            return;  // no pictures for this model: the window keeps the ones it shows
        }
        QPixmap pixmap(path);
        if (pixmap.isNull()) {
            WriteLog("LoadModelImages - cannot load " + path.toStdString(), TLogLevel::ERROR);
            continue;
        }
        image->setPixmap(pixmap);
    }
}

void TMainForm::btnCloseClick() {
    ResetToIdle();
}
