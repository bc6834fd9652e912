#include "ZNRRecursiveMutex.h"

#include <QMutex>

// Qt's own libraries are not built with ThreadSanitizer, so it cannot see what a QMutex
// orders; in a ThreadSanitizer build the lock and unlock are announced to it by hand.
#if defined(__SANITIZE_THREAD__)
#define ZNR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZNR_TSAN 1
#endif
#endif

#ifdef ZNR_TSAN
extern "C" void __tsan_acquire(void *apAddress);
extern "C" void __tsan_release(void *apAddress);
#define ZNR_TSAN_ACQUIRE(apAddress) __tsan_acquire(apAddress)
#define ZNR_TSAN_RELEASE(apAddress) __tsan_release(apAddress)
#else
#define ZNR_TSAN_ACQUIRE(apAddress) ((void)(apAddress))
#define ZNR_TSAN_RELEASE(apAddress) ((void)(apAddress))
#endif

ZNRRecursiveMutex::ZNRRecursiveMutex() : mMutex(new QMutex(QMutex::Recursive)) {}

ZNRRecursiveMutex::~ZNRRecursiveMutex()
{
    delete mMutex;
}

void ZNRRecursiveMutex::mpLock()
{
    mMutex->lock();
    ZNR_TSAN_ACQUIRE(mMutex);
}

void ZNRRecursiveMutex::mpUnlock()
{
    ZNR_TSAN_RELEASE(mMutex);
    mMutex->unlock();
}
