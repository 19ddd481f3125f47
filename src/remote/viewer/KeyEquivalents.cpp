/*
 * Key combinations are resolved to menu item titles, and the titles to actions, at the moment a
 * key is pressed. The manager keeps scenarios by name and loads them on first use, from the user's
 * property list or else from the built-in table. Window changes merely switch the current name;
 * performEquivalent then looks the combination up in that scenario, searches the given menu for
 * the title and triggers the item. Its result tells the caller whether the key was used up.
 */
#include "remote/viewer/KeyEquivalents.h"

#include "core/AppFolder.h"
#include "core/Plist.h"

#include <QFile>
#include <QMenu>

namespace velune::vnc {

QString KeyEquivalent::description() const
{
    // Ctrl+Alt+Shift with F reads "0x00160000(F)".
    return QStringLiteral("0x%1(%2)").arg(modifiers, 8, 16, QLatin1Char('0')).arg(characters);
}

QAction* menuItemWithTitle(const QString& title, const QList<QAction*>& menu)
{
    for (QAction* item : menu) {
        // The text must match exactly, including an ampersand that marks a mnemonic. An item is
        // compared before its own submenu is searched, so the first match in menu order wins.
        if (item->text() == title)
            return item;
        if (QMenu* sub = item->menu())
            if (QAction* found = menuItemWithTitle(title, sub->actions()))
                return found;
    }
    return nullptr;
}

KeyEquivalentScenario KeyEquivalentScenario::fromPropertyList(const QVariantList& entries)
{
    KeyEquivalentScenario s;
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        const QString characters = e.value(QStringLiteral("Characters")).toString();
        const QString title = e.value(QStringLiteral("Title")).toString();
        if (characters.isEmpty() || title.isEmpty())
            continue;
        // An entry without "Modifiers" gets 0 and so stands for the bare key.
        s.m_titles.insert({characters, uint32_t(e.value(QStringLiteral("Modifiers")).toLongLong())}, title);
    }
    return s;
}

QVariantList KeyEquivalentScenario::propertyList() const
{
    QVariantList out;
    // The hash has no defined order, so the entries may come out in another order than they were
    // read.
    for (auto it = m_titles.cbegin(); it != m_titles.cend(); ++it)
        out.append(QVariantMap{{QStringLiteral("Characters"), it.key().characters},
                               {QStringLiteral("Modifiers"), qlonglong(it.key().modifiers)},
                               {QStringLiteral("Title"), it.value()}});
    return out;
}

KeyEquivalentManager& KeyEquivalentManager::defaultManager()
{
    static KeyEquivalentManager manager;
    return manager;
}

QVariantMap KeyEquivalentManager::builtInScenarios()
{
    // Ctrl+Alt+Shift with a letter: a combination remote desktops hardly ever need.
    const qlonglong ctrlAltShift = 0x40000 | 0x100000 | 0x20000;
    // These titles have to equal the texts of the viewer's menu items; renaming an item there
    // without changing it here leaves its shortcut without effect.
    const QVariantList viewer{
        QVariantMap{{"Characters", "F"}, {"Modifiers", ctrlAltShift}, {"Title", QStringLiteral("全屏")}},
        QVariantMap{{"Characters", "V"}, {"Modifiers", ctrlAltShift}, {"Title", QStringLiteral("粘贴到远程")}},
    };
    // The first scenario is present but maps nothing, so with another window in front no
    // combination runs a command.
    return {{QStringLiteral("NonConnectionWindowFrontmostScenario"), QVariantList{}},
            {QStringLiteral("ConnectionWindowFrontmostScenario"), viewer},
            {QStringLiteral("ConnectionFullscreenScenario"), viewer}};
}

void KeyEquivalentManager::loadScenarios()
{
    m_loaded = true;
    const QString path = applicationSupportDirectory() + QStringLiteral("/KeyEquivalentScenarios.plist");
    if (QFile::exists(path))
        takeScenariosFromPropertyList(readPlist(path).toMap());
    // The test is on the outcome, not on the file: a file that yields no scenarios also leads to
    // the built-in ones. Scenarios handed over before loading keep the built-in ones out as well.
    if (m_scenarios.isEmpty())
        takeScenariosFromPropertyList(builtInScenarios());
}

void KeyEquivalentManager::takeScenariosFromPropertyList(const QVariantMap& scenarios)
{
    // A scenario of the same name is replaced as a whole; its old combinations are not merged with
    // the new.
    for (auto it = scenarios.cbegin(); it != scenarios.cend(); ++it)
        m_scenarios.insert(it.key(), KeyEquivalentScenario::fromPropertyList(it.value().toList()));
}

void KeyEquivalentManager::setCurrentScenarioToName(const QString& name)
{
    if (!m_loaded)
        loadScenarios();
    m_currentName = name;
}

void KeyEquivalentManager::viewerWindowDidBecomeKey(bool fullscreen)
{
    setCurrentScenarioToName(fullscreen ? QStringLiteral("ConnectionFullscreenScenario")
                                        : QStringLiteral("ConnectionWindowFrontmostScenario"));
}

void KeyEquivalentManager::otherWindowDidBecomeKey()
{
    setCurrentScenarioToName(QStringLiteral("NonConnectionWindowFrontmostScenario"));
}

bool KeyEquivalentManager::performEquivalent(const KeyEquivalent& key, const QList<QAction*>& menu)
{
    // A key may arrive before a window change has triggered loading.
    if (!m_loaded)
        loadScenarios();
    const auto scenario = m_scenarios.constFind(m_currentName);
    if (scenario == m_scenarios.constEnd())
        return false;
    const QString title = scenario->titleFor(key);
    // An unmapped combination and a title absent from the menu both end in false, which lets
    // RFBView pass the key on to the event filter.
    QAction* item = title.isEmpty() ? nullptr : menuItemWithTitle(title, menu);
    if (!item)
        return false;
    item->trigger();
    return true;
}

} // namespace velune::vnc
