/*
 * Keeps a LinuxSessionClient's state current from two D-Bus connections: the system bus for
 * logind's seat0 and this process's own session, and the session bus for the screen saver.
 * mpRefresh connects each bus, retrying with doubling back-off, and subscribes to change signals
 * on each new connection. It then queries the seat, the own session and the screen saver, and
 * publishes the state with the attempt count. A periodic timer, a one-shot retry timer and the
 * Disconnected signal all lead back to it. Change signals never carry data into the state: each
 * slot asks the affected service again.
 */
#include "LinuxSessionWatcher.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <unistd.h>

namespace {
const QString kDBusService = QStringLiteral("org.freedesktop.DBus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kSeatPath = QStringLiteral("/org/freedesktop/login1/seat/seat0");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kFreedesktopSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString kGnomeSaverPath = QStringLiteral("/org/gnome/ScreenSaver");
// The services' signals are matched by path, interface and name, from any sender: the slots ask
// the service again instead of trusting what a signal says. A match that names a service makes
// Qt 5 ask the bus for the service's owner from its own D-Bus thread, and when the bus goes away
// at that moment (an autolaunched bus ends with its X display) libdbus aborts the process.
const QString kAnySender;

// QDBusConnection looks connections up by name, so each call gets its own suffix from a
// process-wide counter. For example, the first watcher's buses end in system-0 and session-1, and
// a second watcher's in system-2 and session-3.
QString gpConnectionName(const char *apKind)
{
    static QAtomicInt counter;
    return QStringLiteral("dravenloop-session-client-%1-%2")
        .arg(QLatin1String(apKind))
        .arg(counter.fetchAndAddRelaxed(1));
}

// This is a monotonic clock started on the first call, so early values are near 0; every back-off
// deadline in Bus is measured on it.
qint64 gpNowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The single value of a Properties.Get reply; invalid when there is none.
QVariant gpPropertyValue(const QDBusMessage &acReply)
{
    // An error reply, a timeout or a reply of another shape gives an invalid QVariant, which
    // gpSessionId then turns into nullopt.
    if (acReply.type() != QDBusMessage::ReplyMessage || acReply.arguments().size() != 1
        || acReply.arguments().at(0).userType() != qMetaTypeId<QDBusVariant>())
        return QVariant();
    return acReply.arguments().at(0).value<QDBusVariant>().variant();
}

// The session identifier of a logind seat's ActiveSession value, a (so) structure.
std::optional<QString> gpSessionId(const QVariant &acValue)
{
    // A structure arrives still encoded as a QDBusArgument; any other type, including an invalid
    // QVariant, gives nullopt.
    if (acValue.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = acValue.value<QDBusArgument>();
    // The signature is checked before extracting, so a value of another shape is rejected rather
    // than read as a string and a path.
    if (argument.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString id;
    QDBusObjectPath path;
    argument.beginStructure();
    // The path is read only to step through the structure; only the id is returned.
    argument >> id >> path;
    argument.endStructure();
    return id;
}

std::optional<bool> gpFlag(const QVariantMap &acProperties, const QString &acName)
{
    const QVariant value = acProperties.value(acName);
    // A missing property gives an invalid QVariant, so an absent or non-boolean flag becomes
    // nullopt, not false.
    if (value.type() != QVariant::Bool)
        return std::nullopt;
    return value.toBool();
}
} // namespace

LinuxSessionWatcher::LinuxSessionWatcher(LinuxSessionClient &aClient, bool aUseEnvironment,
                                         const QString &acSystemBusAddress,
                                         const QString &acSessionBusAddress)
    : mClient(aClient), mUseEnvironment(aUseEnvironment)
{
    mSystem.mName = gpConnectionName("system");
    mSystem.mAddress = acSystemBusAddress;
    // mSystem picks the SystemBus when the environment is used, and it marks the bus that carries
    // the logind queries and subscriptions.
    mSystem.mSystem = true;
    mSession.mName = gpConnectionName("session");
    mSession.mAddress = acSessionBusAddress;
    // mRequery repeats at kRequeryMs. mRetry fires once, at the next reconnect deadline. Both run
    // the same full refresh.
    mRequery.setInterval(LinuxSessionClient::kRequeryMs);
    mRetry.setSingleShot(true);
    connect(&mRequery, &QTimer::timeout, this, &LinuxSessionWatcher::mpRefresh);
    connect(&mRetry, &QTimer::timeout, this, &LinuxSessionWatcher::mpRefresh);
}

LinuxSessionWatcher::~LinuxSessionWatcher()
{
    // Named connections live on past the QDBusConnection objects, so each is released here by its
    // name.
    QDBusConnection::disconnectFromBus(mSystem.mName);
    QDBusConnection::disconnectFromBus(mSession.mName);
}

void LinuxSessionWatcher::mpStart()
{
    // Refreshing first publishes an initial state before the periodic requery begins.
    mpRefresh();
    mRequery.start();
}

// Connected, or a new attempt when the back-off allows one; false while there is no bus.
bool LinuxSessionWatcher::mpEnsureConnected(Bus &aBus)
{
    QDBusConnection connection(aBus.mName);
    if (connection.isConnected())
        return true;
    // A dropped connection takes its match rules with it, so the bus counts as unsubscribed until
    // a new connection subscribes again.
    aBus.mSubscribed = false;
    const qint64 now = gpNowMs();
    // Within the back-off window no connect is tried, and the caller sees no bus.
    if (now < aBus.mNextAttemptMs)
        return false;
    // connectToBus returns an existing connection of the same name, so the dead one is released
    // first to get a fresh one.
    QDBusConnection::disconnectFromBus(aBus.mName);
    if (aBus.mSystem)
        mOwnSessionPath.clear(); // followed on the new connection once it is asked again
    // Every real attempt is counted, successful or not; the count is published with the state.
    ++mConnectionAttempts;
    if (mUseEnvironment) {
        connection = QDBusConnection::connectToBus(
            aBus.mSystem ? QDBusConnection::SystemBus : QDBusConnection::SessionBus, aBus.mName);
    } else {
        connection = QDBusConnection::connectToBus(aBus.mAddress, aBus.mName);
    }
    // Each failure sets a deadline and doubles the wait up to kLastRetryMs. Starting from
    // kFirstRetryMs F, the waits are F, 2F, 4F and so on.
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(aBus.mName);
        aBus.mNextAttemptMs = now + aBus.mBackOffMs;
        aBus.mBackOffMs = qMin(aBus.mBackOffMs * 2, LinuxSessionClient::kLastRetryMs);
        return false;
    }
    // Success resets the back-off, so the next outage starts again from kFirstRetryMs.
    aBus.mBackOffMs = LinuxSessionClient::kFirstRetryMs;
    mpSubscribe(aBus, connection);
    return true;
}

void LinuxSessionWatcher::mpSubscribe(Bus &aBus, QDBusConnection &aConnection)
{
    const QString nameOwnerChanged = QStringLiteral("NameOwnerChanged");
    const QString dbusPath = QStringLiteral("/org/freedesktop/DBus");
    // Qt emits the local Disconnected signal when the bus connection drops; the slot refreshes,
    // which reconnects under the back-off.
    aConnection.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                        QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                        this, SLOT(mpOnDisconnected(QDBusMessage)));
    if (aBus.mSystem) {
        aConnection.connect(kAnySender, kSeatPath, kPropertiesInterface,
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(mpOnSeatChanged(QDBusMessage)));
        // The match filters NameOwnerChanged on its first argument, so only logind's arrivals,
        // departures and restarts reach mpOnOwnerChanged.
        aConnection.connect(kDBusService, dbusPath, kDBusService, nameOwnerChanged, {kLogind},
                            QString(), this, SLOT(mpOnOwnerChanged(QDBusMessage)));
    } else {
        // Both screen saver services are followed whichever one is present, matching the fallback
        // order of mpQueryScreenSaver.
        for (const QString &service : {kFreedesktopSaver, kGnomeSaver}) {
            aConnection.connect(kAnySender,
                                service == kGnomeSaver ? kGnomeSaverPath : kFreedesktopSaverPath,
                                service, QStringLiteral("ActiveChanged"), this,
                                SLOT(mpOnScreenSaverChanged(QDBusMessage)));
            aConnection.connect(kDBusService, dbusPath, kDBusService, nameOwnerChanged, {service},
                                QString(), this, SLOT(mpOnOwnerChanged(QDBusMessage)));
        }
    }
    aBus.mSubscribed = true;
}

QDBusMessage LinuxSessionWatcher::mpCall(Bus &aBus, const QString &acService, const QString &acPath,
                                         const QString &acInterface, const QString &acMethod,
                                         const QVariantList &acArguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(acService, acPath, acInterface, acMethod);
    call.setArguments(acArguments);
    // This blocks the watcher's thread for up to kCallTimeoutMs. A timeout or a missing bus gives
    // an error message, which every caller treats as no answer.
    return QDBusConnection(aBus.mName).call(call, QDBus::Block, LinuxSessionClient::kCallTimeoutMs);
}

void LinuxSessionWatcher::mpQuerySeat()
{
    // The value is reset before asking, so any failure leaves nullopt and never a stale session
    // id.
    mState.mConsoleSession = std::nullopt;
    if (!QDBusConnection(mSystem.mName).isConnected())
        return;
    mState.mConsoleSession = gpSessionId(gpPropertyValue(
        mpCall(mSystem, kLogind, kSeatPath, kPropertiesInterface, QStringLiteral("Get"),
               {QStringLiteral("org.freedesktop.login1.Seat"), QStringLiteral("ActiveSession")})));
}

void LinuxSessionWatcher::mpQueryOwnSession()
{
    // Both flags are reset before asking, so a failure at any step leaves them unknown.
    mState.mSessionLocked = std::nullopt;
    mState.mSessionActive = std::nullopt;
    QDBusConnection bus(mSystem.mName);
    if (!bus.isConnected())
        return;
    // The path is cached. GetSessionByPID is asked only while it is unknown, and the subscription
    // below is added once per found path.
    if (mOwnSessionPath.isEmpty()) {
        const QDBusMessage reply = mpCall(mSystem, kLogind, kLogindPath,
                                          QStringLiteral("org.freedesktop.login1.Manager"),
                                          QStringLiteral("GetSessionByPID"),
                                          {QVariant::fromValue(uint(::getpid()))});
        // Returning with the path still empty makes the next query try GetSessionByPID again.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        mOwnSessionPath = reply.arguments().first().value<QDBusObjectPath>().path();
        if (mOwnSessionPath.isEmpty())
            return;
        bus.connect(kAnySender, mOwnSessionPath, kPropertiesInterface,
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(mpOnOwnSessionChanged(QDBusMessage)));
    }
    const QDBusMessage reply = mpCall(mSystem, kLogind, mOwnSessionPath, kPropertiesInterface,
                                      QStringLiteral("GetAll"), {kSessionInterface});
    // GetAll answers with one a{sv} map; qdbus_cast below turns it into a QVariantMap.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    mState.mSessionLocked = gpFlag(properties, QStringLiteral("LockedHint"));
    mState.mSessionActive = gpFlag(properties, QStringLiteral("Active"));
}

void LinuxSessionWatcher::mpQueryScreenSaver()
{
    // False is the default, so no session bus or no usable answer means the screen saver is not
    // running.
    mState.mScreenSaverActive = false;
    if (!QDBusConnection(mSession.mName).isConnected())
        return;
    // The first service that answers GetActive with a boolean decides. The GNOME service is asked
    // only when the freedesktop one fails.
    for (const QString &service : {kFreedesktopSaver, kGnomeSaver}) {
        const QDBusMessage reply = mpCall(mSession, service,
                                          service == kGnomeSaver ? kGnomeSaverPath : kFreedesktopSaverPath,
                                          service, QStringLiteral("GetActive"), {});
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
            && reply.arguments().at(0).userType() == QMetaType::Bool) {
            mState.mScreenSaverActive = reply.arguments().at(0).toBool();
            return;
        }
    }
}

void LinuxSessionWatcher::mpPublish()
{
    mClient.mpPublish(mState, mConnectionAttempts);
}

// Everything asked again; a bus that is missing is tried again when its back-off allows.
void LinuxSessionWatcher::mpRefresh()
{
    // Both buses are tried before any query, so each bus gets its own attempt whatever happens to
    // the other.
    const bool system = mpEnsureConnected(mSystem);
    const bool session = mpEnsureConnected(mSession);
    mpQuerySeat();
    mpQueryOwnSession();
    mpQueryScreenSaver();
    mpPublish();
    // Earliest deadline among the buses still unconnected. For example, if the system bus failed
    // with a deadline of 1000 ms and the session bus is connected, the retry fires in 1000 minus
    // now ms. If both are connected, the value stays -1 and no retry is armed. A past deadline is
    // clamped to 0.
    qint64 nextAttempt = -1;
    for (const Bus *bus : {&mSystem, &mSession}) {
        if (!(bus == &mSystem ? system : session)
            && (nextAttempt < 0 || bus->mNextAttemptMs < nextAttempt))
            nextAttempt = bus->mNextAttemptMs;
    }
    if (nextAttempt >= 0)
        mRetry.start(int(qMax<qint64>(0, nextAttempt - gpNowMs())));
}

void LinuxSessionWatcher::mpOnSeatChanged(const QDBusMessage &)
{
    mpQuerySeat();
    // A session that came to the front may be this process's, unknown until now.
    if (mOwnSessionPath.isEmpty())
        mpQueryOwnSession();
    mpPublish();
}

void LinuxSessionWatcher::mpOnOwnSessionChanged(const QDBusMessage &)
{
    mpQueryOwnSession();
    mpPublish();
}

void LinuxSessionWatcher::mpOnScreenSaverChanged(const QDBusMessage &)
{
    mpQueryScreenSaver();
    mpPublish();
}

// A service came, went or was restarted: what it told is asked again.
void LinuxSessionWatcher::mpOnOwnerChanged(const QDBusMessage &acMessage)
{
    // The first argument of NameOwnerChanged is the service name; the match rules let through only
    // logind and the two screen saver services.
    const QString service = acMessage.arguments().value(0).toString();
    if (service == kLogind) {
        // A restarted logind may give this process a different session path, so the subscription
        // to the old path is removed before the path is asked again.
        if (!mOwnSessionPath.isEmpty()) {
            QDBusConnection(mSystem.mName)
                .disconnect(kAnySender, mOwnSessionPath, kPropertiesInterface,
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(mpOnOwnSessionChanged(QDBusMessage)));
        }
        mOwnSessionPath.clear();
        mpQuerySeat();
        mpQueryOwnSession();
    } else {
        mpQueryScreenSaver();
    }
    mpPublish();
}

void LinuxSessionWatcher::mpOnDisconnected(const QDBusMessage &)
{
    // Reconnecting goes through mpEnsureConnected, so it still waits for the bus's back-off
    // deadline.
    mpRefresh();
}
