#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the Qt signal sgTerminationRequested, delivered in the event
// loop of the thread that created the object (the handler itself only writes one byte to a
// socket pair). One object at a time; its destruction restores the default actions.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *apParent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or the handlers could not be set up.
    bool mpIsActive() const { return mNotifier != nullptr; }

signals:
    void sgTerminationRequested(int aSignal);

private slots:
    void mpOnReadable();

private:
    QSocketNotifier *mNotifier = nullptr;
};
