#pragma once

#include "ZNRConnectionClient.h"

// The client of a TCP network connection (ZNRNetworkConnection).
class ZNRNetworkConnectionClient : public ZNRConnectionClient
{
    Q_OBJECT

public:
    explicit ZNRNetworkConnectionClient(QObject *apParent = nullptr);
    ~ZNRNetworkConnectionClient() override;
};
