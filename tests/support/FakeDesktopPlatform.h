#pragma once

#include "DesktopPlatform.h"

#include <QMutex>
#include <QMutexLocker>

// Desktop names as the test sets them, "Default" for both until then (no name: the platform
// could not tell); installs itself while it lives.
class FakeDesktopPlatform : public DesktopPlatform
{
public:

    void mpSetThreadDesktop(const std::optional<QString> &acName)
    {
        QMutexLocker locker(&mMutex);
        mThreadName = acName;
    }
    void mpSetInputDesktop(const std::optional<QString> &acName)
    {
        QMutexLocker locker(&mMutex);
        mInputName = acName;
    }
    std::optional<QString> mpGetThreadDesktopName() override
    {
        QMutexLocker locker(&mMutex);
        return mThreadName;
    }
    std::optional<QString> mpGetInputDesktopName() override
    {
        QMutexLocker locker(&mMutex);
        return mInputName;
    }

private:
    QMutex mMutex;
    std::optional<QString> mThreadName = QStringLiteral("Default");
    std::optional<QString> mInputName = QStringLiteral("Default");
    const PlatformInstallation<DesktopPlatform> mInstallation{this};
};
