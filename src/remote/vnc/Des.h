#pragma once

#include <cstdint>

namespace velune::vnc {

// Single DES with a key schedule of its own (no shared state), enough for the RFB challenge.
class DesCipher {
public:
    enum Mode { Encrypt = 0, Decrypt = 1 };
    // The key's bits are taken as standard DES takes them (most significant bit of each byte
    // first); parity bits are ignored.
    DesCipher(const uint8_t key[8], Mode mode);
    void processBlock(const uint8_t in[8], uint8_t out[8]) const;

private:
    uint64_t m_subkeys[16];
};

// VNC Authentication: the first 8 bytes of the password (zero-padded), each byte's bits
// mirrored, encrypt the 16 challenge bytes in place as two ECB blocks.
void vncEncryptChallenge(uint8_t challenge[16], const char* password);

} // namespace velune::vnc
