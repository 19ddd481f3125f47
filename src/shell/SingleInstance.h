#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace velune {

// One running client per application folder: the first start listens on a local socket, a
// later start tells it to come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& appFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        First,       // this start runs the client (and listens for later ones)
        ToldRunning, // another client runs on the folder and was told to come forward
        Unreachable, // another client holds the folder but does not answer: this start must end
    };
    Claim claim();
    QString serverName() const { return m_serverName; }
    // How long a later start tries to reach the running client (5 s unless a test says less).
    void setContactTimeout(int ms) { m_contactTimeoutMs = ms; }
    // What the user is told when the running client cannot be reached.
    static QString unreachableText();

signals:
    // Another start asked this instance to come forward.
    void reopenRequested();

private:
    bool tellRunningInstance();

    QString m_serverName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    int m_contactTimeoutMs = 5000;
};

} // namespace velune
