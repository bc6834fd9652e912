#pragma once

// Qt's own libraries are not built with ThreadSanitizer, so it cannot see the order that Qt's
// event posting and thread ends give to an observer's thread; in a ThreadSanitizer build the
// logging library announces those hand-overs to it by hand.
#if defined(__SANITIZE_THREAD__)
#define TQ_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TQ_TSAN 1
#endif
#endif

#ifdef TQ_TSAN
extern "C" void __tsan_acquire(void *apAddress);
extern "C" void __tsan_release(void *apAddress);
#define TQ_TSAN_ACQUIRE(apAddress) __tsan_acquire(apAddress)
#define TQ_TSAN_RELEASE(apAddress) __tsan_release(apAddress)
#else
#define TQ_TSAN_ACQUIRE(apAddress) ((void)(apAddress))
#define TQ_TSAN_RELEASE(apAddress) ((void)(apAddress))
#endif
