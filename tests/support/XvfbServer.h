#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A private Xvfb X server on the first free display number, one screen of the given size at
// depth 24 with a black root window; stopped when the object is destroyed. Start it before
// the Qt application object, then point DISPLAY at it.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False with the reason when no server could be started. acArguments go to Xvfb as well
    // ("-extension", "MIT-SHM" turns shared memory off, say).
    bool mpStart(const QSize &acScreenSize, QString *apReason, const QStringList &acArguments = {});
    // mpStart, then points this process's Qt at the server: DISPLAY, QT_QPA_PLATFORM=xcb and no
    // XAUTHORITY (the private server asks for none). Call it before the application object.
    bool mpStartForQt(const QSize &acScreenSize, QString *apReason);
    // ":N" once started.
    QString mpDisplay() const { return mDisplay; }

private:
    QString mpReadDisplayNumber(int aFd, QString *apReason);

    pid_t mPid = -1;
    QString mDisplay;
};
