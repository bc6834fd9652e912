// Plugs the fake Dravenloop Button into a system tree, or unplugs it (scripts/fake-dongle runs
// this program; the tree is written by SysfsFixture, as for the tests).
//   fake_dongle plug   ROOT MOUNTDIR [CLIENT]
//   fake_dongle unplug ROOT        (ROOT must exist: a mistyped root is said, not made)
// FAKE_DONGLE_PRODUCT_ID picks another USB product identifier.
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString command = arguments.value(0);
    bool ok = false;
    if (command == QLatin1String("plug") && (arguments.size() == 3 || arguments.size() == 4)) {
        SysfsFixture fixture(arguments.at(1));
        ok = fixture.mpPlugDongle(arguments.at(2), arguments.value(3),
                                  qEnvironmentVariable("FAKE_DONGLE_PRODUCT_ID"));
    } else if (command == QLatin1String("unplug") && arguments.size() == 2) {
        if (!QFileInfo(arguments.at(1)).isDir()) {
            std::fprintf(stderr, "fake-dongle: no system tree at %s: nothing to unplug\n",
                         qPrintable(arguments.at(1)));
            return 1;
        }
        SysfsFixture fixture(arguments.at(1));
        ok = fixture.mpUnplugDongle();
    } else {
        std::fprintf(stderr, "usage: fake-dongle plug ROOT MOUNTDIR [CLIENT]\n"
                             "       fake-dongle unplug ROOT\n");
        return 2;
    }
    if (!ok)
        std::fprintf(stderr, "fake-dongle: %s failed\n", qPrintable(command));
    return ok ? 0 : 1;
}
