#pragma once

#include <QString>
#include <QtGlobal>

// Serialises the start of local servers of one name among the processes that use this
// framework: held from the first connection attempt until listening succeeded or failed, so
// that the name of a dead server is never removed while another process creates a new one.
// The lock is the file "<socket path>.lock", held exclusively and released when the process
// ends.
class LocalServerStartLock
{
public:
    explicit LocalServerStartLock(const QString &acServerPath);
    ~LocalServerStartLock();
    LocalServerStartLock(const LocalServerStartLock &) = delete;
    LocalServerStartLock &operator=(const LocalServerStartLock &) = delete;

    bool mpIsHeld() const { return mHandle != kNoHandle; }

private:
    static constexpr qintptr kNoHandle = -1;
    // The system's handle of the open lock file while the lock is held.
    qintptr mHandle = kNoHandle;
};
