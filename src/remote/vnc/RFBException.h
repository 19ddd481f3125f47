#pragma once

#include <QString>

#include <stdexcept>

namespace velune::vnc {

// Raised by any reader when the server's stream cannot go on; the connection ends with the
// reason. Anything else thrown on the reader thread ends it as an unexpected exception.
class RFBConnectionException : public std::runtime_error {
public:
    explicit RFBConnectionException(const QString& reason)
        : std::runtime_error(reason.toStdString()), m_reason(reason)
    {
    }
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

[[noreturn]] inline void failConnection(const QString& reason)
{
    throw RFBConnectionException(reason);
}

} // namespace velune::vnc
