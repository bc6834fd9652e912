#pragma once

#include <QObject>

// The framework's desktop object: tells whether the calling thread's desktop is the one that
// currently receives keyboard and mouse input.
class ZNRDesktop : public QObject
{
    Q_OBJECT

public:
    ZNRDesktop();
    ~ZNRDesktop() override;

    // True when the calling thread's desktop has the input desktop's name (exact comparison).
    // A name that cannot be learned counts as empty. Any thread may call it.
    bool mfIsRunningOnInputDesktop() const;
};
