#pragma once

#include <QObject>

// The framework's base for objects that work as the client of a connection. It declares no
// operations of its own yet; subclasses add what their kind of connection needs.
class ZNRConnectionClient : public QObject
{
    Q_OBJECT

public:
    explicit ZNRConnectionClient(QObject *apParent = nullptr);
    ~ZNRConnectionClient() override;
};
