#pragma once

#include "PlatformSeam.h"

class QWidget;

// Window-system operations the presentation elements need.
class WindowPlatform : public PlatformSeam<WindowPlatform>
{
public:
    virtual ~WindowPlatform();

    // Keeps the top-level window of apWidget above all other windows, without moving,
    // resizing, activating or re-creating it. Creates the native window when there is none.
    virtual void mpKeepAboveOthers(QWidget *apWidget) = 0;
};

// The system's own implementation: LinuxWindowPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
WindowPlatform &PlatformSeam<WindowPlatform>::mpSystem();
