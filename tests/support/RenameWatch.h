#pragma once

#include "SeccompFilter.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <functional>
#include <future>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

// Sees a rename before the system makes it.
using RenameHook = std::function<void(const QString &acFrom, const QString &acTo)>;

namespace RenameWatchDetail {

// Lets one waiting rename go on, after the hook. The renaming thread is one of this process and
// waits in the call, so its names are read in place.
inline void gpServe(int aListener, const seccomp_notif_sizes &acSizes, const RenameHook &acHook)
{
    std::vector<char> request(std::max<size_t>(acSizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response(
        std::max<size_t>(acSizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto *call = reinterpret_cast<seccomp_notif *>(request.data());
    if (::ioctl(aListener, SECCOMP_IOCTL_NOTIF_RECV, call) != 0)
        return;
    int from = 1; // renameat and renameat2: (folder, old name, folder, new name, ...)
#ifdef __NR_rename
    if (call->data.nr == __NR_rename)
        from = 0;
#endif
    const int to = from == 0 ? 1 : 3;
    acHook(QFile::decodeName(reinterpret_cast<const char *>(call->data.args[from])),
           QFile::decodeName(reinterpret_cast<const char *>(call->data.args[to])));
    auto *answer = reinterpret_cast<seccomp_notif_resp *>(response.data());
    answer->id = call->id;
    answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(aListener, SECCOMP_IOCTL_NOTIF_SEND, answer);
}

} // namespace RenameWatchDetail

// Runs a piece of work in a thread of its own whose renames wait, each, for the calling thread:
// before the system makes one, aBeforeRename sees its old and new name and may change the files
// (set a file attribute, say); then the rename goes on as the system decides. So a test can
// change things at one exact step of the work, without sleeps or races. Answers empty when the
// work ran, else why it could not (no seccomp listener: Linux before 5.5), for QSKIP.
inline QString gpRunWatchingRenames(const std::function<void()> &acWork,
                                    const RenameHook &acBeforeRename)
{
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        return QStringLiteral("no seccomp listener: ") + qt_error_string(errno);
    const int done = ::eventfd(0, EFD_CLOEXEC);
    int listener = -1;
    std::promise<std::string> installed;
    std::thread worker([&] {
        const std::string error = SeccompFilter().mpHandOnRenames().mpInstall(listener);
        installed.set_value(error);
        if (error.empty())
            acWork();
        ::eventfd_write(done, 1);
    });
    QString error = QString::fromStdString(installed.get_future().get());
    while (error.isEmpty()) {
        pollfd waiting[2] = {{done, POLLIN, 0}, {listener, POLLIN, 0}};
        if (::poll(waiting, 2, 10000) <= 0)
            error = QStringLiteral("the work did not end within 10 s");
        else if (waiting[0].revents & POLLIN)
            break;
        else
            RenameWatchDetail::gpServe(listener, sizes, acBeforeRename);
    }
    // A rename still waiting (the work did not end) fails once the listener is gone.
    if (listener >= 0)
        ::close(listener);
    worker.join();
    ::close(done);
    return error;
}
