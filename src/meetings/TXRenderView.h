#pragma once

#include <QImage>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;

namespace velune {

// One button of a render view's toolbar: text titles or pictures it steps through on clicks.
struct TXRenderViewToolbarItemObject {
    QStringList titles;
    QList<QImage> images;
    unsigned index = 0;
    // Told the context and the state now shown.
    std::function<void(const QVariant& context, unsigned index)> action;
    QVariant context;
};

// A surface for one member's picture with small overlays: a toolbar strip of 22-point buttons
// at the top right, a volume meter and a signal picture at the top left, and a label.
class TXRenderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 22;

    explicit TXRenderView(QWidget* parent = nullptr);

    void addTextToolbarItem(const QString& title, std::function<void(const QVariant&, unsigned)> action, const QVariant& context = {});
    void addImageToolbarItem(const QImage& image, std::function<void(const QVariant&, unsigned)> action, const QVariant& context = {});
    void addToggleImageToolbarItem(const QList<QImage>& images, std::function<void(const QVariant&, unsigned)> action,
                                   const QVariant& context = {});
    void addToolbarItemWithTitles(const QStringList& titles, const QList<QImage>& images,
                                  std::function<void(const QVariant&, unsigned)> action, const QVariant& context = {});
    // Removes the last button whose first title is the title.
    void removeToolbarWithTitle(const QString& title);

    void setVolume(float volume);
    float volume() const;
    void setVolumeHidden(bool hidden);
    bool volumeHidden() const { return m_volumeHidden; }
    void setSignal(int level);
    void setTopIndicatorMargin(double margin);
    double topIndicatorMargin() const { return m_topIndicatorMargin; }

    // Where the picture goes; it fills the view.
    QWidget* contentView() const { return m_contentView; }
    QLabel* textLabel() const { return m_textLabel; }
    QWidget* toolbar() const { return m_toolbar; }
    const QList<TXRenderViewToolbarItemObject>& items() const { return m_items; }
    // Clicks the toolbar's button at the position.
    void clickItem(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildToolbar();
    void showState(QToolButton* button, const TXRenderViewToolbarItemObject& item) const;
    void placeOverlays();

    QList<TXRenderViewToolbarItemObject> m_items;
    QWidget* m_contentView = nullptr;
    QWidget* m_toolbar = nullptr;
    QHBoxLayout* m_toolbarLayout = nullptr;
    QProgressBar* m_volumeIndicator = nullptr;
    QLabel* m_signalIndicator = nullptr;
    QLabel* m_textLabel = nullptr;
    bool m_volumeHidden = false;
    double m_topIndicatorMargin = 0;
};

} // namespace velune
