/*
 * Checks that TDesktopFacilities, while it lives, serves message boxes, service messages, links
 * and balloons, and that the earlier handlers return once it is destroyed. A modal box blocks the
 * call that opens it, so a test arms WhenModalOpens() first; its timer then fires inside the box's
 * event loop, inspects the box and closes it.
 */
#include "shell/desktop_facilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "service/message_box_form.h"
#include "shell/main_form.h"
#include "tests/support/temp_home.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs `look` on the modal box as soon as it is open; it must close the box.
void WhenModalOpens(std::function<void(QWidget*)> look) {
    // Owned by qApp because the timer has to outlive this function, which returns before any box
    // is open.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look = std::move(look)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Deletion waits for the event loop, so the captured `look` stays valid during the
            // call below. Stopping first keeps a further tick from running it twice.
            poll->deleteLater();
            poll->stop();
            look(modal);
        }
    });
    poll->start(10);
}

QStringList ButtonTexts(QWidget* box) {
    QStringList texts;
    // Check boxes are abstract buttons too, so their captions are included. Mnemonic markers are
    // dropped, and sorting makes the result independent of the order of the children.
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
        texts << button->text().remove('&');
    texts.sort();
    return texts;
}

class DesktopFacilitiesTest : public ::testing::Test {
  protected:
    // Declared first, so the home exists before the form is built and outlasts it.
    testing_support::TempHome home_;
    TMainForm form_;
    platform::RecordingShellServices links_;
};

TEST_F(DesktopFacilitiesTest, BoxesSpeakFrenchWithTheirButtons) {
    const TDesktopFacilities facilities(form_, links_);
    EXPECT_TRUE(facilities.Translated()) << "qt6-translations-l10n is missing";
    QStringList buttons;
    WhenModalOpens([&buttons](QWidget* box) {
        buttons = ButtonTexts(box);
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
    });
    const platform::MessageResult answer =
        platform::ShowMessageBox({"Voulez-vous ?", "Gestionnaire Vorbix",
                                  platform::MessageButtons::YesNo, platform::MessageIcon::None});
    EXPECT_EQ(answer, platform::MessageResult::No);
    EXPECT_EQ(buttons, (QStringList{"Non", "Oui"}));
}

TEST_F(DesktopFacilitiesTest, ServiceMessagesOpenTheWindowsOwnFormWithItsEnglishCaptions) {
    const TDesktopFacilities facilities(form_, links_);
    QString title;
    QWidget* owner = nullptr;
    QStringList buttons;
    WhenModalOpens([&](QWidget* box) {
        title = box->windowTitle();
        owner = box->parentWidget();
        buttons = ButtonTexts(box);
        // Ticked before the click, since the click closes the box. A QCheckBox is no QPushButton,
        // so the search below finds OK.
        box->findChild<QCheckBox*>()->setChecked(true);
        box->findChild<QPushButton*>()->click();
    });
    EXPECT_TRUE(ShowMessageBoxForm("Message de Vorbix - 1 of 1 Messages", "Bonjour"));
    EXPECT_EQ(title, "Message de Vorbix - 1 of 1 Messages");
    EXPECT_EQ(owner, &form_);
    EXPECT_EQ(buttons, (QStringList{"Do not remind me again", "OK"}));
}

TEST_F(DesktopFacilitiesTest, LinksGoToTheGivenServicesAndBalloonsToTheTrayUntilItGoes) {
    // Created before the facilities, so that it is the handler they displace and later give back.
    const ScriptedMessageBoxForms scripted;
    {
        const TDesktopFacilities facilities(form_, links_);
        platform::OpenUrl("https://www.vorbix.example/");
        platform::ShowBalloon("Titre", "Texte");
        // The balloon is absent because it went to the tray; after the scope ends, the same call
        // is recorded here.
        EXPECT_THAT(links_.Calls(), ElementsAre("url https://www.vorbix.example/"));
    }
    // What was there before is back.
    EXPECT_FALSE(ShowMessageBoxForm("Titre", "Texte"));
    EXPECT_EQ(scripted.Boxes().size(), 1u);
    platform::ShowBalloon("Titre", "Texte");
    EXPECT_THAT(links_.Calls(),
                ElementsAre("url https://www.vorbix.example/", "balloon Titre | Texte"));
}

}  // namespace
