#pragma once

#include "LinuxBackend.h"

#include <unistd.h>

#include <utility>

// A file descriptor, closed when it goes out of scope; negative for none.
class FileDescriptor
{
public:
    explicit FileDescriptor(int aFd = -1) : mFd(aFd) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileDescriptor(FileDescriptor &&aOther) noexcept : mFd(std::exchange(aOther.mFd, -1)) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor &operator=(FileDescriptor &&) = delete;

    int mpGet() const { return mFd; }

private:
    int mFd;
};
