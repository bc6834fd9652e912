#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Sends the process's standard output to a temporary file while it lives; mpText() ends the
// capture and answers what was written.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        mFile.open();
        mSaved = ::dup(STDOUT_FILENO);
        ::dup2(mFile.handle(), STDOUT_FILENO);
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
        ::dup2(mSaved, STDOUT_FILENO);
        ::close(mSaved);
        mSaved = -1;
    }

    QTemporaryFile mFile;
    int mSaved = -1;
};
