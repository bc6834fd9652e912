#pragma once

#include <QString>

#include <sys/types.h>

// An Xvfb of the test's own on a display it picks itself (-displayfd); stopped with the object.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server and waits (up to aTimeoutMs) until it accepts connections. On failure
    // returns false with the reason in *apReason. Xvfb's own messages go to acLogPath.
    bool mpStart(const QString &acLogPath, int aTimeoutMs, QString *apReason);
    // ":N" once started.
    QString mpGetDisplay() const { return mDisplay; }

private:
    QString mpReadDisplayNumber(int aReadFd, int aTimeoutMs, QString *apReason);
    void mpStop();

    pid_t mPid = -1;
    QString mDisplay;
};
