#pragma once

#include "core/crypto/Rc4.h"

#include <QFile>
#include <QIODevice>

#include <memory>

namespace velune {

// A file read through RC4: every byte comes out enciphered at its own offset, so an upload
// reads the ciphertext piece by piece and never holds the file. Random access (backward seeks
// replay the key stream), so an HTTP body built on it can be rewound. Each device keeps its
// own cipher state. Without a key it reads the file as it is.
class Rc4ReadDevice : public QIODevice {
    Q_OBJECT
public:
    // key: the key bytes (as EPRC4Cryptor::byteArr gives them); empty reads in the clear.
    Rc4ReadDevice(const QString& path, const QByteArray& key, QObject* parent = nullptr);
    ~Rc4ReadDevice() override;

    // Opens the file for reading; false (with errorString()) when it cannot be read or the key
    // is unusable.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;

    bool enciphers() const { return !m_key.isEmpty(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    QByteArray m_key;
    std::unique_ptr<rc4_cryptor> m_cipher;
};

} // namespace velune
