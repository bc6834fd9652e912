// A second program instance for the local-communication tests.
//   localcomm_peer start <name> <mode>   start; print "role <n>"; a server then prints
//                                        "received <message>" per message until killed
//   localcomm_peer send <name> <message> client only; send; delete at once; exit
//   localcomm_peer connect-path <path>   plain socket connection; print "connected" or "failed"
//   localcomm_peer burst-to <name> <count> <bytes> <cut>
//                                        raw socket to the server of the name: writes <count>
//                                        frames of <bytes> bytes (and, with cut 1, the first
//                                        half of one more) in one go, closes at once
//   localcomm_peer burst-as-server <name> <count> <bytes> <cut>
//                                        raw listening socket under the name; prints
//                                        "listening", then does the same to the first client
// Frame i of a burst holds <bytes> times the letter 'a' + i % 26.
#include "LocalServerLocation.h"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
void gpPrint(const QString &acLine)
{
    std::fputs(qPrintable(acLine + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int gpStart(const QString &acName, int aMode)
{
    auto *communication = new ZNRLocalCommunication(acName);
    communication->mpStartCommunication(aMode);
    gpPrint(QString("role %1").arg(communication->mpGetRole()));
    if (communication->mpGetRole() != ZNRLocalCommunicationRoleServer) {
        delete communication;
        return 0;
    }
    QObject::connect(communication, &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance,
                     [](const QString &acMessage) { gpPrint("received " + acMessage); });
    return QCoreApplication::exec();
}

int gpSend(const QString &acName, const QString &acMessage)
{
    auto *communication = new ZNRLocalCommunication(acName);
    if (!communication->mpStartCommunication(ZNRLocalCommunicationModeClientOnly)) {
        gpPrint("role 3");
        delete communication;
        return 1;
    }
    communication->mpSendMessage(acMessage);
    delete communication;
    return 0;
}

QByteArray gpBurst(int aCount, int aBytes, bool aCut)
{
    QByteArray burst;
    for (int i = 0; i < aCount + (aCut ? 1 : 0); ++i) {
        QByteArray frame;
        frame.append(char(aBytes >> 8)).append(char(aBytes & 0xff));
        frame.append(QByteArray(aBytes, char('a' + i % 26)));
        burst += i < aCount ? frame : frame.left(frame.size() / 2 + 1);
    }
    return burst;
}

// Plain blocking writes, then close: the peer is gone as soon as the kernel holds the bytes.
bool gpWriteAndClose(int aFd, const QByteArray &acBytes)
{
    for (qint64 done = 0; done < acBytes.size();) {
        const ssize_t written = ::write(aFd, acBytes.constData() + done, size_t(acBytes.size() - done));
        if (written <= 0) {
            ::close(aFd);
            return false;
        }
        done += written;
    }
    return ::close(aFd) == 0;
}

bool gpAddress(const QString &acName, sockaddr_un &aAddress)
{
    QString error;
    const QByteArray path = QFile::encodeName(LocalServerLocation::mpGetServerPath(acName, error));
    aAddress = sockaddr_un{};
    aAddress.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof aAddress.sun_path)
        return false;
    std::memcpy(aAddress.sun_path, path.constData(), size_t(path.size()));
    return true;
}

int gpBurstTo(const QString &acName, const QByteArray &acBurst)
{
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (!gpAddress(acName, address) || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        gpPrint("failed");
        ::close(fd);
        return 1;
    }
    return gpWriteAndClose(fd, acBurst) ? 0 : 1;
}

int gpBurstAsServer(const QString &acName, const QByteArray &acBurst)
{
    sockaddr_un address;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (!gpAddress(acName, address) || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        gpPrint("failed");
        ::close(listener);
        return 1;
    }
    gpPrint("listening");
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ::unlink(address.sun_path);
    return fd >= 0 && gpWriteAndClose(fd, acBurst) ? 0 : 1;
}

int gpConnectPath(const QString &acPath)
{
    QLocalSocket socket;
    socket.connectToServer(acPath);
    gpPrint(socket.waitForConnected(2000) ? "connected" : "failed " + socket.errorString());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments[1] == "start")
        return gpStart(arguments[2], arguments[3].toInt());
    if (arguments.size() == 4 && arguments[1] == "send")
        return gpSend(arguments[2], arguments[3]);
    if (arguments.size() == 3 && arguments[1] == "connect-path")
        return gpConnectPath(arguments[2]);
    if (arguments.size() == 6 && arguments[1].startsWith("burst-")) {
        const QByteArray burst = gpBurst(arguments[3].toInt(), arguments[4].toInt(), arguments[5] == "1");
        if (arguments[1] == "burst-to")
            return gpBurstTo(arguments[2], burst);
        if (arguments[1] == "burst-as-server")
            return gpBurstAsServer(arguments[2], burst);
    }
    std::fputs("usage: localcomm_peer start|send|connect-path|burst-to|burst-as-server ...\n", stderr);
    return 2;
}
