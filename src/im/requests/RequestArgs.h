#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <google/protobuf/repeated_field.h>

#include <optional>

namespace google::protobuf {
class Message;
}

namespace velune {

class GKSuperAPI;

// Callers hand requests loose argument lists: values are read by position, and a value read
// "by its integer value" may be a number or a decimal text.
namespace requestargs {

// The integer value of a number or of the leading decimal digits of a text (optional sign,
// leading white space); 0 for anything else, a missing element included.
qint64 integerValue(const QVariant& value);
// The low 32 bits of the integer value, as an unsigned protocol field takes it.
inline quint32 uint32Value(const QVariant& value) { return static_cast<quint32>(integerValue(value)); }
// A group id given as the bare id or as a group session id ("group_" + id).
quint32 groupIdValue(const QVariant& value);

// Element i of a list argument; invalid when the argument is no list or too short.
QVariant at(const QVariant& argument, int i);
// The argument as a list (empty for anything else).
QVariantList list(const QVariant& argument);

// Ids as the model holds them: unsigned decimal texts.
inline QString idText(quint32 id) { return QString::number(id); }
QStringList idTexts(const google::protobuf::RepeatedField<quint32>& ids);

// A JSON text read as any JSON value (object, array, text, number, ...); none when it is not JSON.
std::optional<QJsonValue> parseJson(const QByteArray& utf8);

// A string as a JSON string literal's inside: quotes, backslashes and control characters are
// escaped; every other character, non-ASCII included, is kept as it is.
QString jsonEscaped(const QString& text);

// Length word, header with the request's ids and the message's bytes; none when the message
// lacks a required field.
std::optional<QByteArray> protoPacket(const GKSuperAPI& api, quint16 seqNo, const google::protobuf::Message& message);

} // namespace requestargs
} // namespace velune
