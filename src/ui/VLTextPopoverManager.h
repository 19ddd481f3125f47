#pragma once

#include <QColor>
#include <QPointer>
#include <QString>


class QFrame;
class QLabel;
class QWidget;

namespace velune {

// The one provider of the short self-dismissing texts: a dark HUD box centred on a view, its
// light orange variant, and a once-per-run popover attached to a control. Main thread only.
class VLTextPopoverManager {
public:
    static VLTextPopoverManager& instance();

    static constexpr double kDefaultDelay = 2.0;
    static constexpr int kPopoverMs = 3000;
    static constexpr int kBoxWidth = 200;
    static constexpr int kTextWidth = 160;
    static constexpr int kInset = 12;
    static constexpr int kFadeInMs = 150;

    // Below 1 s the delay becomes 2 s, above 10 s it becomes 5 s.
    static double clampedDelay(double seconds);
    // Height of the text wrapped into the HUD's text width.
    static int textHeight(const QString& text);

    void showHudWithText(const QString& text, QWidget* view, double delaySeconds = kDefaultDelay);
    // The same HUD over the anchor's window, just below the anchor (inside the window), so that
    // it covers nothing the user has to read or fix above it.
    void showHudBelow(const QString& text, QWidget* anchor, double delaySeconds = kDefaultDelay);
    void showOrangeHudWithText(const QString& text, QWidget* view);
    void showPopoverWithText(const QString& text, QWidget* view);
    void hiddenPopText();
    void hiddenPopView();

    // The HUD box, for its owners' tests and layout checks; created on first use.
    QFrame* popView();
    QLabel* popText();
    QWidget* popover() const { return m_popover.data(); }
    bool isShowed() const { return m_isShowed; }
    // A test process is one run for many cases: each case starts as a new run would, with
    // nothing shown, no hide pending and the popover not yet used.
    void resetForTesting();

private:
    VLTextPopoverManager() = default;
    void colour(const QColor& background, const QColor& text);
    // In the middle of the view, or just below the widget below when there is one.
    void present(const QString& text, QWidget* view, double delaySeconds, QPointer<QWidget> below);

    QPointer<QFrame> m_popView;
    QPointer<QLabel> m_popText;
    QPointer<QWidget> m_popover;
    // A newer request replaces an older one's pending hide or close by moving the generation on.
    quint64 m_hudGeneration = 0;
    quint64 m_popoverGeneration = 0;
    bool m_isShowed = false;
};

} // namespace velune
