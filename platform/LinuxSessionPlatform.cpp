/*
 * Answers the console-session and screen-saver questions by making blocking D-Bus calls. Each
 * instance owns two named connections, one to the system bus and one to the session bus.
 * mpConnection finds each by name and reconnects it when it was lost, and the destructor drops
 * both. The two public queries hold mMutex for their whole call, so concurrent callers never look
 * up, reconnect or use the connections at the same time.
 */
#include "LinuxSessionPlatform.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutexLocker>

#include <atomic>

namespace {
// Shared by every instance, so each connection name gets its own suffix and no two instances reuse
// one named QDBusConnection that one destructor would then disconnect under the other.
std::atomic<int> sgConnectionCounter{0};

QString gpConnectionName(const char *apKind)
{
    // The system name is made first, because its member is declared first: the first instance gets
    // suffixes 0 and 1, the second 2 and 3.
    return QStringLiteral("dravenloop-session-platform-%1-%2")
        .arg(QLatin1String(apKind))
        .arg(sgConnectionCounter.fetch_add(1));
}

// The session identifier of a logind seat's ActiveSession value, a (so) structure.
bool gpSessionIdFromVariant(const QVariant &acValue, QString &aSessionId)
{
    // A structure inside the variant arrives still marshalled as a QDBusArgument; any other type
    // means the property is not the expected structure.
    if (acValue.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument argument = acValue.value<QDBusArgument>();
    // The signature is checked before streaming, so the two reads below cannot misread another
    // layout.
    if (argument.currentSignature() != QLatin1String("(so)"))
        return false;
    QString id;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id >> path;
    argument.endStructure();
    // aSessionId is written only on success; the object path is read just to consume the structure
    // and is discarded.
    aSessionId = id;
    return true;
}
} // namespace

const QString LinuxSessionPlatform::kUnknownConsoleSession = QStringLiteral("console");

// Connects later through the well-known system and session buses; no address is kept.
LinuxSessionPlatform::LinuxSessionPlatform()
    : mUseEnvironment(true),
      mSystemConnectionName(gpConnectionName("system")),
      mSessionConnectionName(gpConnectionName("session"))
{
}

// Connects later to the two given addresses instead of the environment's buses.
LinuxSessionPlatform::LinuxSessionPlatform(const QString &acSystemBusAddress,
                                           const QString &acSessionBusAddress)
    : mUseEnvironment(false),
      mSystemBusAddress(acSystemBusAddress),
      mSessionBusAddress(acSessionBusAddress),
      mSystemConnectionName(gpConnectionName("system")),
      mSessionConnectionName(gpConnectionName("session"))
{
}

LinuxSessionPlatform::~LinuxSessionPlatform()
{
    // Removes both names from Qt's connection registry, closing connections this instance opened.
    QDBusConnection::disconnectFromBus(mSystemConnectionName);
    QDBusConnection::disconnectFromBus(mSessionConnectionName);
}

// The connection to one of the two buses, connected again when it was lost.
QDBusConnection LinuxSessionPlatform::mpConnection(bool aSystemBus)
{
    const QString &name = aSystemBus ? mSystemConnectionName : mSessionConnectionName;
    // Looks up the connection registered under this name; it is not connected when it was never
    // opened or has been lost.
    QDBusConnection connection(name);
    if (connection.isConnected())
        return connection;
    // Qt returns an existing connection of the same name even when it is dead, so the name is
    // released before connecting again.
    QDBusConnection::disconnectFromBus(name);
    if (mUseEnvironment) {
        return QDBusConnection::connectToBus(
            aSystemBus ? QDBusConnection::SystemBus : QDBusConnection::SessionBus, name);
    }
    return QDBusConnection::connectToBus(aSystemBus ? mSystemBusAddress : mSessionBusAddress,
                                         name);
}

QString LinuxSessionPlatform::mpGetActiveConsoleSessionId()
{
    // Held across the blocking call below, so a second caller can wait up to kDBusTimeoutMs behind
    // this one.
    QMutexLocker locker(&mMutex);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/seat/seat0"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.login1.Seat") << QStringLiteral("ActiveSession");
    const QDBusMessage reply = mpConnection(true).call(call, QDBus::Block, kDBusTimeoutMs);
    QString sessionId;
    // An error reply, a timeout, a wrong argument count, a non-variant value or a malformed
    // structure all give the fallback instead of an empty id.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().at(0).userType() != qMetaTypeId<QDBusVariant>()
        || !gpSessionIdFromVariant(reply.arguments().at(0).value<QDBusVariant>().variant(),
                                   sessionId))
        return kUnknownConsoleSession;
    return sessionId;
}

bool LinuxSessionPlatform::mpScreenSaverActive(const QString &acService, const QString &acPath,
                                               bool &aActive)
{
    // The service name also serves as the interface name.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(acService, acPath, acService, QStringLiteral("GetActive"));
    const QDBusMessage reply = mpConnection(false).call(call, QDBus::Block, kDBusTimeoutMs);
    // On any failure aActive stays untouched and the caller is told the service did not answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().at(0).userType() != QMetaType::Bool)
        return false;
    aActive = reply.arguments().at(0).toBool();
    return true;
}

bool LinuxSessionPlatform::mpIsScreenSaverRunning()
{
    // mpScreenSaverActive takes no lock itself and relies on this one.
    QMutexLocker locker(&mMutex);
    bool active = false;
    // An answer from the first service is final, even false; the second is asked only when the
    // first gave no usable reply.
    if (mpScreenSaverActive(QStringLiteral("org.freedesktop.ScreenSaver"),
                            QStringLiteral("/org/freedesktop/ScreenSaver"), active))
        return active;
    if (mpScreenSaverActive(QStringLiteral("org.gnome.ScreenSaver"),
                            QStringLiteral("/org/gnome/ScreenSaver"), active))
        return active;
    return false;
}
