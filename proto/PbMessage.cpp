/*
 * Parses, encodes, prints, converts, compares and hashes protobuf messages through reflection, so
 * no message type needs code of its own. The walkers take the fields of a message, pick the
 * accessor by C++ type and recurse into submessages. Encoding, printing, equality and hashing also
 * cover unknown fields, which are first sorted by number and wire type so that the order in which
 * different fields arrived does not show; the dictionary leaves them out. Equality and hashing
 * lean on each other and on the printed text of floating-point values, so a change to one of them
 * must keep equal messages hashing alike.
 */
#include "proto/PbMessage.h"

#include "proto/PbEnums.h"
#include "proto/message.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace velune::pb {

namespace gp = google::protobuf;

namespace {

// Deepest nesting of messages and groups the parser accepts; deeper input fails to parse. The
// recursive functions below have no depth check of their own, so for parsed messages this also
// bounds their stack use.
constexpr int kMaxNesting = 64;

// Tells encodePartial whether it needs a sorted copy at all. The search ends at the first unknown
// field, in this message or in a submessage at any depth.
bool hasUnknownFieldsDeep(const gp::Message& message)
{
    const gp::Reflection* reflection = message.GetReflection();
    if (reflection->GetUnknownFields(message).field_count() > 0)
        return true;
    // ListFields returns only fields that are present, repeated ones when they have elements, in
    // order of field number. Absent submessages are therefore never visited.
    std::vector<const gp::FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const gp::FieldDescriptor* field : fields) {
        if (field->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            for (int i = 0, n = reflection->FieldSize(message, field); i < n; ++i)
                if (hasUnknownFieldsDeep(reflection->GetRepeatedMessage(message, field, i)))
                    return true;
        } else if (hasUnknownFieldsDeep(reflection->GetMessage(message, field))) {
            return true;
        }
    }
    return false;
}

// UnknownField::Type already runs varint, fixed32, fixed64, length-delimited,
// group: the order in which one number's values are written.
void sortUnknownFields(gp::UnknownFieldSet& set)
{
    // These elements are shallow handles to data that the set still owns. The set must stay
    // unchanged until AddField has made deep copies of them.
    std::vector<gp::UnknownField> fields;
    fields.reserve(set.field_count());
    for (int i = 0; i < set.field_count(); ++i)
        fields.push_back(set.field(i));
    // The sort has to be stable: values with the same number and type keep their arrival order,
    // which is the element order of a repeated field. Varint 5=1, bytes 3, varint 5=0 becomes
    // bytes 3, varint 5=1, varint 5=0.
    std::stable_sort(fields.begin(), fields.end(), [](const gp::UnknownField& a, const gp::UnknownField& b) {
        if (a.number() != b.number())
            return a.number() < b.number();
        return a.type() < b.type();
    });
    gp::UnknownFieldSet sorted;
    for (const gp::UnknownField& field : fields)
        sorted.AddField(field);
    // A group holds an unknown-field set of its own, which the sort above does not reach. The
    // recursion works on the copies in sorted, before they are swapped into place.
    for (int i = 0; i < sorted.field_count(); ++i)
        if (sorted.field(i).type() == gp::UnknownField::TYPE_GROUP)
            sortUnknownFields(*sorted.mutable_field(i)->mutable_group());
    set.Swap(&sorted);
}

// Reorders the message in place, at every level. encodePartial hands it a private copy, because
// its own argument is const.
void sortUnknownFieldsDeep(gp::Message& message)
{
    const gp::Reflection* reflection = message.GetReflection();
    sortUnknownFields(*reflection->MutableUnknownFields(&message));
    std::vector<const gp::FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const gp::FieldDescriptor* field : fields) {
        if (field->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            for (int i = 0, n = reflection->FieldSize(message, field); i < n; ++i)
                sortUnknownFieldsDeep(*reflection->MutableRepeatedMessage(&message, field, i));
        } else {
            // MutableMessage creates a submessage that is absent, but the fields come from
            // ListFields, so this one exists already and the set of present fields does not
            // change.
            sortUnknownFieldsDeep(*reflection->MutableMessage(&message, field));
        }
    }
}

// Canonical bytes of an unknown-field set, for equality and hashing.
std::string canonicalUnknown(const gp::UnknownFieldSet& set)
{
    if (set.empty())
        return {};
    // Sorting happens on a copy, as the set belongs to a const message. Length-delimited values
    // stay raw bytes: if one contains an encoded message, the order of the fields inside it still
    // counts.
    gp::UnknownFieldSet sorted;
    sorted.MergeFrom(set);
    sortUnknownFields(sorted);
    std::string out;
    sorted.SerializeToString(&out);
    return out;
}

// Lowercase hex in angle brackets: the bytes 0A FF give "<0aff>". fromRawData only borrows the
// buffer, which is enough because toHex builds a new array within the same expression.
QString bytesText(const std::string& bytes)
{
    return QLatin1Char('<') + QString::fromLatin1(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toHex())
         + QLatin1Char('>');
}

// Only the message file names its SessionType and MsgType values in descriptions.
QString enumText(const gp::FieldDescriptor* field, int value)
{
    // What decides is the file of the message that contains the field, not that of the
    // enumeration. The same enumeration used by a message of another file prints as a number.
    if (field->containing_type()->file() == IMMsgData::descriptor()->file()) {
        std::optional<std::string> name;
        if (field->enum_type() == SessionType_descriptor())
            name = SessionTypeName(value);
        else if (field->enum_type() == MsgType_descriptor())
            name = MsgTypeName(value);
        // A value without a name falls through to its plain number.
        if (name)
            return QString::fromStdString(*name);
    }
    return QString::number(value);
}

// Text of one value; index matters only for repeated fields. Floating-point values get
// QString::number's default six significant digits, and valuesEqual and valueHash use this same
// text, so a change of precision here also changes which messages count as equal. 0.1234567 and
// 0.1234568 both become "0.123457".
QString scalarText(const gp::Message& message, const gp::FieldDescriptor* field, int index)
{
    const gp::Reflection* r = message.GetReflection();
    const bool rep = field->is_repeated();
    switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_INT32:
        return QString::number(rep ? r->GetRepeatedInt32(message, field, index) : r->GetInt32(message, field));
    case gp::FieldDescriptor::CPPTYPE_INT64:
        return QString::number(rep ? r->GetRepeatedInt64(message, field, index) : r->GetInt64(message, field));
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        return QString::number(rep ? r->GetRepeatedUInt32(message, field, index) : r->GetUInt32(message, field));
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        return QString::number(rep ? r->GetRepeatedUInt64(message, field, index) : r->GetUInt64(message, field));
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
        return QString::number(rep ? r->GetRepeatedDouble(message, field, index) : r->GetDouble(message, field));
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        return QString::number(rep ? r->GetRepeatedFloat(message, field, index) : r->GetFloat(message, field));
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        return (rep ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field)) ? QStringLiteral("true")
                                                                                              : QStringLiteral("false");
    case gp::FieldDescriptor::CPPTYPE_ENUM:
        return enumText(field, rep ? r->GetRepeatedEnumValue(message, field, index) : r->GetEnumValue(message, field));
    case gp::FieldDescriptor::CPPTYPE_STRING: {
        const std::string value = rep ? r->GetRepeatedString(message, field, index) : r->GetString(message, field);
        // Protobuf gives string and bytes fields the same C++ type, so only the declared type
        // tells text from binary data.
        return field->type() == gp::FieldDescriptor::TYPE_BYTES ? bytesText(value) : QString::fromStdString(value);
    }
    // Submessages are printed by describe, which does not call this function for them.
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        break;
    }
    return {};
}

// Prints the set in the order it is given, so describe sorts it first. A group's contents are
// indented by two more spaces, and its closing bracket returns to the group's own indent.
void describeUnknown(const gp::UnknownFieldSet& set, QString& out, const QString& indent)
{
    for (int i = 0; i < set.field_count(); ++i) {
        const gp::UnknownField& field = set.field(i);
        out += indent + QString::number(field.number()) + QStringLiteral(": ");
        switch (field.type()) {
        case gp::UnknownField::TYPE_VARINT:
            out += QString::number(field.varint());
            break;
        case gp::UnknownField::TYPE_FIXED32:
            // Padded to the full width of the wire type, so that 255 prints as 0x000000ff here and
            // with sixteen digits as a fixed64.
            out += QStringLiteral("0x%1").arg(field.fixed32(), 8, 16, QLatin1Char('0'));
            break;
        case gp::UnknownField::TYPE_FIXED64:
            out += QStringLiteral("0x%1").arg(field.fixed64(), 16, 16, QLatin1Char('0'));
            break;
        case gp::UnknownField::TYPE_LENGTH_DELIMITED:
            out += bytesText(field.length_delimited());
            break;
        case gp::UnknownField::TYPE_GROUP:
            out += QStringLiteral("[\n");
            describeUnknown(field.group(), out, indent + QStringLiteral("  "));
            out += indent + QLatin1Char(']');
            break;
        }
        out += QLatin1Char('\n');
    }
}

// Appends one entry per value, each ending in a newline, so a repeated field with three elements
// repeats its name three times. Known fields come first, in number order, then the unknown ones.
void describe(const gp::Message& message, QString& out, const QString& indent)
{
    const gp::Reflection* reflection = message.GetReflection();
    std::vector<const gp::FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const gp::FieldDescriptor* field : fields) {
        const QString name = QString::fromStdString(field->name());
        // A singular field counts as one value, which is right only because ListFields left out
        // the absent ones.
        const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i) {
            if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
                const gp::Message& sub = field->is_repeated() ? reflection->GetRepeatedMessage(message, field, i)
                                                              : reflection->GetMessage(message, field);
                out += indent + name + QStringLiteral(" {\n");
                describe(sub, out, indent + QStringLiteral("  "));
                out += indent + QStringLiteral("}\n");
            } else {
                out += indent + name + QStringLiteral(": ") + scalarText(message, field, i) + QLatin1Char('\n');
            }
        }
    }
    // The message is const, so its unknown fields are sorted in a copy; sortUnknownFields takes
    // care of nested groups too.
    gp::UnknownFieldSet unknown;
    unknown.MergeFrom(reflection->GetUnknownFields(message));
    sortUnknownFields(unknown);
    describeUnknown(unknown, out, indent);
}

// Converts one value for dictionary, and calls back into it for a submessage, which becomes a
// nested map.
QVariant dictionaryValue(const gp::Message& message, const gp::FieldDescriptor* field, int index)
{
    const gp::Reflection* r = message.GetReflection();
    const bool rep = field->is_repeated();
    switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_INT32:
        return rep ? r->GetRepeatedInt32(message, field, index) : r->GetInt32(message, field);
    case gp::FieldDescriptor::CPPTYPE_INT64:
        // The cast picks a type QVariant can be built from: where int64_t is long, the conversion
        // would be ambiguous. The unsigned case below needs it for the same reason.
        return qint64(rep ? r->GetRepeatedInt64(message, field, index) : r->GetInt64(message, field));
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        return rep ? r->GetRepeatedUInt32(message, field, index) : r->GetUInt32(message, field);
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        return quint64(rep ? r->GetRepeatedUInt64(message, field, index) : r->GetUInt64(message, field));
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
        return rep ? r->GetRepeatedDouble(message, field, index) : r->GetDouble(message, field);
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        return rep ? r->GetRepeatedFloat(message, field, index) : r->GetFloat(message, field);
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        return rep ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field);
    // A negative value wraps around, so -1 is stored as 4294967295.
    case gp::FieldDescriptor::CPPTYPE_ENUM:
        // Enumerations go in as unsigned numbers.
        return quint32(rep ? r->GetRepeatedEnumValue(message, field, index) : r->GetEnumValue(message, field));
    case gp::FieldDescriptor::CPPTYPE_STRING: {
        const std::string value = rep ? r->GetRepeatedString(message, field, index) : r->GetString(message, field);
        if (field->type() == gp::FieldDescriptor::TYPE_BYTES)
            return QByteArray(value.data(), qsizetype(value.size()));
        return QString::fromStdString(value);
    }
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        return dictionary(rep ? r->GetRepeatedMessage(message, field, index) : r->GetMessage(message, field));
    }
    return {};
}

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// 64-bit FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64.
std::uint64_t bytesHash(const std::string& bytes)
{
    std::uint64_t h = kFnvOffset;
    // Read as unsigned char, since a signed char of 0x80 or more would be sign-extended and flip
    // the upper bits of the hash as well.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= kFnvPrime;
    }
    return h;
}

// Integers, booleans and enumerations hash to their own value widened to 64 bits, so within one
// field different values never collide. valuesEqual depends on that; mixing these values here
// would make its default case inexact.
std::uint64_t valueHash(const gp::Message& message, const gp::FieldDescriptor* field, int index)
{
    const gp::Reflection* r = message.GetReflection();
    const bool rep = field->is_repeated();
    switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_INT32:
        return std::uint64_t(std::int64_t(rep ? r->GetRepeatedInt32(message, field, index) : r->GetInt32(message, field)));
    case gp::FieldDescriptor::CPPTYPE_INT64:
        return std::uint64_t(rep ? r->GetRepeatedInt64(message, field, index) : r->GetInt64(message, field));
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        return rep ? r->GetRepeatedUInt32(message, field, index) : r->GetUInt32(message, field);
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        return rep ? r->GetRepeatedUInt64(message, field, index) : r->GetUInt64(message, field);
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
    // Hashed through the text that valuesEqual compares, so that two values it calls equal also
    // hash alike.
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        return bytesHash(scalarText(message, field, index).toStdString());
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        return (rep ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field)) ? 1 : 0;
    case gp::FieldDescriptor::CPPTYPE_ENUM:
        return std::uint64_t(std::int64_t(rep ? r->GetRepeatedEnumValue(message, field, index) : r->GetEnumValue(message, field)));
    case gp::FieldDescriptor::CPPTYPE_STRING:
        return bytesHash(rep ? r->GetRepeatedString(message, field, index) : r->GetString(message, field));
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        return messageHash(rep ? r->GetRepeatedMessage(message, field, index) : r->GetMessage(message, field));
    }
    return 0;
}

// Both messages must have the same descriptor, and index must be valid in both; messagesEqual
// checks this before it calls.
bool valuesEqual(const gp::Message& a, const gp::Message& b, const gp::FieldDescriptor* field, int index)
{
    const gp::Reflection* ra = a.GetReflection();
    const gp::Reflection* rb = b.GetReflection();
    const bool rep = field->is_repeated();
    switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        return messagesEqual(rep ? ra->GetRepeatedMessage(a, field, index) : ra->GetMessage(a, field),
                             rep ? rb->GetRepeatedMessage(b, field, index) : rb->GetMessage(b, field));
    // Strings and bytes are compared directly, because two different strings can share a hash.
    case gp::FieldDescriptor::CPPTYPE_STRING:
        return (rep ? ra->GetRepeatedString(a, field, index) : ra->GetString(a, field))
            == (rep ? rb->GetRepeatedString(b, field, index) : rb->GetString(b, field));
    // Comparing text makes two NaN values equal, which the == operator would not.
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        return scalarText(a, field, index) == scalarText(b, field, index);
    // Only integers, booleans and enumerations get here. Their hash is the widened value itself,
    // so equal hashes mean equal values.
    default:
        return valueHash(a, field, index) == valueHash(b, field, index);
    }
}

} // namespace

// Adds to what the message already holds: singular scalars are overwritten, repeated fields grow.
// Missing required fields are not reported here, and after a failure the message may keep the part
// that was read.
bool mergeFromBytes(gp::Message& into, QByteArrayView bytes)
{
    // CodedInputStream takes its size as an int, so a longer view is refused before the cast below
    // could truncate it.
    if (bytes.size() > INT_MAX)
        return false;
    gp::io::CodedInputStream input(reinterpret_cast<const std::uint8_t *>(bytes.data()), int(bytes.size()));
    input.SetRecursionLimit(kMaxNesting);
    // Ending on a 0 tag or a stray end-group tag leaves the stream unconsumed.
    return into.MergePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// Replaces the previous contents. On either error the message keeps whatever was decoded, so
// callers must look at the result before using it.
PbError parseInto(gp::Message& out, QByteArrayView bytes)
{
    out.Clear();
    if (!mergeFromBytes(out, bytes))
        return PbError::InvalidProtocolBuffer;
    // Checked only after the bytes have parsed, so malformed input is reported as such even when
    // required fields are missing too.
    if (!out.IsInitialized())
        return PbError::UninitializedMessage;
    return PbError::None;
}

// Encodes without checking required fields. Only messages with unknown fields somewhere pay for a
// copy, which is sorted so that the argument stays untouched; the others are serialized directly.
QByteArray encodePartial(const gp::Message& message)
{
    std::string out;
    if (hasUnknownFieldsDeep(message)) {
        std::unique_ptr<gp::Message> copy(message.New());
        copy->CopyFrom(message);
        sortUnknownFieldsDeep(*copy);
        copy->SerializePartialToString(&out);
    } else {
        message.SerializePartialToString(&out);
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Gives nothing when a required field is missing, in the message itself or in a submessage.
// encodePartial is the way to get the bytes regardless.
std::optional<QByteArray> encode(const gp::Message& message)
{
    if (!message.IsInitialized())
        return std::nullopt;
    return encodePartial(message);
}

// The indent is put before every line, nested ones included. A message with no fields set and no
// unknown fields gives an empty string.
QString description(const gp::Message& message, const QString& indent)
{
    QString out;
    describe(message, out, indent);
    return out;
}

// Walks the descriptor rather than ListFields, because empty repeated fields must be seen too.
// Unknown fields and extensions are not part of the result.
QVariantMap dictionary(const gp::Message& message)
{
    QVariantMap out;
    const gp::Descriptor* descriptor = message.GetDescriptor();
    const gp::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const gp::FieldDescriptor* field = descriptor->field(i);
        const QString name = QString::fromStdString(field->name());
        if (!field->is_repeated()) {
            // An absent singular field gets no key at all, rather than its default value.
            if (reflection->HasField(message, field))
                out.insert(name, dictionaryValue(message, field, 0));
            continue;
        }
        const int count = reflection->FieldSize(message, field);
        // A number list is stored even when empty; a record list only with elements.
        if (count == 0 && field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        QVariantList list;
        list.reserve(count);
        for (int j = 0; j < count; ++j)
            list.append(dictionaryValue(message, field, j));
        out.insert(name, list);
    }
    return out;
}

bool messagesEqual(const gp::Message& a, const gp::Message& b)
{
    if (&a == &b)
        return true;
    // Fields are read below with descriptors taken from the first message, and reflection accepts
    // only descriptors of its own message type.
    if (a.GetDescriptor() != b.GetDescriptor())
        return false;
    const gp::Reflection* ra = a.GetReflection();
    const gp::Reflection* rb = b.GetReflection();
    std::vector<const gp::FieldDescriptor *> fa, fb;
    ra->ListFields(a, &fa);
    rb->ListFields(b, &fb);
    // Both lists are in number order, so comparing them compares which fields are present. Where
    // presence is tracked, a field explicitly set to its default differs from one left unset.
    if (fa != fb)
        return false;
    for (const gp::FieldDescriptor* field : fa) {
        const int count = field->is_repeated() ? ra->FieldSize(a, field) : 1;
        // The counts must match before the loop, which would otherwise index past the end of the
        // shorter list.
        if (field->is_repeated() && rb->FieldSize(b, field) != count)
            return false;
        for (int i = 0; i < count; ++i)
            if (!valuesEqual(a, b, field, i))
                return false;
    }
    return canonicalUnknown(ra->GetUnknownFields(a)) == canonicalUnknown(rb->GetUnknownFields(b));
}

// Follows the same fields, element order and canonical unknown bytes as messagesEqual, so equal
// messages hash alike. Field numbers are not mixed in: a lone integer 5 gives 7 * 31 + 5 = 222
// before the last step, whichever field holds it, and telling such messages apart is left to
// messagesEqual.
std::uint64_t messageHash(const gp::Message& message)
{
    const gp::Reflection* reflection = message.GetReflection();
    std::vector<const gp::FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    std::uint64_t h = 7;
    for (const gp::FieldDescriptor* field : fields) {
        const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i)
            h = h * 31 + valueHash(message, field, i);
    }
    return h * 31 + bytesHash(canonicalUnknown(reflection->GetUnknownFields(message)));
}

} // namespace velune::pb
