#pragma once

#include "PlatformSeam.h"

#include <QString>

// The error box of the launcher program.
class ErrorBoxPlatform : public PlatformSeam<ErrorBoxPlatform>
{
public:
    virtual ~ErrorBoxPlatform();

    // Shows a modal error box with one OK button and returns when it is dismissed.
    virtual void mpShowErrorBox(const QString &acText, const QString &acCaption) = 0;
};

// The system's own implementation: LinuxErrorBoxPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
ErrorBoxPlatform &PlatformSeam<ErrorBoxPlatform>::mpSystem();
