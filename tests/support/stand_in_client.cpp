// A stand-in for the Dravenloop client, started by the launcher in the end-to-end tests and
// the benchmark. It appends what it sees to the file named by DRAVENLOOP_TEST_CLIENT_RECORD,
// one line each, flushed at once:
//   started <pid>
//   runtime folder <XDG_RUNTIME_DIR as inherited, in double quotes, or "unset">
//   arguments <the arguments after the program, each in double quotes, blank-separated>
//   folder <working directory>
//   qpa platform <QT_QPA_PLATFORM as inherited, or "unset">
//   listening | not listening
//   exit received                  (then it ends with exit code 3)
// It listens on the local server "dravenloopclient" and ends when it receives "exit" there.
#include "ProductConstants.h"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace {
constexpr int kExitCode = 3;

void gpRecord(const QString &acLine)
{
    QFile file(qEnvironmentVariable("DRAVENLOOP_TEST_CLIENT_RECORD"));
    if (file.fileName().isEmpty() || !file.open(QIODevice::Append | QIODevice::Unbuffered))
        return;
    file.write((acLine + QLatin1Char('\n')).toUtf8());
}

QString gpQuoted(const QStringList &acArguments)
{
    QStringList quoted;
    for (const QString &argument : acArguments)
        quoted << QLatin1Char('"') + argument + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    gpRecord(QStringLiteral("started %1").arg(::getpid()));
    gpRecord(QStringLiteral("runtime folder ") +
             (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                  ? QLatin1Char('"') + qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('"')
                  : QStringLiteral("unset")));
    gpRecord(QStringLiteral("arguments ") + gpQuoted(application.arguments().mid(1)));
    gpRecord(QStringLiteral("folder ") + QDir::currentPath());
    gpRecord(QStringLiteral("qpa platform ") +
             (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                                           : QStringLiteral("unset")));

    ZNRLocalCommunication server(QString::fromLatin1(ProductConstants::ClientInstanceName));
    if (!server.mpStartCommunication(ZNRLocalCommunicationModeServerOnly)) {
        gpRecord(QStringLiteral("not listening"));
        return 1;
    }
    QObject::connect(&server, &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance,
                     [](const QString &acMessage) {
                         if (acMessage != QLatin1String("exit"))
                             return;
                         gpRecord(QStringLiteral("exit received"));
                         QCoreApplication::exit(kExitCode);
                     });
    gpRecord(QStringLiteral("listening"));
    return QCoreApplication::exec();
}
