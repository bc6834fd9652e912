#pragma once

#include <QString>

class ZNRNetworkConnection;

// Takes over accepted connections by their descriptor (see ZNRConnectionServer).
class ZNRConnectionHandler
{
public:
    // True: the handler owns the connection from now on. False: it left the connection
    // untouched, neither keeping nor deleting it.
    virtual bool mpHandleIncomingConnection(ZNRNetworkConnection *apConnection,
                                            QString aDescriptor) = 0;
    virtual ~ZNRConnectionHandler() = default;
};
