#pragma once

#include "core/text/RichText.h"
#include "model/ModelServices.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace velune {

class VLDefaultAvatorImageView;

// A single line of attributed text (emotions as images), ending in "…" at the trailing edge.
class RichTextLabel : public QWidget {
public:
    explicit RichTextLabel(QWidget* parent = nullptr);
    void setAttributedString(const RichText& text);
    const RichText& attributedString() const { return m_text; }
    QString plainText() const { return m_text.string(); }
    void setTextColor(const QColor& colour) { m_colour = colour; update(); }
    QColor textColor() const { return m_colour; }
    // True when the text is wider than the label and ends in "…".
    bool isCut() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RichText m_text;
    QColor m_colour;
};

// One session in the recent-sessions list: avatar, name with a group-kind badge, pinned mark,
// summary of the last message, time, unread badge or mute icon, and a delete button while the
// mouse is over the row.
class GKRecentContactsCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 70;
    static inline const QColor kMarkColour = QColor(254, 134, 4);

    explicit GKRecentContactsCell(QWidget* parent = nullptr);

    // Draws the whole row for the session. The list sets isSelected first.
    void configeCellWithObject(const MTSessionEntityPtr& session);
    // The summary of the last message; writes the display text back into lastMsg and, for
    // single sessions, what the message tells of the peer.
    static QString setLastStringWithSession(MTSessionEntity& session);
    // How many texts of last messages were read as JSON: each session's once while it holds them.
    static int lastMessagesRead();
    static RichText drafContentByAttStr(const RichText& draft);
    void setTimeStamp(quint64 seconds);

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }
    void setDelSessionBlock(std::function<void()> block) { m_delSessionBlock = std::move(block); }
    void clickDelSession();

    // The session the row shows now; late look-ups check it before they touch the row.
    QString sessionID() const { return m_sessionID; }

    // What tests and the list read.
    QString nameText() const { return m_name->text(); }
    QString groupBadgeImage() const { return m_groupBadgeName; }
    int nameTrailing() const { return m_nameTrailing; }
    bool isPinnedShown() const { return !m_topIcon->isHidden(); }
    const RichText& summary() const { return m_lastMessage->attributedString(); }
    QString summaryText() const { return m_lastMessage->plainText(); }
    const RichTextLabel* summaryLabel() const { return m_lastMessage; }
    QColor summaryColor() const { return m_lastMessage->textColor(); }
    QString timeText() const { return m_time->text(); }
    int timeWidth() const { return m_time->width(); }
    bool isUnreadShown() const { return !m_unread->isHidden(); }
    QString unreadText() const { return m_unread->text(); }
    int unreadWidth() const { return m_unread->width(); }
    bool isMuteIconShown() const { return !m_shieldIcon->isHidden(); }
    QString muteIconName() const { return m_shieldIconName; }
    bool isDeleteButtonShown() const { return !m_delete->isHidden(); }
    QString deleteButtonImage() const { return m_deleteImageName; }
    VLDefaultAvatorImageView* avatar() const { return m_avatar; }

    void customCouseEntered(QObject* owner);
    void customCouseExited(QObject* owner);

    // Unread badge text: "99+" above 98.
    static QString unreadBadgeText(quint64 count);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setNameAvatarAndBadge(const MTSessionEntityPtr& session);
    void setSessionAvatar(const MTSessionEntity& session);
    void setGroupBadge(const QString& image);
    void setShieldIcon(const QString& name);
    void setDeleteImage(const QString& name);
    void layoutRow();

    VLDefaultAvatorImageView* m_avatar;
    QLabel* m_name;
    QLabel* m_groupBadge;
    QLabel* m_topIcon;
    RichTextLabel* m_lastMessage;
    QLabel* m_time;
    QLabel* m_unread;
    QLabel* m_shieldIcon;
    QPushButton* m_delete;
    QString m_groupBadgeName;
    QString m_shieldIconName;
    QString m_deleteImageName;
    // What the avatar was last set from.
    QStringList m_avatarSource;
    int m_nameTrailing = 3;
    bool m_isSelected = false;
    QString m_sessionID;
    std::function<void()> m_delSessionBlock;
};

} // namespace velune
