/*
 * Supplies a bare main window whose single label shows a placeholder text and, after login, the
 * user's name. The class is local to its source, so callers get it from makeMainWindowPlaceholder
 * and use it through MainWindowHost.
 */
#include "shell/MainWindowHost.h"

#include "shell/ShellTexts.h"
#include "web/UserData.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace velune {

namespace {

class VLMainWindowPlaceholder : public MainWindowHost {
public:
    VLMainWindowPlaceholder()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("GKMainWindowController"));
        m_window->setWindowTitle(QStringLiteral("Velune"));
        m_window->resize(960, 640);
        auto* layout = new QVBoxLayout(m_window.get());
        // The window owns the label as its Qt parent, so m_label is valid only as long as
        // m_window.
        m_label = new QLabel(m_window.get());
        m_label->setObjectName(QStringLiteral("signedInLabel"));
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
    }

    QWidget* window() override { return m_window.get(); }
    QString windowKey() const override { return QStringLiteral("GKMainWindowController"); }

    void showChatAfterLogin() override
    {
        const UserData& user = UserData::instance();
        // cRealName wins over cUserName; with both empty, the placeholder text stands alone
        // without the colon.
        const QString name = user.cRealName.isEmpty() ? user.cUserName : user.cRealName;
        m_label->setText(name.isEmpty() ? ShellTexts::kMainWindowPlaceholder
                                        : ShellTexts::kMainWindowPlaceholder + QStringLiteral("：") + name);
    }

private:
    std::unique_ptr<QWidget> m_window;
    QLabel* m_label = nullptr;
};

} // namespace

std::unique_ptr<MainWindowHost> makeMainWindowPlaceholder()
{
    return std::make_unique<VLMainWindowPlaceholder>();
}

} // namespace velune
