/*
 * Turns loosely typed request arguments into the integers, lists and texts that protocol fields
 * take, and holds the JSON and packet helpers the requests share. Reading arguments is forgiving:
 * at gives an invalid value for a missing element and integerValue turns that into 0, so a caller
 * that must tell a missing argument from a zero has to check the variant first. Parsing JSON and
 * encoding a message are strict instead and report failure with an empty optional.
 */
#include "im/requests/RequestArgs.h"

#include "core/util/StringAddition.h"
#include "im/GKSuperAPI.h"
#include "proto/PbMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace velune::requestargs {

qint64 integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return StringAddition::longLongValue(value.toString());
    case QMetaType::QByteArray:
        return StringAddition::longLongValue(QString::fromUtf8(value.toByteArray()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN and infinity have no integer value and casting them is undefined behaviour, so they
        // become 0. The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
        return std::isfinite(d) ? static_cast<qint64>(d) : 0;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    default:
        return 0;
    }
}

quint32 groupIdValue(const QVariant& value)
{
    static const QString prefix = QStringLiteral("group_");
    // The number 42, the text "42" and the text "group_42" all give 42. The prefix is looked for
    // in a QString only.
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(prefix))
        return uint32Value(value.toString().mid(prefix.size()));
    return uint32Value(value);
}

QVariant at(const QVariant& argument, int i)
{
    const QVariantList l = list(argument);
    return i >= 0 && i < l.size() ? l.at(i) : QVariant();
}

QVariantList list(const QVariant& argument)
{
    // A single value is not taken as a list of one; it yields the empty list at the end.
    if (argument.typeId() == QMetaType::QVariantList)
        return argument.toList();
    if (argument.typeId() == QMetaType::QStringList) {
        QVariantList l;
        for (const QString& s : argument.toStringList())
            l.append(s);
        return l;
    }
    return {};
}

QStringList idTexts(const google::protobuf::RepeatedField<quint32>& ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (quint32 id : ids)
        texts.append(idText(id));
    return texts;
}

std::optional<QJsonValue> parseJson(const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return std::nullopt;
    // QJsonDocument takes only objects and arrays at the top; a wrapper admits any value.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + utf8 + "]", &error);
    // The size test refuses text that is valid only because of the wrapper: "1,2" becomes [1,2]
    // with two elements, and blank text becomes an array with none.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QString jsonEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

std::optional<QByteArray> protoPacket(const GKSuperAPI& api, quint16 seqNo, const google::protobuf::Message& message)
{
    const std::optional<QByteArray> body = pb::encode(message);
    if (!body)
        return std::nullopt;
    return api.buildPacket(seqNo, *body);
}

} // namespace velune::requestargs
