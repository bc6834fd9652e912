#pragma once

#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <sys/resource.h>

// The soft limit of open file descriptors under which the process can open aFree more (one
// more when the descriptor this listing used has a number below it): new descriptors take the
// lowest free numbers, and must stay below the limit.
inline rlim_t gpLimitLeavingFree(int aFree)
{
    QSet<int> open;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd"))
                                    .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries);
    for (const QString &entry : entries)
        open.insert(entry.toInt());
    int limit = 0;
    for (int free = 0; free < aFree; ++limit)
        free += open.contains(limit) ? 0 : 1;
    return rlim_t(limit);
}

// The process's soft limit of open file descriptors (RLIMIT_NOFILE), 0 when it cannot be read.
inline rlim_t gpDescriptorSoftLimit()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
}

// The highest limit of open file descriptors the system lets a process have (fs.nr_open), 0
// when it cannot be read.
inline rlim_t gpDescriptorCeiling()
{
    rlim_t ceiling = 0;
    if (FILE *file = std::fopen("/proc/sys/fs/nr_open", "r")) {
        unsigned long long value = 0;
        if (std::fscanf(file, "%llu", &value) == 1)
            ceiling = rlim_t(value);
        std::fclose(file);
    }
    return ceiling;
}

// Sets the process's soft limit of open file descriptors (RLIMIT_NOFILE) while it lives and
// puts the one before back afterwards. Lowering always works; raising works up to the hard
// limit (mpIsSet tells, mpError says why not).
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t aSoftLimit)
    {
        if (::getrlimit(RLIMIT_NOFILE, &mPrevious) != 0) {
            mError = QStringLiteral("getrlimit failed");
            return;
        }
        if (mPrevious.rlim_max != RLIM_INFINITY && aSoftLimit > mPrevious.rlim_max) {
            mError = QStringLiteral("the hard limit of open files is %1, %2 are needed")
                         .arg(qulonglong(mPrevious.rlim_max))
                         .arg(qulonglong(aSoftLimit));
            return;
        }
        rlimit wanted = mPrevious;
        wanted.rlim_cur = aSoftLimit;
        if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
            mError = QStringLiteral("setrlimit failed");
            return;
        }
        mSet = true;
    }
    ~DescriptorLimit()
    {
        if (mSet)
            ::setrlimit(RLIMIT_NOFILE, &mPrevious);
    }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

    bool mpIsSet() const { return mSet; }
    QString mpError() const { return mError; }

private:
    rlimit mPrevious{};
    bool mSet = false;
    QString mError;
};
