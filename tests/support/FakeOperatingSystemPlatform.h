#pragma once

#include "OperatingSystemPlatform.h"

// Names the operating system "Test OS 1.0"; installs itself while it lives.
class FakeOperatingSystemPlatform : public OperatingSystemPlatform
{
public:

    QString mpGetOperatingSystemName() override { return QStringLiteral("Test OS 1.0"); }

private:
    const PlatformInstallation<OperatingSystemPlatform> mInstallation{this};
};
