#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The group notices as the client keeps them: the back end's records with the fold state the
// list adds, the attachments of a notice or of the composer, and the rules both apply (row
// heights and folding, the composer's limits, what publishing sends and announces).
namespace velune::notices {

inline constexpr int kTitleLimit = 30;   // UTF-16 units
inline constexpr int kTextLimit = 800;   // UTF-16 units
inline constexpr int kMaxAttachments = 5;
inline constexpr qint64 kMaxAttachmentBytes = 20'971'520;
// A page shorter than this is the last one.
inline constexpr int kPageSize = 100;

// Heights of the list's rows in points.
inline constexpr double kFoldedPinnedHeight = 45;
inline constexpr double kFoldedHeight = 231;
inline constexpr double kFoldLimit = 145;
inline constexpr double kRowChrome = 86;
inline constexpr double kAttachmentRow = 28;
inline constexpr double kTextMargin = 20;
inline constexpr double kWidthInset = 24;

// One attached file. The composer and the rows share the object, so an upload's outcome
// reaches every view of it.
struct NoticeAttachment {
    QString name;
    QString url; // the upload's file id until it is stored, then the download URL
    std::optional<qint64> size; // only for files attached in the composer
    QString state; // "new" while uploading, "fail", "success"
    double progress = -1; // the last fraction reported; -1 before any

    QJsonObject toAppendix() const; // for the announcement: without the state
};
using NoticeAttachmentPtr = std::shared_ptr<NoticeAttachment>;
using NoticeAttachments = QList<NoticeAttachmentPtr>;

// Copies of the records, so an edit never changes the list's own attachments.
NoticeAttachments copyAttachments(const NoticeAttachments& list);

struct NoticeRecord {
    QJsonValue id; // integer or text of one, sent back as it came
    QString groupId;
    QString title;
    QString content;
    QString creator;
    qint64 addtime = 0;
    qint64 isTop = 0;
    NoticeAttachments list;
    QString state;
    bool showOpen = false;
    std::optional<bool> open;
    // Set by a pin, unpin or delete for the command that tells the members.
    QJsonValue updatetime;
    int noticeType = 0;
    QString msgContent;

    static NoticeRecord fromReply(const QJsonObject& record);
    qint64 idNumber() const;
    // The record as the extended notice command reads it.
    QVariantMap commandDictionary() const;
};
using NoticeRecordPtr = std::shared_ptr<NoticeRecord>;

// Slots 1 to 5 in order; a slot counts when its name is present, not "null" and not empty.
NoticeAttachments attachmentsOfSlots(const QJsonObject& record);

// The row height of a record whose text is textHeight high in the row's width; decides and
// stores "showOpen" and a missing "open" as the fold rule says.
double rowHeight(NoticeRecord& record, double textHeight);

// At most limit UTF-16 units, never splitting a character or a combined sequence.
QString cutToUnits(const QString& text, int limit);

// Why a chosen file cannot be attached (folder, name, size, empty), or empty when it can.
QString refusalForFile(const QString& path);
// Why publishing is refused (title, text, an unfinished upload), or empty.
QString publishRefusal(const QString& title, const QString& text, const NoticeAttachments& attachments);

// update.do's parameters: the text without trailing spaces and tabs, and the finished
// attachments numbered from 1 (their size only when known).
QJsonObject updateParams(const QString& groupId, const QString& creator, const QString& title, const QString& text,
                         const NoticeAttachments& attachments);

struct Announcement {
    QString groupId;
    QString ownId;
    QString ownName; // the real name, else the mobile number
    QString title;
    QString text; // as typed
    NoticeAttachments attachments;
    QJsonValue noticeId;
    double createTime = 0; // server-corrected seconds
};
// The content of the group message that announces a publication.
QJsonObject announcementContent(const Announcement& a);

} // namespace velune::notices
