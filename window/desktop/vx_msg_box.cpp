/*
 * Builds the service-message dialog in code and runs it modally, with the check box as its answer.
 * ShowModal creates the box, fills in title and message, waits in exec and then reads the check
 * box. A link the user activates comes back through LinkLabel1LinkClick, which opens only what
 * IsOpenableLink accepts and logs the rest when there is a log.
 */
#include "window/desktop/vx_msg_box.h"

#include <QCheckBox>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "core/logfile.h"
#include "platform/shell_services.h"
#include "service/message_text.h"

TvxMgsBox1::TvxMgsBox1(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    FormCreate();
}

void TvxMgsBox1::FormCreate() {
    // Sized in pixels, not in the font's units, so the layout holds whatever the desktop's
    // font scaling.
    setFixedSize(419, 204);
    setFont(QFont("Tahoma", 8));

    btnOK = new QPushButton("&OK", this);
    btnOK->setGeometry(320, 166, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    CheckBox1 = new QCheckBox("Do not remind me again", this);
    CheckBox1->setGeometry(24, 174, 185, 17);
    CheckBox1->setChecked(false);

    LinkLabel1 = new QLabel(this);
    LinkLabel1->setGeometry(24, 24, 371, 129);
    QFont linkFont("Tahoma");
    linkFont.setPixelSize(13);
    LinkLabel1->setFont(linkFont);
    LinkLabel1->setWordWrap(true);
    LinkLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LinkLabel1->setTextFormat(Qt::RichText);
    // Links go through LinkLabel1LinkClick only, never straight to the desktop.
    LinkLabel1->setOpenExternalLinks(false);
    LinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(LinkLabel1, &QLabel::linkActivated, this,
            [this](const QString& link) { LinkLabel1LinkClick(link); });

    setTabOrder(btnOK, CheckBox1);
    setTabOrder(CheckBox1, LinkLabel1);
    // Focus starts on OK, so the keyboard can dismiss the box at once.
    btnOK->setFocus();
}

void TvxMgsBox1::SetMessageText(const std::string& MessageText) {
    // The label is set to rich text, so the message has to be turned into HTML first.
    LinkLabel1->setText(QString::fromStdString(MessageTextToHtml(MessageText)));
}

void TvxMgsBox1::btnOKClick() {
    accept();
}

void TvxMgsBox1::LinkLabel1LinkClick(const QString& Link) {
    const std::string target = Link.toStdString();
    if (IsOpenableLink(target)) {
        platform::OpenUrl(target);
        return;
    }
    if (LogFile) {
        // Writing the log may throw, and an exception must not escape from a slot into Qt's event
        // loop.
        try {
            LogFile->Write("TvxMgsBox1 - link not opened: " + target, TLogLevel::WARN);
        } catch (const std::exception&) {
            // Nothing to tell: the link simply does not open.
        }
    }
}

void TvxMgsBox1::showEvent(QShowEvent* event) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Subtracts the dialog's own centre to get its top left corner. In a free area of 1920 x
        // 1040 at 0,0 the centre is 959,519 and the dialog's is 209,101, so it moves to 750,418.
        // Without a primary screen the position is left as it is.
        move(area.center() - rect().center());
    }
    QDialog::showEvent(event);
}

bool TQtMessageBoxForms::ShowModal(const std::string& Title, const std::string& MessageText) {
    TvxMgsBox1 box(FOwner);
    box.setWindowTitle(QString::fromStdString(Title));
    box.SetMessageText(MessageText);
    box.exec();
    // The result of exec is not looked at: a ticked box counts whether the dialog ended by OK,
    // Escape or its close button.
    return box.CheckBox1->isChecked();
}
