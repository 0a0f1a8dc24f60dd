#pragma once

#include "platform/message_box.h"

namespace platform {

// Message boxes as modal QMessageBox dialogs; needs a QApplication.
class QtMessageBoxes final : public MessageBoxes {
  public:
    MessageResult Show(const MessageBoxRequest& request) override;
};

}  // namespace platform
