/*
 * Converts notices between the back end's JSON and the client's records, and holds the rules the
 * list and the composer share. Replies come in through fromReply, which tolerates numbers sent as
 * text and gathers the numbered file slots into a list. On the way out, publishRefusal decides
 * whether a draft may go, updateParams spreads the list over numbered slots again, and
 * announcementContent builds the group message. Apart from rowHeight, which stores fold state in
 * the record it measures, the functions leave their arguments unchanged.
 */
#include "groups/notices/NoticeRecords.h"

#include "core/util/StringAddition.h"
#include "core/util/UtilToolsFiles.h"
#include "groups/notices/NoticeTexts.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace velune::notices {

namespace nt = noticetexts;

namespace {

// Accepts a number, text or a boolean. A fraction is cut off, and a missing value or another type
// gives 0.
qint64 integerOf(const QJsonValue& value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString())
        return StringAddition::longLongValue(value.toString());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Going through qint64 writes all digits: 1700000000000 stays as it is instead of becoming
    // 1.7e+12.
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

} // namespace

QJsonObject NoticeAttachment::toAppendix() const
{
    QJsonObject out{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
    if (size)
        out.insert(QStringLiteral("size"), *size);
    return out;
}

NoticeAttachments copyAttachments(const NoticeAttachments& list)
{
    NoticeAttachments out;
    for (const auto& a : list)
        if (a)
            out << std::make_shared<NoticeAttachment>(*a);
    return out;
}

NoticeRecord NoticeRecord::fromReply(const QJsonObject& r)
{
    NoticeRecord out;
    out.id = r.value(QStringLiteral("id"));
    out.groupId = textOf(r.value(QStringLiteral("groupId")));
    out.title = textOf(r.value(QStringLiteral("title")));
    out.content = textOf(r.value(QStringLiteral("content")));
    out.creator = textOf(r.value(QStringLiteral("creator")));
    out.addtime = integerOf(r.value(QStringLiteral("addtime")));
    out.isTop = integerOf(r.value(QStringLiteral("isTop")));
    out.list = attachmentsOfSlots(r);
    out.state = nt::kStateSuccess;
    return out;
}

qint64 NoticeRecord::idNumber() const { return integerOf(id); }

QVariantMap NoticeRecord::commandDictionary() const
{
    QVariantMap out{{QStringLiteral("groupId"), groupId},
                    {QStringLiteral("id"), id.toVariant()},
                    {QStringLiteral("notice_type"), noticeType},
                    {QStringLiteral("msgContent"), msgContent}};
    if (noticeType == 2)
        out.insert(QStringLiteral("updatetime"), updatetime.toVariant());
    return out;
}

NoticeAttachments attachmentsOfSlots(const QJsonObject& record)
{
    NoticeAttachments out;
    for (int n = 1; n <= kMaxAttachments; ++n) {
        const QString name = textOf(record.value(QStringLiteral("fileName%1").arg(n)));
        // A skipped slot leaves no gap: with slots 1 and 3 filled the list has two entries, which
        // updateParams numbers 1 and 2.
        if (name.isEmpty() || name == QLatin1String("null"))
            continue;
        auto a = std::make_shared<NoticeAttachment>();
        a->name = name;
        a->url = textOf(record.value(QStringLiteral("fileUrl%1").arg(n)));
        a->state = nt::kStateSuccess;
        out << a;
    }
    return out;
}

double rowHeight(NoticeRecord& record, double textHeight)
{
    // Text 100 high with one attachment gives 100 + 20 + 28 = 148, above the limit of 145, so the
    // row folds: 231 closed, 234 open. Text 97 high gives exactly 145 and stays unfolded at 231.
    const double whole = textHeight + kTextMargin + kAttachmentRow * double(record.list.size());
    if (record.isTop != 0) {
        record.showOpen = true;
        // Only a missing value is filled in, so a fold choice already stored survives the next
        // measuring.
        if (!record.open)
            record.open = false;
        return *record.open ? whole + kRowChrome : kFoldedPinnedHeight;
    }
    if (whole > kFoldLimit) {
        record.showOpen = true;
        if (!record.open)
            record.open = false;
        return *record.open ? whole + kRowChrome : kFoldedHeight;
    }
    record.showOpen = false;
    return whole + kRowChrome;
}

QString cutToUnits(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    // A limit inside a character moves back to its start: 29 letters and an emoji of two units
    // make 31, position 30 splits the emoji, and 29 units remain.
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    // The finder reports -1 when it has no position, and left would return the whole text for a
    // negative count.
    return text.left(qMax<qsizetype>(0, graphemes.position()));
}

QString refusalForFile(const QString& path)
{
    if (UtilTools::isDirectory(path))
        return nt::kNoFolders;
    if (UtilTools::isNotFileNameRole(QFileInfo(path).fileName()))
        return nt::kBadName;
    // A file of exactly kMaxAttachmentBytes still passes.
    if (UtilTools::fileSizeAtPath(path) > quint64(kMaxAttachmentBytes))
        return nt::kTooLarge;
    if (UtilTools::fileLengthForPath(path) == 0)
        return nt::kEmptyFile;
    return {};
}

QString publishRefusal(const QString& title, const QString& text, const NoticeAttachments& attachments)
{
    if (title.isEmpty())
        return nt::kNeedTitle;
    if (text.isEmpty())
        return nt::kNeedText;
    for (const auto& a : attachments)
        if (!a || a->state != nt::kStateSuccess)
            return nt::kWaitUploads;
    return {};
}

QJsonObject updateParams(const QString& groupId, const QString& creator, const QString& title, const QString& text,
                         const NoticeAttachments& attachments)
{
    QJsonObject params{
        {QStringLiteral("groupId"), groupId},
        {QStringLiteral("creator"), creator},
        {QStringLiteral("title"), title},
        {QStringLiteral("content"),
         StringAddition::stringByTrimmingRightCharactersInSet(text, StringAddition::CharacterSet::fromCharacters(QStringLiteral(" \t")))},
    };
    int n = 0;
    for (const auto& a : attachments) {
        // A skipped entry uses up no number, so the slots sent are consecutive from 1.
        if (!a || a->state != nt::kStateSuccess || n == kMaxAttachments)
            continue;
        ++n;
        params.insert(QStringLiteral("fileName%1").arg(n), a->name);
        if (a->size)
            params.insert(QStringLiteral("fileSize%1").arg(n), *a->size);
        params.insert(QStringLiteral("fileUrl%1").arg(n), a->url);
    }
    return params;
}

QJsonObject announcementContent(const Announcement& a)
{
    QJsonObject notice{{QStringLiteral("title"), a.title}, {QStringLiteral("content"), a.text}};
    // The appendix key is absent, not an empty array, when the notice has no files.
    if (!a.attachments.isEmpty()) {
        QJsonArray appendix;
        for (const auto& item : a.attachments)
            if (item)
                appendix.append(item->toAppendix());
        notice.insert(QStringLiteral("appendix"), appendix);
    }
    return {{QStringLiteral("type"), 6},
            {QStringLiteral("notice_type"), 0},
            {QStringLiteral("content"), nt::kAnnouncement},
            {QStringLiteral("createtime"), a.createTime},
            {QStringLiteral("creator_id"), a.ownId},
            {QStringLiteral("group_id"), a.groupId},
            {QStringLiteral("name"), a.ownName},
            {QStringLiteral("notice_id"), a.noticeId},
            {QStringLiteral("notice_content"), notice}};
}

} // namespace velune::notices
