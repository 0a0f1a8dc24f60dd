// The tray icon after the notification area restarts: the real program under Xvfb, docked in a
// real tray (trayer) that starts after it and is killed and started again while a pedometer is
// connected. Looked at
// from outside through the X server, as the desktop sees it: the icon's window inside the tray and
// the pixels it shows.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/closed_port.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BackgroundChild;
using testing_support::FindProgram;
using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

using testing_support::kProgramDeadline;
using testing_support::WaitForProgram;

// What the X server knows about windows, through our own connection to it.
class XServer {
  public:
    explicit XServer(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~XServer() { xcb_disconnect(connection_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

    xcb_window_t Root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    // The window that holds the tray selection of screen 0: the notification area itself.
    xcb_window_t TrayOwner() {
        const xcb_atom_t selection = Atom("_NET_SYSTEM_TRAY_S0");
        auto* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
        std::free(reply);
        return owner;
    }

    // Windows of the program (WM_CLASS "PodManager") that sit inside another window, not on
    // the root, and are viewable: the tray icon, once docked.
    std::vector<xcb_window_t> DockedIcons() {
        std::vector<xcb_window_t> found;
        Walk(Root(), Root(), found);
        return found;
    }

    struct Shades {
        int white = 0, grey = 0, green = 0;
    };

    // Counts the icon's pixels by shade: the idle icon is a grey badge with a white figure.
    Shades Pixels(xcb_window_t window) {
        Shades shades;
        auto* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (geometry == nullptr)
            return shades;
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        auto* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
            nullptr);
        if (image == nullptr)
            return shades;
        const int length = xcb_get_image_data_length(image);
        const std::uint8_t* data = xcb_get_image_data(image);
        // 24 and 32 bit deep windows both come as four bytes a pixel: blue, green, red, pad.
        for (int at = 0; at + 3 < length && at / 4 < width * height; at += 4) {
            const int blue = data[at], green = data[at + 1], red = data[at + 2];
            if (red > 230 && green > 230 && blue > 230)
                ++shades.white;
            else if (std::abs(red - green) < 16 && std::abs(green - blue) < 16 && red > 80 &&
                     red < 210)
                ++shades.grey;
            else if (green > red + 40 && green > blue + 40)
                ++shades.green;
        }
        std::free(image);
        return shades;
    }

  private:
    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    std::string ClassOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
            nullptr);
        std::string instance;
        if (reply != nullptr) {
            const char* value = static_cast<const char*>(xcb_get_property_value(reply));
            instance.assign(value, strnlen(value, xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return instance;
    }

    bool Viewable(xcb_window_t window) {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    void Walk(xcb_window_t window, xcb_window_t parent, std::vector<xcb_window_t>& found) {
        if (parent != Root() && ClassOf(window) == "PodManager" && Viewable(window))
            found.push_back(window);
        auto* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (tree == nullptr)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const std::vector<xcb_window_t> list(children,
                                             children + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (xcb_window_t child : list)
            Walk(child, window, found);
    }

    xcb_connection_t* connection_;
};

class TrayRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = FindProgram("Xvfb");
        trayer_ = FindProgram("trayer");
        if (!xvfb_ || !trayer_)
            GTEST_SKIP() << "needs Xvfb and trayer (scripts/setup installs them)";
    }

    // Started now; killed, if still running, when the test ends.
    BackgroundChild& Start(testing_support::Command command) {
        children_.push_back(std::make_unique<BackgroundChild>(command));
        EXPECT_TRUE(children_.back()->Started()) << command.program;
        return *children_.back();
    }

    testing_support::Command Tray() const {
        return {.program = *trayer_,
                .arguments = {"--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "24"},
                .environment = {{"DISPLAY", display_}}};
    }

    TempHome home_;
    testing_support::TempFolder simulator_;  // the virtual pedometers' bus
    std::optional<std::string> xvfb_, trayer_;
    std::string display_;
    std::vector<std::unique_ptr<BackgroundChild>> children_;
};

TEST_F(TrayRestart, TheIconIsDockedAgainWithItsCurrentImage) {
    // The server picks a free display and names it on the descriptor given.
    BackgroundChild& server =
        Start({.program = *xvfb_,
               .arguments = {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}});
    const std::optional<std::string> number = server.NextLine(kProgramDeadline);
    ASSERT_TRUE(number) << server.Err();
    display_ = ":" + *number;
    XServer x(display_);
    ASSERT_TRUE(x.Connected()) << display_;

    fs::copy_file(POD_MANAGER_BINARY, home_.ExecutablePath());
    WriteFile(home_.UserFolder() + "/PodManager.ini",
              "[Program Settings]\nDebugLevel=3\n[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                  std::to_string(testing_support::ClosedPort()) + "/\n");
    testing_support::Command program{
        .program = home_.ExecutablePath(),
        .environment = {{"QT_QPA_PLATFORM", "xcb"},
                        {"DISPLAY", display_},
                        // The icon docks through the X11 tray protocol, not a D-Bus tray.
                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                        {"HOME", home_.Root()},
                        {"XDG_DATA_HOME", home_.DataHome()},
                        {"XDG_RUNTIME_DIR", home_.Root() + "/run"},
                        {"RMDLL_SIMULATOR", simulator_.Root()}}};
    testing_support::FindLibraryUnderSanitizer(program, RMDLL_LIBRARY_FILE);
    // Under ASan: the xcb platform's keyboard library hands strndup a name that is not
    // terminated, with its length; the strict string checks report that read of theirs.
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        program.environment["ASAN_OPTIONS"] = std::string(options) + ":strict_string_checks=0";
    const auto log = [this] { return ReadFile(home_.UserFolder() + "/PodManager.log"); };
    const auto logged = [&log](const std::string& line) {
        return log().find(line) != std::string::npos;
    };

    // Started before any tray: it says so, and docks once one comes.
    BackgroundChild& podManager = Start(program);
    ASSERT_TRUE(WaitForProgram([&] { return logged(" | WARN | Init - no notification area"); }))
        << log() << podManager.Err();
    BackgroundChild* tray = &Start(Tray());
    ASSERT_TRUE(WaitForProgram([&] { return x.TrayOwner() != XCB_WINDOW_NONE; })) << tray->Err();

    // One icon docked, showing the white figure on a badge of the given colour.
    enum class Badge { Grey, Green };
    std::string seen;  // what the last look found, for a failure's message
    const auto shows = [&x, &seen](Badge badge, xcb_window_t& icon) {
        const std::vector<xcb_window_t> icons = x.DockedIcons();
        seen = std::to_string(icons.size()) + " docked";
        if (icons.size() != 1)
            return false;
        const XServer::Shades shades = x.Pixels(icons[0]);
        seen += ": " + std::to_string(shades.white) + " white, " + std::to_string(shades.grey) +
                " grey, " + std::to_string(shades.green) + " green pixels";
        icon = icons[0];
        if (badge == Badge::Grey)
            return shades.white > 10 && shades.grey > 50 && shades.green == 0;
        return shades.white > 10 && shades.green > 50 && shades.grey < shades.green / 4;
    };
    xcb_window_t first = XCB_WINDOW_NONE;
    ASSERT_TRUE(WaitForProgram([&] { return shows(Badge::Grey, first); })) << seen << "\n"
                                                                    << podManager.Err();

    // A pedometer makes the icon the connected one; the service's address is refused, so the
    // session stops at the error box, which keeps that icon while it is open.
    const testing_support::ChildResult plugged = testing_support::RunChild(
        {.program = PODSIM_PROGRAM,
         .arguments = {"--dir", simulator_.Root(), "plug", "pod", "--model", "RM270"}});
    ASSERT_EQ(plugged.exitCode, 0) << plugged.err;
    ASSERT_TRUE(WaitForProgram([&] { return shows(Badge::Green, first); })) << seen << "\n"
                                                                     << podManager.Err();

    tray->Kill();
    ASSERT_TRUE(
        WaitForProgram([&] { return x.TrayOwner() == XCB_WINDOW_NONE && x.DockedIcons().empty(); }));
    EXPECT_TRUE(podManager.Running()) << "the program outlives its tray";

    tray = &Start(Tray());
    xcb_window_t second = XCB_WINDOW_NONE;
    ASSERT_TRUE(WaitForProgram([&] { return shows(Badge::Green, second); })) << seen << "\n"
                                                                      << podManager.Err();
    EXPECT_NE(second, first) << "a new icon window, docked in the new tray";

    EXPECT_TRUE(WaitForProgram([&] {
        return logged(
            " | INFO | tmrTrayWatchTimer - a notification area is there, the icon shows in it");
    })) << log();
}

}  // namespace
