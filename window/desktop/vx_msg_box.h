#pragma once

#include <QDialog>
#include <string>

#include "platform/message_box_form.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

// The service-message box: the message with its links, a "Do not remind me again" check box
// and an OK button, in a fixed dialog of 419 x 204 pixels centred on the screen.
class TvxMgsBox1 : public QDialog {
    Q_OBJECT

  public:
    explicit TvxMgsBox1(QWidget* Owner = nullptr);

    // The message as the service sent it; its <a href> anchors become links.
    void SetMessageText(const std::string& MessageText);

    QPushButton* btnOK = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* LinkLabel1 = nullptr;

    // Opens `Link` through the desktop when it is a web or mail target; anything else
    // (a file, a program) is refused and logged.
    void LinkLabel1LinkClick(const QString& Link);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormCreate();
    void btnOKClick();
};

// The Qt form behind ShowMessageBoxForm: each box is a new TvxMgsBox1 owned by `Owner` (the
// main window), shown modally and freed before the call returns.
class TQtMessageBoxForms final : public TMessageBoxForms {
  public:
    explicit TQtMessageBoxForms(QWidget* Owner) : FOwner(Owner) {}
    bool ShowModal(const std::string& Title, const std::string& MessageText) override;

  private:
    QWidget* FOwner;
};
