#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

// Each group's transfer records of the signed-in IM user, newest first, in
// "GroupFileHistory/<user>/<group>/groupFileDownDataSource" under the application folder; the
// downloads map from a file URL to its local copy ("GroupFileHistory/groupFileDownloadsFile")
// and the error list ("GroupFileError"). Lists read so far are cached per user and group.
// Main thread only.
class GroupFileHistory {
public:
    // isLive tells whether the transfer queue holds a task for a URL: a running state left by
    // a transfer that no longer exists reads as cancelled, and remove-all keeps live entries.
    explicit GroupFileHistory(std::function<bool(const QString& url)> isLive);

    // Two records are one entry when their "url" and their "id" are equal (no "id" on both
    // counts as equal).
    static bool sameEntry(const QVariantMap& a, const QVariantMap& b);

    // The group's list read from its file now; none when there is no file.
    std::optional<QVariantList> readFromFile(const QString& groupId) const;
    // The cached list, read from the file when the cache holds nothing for the group.
    QVariantList load(const QString& groupId);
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

    // Forgets the cached lists (logout): the next account reads its own files.
    void clearCache() { m_cache.clear(); }

    static QString downloadsMapPath();
    static QString errorListPath();

private:
    QString cacheKey(const QString& groupId) const;
    QVariantList fixStale(QVariantList list) const;
    bool write(const QString& groupId, const QVariantList& list);

    std::function<bool(const QString&)> m_isLive;
    QHash<QString, QVariantList> m_cache; // "<user>/<group>" -> list
};

} // namespace velune
