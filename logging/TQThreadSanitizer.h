#pragma once

#include <QReadWriteLock>

// Qt's own libraries are not built with ThreadSanitizer, so it sees neither Qt's locks nor the
// order that Qt's event posting and thread ends give to an observer's thread; in a
// ThreadSanitizer build the logging library announces those to it by hand: the hand-overs with
// TQ_TSAN_RELEASE / TQ_TSAN_ACQUIRE, its read-write locks by taking them through TQReadLocker
// and TQWriteLocker (in any other build these are Qt's own lockers).
#if defined(__SANITIZE_THREAD__)
#define TQ_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TQ_TSAN 1
#endif
#endif

#ifdef TQ_TSAN
#include <sanitizer/tsan_interface.h>

#define TQ_TSAN_ACQUIRE(apAddress) __tsan_acquire(apAddress)
#define TQ_TSAN_RELEASE(apAddress) __tsan_release(apAddress)

// Holds a QReadWriteLock for reading or for writing as long as it lives, and tells
// ThreadSanitizer so, as a read or a write lock of that address.
template <bool kWrite>
class TQAnnouncedLocker
{
public:
    explicit TQAnnouncedLocker(QReadWriteLock *apLock) : mLock(apLock)
    {
        __tsan_mutex_pre_lock(mLock, kFlags);
        if (kWrite)
            mLock->lockForWrite();
        else
            mLock->lockForRead();
        __tsan_mutex_post_lock(mLock, kFlags, 0);
    }
    ~TQAnnouncedLocker()
    {
        (void)__tsan_mutex_pre_unlock(mLock, kFlags);
        mLock->unlock();
        __tsan_mutex_post_unlock(mLock, kFlags);
    }
    TQAnnouncedLocker(const TQAnnouncedLocker &) = delete;
    TQAnnouncedLocker &operator=(const TQAnnouncedLocker &) = delete;

private:
    static constexpr unsigned kFlags = kWrite ? 0 : __tsan_mutex_read_lock;
    QReadWriteLock *mLock;
};
using TQReadLocker = TQAnnouncedLocker<false>;
using TQWriteLocker = TQAnnouncedLocker<true>;
#else
#define TQ_TSAN_ACQUIRE(apAddress) ((void)(apAddress))
#define TQ_TSAN_RELEASE(apAddress) ((void)(apAddress))
using TQReadLocker = QReadLocker;
using TQWriteLocker = QWriteLocker;
#endif
