/*
 * Translates each session state into the display steps that the derived window supplies, adding
 * the steps that depend on the session itself.
 */
#include "session/window_front_end.h"

void TWindowFrontEnd::ShowState(TSessionState State) {
    // There is no default case, so a compiler can warn when a new state is not handled.
    switch (State) {
        case TSessionState::Idle:
            ShowIdle();
            break;
        case TSessionState::Connecting:
            ShowConnectingPanel();
            break;
        case TSessionState::Pairing:
            ShowPairing();
            EnableCloseInSession();
            break;
        case TSessionState::ReadyToUpload:
            // Cleared before the panel changes, so the typed account does not linger in hidden
            // fields.
            ClearAccountFields();
            ShowReadyToUpload();
            EnableCloseInSession();
            break;
        case TSessionState::UploadingStep1:
            ShowUploadingStep1();
            break;
        case TSessionState::UploadingStep2:
            ShowUploadingStep2();
            break;
        case TSessionState::UploadComplete:
            ShowUploadComplete();
            break;
    }
}

void TWindowFrontEnd::EnableCloseInSession() {
    // The close button stays off on a window that Idle hid, as Idle left it.
    if (SessionRunning()) {
        EnableCloseButton();
    }
}
