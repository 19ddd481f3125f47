#pragma once

#include <QByteArray>
#include <QString>

namespace velune::bodycipher {

// The text of a body in the message cipher's Base64 form (the bytes read as UTF-8 first);
// the empty text, with the cipher's code logged, when it does not decipher.
QString decrypt(const QByteArray& body);

} // namespace velune::bodycipher
