/*
 * Turns a message request into a modal QMessageBox and the button pressed back into a
 * MessageResult. Two helpers map the request's buttons and icon to Qt's. Show returns only once
 * the box is answered, but exec runs an event loop of its own, so timers and other events are
 * still handled meanwhile.
 */
#include "window/desktop/qt_message_boxes.h"

#include <QMessageBox>
#include <QString>

namespace platform {

namespace {

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached by a value outside the cases above; one OK button keeps the box answerable.
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageResult QtMessageBoxes::Show(const MessageBoxRequest& request) {
    QMessageBox box(IconOf(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), ButtonsOf(request.buttons));
    // By default Qt guesses the format, and a text that looks like HTML would be shown as markup.
    box.setTextFormat(Qt::PlainText);
    // Escape counts as a button too: Cancel where there is one, No in a Yes/No box, OK where it
    // stands alone.
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return MessageResult::Cancel;
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        default:
            return MessageResult::Ok;
    }
}

}  // namespace platform
