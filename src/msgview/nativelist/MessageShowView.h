#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;

namespace velune {

class MessageShowView;

// What the owner of a native message list answers.
class MessageShowViewLoadDelegate {
public:
    virtual ~MessageShowViewLoadDelegate() = default;
    // Load the next older messages, then call loadMessageFinishForCount.
    virtual void touchToRefresh() = 0;
    // A person picked in the name menu: 0 start a chat, 1 view the profile.
    virtual void messageShowViewSelectTheUserID(MessageShowView* view, const QString& userId, int operation) = 0;
};

// A message list drawn with widgets: each message view sits in a bubble, after an optional
// centred time line and, for other people, an avatar and a name button. A button on top (or a
// pull past the top) loads older messages. The owner builds and sizes the message views.
class MessageShowView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double kTopGap = 30;
    static constexpr double kFirstBubbleY = 50;
    static constexpr double kBubbleGap = 20;
    static constexpr double kBubblePadding = 8;
    static constexpr double kNearEnd = 40;
    static inline const QString kUnknownName = QStringLiteral("!@#Unknow#@!");
    static inline const QString kLoadMore = QStringLiteral("点击或下拉加载更多消息");
    static inline const QString kNoMore = QStringLiteral("没有历史消息了");

    explicit MessageShowView(QWidget* parent = nullptr);

    MessageShowViewLoadDelegate* loadDelegate = nullptr;
    // The avatar of a sender (the roster's by default): a path or URL the avatar view loads.
    std::function<QString(const QString& userId)> avatarOf;

    // 0: bubbles of others at x 35; 1: at x 15; other values change nothing.
    void setType(int type);
    void addMessageViewOnTail(QWidget* messageView, bool atLeft, const QString& name, const QString& time,
                              bool forceScroll, const QString& userId);
    void addMessageViewOnHead(const QList<QWidget*>& views, const QList<bool>& atLefts, const QStringList& names,
                              const QStringList& times, const QStringList& userIds);
    void addHintWithContent(const QString& text);
    void loadMessageFinishForCount(int count);
    void clickTheLoadHistoryButton();
    void scrollToDocumentEnd();
    bool isScrollBottom() const;
    void needShowNewMsgBtn(bool show);
    // The name button of a message was clicked; the menu's pick then goes to the delegate.
    void clickTheNameButton(QPushButton* button);
    void selectTheMenuItem(int tag);
    // A message view changed its content size (an attachment loaded): its bubble follows and
    // everything below it moves.
    void messageViewDidResize(QWidget* messageView, const QSize& content);

    double bottom() const { return m_bottom; }
    double bubbleLeftGap() const { return m_bubbleLeftGap; }
    bool documentBeginAddGap() const { return m_documentBeginAddGap; }
    const QString& operationUserID() const { return m_operationUserID; }
    QPushButton* loadHistoryButton() const { return m_loadHistory; }
    QPushButton* showNewMsgBtn() const { return m_newMessages; }
    QWidget* documentView() const { return m_document; }
    QMenu* userOperationMenu();
    // The bubble holding a message view.
    static QWidget* bubbleOf(QWidget* messageView);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double distanceFromEnd() const;
    void append(QWidget* messageView, bool atLeft, const QString& name, const QString& time, const QString& userId);
    QLabel* timeLine(const QString& text);
    void setDocumentHeight(double height);
    void subviewsBelow(double y, double delta);

    QWidget* m_document;
    QPushButton* m_loadHistory;
    QPushButton* m_newMessages;
    QPointer<QMenu> m_menu;
    double m_bottom = kTopGap;
    double m_bubbleLeftGap = 35;
    bool m_documentBeginAddGap = true;
    double m_oldDocumentHeight = 0;
    QString m_operationUserID;
};

} // namespace velune
