// A stand-in for the Dravenloop client, started by the launcher in the end-to-end tests and
// the benchmark. It appends what it sees to the file named by DRAVENLOOP_TEST_CLIENT_RECORD,
// one line each, flushed at once:
//   started <pid>
//   runtime folder <XDG_RUNTIME_DIR as inherited, in double quotes, or "unset">
//   descriptors <the open file descriptors it was started with, ascending, blank-separated>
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

#include <cstdlib>

#include <algorithm>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kExitCode = 3;

void gpRecord(const QString &acLine)
{
    QFile file(qEnvironmentVariable("DRAVENLOOP_TEST_CLIENT_RECORD"));
    if (file.fileName().isEmpty() || !file.open(QIODevice::Append | QIODevice::Unbuffered))
        return;
    file.write((acLine + QLatin1Char('\n')).toUtf8());
}

// The descriptors open in this process, as it inherited them: read before anything of its own
// is opened (the listing's own descriptor left out).
QString gpOpenDescriptors()
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return QStringLiteral("unknown");
    std::vector<int> numbers;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
            numbers.push_back(std::atoi(entry->d_name));
    }
    ::closedir(folder);
    std::sort(numbers.begin(), numbers.end());
    QStringList listed;
    for (int number : numbers)
        listed << QString::number(number);
    return listed.join(QLatin1Char(' '));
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
    const QString descriptors = gpOpenDescriptors();
    QCoreApplication application(argc, argv);
    gpRecord(QStringLiteral("started %1").arg(::getpid()));
    gpRecord(QStringLiteral("runtime folder ") +
             (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                  ? QLatin1Char('"') + qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('"')
                  : QStringLiteral("unset")));
    gpRecord(QStringLiteral("descriptors ") + descriptors);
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
