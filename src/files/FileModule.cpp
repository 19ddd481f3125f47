/*
 * Reads and edits the JSON text carried by a chat message, and turns a file name into one usable
 * as a single folder entry. The text is parsed afresh on each call, so a value written by
 * setContentValue is seen by the next read.
 */
#include "files/FileModule.h"

#include "core/util/UtilToolsFiles.h"
#include "model/MTMessageEntity.h"
#include "model/ModelJson.h"

#include <QJsonDocument>

namespace velune::filemessage {

QJsonObject content(const MTMessageEntity& message)
{
    return QJsonDocument::fromJson(message.jsonMsgContent().toUtf8()).object();
}

QString text(const QJsonObject& content, const QString& key)
{
    // A value that is the word "null" counts as missing, so callers need only test for empty.
    const QString value = modeljson::text(content, key);
    return value.isNull() || value == QLatin1String("null") ? QString() : value;
}

QString safeName(const QString& name)
{
    QString cleaned;
    for (const QChar c : UtilTools::safeFileNameComponent(name))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            cleaned += c;
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty() || cleaned == u"_" || cleaned == u"." || cleaned == u"..")
        return QStringLiteral("file");
    if (cleaned.toUtf8().size() > 255) {
        const QString extension = UtilTools::pathExtension(cleaned);
        const QString tail = extension.isEmpty() || extension.size() > 16 ? QString() : u'.' + extension;
        QString base = cleaned.left(cleaned.size() - tail.size());
        // The limit is in UTF-8 bytes, so the base is shortened until it fits: 100 characters of
        // three bytes with ".pdf" make 304 bytes, and 83 are kept (249 + 4 = 253).
        while (!base.isEmpty() && (base + tail).toUtf8().size() > 255)
            base.chop(1);
        // Chopping by UTF-16 unit can cut a surrogate pair in half; the lone first half is
        // dropped.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
        cleaned = base + tail;
    }
    return cleaned;
}

QString sourceId(const MTMessageEntity& message)
{
    const QString fromInfo = text(message.info(), QStringLiteral("src_id"));
    return fromInfo.isEmpty() ? text(content(message), QStringLiteral("src_id")) : fromInfo;
}

void setContentValue(MTMessageEntity& message, const QString& key, const QString& value)
{
    QJsonObject json = content(message);
    json.insert(key, value);
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    message.setMessageContent(text);
    message.setJsonMsgContent(text);
}

} // namespace velune::filemessage
