// Prints the folder that this user's local servers use in this environment, found by the
// launcher's own rule (LocalServerLocation): the folder XDG_RUNTIME_DIR names, resolved, where
// that qualifies, else the one below the cache folder (made when missing, as the launcher makes
// it). Without a safe folder it says why on standard error and ends with exit code 1.
// scripts/demo asks it before it starts the launcher with a runtime folder of its own.
#include "LocalServerLocation.h"

#include <QFile>

#include <cstdio>

int main()
{
    QString error;
    const QString folder = LocalServerLocation::mpGetServerFolder(error);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "No safe place for local servers: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", QFile::encodeName(folder).constData());
    return 0;
}
