// The tray icon against a notification area of the test's own (stand_in_shell.h).

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/win32/desktop/stand_in_shell.h"
#include "tests/win32/desktop/win32_test_support.h"
#include "win32/desktop/tray_icon.h"

namespace {

using win32_testing::TShellCall;
using win32_testing::TStandInShell;

constexpr UINT kCallback = WM_APP + 7;
constexpr UINT kIconId = 1;  // the icon's id with its owner window

// Icon is declared after the window, the shell and Menus, so it is destroyed first, while all
// three still exist.
struct TrayIconTest : testing::Test {
    win32_testing::TTestWindow Window;
    // Optional so that a test can destroy the shell and make a new one, as a restart would.
    std::optional<TStandInShell> Shell{std::in_place};
    std::vector<POINT> Menus;
    win32::TTrayIcon Icon{Window.Handle(), kCallback,
                          [this](POINT Where) { Menus.push_back(Where); }};
    HICON Image = ::LoadIconW(nullptr, IDI_APPLICATION);

    void SetUp() override {
        ASSERT_NE(Window.Handle(), nullptr);
        ASSERT_TRUE(Shell->Exists());
        // Without this hook neither the callback message nor TaskbarCreated would reach the icon.
        Window.OnMessage = [this](UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
            return Icon.HandleMessage(Message, WParam, LParam, Result);
        };
    }

    // What the shell sends at version 4: the event in lParam's low word, the point in wParam.
    void Notify(WORD Event, int X, int Y) {
        ::SendMessageW(Window.Handle(), kCallback, MAKEWPARAM(X, Y), MAKELPARAM(Event, kIconId));
    }

    // Expects exactly two calls from index From on: the add, then the switch to version 4.
    void ExpectAddedAtVersion4(std::size_t From, const std::wstring& Hint) {
        ASSERT_EQ(Shell->Calls.size(), From + 2);
        const TShellCall& add = Shell->Calls[From];
        EXPECT_EQ(add.command, static_cast<DWORD>(NIM_ADD));
        EXPECT_EQ(add.owner, Window.Handle());
        EXPECT_EQ(add.id, kIconId);
        // Masked to the four flags that matter here, so further flags do not fail the check.
        EXPECT_EQ(add.flags & (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP),
                  static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
        EXPECT_EQ(add.callback, kCallback);
        EXPECT_EQ(add.hint, Hint);
        EXPECT_EQ(Shell->Calls[From + 1].command, static_cast<DWORD>(NIM_SETVERSION));
        EXPECT_EQ(Shell->Calls[From + 1].version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    }
};

TEST_F(TrayIconTest, AddedAtVersion4AndTheMenuOpensOnTheContextMenuNoticeOnly) {
    ASSERT_TRUE(Icon.Show(Image, "Gestionnaire Vorbix - 5.2.11.191"));
    ExpectAddedAtVersion4(0, L"Gestionnaire Vorbix - 5.2.11.191");

    // A right click sends both; a left click and a double click open nothing.
    Notify(WM_RBUTTONUP, 300, 400);
    Notify(WM_LBUTTONUP, 300, 400);
    Notify(NIN_SELECT, 300, 400);
    Notify(WM_LBUTTONDBLCLK, 300, 400);
    EXPECT_TRUE(Menus.empty());
    // A screen left of the primary one has negative coordinates.
    Notify(WM_CONTEXTMENU, -20, 700);
    ASSERT_EQ(Menus.size(), 1u);
    // The point travels as two 16-bit words: -20 is packed as 0xFFEC and would come out as 65516
    // if the word were not sign-extended.
    EXPECT_EQ(Menus[0].x, -20);
    EXPECT_EQ(Menus[0].y, 700);

    LRESULT result = 0;
    // One above kCallback, so not the icon's message; it is left for the window to handle.
    EXPECT_FALSE(Icon.HandleMessage(WM_APP + 8, 0, 0, result));
}

TEST_F(TrayIconTest, ARestartedShellGetsTheIconBackWithItsCurrentHint) {
    ASSERT_TRUE(Icon.Show(Image, "avant"));
    Icon.SetHint("Gestionnaire Vorbix - 5.2.11.191");
    // The add, the version and the change of hint.
    ASSERT_EQ(Shell->Calls.size(), 3u);
    EXPECT_EQ(Shell->Calls[2].command, static_cast<DWORD>(NIM_MODIFY));

    Shell.reset();  // the shell goes and comes back empty
    Shell.emplace();
    ::SendMessageW(Window.Handle(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ExpectAddedAtVersion4(0, L"Gestionnaire Vorbix - 5.2.11.191");
    Notify(WM_CONTEXTMENU, 5, 5);
    EXPECT_EQ(Menus.size(), 1u);
}

TEST_F(TrayIconTest, AnIconTheShellRefusedIsAddedWhenTheShellComesUp) {
    Shell->Refuse = true;
    EXPECT_FALSE(Icon.Show(Image, "hint"));
    Icon.ShowBalloon("titre", "texte");  // nothing to show it on: not sent
    // Only the refused add: neither a version nor the balloon followed it.
    EXPECT_EQ(Shell->Calls.size(), 1u);

    Shell->Refuse = false;
    Shell->Calls.clear();
    ::SendMessageW(Window.Handle(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ExpectAddedAtVersion4(0, L"hint");
}

TEST_F(TrayIconTest, BalloonsCarryTheInformationIconAndTextsTooLongAreCutWhole) {
    // 64 runners, two UTF-16 units each: the 127 units a hint holds end in the middle of the
    // last pair, which is dropped whole.
    std::string hint;
    std::wstring cut;
    for (int i = 0; i < 64; ++i) {
        hint += "\xF0\x9F\x8F\x83";
        // The expected hint leaves out the last runner: 63 pairs make 126 units, and unit 127
        // would be half a pair.
        if (i < 63) {
            cut += L"\U0001F3C3";
        }
    }
    ASSERT_TRUE(Icon.Show(Image, hint));
    EXPECT_EQ(Shell->Calls[0].hint, cut);

    Icon.ShowBalloon("Message de Vorbix", "Msg #7: \xC3\xA0 bient\xC3\xB4t\n");
    // Both texts are longer than their fields of 64 and 256 units, which keep one unit for the
    // terminator: 63 and 255 remain.
    Icon.ShowBalloon(std::string(200, 'T'), std::string(600, 'b'));
    ASSERT_EQ(Shell->Calls.size(), 4u);
    const TShellCall& balloon = Shell->Calls[2];
    EXPECT_EQ(balloon.command, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(balloon.flags & NIF_INFO, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(balloon.title, L"Message de Vorbix");
    EXPECT_EQ(balloon.text, L"Msg #7: \u00E0 bient\u00F4t\n");
    EXPECT_EQ(balloon.infoFlags & NIIF_ICON_MASK, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(Shell->Calls[3].title, std::wstring(63, L'T'));
    EXPECT_EQ(Shell->Calls[3].text, std::wstring(255, L'b'));
}

TEST_F(TrayIconTest, TheIconGoesWithItsObject) {
    {
        // A window and icon of their own, so the icon can end inside the test. It is destroyed
        // before its window, being declared after it.
        win32_testing::TTestWindow other;
        win32::TTrayIcon icon(other.Handle(), kCallback, [](POINT) {});
        ASSERT_TRUE(icon.Show(Image, "hint"));
    }
    // The add, the version and the removal; the fixture's own icon was never shown and adds no
    // call.
    ASSERT_EQ(Shell->Calls.size(), 3u);
    EXPECT_EQ(Shell->Calls[2].command, static_cast<DWORD>(NIM_DELETE));
}

}  // namespace
