#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// Each group's transfer records of the signed-in IM user, newest first, in
// "GroupFileHistory/<user>/<group>/groupFileDownDataSource" under the application folder; the
// downloads map from a file URL to its local copy ("GroupFileHistory/groupFileDownloadsFile")
// and the error list ("GroupFileError"). Main thread only. The lists never wait for the disk: a
// group's is read on the file looks' queue the first time it is asked for (it holds only what
// was asked since until then, and kHistoryRead is posted when it has been read); changes show
// at once and are saved off the GUI thread, in the order asked.
class GroupFileHistory {
public:
    // Posted with {"groupId"} once a group's list has been read in.
    static inline const QString kHistoryRead = QStringLiteral("GroupFileHistoryRead");

    // isLive tells whether the transfer queue holds a task for a URL: a running state left by
    // a transfer that no longer exists reads as cancelled, and remove-all keeps live entries.
    explicit GroupFileHistory(std::function<bool(const QString& url)> isLive);

    // Two records are one entry when their "url" and their "id" are equal (no "id" on both
    // counts as equal).
    static bool sameEntry(const QVariantMap& a, const QVariantMap& b);

    // The group's list as it is now, its running states without a live transfer as cancelled.
    QVariantList current(const QString& groupId);
    // The group's list, its read started when it has not been.
    QVariantList load(const QString& groupId);
    // Whether the group's list has been read in.
    bool isRead(const QString& groupId) const;
    // Puts the record on top, replacing its earlier entry.
    void add(const QVariantMap& record);
    // Writes the record over its entry; false (nothing written) when it has none.
    bool save(const QVariantMap& record);
    // The same for the entry whose "url" is url.
    bool saveByUrl(const QVariantMap& record, const QString& url);
    // Removes the first entry with the record's "url"; posts "VLGroupFileDeleteItem".
    void remove(const QVariantMap& record);
    // Keeps only the group's entries whose transfer is still queued; posts when any went.
    void removeAll(const QString& groupId);

    QString downloadedPath(const QString& url) const;
    void setDownloadedPath(const QString& url, const QString& path);
    void forgetDownloadedPath(const QString& url);

    void appendError(const QVariant& entry);

    // Forgets the lists (logout): the next account reads its own files. Reads in flight are dropped.
    void clearCache();

    static QString downloadsMapPath();
    static QString errorListPath();

private:
    // A change of a list; true when it changed something. It may run twice: on what is shown
    // while the list is read, then on the list read.
    using Change = std::function<bool(QVariantList&)>;
    struct List {
        bool read = false;
        bool reading = false;
        QVariantList entries;
        QList<Change> asked; // while reading: laid over what the read finds
    };
    struct State {
        std::function<bool(const QString&)> isLive;
        QHash<QString, List> lists; // "<user>/<group>"
        quint64 generation = 0;     // a read of an older one finds its list forgotten
    };
    QString cacheKey(const QString& groupId) const;
    static QVariantList fixStale(const State& state, QVariantList list);
    // The group's list, its read started when asked for; null without a signed-in user or group.
    List* listFor(const QString& groupId);
    bool change(const QString& groupId, const Change& change);

    std::shared_ptr<State> m_state;
};

} // namespace velune
