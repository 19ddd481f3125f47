#pragma once

#include <QWidget>

class QLabel;

namespace velune {

class VLConferenceMainController;

// The running meeting's window: a title bar with the meeting's name over the content
// (VLConferenceMainController). Its close button asks through the hang-up sheet; only the
// meeting controller closes the window, when the meeting ends.
class VLConferenceMainWinCon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 22;

    explicit VLConferenceMainWinCon(QWidget* parent = nullptr);

    void refreshData();
    void refreshTableView();
    void setRemoteVoiceProgress(const QString& kitUserId, int volume);
    // Closes for good (the meeting ended).
    void closeWindow();

    VLConferenceMainController* controller() const { return m_controller; }
    QString titleText() const { return m_titleText; }
    void setTitleText(const QString& text) { m_titleText = text; }
    QWidget* titleBar() const { return m_titleBar; }
    QLabel* titleLabel() const { return m_title; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    VLConferenceMainController* m_controller = nullptr;
    QWidget* m_titleBar = nullptr;
    QLabel* m_title = nullptr;
    QString m_titleText;
    bool m_closing = false;
};

} // namespace velune
