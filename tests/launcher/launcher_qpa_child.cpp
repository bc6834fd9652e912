/*
 * Starts a QApplication after gpChooseQpaPlatform has run and prints the name of the platform that
 * was chosen.
 */
#include "QpaPlatform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const EnvironmentOverride qpaPlatform = gpChooseQpaPlatform();
    QApplication application(argc, argv);
    std::printf("%s\n", qPrintable(QApplication::platformName()));
    return 0;
}
