// A burst of TCP clients against 127.0.0.1:<port>, for the connection server's tests.
//
//     tcp_burst_peer <port> <clients>
//
// Client i connects and, in one write, sends its descriptor frame "burst-<i>" and one frame
// "block-<i>" behind it; the clients connect one right after the other, without waiting for
// any answer; then the peer prints "connected <clients>". Then each client waits for its block
// to come back (the test's handler echoes it). Once every client has its echo or has seen its
// connection closed, the peer prints "echoed <n> closed <m>" and keeps every connection open
// until its standard input ends.
// Failures go to standard error with a non-zero exit code.
#include "DescriptorLimit.h"

#include <QByteArray>
#include <QVector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kEchoTimeoutMs = 120000;

QByteArray gpFrame(const QByteArray &acPayload)
{
    QByteArray frame;
    frame.append(char((acPayload.size() >> 8) & 0xff));
    frame.append(char(acPayload.size() & 0xff));
    return frame + acPayload;
}

QByteArray gpBlock(int aClient)
{
    return gpFrame("block-" + QByteArray::number(aClient));
}

bool gpSendAll(int aSocket, const QByteArray &acBytes)
{
    for (int sent = 0; sent < acBytes.size();) {
        const ssize_t count = ::send(aSocket, acBytes.constData() + sent, size_t(acBytes.size() - sent),
                                     MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += int(count);
    }
    return true;
}

int gpConnect(quint16 aPort)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

// Waits until each client has read its block back or its connection ended.
void gpAwaitEchoes(QVector<pollfd> &aClients, int *apEchoed, int *apClosed)
{
    QVector<QByteArray> received(aClients.size());
    int open = aClients.size();
    while (open > 0) {
        const int ready = ::poll(aClients.data(), nfds_t(aClients.size()), kEchoTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        for (int i = 0; i < aClients.size(); ++i) {
            pollfd &client = aClients[i];
            if (client.fd < 0 || client.revents == 0)
                continue;
            char buffer[256];
            const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (count > 0)
                received[i].append(buffer, int(count));
            if (count <= 0)
                ++*apClosed;
            else if (received[i] == gpBlock(i))
                ++*apEchoed;
            else
                continue;
            client.fd = -1 - client.fd; // done: poll skips it, the connection stays open
            --open;
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tcp_burst_peer <port> <clients>\n");
        return 2;
    }
    const auto port = quint16(std::atoi(argv[1]));
    const int clients = std::atoi(argv[2]);
    const DescriptorLimit limit(std::max<rlim_t>(gpDescriptorSoftLimit(), rlim_t(clients) + 64));
    if (!limit.mpIsSet()) {
        std::fprintf(stderr, "tcp_burst_peer: %s\n", qPrintable(limit.mpError()));
        return 2;
    }
    QVector<pollfd> sockets;
    for (int i = 0; i < clients; ++i) {
        const int client = gpConnect(port);
        const QByteArray bytes = gpFrame("burst-" + QByteArray::number(i)) + gpBlock(i);
        if (client < 0 || !gpSendAll(client, bytes)) {
            std::fprintf(stderr, "tcp_burst_peer: client %d: %s\n", i, std::strerror(errno));
            return 3;
        }
        sockets.append(pollfd{client, POLLIN, 0});
    }
    std::printf("connected %d\n", clients);
    std::fflush(stdout);
    int echoed = 0;
    int closed = 0;
    gpAwaitEchoes(sockets, &echoed, &closed);
    std::printf("echoed %d closed %d\n", echoed, closed);
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
