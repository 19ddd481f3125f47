#pragma once

#include "meetings/RTCMeettingModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velune {

class VLDefaultAvatorImageView;

// One row of the meeting's member list: avatar, name, a badge for the initiator or for an
// invited member, a phone mark for mobile members and, for the initiator, a remove button on
// invited rows. Reused for other members: every setModel() starts from a clean row.
class VLConferenceListCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit VLConferenceListCell(QWidget* parent = nullptr);

    void setModel(const GKMTUserModelPtr& entry);
    const GKMTUserModelPtr& model() const { return m_model; }
    void deleteUserClick();
    // The removal runs: the button is off and the spinner turns until the row is filled again.
    void showRemoving();

    std::function<void(const QString& uid)> deleteClick;

    QLabel* nameLab() const { return m_nameLab; }
    QLabel* waitLab() const { return m_waitLab; }
    QPushButton* removeBtn() const { return m_removeBtn; }
    VLDefaultAvatorImageView* iconImgV() const { return m_icon; }
    QLabel* phoneImgV() const { return m_phone; }
    QProgressBar* prIndicat() const { return m_spinner; }
    int badgeWidth() const { return m_badgeWidth; }
    int badgeTrailing() const { return m_badgeTrailing; }

    // The list's name of a user: 9 characters or more become the first 8 and "...".
    static QString rowName(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBadge();

    GKMTUserModelPtr m_model;
    VLDefaultAvatorImageView* m_icon = nullptr;
    QLabel* m_nameLab = nullptr;
    QLabel* m_waitLab = nullptr;
    QLabel* m_phone = nullptr;
    QPushButton* m_removeBtn = nullptr;
    QProgressBar* m_spinner = nullptr;
    int m_badgeWidth = 0;
    int m_badgeTrailing = 20;
};

} // namespace velune
