#pragma once

#include "contacts/UserDetailsViewController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace velune {

// The person-card window: a fresh user details card near the mouse, 345 points wide and 445
// high for a person with companies, 280 without.
class VLPersonalInfoWindowC : public QWidget {
    Q_OBJECT
public:
    static inline const QString kWindowKey = QStringLiteral("VLPersonalInfoWindowC");
    static constexpr int kWidth = 345;
    static constexpr int kTallHeight = 445;
    static constexpr int kShortHeight = 280;

    explicit VLPersonalInfoWindowC(QWidget* parent = nullptr);
    UserDetailsViewController* userContentViewController() const { return m_card; }
    // Replaces the card with a new one for the user.
    void showCard(const MTUserEntityPtr& user, int height, UserDetailsDelegate* delegate);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    UserDetailsViewController* m_card = nullptr;
};

// Hands a person to the main window's person card, from anywhere in the client.
class GKUserInfoManager {
public:
    static GKUserInfoManager& instance();
    // No user shows nothing.
    void showUser(const MTUserEntityPtr& user, QObject* context = nullptr);
    // The main window's operation; the contacts' wiring sets it.
    void setShowWindow(std::function<void(const MTUserEntityPtr&)> show) { m_show = std::move(show); }

private:
    std::function<void(const MTUserEntityPtr&)> m_show;
};

// The height of a person card: taller with company rows.
int personCardHeight(const MTUserEntityPtr& user);

// The built-in service account and its "shake" action, which shows a user's card.
class GKServiceAccountModule {
public:
    static GKServiceAccountModule& shareInstance();
    bool isServiceAccount(const QString& id) const;
    static bool regcognizeTheAction(const QString& text);
    static QString recognizeTheContent(const QString& text);
    void performTheAction(int action, const QString& content);
    void sendAlmanac() {}
    void sendBang() {}

private:
    void p_performActionBangWithContent(const QString& imId);
    QStringList m_serviceAccountArray{QStringLiteral("11m2ec4")};
};

} // namespace velune
