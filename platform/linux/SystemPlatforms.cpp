// The one place that picks the system's own implementation of each platform seam (what
// PlatformSeam<T>::mpGet answers while no other is installed). Each is made on first use and
// lives until the process ends: the exit destroys none of them, so a thread that still runs
// while the process exits (the dongle detector's) never calls a destroyed backend.

#include "ClockPlatform.h"
#include "DesktopPlatform.h"
#include "DevicePlatform.h"
#include "ErrorBoxPlatform.h"
#include "OperatingSystemPlatform.h"
#include "ProcessLifetime.h"
#include "ScreenCapturePlatform.h"
#include "SessionPlatform.h"
#include "SystemClockPlatform.h"
#include "UserPlatform.h"
#include "WindowPlatform.h"

#include "LinuxDesktopPlatform.h"
#include "LinuxDevicePlatform.h"
#include "LinuxErrorBoxPlatform.h"
#include "LinuxOperatingSystemPlatform.h"
#include "LinuxScreenCapturePlatform.h"
#include "LinuxSessionPlatform.h"
#include "LinuxUserPlatform.h"
#include "LinuxWindowPlatform.h"
#include "SystemRoot.h"

namespace {
// A backend made by aMake on first use, from any thread, and kept until the process ends.
// aMake runs that once only: what it reads (the environment) costs nothing on later calls.
template <class Backend, class Make>
Backend &gpBackend(Make aMake)
{
    static ProcessLifetime<Backend> sBackend(aMake);
    return *sBackend;
}

template <class Backend>
Backend &gpBackend()
{
    return gpBackend<Backend>([] { return Backend(); });
}
} // namespace

template <>
ClockPlatform &PlatformSeam<ClockPlatform>::mpSystem()
{
    return gpBackend<SystemClockPlatform>();
}

template <>
DesktopPlatform &PlatformSeam<DesktopPlatform>::mpSystem()
{
    return gpBackend<LinuxDesktopPlatform>();
}

template <>
DevicePlatform &PlatformSeam<DevicePlatform>::mpSystem()
{
    return gpBackend<LinuxDevicePlatform>([] { return LinuxDevicePlatform(gpSystemRoot()); });
}

template <>
ErrorBoxPlatform &PlatformSeam<ErrorBoxPlatform>::mpSystem()
{
    return gpBackend<LinuxErrorBoxPlatform>();
}

template <>
OperatingSystemPlatform &PlatformSeam<OperatingSystemPlatform>::mpSystem()
{
    return gpBackend<LinuxOperatingSystemPlatform>();
}

template <>
ScreenCapturePlatform &PlatformSeam<ScreenCapturePlatform>::mpSystem()
{
    return gpBackend<LinuxScreenCapturePlatform>();
}

template <>
SessionPlatform &PlatformSeam<SessionPlatform>::mpSystem()
{
    return gpBackend<LinuxSessionPlatform>();
}

template <>
UserPlatform &PlatformSeam<UserPlatform>::mpSystem()
{
    return gpBackend<LinuxUserPlatform>();
}

template <>
WindowPlatform &PlatformSeam<WindowPlatform>::mpSystem()
{
    return gpBackend<LinuxWindowPlatform>();
}
