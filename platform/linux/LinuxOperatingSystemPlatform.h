#pragma once

#include "LinuxBackend.h"

#include "OperatingSystemPlatform.h"

// The distribution's name with the kernel's type and version, as Qt reports them.
class LinuxOperatingSystemPlatform : public OperatingSystemPlatform
{
public:
    QString mpGetOperatingSystemName() override;
};
