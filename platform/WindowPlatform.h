#pragma once

class QWidget;

// Window-system operations the presentation elements need.
class WindowPlatform
{
public:
    virtual ~WindowPlatform();

    // Keeps the top-level window of apWidget above all other windows, without moving,
    // resizing, activating or re-creating it. Creates the native window when there is none.
    virtual void mpKeepAboveOthers(QWidget *apWidget) = 0;

    // The implementation in use: the one installed with mpSet, else the system's own.
    static WindowPlatform *mpGet();
    // Installs apPlatform (not owned); null goes back to the system's own implementation.
    static void mpSet(WindowPlatform *apPlatform);
};
