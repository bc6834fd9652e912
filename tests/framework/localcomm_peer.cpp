// A second program instance for the local-communication tests.
//   localcomm_peer start <name> <mode>   start; print "role <n>"; a server then prints
//                                        "received <message>" per message until killed
//   localcomm_peer send <name> <message> client only; send; delete at once; exit
//   localcomm_peer connect-path <path>   plain socket connection; print "connected" or "failed"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>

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
    std::fputs("usage: localcomm_peer start|send|connect-path ...\n", stderr);
    return 2;
}
