/*
 * Shows an error as a modal Qt message box when a visible window system exists, otherwise writes
 * "caption: text" to standard error.
 */
#include "LinuxErrorBoxPlatform.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

bool LinuxErrorBoxPlatform::mpCanShowWindows()
{
    // Without a QApplication no widget can be made.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void LinuxErrorBoxPlatform::mpShowErrorBox(const QString &acText, const QString &acCaption)
{
    if (mpCanShowWindows()) {
        QMessageBox box(QMessageBox::NoIcon, acCaption, acText, QMessageBox::Ok);
        box.exec();
        return;
    }
    // Nobody could dismiss a box: the caption and the text go to standard error instead.
    std::fprintf(stderr, "%s: %s\n", acCaption.toLocal8Bit().constData(),
                 acText.toLocal8Bit().constData());
    // Flushed so the line appears even if the process ends right after.
    std::fflush(stderr);
}
