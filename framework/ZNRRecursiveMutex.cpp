#include "ZNRRecursiveMutex.h"

#include "TQThreadSanitizer.h"

#include <QMutex>

ZNRRecursiveMutex::ZNRRecursiveMutex() : mMutex(new QMutex(QMutex::Recursive)) {}

ZNRRecursiveMutex::~ZNRRecursiveMutex()
{
    delete mMutex;
}

// Qt's own libraries are not built with ThreadSanitizer, so it cannot see what a QMutex
// orders; in a ThreadSanitizer build the lock and unlock are announced to it by hand.
void ZNRRecursiveMutex::mpLock()
{
    mMutex->lock();
    TQ_TSAN_ACQUIRE(mMutex);
}

void ZNRRecursiveMutex::mpUnlock()
{
    TQ_TSAN_RELEASE(mMutex);
    mMutex->unlock();
}
