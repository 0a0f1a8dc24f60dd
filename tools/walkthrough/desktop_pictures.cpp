/*
 * Takes two pictures of an X desktop: a notification, and the menu of a tray icon. PictureDesktop
 * looks for the programs it needs and returns with a note when one is missing. It then starts a
 * session bus, the tray host, the notification daemon and the pictured program in that order,
 * because each needs the ones before it to answer. TChildren holds these processes and their
 * common environment, and stops them on return or throw. States are polled with WaitFor, and one
 * that does not come in time ends the run with TWalkFailure.
 */
#include "tools/walkthrough/desktop_pictures.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "tools/walkthrough/screen_pictures.h"
#include "tools/walkthrough/walkthrough.h"
#include "tools/walkthrough/x_server.h"

namespace walkthrough {

namespace {

constexpr int kWaitMs = 20000;
// The host's bar along the top of the screen, its icons from the left.
constexpr int kBarHeight = 28;

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Asks `done` about every 100 ms until it is true or kWaitMs has passed. The time `done` itself
// takes counts towards the limit.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The children of the pictures, each stopped when the object goes.
class TChildren {
  public:
    TChildren(QProcessEnvironment Environment) : environment_(std::move(Environment)) {}
    ~TChildren() {
        // Last started, first stopped: the program goes before the daemon and the host, and the
        // bus they all use goes last.
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            (*it)->terminate();
            // A child that ignores the polite request is killed after 3 seconds, so one child
            // holds up the end by about 6 seconds at most.
            if (!(*it)->waitForFinished(3000)) {
                (*it)->kill();
                (*it)->waitForFinished(3000);
            }
        }
    }
    TChildren(const TChildren&) = delete;
    TChildren& operator=(const TChildren&) = delete;

    // The list holds pointers, so the returned reference stays valid when later children make the
    // vector grow.
    QProcess& Start(const std::string& program, const QStringList& arguments) {
        children_.push_back(std::make_unique<QProcess>());
        QProcess& child = *children_.back();
        child.setProcessEnvironment(environment_);
        child.start(QString::fromStdString(program), arguments);
        if (!child.waitForStarted(5000))
            throw TWalkFailure("cannot start " + program + ": " +
                               child.errorString().toStdString());
        return child;
    }

    // Reaches only children started afterwards, since each gets its copy of the environment at its
    // start.
    void Set(const QString& name, const QString& value) { environment_.insert(name, value); }

    // Runs `program` to its end; throws unless it ends with status 0.
    void Run(const std::string& program, const QStringList& arguments) {
        QProcess child;
        child.setProcessEnvironment(environment_);
        child.start(QString::fromStdString(program), arguments);
        if (!child.waitForFinished(5000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0)
            throw TWalkFailure(program + " " + arguments.join(' ').toStdString() +
                               " failed: " + child.readAllStandardError().toStdString());
    }

  private:
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> children_;
};

// An error or no answer within 3 seconds gives an invalid QVariant. It reads as false or as an
// empty list, so callers that poll take it for "not yet" and ask again.
QVariant WatcherProperty(QDBusConnection& bus, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({kWatcher, name});
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a D-Bus variant, which is taken off here.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The screen's top-left or top-right corner, where the host and the daemon draw.
QImage Corner(bool right, int width, int height) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // On a screen 1280 wide, a right corner of width 400 starts at x = 880.
    const int x = right ? screen->geometry().width() - width : 0;
    // Window 0 stands for the whole screen, so the windows of other processes are in the picture.
    return screen->grabWindow(0, x, 0, width, height).toImage();
}

void Save(const QImage& picture, const std::string& out, const std::string& name,
          std::ostream& Out) {
    const std::string file = out + "/" + name + ".png";
    if (!picture.save(QString::fromStdString(file)))
        throw TWalkFailure("cannot save " + file);
    Out << "saved " << name << ".png\n" << std::flush;
}

}  // namespace

void PictureDesktop(const TDesktopSetup& Setup, std::ostream& Out) {
    std::string missing;
    std::string bus, host, daemon, daemonControl, pointer;
    // Each pair ties a program's name to the variable that receives its path.
    for (auto [name, path] : {std::pair{"dbus-daemon", &bus},
                              {"gtk-sni-tray-standalone", &host},
                              {"dunst", &daemon},
                              {"dunstctl", &daemonControl},
                              {"xdotool", &pointer}}) {
        *path = FindInPath(name);
        // The search goes on after a miss, so the note names all that is lacking at once, such as
        // "dunst, xdotool".
        if (path->empty())
            missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) {
        Out << "no StatusNotifier tray and notification pictures: needs " << missing
            << " (scripts/setup --test installs them)\n";
        return;
    }

    QDir().mkpath(QString::fromStdString(Setup.home + "/data"));
    QDir().mkpath(QString::fromStdString(Setup.home + "/pods"));
    QDir().mkpath(QString::fromStdString(Setup.home + "/run"));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(QString::fromStdString(Setup.home + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(Setup.display));
    environment.insert("HOME", QString::fromStdString(Setup.home));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(Setup.home + "/data"));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(Setup.home + "/config"));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(Setup.home + "/run"));
    environment.insert("RMDLL_SIMULATOR", QString::fromStdString(Setup.home + "/pods"));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // With this set, a toolkit may choose Wayland, and its windows would not appear on the X
    // display being pictured.
    environment.remove("WAYLAND_DISPLAY");
    TChildren children(environment);

    // A session bus of the pictures' own, so that no desktop's tray or daemon answers.
    QProcess& busDaemon =
        children.Start(bus, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!busDaemon.waitForReadyRead(5000))
        throw TWalkFailure("the session bus gave no address");
    const QString address = QString::fromUtf8(busDaemon.readLine()).trimmed();
    // Set before the host, the daemon and the program start, so that all of them join this bus.
    // Our own environment stays unchanged, which is why the connection below is made by address.
    children.Set("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection connection = QDBusConnection::connectToBus(address, "walkthrough-desktop");
    if (!connection.isConnected())
        throw TWalkFailure("cannot connect to the session bus " + address.toStdString());

    // The host starts its own watcher and looks it up at once; on a busy machine it can look
    // before the watcher answers, and end: it is started again then.
    const auto registered = [&] {
        return WatcherProperty(connection, "IsStatusNotifierHostRegistered").toBool();
    };
    // Up to three starts. The wait inside ends when the host is registered or its process has
    // ended, and the loop's condition then decides whether another start is needed.
    for (int attempt = 0; attempt < 3 && !registered(); ++attempt) {
        QProcess& tray =
            children.Start(host, {"--watcher", "--top", "--beginning", "--size",
                                  QString::number(kBarHeight - 4), "--color", "#3c3c3c"});
        // waitForFinished notices an end even outside an event loop.
        WaitFor([&] { return registered() || tray.waitForFinished(50); });
    }
    if (!registered())
        throw TWalkFailure("the StatusNotifier host did not come up");
    const std::string rc = Setup.home + "/dunstrc";
    // The picture taken later is 400 wide, and the notification fits: 360 plus the offset of 12
    // makes 372. Its offset of 40 keeps it below the bar, and timeout = 0 keeps it up until it is
    // closed.
    QFile config(QString::fromStdString(rc));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("[global]\norigin = top-right\noffset = 12x40\nwidth = 360\n"
                     "font = DejaVu Sans 10\nframe_width = 1\nframe_color = \"#8a8a8a\"\n"
                     "[urgency_normal]\nbackground = \"#f4f4f4\"\nforeground = \"#202020\"\n"
                     "timeout = 0\n") < 0)
        throw TWalkFailure("cannot write " + rc);
    // Closing writes out what is still buffered, so the daemon reads the whole file.
    config.close();
    QProcess& notifications = children.Start(daemon, {"-config", QString::fromStdString(rc)});
    // The daemon must own its name on the bus before the program starts, or the welcome could be
    // sent with nobody there to show it.
    if (!WaitFor([&] {
            return connection.interface()
                ->isServiceRegistered("org.freedesktop.Notifications")
                .value();
        }))
        throw TWalkFailure("the notification daemon did not come up: " +
                           notifications.readAllStandardError().toStdString());

    // The first start: the icon registers with the host and the welcome goes to the daemon.
    children.Start(Setup.program, {});
    if (!WaitFor([&] {
            return !WatcherProperty(connection, "RegisteredStatusNotifierItems")
                        .toStringList()
                        .isEmpty();
        }))
        throw TWalkFailure("the tray icon did not register with the StatusNotifier host");
    QImage notification;
    if (!WaitFor([&] {
            notification = Corner(true, 400, 160);
            // Only rows 40 to 139 are tested: the bar takes the top 28 and would otherwise count
            // as content.
            return HasContent(notification.copy(0, 40, 400, 100));
        }))
        throw TWalkFailure("no desktop notification came");
    QThread::msleep(500);  // drawn to its end
    // Grabbed anew after the pause, since the picture that ended the wait may show a notification
    // half drawn.
    Save(Corner(true, 400, 160), Setup.out, "21-desktop-notification", Out);

    // The host draws the menu it reads over D-Bus on a right click on the icon.
    children.Run(daemonControl, {"close-all"});
    // 28 / 2 = 14, used for both x and y: the middle of the first icon at the bar's left end.
    // Button 3 is the right one.
    const int iconAt = kBarHeight / 2;
    children.Run(pointer,
                 {"mousemove", QString::number(iconAt), QString::number(iconAt), "click", "3"});
    QImage menu;
    if (!WaitFor([&] {
            menu = Corner(false, 260, 150);
            // The test starts at row 32, below the bar, so that the icon alone does not pass for
            // an open menu.
            return HasContent(menu.copy(0, kBarHeight + 4, 200, 100));
        }))
        throw TWalkFailure("the StatusNotifier host opened no menu");
    QThread::msleep(500);
    Save(Corner(false, 260, 150), Setup.out, "22-status-notifier-menu", Out);
}

}  // namespace walkthrough
