/*
 * Only construction and destruction, both left to ZNRConnectionClient.
 */
#include "ZNRNetworkConnectionClient.h"

ZNRNetworkConnectionClient::ZNRNetworkConnectionClient(QObject *apParent) : ZNRConnectionClient(apParent) {}

ZNRNetworkConnectionClient::~ZNRNetworkConnectionClient() = default;
