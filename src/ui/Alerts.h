#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace velune {

// What an alert shows, for whoever answers it in tests.
struct AlertRequest {
    QString title;
    QString text;
    QStringList buttons;
    QWidget* sheetWindow = nullptr; // set for sheets
};

// The client's one form of alerts and sheets (window-modal dialogs). Answers are 1000 for the
// first button, 1001 for the second and so on. Main thread only.
class Alerts {
public:
    static constexpr int kFirstButton = 1000;
    // A question closed without a press (a logout ending its sheet, the window's close box):
    // nobody answered, so no caller acts on it.
    static constexpr int kDismissed = 0;
    using Completion = std::function<void(int response)>;
    // Answers instead of a person; an alert then shows nothing.
    using Answerer = std::function<int(const AlertRequest&)>;

    static Alerts& instance();
    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }

    void showAlert(const QString& title, const QString& text, const QString& buttonTitle);
    QMessageBox* showSheet(const QString& title, const QString& text, const QString& buttonTitle, QWidget* window);
    void showAlert(const QString& title, const QString& text, const QStringList& buttonTitles, const Completion& done);
    void showAlert(const QString& title, const QImage& icon, const QString& text, const QStringList& buttonTitles,
                   const Completion& done);
    void showSheet(const QString& title, const QString& text, const QStringList& buttonTitles, QWidget* window,
                   const Completion& done);

    // The box an alert is made of: warning style, the application's alert logo, buttons in order.
    static QMessageBox* makeBox(const QString& title, const QImage& icon, const QString& text,
                                const QStringList& buttonTitles, QWidget* parent);
    static int responseOf(const QMessageBox* box);

private:
    Answerer m_answerer;
};

} // namespace velune
