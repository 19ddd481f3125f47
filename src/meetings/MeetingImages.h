#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace velune::meetingimages {

// The meeting windows' button and tile pictures by name: a bundled picture when there is one,
// else a small drawing of it. Unknown names give a null pixmap.
QPixmap pixmap(const QString& name, int size = 32);
QIcon icon(const QString& name, int size = 32);

} // namespace velune::meetingimages
