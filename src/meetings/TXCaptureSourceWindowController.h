#pragma once

#include "meetings/rtc/RtcEngine.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QListWidgetItem;
class QLabel;

namespace velune {

// A sheet that offers every screen and window the engine can share, as thumbnails in two
// sections ("Screen", then "Window"), and hands the choice to its opener. "None" means
// stop sharing.
class TXCaptureSourceWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kThumbnailSize{300, 300};
    static constexpr QSize kIconSize{128, 128};
    static constexpr QSize kItemSize{160, 160};

    // The engine is not owned and may go away first.
    explicit TXCaptureSourceWindowController(std::weak_ptr<rtc::RtcEngine> engine, QWidget* parent = nullptr);

    void setOnSelectSource(std::function<void(const std::optional<rtc::TRTCScreenCaptureSourceInfo>&)> callback)
    {
        m_onSelectSource = std::move(callback);
    }
    // Lists the sources again.
    void reload();
    void onClose();
    void endScreenShare();
    // Chooses the source at the position of a section.
    void select(int section, int row);

    const QList<rtc::TRTCScreenCaptureSourceInfo>& screenList() const { return m_screenList; }
    const QList<rtc::TRTCScreenCaptureSourceInfo>& windowList() const { return m_windowList; }
    QListWidget* section(int index) const { return index == 0 ? m_screens : m_windows; }
    QLabel* header(int index) const { return index == 0 ? m_screenHeader : m_windowHeader; }

private:
    void fill(QListWidget* view, const QList<rtc::TRTCScreenCaptureSourceInfo>& sources);

    std::weak_ptr<rtc::RtcEngine> m_engine;
    std::function<void(const std::optional<rtc::TRTCScreenCaptureSourceInfo>&)> m_onSelectSource;
    QList<rtc::TRTCScreenCaptureSourceInfo> m_windowList;
    QList<rtc::TRTCScreenCaptureSourceInfo> m_screenList;
    QListWidget* m_screens = nullptr;
    QListWidget* m_windows = nullptr;
    QLabel* m_screenHeader = nullptr;
    QLabel* m_windowHeader = nullptr;
};

} // namespace velune
