#include "shell/GKApplication.h"

#include "ui/EscapeCloses.h"

#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMetaObject>
#include <QWidget>

namespace velune {

GKApplication::GKApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    installQtTranslations(*this);
}

QStringList GKApplication::installQtTranslations(QCoreApplication& app)
{
    // Qt's own texts (file dialogs, sizes, standard buttons) in the program's language.
    QStringList loaded;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_zh_CN", "qtmultimedia_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue), folder) && QCoreApplication::installTranslator(translator))
            loaded << QString::fromLatin1(catalogue);
        else
            delete translator;
    }
    return loaded;
}

QString GKApplication::editingActionFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Keypad keys carry their own flag; everything else must be exactly Ctrl.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return {};
    switch (key) {
    case Qt::Key_X: return QStringLiteral("cut");
    case Qt::Key_C: return QStringLiteral("copy");
    case Qt::Key_V: return QStringLiteral("paste");
    case Qt::Key_A: return QStringLiteral("selectAll");
    default: return {};
    }
}

bool GKApplication::sendEditingAction(QObject* receiver, const QKeyEvent& event)
{
    const QString action = editingActionFor(event.key(), event.modifiers());
    if (action.isNull() || !receiver)
        return false;
    const QByteArray signature = action.toLatin1() + "()";
    if (receiver->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    return QMetaObject::invokeMethod(receiver, action.toLatin1().constData(), Qt::DirectConnection);
}

bool GKApplication::notify(QObject* receiver, QEvent* event)
{
    // Only the focused widget's own key press, so a propagated event is not acted on twice.
    if (event->type() == QEvent::KeyPress && receiver == focusWidget()) {
        if (sendEditingAction(receiver, *static_cast<QKeyEvent*>(event)))
            return true;
    }
    const bool handled = QApplication::notify(receiver, event);
    // Esc that nothing in the window took closes a secondary window.
    if (event->type() == QEvent::KeyPress && receiver->isWidgetType())
        EscapeCloses::afterKeyPress(receiver, *static_cast<QKeyEvent*>(event));
    return handled;
}

} // namespace velune
