#pragma once

#include <QString>

namespace velune {

// Remembered passwords: AES-256-CBC (PKCS#7) under key and IV from SHA-384 of the key stem
// followed by the account name, so a protected password opens only under its own name.
// The stem is the deployment value "login.passwordKeyStem".
class AccountPassword {
public:
    // Standard Base64 of the ciphertext; a null string when the stem is missing.
    static QString protect(const QString& password, const QString& accountName);
    // The password, or "" when the text does not open under this name.
    static QString open(const QString& protectedText, const QString& accountName);
    static QString keyStem();
};

} // namespace velune
