#pragma once

#include "core/crypto/DateFormatter.h"

#include <QList>
#include <QString>
#include <QStringList>

// The date-formatter factory, MIME types and descriptions of this machine.
namespace velune::UtilTools {

// A new formatter: system locale, Gregorian calendar, system time zone; callers set the format.
velune::DateFormatter DateFormatter();

// The MIME type of a local file by its name; null when the file cannot be read.
QString MIMEType(const QString& path);

// The operating system's version ("12"), null when unknown.
QString getSystemVersion();
// Its name and version joined without a separator ("debian12").
QString getOSInfo();
// The application's version.
QString getVersion();

// "…的Model" gives "Model"; otherwise "Mac" and what follows the last "Mac" of the name.
QString getDeviceName();
QString deviceNameFromComputerName(const QString& computerName);

// A network interface as far as the device descriptions need it.
struct InterfaceInfo {
    QString name;
    bool up = false;
    bool loopback = false;
    QString hardwareAddress;
    QStringList ipv4Addresses;
};
QList<InterfaceInfo> networkInterfaces();
// The first interface that is up, not the loopback and has a hardware address; null when none.
const InterfaceInfo* primaryInterface(const QList<InterfaceInfo>& interfaces);

// The primary interface's hardware address in lower case, at most 17 characters; empty when none.
QString getMacAddress();
QString macAddressOf(const QList<InterfaceInfo>& interfaces);
// The same, but null when there is no such interface.
QString getDeviceMacAddress();
// The first / last IPv4 address of the primary interface; empty when none.
QString getIPAddress();
QString getDeviceIPAddress();

} // namespace velune::UtilTools
