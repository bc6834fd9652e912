#pragma once

#include "DesktopPlatform.h"

// Desktop names set by the test; installs itself while it lives.
class FakeDesktopPlatform : public DesktopPlatform
{
public:

    std::optional<QString> mpGetThreadDesktopName() override { return threadName; }
    std::optional<QString> mpGetInputDesktopName() override { return inputName; }

    std::optional<QString> threadName;
    std::optional<QString> inputName;

private:
    const PlatformInstallation<DesktopPlatform> mInstallation{this};
};
