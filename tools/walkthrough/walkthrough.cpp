/*
 * Plays the user of the PodManager window and fails when the window does something else than
 * expected. Run goes through the sessions in order: each step queues the boxes it expects, acts
 * with podsim, podservice or synthetic clicks, and waits in WaitUntil. Meanwhile the window's
 * state signal and a timer call back into the walk, take pictures and answer modal boxes. These
 * callbacks do not throw but collect texts in `troubles_`, which the next wait or click raises as
 * a TWalkFailure. Expected boxes must be queued before the action that opens them, and positions
 * in `entered_` noted before the states they wait for.
 */
#include "tools/walkthrough/walkthrough.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/files.h"
#include "platform/shell_services.h"
#include "shell/appstrings.h"
#include "shell/logfile.h"
#include "workflow/error_dialog.h"

namespace walkthrough {

namespace fs = std::filesystem;

namespace {

// Generous: a loaded machine runs the driver library, podservice and the window side by side.
constexpr int kDeadlineMs = 20000;
// Applies separately to starting a program, to its end, and to the service's port file.
constexpr int kProgramDeadlineMs = 20000;
constexpr int kBoxPollMs = 20;

// StartService creates this account and PairingSession types it in.
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret";
constexpr const char* kPod = "pod";
// Half the days uploaded before, so that the reset has something to clear.
constexpr const char* kFlagsBefore = "11111110000000";
// One character a day, fourteen days: what the reset must leave behind, and below it what a
// finished upload must.
constexpr const char* kNoFlags = "00000000000000";
constexpr const char* kAllFlags = "11111111111111";

std::string Str(const QString& text) {
    return text.toStdString();
}

// The short-lived states, which only a picture taken as they are entered can show.
const char* TransientPicture(TWindowState state) {
    // Null for the states that last; the steps of the walk picture those themselves when they get
    // there.
    switch (state) {
        case TWindowState::Connecting:
            return "02-connecting";
        case TWindowState::UploadingStep1:
            return "05-uploading-step-1";
        case TWindowState::UploadingStep2:
            return "06-uploading-step-2";
        default:
            return nullptr;
    }
}

// Empty while the file is not there (yet): the callers wait for it or report that.
std::string ReadWhole(const std::string& path) {
    // ReadWholeFile returns an error, so true means failure. An empty file and a missing one look
    // the same to the callers.
    platform::FileContents contents;
    return platform::ReadWholeFile(path, contents) ? std::string() : contents.Text;
}

}  // namespace

// For failure texts. Without a default case a compiler can warn about a state that was added and
// has no name here; "?" is left for values outside the enumeration.
const char* StateName(TWindowState State) {
    switch (State) {
        case TWindowState::Idle:
            return "Idle";
        case TWindowState::Connecting:
            return "Connecting";
        case TWindowState::Pairing:
            return "Pairing";
        case TWindowState::ReadyToUpload:
            return "Ready to upload";
        case TWindowState::UploadingStep1:
            return "Uploading step 1";
        case TWindowState::UploadingStep2:
            return "Uploading step 2";
        case TWindowState::UploadComplete:
            return "Upload complete";
    }
    return "?";
}

TWalkthrough::TWalkthrough(TMainForm& Form, platform::RecordingShellServices& Shell,
                           TWalkSetup Setup, bool PicturesFromScreen, std::ostream& Out)
    : form_(Form),
      shell_(Shell),
      setup_(std::move(Setup)),
      pictures_(PicturesFromScreen),
      out_(Out) {
    // Runs through the whole walk; times are differences between two readings of it.
    clock_.start();
    // Both objects live in one thread, so the slot runs directly inside the window's change of
    // state and its picture shows just that state.
    connect(&form_, &TMainForm::WindowStateEntered, this,
            [this](TWindowState state) { OnStateEntered(state); });
    // Boxes are modal: they run their own loop, in which this timer finds and answers them.
    boxTimer_.setInterval(kBoxPollMs);
    connect(&boxTimer_, &QTimer::timeout, this, [this] { AnswerBox(); });
    boxTimer_.start();
}

TWalkthrough::~TWalkthrough() {
    // Also stops the service when a failure ends the walk early.
    StopService();
}

// --- the programs beside the window ---------------------------------------------------------

std::string TWalkthrough::RunProgram(const std::string& Program, const QStringList& Arguments,
                                     const std::string& Input) {
    // Blocks without running the window's event loop: what the window makes of a plugged or
    // unplugged pod is seen once a later wait runs the loop.
    QProcess process;
    process.start(QString::fromStdString(Program), Arguments);
    // Names the call in failure texts. `Input` is left out of it, which keeps a password sent that
    // way out of the message.
    const std::string line = fs::path(Program).filename().string() + " " + Str(Arguments.join(' '));
    if (!process.waitForStarted(kProgramDeadlineMs))
        throw TWalkFailure("cannot start " + line + ": " + Str(process.errorString()));
    process.write(Input.data(), static_cast<qint64>(Input.size()));
    // Gives the program an end of file, so that one reading its input to the end does not hang.
    process.closeWriteChannel();
    if (!process.waitForFinished(kProgramDeadlineMs)) {
        process.kill();
        // Waits for the killed process, so that the QProcess is not destroyed while it still runs.
        process.waitForFinished();
        throw TWalkFailure(line + " did not end within " +
                           std::to_string(kProgramDeadlineMs / 1000) + " s");
    }
    // The exit code means something only after a normal exit, so a crash is checked for
    // separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw TWalkFailure(line + " failed (exit " + std::to_string(process.exitCode()) +
                           "): " + process.readAllStandardError().trimmed().toStdString());
    }
    return process.readAllStandardOutput().toStdString();
}

std::string TWalkthrough::Podsim(const QStringList& Arguments) {
    // --dir goes in front of the command: {"show", "pod"} becomes --dir, the folder, show, pod.
    return RunProgram(setup_.podsim,
                      QStringList{"--dir", QString::fromStdString(setup_.simulator)} + Arguments,
                      "");
}

std::string TWalkthrough::Podservice(const QStringList& Arguments, const std::string& Input) {
    // The same database the running service was started with, which is how faults, messages and
    // users reach it from a second process.
    const QString db = QString::fromStdString(setup_.serviceDir + "/service.db");
    QStringList arguments = Arguments;
    // The options follow the command, so `Arguments` must hold at least that: {"add-user",
    // "alice"} becomes add-user, --db, the file, alice.
    arguments.insert(1, "--db");
    arguments.insert(2, db);
    return RunProgram(setup_.podservice, arguments, Input);
}

void TWalkthrough::StartService() {
    const std::string portFile = setup_.serviceDir + "/port";
    // A walk that crashes takes its service with it.
    service_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    service_.setStandardErrorFile(QString::fromStdString(setup_.serviceDir + "/service.log"));
    // Port 0 lets the system pick a free one, so runs side by side do not collide; the port file
    // tells which it was.
    service_.start(QString::fromStdString(setup_.podservice),
                   {"serve", "--db", QString::fromStdString(setup_.serviceDir + "/service.db"),
                    "--listen", "127.0.0.1:0", "--port-file", QString::fromStdString(portFile)});
    if (!service_.waitForStarted(kProgramDeadlineMs))
        throw TWalkFailure("cannot start podservice: " + Str(service_.errorString()));
    QElapsedTimer waited;
    waited.start();
    std::string port;
    // The port file is written whole and then renamed into place: once there, it is complete.
    while ((port = ReadWhole(portFile)).empty()) {
        // Serves as the pause between two looks at the file and also notices a service that ended
        // early, which fails at once instead of at the deadline.
        if (service_.waitForFinished(20) || waited.elapsed() > kProgramDeadlineMs) {
            throw TWalkFailure("podservice wrote no port within " +
                               std::to_string(kProgramDeadlineMs / 1000) +
                               " s: " + ReadWhole(setup_.serviceDir + "/service.log"));
        }
    }
    // The number, then its line feed.
    const auto parsed = std::from_chars(port.data(), port.data() + port.size(), port_);
    // from_chars stops at the first character that is no digit, so "41873\n" gives 41873. Text
    // without a number sets an error, and zero or less is refused.
    if (parsed.ec != std::errc() || port_ <= 0)
        throw TWalkFailure("podservice wrote no port number but \"" + port + "\"");
    site_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
    // The password goes through standard input, not the command line, and its line feed ends it.
    Podservice({"add-user", kUser}, std::string(kPassword) + "\n");

    // The folder in which the walk later looks for the window's log and settings.
    const std::string userFolder = setup_.dataHome + "/Pod Manager";
    fs::create_directories(userFolder);
    fs::permissions(userFolder, fs::perms::owner_all, fs::perm_options::replace);
    // SITEURL is `site_` with its final slash, the exact text PairingSession expects behind "url "
    // when the results button is clicked.
    const std::string ini = "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" + std::to_string(port_) +
                            "\nSITEURL=" + site_ + "\n[Program Settings]\nDebugLevel=3\n";
    if (const std::error_code error =
            platform::ReplaceFileAtomically(userFolder + "/PodManager.ini", ini, 0600)) {
        throw TWalkFailure("cannot write " + userFolder + "/PodManager.ini: " + error.message());
    }
    out_ << "service: " << site_ << " (account " << kUser << " / " << kPassword << ")\n";
}

void TWalkthrough::StopService() {
    // May be called again: ServiceBoxes stops the service during the walk and the destructor calls
    // this once more.
    if (service_.state() == QProcess::NotRunning)
        return;
    service_.terminate();
    // Ten seconds to end by itself, then it is killed.
    if (!service_.waitForFinished(10000)) {
        service_.kill();
        service_.waitForFinished();
    }
}

// --- watching and answering -----------------------------------------------------------------

void TWalkthrough::OnStateEntered(TWindowState State) {
    // The list only grows. Steps note its size as a mark and search from there, so an earlier
    // visit to the same state does not count.
    entered_.push_back(State);
    // Stamped before anything else happens, so that no work of the walk is counted in the upload.
    if (State == TWindowState::UploadComplete)
        uploadCompleteAt_ = clock_.elapsed();
    if (const char* name = TransientPicture(State)) {
        const qint64 start = clock_.elapsed();
        // Called from inside the window's sequence: a failure must not end up in its handler.
        try {
            Picture(name);
        } catch (const TWalkFailure& failure) {
            troubles_.push_back(failure.what());
        }
        // Time spent on pictures is collected here, and PairingSession subtracts it from the
        // upload's duration.
        ownTimeMs_ += clock_.elapsed() - start;
    }
}

void TWalkthrough::AnswerServiceMessage(TvxMgsBox1& Box) {
    // The picture below runs the event loop and with it the box timer; this flag keeps AnswerBox
    // from starting on the same box again.
    answering_ = true;
    const qint64 start = clock_.elapsed();
    const std::string caption = Str(Box.windowTitle()), text = Str(Box.LinkLabel1->text());
    // A message that is not next in the queue takes no entry from it; it is still closed below,
    // since its modal loop would otherwise hold up the walk.
    if (boxes_.empty() || !boxes_.front().serviceMessage) {
        troubles_.push_back("a service message came that was not expected: \"" + caption +
                            "\": " + text);
    } else {
        const TExpectedBox expected = boxes_.front();
        boxes_.pop_front();
        // The caption must match exactly, while the text need only contain the expected one.
        if (caption != expected.caption || text.find(expected.text) == std::string::npos) {
            troubles_.push_back("box " + expected.picture + ": wanted \"" + expected.caption +
                                "\": " + expected.text + "; came \"" + caption + "\": " + text);
        }
        // Near the left edge, where the tick mark is: a check box may be wider than the part that
        // takes clicks.
        QTest::mouseClick(Box.CheckBox1, Qt::LeftButton, {},
                          QPoint(6, Box.CheckBox1->height() / 2));
        try {
            Picture(expected.picture);
        } catch (const TWalkFailure& failure) {
            troubles_.push_back(failure.what());
        }
        // Looked at after the picture, so a tick that was not taken is reported although the box
        // is closed as usual.
        if (!Box.CheckBox1->isChecked())
            troubles_.push_back("\"" + Str(Box.CheckBox1->text()) + "\" did not take the click");
    }
    QTest::mouseClick(Box.btnOK, Qt::LeftButton);
    ownTimeMs_ += clock_.elapsed() - start;
    answering_ = false;
}

void TWalkthrough::AnswerBox() {
    // Called at each tick of the box timer. A box that is not yet exposed is left for a later
    // tick, since its picture would be empty.
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* form = qobject_cast<TvxMgsBox1*>(modal)) {
        if (!answering_ && form->isVisible() && form->windowHandle() != nullptr &&
            form->windowHandle()->isExposed()) {
            AnswerServiceMessage(*form);
        }
        // A service message is dealt with here, ready or not, and does not go through the
        // QMessageBox code below.
        return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    // Taking the picture runs the event loop, and with it this timer: one box at a time.
    if (answering_ || box == nullptr || !box->isVisible() || box->windowHandle() == nullptr ||
        !box->windowHandle()->isExposed()) {
        return;
    }
    answering_ = true;
    const qint64 start = clock_.elapsed();
    const std::string caption = Str(box->windowTitle()), text = Str(box->text());
    QAbstractButton* button = nullptr;
    // An unexpected box leaves the queue untouched and gets no picture; it is closed with its
    // first button.
    if (boxes_.empty()) {
        troubles_.push_back("a box came that was not expected: \"" + caption + "\": " + text);
    } else {
        // Copied, because pop_front destroys the entry.
        const TExpectedBox expected = boxes_.front();
        boxes_.pop_front();
        // rfind from position 0 asks whether the text begins with the expected one, as the About
        // box needs: its text goes on after the version.
        const bool textMatches =
            expected.textIsPrefix ? text.rfind(expected.text, 0) == 0 : text == expected.text;
        if (caption != expected.caption || !textMatches) {
            troubles_.push_back("box " + expected.picture + ": wanted \"" + expected.caption +
                                "\": " + expected.text + "; came \"" + caption + "\": " + text);
        }
        // This runs in a timer's slot inside the box's own loop, so the failure is noted instead
        // of thrown.
        try {
            Picture(expected.picture);
        } catch (const TWalkFailure& failure) {
            troubles_.push_back(failure.what());
        }
        button = box->button(expected.answer);
        if (button == nullptr)
            troubles_.push_back("box \"" + caption + "\" has not the button to answer with");
        // Qt's own buttons speak the program's language.
        for (const auto& [standard, french] :
             {std::pair{QMessageBox::Yes, "Oui"}, std::pair{QMessageBox::No, "Non"}}) {
            // Boxes without Yes or No pass. The mark of the keyboard shortcut is taken out first,
            // so "&Oui" counts as "Oui".
            if (QAbstractButton* own = box->button(standard);
                own != nullptr && own->text().remove('&') != french) {
                troubles_.push_back("box \"" + caption + "\" has a button \"" + Str(own->text()) +
                                    "\", not \"" + french + "\"");
            }
        }
    }
    // The box has to close in any case, because the code that opened it waits for it: without the
    // wanted button the first one is clicked, and without buttons the box is rejected.
    if (button == nullptr && !box->buttons().isEmpty())
        button = box->buttons().front();
    if (button != nullptr)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        box->reject();
    // An answered box is the walk's time as well, such as the date warning that comes during the
    // timed upload.
    ownTimeMs_ += clock_.elapsed() - start;
    answering_ = false;
}

void TWalkthrough::Picture(const std::string& name) {
    // An empty name asks for no picture, and a name is pictured once: states entered again in
    // later sessions add nothing.
    if (name.empty() || taken_.count(name) != 0)
        return;
    QImage picture = pictures_.Take();
    if (!HasContent(picture))
        throw TWalkFailure("nothing painted on screen for " + name);
    // Marked as taken after the check, so an empty picture does not use up its name.
    taken_.insert(name);
    pending_.emplace_back(name, std::move(picture));
}

// Written once the walk has control again: encoding a picture takes longer than the states
// it shows, and must not count in the upload's time.
void TWalkthrough::SavePictures() {
    for (const auto& [name, picture] : pending_) {
        const std::string path = setup_.out + "/" + name + ".png";
        if (!picture.save(QString::fromStdString(path), "PNG"))
            throw TWalkFailure("cannot write " + path);
        out_ << "saved " << name << ".png\n" << std::flush;
    }
    pending_.clear();
}

void TWalkthrough::ReportOpened() {
    const std::vector<std::string>& calls = shell_.Calls();
    // `openedSeen_` remembers how far the list was printed, so each call is reported once, however
    // often this runs.
    for (; openedSeen_ < calls.size(); ++openedSeen_)
        out_ << "would open " << calls[openedSeen_] << "\n";
}

// --- waiting --------------------------------------------------------------------------------

std::string TWalkthrough::LastLogError() const {
    const std::string log = ReadWhole(setup_.dataHome + "/Pod Manager/PodManager.log");
    // The last error is the one that matters to the step that failed.
    const auto at = log.rfind("| ERROR |");
    if (at == std::string::npos)
        return "none";
    const auto end = log.find('\n', at);
    // The mark is 9 characters and a space follows it, hence 10. In "| ERROR | no route" with `at`
    // 0 the line feed is at 18, and 18 - 0 - 10 = 8 characters give "no route". Without a line
    // feed the rest of the log is taken.
    return log.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
}

std::string TWalkthrough::Seen() const {
    // The last few states are the ones the step at hand went through.
    constexpr std::size_t kStatesTold = 6;
    std::string states;
    // With nine states entered this starts at index 3 and tells the last six.
    const std::size_t first = entered_.size() > kStatesTold ? entered_.size() - kStatesTold : 0;
    for (std::size_t i = first; i < entered_.size(); ++i)
        states += (states.empty() ? "" : ", ") + std::string(StateName(entered_[i]));
    // What the window holds, also while it is hidden.
    std::string panel = "no panel";
    // isVisible() would be false for each panel of a hidden window; isHidden() tells what the
    // panel itself was set to.
    if (!form_.pnlConnecting->isHidden())
        panel = "the processing panel";
    else if (!form_.pnlPairing->isHidden())
        panel = "the account panel";
    else if (!form_.pnlReadyForDownload->isHidden())
        panel = "the upload panel, status \"" + Str(form_.lblProcessing->text()) + "\"";
    return "the window is " + std::string(form_.isVisible() ? "shown" : "hidden") + " with " +
           panel + "; last states: " + (states.empty() ? "none" : states) +
           "; last error in the log: " + LastLogError();
}

// The walk's one way to wait for the window. It runs an event loop, so the window, its timers and
// AnswerBox go on, and leaves it on success, at the deadline, at the first trouble, or when
// interrupted. `reached` is called many times, so it must not change anything.
void TWalkthrough::WaitUntil(const std::string& what, const std::function<bool()>& reached) {
    QElapsedTimer waited;
    waited.start();
    // Where the condition holds already no loop runs, but interruption and trouble are still
    // checked below.
    if (!reached()) {
        QEventLoop loop;
        QTimer check;
        check.setInterval(20);
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (reached() || waited.elapsed() >= kDeadlineMs || !troubles_.empty() ||
                interrupted_) {
                loop.quit();
            }
        });
        check.start();
        loop.exec();
    }
    if (interrupted_)
        throw TWalkFailure("interrupted while waiting for " + what);
    // Before the timeout, since a noted trouble, such as a wrong box, is usually why the condition
    // did not come.
    CheckNoTrouble();
    // Asked once more after the loop, so the condition has to last and not just hold for a moment.
    if (!reached()) {
        throw TWalkFailure(what + " not reached within " + std::to_string(kDeadlineMs / 1000) +
                           " s: " + Seen());
    }
}

void TWalkthrough::WaitForState(std::size_t since, TWindowState State) {
    // Looks through the states entered since the mark, not at the present one: Connecting counts
    // even if the window has already moved on.
    WaitUntil(std::string("state ") + StateName(State), [this, since, State] {
        return std::find(entered_.begin() + static_cast<std::ptrdiff_t>(since), entered_.end(),
                         State) != entered_.end();
    });
}

void TWalkthrough::ExpectBox(TExpectedBox Box) {
    // Answered first in, first out. Queue a box before the click that opens it, because AnswerBox
    // deals with it while that click is still running.
    boxes_.push_back(std::move(Box));
}

void TWalkthrough::WaitForBoxes() {
    // Read before the wait, which empties the queue, so that a timeout can name the box that was
    // next.
    const std::string next = boxes_.empty() ? "" : boxes_.front().picture;
    WaitUntil("box " + (next.empty() ? std::string("answer") : next),
              [this] { return boxes_.empty(); });
    // Outside the upload's sequence, where the time for encoding files does no harm.
    SavePictures();
}

void TWalkthrough::CheckNoTrouble() {
    // The first trouble is reported, as later ones may just follow from it.
    if (!troubles_.empty())
        throw TWalkFailure(troubles_.front());
}

// --- acting as the user ---------------------------------------------------------------------

void TWalkthrough::Click(QWidget* Widget) {
    // Checked beforehand, so that the failure names the widget and why it took no click, instead
    // of a later wait running out.
    if (!Widget->isVisible() || !Widget->isEnabled()) {
        throw TWalkFailure("cannot click " + Str(Widget->objectName()) + " \"" +
                           Str(Widget->property("text").toString()) + "\": it is " +
                           (Widget->isVisible() ? "disabled" : "hidden") + "; " + Seen());
    }
    // The click's handler runs inside this call. If it opens a modal box, the call returns after
    // AnswerBox has closed it, so trouble with the box is known right below.
    QTest::mouseClick(Widget, Qt::LeftButton, {}, Widget->rect().center());
    CheckNoTrouble();
}

void TWalkthrough::Type(QWidget* Edit, const QString& Text) {
    Click(Edit);
    // Selects the old text, which the first typed character replaces; an empty `Text` would leave
    // it in place.
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);  // what is there goes
    QTest::keyClicks(Edit, Text);
}

void TWalkthrough::OpenTrayMenu() {
    // Where the notification area would open it: in the bottom right corner of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Before it is shown the menu has no final size, so its hint is used.
    const QSize size = form_.PopupMenu1->sizeHint();
    // On a 1024 by 768 screen the corner is (1023, 767), so a menu of 200 by 300 opens at (799,
    // 443).
    form_.PopupMenu1->popup(screen.bottomRight() - QPoint(size.width() + 24, size.height() + 24));
    WaitUntil("the tray menu", [this] {
        return form_.PopupMenu1->isVisible() && form_.PopupMenu1->windowHandle() &&
               form_.PopupMenu1->windowHandle()->isExposed();
    });
}

void TWalkthrough::CloseTrayMenu() {
    // The innermost menu goes first, then the ones it was opened from.
    for (QMenu* menu : {form_.DebugLevel1, form_.Support1, form_.PopupMenu1})
        menu->hide();
}

void TWalkthrough::ChooseFromTrayMenu(QAction* Item) {
    OpenTrayMenu();
    // The submenus to open on the way: none for an item of the tray menu itself, Support1 for one
    // of its items, and Support1 followed by DebugLevel1 for an item of the latter.
    std::vector<QMenu*> path;
    if (form_.Support1->actions().contains(Item) || form_.DebugLevel1->actions().contains(Item))
        path.push_back(form_.Support1);
    if (form_.DebugLevel1->actions().contains(Item))
        path.push_back(form_.DebugLevel1);
    QMenu* menu = form_.PopupMenu1;
    for (QMenu* submenu : path) {
        // Goes in as with the keyboard: highlight the entry, press Right, and wait until the
        // submenu is on screen, as the click needs its laid-out positions.
        menu->setActiveAction(submenu->menuAction());
        QTest::keyClick(menu, Qt::Key_Right);
        WaitUntil("the submenu " + Str(submenu->title()), [submenu] {
            return submenu->isVisible() && submenu->windowHandle() &&
                   submenu->windowHandle()->isExposed();
        });
        menu = submenu;
    }
    if (!Item->isEnabled()) {
        // Closed before throwing, so that no open menu is left behind.
        CloseTrayMenu();
        throw TWalkFailure("the menu item \"" + Str(Item->text()) + "\" is disabled; " + Seen());
    }
    // The menu closes, then runs the command; a box it opens is answered meanwhile.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(Item).center());
    CheckNoTrouble();
    // Hides what the click may have left open; hiding a hidden menu does nothing.
    CloseTrayMenu();
}

// --- the walk -------------------------------------------------------------------------------

void TWalkthrough::Run() {
    // Each part builds on the one before. PairingSession registers the account, so later sessions
    // go to ReadyToUpload without Pairing, and ServiceBoxes comes last because it stops the
    // service for good.
    IdleAndTrayMenu();
    PairingSession();
    FailedUploadSession();
    ServiceMessages();
    ServiceBoxes();
    // Exit ends the program as in the tray.
    ChooseFromTrayMenu(form_.Exit1);
}

QWidget* TWalkthrough::BalloonWindow() const {
    // Takes the first visible message box as the balloon, so it must be called when no other box
    // is open. Null means that no window stands for the balloon.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &form_ && window->isVisible() && qobject_cast<QMessageBox*>(window))
            return window;
    }
    return nullptr;
}

void TWalkthrough::BalloonPicture(const std::string& Name, const std::string& Said) {
    // Without a window there is nothing to picture: the text is printed and that is no failure.
    QWidget* window = BalloonWindow();
    if (window == nullptr) {
        out_ << "balloon (the notification area shows it here): " << Said << "\n";
        return;
    }
    WaitUntil("the balloon's window on screen", [window] {
        return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
    });
    Picture(Name);
    // Read and closed, as a user would, so that it covers none of the later pictures.
    auto* ok = window->findChild<QAbstractButton*>();
    if (!ok)
        throw TWalkFailure("the balloon's window has no button to close it; " + Seen());
    ok->click();
    WaitUntil("the balloon's window closed", [this] { return BalloonWindow() == nullptr; });
    SavePictures();
}

void TWalkthrough::IdleAndTrayMenu() {
    using namespace appstrings;
    // Lets events still pending from start-up run before the window is judged.
    QCoreApplication::processEvents();
    // In Idle the window is hidden and just its tray icon remains.
    if (form_.isVisible())
        throw TWalkFailure("state Idle not reached at start: " + Seen());
    // Only a notification area shows the welcome balloon; without one the log tells.
    const std::string log = ReadWhole(setup_.dataHome + "/Pod Manager/PodManager.log");
    const auto balloon = log.find("ShowTrayBalloon - ");
    if (balloon == std::string::npos)
        throw TWalkFailure("no welcome balloon at the first start; " + Seen());
    const auto end = log.find('\n', balloon);
    // "ShowTrayBalloon - " has 18 characters; what follows up to the line feed is the balloon's
    // text.
    const std::string said = log.substr(balloon + 18, end - balloon - 18);
    BalloonPicture("18-welcome-balloon", said);

    OpenTrayMenu();
    form_.PopupMenu1->setActiveAction(form_.Support1->menuAction());
    QTest::keyClick(form_.PopupMenu1, Qt::Key_Right);
    WaitUntil("the Support submenu", [this] {
        return form_.Support1->isVisible() && form_.Support1->windowHandle() &&
               form_.Support1->windowHandle()->isExposed();
    });
    Picture("01-idle-tray-menu");
    CloseTrayMenu();
    SavePictures();

    // Links and folders are recorded, not opened.
    const std::size_t before = shell_.Calls().size();
    // Three items, hence the three new calls expected below.
    for (QAction* item : {form_.ContactUs1, form_.ShowPodManagerFolder1, form_.OpenLogDirectory1})
        ChooseFromTrayMenu(item);
    if (shell_.Calls().size() != before + 3)
        throw TWalkFailure("the contact page and the two folders did not all open");
    ReportOpened();

    ExpectBox({.picture = "13-about",
               .caption = Text(SAppTitle),
               .text = Text(SMsgAboutHeading) + TLogFile::GetVersion(true),
               .textIsPrefix = true});
    ChooseFromTrayMenu(form_.About1);
    WaitForBoxes();

    ExpectBox({.picture = "14-connection-test-ok",
               .caption = Text(SAppTitle),
               .text = Text(SMsgConnectionTestOk)});
    ChooseFromTrayMenu(form_.ConnectionTest1);
    WaitForBoxes();
}

void TWalkthrough::PairingSession() {
    using namespace appstrings;
    // Marked before the pod is plugged in; both waits below use the same mark.
    std::size_t mark = entered_.size();
    Podsim({"plug", kPod, "--model", "RM270", "--flags", kFlagsBefore, "--seed", "2011"});
    WaitForState(mark, TWindowState::Connecting);
    WaitForState(mark, TWindowState::Pairing);
    SavePictures();

    Type(form_.txtUserName, kUser);
    Type(form_.txtPassword, "wrong");
    // Taken with the fields filled in and before the click, so the refusal's box is not in it.
    Picture("03-pairing");
    ExpectBox({.picture = "08-pairing-refused",
               .caption = Text(SAppTitle),
               .text = Text(SMsgPairingError)});
    Click(form_.btnRegister);
    WaitForBoxes();
    // A refused user must be able to correct the password alone: the panel stays, the name is kept
    // and the button works again.
    if (!form_.pnlPairing->isVisible() || form_.txtUserName->text() != kUser ||
        !form_.btnRegister->isEnabled()) {
        throw TWalkFailure("state Pairing not kept after a refused pairing: " + Seen());
    }

    mark = entered_.size();
    Type(form_.txtPassword, kPassword);
    Click(form_.btnRegister);
    WaitForState(mark, TWindowState::ReadyToUpload);
    Picture("04-ready-to-upload");
    SavePictures();

    // The serial number is read from the virtual pedometer, so the box is compared with the device
    // itself.
    const QJsonObject pod =
        QJsonDocument::fromJson(QByteArray::fromStdString(Podsim({"show", kPod}))).object();
    ExpectBox({.picture = "10-serial-number",
               .caption = Text(SAppTitle),
               .text = Text(SMsgSerialNumberLabel) + " " + Str(pod["serial"].toString())});
    ChooseFromTrayMenu(form_.mnuSerialNumber);
    WaitForBoxes();

    // Asks podsim anew at each call, so the checks see what the device holds and not what the
    // window believes.
    const auto flags = [this] {
        return Str(QJsonDocument::fromJson(QByteArray::fromStdString(Podsim({"show", kPod})))
                       .object()["flags"]
                       .toString());
    };
    const auto expectFlags = [&flags](const std::string& wanted, const std::string& after) {
        if (const std::string now = flags(); now != wanted)
            throw TWalkFailure("flags " + now + " after " + after + ", not " + wanted);
    };
    ExpectBox({.picture = "11-reset-question",
               .caption = Text(SAppTitle),
               .text = Text(SMsgConfirmResetFlags),
               .answer = QMessageBox::No});
    ChooseFromTrayMenu(form_.mnuResetDataFlags);
    WaitForBoxes();
    expectFlags(kFlagsBefore, "No to the reset");
    // The same question as before, so it has no picture. This box and the next both come from one
    // click, hence both are queued first.
    ExpectBox({.picture = "",
               .caption = Text(SAppTitle),
               .text = Text(SMsgConfirmResetFlags),
               .answer = QMessageBox::Yes});
    ExpectBox(
        {.picture = "12-reset-done", .caption = Text(SAppTitle), .text = Text(SMsgFlagsReset)});
    ChooseFromTrayMenu(form_.mnuResetDataFlags);
    WaitForBoxes();
    expectFlags(kNoFlags, "Yes to the reset");

    // The first upload of a user asks about the computer's clock first.
    ExpectBox({.picture = "09-date-warning",
               .caption = Text(SAppTitle) + " " + Text(SMsgInformationTitle),
               .text = Text(SMsgCheckDateTime)});
    mark = entered_.size();
    // Cleared just before the click, so that pictures taken earlier are not subtracted from this
    // upload.
    ownTimeMs_ = 0;
    uploadCompleteAt_.reset();
    const qint64 clicked = clock_.elapsed();
    Click(form_.btnDownload);
    WaitForState(mark, TWindowState::UploadingStep1);
    WaitForState(mark, TWindowState::UploadingStep2);
    WaitForState(mark, TWindowState::UploadComplete);
    // Clicked at 5000, complete at 9000 and 1500 spent on pictures and the box gives 2500 ms.
    uploadMs_ = *uploadCompleteAt_ - clicked - ownTimeMs_;
    WaitForBoxes();
    Picture("07-upload-complete");
    SavePictures();
    expectFlags(kAllFlags, "the upload");

    Click(form_.btnLogin);
    // The recording shell notes a link as "url " and its address; the last call must be this one.
    if (shell_.Calls().empty() || shell_.Calls().back() != "url " + site_)
        throw TWalkFailure("the view-results button did not open " + site_);
    ReportOpened();

    mark = entered_.size();
    Click(form_.btnClose);
    WaitForState(mark, TWindowState::Idle);
    if (form_.isVisible())
        throw TWalkFailure("the close button left the window shown");
}

void TWalkthrough::FailedUploadSession() {
    // Set before the pod is plugged in again, so that the upload of this session meets the error.
    Podservice({"fault", "device_vXUploadDeciveData", "http500"});
    std::size_t mark = entered_.size();
    Podsim({"unplug", kPod});
    Podsim({"plug", kPod, "--model", "RM270"});
    WaitForState(mark, TWindowState::Connecting);
    // No Pairing in between, as the account is known from the session before.
    WaitForState(mark, TWindowState::ReadyToUpload);

    // Caption and text come from the program's own table of error dialogs, under the number this
    // failure must show.
    const std::optional<workflow::TErrorDialog> dialog = workflow::ErrorDialogFor(5004);
    ExpectBox({.picture = "17-error-upload", .caption = dialog->Caption, .text = dialog->Text});
    // Marked before the click: the window can be back in Idle by the time WaitForBoxes returns.
    mark = entered_.size();
    Click(form_.btnDownload);
    WaitForBoxes();
    WaitForState(mark, TWindowState::Idle);
    if (form_.isVisible())
        throw TWalkFailure("the error dialog left the window shown");
    // The fault stays in the service's database until taken back, and would hit later uploads too.
    Podservice({"fault", "device_vXUploadDeciveData", "none"});
}

void TWalkthrough::ServiceMessages() {
    using namespace appstrings;
    // One for a box, shown at every plug-in until dismissed; one for the balloon, shown once.
    const std::string news = "Nouveau : vos pas de la semaine sur le site.";
    const std::string tip = "Pensez à brancher votre Vorbix chaque soir.";
    // The ids come back in what is checked below: "Msg#news1=1" in the settings and "Msg #tip1: "
    // in the log.
    Podservice({"add-message", "--id", "news1", "--kind", "0", "--remind", "1", "--text",
                QString::fromStdString(news)});
    Podservice({"add-message", "--id", "tip1", "--kind", "1", "--remind", "0", "--text",
                QString::fromStdString(tip)});
    // "1 of 1" although two messages wait: the one for the balloon is not counted among the boxes.
    ExpectBox({.picture = "19-service-message",
               .caption = Text(SMsgServiceMessageTitle) + " - 1 of 1 Messages",
               .text = news,
               .serviceMessage = true});
    const std::size_t mark = entered_.size();
    Podsim({"unplug", kPod});
    Podsim({"plug", kPod, "--model", "RM270"});
    WaitForState(mark, TWindowState::ReadyToUpload);
    WaitForBoxes();
    // The balloon follows the boxes.
    const std::string said = "Msg #tip1: " + tip;
    // Either sign will do: a window where the program draws the balloon itself, or the log line
    // where a notification area shows it.
    WaitUntil("the service balloon", [this, &said] {
        return BalloonWindow() != nullptr ||
               ReadWhole(setup_.dataHome + "/Pod Manager/PodManager.log").find(said) !=
                   std::string::npos;
    });
    BalloonPicture("20-service-balloon", said);
    const std::string ini = ReadWhole(setup_.dataHome + "/Pod Manager/PodManager.ini");
    // The proof that the tick made by AnswerServiceMessage was stored and not just shown.
    if (ini.find("Msg#news1=1") == std::string::npos)
        throw TWalkFailure("the ticked message is not remembered as read: " + ini);
    const std::size_t closed = entered_.size();
    Click(form_.btnClose);
    WaitForState(closed, TWindowState::Idle);
}

void TWalkthrough::ServiceBoxes() {
    using namespace appstrings;
    // Here the service does reply, but with FALSE, which must give the connection problem box and
    // not the error dialog of a service that is gone.
    Podservice({"fault", "device_vXConnectionTest", "answer", "FALSE"});
    ExpectBox({.picture = "15-connection-problem",
               .caption = Text(SAppTitle),
               .text = Text(SMsgConnectionProblem)});
    ChooseFromTrayMenu(form_.ConnectionTest1);
    WaitForBoxes();
    Podservice({"fault", "device_vXConnectionTest", "none"});

    // The service goes away while a pedometer is plugged in: the error ends the session.
    std::size_t mark = entered_.size();
    Podsim({"unplug", kPod});
    Podsim({"plug", kPod, "--model", "RM270"});
    WaitForState(mark, TWindowState::ReadyToUpload);
    // Stopped after ReadyToUpload, so that the connection test chosen below is the step that meets
    // the missing service.
    StopService();
    const std::optional<workflow::TErrorDialog> dialog = workflow::ErrorDialogFor(5001);
    ExpectBox({.picture = "16-error-connection", .caption = dialog->Caption, .text = dialog->Text});
    // Marked before the test, because the Idle waited for is the one that follows the error
    // dialog.
    mark = entered_.size();
    ChooseFromTrayMenu(form_.ConnectionTest1);
    WaitForBoxes();
    WaitForState(mark, TWindowState::Idle);
    if (form_.isVisible())
        throw TWalkFailure("the error dialog left the window shown");
}

}  // namespace walkthrough
