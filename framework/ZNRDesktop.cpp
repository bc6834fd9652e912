/*
 * Asks DesktopPlatform for the calling thread's desktop name and for the input desktop's name,
 * then compares the two.
 */
#include "ZNRDesktop.h"

#include "DesktopPlatform.h"

ZNRDesktop::ZNRDesktop() : QObject(nullptr)
{
}

ZNRDesktop::~ZNRDesktop() = default;

bool ZNRDesktop::mfIsRunningOnInputDesktop() const
{
    DesktopPlatform *platform = DesktopPlatform::mpGet();
    const QString threadDesktop = platform->mpGetThreadDesktopName().value_or(QString());
    const QString inputDesktop = platform->mpGetInputDesktopName().value_or(QString());
    // Two unknown names both become empty and so compare equal.
    return threadDesktop == inputDesktop;
}
