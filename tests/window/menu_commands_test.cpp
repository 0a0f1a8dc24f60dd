// The Support menu's commands in a device session: the flag reset, the serial number and the
// connection test, on the real window with the virtual pedometer and podservice.

#include <QAction>

#include "core/appstrings.h"
#include "session/error_dialog.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace session_testing;
using platform::MessageBoxRequest;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;
using ::testing::ElementsAre;

class MenuCommands : public SessionFixture {
  protected:
    // Commands sent to the device, as the log's DEBUG lines show them.
    int DeviceCommands() const {
        const std::string log = Log(), tag = "SendCommandArray - Command:[";
        int count = 0;
        for (auto at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
            ++count;
        return count;
    }
    bool StillInSession() const {
        const TMainForm& f = *form_;
        return f.Session.PodPluggedIn && f.isVisible() && f.mnuResetDataFlags->isEnabled() &&
               f.mnuSerialNumber->isEnabled() && !f.pnlReadyForDownload->isHidden();
    }
};

const MessageBoxRequest kResetQuestion{appstrings::Text(appstrings::SMsgConfirmResetFlags),
                                       "Gestionnaire Vorbix", MessageButtons::YesNo,
                                       MessageIcon::None};
const MessageBoxRequest kFlagsReset{"Indicateurs remis à zéro", "Gestionnaire Vorbix",
                                    MessageButtons::Ok, MessageIcon::None};

TEST_F(MenuCommands, ResetOnAnRM270ClearsEveryFlagAndConfirms) {
    CreateWindow();
    InSession("11011111111101");
    boxes_.Answer(MessageResult::Yes);

    form_->mnuResetDataFlags->trigger();

    EXPECT_THAT(boxes_.Shown(), ElementsAre(kResetQuestion, kFlagsReset));
    EXPECT_EQ(Flags(), "00000000000000");
    EXPECT_TRUE(StillInSession());
}

TEST_F(MenuCommands, ResetAnsweredNoSendsNothing) {
    CreateWindow();
    InSession("11111111111111");
    const int before = DeviceCommands();
    boxes_.Answer(MessageResult::No);

    form_->mnuResetDataFlags->trigger();

    EXPECT_THAT(boxes_.Shown(), ElementsAre(kResetQuestion));
    EXPECT_EQ(DeviceCommands(), before);
    EXPECT_EQ(Flags(), "11111111111111");
}

// The KT410 keeps no flags: what its class reports stays partly set, so nothing confirms.
TEST_F(MenuCommands, ResetOnAKT410ShowsNoConfirmation) {
    CreateWindow();
    InSession("", /*paired=*/false, kKT410);
    boxes_.Answer(MessageResult::Yes);

    form_->mnuResetDataFlags->trigger();

    EXPECT_THAT(boxes_.Shown(), ElementsAre(kResetQuestion));
    EXPECT_THAT(Log(), HasSubstr("mnuResetDataFlagsClick - 7 flags still set after the reset"));
    EXPECT_TRUE(form_->Session.PodPluggedIn);
}

TEST_F(MenuCommands, SerialNumberBoxShowsTheNumberAsRead) {
    CreateWindow();
    InSession("00000000000000", /*paired=*/false);

    form_->mnuSerialNumber->trigger();

    EXPECT_THAT(boxes_.Shown(), ElementsAre(MessageBoxRequest{
                                    std::string("Numéro de série : ") + kSerial,
                                    "Gestionnaire Vorbix", MessageButtons::Ok, MessageIcon::None}));
    EXPECT_FALSE(form_->pnlPairing->isHidden()) << "the pairing panel stays";
}

// An unplugged device fails its commands after the retries: the general handler's box, with a
// full stop after a number, and the session goes on as it was.
TEST_F(MenuCommands, FailingDeviceCommandShowsItsNumberAndKeepsTheSession) {
    CreateWindow();
    InSession("11111111111111");
    bus_.Podsim("unplug pod");
    const MessageBoxRequest failed{"5003.", "Gestionnaire Vorbix", MessageButtons::Ok,
                                   MessageIcon::Error};

    form_->mnuSerialNumber->trigger();
    boxes_.Answer(MessageResult::Yes);
    form_->mnuResetDataFlags->trigger();

    // The serial read gives the model's read-error text, a sentence already: no second stop.
    EXPECT_THAT(boxes_.Shown(),
                ElementsAre(MessageBoxRequest{"Erreur de lecture des données du Vorbix.",
                                              "Gestionnaire Vorbix", MessageButtons::Ok,
                                              MessageIcon::Error},
                            kResetQuestion, failed));
    EXPECT_TRUE(StillInSession());
}

TEST_F(MenuCommands, ConnectionTestBoxesKeepTheSession) {
    CreateWindow();
    InSession("11111111111111");

    form_->ConnectionTest1->trigger();
    Podservice({"fault", "--db", Db(), "device_vXConnectionTest", "answer", "FALSE"});
    form_->ConnectionTest1->trigger();

    EXPECT_THAT(
        boxes_.Shown(),
        ElementsAre(MessageBoxRequest{"Connexion à Quotidia réussie.", "Gestionnaire Vorbix",
                                      MessageButtons::Ok, MessageIcon::None},
                    MessageBoxRequest{"Problème de connexion", "Gestionnaire Vorbix",
                                      MessageButtons::Ok, MessageIcon::None}));
    EXPECT_TRUE(StillInSession());
}

// A transport failure is no "problem" box: its number's dialog, which ends the session.
TEST_F(MenuCommands, UnreachableServiceShowsTheErrorDialogAndGoesIdle) {
    CreateWindow();
    InSession("11111111111111");
    service_.Stop();

    form_->ConnectionTest1->trigger();

    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].caption, "Gestionnaire Vorbix Erreur: 5001");
    EXPECT_EQ(boxes_.Shown()[0].text, workflow::ErrorDialogFor(5001)->Text);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->Session.PodPluggedIn);
    EXPECT_FALSE(form_->mnuSerialNumber->isEnabled());
}

}  // namespace
