#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/vx_msg_box.h"
#include "shell/main_form.h"
#include "tools/walkthrough/screen_pictures.h"

namespace platform {
class RecordingShellServices;
}

namespace walkthrough {

// A state or box that did not come, with what was seen instead.
class TWalkFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where a run keeps its things, and the programs it drives.
struct TWalkSetup {
    std::string out;         // the pictures
    std::string dataHome;    // XDG_DATA_HOME of the window
    std::string simulator;   // RMDLL_SIMULATOR
    std::string serviceDir;  // podservice's database and port file
    std::string podsim;
    std::string podservice;
};

// The tray program's window taken through every state of a device session and every box of
// its commands, as a user would: clicks on its buttons and menu items, text typed into its
// edits, the virtual pedometer plugged and unplugged. One picture per state and box.
class TWalkthrough : public QObject {
  public:
    TWalkthrough(TMainForm& Form, platform::RecordingShellServices& Shell, TWalkSetup Setup,
                 bool PicturesFromScreen, std::ostream& Out);
    ~TWalkthrough() override;

    // podservice on 127.0.0.1 port 0 with the walk's account, and the settings that point the
    // window at it. Before the window's FormCreate, which reads them.
    void StartService();
    // Every state and box; throws TWalkFailure at the first one that does not come.
    void Run();
    // From the click on the upload button to Upload complete, without the time the walk spent
    // on its own pictures and answers in between.
    std::optional<qint64> UploadMilliseconds() const { return uploadMs_; }
    // A termination signal: the walk stops at its next wait.
    void Interrupt() { interrupted_ = true; }

  private:
    struct TExpectedBox {
        std::string picture;
        std::string caption;
        std::string text;
        bool textIsPrefix = false;
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        // A service message's box: its "Do not remind me again" is ticked before its OK.
        bool serviceMessage = false;
    };

    void OnStateEntered(TWindowState State);
    void AnswerBox();
    void AnswerServiceMessage(TvxMgsBox1& Box);
    // The small window a balloon opens as where there is no notification area; null if none.
    QWidget* BalloonWindow() const;
    // Pictures the balloon window as `Picture` and closes it with its button; where a
    // notification area shows the balloon, prints its text instead.
    void BalloonPicture(const std::string& Picture, const std::string& Said);
    void Picture(const std::string& name);
    void SavePictures();
    void ReportOpened();

    // Runs the event loop until `reached` or the deadline; then fails with `what` and what the
    // window shows.
    void WaitUntil(const std::string& what, const std::function<bool()>& reached);
    void WaitForState(std::size_t since, TWindowState State);
    void WaitForBoxes();
    void ExpectBox(TExpectedBox Box);
    void CheckNoTrouble();

    void Click(QWidget* Widget);
    void Type(QWidget* Edit, const QString& Text);
    void ChooseFromTrayMenu(QAction* Item);
    void OpenTrayMenu();
    void CloseTrayMenu();

    std::string Podsim(const QStringList& Arguments);
    std::string Podservice(const QStringList& Arguments, const std::string& Input = "");
    std::string RunProgram(const std::string& Program, const QStringList& Arguments,
                           const std::string& Input);
    void StopService();
    std::string Seen() const;
    std::string LastLogError() const;

    void IdleAndTrayMenu();
    void PairingSession();
    void FailedUploadSession();
    void ServiceMessages();
    void ServiceBoxes();

    TMainForm& form_;
    platform::RecordingShellServices& shell_;
    TWalkSetup setup_;
    TScreenPictures pictures_;
    std::ostream& out_;

    QProcess service_;
    int port_ = 0;
    std::string site_;

    std::vector<TWindowState> entered_;
    std::set<std::string> taken_;
    std::vector<std::pair<std::string, QImage>> pending_;
    std::size_t openedSeen_ = 0;

    std::deque<TExpectedBox> boxes_;
    std::vector<std::string> troubles_;  // from inside boxes and sequences, thrown later
    QTimer boxTimer_;
    bool answering_ = false;
    bool interrupted_ = false;  // taking the picture runs the loop, and with it the timer

    QElapsedTimer clock_;
    qint64 ownTimeMs_ = 0;  // pictures and box answers, left out of the upload's timing
    std::optional<qint64> uploadCompleteAt_;
    std::optional<qint64> uploadMs_;
};

// The state's name as the walk reports it.
const char* StateName(TWindowState State);

}  // namespace walkthrough
