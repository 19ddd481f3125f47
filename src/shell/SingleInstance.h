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

    // True for the first instance (it now listens); false when another one runs and was told
    // to come forward.
    bool claim();
    QString serverName() const { return m_serverName; }

signals:
    // Another start asked this instance to come forward.
    void reopenRequested();

private:
    bool tellRunningInstance();

    QString m_serverName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace velune
