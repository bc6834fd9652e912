#pragma once

#include "TestBinary.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// Runs screencapture_child on an X display: the child shows a window in its primary screen's
// bottom-right corner, captures the primary display and saves the picture to acPath. acDisplay
// becomes DISPLAY (empty: no DISPLAY at all), acArguments follow the path (the way of grabbing, Qt's options), acExtra
// are further variables. The picture in RGB32, or a null image when the child failed.
inline QImage gpCaptureInChild(const QString &acDisplay, const QString &acPath,
                               const QStringList &acArguments,
                               const QProcessEnvironment &acExtra = QProcessEnvironment())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    if (!acDisplay.isEmpty())
        environment.insert("DISPLAY", acDisplay);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("XAUTHORITY");
    environment.insert(acExtra);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(gpTestBinary("screencapture_child"), QStringList{acPath} + acArguments);
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return QImage();
    return QImage(acPath).convertToFormat(QImage::Format_RGB32);
}
