#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/shell_services.h"
#include "service/vx_msg_box.h"
#include "tests/support/layout_checks.h"

namespace {

TEST(TvxMgsBox1, HasTheDesignedLayoutAndTexts) {
    TvxMgsBox1 box;
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(box.btnOK->text(), "&OK");
    EXPECT_EQ(box.CheckBox1->text(), "Do not remind me again");
    EXPECT_FALSE(box.CheckBox1->isChecked());
    // The message reads from the top left, above the check box and the button, which sit side
    // by side at the bottom with the button on the right.
    EXPECT_LT(box.LinkLabel1->geometry().bottom(), box.btnOK->geometry().top());
    EXPECT_LT(box.LinkLabel1->geometry().bottom(), box.CheckBox1->geometry().top());
    EXPECT_LT(box.CheckBox1->geometry().right(), box.btnOK->geometry().left());
    // Everything on the box and clear of the rest, with each text fitting, a message of a few
    // lines among them.
    std::string lines;
    for (int word = 0; word < 25; ++word)
        lines += "message ";
    for (const std::string& message :
         {std::string(), std::string("Read <a href=\"https://x.example/\">this</a>"), lines}) {
        SCOPED_TRACE(message);
        box.SetMessageText(message);
        EXPECT_THAT(testing_support::LayoutProblems(
                        box, {.shape = QRegion(box.rect()), .backdrops = {}, .stacked = {}}),
                    ::testing::IsEmpty());
    }
    EXPECT_EQ(box.LinkLabel1->font().pixelSize(), 13);
    EXPECT_EQ(box.LinkLabel1->font().family(), "Tahoma");
    EXPECT_EQ(box.font().pointSize(), 8);
    EXPECT_FALSE(box.LinkLabel1->openExternalLinks());
    EXPECT_EQ(box.btnOK->nextInFocusChain(), box.CheckBox1);

    box.SetMessageText("Read <a href=\"https://x.example/\">this</a> & <b>that</b>");
    EXPECT_EQ(box.LinkLabel1->text(),
              "Read <a href=\"https://x.example/\">this</a> &amp; &lt;b&gt;that&lt;/b&gt;");
}

TEST(TvxMgsBox1, OpensOnlyWebAndMailLinks) {
    platform::RecordingShellServices shell;
    TvxMgsBox1 box;
    box.LinkLabel1LinkClick("https://x.example/news");
    box.LinkLabel1LinkClick("mailto:help@x.example");
    box.LinkLabel1LinkClick("file:///etc/passwd");
    box.LinkLabel1LinkClick("/usr/bin/xterm");
    box.LinkLabel1LinkClick("javascript:alert(1)");
    EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"url https://x.example/news",
                                                       "url mailto:help@x.example"}));
}

// Closes the next modal box, after ticking the check box when asked, with OK or by its
// title bar's close button.
void CloseNextBox(bool tick, bool withOk, QString* title) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<TvxMgsBox1*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *title = box->windowTitle();
        box->CheckBox1->setChecked(tick);
        if (withOk) {
            box->btnOK->click();
        } else {
            box->close();
        }
    });
}

TEST(TvxMgsBox1, ShowModalAnswersTheCheckBoxHoweverItCloses) {
    QWidget owner;
    TQtMessageBoxForms forms(&owner);
    QString title;
    CloseNextBox(true, true, &title);
    EXPECT_TRUE(forms.ShowModal("Message de Vorbix - 1 of 2 Messages", "one"));
    EXPECT_EQ(title, "Message de Vorbix - 1 of 2 Messages");
    CloseNextBox(true, false, &title);
    EXPECT_TRUE(forms.ShowModal("t", "two"));
    CloseNextBox(false, true, &title);
    EXPECT_FALSE(forms.ShowModal("t", "three"));
    // Each box is freed before the call returns.
    EXPECT_TRUE(owner.findChildren<TvxMgsBox1*>().isEmpty());
}

}  // namespace
