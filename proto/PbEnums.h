#pragma once

#include "proto/base_define.pb.h"

#include <optional>
#include <string>

namespace velune::pb {

// MsgType values that have names but never parse: they are not declared in
// the schema, so a received 19, 20 or 21 stays an unknown field.
inline constexpr MsgType MsgTypeCommand = static_cast<MsgType>(19);
inline constexpr MsgType MsgTypeSaveSingleAudio = static_cast<MsgType>(20);
inline constexpr MsgType MsgTypeSaveGroupAudio = static_cast<MsgType>(21);

// Validity tests, one per enumeration that other files rely on.
bool IMResultCodeIsValid(int value);
bool IMKickReasonIsValid(int value);
bool IMUserStatusIsValid(int value);
bool SessionTypeIsValid(int value);
bool MsgTypeIsValid(int value);
bool IMClientTypeIsValid(int value);
bool IMGroupTypeIsValid(int value);
bool IMGroupChangeTypeIsValid(int value);

// "SessionTypeSessionTypeSingle" and the like; nothing for unnamed values.
std::optional<std::string> SessionTypeName(int value);
std::optional<std::string> MsgTypeName(int value);

} // namespace velune::pb
