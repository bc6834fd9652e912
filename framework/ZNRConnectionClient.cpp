/*
 * Only a constructor passing the parent to QObject, and a default destructor.
 */
#include "ZNRConnectionClient.h"

ZNRConnectionClient::ZNRConnectionClient(QObject *apParent) : QObject(apParent) {}

ZNRConnectionClient::~ZNRConnectionClient() = default;
