#pragma once

// Parsing, encoding and the reflection-based forms of protocol messages.
//
// The generated classes are used directly for building and reading fields
// (set_fromuserid(), fromuserid(), has_fromuserid()); a mutable message plays
// the builder, IsInitialized() is the required-field check. Everything that
// touches bytes should go through these helpers rather than the runtime's own
// ParseFromString / SerializeAsString, see docs/architecture.md ("Protocol
// messages") for where and why they differ.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

#include <google/protobuf/message.h>

#include <cstdint>
#include <optional>

namespace velune::pb {

enum class PbError {
    None,
    InvalidProtocolBuffer, // malformed bytes
    UninitializedMessage,  // a required field is missing, here or in a record below
};

// Parsing merge into an existing message: fields present in the bytes replace
// singular values, merge into records and append to lists. The whole input
// must be consumed; nesting deeper than 64 levels fails. No required-field check.
bool mergeFromBytes(google::protobuf::Message& into, QByteArrayView bytes);

// Parses a whole body into `out` (cleared first). On failure `out` holds
// whatever was read and must not be used.
PbError parseInto(google::protobuf::Message& out, QByteArrayView bytes);

template <class T>
std::optional<T> parse(QByteArrayView bytes, PbError* error = nullptr)
{
    T message;
    const PbError result = parseInto(message, bytes);
    if (error)
        *error = result;
    if (result != PbError::None)
        return std::nullopt;
    return message;
}

// The message's bytes: known fields in number order, then the unknown fields in
// ascending number (per number: varints, 32-bit, 64-bit, length-delimited,
// groups, each in arrival order), at every level. Nothing when a required field
// is missing, as building an incomplete message fails.
std::optional<QByteArray> encode(const google::protobuf::Message& message);
// The same without the required-field check.
QByteArray encodePartial(const google::protobuf::Message& message);

// Diagnostic text: one "name: value" line per present field in number order,
// records in braces with the indent grown by two blanks, unknown fields last.
QString description(const google::protobuf::Message& message, const QString& indent = {});

// Field name -> value for the present fields (numbers as unsigned, bytes as
// QByteArray, records as nested maps); a repeated number list is always there.
QVariantMap dictionary(const google::protobuf::Message& message);

// Value equality: same type, same presence, equal values, equal unknown fields.
bool messagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);
// Agrees with messagesEqual; stable across runs.
std::uint64_t messageHash(const google::protobuf::Message& message);

} // namespace velune::pb
