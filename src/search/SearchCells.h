#pragma once

#include "model/ModelServices.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velune {

class VLDefaultAvatorImageView;

class GKSearchMoreCellDelegate {
public:
    virtual ~GKSearchMoreCellDelegate() = default;
    virtual void moreDataClick(const QString& title) = 0;
};

// The header row of a section: its title and, beyond three results, the expand button.
class GKSearchMoreCell : public QWidget {
    Q_OBJECT
public:
    explicit GKSearchMoreCell(QWidget* parent = nullptr);
    void setTitle(const QString& title, qint64 count, qint64 shown);
    void setDelegate(GKSearchMoreCellDelegate* delegate) { m_delegate = delegate; }
    void moreDataClick();

    QLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* moreBtn() const { return m_moreBtn; }
    const QString& title() const { return m_title; }

private:
    QLabel* m_titleLabel;
    QPushButton* m_moreBtn;
    QString m_title;
    qint64 m_count = 0;
    GKSearchMoreCellDelegate* m_delegate = nullptr;
};

// One result: a round avatar and one or two lines with the key highlighted.
class GKSearchResultCell : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCutLimit = 145;
    static constexpr double kCutTail = 80;

    explicit GKSearchResultCell(QWidget* parent = nullptr);

    void configeWithFriendUser(const MTUserEntityPtr& user, const QString& key);
    void configeWithEmployeeUser(const MTUserEntityPtr& user, const QString& key);
    void configeWithGroupUser(const MTGroupEntityPtr& group, const QString& key);
    void configeWithMessageArr(quint64 count, const MTMessageEntityPtr& message, const QString& key);
    void configeWithSystemNotifications(const MTSessionEntityPtr& session, const QString& key);

    // The text cut so that the first hit shows, measured in the detail line's font.
    QString handelHighlightStr(const QString& text, const QString& key) const;

    QLabel* nameTextField() const { return m_name; }
    QLabel* employeeNameLabel() const { return m_employeeName; }
    QLabel* departmentLabel() const { return m_department; }
    VLDefaultAvatorImageView* avatarImageView() const { return m_avatar; }

private:
    void prepareAvatar();
    void singleLine(const QString& html);
    void twoLines(const QString& first, const QString& second);

    VLDefaultAvatorImageView* m_avatar;
    QLabel* m_name;
    QLabel* m_employeeName;
    QLabel* m_department;
    quint64 m_configuration = 0;
};

} // namespace velune
