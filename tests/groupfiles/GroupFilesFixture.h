/*
 * Runs a real transfer manager against a loopback store and records what it announces, so that
 * tests can judge transfers by their notifications. SetUp builds the manager, answers its
 * registrations from registrationReply and appends the group-file notifications to notes in order
 * of arrival. The helpers named, lastState and ended search that list, which grows until a test
 * clears it. A test that repeats a transfer for the same address has to clear it first, or it
 * finds the end of the earlier attempt.
 */
#pragma once

#include "upload/UploadFixture.h"

#include "core/NotificationCenter.h"
#include "core/crypto/Rc4.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLFileResumeManager.h"

#include <QFileInfo>

namespace velune::test {

struct Note {
    QString name;
    QVariantMap info;
};

// The loopback cloud store, a signed-in employee (1001, "uc-77"), a transfer manager of its
// own landing in a temporary Downloads folder, and the back end's answer to registrations.
class GroupFilesFixture : public UploadFixture {
protected:
    void SetUp() override
    {
        // The base comes first, since the manager's folder is placed inside its temporary
        // directory.
        UploadFixture::SetUp();
        manager = std::make_unique<VLFileResumeManager>();
        manager->setDownloadsFolder(dir.filePath("Downloads"));
        // Answers at once, inside the call. registrationReply is read at that moment, so a test
        // can change it between uploads; an empty optional plays a request that got no answer.
        manager->setRegistrar([this](const QJsonObject& params, auto done) {
            registered << params;
            done(registrationReply);
        });
        namespace gf = groupfiletexts;
        for (const QString& name : {gf::kCellChanged, gf::kCellProgress, gf::kTaskCountChange, gf::kUploadSuccess,
                                    gf::kDownSuccess, gf::kDownFail, gf::kDeleteItem})
            NotificationCenter::defaultCenter().addObserver(&observer, name, [this](const Notification& n) {
                notes << Note{n.name, n.userInfo};
            });
    }
    void TearDown() override
    {
        // The observer goes before the manager, so nothing posted while the manager is destroyed
        // reaches notes. The base is torn down last.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        manager.reset();
        UploadFixture::TearDown();
    }

    static QByteArray sample(int size)
    {
        // The i / 7 term stretches the pattern: without it the bytes would repeat every 256, with
        // it every 1792. Data written at a wrong offset therefore shows in a comparison. Byte 7,
        // for example, is (917 + 1) & 0xff = 150.
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 7) & 0xff);
        return data;
    }
    // RC4 is its own inverse, so the same call enciphers and deciphers. It works on a copy, from
    // stream position 0.
    static QByteArray rc4(const QByteArray& data, const QString& key)
    {
        const QByteArray k = EPRC4Cryptor::byteArr(key);
        auto state = rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(k.constData()), std::int32_t(k.size()));
        QByteArray out = data;
        rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(out.data()), 0, quint64(out.size()));
        return out;
    }
    // A file that cannot be opened reads as empty, the same as an empty file.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A group-file record as the back end lists it.
    QVariantMap record(qint64 id, const QString& name, const QString& url, qint64 size, const QString& srcId = {})
    {
        QVariantMap r{{"id", id}, {"name", name}, {"folder", 0}, {"state", 0}, {"toptime", 0}, {"size", size},
                      {"url", url}, {"creator", "1002"}, {"groupid", "group_9"}, {"parent", 0}, {"level", 1}};
        // The key is left out, not stored empty, for a file that was not enciphered.
        if (!srcId.isEmpty())
            r.insert("srcid", srcId);
        return r;
    }

    QList<Note> named(const QString& name) const
    {
        QList<Note> out;
        for (const Note& n : notes)
            if (n.name == name)
                out << n;
        return out;
    }
    // The last "currentState" announced for a URL.
    QString lastState(const QString& url) const
    {
        // Later notes overwrite earlier ones, and the result is empty if there was none. Matching
        // "oldurl" too keeps an upload findable by its temporary id after it has received its real
        // address.
        QString state;
        for (const Note& n : notes)
            if (n.name == groupfiletexts::kCellChanged &&
                (n.info.value("url").toString() == url || n.info.value("oldurl").toString() == url))
                state = n.info.value("currentState").toString();
        return state;
    }
    // Covers downloads, whether they succeeded or failed; uploads are awaited through
    // kUploadSuccess or lastState.
    bool ended(const QString& url) const
    {
        for (const Note& n : notes)
            if ((n.name == groupfiletexts::kDownSuccess || n.name == groupfiletexts::kDownFail) &&
                n.info.value("url").toString() == url)
                return true;
        return false;
    }

    std::unique_ptr<VLFileResumeManager> manager;
    QObject observer;
    QList<Note> notes;
    QList<QJsonObject> registered;
    std::optional<QJsonObject> registrationReply = QJsonObject{{"result", "true"}};
};

} // namespace velune::test
