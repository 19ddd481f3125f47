#pragma once

#include "db/MTDatabaseUtil.h"

#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// The signed-in user's collected emotions in memory, keyed by the server's id. The database
// copy is the source of a new module, read on the store's queue (the set is empty until it
// arrives, then announced); the web calls below keep both in step with the server. Every
// access to the map takes the lock, so a merge from another thread is safe.
class GKCustomEmotionsModule {
public:
    // Posted on the main queue when the set changed; {"justReloadData": true} when the picker
    // only wants its page redrawn.
    static inline const QString upDataCustomEmotion = QStringLiteral("upDataCustomEmotion");
    static inline const QString justReloadData = QStringLiteral("justReloadData");

    using RecordSource = std::function<QList<GKEmotionCollecModel>()>;

    // Made on first use, filled from the record source (the user's database by default).
    static GKCustomEmotionsModule& shareInstance();
    // Tests: where a new module takes its records; empty restores the database.
    static void setRecordSource(RecordSource source);

    // Largest id first, by integer value.
    QList<GKEmotionCollecModel> getAllEmotions() const;
    void addEmotionWithModel(const std::optional<GKEmotionCollecModel>& model);
    // The server's changed records: state 2 removes, any other files the record.
    void updataEmotions(const QVariantList& list);
    void delEmotionWithId(const QString& id);
    void delEmotionWithModel(const GKEmotionCollecModel& model) { delEmotionWithId(model.idStr); }
    void delEmotionWithModels(const QList<GKEmotionCollecModel>& models);
    // Exact comparison with the stored url.
    bool isExistEmotionByUrl(const QString& url) const;

    // Reloads the map from the record source; what changed since the call stays as it is.
    static void getEmotions();
    // At logout: the next use makes a fresh module for the next user.
    static void removeEmotions();

    // ---- the web calls (business host) ----

    // The incremental sync from the mark kept in the user's configuration.
    static void loadEmoticonListData();
    // Adds the image at a media-host path; success gets the new id, failure the server's
    // message (none when the request itself failed).
    static void addEmotionOnServer(const QString& path, std::function<void(const QString& id)> success,
                                   std::function<void(const std::optional<QString>& message)> failure);
    // Removes one id; failure as for additions.
    static void deleteEmotionOnServer(const QString& id, std::function<void()> success,
                                      std::function<void(const std::optional<QString>& message)> failure);

    // The sync mark of the current user ("" for none).
    static QString syncMark();
    static void setSyncMark(const QString& mark);

private:
    GKCustomEmotionsModule();
    void load();
    void noteChanged(const QString& id);

    mutable QMutex m_lock;
    QMap<QString, GKEmotionCollecModel> customEmotions;
    // While the store is read: the ids changed meanwhile, whose state is newer than their rows.
    std::optional<QSet<QString>> m_changedWhileLoading;
    quint64 m_loads = 0;
    // Dropped with the module, so that a read arriving after a logout fills nothing.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace velune
