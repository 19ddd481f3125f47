// What the client benchmarks share: the development back end in-process (the large company
// on request), a virtual display and the whole client with its remote control, the memory of
// a process tree, and a bare loopback socket to compare transfers with.
#pragma once

#include "e2e/E2EFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <tuple>

namespace velune::bench {

class ClientHarness : public velune::e2e::TwoClientsFixture {
public:
    explicit ClientHarness(bool largeCompany) : m_large(largeCompany) {}
    bool begin()
    {
        SetUp();
        return !::testing::Test::HasFatalFailure();
    }
    void end() { TearDown(); }
    void TestBody() override {}

    using TwoClientsFixture::deploymentPath;
    using TwoClientsFixture::environmentFor;
    using TwoClientsFixture::imClientOf;
    using TwoClientsFixture::server;
    using TwoClientsFixture::startAndSignIn;
    using TwoClientsFixture::work;

    // Bytes the back end read and wrote so far, IM and web hosts together.
    quint64 traffic() { return server.im().bytesIn() + server.im().bytesOut() + server.web().bytesIn() + server.web().bytesOut(); }

protected:
    void adjustSettings(QJsonObject& settings) override
    {
        if (m_large)
            settings.insert("largeCompany", true);
    }

private:
    bool m_large;
};

// Resident and proportional memory of a process and all its descendants, in KiB.
struct TreeMemory {
    qint64 rssKiB = 0;
    qint64 pssKiB = 0;
    int processes = 0;
    // Each process: its name, RSS and PSS in KiB.
    QList<std::tuple<QString, qint64, qint64>> each;
};

inline qint64 statusField(const QString& file, const QByteArray& field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

inline TreeMemory treeMemory(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool number = false;
        const qint64 pid = it.nextFileInfo().fileName().toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The parent follows the command name in parentheses and the state.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children[rest[1].toLongLong()] << pid;
    }
    TreeMemory sum;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        const qint64 rss = statusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
        const qint64 pss = statusField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
        sum.rssKiB += rss;
        sum.pssKiB += pss;
        sum.each.append({name, rss, pss});
        ++sum.processes;
        todo += children.value(pid);
    }
    return sum;
}

// Seconds to carry bytes one way through a fresh TCP connection on 127.0.0.1, plain blocking
// sockets, 64 KiB writes.
inline double bareLoopbackSeconds(quint64 bytes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int accepted = ::accept(listener, nullptr, nullptr);
    std::thread writer([&] {
        static char chunk[65536];
        quint64 left = bytes;
        while (left > 0) {
            const auto n = ::write(accepted, chunk, size_t(std::min<quint64>(left, sizeof chunk)));
            if (n <= 0)
                break;
            left -= quint64(n);
        }
    });
    char buffer[65536];
    quint64 got = 0;
    while (got < bytes) {
        const auto n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got += quint64(n);
    }
    writer.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(client);
    ::close(accepted);
    ::close(listener);
    return seconds;
}

} // namespace velune::bench
