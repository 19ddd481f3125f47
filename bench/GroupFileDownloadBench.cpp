// A group file of N MB on the encrypted bucket of the loopback cloud store (its own thread),
// fetched by the group-file transfer manager (ranged GET, deciphered as it arrives, written to
// a temporary file and moved into place) and, in the same run, by curl writing the
// enciphered bytes to a file of the same folder. Prints MB/s of both and their ratio.
// Usage: group_file_download_bench [megabytes] [rounds]   (default 300, 3)
#include "core/AppFolder.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/crypto/Rc4.h"
#include "core/util/UtilHooks.h"
#include "devserver/CloudStore.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLFileResumeManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace velune;

namespace {

// Builds the object the store will hold: a repeatable byte pattern, enciphered in place. The
// result is exactly as long as the plain content, which is why one size value serves the download
// task and the check on curl's file alike.
QByteArray enciphered(qint64 size, const QString& key)
{
    // Left uninitialized because the loop below writes each byte.
    QByteArray data(size, Qt::Uninitialized);
    // The i / 7 term shifts the pattern, so it does not simply repeat every 256 bytes. For i = 7
    // the sum is 917 + 1 = 918, and the low eight bits give 150.
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xff);
    const QByteArray k = EPRC4Cryptor::byteArr(key);
    auto state = rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(k.constData()), std::int32_t(k.size()));
    // The 0 is the position in the key stream: the object is enciphered from its first byte as one
    // run.
    rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(data.data()), 0, quint64(data.size()));
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    // Decimal megabytes, to agree with the division by 1e6 in the rates: 300 gives 300,000,000
    // bytes.
    const qint64 size = megabytes * 1000 * 1000;
    // The application folder, the store's files and the downloads all lie below this folder, which
    // is removed when main returns.
    QTemporaryDir dir;
    setApplicationSupportDirectory(dir.filePath("app"));
    GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
    UtilTools::setUserTypeSource([] { return QStringLiteral("1"); });

    // The store answers from a thread of its own, as a server process would.
    devserver::BucketConfig encrypted{"encrypted", "secure-files", "bench-ak", "bench-sk", {}, QHostAddress("127.0.0.3"), 0};
    QThread storeThread;
    storeThread.start();
    devserver::CloudStore* store = nullptr;
    QString storeError;
    // Has no parent, since an object with one cannot move to another thread. It only serves as the
    // context that makes the lambdas below run in the store's thread.
    auto* holder = new QObject;
    holder->moveToThread(&storeThread);
    // The blocking call returns after the lambda has run, so capturing locals by reference is
    // sound and store is set for the code below. It must come from a different thread than the
    // holder's, or it would deadlock.
    QMetaObject::invokeMethod(holder, [&] {
        store = new devserver::CloudStore(dir.filePath("cloud"));
        if (!store->start(QHostAddress::LocalHost, 0, {encrypted}, &storeError))
            return;
    }, Qt::BlockingQueuedConnection);
    if (!storeError.isEmpty()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(storeError));
        return 1;
    }

    QJsonObject all;
    {
        // The built-in settings are the base. If the resource does not open, the object stays
        // empty and holds just the cloud entry inserted next.
        QFile file(QStringLiteral(":/velune/deployment.json"));
        if (file.open(QIODevice::ReadOnly))
            all = QJsonDocument::fromJson(file.readAll()).object();
    }
    // Replaces a whole "cloud" entry, not single keys in it. This has to follow the store's start,
    // because the media host is asked of the running store.
    all.insert("cloud", QJsonObject{{"encrypted", QJsonObject{{"bucket", encrypted.name}, {"accessKey", encrypted.accessKey},
                                                              {"secretKey", encrypted.secretKey},
                                                              {"mediaHost", store->mediaHost("encrypted")}}},
                                    {"fileKeyStem", "bench-file-key-stem"}});
    DeploymentSettings::instance().setValues(all);

    // The id here is the one passed as "srcid" in the download task; change both together.
    const QString key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid(QStringLiteral("uc-9"));
    const QString objectKey = QStringLiteral("MAC/IM/GROUP/202612/bench.bin");
    {
        // The block ends the life of this buffer, hundreds of megabytes by default, before any
        // timing starts.
        const QByteArray data = enciphered(size, key);
        bool stored = false;
        QMetaObject::invokeMethod(holder, [&] { stored = store->put("encrypted", objectKey, data); },
                                  Qt::BlockingQueuedConnection);
        if (!stored)
            return 1;
    }
    const QString url = store->downloadUrl("encrypted", objectKey);

    VLFileResumeManager manager;
    const QString downloads = dir.filePath("Downloads");
    manager.setDownloadsFolder(downloads);
    bool done = false;
    QString outcome;
    QObject observer;
    // Success and failure both end the wait; the state kept in outcome tells them apart
    // afterwards.
    for (const QString& name : {groupfiletexts::kDownSuccess, groupfiletexts::kDownFail})
        NotificationCenter::defaultCenter().addObserver(&observer, name, [&](const Notification& n) {
            done = true;
            outcome = n.userInfo.value(groupfiletexts::kCurrentState).toString();
        });

    double oursBest = 0, curlBest = 0;
    for (int round = 0; round < rounds; ++round) {
        // Clears the files of the round before, curl's included, so that each round fetches the
        // whole object again.
        QDir(downloads).removeRecursively();
        done = false;
        QElapsedTimer timer;
        timer.start();
        manager.addDownloadByDic({{"id", round + 1}, {"name", "bench.bin"}, {"size", size}, {"url", url},
                                  {"srcid", "uc-9"}, {"groupid", "group_9"}});
        // Keeps this thread's events running until one of the two notifications sets done.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double ours = double(size) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
        if (outcome != groupfiletexts::state::downed) {
            std::fprintf(stderr, "download ended as %s\n", qPrintable(outcome));
            return 1;
        }

        // The time for curl includes starting its process, as the timer restarts before start().
        QProcess curl;
        timer.restart();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), downloads + QStringLiteral("/curl.bin"), url});
        curl.waitForFinished(600000);
        const double theirs = double(size) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
        // The size is checked as well as the exit code, because without its fail option curl exits
        // with 0 even when the server answers with an HTTP error page.
        if (curl.exitCode() != 0 || QFileInfo(downloads + QStringLiteral("/curl.bin")).size() != size) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        std::printf("round %d: ours %.0f MB/s (deciphered), curl %.0f MB/s\n", round + 1, ours, theirs);
        // The two best figures may come from different rounds. With 500 MB/s here and 400 MB/s for
        // curl the ratio printed is 1.25.
        oursBest = std::max(oursBest, ours);
        curlBest = std::max(curlBest, theirs);
    }
    std::printf("group file download of %lld MB, best of %d: ours %.0f MB/s, curl %.0f MB/s, ratio %.2f\n",
                static_cast<long long>(megabytes), rounds, oursBest, curlBest, oursBest / curlBest);

    // The store is deleted in the thread that created it. This must precede quit(), since a
    // blocking call needs that thread's event loop to be running.
    QMetaObject::invokeMethod(holder, [&] {
        delete store;
        delete holder;
    }, Qt::BlockingQueuedConnection);
    storeThread.quit();
    // A QThread must have finished before its destructor runs at the end of main.
    storeThread.wait();
    return 0;
}
