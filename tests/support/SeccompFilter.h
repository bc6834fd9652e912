#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

// A seccomp filter for the calling thread (and what it starts from then on), to try code on the
// system calls of a system it does not run on: close_range refused as on kernels before 5.11,
// fcntl watched so that a look-up of a descriptor that is not open ends the process (SIGSYS),
// renames handed to a listener that sees each before the system makes it. Every other call is
// let through. No root needed (no_new_privs is set).
class SeccompFilter
{
public:
    // close_range fails with ENOSYS.
    SeccompFilter &mpRefuseCloseRange()
    {
        mRefuseCloseRange = true;
        return *this;
    }
    // fcntl on a descriptor outside these ranges (first and last, both included) ends the
    // process.
    SeccompFilter &mpAllowFcntlOn(std::vector<std::pair<int, int>> aRanges)
    {
        mWatched = true;
        mFcntlRanges = std::move(aRanges);
        return *this;
    }
    // Each rename (rename, renameat, renameat2) waits until the filter's listener lets it go on
    // (Linux 5.0; going on as the system decides, 5.5).
    SeccompFilter &mpHandOnRenames()
    {
        mHandOnRenames = true;
        return *this;
    }
    // Installs the filter; empty when done, else why not.
    std::string mpInstall() const
    {
        int listener = -1;
        return mpInstall(listener);
    }
    // Installs the filter; aListener is the descriptor of its listener (-1 without one).
    std::string mpInstall(int &aListener) const
    {
        if (kAuditArch == 0)
            return "the test's seccomp filters know x86-64 and AArch64 only";
        std::vector<sock_filter> program = mpProgram();
        const sock_fprog header{static_cast<unsigned short>(program.size()), program.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
        const unsigned flags = mHandOnRenames ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
        const long result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &header);
        if (result < 0)
            return std::string("no seccomp filter: ") + std::strerror(errno);
        aListener = mHandOnRenames ? int(result) : -1;
        return {};
    }

private:
#if defined(__x86_64__)
    static constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    static constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
    static constexpr unsigned kAuditArch = 0;
#endif

    std::vector<sock_filter> mpProgram() const
    {
        std::vector<sock_filter> program{
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        if (mRefuseCloseRange) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
        }
        for (const int call : mHandOnRenames ? kRenameCalls : std::vector<int>{}) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
        }
        if (mWatched) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 1, 0));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
            // The descriptor: the low half of the first argument (both architectures are
            // little-endian).
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
            for (const auto &range : mFcntlRanges) {
                program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, unsigned(range.first), 0, 2));
                program.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, unsigned(range.second), 1, 0));
                program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
            }
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        return program;
    }

    inline static const std::vector<int> kRenameCalls{
#ifdef __NR_rename
        __NR_rename,
#endif
        __NR_renameat, __NR_renameat2};

    bool mRefuseCloseRange = false;
    bool mHandOnRenames = false;
    bool mWatched = false;
    std::vector<std::pair<int, int>> mFcntlRanges;
};
