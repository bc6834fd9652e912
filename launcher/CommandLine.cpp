/*
 * Parses the launcher's switches into LauncherOptions and writes each error straight to standard
 * output with an immediate flush. Only a missing or unknown -loglevel value stops the parsing. An
 * unknown switch is reported, and parsing goes on with the next argument.
 */
#include "CommandLine.h"

#include "TQLoggerItem.h"
#include "TQLoggerModel.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {
bool gpIsLevelName(const QString &acLowerName)
{
    // The caller lower-cases first, so "WARN" matches "warn"; the whole name must match, not a
    // prefix.
    static const QStringList scNames{"status", "debug", "diag", "info", "warn", "error", "fatal"};
    return scNames.contains(acLowerName);
}

// The messages go out at once, in order with anything the program prints later.
void gpPrintLine(const char *apText)
{
    std::fputs(apText, stdout);
    std::fflush(stdout);
}
} // namespace

bool gpReadCommandLine(int argc, const char *const *argv, LauncherOptions &aOptions)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-enablelogging") == 0) {
            TQLoggerModel::mpGetInstance(QString())->mpLog(
                TQLogLevelDebug,
                QStringLiteral("The 'enablelogging' command line parameter was passed."), 0);
            aOptions.mEnableLogging = true;
        } else if (std::strcmp(argv[i], "-loglevel") == 0) {
            // Example: for "launcher -loglevel", argc is 2 and i is 1, so i + 1 == argc and there
            // is no value to read.
            if (i + 1 == argc) {
                gpPrintLine("ERROR: Too few arguments while defining log level.\n");
                return false;
            }
            const QString value = QString::fromLocal8Bit(argv[i + 1]).toLower();
            if (!gpIsLevelName(value)) {
                std::printf("ERROR: \"%s\" is not a known log level.\n", argv[i + 1]);
                std::fflush(stdout);
                return false;
            }
            aOptions.mLogLevel = gpLogLevelFromString(value);
            // Steps past the value just consumed so it is not read as a switch.
            ++i;
        } else {
            std::printf("ERROR: Invalid switch \"%s\"\n", argv[i]);
            std::fflush(stdout);
        }
    }
    return true;
}
