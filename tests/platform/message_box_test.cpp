#include "platform/message_box.h"

#include <gtest/gtest.h>

namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

TEST(MessageBox, ScriptedBoxesRecordAndAnswerInOrder) {
    platform::ScriptedMessageBoxes boxes;
    boxes.Answer(MessageResult::No);
    EXPECT_EQ(platform::ShowMessageBox(
                  {"Continuer ?", "Titre", MessageButtons::YesNo, MessageIcon::Question}),
              MessageResult::No);
    // With the script used up, a box answers its first button.
    EXPECT_EQ(platform::ShowMessageBox({"Encore ?", "Titre", MessageButtons::YesNo}),
              MessageResult::Yes);
    EXPECT_EQ(platform::ShowMessageBox({"Fini", "Titre", MessageButtons::OkCancel}),
              MessageResult::Ok);
    // An ASSERT, because the next check indexes the list and must not run on an empty one.
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[0],
              (platform::MessageBoxRequest{"Continuer ?", "Titre", MessageButtons::YesNo,
                                           MessageIcon::Question}));
}

TEST(MessageBox, NestedScriptsRestoreThePreviousResponder) {
    platform::ScriptedMessageBoxes outer;
    {
        platform::ScriptedMessageBoxes inner;
        platform::ShowMessageBox({"inner", "c"});
        EXPECT_EQ(inner.Shown().size(), 1u);
    }
    // The inner object is gone, so the outer one answers again; its single entry shows that the
    // inner box was not recorded here too.
    platform::ShowMessageBox({"outer", "c"});
    ASSERT_EQ(outer.Shown().size(), 1u);
    EXPECT_EQ(outer.Shown()[0].text, "outer");
}

}  // namespace
