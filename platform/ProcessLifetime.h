#pragma once

#include <new>

// An object that lives until the process ends: built in place by its holder and never
// destroyed, not even by the exit. Threads may still run while the exit destroys the statics
// (Qt's xcb platform calls exit() on the main thread when the X server goes away); what such a
// thread uses must not go before it. Held in a function-local static, the holder registers no
// destructor:
//     static ProcessLifetime<Backend> sBackend([] { return Backend(); });
template <class T>
class ProcessLifetime
{
public:
    // Builds the object from what aMake answers (in place: T need not be movable).
    template <class Make>
    explicit ProcessLifetime(Make aMake)
    {
        ::new (static_cast<void *>(mStorage)) T(aMake());
    }
    ProcessLifetime(const ProcessLifetime &) = delete;
    ProcessLifetime &operator=(const ProcessLifetime &) = delete;

    T &operator*() { return *mpGet(); }
    T *operator->() { return mpGet(); }
    T *mpGet() { return std::launder(reinterpret_cast<T *>(mStorage)); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};
