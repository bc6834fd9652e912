/*
 * Answers the desktop questions from systemd-logind over the system D-Bus. The thread's desktop is
 * always "Default". The input desktop comes from this process's session, found with
 * GetSessionByPID, and from that session's LockedHint and Active properties. Each question is a
 * blocking call with a timeout. When there is no bus, no session, or the call fails, the answer
 * falls back to "Default" rather than to no value, so on these paths the check never sees an
 * unavailable desktop.
 */
#include "LinuxDesktopPlatform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <unistd.h>

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kDefaultDesktop = QStringLiteral("Default");

// One blocking call; an empty list when it fails or does not answer in time.
QList<QVariant> gpCall(QDBusConnection &aBus, const QString &acPath, const QString &acInterface,
                       const QString &acMethod, const QList<QVariant> &acArguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, acPath, acInterface, acMethod);
    call.setArguments(acArguments);
    // A timeout or an error reply arrives as a non-reply message type, so both give the empty
    // list.
    const QDBusMessage reply = aBus.call(call, QDBus::Block, LinuxDesktopPlatform::kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments();
}

// The object path of this process's login session; empty when there is none.
QString gpOwnSessionPath(QDBusConnection &aBus)
{
    const QList<QVariant> reply = gpCall(aBus, kLogindPath, kManagerInterface,
                                         QStringLiteral("GetSessionByPID"),
                                         {QVariant::fromValue(uint(::getpid()))});
    if (reply.isEmpty())
        return QString();
    // The first reply argument is the session's object path.
    return reply.first().value<QDBusObjectPath>().path();
}

// A boolean property of the session; no value when it cannot be read.
std::optional<bool> gpSessionFlag(QDBusConnection &aBus, const QString &acPath,
                                  const QString &acProperty)
{
    const QList<QVariant> reply =
        gpCall(aBus, acPath, QStringLiteral("org.freedesktop.DBus.Properties"),
               QStringLiteral("Get"), {kSessionInterface, acProperty});
    if (reply.isEmpty())
        return std::nullopt;
    // Properties.Get wraps the property in a D-Bus variant, which must be unwrapped before its
    // type is checked.
    const QVariant value = reply.first().value<QDBusVariant>().variant();
    if (value.type() != QVariant::Bool)
        return std::nullopt;
    return value.toBool();
}
} // namespace

std::optional<QString> LinuxDesktopPlatform::mpGetThreadDesktopName()
{
    // No desktop exists per thread here, so every thread gets the same name.
    return kDefaultDesktop;
}

std::optional<QString> LinuxDesktopPlatform::mpGetInputDesktopName()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return kDefaultDesktop;
    const QString session = gpOwnSessionPath(bus);
    if (session.isEmpty())
        return kDefaultDesktop;
    // The lock is checked before activity, so a session that is both locked and inactive reports
    // "Locked". An unreadable LockedHint counts as unlocked and an unreadable Active counts as
    // active, so a failure leans toward "Default".
    if (gpSessionFlag(bus, session, QStringLiteral("LockedHint")).value_or(false))
        return QStringLiteral("Locked");
    if (!gpSessionFlag(bus, session, QStringLiteral("Active")).value_or(true))
        return QStringLiteral("Inactive");
    return kDefaultDesktop;
}
