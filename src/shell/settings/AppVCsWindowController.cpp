/*
 * Builds two preference windows on the same set of controls: a shared window that spreads them
 * over toolbar panes, and a plain one that shows them together. PreferenceControls makes the
 * widgets, fills them from GKUserPreferences and writes them back whenever the user changes one.
 * The toolbar window builds its panes on first showing, because the base class asks a virtual
 * method for them, and then keeps one pane visible and sizes itself to it. Load and save follow
 * the control pointers, so build() has to run before either.
 */
#include "shell/settings/AppVCsWindowController.h"

#include "core/defaults/UserDefaults.h"
#include "login/GKUserPreferences.h"
#include "shell/settings/SettingsTexts.h"
#include "shell/settings/ShortcutRecorder.h"
#include "shell/settings/VLSettingWindowC.h"
#include "ui/AvatarViews.h"
#include "ui/VLWindowControllersManager.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace velune {

namespace T = SettingsTexts;

namespace {

// Null means that no shared window exists. The window has no parent, so this pointer is what keeps
// track of it until attemptDealloc() takes it over.
AppVCsWindowController* g_shared = nullptr;

// An image name that yields nothing gives an empty icon, so the toolbar action is still made and
// keeps its text.
QIcon paneIcon(const QString& name)
{
    const QImage image = RemoteImageSources::instance().named(name);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QWidget* whiteView(QWidget* parent, const QString& name)
{
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    // A plain child widget does not paint its palette's window colour by itself; without this flag
    // the white set below would not show.
    view->setAutoFillBackground(true);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, Qt::white);
    view->setPalette(p);
    return view;
}

// Hands the form back through the pointer for the caller to fill. The margins leave 380 by 140 for
// rows (460 - 2 * 40, 200 - 2 * 30), and the stretch under the form keeps a few rows at the top
// instead of spreading them out.
QWidget* paneWithForm(QWidget* parent, const QString& name, QFormLayout** form)
{
    QWidget* view = whiteView(parent, name);
    view->setFixedSize(460, 200);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(40, 30, 40, 30);
    *form = new QFormLayout;
    (*form)->setVerticalSpacing(14);
    outer->addLayout(*form);
    outer->addStretch(1);
    return view;
}

// Uses the window's current size, so call it once that size is settled. With an available area of
// 1920 by 1040 at the origin and a 460 by 240 window, the corner goes to (959 - 230, 519 - 120) =
// (729, 399). Without a primary screen the window stays put.
void centre(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

// ---- PreferenceControls -----------------------------------------------------------------------

void PreferenceControls::build(QFormLayout* shortcuts, QVBoxLayout* notify, QWidget* owner,
                               const std::function<void()>& changed)
{
    sendKey = new QComboBox(owner);
    sendKey->setObjectName(QStringLiteral("msgSendKey"));
    sendKey->addItems({T::kSendWithReturn, T::kSendWithCtrlReturn});
    // The activated signal comes from user choices only, so setting the index in load() does not
    // trigger a save.
    QObject::connect(sendKey, &QComboBox::activated, owner, [changed](int) { changed(); });
    shortcuts->addRow(T::kSendKeyLabel, sendKey);
    // The recorder is made even when it gets no row, since load() uses it unconditionally. It is
    // hidden in that case, because a child of the owner outside any layout would otherwise appear
    // in the owner's corner.
    capture = new ShortcutRecorder(owner);
    capture->setObjectName(QStringLiteral("captureScreenShortcutRecorder"));
    showWindow = new ShortcutRecorder(owner);
    showWindow->setObjectName(QStringLiteral("showMainWindowShortcutRecorder"));
    shortcuts->addRow(T::kShowWindowShortcut, showWindow);
    // The screenshot hot key shows only once something takes screenshots.
    if (GKUserPreferences::hasShortcutAction(GKUserPreferences::kCaptureScreenShortcut))
        shortcuts->addRow(T::kCaptureShortcut, capture);
    else
        capture->hide();
    sound = new QCheckBox(T::kNewMessageSound, owner);
    sound->setObjectName(QStringLiteral("ckPlayNewMsgSound"));
    bubble = new QCheckBox(T::kShowBubbleHint, owner);
    bubble->setObjectName(QStringLiteral("showBubbleHint"));
    for (QCheckBox* box : {sound, bubble}) {
        // Like activated above, clicked is not emitted by setChecked(), so load() can fill the
        // boxes one after another without a half-loaded state being written back.
        QObject::connect(box, &QCheckBox::clicked, owner, [changed] { changed(); });
        notify->addWidget(box);
    }
}

// The recorders are only given their preference keys here; save() has no part in storing the hot
// keys.
void PreferenceControls::load() const
{
    capture->setDefaultsKey(GKUserPreferences::kCaptureScreenShortcut);
    showWindow->setDefaultsKey(GKUserPreferences::kShowMainWindowShortcut);
    const auto& preferences = GKUserPreferences::defaultInstance();
    sendKey->setCurrentIndex(preferences.msgSendKey() == GKUserPreferences::SendWithCtrlReturn ? 1 : 0);
    sound->setChecked(preferences.playNewMesageSound());
    bubble->setChecked(preferences.showBubbleHint());
}

void PreferenceControls::save() const
{
    auto& preferences = GKUserPreferences::defaultInstance();
    // The row index itself is stored, so the order of the rows in build() is part of the stored
    // format. A combo box with no current row reports -1, which is written as 0.
    preferences.setMsgSendKey(quint32(std::max(0, sendKey->currentIndex())));
    preferences.setPlayNewMesageSound(sound->isChecked());
    preferences.setShowBubbleHint(bubble->isChecked());
}

// ---- SetUpWindowController --------------------------------------------------------------------

SetUpWindowController::SetUpWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setStyleSheet(QStringLiteral("QToolBar { background: rgb(246,246,246); border: none; spacing: 8px; }"));
    layout->addWidget(m_toolbar);
    m_contentSubview = whiteView(this, QStringLiteral("contentSubview"));
    auto* content = new QVBoxLayout(m_contentSubview);
    content->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_contentSubview, 1);
}

// The label keys all the maps and must be unique: a second pane with the same label would replace
// the map entries while the first action stayed in the toolbar. A null view is ignored.
void SetUpWindowController::addView(QWidget* view, const QString& label, const QString& imageName)
{
    if (!view)
        return;
    m_toolbarIdentifiers << label;
    m_toolbarViews.insert(label, view);
    m_imageNames.insert(label, imageName);
    view->setParent(m_contentSubview);
    m_contentSubview->layout()->addWidget(view);
    // The panes share one layout, so each starts explicitly hidden and takes no room until
    // displayViewForIdentifier() shows it.
    view->hide();
    QAction* item = m_toolbar->addAction(paneIcon(imageName), label);
    item->setObjectName(label);
    // Clicking the current pane's item unchecks it before triggered arrives; updateToolbarIcons()
    // then checks it again, so one item stays marked.
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, label] { displayViewForIdentifier(label, true); });
    m_toolbarItems.insert(label, item);
}

void SetUpWindowController::showMyWindow()
{
    if (m_built)
        return;
    // Set before the panes are built, so a nested call returns at once. Building waits until here
    // because a virtual call from the base constructor would not reach the subclass's
    // setupToolbar().
    m_built = true;
    setupToolbar();
    if (m_toolbarIdentifiers.isEmpty())
        return;
    const Qt::ToolButtonStyle style = m_toolbarDisplayMode == 2   ? Qt::ToolButtonTextOnly
                                      : m_toolbarDisplayMode == 3 ? Qt::ToolButtonIconOnly
                                                                  : Qt::ToolButtonTextUnderIcon;
    m_toolbar->setToolButtonStyle(style);
    for (QAction* item : std::as_const(m_toolbarItems))
        item->setToolTip(item->text());
    displayViewForIdentifier(m_toolbarIdentifiers.first(), false);
}

void SetUpWindowController::showEvent(QShowEvent* event)
{
    // Covers a window shown directly with show(); after showMyWindow() has run once this changes
    // nothing, and the pane last chosen stays.
    showMyWindow();
    QWidget::showEvent(event);
}

void SetUpWindowController::displayViewForIdentifier(const QString& identifier, bool /*animate*/)
{
    QWidget* view = m_toolbarViews.value(identifier);
    if (!view)
        return;
    m_shown = identifier;
    updateToolbarIcons();
    for (QWidget* other : std::as_const(m_toolbarViews))
        if (other != view)
            other->hide();
    // isHidden() reports the pane's own flag, even while the window is not on screen yet, so the
    // first pane can be prepared before showing. Focus moves only when the pane really changes.
    if (view->isHidden()) {
        view->show();
        view->setFocus();
    }
    // The window fits the pane, the top edge staying where it is.
    const QPoint topLeft = pos();
    // A 460 by 200 pane under a toolbar with a height hint of 40 gives a 460 by 240 window. The
    // hint is used because the toolbar has no laid-out height before the first showing.
    setFixedSize(view->width(), view->height() + m_toolbar->sizeHint().height());
    move(topLeft);
    setWindowTitle(identifier);
}

void SetUpWindowController::updateToolbarIcons()
{
    static const QList<std::pair<QString, QString>> kImages{
        {T::kGeneralPane, QStringLiteral("setIconGeneral")},
        {T::kShortcutPane, QStringLiteral("setIconShortcut")},
        {T::kNotifyPane, QStringLiteral("setIconNotify")}};
    // Checks the shown item and picks each image by stem: with the shortcut pane shown, its icon
    // is "setIconShortcutSelected" and the general one "setIconGeneralNormal". A label containing
    // none of the listed texts keeps the icon addView() gave it.
    for (auto it = m_toolbarItems.cbegin(); it != m_toolbarItems.cend(); ++it) {
        const bool selected = it.key() == m_shown;
        it.value()->setChecked(selected);
        for (const auto& [text, stem] : kImages)
            if (it.key().contains(text)) {
                it.value()->setIcon(paneIcon(stem + (selected ? QStringLiteral("Selected") : QStringLiteral("Normal"))));
                break;
            }
    }
}

void SetUpWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- AppVCsWindowController -------------------------------------------------------------------

AppVCsWindowController::AppVCsWindowController()
{
    setObjectName(QStringLiteral("AppVCsWindowController"));
    // Closing only hides the window, so the shared pointer stays valid and the next request
    // reopens the same window with its panes.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// The window returned may not have its panes yet. Until showMyWindow() has run, the control
// accessors return null and loading or saving must not be called.
AppVCsWindowController* AppVCsWindowController::sharedPrefsWindowController()
{
    if (!g_shared)
        g_shared = new AppVCsWindowController;
    return g_shared;
}

bool AppVCsWindowController::hasShared()
{
    return g_shared != nullptr;
}

void AppVCsWindowController::attempDealloc()
{
    if (!g_shared)
        return;
    AppVCsWindowController* old = g_shared;
    // Cleared first, so a request made before the deferred deletion runs gets a new window and not
    // the one on its way out.
    g_shared = nullptr;
    VLWindowControllersManager::instance().removeWindowForKey(QStringLiteral("AppVCsWindowController"));
    old->hide();
    old->deleteLater();
}

AppVCsWindowController* AppVCsWindowController::showPreferences()
{
    AppVCsWindowController* controller = sharedPrefsWindowController();
    // The order matters: the display mode is read once, when showMyWindow() first builds the
    // toolbar, and centring needs the size that the first pane gives the window.
    controller->setToolbarDisplayMode(3);
    controller->showMyWindow();
    centre(controller);
    controller->show();
    controller->raise();
    controller->activateWindow();
    // Uses the same key that attemptDealloc() removes; change the two together.
    VLWindowControllersManager::instance().addWindow(controller, QStringLiteral("AppVCsWindowController"));
    return controller;
}

void AppVCsWindowController::setupToolbar()
{
    m_generalPreferenceView = whiteView(this, QStringLiteral("generalPreferenceView"));
    m_settingWC = new VLSettingWindowC(m_generalPreferenceView);
    // No layout holds the settings widget, so its container copies its size; the window is later
    // fitted to that container.
    m_generalPreferenceView->setFixedSize(m_settingWC->size());

    QFormLayout* shortcuts = nullptr;
    m_shortcutPreferenceView = paneWithForm(this, QStringLiteral("shortcutPreferenceView"), &shortcuts);
    QFormLayout* notifyForm = nullptr;
    m_notifyPreferenceView = paneWithForm(this, QStringLiteral("notoifyPreferenceView"), &notifyForm);
    auto* notify = new QVBoxLayout;
    notify->setSpacing(14);
    notifyForm->addRow(notify);

    m_controls.build(shortcuts, notify, this, [this] { onSettingChanged(); });
    // Must follow build(), which creates the widgets being filled.
    loadGeneralSetting();

    // The first pane added is the one shown first. The image names given here last only until that
    // first display refreshes the icons.
    addView(m_generalPreferenceView, T::kGeneralPane, QStringLiteral("setIconGeneralSelected"));
    addView(m_shortcutPreferenceView, T::kShortcutPane, QStringLiteral("setIconShortcutNormal"));
    addView(m_notifyPreferenceView, T::kNotifyPane, QStringLiteral("setIconNotifyNormal"));
}

// ---- GKPreferenceWinController ----------------------------------------------------------------

GKPreferenceWinController& GKPreferenceWinController::instance()
{
    // Never deleted, so no widget is destroyed during static destruction, after the application
    // object has gone. The first call needs a running QApplication.
    static GKPreferenceWinController* controller = new GKPreferenceWinController;
    return *controller;
}

GKPreferenceWinController::GKPreferenceWinController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("GKPreferenceWinController"));
    setWindowTitle(T::kPreferencesTitle);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 30, 40, 30);
    auto* shortcuts = new QFormLayout;
    shortcuts->setVerticalSpacing(14);
    outer->addLayout(shortcuts);
    auto* notify = new QVBoxLayout;
    notify->setSpacing(14);
    outer->addSpacing(10);
    outer->addLayout(notify);
    outer->addStretch(1);
    // The controls exist from construction on, unlike in the toolbar window. Their values are read
    // once below; call loadGeneralSetting() to pick up later changes.
    m_controls.build(shortcuts, notify, this, [this] { saveGeneralSetting(); });
    setFixedSize(460, 300);
    loadGeneralSetting();
}

} // namespace velune
