// The main window's session states, the return to idle, the error dialog and the model pictures,
// on the real window under the offscreen platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "assets/model_images.h"
#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/locale_format.h"
#include "platform/message_box.h"
#include "session/error_dialog.h"
#include "tests/support/layout_checks.h"
#include "tests/support/temp_home.h"
#include "window/main_form.h"

// Failures print the texts, not their bytes.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using testing_support::TempHome;

// Gives each test a created window with a fixed clock and date format. The members are built
// first, so form_ already exists when the constructor body installs the clock and the format, but
// FormCreate runs only after both are in place.
class WindowStatesTest : public ::testing::Test {
  protected:
    WindowStatesTest() {
        platform::InstallClock(&clock_);
        // With the clock at 22 December 2010 this pattern gives "22.12.10", the date the state
        // test expects in lblDate whatever the locale of the machine.
        platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd.MM.yy", ".", ":"});
        form_.FormCreate();
    }
    // The clock, the format override and DBG_LVL outlive a single test, so they are put back here;
    // a level changed while one test ran would otherwise carry into the next.
    ~WindowStatesTest() override {
        platform::OverrideDateTimeFormat(std::nullopt);
        platform::InstallClock(nullptr);
        DBG_LVL = 2;
    }

    // The tray icon shows entry `index` of the image list.
    bool TrayShows(int index) const {
        // Copies of a QIcon share their cache key, so equal keys mean the tray holds that very
        // list entry; no pixels are compared.
        return form_.TrayIcon->icon().cacheKey() == form_.alNone[index].cacheKey();
    }

    // Declared before the form and so built before it and destroyed after it: the temporary home
    // is there for the form's whole life.
    TempHome home_;
    platform::FixedClock clock_{{2010, 12, 22, 23, 59, 30}};
    TMainForm form_;
};

// What a state shows of the components that the states switch.
struct Expected {
    // The widgets are named by pointers to members, so the table can be written before any form
    // exists and then applied to a new form in each case.
    QFrame* TMainForm::*panel;
    QPushButton* TMainForm::*button = nullptr;               // nullptr: no action button shows
    // A function rather than a member pointer, because the focused widget may be a button or a
    // text field, whose member pointers have different types.
    QWidget* (*focus)(TMainForm&) = nullptr;                 // nullptr: not looked at
    const char* processing = nullptr;                        // nullptr: not looked at
    std::optional<const char*> downloadInfo = std::nullopt;  // nullopt: hidden in the upload panel
    // The fields from here to progress have plain defaults and are checked in every case, so a
    // case that leaves them out still asserts an enabled download button, hidden pictures and
    // progress 0.
    bool downloadEnabled = true;
    bool cableShown = false;
    bool completeShown = false;
    int progress = 0;
    std::optional<bool> closeEnabled = std::nullopt;  // nullopt: not looked at
};

// Each case replays its session from the start on a new form, then compares the window with its
// Expected entry. The step functions are chained: each holds a copy of the one before it and runs
// that first, so "Uploading, step 2" passes through connecting, ready and step 1.
TEST_F(WindowStatesTest, EachStateShowsExactlyItsComponents) {
    using Steps = std::function<void(TMainForm&)>;
    const Steps connect = [](TMainForm& f) { f.ShowConnecting(); };
    const Steps pairing = [connect](TMainForm& f) {
        connect(f);
        f.ShowPairing();
    };
    // Goes from connecting straight to ready, without pairing; the upload cases build on this
    // path.
    const Steps ready = [connect](TMainForm& f) {
        connect(f);
        f.ShowReadyToUpload();
    };
    const Steps step1 = [ready](TMainForm& f) {
        ready(f);
        f.ShowUploadingStep1();
    };
    const Steps step2 = [step1](TMainForm& f) {
        step1(f);
        // Reads all 15 days, 0 to 14, so the label last shows a percentage; step 2 must then
        // replace that text with its own.
        for (int day = 0; day < 15; ++day)
            f.ShowReadingProgress(day);
        f.ShowUploadingStep2();
    };
    const Steps complete = [step2](TMainForm& f) {
        step2(f);
        f.ShowUploadComplete();
    };
    // The close button ends a finished session; the next plug-in starts from the beginning.
    const Steps nextSession = [complete](TMainForm& f) {
        complete(f);
        f.btnClose->setEnabled(true);  // as the plug-in sequence leaves it
        // QAbstractButton::click() does nothing on a disabled button, so without the line above
        // the finished session would not end and the second one would start on top of it.
        f.btnClose->click();
        f.ShowConnecting();
        f.ShowReadyToUpload();
    };

    using M = TMainForm;
    // Shared by the first session and the one after a completed upload. The second use proves that
    // progress 3, the cable and success pictures, the login button and the disabled download
    // button of the finished session are all gone again.
    const Expected readyToUpload{.panel = &M::pnlReadyForDownload,
                                 .button = &M::btnDownload,
                                 .focus = [](M& f) -> QWidget* { return f.btnDownload; },
                                 .processing = "Prêt à envoyer",
                                 .downloadInfo = "Cliquez sur Envoyer pour mettre à jour",
                                 .closeEnabled = false};
    struct Case {
        const char* name;
        Steps steps;
        Expected expected;
    };
    const Case cases[] = {
        {"Connecting", connect, {.panel = &M::pnlConnecting, .closeEnabled = false}},
        {"Pairing",
         pairing,
         {.panel = &M::pnlPairing,
          .button = &M::btnRegister,
          .focus = [](M& f) -> QWidget* { return f.txtUserName; },
          .closeEnabled = false}},
        {"Ready to upload", ready, readyToUpload},
        {"Uploading, step 1",
         step1,
         {.panel = &M::pnlReadyForDownload,
          .button = &M::btnDownload,
          .processing = "Lecture des données",
          .downloadInfo = "Ne pas déconnecter le câble - Etape 1/2",
          .downloadEnabled = false,
          .cableShown = true,
          .progress = 1}},
        {"Uploading, step 2",
         step2,
         {.panel = &M::pnlReadyForDownload,
          .button = &M::btnDownload,
          .processing = "Envoi des données",
          .downloadInfo = "Ne pas déconnecter le câble - Etape 2/2",
          .downloadEnabled = false,
          .cableShown = true,
          .progress = 2}},
        {"Upload complete",
         complete,
         {.panel = &M::pnlReadyForDownload,
          .button = &M::btnLogin,
          .focus = [](M& f) -> QWidget* { return f.btnLogin; },
          .processing = "Envoi terminé",
          .downloadEnabled = false,
          .cableShown = true,
          .completeShown = true,
          .progress = 3}},
        {"Ready to upload in the next session", nextSession, readyToUpload},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm f;
        f.FormCreate();
        c.steps(f);
        const Expected& e = c.expected;

        // isHidden() tells whether the widget itself was hidden, while isVisible() would also be
        // false under a hidden parent. Exactly the expected panel may be unhidden; the other two
        // must be hidden.
        for (QFrame* M::*panel : {&M::pnlConnecting, &M::pnlPairing, &M::pnlReadyForDownload})
            EXPECT_EQ(!(f.*panel)->isHidden(), panel == e.panel);
        // With a null e.button no comparison is true, so all three buttons must be hidden, as
        // while connecting.
        for (QPushButton* M::*button : {&M::btnDownload, &M::btnLogin, &M::btnRegister})
            EXPECT_EQ(!(f.*button)->isHidden(), button == e.button)
                << (f.*button)->text().toStdString();
        if (e.focus) {
            // For a top-level window focusWidget() gives the child that holds or would get the
            // focus, so the check does not depend on the window being active.
            EXPECT_EQ(f.focusWidget(), e.focus(f));
        }
        if (e.processing) {
            EXPECT_EQ(f.lblProcessing->text(), QString::fromUtf8(e.processing));
        }
        // Outside the upload panel the hidden flag of this label is not checked. Inside it, a
        // missing text means the label must be hidden, as after a completed upload.
        if (e.panel == &M::pnlReadyForDownload) {
            EXPECT_EQ(f.lblDownloadInfo->isHidden(), !e.downloadInfo.has_value());
        }
        if (e.downloadInfo) {
            EXPECT_EQ(f.lblDownloadInfo->text(), QString::fromUtf8(*e.downloadInfo));
        }
        EXPECT_EQ(f.btnDownload->isEnabled(), e.downloadEnabled);
        EXPECT_EQ(!f.imgDoNotDisconnect->isHidden(), e.cableShown);
        EXPECT_EQ(!f.imgUploadComplete->isHidden(), e.completeShown);
        EXPECT_EQ(f.ProgressBar->value(), e.progress);
        if (e.closeEnabled) {
            EXPECT_EQ(f.btnClose->isEnabled(), *e.closeEnabled);
        }
        // What every state of a running session has in common.
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.Session.PodPluggedIn);
        // Entry 0 of the image list stands for a running session; the idle tests expect entry 1.
        EXPECT_EQ(f.TrayIcon->icon().cacheKey(), f.alNone[0].cacheKey());
        EXPECT_TRUE(f.mnuSerialNumber->isEnabled());
        EXPECT_TRUE(f.mnuResetDataFlags->isEnabled());
        EXPECT_EQ(f.lblDate->text(), "Date: 22.12.10");
    }
}

// The percentage counts the day being read as done, out of 15: day 0 gives 1/15 = 6.67 %, shown as
// 7, and day 14 gives 15/15 = 100 %. Cutting off the fraction would show 6 for the first day.
TEST_F(WindowStatesTest, ReadingProgressShowsTheDaysPercentage) {
    form_.ShowConnecting();
    form_.ShowReadyToUpload();
    form_.ShowUploadingStep1();
    // Created only after the state changes, so the recorded list can hold nothing but the passes
    // of the two progress calls below.
    platform::RecordingEventLoop loop;
    form_.ShowReadingProgress(0);
    EXPECT_EQ(form_.lblProcessing->text(), "Lecture des données - 7%");
    form_.ShowReadingProgress(14);
    EXPECT_EQ(form_.lblProcessing->text(), "Lecture des données - 100%");
    EXPECT_EQ(loop.Calls(), (std::vector<std::string>{"process", "process"}))
        << "each percentage is painted before the day is read";
}

// Watchers see each state as the window is put in it, complete: what the state shows is set
// before the sequence goes on, so a picture taken then shows the state.
TEST_F(WindowStatesTest, EachStateIsToldOnceItIsSet) {
    // What the window showed at the moment of one signal. The defaulted comparison lets the whole
    // sequence be checked at once, so a missing, repeated or misplaced state fails too.
    struct Seen {
        TWindowState state;
        bool shown;
        QFrame* panel;
        int progress;
        bool complete;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    TMainForm& f = form_;
    // A connection to a lambda without a context object is direct: the lambda runs inside the
    // emit, before the Show call goes on, and so reads the window just as the signal finds it.
    QObject::connect(&f, &TMainForm::WindowStateEntered, [&seen, &f](TWindowState state) {
        QFrame* panel = nullptr;
        for (QFrame* p : {f.pnlConnecting, f.pnlPairing, f.pnlReadyForDownload}) {
            if (!p->isHidden())
                panel = p;
        }
        // Complete needs both the success picture and the login button. Idle therefore reports
        // false, while its panel and progress 3 are still those of the finished upload.
        seen.push_back({state, f.isVisible(), panel, f.ProgressBar->value(),
                        !f.imgUploadComplete->isHidden() && !f.btnLogin->isHidden()});
    });

    f.ShowConnecting();
    f.ShowPairing();
    f.ShowReadyToUpload();
    f.ShowUploadingStep1();
    f.ShowUploadingStep2();
    f.ShowUploadComplete();
    f.btnClose->setEnabled(true);
    f.btnClose->click();

    using S = TWindowState;
    QFrame* upload = f.pnlReadyForDownload;
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {S::Connecting, true, f.pnlConnecting, 0, false},
                        {S::Pairing, true, f.pnlPairing, 0, false},
                        {S::ReadyToUpload, true, upload, 0, false},
                        {S::UploadingStep1, true, upload, 1, false},
                        {S::UploadingStep2, true, upload, 2, false},
                        {S::UploadComplete, true, upload, 3, true},
                        {S::Idle, false, upload, 3, false},
                    }));
}

// Puts the window in a mix no single state has, with the cable picture and the login button shown
// during pairing, so the return to idle must clear them whatever state it starts from.
TEST_F(WindowStatesTest, ResetToIdleEndsTheSessionAndForgetsWhatItAdded) {
    form_.ShowConnecting();
    form_.ShowPairing();
    form_.btnClose->setEnabled(true);
    // Set by hand, as are the texts and the user agent below, so that the checks after the click
    // see a real change and not a starting value.
    form_.Session.WM_PodPluggedIn = true;
    form_.txtUserName->setText("marie");
    form_.txtPassword->setText("secret");
    form_.imgDoNotDisconnect->show();
    form_.btnLogin->show();
    // A session can lengthen the user agent with a number; after the click the client must send
    // the plain one again.
    form_.Session.ServiceClient.Http().SetUserAgent(form_.Session.UserAgent + " - 123456789");

    form_.btnClose->click();

    EXPECT_FALSE(form_.Session.PodPluggedIn);
    EXPECT_FALSE(form_.Session.WM_PodPluggedIn);
    EXPECT_TRUE(TrayShows(1));
    EXPECT_FALSE(form_.isVisible());
    EXPECT_FALSE(form_.mnuSerialNumber->isEnabled());
    EXPECT_FALSE(form_.mnuResetDataFlags->isEnabled());
    EXPECT_TRUE(form_.imgDoNotDisconnect->isHidden());
    EXPECT_TRUE(form_.btnLogin->isHidden());
    EXPECT_EQ(form_.txtUserName->text(), "");
    EXPECT_EQ(form_.txtPassword->text(), "");
    EXPECT_EQ(form_.Session.ServiceClient.Http().UserAgent(),
              "Mozilla/4.0 (compatible; Gestionnaire Vorbix 5.2.11.191)");
    // Matches the connecting state, which expects the button disabled: each session has to enable
    // it anew.
    EXPECT_FALSE(form_.btnClose->isEnabled());
    // The panel and the action button stay as they were, for the next session to set.
    EXPECT_FALSE(form_.pnlPairing->isHidden());
    EXPECT_FALSE(form_.btnRegister->isHidden());
}

// Observes the window while the error box is up: the box's own loop must not run the timer.
class ObservingBoxes final : public platform::MessageBoxes {
  public:
    // Installs itself and keeps the handler it replaced. The vectors are declared before
    // previous_, so they are ready before a box can arrive.
    ObservingBoxes(const TMainForm& form, const platform::RecordingEventLoop& loop)
        : form_(form), loop_(loop), previous_(platform::InstallMessageBoxes(this)) {}
    ~ObservingBoxes() override { platform::InstallMessageBoxes(previous_); }
    // A copy would put the previous handler back when destroyed, while the original still counted
    // on being installed.
    ObservingBoxes(const ObservingBoxes&) = delete;
    ObservingBoxes& operator=(const ObservingBoxes&) = delete;

    // Answers at once instead of waiting for a user. Each call adds one entry to all four lists,
    // so the same index in each describes the same box.
    platform::MessageResult Show(const platform::MessageBoxRequest& request) override {
        shown.push_back(request);
        timerActive.push_back(form_.tmrDetectUSBChanges->isActive());
        passesBefore.push_back(loop_.Calls().size());
        stillShown.push_back(form_.isVisible());
        return platform::MessageResult::Ok;
    }

    std::vector<platform::MessageBoxRequest> shown;
    std::vector<bool> timerActive;
    std::vector<std::size_t> passesBefore;
    std::vector<bool> stillShown;

  private:
    const TMainForm& form_;
    const platform::RecordingEventLoop& loop_;
    platform::MessageBoxes* previous_;
};

// Runs from 5000 to 5006 so that both neighbours of the known range 5001 to 5005 are covered. A
// number without a dialog shows no box but must still end the session and leave the timer running.
TEST_F(WindowStatesTest, ErrorDialogShowsTheNumbersBoxThenGoesIdleWithTheTimerBack) {
    for (int number = 5000; number <= 5006; ++number) {
        SCOPED_TRACE(number);
        form_.ShowConnecting();
        form_.ShowReadyToUpload();
        form_.Session.WM_PodPluggedIn = true;
        platform::RecordingEventLoop loop;
        // Declared after loop, which it refers to, and so destroyed first; both are new for each
        // number, so counts and boxes start from zero.
        ObservingBoxes boxes(form_, loop);

        form_.ShowErrorDialog(number);

        const auto dialog = workflow::ErrorDialogFor(number);
        ASSERT_EQ(dialog.has_value(), number >= 5001 && number <= 5005);
        if (dialog) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0], (platform::MessageBoxRequest{dialog->Text, dialog->Caption,
                                                                   platform::MessageButtons::Ok,
                                                                   platform::MessageIcon::Error}));
            EXPECT_EQ(boxes.shown[0].caption,
                      "Gestionnaire Vorbix Erreur: " + std::to_string(number));
            EXPECT_FALSE(boxes.timerActive[0]);
            // One pass of the event loop comes before the box and, by the total of two below, one
            // after it. Numbers without a box make the same two passes.
            EXPECT_EQ(boxes.passesBefore[0], 1u);
            EXPECT_TRUE(boxes.stillShown[0]) << "the window goes idle after the box";
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
        EXPECT_EQ(loop.Calls(), (std::vector<std::string>{"process", "process"}));
        EXPECT_FALSE(form_.isVisible());
        EXPECT_FALSE(form_.Session.PodPluggedIn);
        EXPECT_FALSE(form_.Session.WM_PodPluggedIn);
        EXPECT_TRUE(TrayShows(1));
        EXPECT_TRUE(form_.tmrDetectUSBChanges->isActive());
    }
}

// The picture a label shows is the model's resource, pixel for pixel.
bool ShowsResource(const QLabel* label, int model, ModelPicture picture) {
    // Both pictures are brought to one format, since QImage treats images of different formats as
    // unequal. The null check matters because a missing resource and an empty label would
    // otherwise compare as equal.
    const QImage expected =
        QImage(ModelImagePath(model, picture)).convertToFormat(QImage::Format_RGB32);
    const QImage shown = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    return !expected.isNull() && shown == expected;
}

TEST_F(WindowStatesTest, ModelPicturesFollowThePluggedModel) {
    struct Place {
        QLabel* label;
        ModelPicture picture;
    };
    const Place places[] = {
        {form_.imgDoNotDisconnect, ModelPicture::DoNotDisconnect},
        {form_.imgQuestion, ModelPicture::Question},
        {form_.imgVorbix, ModelPicture::Device},
        {form_.imgVorbixIcon, ModelPicture::Device},
        {form_.imgUploadComplete, ModelPicture::UploadComplete},
    };
    // Checks all five places on each call, so a switch that updates only some of the labels fails.
    auto showAll = [&](int model) {
        for (const Place& place : places) {
            EXPECT_TRUE(ShowsResource(place.label, model, place.picture))
                << "model " << model << " " << place.label->objectName().toStdString()
                << static_cast<int>(place.picture);
        }
    };

    form_.LoadModelImages(1);
    showAll(1);
    form_.LoadModelImages(2);
    showAll(2);
    // A number without pictures keeps the ones shown.
    for (std::uint8_t other : {0, 3, 255}) {
        form_.LoadModelImages(other);
        showAll(2);
    }
    // Going back to model 1 shows that the refused numbers did not block later changes.
    form_.LoadModelImages(1);
    showAll(1);
}

// In every state, for both models: each shown component lies on the window's shape, clear of
// the pictures and of each other, and each text fits its component.
TEST_F(WindowStatesTest, EveryStateLaysOutWithinTheWindowAndEachTextFits) {
    // The three stacked labels share one rectangle, as the next test checks, so they cannot be
    // held to lying clear of each other.
    const testing_support::LayoutRules rules{
        .shape = form_.mask(),
        .backdrops = {form_.imgBackground, form_.imgMain},
        .stacked = {form_.imgVorbixIcon, form_.imgDoNotDisconnect, form_.imgUploadComplete}};
    // mask() is empty when a widget has no mask; the test stops here, since nothing could lie
    // within an empty shape.
    ASSERT_FALSE(rules.shape.isEmpty()) << "the window has its shape";
    // The states in the orders a session goes through them; "closed" ends the session.
    const struct {
        const char* name;
        std::function<void(TMainForm&)> show;
    } states[] = {
        {"connecting", [](TMainForm& f) { f.ShowConnecting(); }},
        {"pairing", [](TMainForm& f) { f.ShowPairing(); }},
        {"connecting again", [](TMainForm& f) { f.ShowConnecting(); }},
        {"ready", [](TMainForm& f) { f.ShowReadyToUpload(); }},
        {"step 1", [](TMainForm& f) { f.ShowUploadingStep1(); }},
        {"reading the last day", [](TMainForm& f) { f.ShowReadingProgress(14); }},
        {"step 2", [](TMainForm& f) { f.ShowUploadingStep2(); }},
        {"complete", [](TMainForm& f) { f.ShowUploadComplete(); }},
        {"closed",
         [](TMainForm& f) {
             f.btnClose->setEnabled(true);
             f.btnClose->click();
         }},
    };
    // The same form goes through all the states for both models, so the second round starts from a
    // window that was closed, not from a new one.
    for (std::uint8_t model : {1, 2}) {
        form_.LoadModelImages(model);
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(state.name) + ", model " + std::to_string(model));
            state.show(form_);
            // The matcher prints the contents on failure, so every layout problem found in a state
            // is named at once.
            EXPECT_THAT(testing_support::LayoutProblems(form_, rules), ::testing::IsEmpty());
        }
    }
}

TEST_F(WindowStatesTest, PicturesFillTheirPlacesAndTheSuccessPictureIsUppermost) {
    EXPECT_EQ(form_.btnClose->text(), "X");
    EXPECT_EQ(form_.ProgressBar->minimum(), 0);
    EXPECT_EQ(form_.ProgressBar->maximum(), 3);

    // Every picture fits its component; the cable and success pictures cover the device
    // picture exactly, the success picture uppermost.
    for (std::uint8_t model : {1, 2}) {
        form_.LoadModelImages(model);
        for (QLabel* image : {form_.imgVorbix, form_.imgVorbixIcon, form_.imgDoNotDisconnect,
                              form_.imgUploadComplete}) {
            EXPECT_EQ(image->pixmap().size(), image->size());
        }
        // The question picture need only fit inside its label, whereas the four above must match
        // theirs in size exactly.
        EXPECT_TRUE(
            form_.imgQuestion->rect().contains(QRect({}, form_.imgQuestion->pixmap().size())));
    }
    EXPECT_EQ(form_.imgDoNotDisconnect->geometry(), form_.imgVorbixIcon->geometry());
    EXPECT_EQ(form_.imgUploadComplete->geometry(), form_.imgVorbixIcon->geometry());
    const QObjectList stack = form_.pnlReadyForDownload->children();  // bottom to top
    EXPECT_LT(stack.indexOf(form_.imgVorbixIcon), stack.indexOf(form_.imgDoNotDisconnect));
    EXPECT_LT(stack.indexOf(form_.imgDoNotDisconnect), stack.indexOf(form_.imgUploadComplete));

    form_.txtPassword->setText("abc");
    // displayText() is what the field shows on screen, so the three letters must appear as three
    // asterisks.
    EXPECT_EQ(form_.txtPassword->displayText(), "***");
}

}  // namespace
