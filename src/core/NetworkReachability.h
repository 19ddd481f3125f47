#pragma once

#include <QObject>

#include <memory>

namespace velune {

// Reachability of the network, behind a seam: the platform layer installs a real backend,
// tests install their own.
class NetworkReachability : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, NotReachable, ViaWWAN, ViaWiFi };

    class Backend {
    public:
        virtual ~Backend() = default;
        virtual Status currentStatus() const = 0;
        // The backend calls this whenever the platform reports something; the monitor passes
        // it on only when the status it maps to changed.
        std::function<void()> changed;
    };

    static NetworkReachability& sharedMonitor();
    void setBackend(std::unique_ptr<Backend> backend);
    Status currentStatus() const;
    // How many reports the backend has made, changed or not (diagnostics).
    int backendReports() const { return m_reports; }

    // Also posted through the notification centre under this name.
    static const char* const kChangedNotification;

signals:
    void statusChanged();

private:
    void onBackendChanged();
    void announce();
    std::unique_ptr<Backend> m_backend;
    Status m_announced = Status::Unknown;
    int m_reports = 0;
};

// A backend that reports what it is told; the default until the platform installs one.
class ManualReachabilityBackend : public NetworkReachability::Backend {
public:
    explicit ManualReachabilityBackend(NetworkReachability::Status status = NetworkReachability::Status::Unknown)
        : m_status(status) {}
    NetworkReachability::Status currentStatus() const override { return m_status; }
    void setStatus(NetworkReachability::Status status)
    {
        m_status = status;
        if (changed)
            changed();
    }

private:
    NetworkReachability::Status m_status;
};

} // namespace velune
