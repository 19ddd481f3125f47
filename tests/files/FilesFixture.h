#pragma once

#include "upload/UploadFixture.h"

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "files/FileModule.h"
#include "files/FileServicesSeams.h"
#include "files/FilesTexts.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/SmallRecords.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMap>
#include <QTimer>

#include <functional>
#include <memory>

namespace velune::test {

// A transfer the test ends by hand.
class FakeDownloadJob : public DownloadJob {
public:
    explicit FakeDownloadJob(DownloadRequest r) : request(std::move(r)) {}
    ~FakeDownloadJob() override
    {
        if (deletions)
            ++*deletions;
    }
    void start() override { started = true; }
    void cancel() override { cancelAsked = true; }
    void finish(DownloadOutcome::Kind kind, const QString& path = QString())
    {
        if (onFinished)
            onFinished({kind, path, {}});
    }
    DownloadRequest request;
    bool started = false;
    bool cancelAsked = false;
    std::shared_ptr<int> deletions; // outlives the test: a job may go after its test ended
};

struct Posted {
    QString name;
    QVariantMap info;
    MTMessageEntityPtr message() const { return info.value(filetexts::kMessage).value<MTMessageEntityPtr>(); }
};

// The store, the send manager, the panes and the desktop stood in for; a signed-in employee
// (1001, user-centre id "uc-77") over the loopback cloud store.
class FilesFixture : public UploadFixture {
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        auto& seams = FileServicesSeams::instance();
        // Applied at once, in call order as the store's queue does; done comes on the main queue.
        seams.changeRecord = [this](const QString& id, auto change, auto done) {
            VLFileEntityPtr now = change(records.contains(id) ? std::make_shared<VLFileEntity>(*records.value(id)) : nullptr);
            if (now) {
                now->setFileID(id);
                records.insert(id, std::make_shared<VLFileEntity>(*now));
            }
            MainQueue::async([done, now] {
                if (done)
                    done(now);
            });
        };
        seams.session = [this](const QString& id) { return sessions.value(id); };
        seams.sendMessage = [this](const MTMessageEntityPtr& m, const MTSessionEntityPtr&, auto success, auto failure) {
            sent << m;
            if (sendFails) {
                failure(m);
            } else {
                m->setMessageServerID(quint64(500 + sent.size()));
                success(m);
            }
        };
        seams.recordSent = [this](const MTMessageEntityPtr& m) { stored << m; };
        seams.addTaskingMsg = [this](const MTMessageEntityPtr& m) { tasking << m; };
        seams.removeTaskingMsg = [this](const MTMessageEntityPtr& m) { tasking.removeAll(m); };
        seams.revealFile = [this](const QString& path) { revealed << path; };
        for (const QString& name : {filetexts::kDownloadCompletion, filetexts::kDownloadProgress,
                                    filetexts::kUploadProgress, filetexts::kFileReceipt,
                                    filetexts::kFileMessageSendComplete, filetexts::kVideoState})
            NotificationCenter::defaultCenter().addObserver(&observer, name, [this](const Notification& note) {
                posted << Posted{note.name, note.userInfo};
            });
        auto single = std::make_shared<MTSessionEntity>();
        single->setSessionID(QStringLiteral("20002"));
        single->setSessionType(1);
        sessions.insert(QStringLiteral("20002"), single);
        auto group = std::make_shared<MTSessionEntity>();
        group->setSessionID(QStringLiteral("group_9"));
        group->setSessionType(2);
        sessions.insert(QStringLiteral("group_9"), group);
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&observer);
        FileServicesSeams::reset();
        UploadFixture::TearDown();
    }

    DownloadJobFactory fakeJobs()
    {
        return [this](const DownloadRequest& request) -> std::unique_ptr<DownloadJob> {
            auto job = std::make_unique<FakeDownloadJob>(request);
            job->deletions = deletedJobs;
            jobs << job.get();
            return job;
        };
    }

    // A received file message of the peer 20002 (or of the sender given) in the session.
    static MTMessageEntityPtr fileMessage(const QString& fileId, const QString& name = QStringLiteral("a.txt"),
                                          const QString& url = QStringLiteral("http://127.0.0.2/IM/a.txt"),
                                          const QString& session = QStringLiteral("20002"),
                                          const QString& sender = QStringLiteral("20002"), qint64 ageSeconds = 60)
    {
        const QJsonObject content{{"content", name}, {"exttyp", "10"}, {"file_name", name}, {"file_size", "1000"},
                                  {"file_unique", fileId}, {"file_url", url}, {"name", "李静"}};
        const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        const quint64 now = quint64(QDateTime::currentSecsSinceEpoch() - ageSeconds);
        auto m = MTMessageEntity::initWithServerMessageIDType(77, 1, MsgContentFile, now, session, sender, session, text, 1);
        m->setJsonMsgContent(text);
        return m;
    }

    // Runs step in the application's event loop and ends the loop in the same turn, as a quit
    // does: whatever step leaves for later has to be done by the time exec() returns.
    static void inTheLoopsLastTurn(const std::function<void()>& step)
    {
        QTimer::singleShot(0, qApp, [step] {
            step();
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
    }

    QList<Posted> postedNamed(const QString& name) const
    {
        QList<Posted> out;
        for (const Posted& p : posted)
            if (p.name == name)
                out << p;
        return out;
    }
    QString recordState(const QString& id) const { return records.contains(id) ? records.value(id)->fileState() : QString(); }

    QObject observer;
    QMap<QString, std::shared_ptr<VLFileEntity>> records;
    QMap<QString, MTSessionEntityPtr> sessions;
    QList<MTMessageEntityPtr> sent;
    QList<MTMessageEntityPtr> stored;
    QList<MTMessageEntityPtr> tasking;
    QStringList revealed;
    QList<Posted> posted;
    QList<FakeDownloadJob*> jobs;
    std::shared_ptr<int> deletedJobs = std::make_shared<int>(0);
    bool sendFails = false;
};

} // namespace velune::test
