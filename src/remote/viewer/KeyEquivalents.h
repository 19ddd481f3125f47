#pragma once

#include <QAction>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace velune::vnc {

// One key combination: the characters of the key (modifiers other than Shift ignored) and
// the modifier flags of the event filter (Shift 0x20000, Control 0x40000, Option 0x80000,
// Command 0x100000; the Alt key counts as Command).
struct KeyEquivalent {
    QString characters;
    uint32_t modifiers = 0;
    bool operator==(const KeyEquivalent& o) const { return modifiers == o.modifiers && characters == o.characters; }
    QString description() const;
};
inline size_t qHash(const KeyEquivalent& k, size_t seed = 0)
{
    return qHash(k.characters, seed) + k.modifiers;
}

// The menu item of a title, depth first through submenus; null when none has it.
QAction* menuItemWithTitle(const QString& title, const QList<QAction*>& menu);

// Key combinations mapped to menu items by title.
class KeyEquivalentScenario {
public:
    // Entries of "Characters", "Modifiers" and "Title"; one without characters or title is
    // skipped, a later equal combination replaces an earlier one.
    static KeyEquivalentScenario fromPropertyList(const QVariantList& entries);
    QVariantList propertyList() const;
    QString titleFor(const KeyEquivalent& key) const { return m_titles.value(key); }
    bool isEmpty() const { return m_titles.isEmpty(); }

private:
    QHash<KeyEquivalent, QString> m_titles;
};

// Which menu commands keys stand for while a viewer window is in front, by scenario:
// "NonConnectionWindowFrontmostScenario", "ConnectionWindowFrontmostScenario" and
// "ConnectionFullscreenScenario". A key the current scenario maps runs its menu command and
// does not reach the server; every other key does. Main thread only.
class KeyEquivalentManager {
public:
    static KeyEquivalentManager& defaultManager();

    // The user's file (KeyEquivalentScenarios.plist in the application folder) or, without
    // one, the built-in scenarios.
    void loadScenarios();
    void takeScenariosFromPropertyList(const QVariantMap& scenarios);
    static QVariantMap builtInScenarios();
    void setCurrentScenarioToName(const QString& name);
    QString currentScenarioName() const { return m_currentName; }

    // A viewer window (windowed or full screen) or another window became key.
    void viewerWindowDidBecomeKey(bool fullscreen);
    void otherWindowDidBecomeKey();

    // Runs the menu command the current scenario gives the key, found in `menu`; true when
    // one ran. The item's enabled state is not consulted.
    bool performEquivalent(const KeyEquivalent& key, const QList<QAction*>& menu);

private:
    QHash<QString, KeyEquivalentScenario> m_scenarios;
    QString m_currentName;
    bool m_loaded = false;
};

} // namespace velune::vnc
