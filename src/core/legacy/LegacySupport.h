#pragma once

#include "core/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace velune {

class GKWatchDelegate {
public:
    virtual ~GKWatchDelegate() = default;
    virtual void OnWatchHandle(int value) = 0;
};

// Watches one notification name that it posts itself and tells its delegate.
class GKWatch : public QObject {
    Q_OBJECT
public:
    explicit GKWatch(const QString& name) { initWatch(name); }
    ~GKWatch() override;

    void initWatch(const QString& name);
    // The observer joins the list and becomes the delegate; the selector is not used.
    void addWatch(GKWatchDelegate* observer, const char* selector = nullptr);
    void uiNotify(quint32 value = 0);
    void onWatchNotify(const Notification& note);

    const std::vector<GKWatchDelegate*>& observers() const { return m_observers; }

private:
    QString m_name;
    std::vector<GKWatchDelegate*> m_observers;
    GKWatchDelegate* m_delegate = nullptr;
};

// Names crash-report files; reporting itself is not done.
class CrashReportManager {
public:
    static CrashReportManager& instance();

    // Kept from the first call on.
    QString applicationSupportDirectory();
    // "<machine UUID>-<yyyyMMddHHmmss>.crash"
    QString crashFileName() const;
    // The machine's id in UUID form, upper case.
    static QString platformUUID();

    void checkAndSendCrashReport() {}
    void handleCrashReport(const std::function<void()>&, const std::function<void()>&) {}
    void uploadTheCrashReport(const QString&, const std::function<void()>&, const std::function<void()>&) {}

private:
    CrashReportManager() = default;
    QString m_folder;
};

class GKCommonApi {
public:
    // The shared sound player; installed by the shell.
    static void setSoundPlayer(std::function<void(const QString& nameOrPath)> player);
    static void playSound(const QString& nameOrPath);
    static bool hasSoundPlayer();
};

} // namespace velune
