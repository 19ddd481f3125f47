/*
 * Builds message boxes and turns the way they were closed into one number for the caller. Alerts
 * block in their own event loop and answer before the call returns; sheets open, return at once
 * and answer when they finish. Both consult the answerer first, and when one is set no box is
 * made. The button order given to makeBox is the order responseOf counts in.
 */
#include "ui/Alerts.h"
#include "ui/PeerText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>

namespace velune {

Alerts& Alerts::instance()
{
    static Alerts alerts;
    return alerts;
}

QMessageBox* Alerts::makeBox(const QString& title, const QImage& icon, const QString& text,
                             const QStringList& buttonTitles, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    // If the logo cannot be loaded either, the standard warning icon set above stays.
    const QImage logo = icon.isNull() ? QImage(QStringLiteral(":/images/commonIconAlertLogo.png")) : icon;
    if (!logo.isNull())
        box->setIconPixmap(QPixmap::fromImage(logo).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Alerts name chats, people and files, and carry what pages and servers say: text only.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(text);
    // The box's format does not reach the label the informative text is made with.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // One shared role keeps the buttons in list order; mixed roles would let the platform
    // rearrange them and shift the answers.
    for (const QString& button : buttonTitles)
        box->addButton(peertext::mnemonicSafe(button), QMessageBox::ActionRole);
    return box;
}

// With three buttons, pressing the second gives index 1 and so 1001; Escape gives index -1 and so
// 0.
int Alerts::responseOf(const QMessageBox* box)
{
    const QList<QAbstractButton*> buttons = box->buttons();
    if (const int index = buttons.indexOf(box->clickedButton()); index >= 0)
        return kFirstButton + index;
    // Closed without a press: a notice with one button was seen, a question was not answered.
    return buttons.size() == 1 ? kFirstButton : kDismissed;
}

void Alerts::showAlert(const QString& title, const QString& text, const QString& buttonTitle)
{
    showAlert(title, QImage(), text, QStringList{buttonTitle}, {});
}

void Alerts::showAlert(const QString& title, const QString& text, const QStringList& buttonTitles, const Completion& done)
{
    showAlert(title, QImage(), text, buttonTitles, done);
}

void Alerts::showAlert(const QString& title, const QImage& icon, const QString& text, const QStringList& buttonTitles,
                       const Completion& done)
{
    if (m_answerer) {
        // The null window tells the answerer that this is an alert and not a sheet.
        const int response = m_answerer(AlertRequest{title, text, buttonTitles, nullptr});
        if (done)
            done(response);
        return;
    }
    QMessageBox* box = makeBox(title, icon, text, buttonTitles, nullptr);
    box->exec();
    // Read before the delete, since it needs the box; done runs afterwards and may open another
    // alert.
    const int response = responseOf(box);
    delete box;
    if (done)
        done(response);
}

// Returns null when an answerer took the call. Otherwise the box deletes itself on closing, so a
// caller that keeps the pointer needs a guarded one.
QMessageBox* Alerts::showSheet(const QString& title, const QString& text, const QString& buttonTitle, QWidget* window)
{
    if (m_answerer) {
        m_answerer(AlertRequest{title, text, QStringList{buttonTitle}, window});
        return nullptr;
    }
    QMessageBox* box = makeBox(title, QImage(), text, QStringList{buttonTitle}, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal needs a parent to block; without one the whole application is blocked.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    return box;
}

void Alerts::showSheet(const QString& title, const QString& text, const QStringList& buttonTitles, QWidget* window,
                       const Completion& done)
{
    if (m_answerer) {
        const int response = m_answerer(AlertRequest{title, text, buttonTitles, window});
        if (done)
            done(response);
        return;
    }
    QMessageBox* box = makeBox(title, QImage(), text, buttonTitles, window);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The box is also the context, so the handler is dropped if the box is destroyed with its
    // window.
    QObject::connect(box, &QMessageBox::finished, box, [box, done](int) {
        const int response = responseOf(box);
        // The box is still emitting finished here, so it may not be deleted on the spot.
        box->deleteLater();
        if (done)
            done(response);
    });
    box->open();
}

} // namespace velune
