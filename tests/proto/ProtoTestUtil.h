#pragma once

#include "proto/PbMessage.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QByteArray>

#include <memory>
#include <string>

namespace velune::test {

// "08 E9 07" -> bytes; blanks are skipped.
inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

inline QByteArray spaced(const QByteArray& bytes) { return bytes.toHex(' ').toUpper(); }

// A fresh message of the protocol type with the given short name ("IMKickUser").
inline std::unique_ptr<google::protobuf::Message> newMessage(const std::string& name)
{
    const auto* descriptor
        = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("velune.pb." + name);
    if (!descriptor)
        return nullptr;
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

} // namespace velune::test
