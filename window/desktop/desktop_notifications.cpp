#include "window/desktop/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A server that hangs must not hold the window for long: the balloon then opens as a window.
constexpr int kReplyTimeoutMs = 2000;

QDBusMessage Call(const QString& method, const QList<QVariant>& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kReplyTimeoutMs);
}

QString Failure(const QDBusMessage& reply) {
    return reply.errorName() + ": " + reply.errorMessage();
}

}  // namespace

bool NotificationServerAvailable() {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> running = bus.interface()->isServiceRegistered(kService);
    if (running.isValid() && running.value()) {
        return true;
    }
    // A daemon the bus starts on demand (dunst and others install themselves so).
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && startable.value().contains(kService);
}

std::string ShowDesktopNotification(const std::string& title, const std::string& text) {
    QString body = QString::fromStdString(text);
    // A server that reads markup in the body would take "<" and "&" in a service message as
    // markup: the text is escaped for those only.
    const QDBusMessage capabilities = Call(QStringLiteral("GetCapabilities"));
    if (capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty() &&
        capabilities.arguments().first().toStringList().contains(QStringLiteral("body-markup"))) {
        body = body.toHtmlEscaped();
    }
    // The desktop entry lets the desktop show the program's name and icon, and group its
    // notifications with it.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.podmanager.PodManager")},
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)}};
    const QDBusMessage reply =
        Call(QStringLiteral("Notify"),
             {QGuiApplication::applicationDisplayName(), 0u, QStringLiteral("pod-manager"),
              QString::fromStdString(title), body, QStringList(), hints, -1});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return Failure(reply).toStdString();
    }
    return {};
}

}  // namespace platform
