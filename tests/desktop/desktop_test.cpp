// The desktops people run, each with the real Debian parts it is made of: a StatusNotifier
// tray over D-Bus (the icon protocol of KDE, and of GNOME with its AppIndicator extension), a
// notification server where there is no tray at all, and a Wayland compositor. Each test runs
// under a session bus of its own (ctest starts it in dbus-run-session) and skips, saying why,
// when a part is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QImage>
#include <QLibraryInfo>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BackgroundChild;
using testing_support::Command;
using testing_support::EnvironmentChanges;
using testing_support::FindProgram;
using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

using testing_support::kProgramDeadline;
using testing_support::WaitForProgram;

// The window's background picture, whose outline the window takes.
constexpr int kBackgroundHeight = 299;

using appstrings::Text;

// A desktop made of child processes, all stopped when the test ends; the programs of the
// desktop kind the test needs are looked up first, and the test skips without them.
class DesktopTest : public ::testing::Test {
  protected:
    // Skips, naming what is missing, unless every program is installed and a session bus runs.
    bool Need(const std::vector<std::string>& programs, bool bus = true) {
        std::string missing;
        for (const std::string& name : programs) {
            const std::optional<std::string> found = FindProgram(name);
            if (found)
                found_[name] = *found;
            else
                missing += (missing.empty() ? "" : ", ") + name;
        }
        if (!missing.empty()) {
            reason_ = "needs " + missing + " (scripts/setup --test installs them)";
            return false;
        }
        if (bus && !QDBusConnection::sessionBus().isConnected()) {
            reason_ = "needs a session bus of its own: run under dbus-run-session, as ctest does";
            return false;
        }
        return true;
    }

    BackgroundChild& Start(Command command) {
        children_.push_back(std::make_unique<BackgroundChild>(command));
        EXPECT_TRUE(children_.back()->Started()) << command.program;
        return *children_.back();
    }

    // An X server on a free display; the display's name.
    std::string StartXServer() {
        BackgroundChild& server = Start(
            {.program = found_["Xvfb"],
             .arguments = {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}});
        const std::optional<std::string> number = server.NextLine(kProgramDeadline);
        EXPECT_TRUE(number) << server.Err();
        return number ? ":" + *number : std::string();
    }

    // The real program with its own settings and log, on `platform`, with a service that
    // refuses every connection (the session stops at its error box, which keeps the window).
    // `welcome`: whether this is the first run, with its welcome balloon.
    Command Program(const std::string& platform, EnvironmentChanges extra, bool welcome = true) {
        fs::copy_file(POD_MANAGER_BINARY, home_.ExecutablePath(),
                      fs::copy_options::overwrite_existing);
        WriteFile(home_.UserFolder() + "/PodManager.ini",
                  std::string("[Program Settings]\nDebugLevel=3\nWelomeMsg=") +
                      (welcome ? "1" : "0") + "\n[Vorbix Server]\nWSDLURL=http://127.0.0.1:1/\n");
        Command program{.program = home_.ExecutablePath(),
                        .environment = {{"QT_QPA_PLATFORM", platform},
                                        {"HOME", home_.Root()},
                                        {"XDG_DATA_HOME", home_.DataHome()},
                                        {"XDG_RUNTIME_DIR", RuntimeFolder()},
                                        {"RMDLL_SIMULATOR", simulator_.Root()}}};
        for (auto& [name, value] : extra)
            program.environment[name] = value;
        testing_support::FindLibraryUnderSanitizer(program, RMDLL_LIBRARY_FILE);
        // Under ASan: the xcb platform's keyboard library hands strndup a name that is not
        // terminated, with its length; the strict string checks report that read of theirs.
        if (const char* options = std::getenv("ASAN_OPTIONS"))
            program.environment["ASAN_OPTIONS"] = std::string(options) + ":strict_string_checks=0";
        return program;
    }

    std::string RuntimeFolder() {
        const std::string folder = home_.Root() + "/run";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        return folder;
    }

    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }

    void Plug() {
        const testing_support::ChildResult plugged = testing_support::RunChild(
            {.program = PODSIM_PROGRAM,
             .arguments = {"--dir", simulator_.Root(), "plug", "pod", "--model", "RM270"}});
        ASSERT_EQ(plugged.exitCode, 0) << plugged.err;
    }

    TempHome home_;
    testing_support::TempFolder simulator_;
    std::map<std::string, std::string> found_;
    std::string reason_;
    std::vector<std::unique_ptr<BackgroundChild>> children_;
};

#define NEED(...)                \
    if (!Need(__VA_ARGS__)) {    \
        GTEST_SKIP() << reason_; \
    }

// ---- StatusNotifier ------------------------------------------------------------------------

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");

QVariant Property(const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({interface, name});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The biggest picture of an a(iiay) icon property, as an image (ARGB32 in network order).
QImage IconImage(const QVariant& value) {
    QImage best;
    if (!value.canConvert<QDBusArgument>())
        return best;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width <= best.width() || bytes.size() < qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) +
                                (qsizetype(y) * width + x) * 4;
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        }
        best = image;
    }
    argument.endArray();
    return best;
}

enum class Badge { None, Grey, Green };

// The icons are a white figure on a grey (idle) or green (connected) badge.
Badge BadgeOf(const QImage& image) {
    int grey = 0, green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int red = qRed(pixel), g = qGreen(pixel), blue = qBlue(pixel);
            if (qAlpha(pixel) < 128)
                continue;
            if (std::abs(red - g) < 16 && std::abs(g - blue) < 16 && red > 80 && red < 210)
                ++grey;
            else if (g > red + 40 && g > blue + 40)
                ++green;
        }
    }
    if (green > grey && green > 20)
        return Badge::Green;
    if (grey > green && grey > 20)
        return Badge::Grey;
    return Badge::None;
}

struct MenuEntry {
    std::string label;  // without mnemonics; "-" for a separator
    int depth = 0;
    bool enabled = true;
};

void ReadLayout(const QDBusArgument& argument, int depth, std::vector<MenuEntry>& entries) {
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    if (depth > 0) {
        MenuEntry entry{.label = {}, .depth = depth};
        if (properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            entry.label = "-";
        else
            entry.label =
                properties.value(QStringLiteral("label")).toString().remove('_').toStdString();
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        if (properties.value(QStringLiteral("visible"), true).toBool())
            entries.push_back(entry);
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        ReadLayout(child.variant().value<QDBusArgument>(), depth + 1, entries);
    }
    argument.endArray();
    argument.endStructure();
}

// The whole menu as a tray host reads it: com.canonical.dbusmenu's GetLayout from the root.
std::vector<MenuEntry> Menu(const QString& service, const QString& path) {
    std::vector<MenuEntry> entries;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return entries;
    ReadLayout(reply.arguments().at(1).value<QDBusArgument>(), 0, entries);
    return entries;
}

std::string Describe(const std::vector<MenuEntry>& entries) {
    std::string text;
    for (const MenuEntry& entry : entries)
        text += std::string(entry.depth * 2, ' ') + entry.label + (entry.enabled ? "" : " (off)") +
                "\n";
    return text;
}

TEST_F(DesktopTest, StatusNotifierTrayShowsTheIconItsHintAndMenu) {
    NEED({"Xvfb", "gtk-sni-tray-standalone"});
    const std::string display = StartXServer();
    ASSERT_FALSE(display.empty());
    // The host starts its own watcher and looks it up at once; on a busy machine it can look
    // before the watcher answers, and end. It is started again then, as a session would.
    BackgroundChild* host = nullptr;
    std::string hostErrors;
    const auto registered = [] {
        return Property(kWatcher, "/StatusNotifierWatcher", kWatcher,
                        "IsStatusNotifierHostRegistered")
            .toBool();
    };
    for (int attempt = 0; attempt < 3 && !registered(); ++attempt) {
        host = &Start({.program = found_["gtk-sni-tray-standalone"],
                       .arguments = {"--watcher", "--bottom"},
                       .environment = {{"DISPLAY", display}}});
        WaitForProgram([&] { return registered() || !host->Running(); });
        hostErrors += host->Err();
    }
    ASSERT_TRUE(registered()) << "no StatusNotifier host came up\n" << hostErrors;

    // No XEmbed tray on this display: the icon can only show through the host. Not the first
    // run: the host would show the welcome in place of the hint while no notification server
    // takes it.
    BackgroundChild& program = Start(Program("xcb", {{"DISPLAY", display}}, false));
    QString service, path = QStringLiteral("/StatusNotifierItem");
    ASSERT_TRUE(WaitForProgram([&] {
        const QStringList items =
            Property(kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisteredStatusNotifierItems")
                .toStringList();
        if (items.isEmpty())
            return false;
        // "service" or "service/path", as the item registered itself.
        service = items.first().section('/', 0, 0);
        if (items.first().contains('/'))
            path = '/' + items.first().section('/', 1);
        return true;
    })) << "the icon did not register\n"
        << program.Err() << Log();
    EXPECT_TRUE(WaitForProgram([&] { return Logged("Init - "); }));
    EXPECT_FALSE(Logged("no notification area")) << "the watch takes this tray as a tray\n"
                                                 << Log();

    // The hint: the program's title and version.
    const QVariant toolTip = Property(service, path, kItem, "ToolTip");
    ASSERT_TRUE(toolTip.canConvert<QDBusArgument>());
    {
        const QDBusArgument argument = toolTip.value<QDBusArgument>();
        QString iconName, title, hintText;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            argument.beginStructure();
            argument >> w >> h >> bytes;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> hintText;
        argument.endStructure();
        const std::string hint = Text(appstrings::SAppTitle) + " - 5.2.11.191";
        EXPECT_TRUE(title.toStdString() == hint || hintText.toStdString() == hint)
            << "title \"" << title.toStdString() << "\", text \"" << hintText.toStdString() << "\"";
    }

    // The idle image, then the connected one once a pedometer is plugged in.
    const auto badge = [&] {
        return BadgeOf(IconImage(Property(service, path, kItem, "IconPixmap")));
    };
    EXPECT_TRUE(WaitForProgram([&] { return badge() == Badge::Grey; }))
        << "idle icon: " << static_cast<int>(badge());

    // The menu, read back as the host reads it: the items in their order, the device's off.
    const QString menuPath = Property(service, path, kItem, "Menu").value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    using enum appstrings::Id;
    const std::vector<std::pair<std::string, int>> expected{{Text(SMenuSupport), 1},
                                                            {Text(SMenuContactUs), 2},
                                                            {Text(SMenuConnectionTest), 2},
                                                            {Text(SMenuSerialNumber), 2},
                                                            {Text(SMenuOpenProgramFolder), 2},
                                                            {"-", 2},
                                                            {Text(SMenuResetDataFlags), 2},
                                                            {"Debug Level", 2},
                                                            {"Error", 3},
                                                            {"Warn", 3},
                                                            {"Info", 3},
                                                            {"Debug", 3},
                                                            {Text(SMenuOpenLogFolder), 1},
                                                            {Text(SMenuAbout), 1},
                                                            {"-", 1},
                                                            {Text(SMenuExit), 1}};
    std::vector<MenuEntry> menu;
    ASSERT_TRUE(WaitForProgram([&] {
        menu = Menu(service, menuPath);
        return menu.size() == expected.size();
    })) << Describe(menu);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menu[i].label, expected[i].first) << Describe(menu);
        EXPECT_EQ(menu[i].depth, expected[i].second) << menu[i].label;
    }
    EXPECT_FALSE(menu[3].enabled) << "the serial number waits for a pedometer";

    Plug();
    EXPECT_TRUE(WaitForProgram([&] { return badge() == Badge::Green; }))
        << "connected icon: " << static_cast<int>(badge()) << "\n"
        << Log();
    EXPECT_TRUE(program.Running()) << program.Err();
}

// ---- Notifications ------------------------------------------------------------------------

TEST_F(DesktopTest, WithoutATrayTheWelcomeIsADesktopNotification) {
    NEED({"Xvfb", "dunst"});
    const std::string display = StartXServer();
    ASSERT_FALSE(display.empty());
    // dunst prints each notification it receives: summary and body among its fields.
    WriteFile(home_.Root() + "/dunstrc", "[global]\nmonitor = 0\n");
    BackgroundChild& daemon =
        Start({.program = found_["dunst"],
               .arguments = {"-print", "-config", home_.Root() + "/dunstrc"},
               .environment = {{"DISPLAY", display}, {"HOME", home_.Root()}}});
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(WaitForProgram([&] {
        return bus.interface()->isServiceRegistered("org.freedesktop.Notifications").value();
    })) << daemon.Err();

    BackgroundChild& program = Start(Program("xcb", {{"DISPLAY", display}}));
    const std::string title = Text(appstrings::SMsgConnectDevice);
    const std::string text = Text(appstrings::SMsgWelcomeText);
    EXPECT_TRUE(WaitForProgram([&] {
        const std::string printed = daemon.Out();
        return printed.find("summary: '" + title + "'") != std::string::npos &&
               printed.find("body: '" + text + "'") != std::string::npos;
    })) << "dunst printed:\n"
        << daemon.Out() << daemon.Err() << "\nthe log:\n"
        << Log();
    EXPECT_TRUE(Logged(" | WARN | Init - no notification area")) << Log();
    EXPECT_FALSE(Logged("refused a balloon")) << Log();
    EXPECT_TRUE(program.Running()) << program.Err();
}

// ---- Wayland ------------------------------------------------------------------------------

// Where the Wayland window paints beyond its picture ("light strip beside ..."), or nothing
// when it does not; "no window" when no purple band is on the screenshot.
std::optional<std::string> OutlineStrip(const QImage& picture) {
    const auto band = [](QRgb pixel) {
        return qBlue(pixel) > qRed(pixel) + 10 && qBlue(pixel) > qGreen(pixel) + 30;
    };
    const auto light = [&picture](int x, int y) {
        const QRgb pixel = picture.pixel(std::clamp(x, 0, picture.width() - 1),
                                         std::clamp(y, 0, picture.height() - 1));
        return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
    };
    // The band's longest run of a row, as its left and right end.
    const auto run = [&](int y) {
        std::pair<int, int> longest{0, -1};
        for (int x = 0, start = -1; x <= picture.width(); ++x) {
            if (x < picture.width() && band(picture.pixel(x, y))) {
                start = start < 0 ? x : start;
            } else if (start >= 0) {
                if (x - 1 - start > longest.second - longest.first)
                    longest = {start, x - 1};
                start = -1;
            }
        }
        return longest;
    };
    // The window's top: the band's first row wider than 300 pixels; its sides, a little
    // lower, below the rounded corners.
    int top = 0;
    while (top < picture.height() && run(top).second - run(top).first < 300)
        ++top;
    if (top + kBackgroundHeight >= picture.height())
        return "no window";
    const auto [left, right] = run(top + 10);
    int side = 0, foot = 0;
    constexpr int kSide = 190;
    for (int y = top + 10; y < top + 10 + kSide; ++y)
        side += light(right + 4, y);
    // The picture is kBackgroundHeight high; the form's foot lies below it.
    for (int x = left + 10; x < right - 10; ++x)
        foot += light(x, top + kBackgroundHeight + 5);
    if (side > kSide / 2 && foot > (right - left - 20) / 2)
        return "light strip beside (" + std::to_string(side) + " of " + std::to_string(kSide) +
               ") and below (" + std::to_string(foot) + ") the picture";
    return std::nullopt;
}

TEST_F(DesktopTest, UnderWaylandTheWindowGoesThroughItsStates) {
    NEED({"weston"}, false);
    if (!fs::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                    "/platforms/libqwayland-generic.so"))
        GTEST_SKIP() << "needs qt6-wayland (scripts/setup --test installs it)";
    const std::string runtime = RuntimeFolder();
    const std::string socket = "wayland-pod-test";
    // The headless backend with a renderer that keeps the pixels, so that a screenshot shows
    // them; --debug lets a client take one.
    BackgroundChild& compositor =
        Start({.program = found_["weston"],
               .arguments = {"--backend=headless-backend.so", "--use-pixman", "--width=1024",
                             "--height=768", "--socket=" + socket, "--idle-time=0", "--debug",
                             "--no-config"},
               .environment = {{"XDG_RUNTIME_DIR", runtime},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"DISPLAY", std::nullopt}}});
    ASSERT_TRUE(WaitForProgram([&] { return fs::exists(runtime + "/" + socket); })) << compositor.Err();

    const std::string pictures = home_.Root() + "/pictures";
    Command walk{.program = WALKTHROUGH_PROGRAM,
                 .arguments = {"--wayland", "--out", pictures},
                 // The walk makes a runtime folder of its own: the socket by its full path.
                 .environment = {{"WAYLAND_DISPLAY", runtime + "/" + socket},
                                 {"DISPLAY", std::nullopt},
                                 {"QT_LOGGING_RULES", std::nullopt},
                                 // The headless compositor has no seat: Qt's Wayland text
                                 // input would look for one at the first click into an edit
                                 // and crash; a desktop always has one.
                                 {"QT_IM_MODULE", "compose"}},
                 .timeLimit = std::chrono::minutes(5)};
    testing_support::FindLibraryUnderSanitizer(walk, RMDLL_LIBRARY_FILE);
    // Qt's Wayland platform leaves allocations at exit that the leak checker cannot trace
    // (libwayland and plugin frames without frame pointers). The same walk's leaks are checked
    // in its X11 and offscreen runs (walkthrough_tests).
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        walk.environment["ASAN_OPTIONS"] = std::string(options) + ":detect_leaks=0";
    BackgroundChild& walkthrough = Start(walk);

    // While the session's window is up, the compositor's own pictures of the screen: one at
    // each of these states, where the walk opens no menu or box right after, each in a folder
    // of its own (the file is named by the second).
    const std::set<std::string> shootAt{"saved 02-connecting.png", "saved 07-upload-complete.png"};
    std::optional<std::string> line;
    std::vector<std::string> screenshots;
    const std::optional<std::string> shooter = FindProgram("weston-screenshooter");
    while ((line = walkthrough.NextLine(std::chrono::minutes(2)))) {
        if (!shooter || !shootAt.contains(*line))
            continue;
        const std::string folder = pictures + "/shot-" + std::to_string(screenshots.size());
        fs::create_directories(folder);
        const testing_support::ChildResult shot = testing_support::RunChild(
            {.program = *shooter,
             .environment = {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", socket}},
             .folder = folder});
        EXPECT_EQ(shot.exitCode, 0) << shot.err;
        for (const auto& entry : fs::directory_iterator(folder))
            screenshots.push_back(entry.path().string());
    }
    const testing_support::ChildResult walked = walkthrough.Wait();
    EXPECT_EQ(walked.exitCode, 0) << walked.out << walked.err;
    EXPECT_NE(walked.out.find("every state reached"), std::string::npos) << walked.out;

    // Nothing the compositor refuses turns into a stream of warnings.
    std::vector<std::string> warnings;
    for (std::size_t start = 0; start < walked.err.size();) {
        std::size_t end = walked.err.find('\n', start);
        if (end == std::string::npos)
            end = walked.err.size();
        const std::string warning = walked.err.substr(start, end - start);
        if (!warning.empty())
            warnings.push_back(warning);
        start = end + 1;
    }
    EXPECT_TRUE(warnings.empty()) << walked.err;

    if (shooter) {
        ASSERT_EQ(screenshots.size(), shootAt.size()) << "screenshots: " << pictures;
        // The window is on them, cut to its picture: the form beyond the picture, which a
        // Wayland compositor does not cut away, would show as a light strip down the purple
        // band's right edge and along the window's foot.
        for (const std::string& screenshot : screenshots) {
            const QImage picture(QString::fromStdString(screenshot));
            EXPECT_EQ(picture.size(), QSize(1024, 768)) << screenshot;
            const std::optional<std::string> strip = OutlineStrip(picture);
            EXPECT_FALSE(strip) << screenshot << ": " << strip.value_or("");
        }
    }
    EXPECT_TRUE(compositor.Running()) << compositor.Err();
}

}  // namespace
