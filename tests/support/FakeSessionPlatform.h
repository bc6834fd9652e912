/*
 * Holds a console session id, "2" by default, and a screen-saver flag, off by default. Both are
 * read and written under one mutex, so a test can change them while the code under test queries
 * them from another thread.
 */
#pragma once

#include "SessionPlatform.h"

#include <QMutex>
#include <QMutexLocker>

// Console session and screen saver as the test sets them; installs itself while it lives.
class FakeSessionPlatform : public SessionPlatform
{
public:

    void mpSetSession(const QString &acSession)
    {
        QMutexLocker locker(&mMutex);
        mSession = acSession;
    }
    void mpSetScreenSaver(bool aRunning)
    {
        QMutexLocker locker(&mMutex);
        mScreenSaver = aRunning;
    }
    QString mpGetActiveConsoleSessionId() override
    {
        QMutexLocker locker(&mMutex);
        return mSession;
    }
    bool mpIsScreenSaverRunning() override
    {
        QMutexLocker locker(&mMutex);
        return mScreenSaver;
    }

private:
    QMutex mMutex;
    QString mSession = QStringLiteral("2");
    bool mScreenSaver = false;
    const PlatformInstallation<SessionPlatform> mInstallation{this};
};
