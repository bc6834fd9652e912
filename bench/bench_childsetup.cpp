// The client's child set-up (gpSetUpChildProcess) timed in forked children that hold ten
// descriptors above standard error, at a soft limit of 1,024 and at the highest this process
// may set (the hard limit, raised to fs.nr_open where that is allowed):
// - close_range: the kernel marks the descriptors in one call (the peer);
// - /proc listing: close_range refused by a seccomp filter, as on kernels before 5.11;
// - walk: /proc hidden as well (a private mount namespace, root only): every number up to the
//   soft limit, one fcntl each.
// The median of each; the goal: the listing at the highest limit within 1.5 times the listing at
// 1,024 (its time follows the open descriptors, not the limit).
#include "ChildProcessSetup.h"
#include "DescriptorLimit.h"
#include "PrivateNamespace.h"
#include "SeccompFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kOpenDescriptors = 10;
constexpr int kFirstOpened = 100; // above what the benchmark itself holds
constexpr rlim_t kLowLimit = 1024;
constexpr double kLimitGoal = 1.5;

enum class Way { CloseRange, Listing, Walk };

// What a child sends back: the time of the set-up, or why it could not run it.
struct Report
{
    long long mNanoseconds = -1;
    char mReason[200] = {};
};

long long gpNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Prepares the child for aWay; empty when ready, else why not.
std::string gpPrepare(Way aWay, rlim_t aLimit)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = aLimit;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::string("setrlimit: ") + std::strerror(errno);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd = kFirstOpened; fd < kFirstOpened + kOpenDescriptors; ++fd) {
        if (::dup2(null, fd) != fd)
            return std::string("dup2: ") + std::strerror(errno);
    }
    ::close(null);
    if (aWay == Way::Walk
        && (!gpEnterPrivateMountNamespace()
            || ::mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0))
        return std::string("no /proc hidden (root only): ") + std::strerror(errno);
    return aWay == Way::CloseRange ? std::string() : SeccompFilter().mpRefuseCloseRange().mpInstall();
}

// The set-up in one forked child; the child's report.
Report gpTimeOnce(Way aWay, rlim_t aLimit)
{
    Report report;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        std::snprintf(report.mReason, sizeof report.mReason, "pipe: %s", std::strerror(errno));
        return report;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string reason = gpPrepare(aWay, aLimit);
        if (reason.empty()) {
            const long long start = gpNow();
            gpSetUpChildProcess();
            report.mNanoseconds = gpNow() - start;
        }
        std::snprintf(report.mReason, sizeof report.mReason, "%s", reason.c_str());
        const ssize_t written = ::write(channel[1], &report, sizeof report);
        ::_exit(written == ssize_t(sizeof report) ? 0 : 1);
    }
    ::close(channel[1]);
    if (pid < 0 || ::read(channel[0], &report, sizeof report) != ssize_t(sizeof report))
        std::snprintf(report.mReason, sizeof report.mReason, "the child sent no report");
    ::close(channel[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return report;
}

// The median in microseconds over aRuns children; negative (the reason in arReason) when a
// child could not run the set-up.
double gpMedianMicroseconds(Way aWay, rlim_t aLimit, int aRuns, std::string &arReason)
{
    std::vector<long long> times;
    for (int run = 0; run < aRuns; ++run) {
        const Report report = gpTimeOnce(aWay, aLimit);
        if (report.mNanoseconds < 0) {
            arReason = report.mReason;
            return -1;
        }
        times.push_back(report.mNanoseconds);
    }
    std::nth_element(times.begin(), times.begin() + aRuns / 2, times.end());
    return double(times[std::size_t(aRuns / 2)]) / 1000.0;
}

// The highest soft limit this process may set: the hard limit, raised to fs.nr_open first
// where that is allowed.
rlim_t gpRaiseToHighest()
{
    const rlim_t ceiling = gpDescriptorCeiling();
    const rlimit raised{ceiling, ceiling};
    ::setrlimit(RLIMIT_NOFILE, &raised);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_max;
}
} // namespace

int main()
{
    const rlim_t highest = gpRaiseToHighest();
    struct Row
    {
        const char *mName;
        Way mWay;
        rlim_t mLimit;
        int mRuns;
        double mMedian;
    };
    std::vector<Row> rows{
        {"close_range", Way::CloseRange, highest, 200, 0},
        {"/proc listing", Way::Listing, kLowLimit, 200, 0},
        {"/proc listing", Way::Listing, highest, 200, 0},
        {"walk (no /proc)", Way::Walk, kLowLimit, 200, 0},
        {"walk (no /proc)", Way::Walk, highest, 5, 0},
    };
    std::printf("%d descriptors open above standard error; median of the runs\n", kOpenDescriptors);
    std::printf("%-18s %10s %6s %12s %16s\n", "set-up", "limit", "runs", "median us",
                "x close_range");
    for (Row &row : rows) {
        std::string reason;
        row.mMedian = gpMedianMicroseconds(row.mWay, row.mLimit, row.mRuns, reason);
        if (row.mMedian < 0) {
            std::printf("%-18s %10llu %6d  not run: %s\n", row.mName,
                        static_cast<unsigned long long>(row.mLimit), row.mRuns, reason.c_str());
            continue;
        }
        std::printf("%-18s %10llu %6d %12.1f %16.1f\n", row.mName,
                    static_cast<unsigned long long>(row.mLimit), row.mRuns, row.mMedian,
                    rows[0].mMedian > 0 ? row.mMedian / rows[0].mMedian : 0.0);
    }
    if (rows[1].mMedian <= 0 || rows[2].mMedian <= 0) {
        std::printf("goal: not measured\n");
        return 1;
    }
    const double ratio = rows[2].mMedian / rows[1].mMedian;
    const bool met = ratio <= kLimitGoal;
    std::printf("goal: /proc listing at %llu against 1024: %.2f (<= %.2f) %s\n",
                static_cast<unsigned long long>(highest), ratio, kLimitGoal,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
