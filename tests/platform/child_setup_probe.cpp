// Opens descriptors without close-on-exec, runs the client's child set-up (gpSetUpChildProcess)
// under a seccomp filter of its own, writes "ready <soft limit>" on standard output and waits
// for the end of standard input, so that the caller can look at its descriptors in /proc.
//
//   child_setup_probe [options] <descriptor or first-last>...
//   --refuse-close-range   close_range fails with ENOSYS, as on kernels before 5.11
//   --watch-look-ups       fcntl on a descriptor that is not open ends the probe (SIGSYS)
//   --hide-proc            /proc is an empty tmpfs (a private mount namespace; root only)
//   --limit <n>|highest    the soft limit of open descriptors (highest: the hard limit, raised
//                          to the system's ceiling, fs.nr_open, where that is allowed)
//   --lower-limit <n>      the soft limit set after the descriptors are open
//
// Exit code 0 after the end of standard input; 77 when this system cannot run the probe (the
// reason on standard error); 2 on any other failure.
#include "ChildProcessSetup.h"
#include "DescriptorLimit.h"
#include "PrivateNamespace.h"
#include "SeccompFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
constexpr int kCannotRun = 77;
constexpr int kFailed = 2;

struct Options
{
    bool mRefuseCloseRange = false;
    bool mWatchLookUps = false;
    bool mHideProc = false;
    std::string mLimit;
    rlim_t mLowerLimit = 0;
    std::vector<std::pair<int, int>> mDescriptors; // first and last of each range
};

[[noreturn]] void gpEnd(int aCode, const std::string &acMessage)
{
    std::fprintf(stderr, "child_setup_probe: %s\n", acMessage.c_str());
    std::exit(aCode);
}

std::string gpError(const char *apWhat)
{
    return std::string(apWhat) + ": " + std::strerror(errno);
}

Options gpOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--refuse-close-range") {
            options.mRefuseCloseRange = true;
        } else if (argument == "--watch-look-ups") {
            options.mWatchLookUps = true;
        } else if (argument == "--hide-proc") {
            options.mHideProc = true;
        } else if (argument == "--limit" && hasValue) {
            options.mLimit = argv[++i];
        } else if (argument == "--lower-limit" && hasValue) {
            options.mLowerLimit = std::strtoull(argv[++i], nullptr, 10);
        } else {
            const std::size_t dash = argument.find('-');
            const int first = std::atoi(argument.c_str());
            const int last = dash == std::string::npos ? first : std::atoi(argument.c_str() + dash + 1);
            if (first < 3 || last < first)
                gpEnd(kFailed, "not a descriptor above standard error: " + argument);
            options.mDescriptors.emplace_back(first, last);
        }
    }
    return options;
}

void gpSetLimit(const std::string &acLimit)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        gpEnd(kFailed, gpError("getrlimit"));
    if (acLimit == "highest") {
        const rlim_t ceiling = gpDescriptorCeiling();
        const rlimit raised{ceiling, ceiling};
        if (ceiling > limit.rlim_max && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
        limit.rlim_cur = limit.rlim_max;
    } else {
        limit.rlim_cur = std::strtoull(acLimit.c_str(), nullptr, 10);
    }
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        gpEnd(kFailed, gpError("setrlimit"));
}

rlim_t gpSoftLimit()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
}

// Opens the descriptors, each a /dev/null without close-on-exec.
void gpOpenDescriptors(const std::vector<std::pair<int, int>> &acRanges)
{
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0)
        gpEnd(kFailed, gpError("/dev/null"));
    for (const auto &range : acRanges) {
        for (int fd = range.first; fd <= range.second; ++fd) {
            if (fd != null && ::dup2(null, fd) != fd)
                gpEnd(kFailed, gpError("dup2") + " to " + std::to_string(fd));
        }
    }
    const bool asked = std::any_of(acRanges.begin(), acRanges.end(), [null](const auto &range) {
        return null >= range.first && null <= range.second;
    });
    if (asked)
        ::fcntl(null, F_SETFD, 0);
    else
        ::close(null);
}

// The open descriptors, as ranges of consecutive numbers.
std::vector<std::pair<int, int>> gpOpenRanges()
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        gpEnd(kFailed, gpError("/proc/self/fd"));
    std::vector<int> open;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            open.push_back(std::atoi(entry->d_name));
    }
    const int own = ::dirfd(folder);
    ::closedir(folder);
    open.erase(std::remove(open.begin(), open.end(), own), open.end());
    std::sort(open.begin(), open.end());
    std::vector<std::pair<int, int>> ranges;
    for (int fd : open) {
        if (!ranges.empty() && ranges.back().second + 1 == fd)
            ranges.back().second = fd;
        else
            ranges.emplace_back(fd, fd);
    }
    return ranges;
}

void gpHideProc()
{
    if (!gpEnterPrivateMountNamespace())
        gpEnd(kCannotRun, gpError("no private mount namespace (it needs root)"));
    if (::mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0)
        gpEnd(kCannotRun, gpError("no tmpfs over /proc"));
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = gpOptions(argc, argv);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // a look-up that the filter ends leaves no core file
    if (!options.mLimit.empty())
        gpSetLimit(options.mLimit);
    gpOpenDescriptors(options.mDescriptors);
    const std::vector<std::pair<int, int>> open = gpOpenRanges();
    if (options.mHideProc)
        gpHideProc();
    if (options.mLowerLimit > 0)
        gpSetLimit(std::to_string(options.mLowerLimit));
    SeccompFilter filter;
    if (options.mRefuseCloseRange)
        filter.mpRefuseCloseRange();
    if (options.mWatchLookUps)
        filter.mpAllowFcntlOn(open);
    const std::string refused = filter.mpInstall();
    if (!refused.empty())
        gpEnd(kCannotRun, refused);

    gpSetUpChildProcess();

    const std::string ready = "ready " + std::to_string(gpSoftLimit()) + "\n";
    if (::write(STDOUT_FILENO, ready.data(), ready.size()) != ssize_t(ready.size()))
        return kFailed;
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
