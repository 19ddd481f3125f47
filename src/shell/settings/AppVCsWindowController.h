#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

#include <functional>

class QFormLayout;
class QVBoxLayout;

namespace velune {

class ShortcutRecorder;
class VLSettingWindowC;

// The preference controls both preference windows carry, and how they read and write the
// preferences: the send key and the recorders go into a form, the two boxes under it.
struct PreferenceControls {
    QComboBox* sendKey = nullptr;
    QCheckBox* sound = nullptr;
    QCheckBox* bubble = nullptr;
    ShortcutRecorder* capture = nullptr;
    ShortcutRecorder* showWindow = nullptr;

    void build(QFormLayout* shortcuts, QVBoxLayout* notify, QWidget* owner, const std::function<void()>& changed);
    void load() const;
    void save() const;
};

// A preferences window with a toolbar of panes: it collects pane views with labels and icons,
// builds the toolbar, switches panes and fits the window to the pane shown. A pane's
// identifier is its label. Main thread only.
class SetUpWindowController : public QWidget {
public:
    explicit SetUpWindowController(QWidget* parent = nullptr);

    // 2 labels only, 3 icons only, anything else icons and labels; set before the first showing.
    void setToolbarDisplayMode(int mode) { m_toolbarDisplayMode = mode; }
    int toolbarDisplayMode() const { return m_toolbarDisplayMode; }

    void addView(QWidget* view, const QString& label, const QString& imageName);
    // Builds the toolbar once and shows the first pane.
    void showMyWindow();
    void displayViewForIdentifier(const QString& identifier, bool animate);
    QString shownIdentifier() const { return m_shown; }
    QToolBar* toolbar() const { return m_toolbar; }
    const QStringList& toolbarIdentifiers() const { return m_toolbarIdentifiers; }
    QAction* toolbarItem(const QString& identifier) const { return m_toolbarItems.value(identifier); }

protected:
    // Subclasses add their panes here.
    virtual void setupToolbar() {}
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateToolbarIcons();

    QStringList m_toolbarIdentifiers;
    QHash<QString, QWidget*> m_toolbarViews;
    QHash<QString, QAction*> m_toolbarItems;
    QHash<QString, QString> m_imageNames;
    QToolBar* m_toolbar;
    QWidget* m_contentSubview;
    QString m_shown;
    int m_toolbarDisplayMode = 0;
    bool m_built = false;
};

// The preferences window of the signed-in user: "通用" (the settings pane), "快捷键" (send key
// and the two hot keys) and "通知" (sound and prompt). One shared window per login; the
// logout clean-up drops it, so the next user gets a fresh one.
class AppVCsWindowController : public SetUpWindowController {
public:
    static AppVCsWindowController* sharedPrefsWindowController();
    static bool hasShared();
    // Drops the shared window; the next request builds a new one.
    static void attempDealloc();
    // Takes the shared window, icons only, centred, shown and registered.
    static AppVCsWindowController* showPreferences();

    void loadGeneralSetting() { m_controls.load(); }
    void saveGeneralSetting() { m_controls.save(); }
    void onSettingChanged() { saveGeneralSetting(); }

    VLSettingWindowC* settingWC() const { return m_settingWC; }
    QComboBox* msgSendKey() const { return m_controls.sendKey; }
    QCheckBox* ckPlayNewMsgSound() const { return m_controls.sound; }
    QCheckBox* showBubbleHint() const { return m_controls.bubble; }
    ShortcutRecorder* captureScreenShortcutRecorder() const { return m_controls.capture; }
    ShortcutRecorder* showMainWindowShortcutRecorder() const { return m_controls.showWindow; }

protected:
    void setupToolbar() override;

private:
    AppVCsWindowController();

    VLSettingWindowC* m_settingWC = nullptr;
    QWidget* m_generalPreferenceView = nullptr;
    QWidget* m_shortcutPreferenceView = nullptr;
    QWidget* m_notifyPreferenceView = nullptr;
    PreferenceControls m_controls;
};

// The plain window with the same preference controls: the send key, the two notification
// boxes and the two hot-key recorders. Made once, lives for the process.
class GKPreferenceWinController : public QWidget {
public:
    static GKPreferenceWinController& instance();

    void loadGeneralSetting() { m_controls.load(); }
    void saveGeneralSetting() { m_controls.save(); }

    QComboBox* msgSendKey() const { return m_controls.sendKey; }
    QCheckBox* ckPlayNewMsgSound() const { return m_controls.sound; }
    QCheckBox* showBubbleHint() const { return m_controls.bubble; }
    ShortcutRecorder* captureScreenShortcutRecorder() const { return m_controls.capture; }
    ShortcutRecorder* showMainWindowShortcutRecorder() const { return m_controls.showWindow; }

private:
    GKPreferenceWinController();

    PreferenceControls m_controls;
};

} // namespace velune
