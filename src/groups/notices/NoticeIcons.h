#pragma once

#include <QPixmap>
#include <QString>

namespace velune::notices {

// The small icons of the notice rows, drawn rather than shipped: "commonIconAttachment14"
// (a clip) and "commonIconWarning14" (a red triangle).
QPixmap noticeIcon(const QString& name);

} // namespace velune::notices
