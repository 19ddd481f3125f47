/*
 * Checks raw integers against the generated protobuf enumerations and turns session and message
 * types into doubled names, with empty results for numbers without a name.
 */
#include "proto/PbEnums.h"

namespace velune::pb {

bool IMResultCodeIsValid(int value) { return ResultCode_IsValid(value); }
bool IMKickReasonIsValid(int value) { return KickReason_IsValid(value); }
bool IMUserStatusIsValid(int value) { return OnlineStatus_IsValid(value); }
bool SessionTypeIsValid(int value) { return SessionType_IsValid(value); }
bool MsgTypeIsValid(int value) { return MsgType_IsValid(value); }
bool IMClientTypeIsValid(int value) { return ClientType_IsValid(value); }
bool IMGroupTypeIsValid(int value) { return GroupType_IsValid(value); }
bool IMGroupChangeTypeIsValid(int value) { return ChangeType_IsValid(value); }

std::optional<std::string> SessionTypeName(int value)
{
    if (!SessionType_IsValid(value))
        return std::nullopt;
    return "SessionType" + SessionType_Name(static_cast<SessionType>(value));
}

std::optional<std::string> MsgTypeName(int value)
{
    // These three values are not declared in the schema, so MsgType_IsValid rejects them; they
    // must be answered before that test. 19 gives "MsgTypeMsgTypeCommand" here, while a declared
    // value gets its schema name with the same prefix.
    switch (value) {
    case MsgTypeCommand: return "MsgTypeMsgTypeCommand";
    case MsgTypeSaveSingleAudio: return "MsgTypeMsgTypeSaveSingleAudio";
    case MsgTypeSaveGroupAudio: return "MsgTypeMsgTypeSaveGroupAudio";
    default: break;
    }
    if (!MsgType_IsValid(value))
        return std::nullopt;
    return "MsgType" + MsgType_Name(static_cast<MsgType>(value));
}

} // namespace velune::pb
