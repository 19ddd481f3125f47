/*
 * Shows the screens and windows that can be shared as two icon lists and hands the picked one to a
 * callback. reload() asks the engine for the sources and splits them by type, and fill() turns
 * each list into items. A click travels through select(), which uses the row to find the source
 * again, so items and lists must keep the same order. The stop button uses the same callback with
 * no source. Nothing here starts or stops a capture; that is left to whoever set the callback.
 */
#include "meetings/TXCaptureSourceWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

// The engine is held weakly, so an open dialog does not keep it alive. reload() comes last because
// it fills the two lists created above it.
TXCaptureSourceWindowController::TXCaptureSourceWindowController(std::weak_ptr<rtc::RtcEngine> engine, QWidget* parent)
    : QDialog(parent), m_engine(std::move(engine))
{
    setObjectName(QStringLiteral("TXCaptureSourceWindowController"));
    setWindowTitle(QStringLiteral("屏幕分享"));
    setWindowModality(Qt::WindowModal);
    resize(720, 560);
    auto makeSection = [this](const QString& name) {
        auto* view = new QListWidget(this);
        view->setObjectName(name);
        view->setViewMode(QListView::IconMode);
        view->setResizeMode(QListView::Adjust);
        // Static movement keeps the user from dragging items around.
        view->setMovement(QListView::Static);
        view->setGridSize(kItemSize + QSize(10, 10));
        // The icon is 16 narrower and 40 lower than the item, which leaves room for the name under
        // it.
        view->setIconSize(QSize(kItemSize.width() - 16, kItemSize.height() - 40));
        view->setSpacing(8);
        view->setWordWrap(true);
        return view;
    };
    m_screenHeader = new QLabel(QStringLiteral("Screen"), this);
    m_windowHeader = new QLabel(QStringLiteral("Window"), this);
    m_screens = makeSection(QStringLiteral("screenSection"));
    m_windows = makeSection(QStringLiteral("windowSection"));
    auto* stop = new QPushButton(QStringLiteral("结束分享"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stop);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_screenHeader);
    layout->addWidget(m_screens, 1);
    layout->addWidget(m_windowHeader);
    layout->addWidget(m_windows, 1);
    layout->addLayout(buttons);
    connect(stop, &QPushButton::clicked, this, &TXCaptureSourceWindowController::endScreenShare);
    connect(close, &QPushButton::clicked, this, &TXCaptureSourceWindowController::onClose);
    // The first argument tells select() which list the row belongs to: 0 for screens, 1 for
    // windows.
    connect(m_screens, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { select(0, m_screens->row(item)); });
    connect(m_windows, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { select(1, m_windows->row(item)); });
    reload();
}

// Both lists are emptied first, so once the engine is gone the dialog shows no sources instead of
// old ones. Sources of a type other than 0 or 1 are left out.
void TXCaptureSourceWindowController::reload()
{
    m_windowList.clear();
    m_screenList.clear();
    // The locked pointer keeps the engine alive until the loop is done.
    if (const auto engine = m_engine.lock())
        for (const auto& source : engine->getScreenCaptureSources(kThumbnailSize, kIconSize)) {
            if (source.type == 0)
                m_windowList.append(source);
            else if (source.type == 1)
                m_screenList.append(source);
        }
    fill(m_screens, m_screenList);
    fill(m_windows, m_windowList);
}

void TXCaptureSourceWindowController::fill(QListWidget* view, const QList<rtc::TRTCScreenCaptureSourceInfo>& sources)
{
    view->clear();
    for (const auto& source : sources) {
        // Passing the view to the constructor appends the item, so row 2 always shows
        // sources.at(2), as select() relies on.
        auto* item = new QListWidgetItem(source.name, view);
        // A source without a thumbnail falls back to its icon; with neither, the item shows just
        // its name.
        const QImage& picture = source.thumbnail.isNull() ? source.icon : source.thumbnail;
        if (!picture.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(picture)));
        item->setSizeHint(kItemSize);
    }
}

void TXCaptureSourceWindowController::select(int section, int row)
{
    const auto& list = section == 0 ? m_screenList : m_windowList;
    // Rejects row -1, which the list widget gives for an item it does not hold, and rows past the
    // end: with 3 sources only 0 to 2 pass.
    if (row < 0 || row >= list.size() || !m_onSelectSource)
        return;
    m_onSelectSource(list.at(row));
}

void TXCaptureSourceWindowController::onClose() { close(); }

// An empty optional tells the callback to end the share, in contrast to the source that select()
// passes. The dialog itself stays open.
void TXCaptureSourceWindowController::endScreenShare()
{
    if (m_onSelectSource)
        m_onSelectSource(std::nullopt);
}

} // namespace velune
