/*
 * Defines the datagram connection's constructor, which only passes the parent to QObject, and its
 * defaulted destructor.
 */
#include "ZNRAbstractUDPConnection.h"

ZNRAbstractUDPConnection::ZNRAbstractUDPConnection(QObject *apParent) : QObject(apParent) {}

ZNRAbstractUDPConnection::~ZNRAbstractUDPConnection() = default;
