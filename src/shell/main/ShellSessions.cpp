#include "shell/main/ShellSessions.h"

#include "model/MTSessionEntity.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace velune {

namespace {
ShellSessions* g_sessions = nullptr;
ShellChatPanes* g_panes = nullptr;

// Until the chat subsystem provides its panes: a pane that names its session.
class PlainChatPane : public QWidget {
public:
    explicit PlainChatPane(const MTSessionEntityPtr& session)
    {
        setObjectName(QStringLiteral("chatPane"));
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(session ? session->name() : QString(), this);
        title->setObjectName(QStringLiteral("chatTitle"));
        QFont font = title->font();
        font.setPointSize(15);
        title->setFont(font);
        layout->addWidget(title);
        layout->addStretch();
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
};
} // namespace

ShellSessions& ShellSessions::instance()
{
    static ShellSessions empty;
    return g_sessions ? *g_sessions : empty;
}

void ShellSessions::setInstance(ShellSessions* sessions)
{
    g_sessions = sessions;
}

QString ShellSessions::jumpToNextSessionFromSessionId(const QString& id) const
{
    const QStringList ids = sessions();
    if (ids.size() < 2)
        return {};
    const qsizetype at = ids.indexOf(id);
    if (at < 0)
        return {};
    return at + 1 < ids.size() ? ids.at(at + 1) : ids.at(at - 1);
}

ShellChatPanes& ShellChatPanes::instance()
{
    static ShellChatPanes plain;
    return g_panes ? *g_panes : plain;
}

void ShellChatPanes::setInstance(ShellChatPanes* panes)
{
    g_panes = panes;
}

QWidget* ShellChatPanes::openChattingWindowForSessionID(const QString& id)
{
    return m_panes.value(id);
}

QWidget* ShellChatPanes::createPaneForSession(const MTSessionEntityPtr& session)
{
    if (!session)
        return nullptr;
    QWidget* pane = new PlainChatPane(session);
    removeChattingWindowForSessionID(session->sessionID());
    m_panes.insert(session->sessionID(), pane);
    return pane;
}

RichText ShellChatPanes::draftForSessionID(const QString&) const
{
    return {};
}

void ShellChatPanes::removeChattingWindowForSessionID(const QString& id)
{
    if (QWidget* pane = m_panes.take(id))
        pane->deleteLater();
}

void ShellChatPanes::removeAllChattingController()
{
    for (QWidget* pane : std::as_const(m_panes))
        pane->deleteLater();
    m_panes.clear();
}

} // namespace velune
