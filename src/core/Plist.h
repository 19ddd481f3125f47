#pragma once

#include <QString>
#include <QVariant>

namespace velune::vnc {

// XML property lists: dict ↔ QVariantMap, array ↔ QVariantList, string, integer, real,
// true/false, data ↔ QByteArray, date ↔ QDateTime.
QVariant readPlist(const QString& path, QString* error = nullptr);
QVariant parsePlist(const QByteArray& xml, QString* error = nullptr);
QByteArray serializePlist(const QVariant& root);
// Writes atomically (a temporary file that then replaces the old one).
bool writePlist(const QString& path, const QVariant& root);

} // namespace velune::vnc
