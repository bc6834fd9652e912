#pragma once

#include <atomic>

// The one way a platform seam is chosen: the system's own implementation (made on first use)
// unless another is installed. Each seam derives from PlatformSeam<Seam>; the system's backends
// live in a folder of their own (linux/), and one file there, SystemPlatforms.cpp, defines every
// PlatformSeam<Seam>::mpSystem. Any thread may call mpGet.
template <class Interface>
class PlatformSeam
{
public:
    static Interface *mpGet()
    {
        if (Interface *installed = sInstalled.load(std::memory_order_acquire))
            return installed;
        return &mpSystem();
    }
    // Installs apPlatform (not owned; null goes back to the system's own) and answers the one
    // installed before. PlatformInstallation calls it for a stand-in's lifetime.
    static Interface *mpExchange(Interface *apPlatform)
    {
        return sInstalled.exchange(apPlatform, std::memory_order_acq_rel);
    }

protected:
    PlatformSeam() = default;
    ~PlatformSeam() = default;

private:
    static Interface &mpSystem();

    static inline std::atomic<Interface *> sInstalled{nullptr};
};

// Installs an implementation of a seam for the installation's lifetime and puts the one
// installed before back afterwards. A stand-in holds one as its last member, so that it is
// installed only once complete and taken out before any part of it is destroyed:
//     const PlatformInstallation<SessionPlatform> mInstallation{this};
template <class Interface>
class PlatformInstallation
{
public:
    explicit PlatformInstallation(Interface *apPlatform)
        : mPrevious(Interface::mpExchange(apPlatform))
    {
    }
    ~PlatformInstallation() { Interface::mpExchange(mPrevious); }
    PlatformInstallation(const PlatformInstallation &) = delete;
    PlatformInstallation &operator=(const PlatformInstallation &) = delete;

private:
    Interface *mPrevious;
};
