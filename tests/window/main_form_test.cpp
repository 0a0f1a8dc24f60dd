/*
 * Builds the tray program's main form in a temporary home and checks what FormCreate leaves
 * behind: captions, hidden parts, menus, debug level and log. Settings come from ini files in the
 * program and user folders, so a test writes its file before it calls FormCreate. The debug level
 * is the global DBG_LVL, which outlives a form and is put back between tests. The log's start line
 * is written either by FormCreate or earlier by StartLog, whose outcome is then passed to
 * FormCreate as an exception pointer.
 */
#include "window/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/logfile.h"
#include "platform/locale_format.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

class MainFormTest : public ::testing::Test {
  protected:
    // Tests here leave the level at 0, 3 or 7. Without the reset to 2, the test that expects 2
    // after a failed start would depend on which test ran before it.
    ~MainFormTest() override { DBG_LVL = 2; }
    std::string ProgramIni() const { return home_.ProgramFolder() + "/PodManager.ini"; }
    std::string UserIni() const { return home_.UserFolder() + "/PodManager.ini"; }
    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }
    // With no line end in the log, find gives npos and substr returns the whole text; an empty log
    // gives an empty line.
    std::string FirstLogLine() const {
        std::string log = Log();
        return log.substr(0, log.find('\n'));
    }

    TempHome home_;
};

TEST_F(MainFormTest, StartsHiddenInTheTrayWithItsCaptions) {
    TMainForm form;
    form.FormCreate();

    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    // A fixed size that holds the whole background picture, which gives the window its shape.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(form.rect().contains(form.imgBackground->geometry()));
    // Label and picture have the same size, so the background is neither cut off nor surrounded by
    // a margin.
    EXPECT_EQ(form.imgBackground->size(), form.imgBackground->pixmap().size());
    EXPECT_EQ(form.mask().boundingRect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(form.windowTitle(), "Gestionnaire Vorbix");
    EXPECT_EQ(form.TrayIcon->toolTip(), "Gestionnaire Vorbix - 5.2.11.191");
    EXPECT_EQ(form.alNone.size(), 2);
    EXPECT_FALSE(form.TrayIcon->icon().isNull());
    // Drawn at both ratios, not scaled up from 16 pixels.
    for (const QIcon& icon : form.alNone) {
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
        // At ratio 2 an icon of 16 by 16 needs 16 * 2 = 32 pixels a side, which the larger of the
        // two pictures supplies exactly.
        const QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(sharp.size(), QSize(32, 32));
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    }
    EXPECT_EQ(form.Session.UserAgent, "Mozilla/4.0 (compatible; Gestionnaire Vorbix 5.2.11.191)");
    EXPECT_TRUE(form.lblcopyright->text().endsWith("Version 5.2.11.191"));
    EXPECT_EQ(form.btnDownload->text(), "Envoyer");
    EXPECT_EQ(form.lblInitialConnecting->text(), "Connexion à Quotidia");
    EXPECT_EQ(form.lblInitialProcessing->text(), "En cours...");
    EXPECT_EQ(form.lblInstruction->text(), "Merci d'entrer votre pseudo et mot de passe Quotidia");
    EXPECT_FALSE(form.btnClose->isEnabled());
    EXPECT_TRUE(form.tmrDetectUSBChanges->isActive());
    EXPECT_EQ(form.tmrDetectUSBChanges->interval(), 1000);

    // Only the processing panel is meant to show; the view-results and register buttons wait.
    EXPECT_FALSE(form.pnlConnecting->isHidden());
    // isHidden tells whether the widget itself is hidden. isVisible would be false for every child
    // here, because the form has not been shown.
    EXPECT_TRUE(form.pnlReadyForDownload->isHidden());
    EXPECT_TRUE(form.pnlPairing->isHidden());
    EXPECT_TRUE(form.btnLogin->isHidden());
    EXPECT_TRUE(form.btnRegister->isHidden());

    // No ini file was written, so this is the built-in link, and level 2 below is the built-in
    // level.
    EXPECT_EQ(form.lblForgotPassword->text(),
              "<a href=\"https://www.vorbix.example/login?pass_forgotten=1\">mot de passe "
              "oublié ?</a>");
    EXPECT_FALSE(form.lblForgotPassword->isHidden());
    EXPECT_TRUE(form.dbglvl2->isChecked());
    EXPECT_EQ(form.DeviceModelName, "RM270");
}

TEST_F(MainFormTest, OpensAtTheScreenCentreEveryTimeItIsShown) {
    TMainForm form;
    form.FormCreate();
    // The available geometry leaves out task bars and panels, so its centre can differ from that
    // of the full screen.
    const QPoint centre = form.screen()->availableGeometry().center();
    form.ShowConnecting();
    EXPECT_EQ(form.geometry().center(), centre);
    // Dragged away, then the next session: back in the middle.
    form.move(0, 0);
    // The form has to go back to idle first, so that the next ShowConnecting is a new showing and
    // not a call on a window already open.
    form.ResetToIdle();
    form.ShowConnecting();
    EXPECT_EQ(form.geometry().center(), centre);
    form.ResetToIdle();
}

TEST_F(MainFormTest, MenuItemsInOrderWithCaptionsAndStates) {
    TMainForm form;
    form.FormCreate();
    // Entries are compared by pointer as well as by caption, so two swapped items are caught even
    // if their texts matched.
    struct Item {
        QAction* action;
        const char* caption;  // nullptr: separator
        bool enabled;
    };
    // A submenu stands in its parent's action list as its menuAction, which is why Support1
    // appears here through that call.
    const Item top[] = {
        {form.Support1->menuAction(), "Support", true},
        {form.OpenLogDirectory1, "Ouvrir le répertoire de log", true},
        {form.About1, "A propos", true},
        {form.N1, nullptr, true},
        {form.Exit1, "Quitter", true},
    };
    const Item support[] = {
        {form.ContactUs1, "Contactez-nous", true},
        {form.ConnectionTest1, "Test de connexion", true},
        {form.mnuSerialNumber, "Numéro de série", false},
        {form.ShowPodManagerFolder1, "Ouvrir le répertoire Vorbix", true},
        {form.N2, nullptr, true},
        {form.mnuResetDataFlags, "Réinitialiser les indicateurs", false},
        {form.DebugLevel1->menuAction(), "Debug Level", true},
    };
    // A failed ASSERT leaves only this lambda, so the second menu is still checked. It has to come
    // before the loop, since it keeps actual[i] within the list. The auto parameter keeps the
    // array type, which lets std::size give 5 for the first table and 7 for the second.
    auto check = [](const QList<QAction*>& actual, const auto& expected) {
        ASSERT_EQ(actual.size(), static_cast<qsizetype>(std::size(expected)));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Item& item = expected[i];
            EXPECT_EQ(actual[i], item.action) << "item " << i;
            if (item.caption) {
                EXPECT_EQ(actual[i]->text(), QString::fromUtf8(item.caption));
            } else {
                EXPECT_TRUE(actual[i]->isSeparator()) << "item " << i;
            }
            EXPECT_EQ(actual[i]->isEnabled(), item.enabled) << "item " << i;
        }
    };
    check(form.PopupMenu1->actions(), top);
    check(form.Support1->actions(), support);
    EXPECT_EQ(form.TrayIcon->contextMenu(), form.PopupMenu1);

    QStringList levels;
    for (QAction* item : form.DebugLevel1->actions())
        levels << item->text();
    EXPECT_EQ(levels, QStringList({"Error", "Warn", "Info", "Debug"}));
}

TEST_F(MainFormTest, StartLineComesFirstWhateverTheConfiguredLevel) {
    // Level 0 is the lowest in use, and the INFO start line must be in the log all the same.
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=0\n");
    TMainForm form;
    form.FormCreate();
    EXPECT_EQ(DBG_LVL, 0);
    EXPECT_TRUE(form.dbglvl0->isChecked());
    std::string line = FirstLogLine();
    // A search, not a comparison, because the line has further text before the first bar.
    EXPECT_NE(line.find(" | INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191"),
              std::string::npos)
        << line;
}

TEST_F(MainFormTest, LevelOutsideTheMenuChecksNoItem) {
    WriteFile(UserIni(), "[Program Settings]\nDebugLevel=7\n");
    TMainForm form;
    form.FormCreate();
    // The value is taken as it stands and not brought into the menu's range of 0 to 3, so no item
    // corresponds to it.
    EXPECT_EQ(DBG_LVL, 7);
    for (QAction* item : {form.dbglvl0, form.dbglvl1, form.dbglvl2, form.dbglvl3}) {
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
    }
}

TEST_F(MainFormTest, EmptyForgotPasswordUrlHidesTheLink) {
    // A key with an empty value is not the same as a missing key: without the key the built-in
    // link is used, with an empty one the address is empty and the label hidden.
    WriteFile(ProgramIni(), "[Vorbix Server]\nForgot Password=\n");
    TMainForm form;
    form.FormCreate();
    EXPECT_EQ(form.ForgotPasswordURL, "");
    EXPECT_TRUE(form.lblForgotPassword->isHidden());
}

TEST_F(MainFormTest, ConfiguredLinkIsEscapedIntoTheMarkup) {
    WriteFile(ProgramIni(), "[Vorbix Server]\nForgot Password=https://x.example/?a=1&b=\"2\"\n");
    TMainForm form;
    form.FormCreate();
    // The address sits in a double-quoted attribute, so a raw quote would end it early: a=1&b="2"
    // has to become a=1&amp;b=&quot;2&quot;.
    EXPECT_EQ(form.lblForgotPassword->text(),
              "<a href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">mot de passe oublié ?</a>");
}

// The program writes the start line before it builds the window; Init then goes on from it
// as if it had written the line itself.
TEST_F(MainFormTest, StartLineWrittenBeforeTheWindowIsWrittenOnce) {
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=3\n");
    TProgramShell::StartLog();
    TMainForm form;
    // An empty pointer reports that the early write succeeded. Calling FormCreate without an
    // argument would make it write the line itself.
    form.FormCreate(std::exception_ptr());
    EXPECT_NE(FirstLogLine().find(" | INFO | Gestionnaire Vorbix Started - Ver: "),
              std::string::npos)
        << Log();
    // The inner find gives the first occurrence and the outer one searches from the character
    // after it, so npos means there is no second. That a first one exists was checked just above.
    EXPECT_EQ(Log().find("Started - Ver", Log().find("Started - Ver") + 1), std::string::npos)
        << Log();
    // The level and the tooltip are set after the log step, so they show that the start went on to
    // its later steps.
    EXPECT_EQ(DBG_LVL, 3);
    EXPECT_FALSE(form.TrayIcon->toolTip().isEmpty());
}

// Whether Init writes the line or gets the failure of an earlier try, it ends at that step.
TEST_F(MainFormTest, UnwritableLogEndsInitAtThatStepAndKeepsTheTray) {
    // A file where the per-user folder should be: the log cannot be created.
    WriteFile(home_.UserFolder(), "not a folder");
    // Level 3 differs from the initial 2, so a level still at 2 proves that this file was not
    // loaded.
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=3\n");
    for (const bool early : {false, true}) {
        TMainForm form;
        if (early) {
            std::exception_ptr failure;
            try {
                TProgramShell::StartLog();
            } catch (...) {
                // The pointer keeps the exception alive beyond the catch block, so that FormCreate
                // can throw it again.
                failure = std::current_exception();
            }
            ASSERT_TRUE(failure);
            // Both ways must end in the same exception type, so a caller need not know which of
            // them made the failing attempt.
            EXPECT_THROW(form.FormCreate(failure), EInOutError);
        } else {
            EXPECT_THROW(form.FormCreate(), EInOutError);
        }
        // Icon and captions are set before the log step and survive its failure, so the user still
        // has a tray entry; the level and tooltip checked below belong to later steps.
        EXPECT_FALSE(form.TrayIcon->icon().isNull()) << early;
        EXPECT_EQ(form.btnDownload->text(), "Envoyer") << early;
        EXPECT_EQ(DBG_LVL, 2) << "the configuration was not loaded, early " << early;
        EXPECT_TRUE(form.TrayIcon->toolTip().isEmpty())
            << "steps after the log line did not run, early " << early;
    }
}

}  // namespace
