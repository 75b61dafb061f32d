#include "attention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

bool AskForAttention(QWidget* window, const QString& summary, const QString& body)
{
    if (window != nullptr) {
        window->raise();
        QApplication::alert(window);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    constexpr char kService[] = "org.freedesktop.Notifications";
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return false;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, "/org/freedesktop/Notifications", kService, "Notify");
    // app name, id to replace, icon, summary, body, actions, hints, time-out (-1: the server's)
    notify << QString("Gridmule") << 0u << QString() << summary << body << QStringList() << QVariantMap() << -1;
    // Not waited for: a notification server that hangs holds nothing up.
    bus.asyncCall(notify);
    return true;
}
