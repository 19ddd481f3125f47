#pragma once

#include "model/ModelServices.h"

#include <QFrame>
#include <QPointer>
#include <QRect>

class QTextBrowser;

namespace velune {

class RichText;
class VLChatWebController;

// The popover with the text of a quoted message. A click on it opens the picture preview when
// the quoted message holds pictures.
class VLLookReplyMsgDetailVC : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 264;
    static constexpr int kTextWidth = 232;
    static constexpr int kPadding = 32;

    explicit VLLookReplyMsgDetailVC(QWidget* parent = nullptr);

    void setText(const RichText& text);
    QString plainText() const;
    void showBigImage();

    QTextBrowser* textView = nullptr;
    MTMessageEntityPtr message;
    QPointer<VLChatWebController> wkWebView;
    // Where it was placed last, in the web view's coordinates.
    QRect anchorRect;
    bool opensRight = false;

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace velune
