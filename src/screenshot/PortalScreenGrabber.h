#pragma once

#include "screenshot/ScreenGrabber.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QVariantMap>

namespace velune {

// One screenshot asked of the desktop portal; it answers through a request object's signal.
// Deletes itself once the answer (or the refusal) has been handed on.
class PortalScreenshotRequest : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<FrozenScreen>)>;
    PortalScreenshotRequest(QScreen* screen, Done done);

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void finish(std::optional<FrozenScreen> frozen);

    QPointer<QScreen> m_screen;
    Done m_done;
};

} // namespace velune
