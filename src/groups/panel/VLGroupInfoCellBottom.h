#pragma once

#include "groups/panel/GroupPanelLayout.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velune {

// The last row of the information panel: the group's kind and the switches and rows the kind
// and the user's role allow (pin, mute, private group, managers, review mode, only managers
// invite, clear history, a manager leaving); for a one-to-one chat only pin, mute and clear
// history. It sends the mute, privacy and invitation changes itself and puts a switch back
// when its change fails; the other rows are announced for the panel and the chat pane.
class VLGroupInfoCellBottom : public QWidget {
    Q_OBJECT
public:
    explicit VLGroupInfoCellBottom(QWidget* parent = nullptr);
    ~VLGroupInfoCellBottom() override;

    // The panel's private-group decision, given before the rest.
    void setPrivacyRow(bool shown, bool on);
    void setSession(const MTSessionEntityPtr& session) { m_session = session; }
    void setGroupEntity(const MTGroupEntityPtr& group);
    void setShowUser(const MTUserEntityPtr& user);
    // The manager-quit row's action belongs to the panel.
    std::function<void()> clickManagerQuitGroup;

    void clickSetTopBtn();
    void clickMessageNotRecept();
    void clickPricacyBtn();
    void clickShowManagersList();
    void clickShowReviewMode();
    void clickJustManagerAddMember();
    void clickInternelGroup();
    void clickClearMessage();

    void updateManagers();
    void updateReviewMode(bool announce);
    static QString reviewModeText(qint64 gaudit);
    static QString typeText(quint64 type);

    // Rows by name: "type", "reminder", "top", "shield", "privacy", "managers", "review",
    // "invite", "clear", "managerQuit".
    QWidget* row(const QString& name) const;
    QStringList visibleRows() const;
    QPushButton* switchButton(const QString& name) const;
    QLabel* typeLabel() const { return m_typeText; }
    QLabel* managersCountLabel() const { return m_managersCount; }
    QLabel* managersNamesLabel() const { return m_managersNames; }
    QLabel* reviewLabel() const { return m_reviewText; }
    bool isSetTop() const { return m_isSetTop; }
    bool isNotReceptMessage() const { return m_isNotReceptMessage; }

private:
    QWidget* addRow(const QString& name, const QString& title);
    QPushButton* addSwitch(const QString& rowName);
    void setSwitch(const QString& name, bool on);
    void fillTopAndShield();
    QString sessionId() const;
    void postRowClick(const QString& notification);
    bool groupManager() const;

    MTSessionEntityPtr m_session;
    MTGroupEntityPtr m_groupEntity;
    MTUserEntityPtr m_showUser;
    bool m_isSetTop = false;
    bool m_isNotReceptMessage = false;
    QMap<QString, QWidget*> m_rows;
    QMap<QString, QPushButton*> m_switches;
    QLabel* m_typeText = nullptr;
    QPushButton* m_typeArrow = nullptr;
    QLabel* m_managersCount = nullptr;
    QLabel* m_managersNames = nullptr;
    QLabel* m_reviewText = nullptr;
    QPushButton* m_reviewArrow = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
