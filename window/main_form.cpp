#include "window/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "window/desktop/tray_availability.h"

TMainForm* MainForm = nullptr;

namespace {

using appstrings::Text;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
QString T(appstrings::Id id) {
    return QString::fromStdString(Text(id));
}

// Status labels are purple; the first line of a panel is taller than the second.
QLabel* StatusLabel(QWidget* parent, int x, int y, int width, int height) {
    auto* label = new QLabel(parent);
    label->setGeometry(x, y, width, height);
    label->setStyleSheet("color: #800080;");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* Picture(QWidget* parent, int x, int y, int width, int height) {
    auto* image = new QLabel(parent);
    image->setGeometry(x, y, width, height);
    return image;
}

// The three panels lie on top of each other in the middle band, each at its own place.
QFrame* Panel(QWidget* parent, int x, int y, int width, int height) {
    auto* panel = new QFrame(parent);
    panel->setGeometry(x, y, width, height);
    panel->setFrameShape(QFrame::NoFrame);
    panel->hide();
    return panel;
}

// A tray icon with its 16 x 16 picture and the 32 x 32 one for high-density screens and larger
// trays. Both are added by hand: Qt looks for an @2x file only when the whole application runs
// at a ratio above 1, and a tray on a second, denser screen would get a blurred icon.
QIcon TrayImage(const QString& name) {
    QIcon icon;
    icon.addFile(":/artwork/" + name + ".png");
    icon.addFile(":/artwork/" + name + "@2x.png");
    return icon;
}

// The device pictures are 134 x 120; the account panel's question pictures are 108 x 100 and
// 112 x 78, so their place holds either.
constexpr int kDeviceWidth = 134, kDeviceHeight = 120;
constexpr int kQuestionWidth = 112, kQuestionHeight = 100;
// Text of the upload and processing panels starts beside the device picture, at the progress
// bar's left edge.
constexpr int kStatusLeft = 154, kStatusWidth = 300;

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName("MainForm");
    // The window is its own picture: no frame, no task-bar entry until it is shown.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(510, 314);
    // Sizes are in pixels of the 96-dpi design; a pixel-sized font keeps the labels fitting
    // whatever the desktop's font scaling is.
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);
    CreateComponents();
}

TMainForm::~TMainForm() {
    FormClose();
}

void TMainForm::CreateComponents() {
    imgBackground = Picture(this, 0, 0, 497, 299);
    imgMain = Picture(this, 0, 61, 497, 220);
    CreatePanels();

    // The date line sits at the bottom left of the middle band, the notice in the footer.
    lblDate = new QLabel(this);
    lblDate->setGeometry(16, 257, 300, 16);
    lblcopyright = new QLabel(this);
    lblcopyright->setGeometry(16, 283, 330, 14);

    // The three action buttons share the bottom-right corner; one shows at a time.
    btnDownload = new QPushButton(this);
    btnDownload->setGeometry(386, 260, 97, 25);
    btnLogin = new QPushButton(this);
    btnLogin->setGeometry(346, 260, 137, 25);
    btnLogin->hide();
    btnRegister = new QPushButton(this);
    btnRegister->setGeometry(421, 260, 62, 25);
    btnRegister->hide();
    btnClose = new QPushButton("X", this);
    btnClose->setGeometry(454, 18, 29, 25);
    btnClose->setEnabled(false);
    connect(btnClose, &QPushButton::clicked, this, &TMainForm::btnCloseClick);
    connect(btnDownload, &QPushButton::clicked, this, &TMainForm::btnDownloadClick);
    connect(btnLogin, &QPushButton::clicked, this, &TMainForm::btnLoginClick);
    connect(btnRegister, &QPushButton::clicked, this, &TMainForm::btnRegisterClick);

    CreateMenu();
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setContextMenu(PopupMenu1);

    tmrDetectUSBChanges = new QTimer(this);
    tmrDetectUSBChanges->setInterval(1000);
    connect(tmrDetectUSBChanges, &QTimer::timeout, this, &TMainForm::tmrDetectUSBChangesTimer);
    tmrDetectUSBChanges->start();
    // Started by Init, once the log is there to say what it finds.
    tmrTrayWatch = new QTimer(this);
    connect(tmrTrayWatch, &QTimer::timeout, this, &TMainForm::tmrTrayWatchTimer);
}

void TMainForm::CreatePanels() {
    pnlReadyForDownload = Panel(this, 16, 108, 467, 130);
    imgVorbixIcon = Picture(pnlReadyForDownload, 0, 5, kDeviceWidth, kDeviceHeight);
    lblProcessing = StatusLabel(pnlReadyForDownload, kStatusLeft, 24, kStatusWidth, 21);
    lblDownloadInfo = StatusLabel(pnlReadyForDownload, kStatusLeft, 48, kStatusWidth, 16);
    // The cable and the success picture cover the device picture at its place, the success
    // picture uppermost: it shows over the cable at the end of an upload.
    imgDoNotDisconnect = Picture(pnlReadyForDownload, 0, 5, kDeviceWidth, kDeviceHeight);
    imgDoNotDisconnect->hide();
    imgUploadComplete = Picture(pnlReadyForDownload, 0, 5, kDeviceWidth, kDeviceHeight);
    imgUploadComplete->hide();
    imgDoNotDisconnect->raise();
    imgUploadComplete->raise();
    ProgressBar = new QProgressBar(pnlReadyForDownload);
    ProgressBar->setGeometry(kStatusLeft, 78, kStatusWidth, 20);
    ProgressBar->setRange(0, 3);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    // The processing panel is the only one visible at start.
    pnlConnecting = Panel(this, 16, 111, 467, 130);
    pnlConnecting->show();
    imgVorbix = Picture(pnlConnecting, 0, 5, kDeviceWidth, kDeviceHeight);
    lblInitialProcessing = StatusLabel(pnlConnecting, kStatusLeft, 40, kStatusWidth, 21);
    lblInitialConnecting = StatusLabel(pnlConnecting, kStatusLeft, 64, kStatusWidth, 15);

    pnlPairing = Panel(this, 7, 104, 488, 137);
    imgQuestion = Picture(pnlPairing, 9, 18, kQuestionWidth, kQuestionHeight);
    imgQuestion->setAlignment(Qt::AlignCenter);
    lblInstruction = new QLabel(pnlPairing);
    lblInstruction->setGeometry(135, 10, 345, 16);
    lblUserName = new QLabel(pnlPairing);
    lblUserName->setGeometry(135, 42, 100, 16);
    lblPassword = new QLabel(pnlPairing);
    lblPassword->setGeometry(135, 74, 100, 16);
    for (QLabel* label : {lblInstruction, lblUserName, lblPassword}) {
        label->setStyleSheet("color: black;");
    }
    txtUserName = new QLineEdit(pnlPairing);
    txtUserName->setGeometry(240, 40, 180, 21);
    txtPassword = new QLineEdit(pnlPairing);
    txtPassword->setGeometry(240, 72, 180, 21);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet("lineedit-password-character: 42;");  // '*' for each character
    lblForgotPassword = new QLabel(pnlPairing);
    lblForgotPassword->setGeometry(240, 100, 180, 16);
    lblForgotPassword->setTextFormat(Qt::RichText);
    lblForgotPassword->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(lblForgotPassword, &QLabel::linkActivated, this,
            &TMainForm::lblForgotPasswordLinkClick);
}

void TMainForm::CreateMenu() {
    PopupMenu1 = new QMenu(this);
    Support1 = PopupMenu1->addMenu(QString());
    ContactUs1 = Support1->addAction(QString());
    ConnectionTest1 = Support1->addAction(QString());
    mnuSerialNumber = Support1->addAction(QString());
    mnuSerialNumber->setEnabled(false);
    ShowPodManagerFolder1 = Support1->addAction(QString());
    N2 = Support1->addSeparator();
    mnuResetDataFlags = Support1->addAction(QString());
    mnuResetDataFlags->setEnabled(false);

    // The Debug Level submenu keeps its English captions; its items are radio items.
    DebugLevel1 = Support1->addMenu("Debug Level");
    debugLevelGroup_ = new QActionGroup(this);
    debugLevelGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    auto radio = [this](const char* caption) {
        QAction* item = DebugLevel1->addAction(caption);
        item->setCheckable(true);
        debugLevelGroup_->addAction(item);
        return item;
    };
    dbglvl0 = radio("Error");
    dbglvl1 = radio("Warn");
    dbglvl2 = radio("Info");
    dbglvl3 = radio("Debug");

    OpenLogDirectory1 = PopupMenu1->addAction(QString());
    About1 = PopupMenu1->addAction(QString());
    N1 = PopupMenu1->addSeparator();
    Exit1 = PopupMenu1->addAction(QString());
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);

    ConnectCommand(ContactUs1, &TMainForm::ContactUs1Click);
    ConnectCommand(ConnectionTest1, &TMainForm::ConnectionTest1Click);
    ConnectCommand(mnuSerialNumber, &TMainForm::mnuSerialNumberClick);
    ConnectCommand(ShowPodManagerFolder1, &TMainForm::ShowPodManagerFolder1Click);
    ConnectCommand(mnuResetDataFlags, &TMainForm::mnuResetDataFlagsClick);
    ConnectCommand(dbglvl0, [](TMainForm& form) { form.dbglvlClick(0); });
    ConnectCommand(dbglvl1, [](TMainForm& form) { form.dbglvlClick(1); });
    ConnectCommand(dbglvl2, [](TMainForm& form) { form.dbglvlClick(2); });
    ConnectCommand(dbglvl3, [](TMainForm& form) { form.dbglvlClick(3); });
    ConnectCommand(OpenLogDirectory1, &TMainForm::OpenLogDirectory1Click);
    ConnectCommand(About1, &TMainForm::About1Click);
}

void TMainForm::FormCreate(std::exception_ptr StartLineFailure) {
    earlyStartLine_ = StartLineFailure;
    FormCreate();
}

void TMainForm::FormCreate() {
    Session.PodPluggedIn = false;
    imgBackground->setPixmap(QPixmap(":/artwork/background.png"));
    imgMain->setPixmap(QPixmap(":/artwork/middle_band.png"));
    alNone = {TrayImage("tray_connected"), TrayImage("tray_idle")};
    TrayIcon->setIcon(alNone[1]);
    if (platform::TrayIconCanDock()) {
        TrayIcon->show();
    }
    InstallTrayShellServices();
    ApplyWindowShape();
    Init();
}

void TMainForm::Init() {
    const std::string title = Text(appstrings::SAppTitle);

    Support1->setTitle(T(appstrings::SMenuSupport));
    About1->setText(T(appstrings::SMenuAbout));
    Exit1->setText(T(appstrings::SMenuExit));
    ContactUs1->setText(T(appstrings::SMenuContactUs));
    ConnectionTest1->setText(T(appstrings::SMenuConnectionTest));
    mnuSerialNumber->setText(T(appstrings::SMenuSerialNumber));
    ShowPodManagerFolder1->setText(T(appstrings::SMenuOpenProgramFolder));
    OpenLogDirectory1->setText(T(appstrings::SMenuOpenLogFolder));
    mnuResetDataFlags->setText(T(appstrings::SMenuResetDataFlags));

    lblcopyright->setText(Q(TProgramShell::ProductNotice()));
    lblInstruction->setText(T(appstrings::SMsgEnterCredentials));
    lblUserName->setText(T(appstrings::SLabelUserName));
    lblPassword->setText(T(appstrings::SLabelPassword));
    Session.WM_PodPluggedIn = false;
    setWindowTitle(Q(title));
    btnDownload->setText(T(appstrings::SButtonUpload));
    btnLogin->setText(T(appstrings::SButtonViewResults));
    btnRegister->setText(T(appstrings::SButtonRegister));
    lblInitialConnecting->setText(T(appstrings::SMsgConnectingToSite));
    lblInitialProcessing->setText(T(appstrings::SMsgInProgress));
    // Built once, with the session, which also puts it back after each session.
    Session.ServiceClient.ResetUserAgent();
    btnClose->setEnabled(false);
    DeviceUsed = kRM270.Number;

    if (!earlyStartLine_) {
        Shell.StartLog();
    } else if (*earlyStartLine_) {
        std::rethrow_exception(*earlyStartLine_);
    }
    TrayIcon->setToolTip(Q(TProgramShell::TrayHint()));
    LoadConfiguration();

    if (const auto link = Shell.ForgotPasswordLink()) {
        lblForgotPassword->setText(
            QString("<a href=\"%1\">%2</a>")
                .arg(Q(link->Url).toHtmlEscaped(), Q(link->Text).toHtmlEscaped()));
        lblForgotPassword->show();
    } else {
        lblForgotPassword->hide();
    }

    SetupDevice(DeviceUsed);
    StartDeviceNotices();
    StartTrayWatch();
    ShowWelcomeMessage();
}

void TMainForm::LoadConfiguration() {
    Shell.LoadConfiguration();
    CheckDebugLevelItem(DBG_LVL);
}

void TMainForm::CheckDebugLevelItem(int level) {
    QAction* items[] = {dbglvl0, dbglvl1, dbglvl2, dbglvl3};
    if (level >= 0 && level <= 3) {
        items[level]->setChecked(true);
        return;
    }
    // An exclusive group cannot be emptied by unchecking; lift the rule for a moment.
    debugLevelGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (QAction* item : items)
        item->setChecked(false);
    debugLevelGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

void TMainForm::BringToFront() {
    if (!isVisible()) {
        return;  // idle in the tray: there is no window to bring forward
    }
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void TMainForm::showEvent(QShowEvent* event) {
    // Before the window is mapped, so that it opens there; a desktop without a window manager
    // would leave it at the screen's corner.
    if (!event->spontaneous()) {
        QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        if (where != nullptr) {
            move(where->availableGeometry().center() - rect().center());
        }
    }
    QWidget::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    QCoreApplication::quit();
}

void TMainForm::FormClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    tmrTrayWatch->stop();
    StopPlugDetection();
    Shell.CloseLog();
}

void TMainForm::Exit1Click() {
    close();
}
