#pragma once

#include <QtGlobal>

// Names the socket of the system a byte device works on (ZNRSocketIODevice implements it for the
// devices over a Qt socket), so that ZNRIODevice::mpBytesWaitingInSystem can ask the system what
// still waits for it. Kept apart from ZNRIODevice, whose operations and their order are fixed.
class ZNRSystemSocketAccess
{
public:
    // The Qt socket's socketDescriptor(): -1 while it has none.
    virtual qintptr mpGetSocketDescriptor() const = 0;

protected:
    ZNRSystemSocketAccess() = default;
    ~ZNRSystemSocketAccess() = default;
};
