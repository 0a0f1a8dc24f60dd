// The Win32 facilities against the system (wine with the null graphics driver): boxes found by
// their caption and answered from another thread, as a user would answer them.

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/message_box_form.h"
#include "platform/shell_services.h"
#include "platform/text_windows.h"
#include "tests/support/temp_home.h"
#include "tests/win32/desktop/win32_test_support.h"
#include "win32/desktop/message_box_dialog.h"
#include "win32/desktop/win32_facilities.h"
#include "win32/desktop/windows_log.h"

namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;
using win32_testing::TTestWindow;
using win32_testing::WaitForWindow;
using win32_testing::WindowText;

// Drives the Win32 message boxes, message form, balloons, folder opening and message pump through
// the platform functions that callers use, with the fixture's facilities object installed behind
// them. A box or form blocks the main thread, so a second thread finds it by class and caption,
// notes what it shows in a local struct and closes it. The struct is read after the join, so it
// needs no lock. BoxOwner and Balloons are the shared fixture state: the first picks the owner of
// the next box, the second collects what would reach the tray.
constexpr const wchar_t* kDialogClass = L"#32770";
constexpr int kMessageBoxTextId = 0xFFFF;  // the static text of a MessageBoxW box

// The version-6 common controls, as the program's manifest asks for them: SysLink is theirs.
class TCommonControls6 {
  public:
    // Activation holds for the calling thread alone, so the object must be made on the thread that
    // opens the form and must live as long as the form does.
    TCommonControls6() {
        const std::string manifest = FFolder.Root() + "\\controls.manifest";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // CreateActCtxW opens the file.
        std::ofstream(manifest)
            << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            << R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">)"
            << R"(<dependency><dependentAssembly><assemblyIdentity type="win32")"
            << R"( name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"
            << R"( processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>)"
            << R"(</dependentAssembly></dependency></assembly>)";
        // Kept in a variable because lpSource only points at the characters, which must last until
        // CreateActCtxW returns.
        const std::wstring source = platform::WideText(manifest);
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        context.lpSource = source.c_str();
        FContext = ::CreateActCtxW(&context);
        if (FContext != INVALID_HANDLE_VALUE) {
            FActive = ::ActivateActCtx(FContext, &FCookie) != FALSE;
        }
    }
    // Undoes the constructor in reverse: the context leaves the thread's stack before its handle
    // is released. FFolder is destroyed after this body, so it outlives the context.
    ~TCommonControls6() {
        if (FActive) {
            ::DeactivateActCtx(0, FCookie);
        }
        if (FContext != INVALID_HANDLE_VALUE) {
            ::ReleaseActCtx(FContext);
        }
    }
    // A copy would deactivate the same cookie and release the same handle a second time.
    TCommonControls6(const TCommonControls6&) = delete;
    TCommonControls6& operator=(const TCommonControls6&) = delete;
    // False when the context could not be created or could not be activated; the form tests stop
    // on it before they open anything.
    bool Active() const { return FActive; }

  private:
    testing_support::TempFolder FFolder;
    // CreateActCtxW reports failure with this value and not with null, so it also stands for
    // nothing to release.
    HANDLE FContext = INVALID_HANDLE_VALUE;
    ULONG_PTR FCookie = 0;
    bool FActive = false;
};

// The owner window, BoxOwner and Balloons are declared before Facilities because its callbacks
// reach into them; destruction runs backwards, so Facilities goes first.
struct FacilitiesTest : testing::Test {
    TTestWindow Owner;
    // The callback reads this each time it is called, so a test can change it between boxes. Null
    // asks for a box without an owner.
    HWND BoxOwner = nullptr;
    std::vector<std::string> Balloons;
    win32::TWin32Facilities Facilities{[this] { return BoxOwner; },
                                       [this](const std::string& Title, const std::string& Text) {
                                           Balloons.push_back(Title + " | " + Text);
                                       }};
};

// Presses a button of `Box` as a click would.
void Click(HWND Box, int Id) {
    ::SendMessageW(::GetDlgItem(Box, Id), BM_CLICK, 0, 0);
}

// Filled on the user thread; `found` stays false when the box never appeared, which tells a
// missing box from one with wrong contents.
struct TBoxSeen {
    bool found = false;
    std::wstring text;
    std::vector<int> buttons;  // the visible ones, of OK, Cancel, Yes, No
    HWND owner = nullptr;
};

TEST_F(FacilitiesTest, MessageBoxesShowTheTextAndButtonsAndAnswerTheButtonClicked) {
    const struct {
        MessageButtons buttons;
        MessageIcon icon;
        bool owned;
        int click;
        MessageResult answer;
        // In the order the user thread probes the ids, not the order on screen, so the
        // Yes/No/Cancel rows begin with IDCANCEL.
        std::vector<int> shown;
    } cases[] = {
        {MessageButtons::Ok, MessageIcon::Error, false, IDOK, MessageResult::Ok, {IDOK}},
        {MessageButtons::OkCancel,
         MessageIcon::Warning,
         true,
         IDCANCEL,
         MessageResult::Cancel,
         {IDOK, IDCANCEL}},
        {MessageButtons::OkCancel,
         MessageIcon::Warning,
         true,
         IDOK,
         MessageResult::Ok,
         {IDOK, IDCANCEL}},
        {MessageButtons::YesNo,
         MessageIcon::Question,
         true,
         IDYES,
         MessageResult::Yes,
         {IDYES, IDNO}},
        {MessageButtons::YesNo,
         MessageIcon::Question,
         false,
         IDNO,
         MessageResult::No,
         {IDYES, IDNO}},
        {MessageButtons::YesNoCancel,
         MessageIcon::Information,
         true,
         IDNO,
         MessageResult::No,
         {IDCANCEL, IDYES, IDNO}},
        {MessageButtons::YesNoCancel,
         MessageIcon::None,
         false,
         IDCANCEL,
         MessageResult::Cancel,
         {IDCANCEL, IDYES, IDNO}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The trace shows the row's index from 0, as n grows only when the caption is built below.
        SCOPED_TRACE(n);
        BoxOwner = c.owned ? Owner.Handle() : nullptr;
        // A caption of its own for each row, 5001 to 5007, so the search cannot pick up a box of
        // an earlier round.
        const std::string caption = "Gestionnaire Vorbix Erreur: 500" + std::to_string(++n);
        // The literal is split after \xA9 because a hex escape swallows the hex digits that follow
        // it, and the b of "branchez" is one.
        const std::string text =
            "Une erreur s'est produite.\n\n1. D\xC3\xA9"
            "branchez l'appareil.";
        TBoxSeen seen;
        // Started before the box is opened, since ShowMessageBox does not return until someone
        // answers.
        std::thread user([&] {
            HWND box = WaitForWindow(kDialogClass, platform::WideText(caption));
            if (box == nullptr) {
                return;
            }
            seen.found = true;
            seen.text = WindowText(::GetDlgItem(box, kMessageBoxTextId));
            for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
                HWND button = ::GetDlgItem(box, id);
                // An id counts only when its control exists and is visible, so a hidden button is
                // not taken for one on offer.
                if (button != nullptr && ::IsWindowVisible(button)) {
                    seen.buttons.push_back(id);
                }
            }
            // Read before the click like everything else, because the click ends the box and its
            // handles with it.
            seen.owner = ::GetWindow(box, GW_OWNER);
            Click(box, c.click);
        });
        const MessageResult answer = platform::ShowMessageBox({text, caption, c.buttons, c.icon});
        // Joined before the first ASSERT: a fatal failure returns from the test, and destroying a
        // thread that is still joinable ends the program.
        user.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(seen.text, platform::WideText(text));
        EXPECT_EQ(seen.buttons, c.shown);
        EXPECT_EQ(seen.owner, BoxOwner);
    }
}

struct TFormSeen {
    bool found = false;
    RECT client{};
    std::wstring checkBox;
    bool startedUnticked = false;
    bool ownerDisabled = false;
    std::wstring textClass;
};

// One form is opened for each row and closed in one of three ways; the answer must follow the tick
// and not the way out.
TEST_F(FacilitiesTest, TheMessageFormAnswersWhetherItsCheckBoxWasTickedHoweverItClosed) {
    TCommonControls6 controls;
    ASSERT_TRUE(controls.Active());
    BoxOwner = Owner.Handle();
    enum class Close { OkButton, CloseButton, Escape };
    const struct {
        bool tick;
        Close close;
    } cases[] = {
        {true, Close::OkButton},     {false, Close::OkButton}, {true, Close::CloseButton},
        {false, Close::CloseButton}, {true, Close::Escape},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // The number keeps the captions apart from row to row, as for the message boxes.
        const std::string title = "Message de Vorbix - " + std::to_string(++n) + " of 5 Messages";
        TFormSeen seen;
        std::thread user([&] {
            HWND form = WaitForWindow(kDialogClass, platform::WideText(title));
            if (form == nullptr) {
                return;
            }
            seen.found = true;
            ::GetClientRect(form, &seen.client);
            HWND check = ::GetDlgItem(form, win32::kMessageBoxCheckBoxId);
            seen.checkBox = WindowText(check);
            seen.startedUnticked = ::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_UNCHECKED;
            // A modal dialog disables its owner while it is open. The check after the loop covers
            // the other half, that the owner is enabled again.
            seen.ownerDisabled = !::IsWindowEnabled(Owner.Handle());
            wchar_t name[64] = {};
            ::GetClassNameW(::GetDlgItem(form, win32::kMessageBoxTextId), name, 64);
            seen.textClass = name;
            if (c.tick) {
                Click(form, win32::kMessageBoxCheckBoxId);
            }
            switch (c.close) {
                case Close::OkButton:
                    Click(form, IDOK);
                    break;
                // SC_CLOSE is what the close button in the title bar sends.
                case Close::CloseButton:
                    ::SendMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
                    break;
                // The dialog manager turns the Escape key into this command, so no key press or
                // keyboard focus is needed.
                case Close::Escape:
                    ::SendMessageW(form, WM_COMMAND, IDCANCEL, 0);
                    break;
            }
        });
        const bool ticked = ShowMessageBoxForm(title, "Bonjour <a href=\"https://ex.org\">ici</a>");
        user.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(ticked, c.tick);
        // A client rectangle starts at 0,0, so right and bottom are its width and height.
        EXPECT_EQ(seen.client.right, 419);
        EXPECT_EQ(seen.client.bottom, 204);
        EXPECT_EQ(seen.checkBox, L"Do not remind me again");
        EXPECT_TRUE(seen.startedUnticked);
        EXPECT_TRUE(seen.ownerDisabled);
        EXPECT_EQ(seen.textClass, L"SysLink");
    }
    EXPECT_TRUE(::IsWindowEnabled(Owner.Handle()));
}

TEST_F(FacilitiesTest, AClickOnALinkOfTheMessageOpensWebAndMailTargetsOnly) {
    TCommonControls6 controls;
    ASSERT_TRUE(controls.Active());
    platform::RecordingShellServices shell;  // over the facilities' own, until it goes
    const std::string title = "Message personnel de Vorbix - 1 of 1 Messages";
    // Written on the user thread and compared after the join.
    std::vector<std::wstring> ids;
    std::thread user([&] {
        HWND form = WaitForWindow(kDialogClass, platform::WideText(title));
        if (form == nullptr) {
            return;
        }
        HWND text = ::GetDlgItem(form, win32::kMessageBoxTextId);
        // Each link as the control found it in the markup, clicked in turn.
        for (int index = 0;; ++index) {
            LITEM item{};
            item.mask = LIF_ITEMINDEX | LIF_ITEMID;
            item.iLink = index;
            // The control answers FALSE for an index past its last link. With the four links
            // below, indexes 0 to 3 succeed and 4 ends the loop.
            if (!::SendMessageW(text, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
                break;
            }
            ids.emplace_back(item.szID);
            // Built by hand as the control would send it to its parent. The pointer to this local
            // stays valid because SendMessageW waits until the form has handled the notice.
            NMLINK click{};
            click.hdr.hwndFrom = text;
            click.hdr.idFrom = win32::kMessageBoxTextId;
            click.hdr.code = NM_CLICK;
            click.item = item;
            ::SendMessageW(form, WM_NOTIFY, win32::kMessageBoxTextId,
                           reinterpret_cast<LPARAM>(&click));
        }
        // Closes the form, which lets ShowMessageBoxForm return on the main thread.
        Click(form, IDOK);
    });
    ShowMessageBoxForm(title,
                       "<a href=\"file:///C:/windows/notepad.exe\">Lire</a>, "
                       "<a href=\"https://ex.org/?a=1&amp;b\">le site</a>, "
                       "<a href=\"javascript:alert(1)\">ceci</a> ou "
                       "<a href=\"mailto:aide@ex.org\">\xC3\xA9"
                       "crire</a>");
    user.join();
    // Every anchor becomes a link with its number as id, even those whose target is not opened.
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"0", L"1", L"2", L"3"}));
    // Links 0 (file) and 2 (javascript) leave no call. The &amp; of link 1 arrives as the message
    // wrote it, not decoded to &.
    EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"url https://ex.org/?a=1&amp;b",
                                                       "url mailto:aide@ex.org"}));
}

TEST_F(FacilitiesTest, BalloonsGoToTheTrayAndWhatWasInstalledBeforeComesBack) {
    platform::ShowBalloon("Message de Vorbix", "Msg #7: bonjour\n");
    // The text is handed on unchanged, trailing line break included.
    EXPECT_EQ(Balloons, std::vector<std::string>{"Message de Vorbix | Msg #7: bonjour\n"});

    // These four recorders go over the fixture's facilities, and the inner facilities below go
    // over the recorders in turn.
    platform::RecordingEventLoop loop;
    platform::ScriptedMessageBoxes boxes;
    ScriptedMessageBoxForms forms;
    platform::RecordingShellServices shell;
    {
        // Lives only to the closing brace; its destruction must put the recorders back. The
        // balloon callback can be empty as no balloon is shown meanwhile.
        win32::TWin32Facilities inner([] { return HWND{}; }, {});
        EXPECT_NE(&platform::CurrentShellServices(), &shell);
    }
    // One call for each facility. No thread is there to answer a real box, so the box and the form
    // have to land in the recorders.
    platform::ProcessMessages();
    platform::ShowOkBox("texte", "Gestionnaire Vorbix");
    ShowMessageBoxForm("titre", "texte");
    platform::ShowBalloon("titre", "texte");
    EXPECT_EQ(loop.Calls(), std::vector<std::string>{"process"});
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(forms.Boxes().size(), 1u);
    EXPECT_EQ(shell.Calls(), std::vector<std::string>{"balloon titre | texte"});
}

TEST_F(FacilitiesTest, WhatTheShellCannotOpenIsLoggedNotShown) {
    testing_support::TempFolder home;
    TLogFile log("PodManager.log", home.Root() + "\\");
    // The facilities log through this global pointer. It is cleared again before `log` goes out of
    // scope, so it cannot dangle into later tests.
    LogFile = &log;
    const std::string missing = home.Root() + "\\absent\\nothing here";
    platform::OpenFolder(missing);
    LogFile = nullptr;
    platform::FileContents written;
    // ReadWholeFile answers false when the file was read.
    ASSERT_FALSE(
        platform::ReadWholeFile(platform::WideText(home.Root() + "\\PodManager.log"), written));
    const std::string& lines = written.Text;
    // The match stops at the colon, so the reason logged after it is free to vary.
    EXPECT_NE(lines.find("WARN | ShellExecuteW - cannot open " + missing + ": "), std::string::npos)
        << lines;
}

TEST_F(FacilitiesTest, APassRunsWhatIsPendingAndKeepsTheQuitForTheProgramsLoop) {
    int handled = 0;
    bool reposting = false;
    // Other messages are declined before any captured local is touched. That matters because Owner
    // outlives those locals and still gets messages when it is destroyed.
    Owner.OnMessage = [&](UINT Message, WPARAM, LPARAM, LRESULT& Result) {
        if (Message != WM_APP) {
            return false;
        }
        ++handled;
        // With this on, each handled message queues the next, so the queue never runs empty.
        if (reposting) {
            ::PostMessageW(Owner.Handle(), WM_APP, 0, 0);
        }
        Result = 0;
        return true;
    };
    for (int i = 0; i < 3; ++i) {
        ::PostMessageW(Owner.Handle(), WM_APP, 0, 0);
    }
    ::PostQuitMessage(7);
    platform::ProcessMessages();
    EXPECT_EQ(handled, 3);
    MSG message;
    // The quit must still be waiting after the pass, with its exit code 7; a pass that swallowed
    // it would leave the program's loop running.
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);

    // A handler that keeps posting does not hold the pass forever.
    reposting = true;
    ::PostMessageW(Owner.Handle(), WM_APP, 0, 0);
    // That this call returns at all is the main check; the count shows that it did run the
    // handler.
    platform::ProcessMessages();
    EXPECT_GT(handled, 3);
    reposting = false;
    // With reposting off, this pass clears the message that the last repost left in the queue.
    platform::ProcessMessages();

    const auto before = std::chrono::steady_clock::now();
    platform::Sleep(50);
    // The bound lies 10 ms under the sleep, so a coarse timer does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(40));
}

}  // namespace
