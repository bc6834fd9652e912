#pragma once

class QMutex;

// Owns a recursive QMutex on the heap. The same thread may lock it again while it holds it.
class ZNRRecursiveMutex
{
public:
    ZNRRecursiveMutex();
    ~ZNRRecursiveMutex();
    ZNRRecursiveMutex(const ZNRRecursiveMutex &) = delete;
    ZNRRecursiveMutex &operator=(const ZNRRecursiveMutex &) = delete;

    void mpLock();
    void mpUnlock();

private:
    QMutex *mMutex;
};

// Holds a ZNRRecursiveMutex locked for its own lifetime.
class ZNRRecursiveMutexLocker
{
public:
    explicit ZNRRecursiveMutexLocker(ZNRRecursiveMutex *apMutex) : mMutex(apMutex) { mMutex->mpLock(); }
    ~ZNRRecursiveMutexLocker() { mMutex->mpUnlock(); }
    ZNRRecursiveMutexLocker(const ZNRRecursiveMutexLocker &) = delete;
    ZNRRecursiveMutexLocker &operator=(const ZNRRecursiveMutexLocker &) = delete;

private:
    ZNRRecursiveMutex *mMutex;
};
