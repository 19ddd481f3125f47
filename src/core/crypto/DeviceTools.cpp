/*
 * Describes the machine and the application from what Qt reports, and looks up MIME types. The
 * address functions take a snapshot of the network interfaces, pick the primary one and read a
 * field from it. primaryInterface returns a pointer into the list it was given, so that list must
 * outlive the pointer. Some functions answer a missing value with null and others with an empty
 * string.
 */
#include "core/crypto/DeviceTools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkInterface>
#include <QSysInfo>

namespace velune::UtilTools {

namespace {

QString known(const QString& value)
{
    // Qt reports "unknown" when it cannot tell; this becomes null, so getOSInfo leaves that part
    // out.
    return value.isEmpty() || value == QLatin1String("unknown") ? QString() : value;
}

} // namespace

velune::DateFormatter DateFormatter()
{
    return velune::DateFormatter();
}

QString MIMEType(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return QString();
    // The type comes from the file name alone and the content is not read, although the file must
    // exist and be readable.
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
}

QString getSystemVersion()
{
    return known(QSysInfo::productVersion());
}

QString getOSInfo()
{
    return known(QSysInfo::productType()) + getSystemVersion();
}

QString getVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // The version built into the program stands in when the application object has none set.
    return version.isEmpty() ? QStringLiteral(VELUNE_APP_VERSION) : version;
}

QString getDeviceName()
{
    return deviceNameFromComputerName(QSysInfo::machineHostName());
}

QString deviceNameFromComputerName(const QString& computerName)
{
    const QString owner = QStringLiteral("的");
    if (computerName.contains(owner))
        return computerName.mid(computerName.lastIndexOf(owner) + owner.size());
    const QString mac = QStringLiteral("Mac");
    const qsizetype last = computerName.lastIndexOf(mac);
    // Only the last "Mac" counts, and the search is case-sensitive: "office-MacBook-Pro" gives
    // "MacBook-Pro". A name without it is kept whole behind the prefix, so "desktop" gives
    // "Macdesktop".
    return mac + (last < 0 ? computerName : computerName.mid(last + mac.size()));
}

QList<InterfaceInfo> networkInterfaces()
{
    QList<InterfaceInfo> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        InterfaceInfo info;
        info.name = iface.name();
        info.up = iface.flags().testFlag(QNetworkInterface::IsUp);
        info.loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        info.hardwareAddress = iface.hardwareAddress();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                info.ipv4Addresses << entry.ip().toString();
        }
        out << info;
    }
    return out;
}

const InterfaceInfo* primaryInterface(const QList<InterfaceInfo>& interfaces)
{
    for (const InterfaceInfo& info : interfaces) {
        const QString address = info.hardwareAddress;
        // An all-zero hardware address is treated like a missing one.
        const bool hasAddress = !address.isEmpty() && address != QLatin1String("00:00:00:00:00:00");
        if (info.up && !info.loopback && hasAddress)
            return &info;
    }
    return nullptr;
}

QString macAddressOf(const QList<InterfaceInfo>& interfaces)
{
    const InterfaceInfo* info = primaryInterface(interfaces);
    // Six two-digit groups with five separators take 17 characters; a longer address is cut.
    return info ? info->hardwareAddress.toLower().left(17) : QStringLiteral("");
}

QString getMacAddress()
{
    return macAddressOf(networkInterfaces());
}

QString getDeviceMacAddress()
{
    const auto interfaces = networkInterfaces();
    // One snapshot serves both the test and the reading, so the two cannot disagree if an
    // interface changes in between.
    return primaryInterface(interfaces) ? macAddressOf(interfaces) : QString();
}

QString getIPAddress()
{
    const auto interfaces = networkInterfaces();
    const InterfaceInfo* info = primaryInterface(interfaces);
    // A primary interface without IPv4 gives an empty string; later interfaces are not tried.
    return info && !info->ipv4Addresses.isEmpty() ? info->ipv4Addresses.first() : QStringLiteral("");
}

QString getDeviceIPAddress()
{
    const auto interfaces = networkInterfaces();
    const InterfaceInfo* info = primaryInterface(interfaces);
    return info && !info->ipv4Addresses.isEmpty() ? info->ipv4Addresses.last() : QStringLiteral("");
}

} // namespace velune::UtilTools
