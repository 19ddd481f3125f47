#pragma once

#include "db/MTDatabaseUtil.h"

#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// Brings the user's stored favourites in step with the business back end: sends the mark of
// the last sync that stored changes, writes the added and deleted favourites of the reply in
// one batch, and moves the mark on only when that batch was stored. Main thread only.
class VLCollectDiffSync {
public:
    // What one reply asks the store to do: the rows of the batch and the mark to keep after it.
    struct Changes {
        QString mark;
        QVariantList rows;
    };
    using Writer = std::function<void(const QVariantList& rows, std::function<void(std::optional<MTDatabaseError>)>)>;

    // The name of the mark in the per-user configuration: IM user id + "collectMsgLastUpdataTime".
    static QString markName();
    // The mark to send: the stored value, or "0" when there is none.
    static QString currentMark();
    // The batch of a reply; none when the reply failed or is not shaped as a diff (then nothing
    // is stored and the mark stays). Added entries whose message does not decipher to a JSON
    // object with a key are skipped.
    static std::optional<Changes> changesOfReply(const QJsonObject& reply);

    // Asks for the changes since the mark, stores them, and calls done (always exactly once,
    // on the main thread) when the favourites page may draw what the store holds.
    void requestCollectDiff(std::function<void()> done);

    // Where the batch goes; the user's store by default. Like the store, a writer reports
    // before it returns.
    void setWriter(Writer writer) { m_writer = std::move(writer); }

private:
    void applyReply(const QJsonObject& reply, const QString& name, const std::function<void()>& done);

    Writer m_writer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
