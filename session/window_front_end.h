#pragma once

// What both windows do at each state of a device session, over the widget work each does its
// own way: the session calls ShowState, the window supplies the parts.

#include "session/session.h"

class TWindowFrontEnd : public TSessionFrontEnd {
  public:
    // The state's parts in their order; the account fields go after a pairing (at a plug-in
    // they are empty already), and the close button comes on only in a running session.
    void ShowState(TSessionState State) final;

  protected:
    virtual void ShowIdle() = 0;
    virtual void ShowConnectingPanel() = 0;
    virtual void ShowPairing() = 0;
    virtual void ShowReadyToUpload() = 0;
    virtual void ShowUploadingStep1() = 0;
    virtual void ShowUploadingStep2() = 0;
    virtual void ShowUploadComplete() = 0;
    virtual void ClearAccountFields() = 0;
    virtual void EnableCloseButton() = 0;
    // Whether a device is plugged in for the session: a sequence whose session an unplug ended
    // may still reach Pairing or Ready to upload, on the hidden window.
    virtual bool SessionRunning() const = 0;

  private:
    void EnableCloseInSession();
};
