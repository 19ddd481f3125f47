#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace velune {

// The application's images by name (":/images/<name>.png"). A name without its image is kept
// and logged once, so a run can show every picture the client asked for in vain.
QImage applicationImageNamed(const QString& name);
QStringList missingApplicationImages();

// The monochrome control icons (":/velune/controls/<name>.svg"); a name without its icon gives a
// null icon and is logged once, like a missing image.
QIcon controlIconNamed(const QString& name);

} // namespace velune
