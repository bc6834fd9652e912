#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Sends the process's standard output (or another descriptor, such as standard error) to a
// temporary file while it lives; mpText() ends the capture and answers what was written.
class StdoutCapture
{
public:
    explicit StdoutCapture(int aDescriptor = STDOUT_FILENO) : mDescriptor(aDescriptor)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        mFile.open();
        mSaved = ::dup(mDescriptor);
        ::dup2(mFile.handle(), mDescriptor);
    }
    ~StdoutCapture() { mpRestore(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QByteArray mpText()
    {
        mpRestore();
        mFile.seek(0);
        return mFile.readAll();
    }

private:
    void mpRestore()
    {
        if (mSaved < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(mSaved, mDescriptor);
        ::close(mSaved);
        mSaved = -1;
    }

    int mDescriptor;
    QTemporaryFile mFile;
    int mSaved = -1;
};
