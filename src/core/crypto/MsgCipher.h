#pragma once

#include <cstdint>

namespace velune {

// The message-body cipher: each 16-byte block of the zero-filled body, whose last four bytes
// hold the body's length (big-endian), is enciphered on its own with AES-256 under the
// deployment's message key ("crypto.messageKey", 32 bytes); the result travels as Base64.
// Returned buffers are NUL-terminated (the length does not count the NUL) and released with
// msgCipherFree; failing calls return none.

constexpr std::int32_t kMsgCipherOk = 0;
constexpr std::int32_t kMsgCipherNoInput = -1;
constexpr std::int32_t kMsgCipherNotBase64 = -2;
constexpr std::int32_t kMsgCipherBadLength = -3;
constexpr std::int32_t kMsgCipherBadStoredLength = -4;
// The deployment holds no usable message key (or the cipher library failed).
constexpr std::int32_t kMsgCipherNoKey = -5;

std::int32_t msgCipherEncrypt(const std::uint8_t* body, std::uint32_t length, char** out, std::uint32_t* outLength);
// On kMsgCipherBadStoredLength *outLength still holds the stored length.
std::int32_t msgCipherDecrypt(const std::uint8_t* text, std::uint32_t length, char** out, std::uint32_t* outLength);
// 32 lower-case hex digits of the MD5 of the bytes.
std::int32_t msgCipherPasswordDigest(const std::uint8_t* text, std::uint32_t length, char** out,
                                     std::uint32_t* outLength);
void msgCipherFree(void* buffer);

} // namespace velune
