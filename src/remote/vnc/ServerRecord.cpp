/*
 * Holds the settings of one viewer connection and turns them to and from a keyed map. A record
 * starts from the session's endpoint, and the factories then overwrite what their name,
 * preferences or archive supply. Host, combined host text, display and port depend on each other:
 * setting the display also sets the port, and setting the combined text derives host and port
 * again, so the order of setters matters. Profile names set later are checked against the shared
 * profile store, which supplies a default when a name is unknown.
 */
#include "remote/vnc/ServerRecord.h"

#include "remote/vnc/Profile.h"

#include <cstdlib>

namespace velune::vnc {

namespace {

// Decimal digits at the start of s; none gives 0.
int leadingNumber(const QString& s)
{
    int value = 0;
    for (QChar c : s) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

} // namespace

ServerBase::ServerBase(const VncSessionEndpoint& session)
    : ServerBase(session, ProfileDataManager::sharedInstance().defaultProfileName())
{
}

ServerBase::ServerBase(const VncSessionEndpoint& session, const QString& profileName)
{
    m_name = QStringLiteral("new server");
    // The relay host is taken whole: an IPv6 address holds colons of its own.
    m_host = session.host;
    m_hostAndPort = session.host;
    m_rememberPassword = false;
    setPassword(session.password);
    // Must come before the port is assigned, since setDisplay also writes m_port and would replace
    // the session's port with 0.
    setDisplay(0);
    m_port = session.port;
    m_lastProfile = profileName;
    m_comment = QStringLiteral("");
}

// Compares the two texts instead of looking for a colon: "box:5901" differs from its host "box",
// while a bare IPv6 address equals its host. A null in either field counts as specified.
bool ServerBase::isPortSpecifiedInHost() const
{
    if (m_host.isNull() || m_hostAndPort.isNull())
        return true;
    return m_host != m_hostAndPort;
}

void ServerBase::setHostAndPort(const QString& s)
{
    // Asked before either field changes, as the answer decides below whether the old port came
    // from the old text.
    const bool hadPort = isPortSpecifiedInHost();
    if (s.isNull()) {
        m_hostAndPort = m_host;
        return;
    }
    m_hostAndPort = s;
    QString host = s;
    QString portText;
    bool portGiven = false;
    // For "[::1]:5901" the bracket closes at index 4, so the host is the three characters "::1"
    // and the port text starts at index 6.
    if (s.startsWith(QLatin1Char('['))) {
        const qsizetype close = s.indexOf(QLatin1Char(']'));
        if (close > 0) {
            host = s.mid(1, close - 1);
            if (s.mid(close + 1).startsWith(QLatin1Char(':'))) {
                portText = s.mid(close + 2);
                portGiven = true;
            }
        }
    } else if (s.count(QLatin1Char(':')) == 1) {
        // Exactly one colon separates host and port. A bare "::1" has more, so it skips both
        // branches and stays whole with no port given.
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        host = s.left(colon);
        portText = s.mid(colon + 1);
        portGiven = true;
    }
    setHost(host);
    // A given port wins, and "box:" gives 0. Without one, a port that belonged to the previous
    // text is dropped in favour of the display number; otherwise the current port stays.
    if (portGiven)
        m_port = leadingNumber(portText);
    else if (hadPort)
        m_port = m_display;
}

void ServerBase::setLastProfile(const QString& profile)
{
    ProfileDataManager& store = ProfileDataManager::sharedInstance();
    if (store.hasProfile(profile)) {
        m_lastProfile = profile;
        return;
    }
    // Reached when the new name is unknown: the default steps in only if the current name is not
    // stored either.
    if (!store.hasProfile(m_lastProfile))
        m_lastProfile = store.defaultProfileName();
}

// Falls back to the store's default when the record's profile is empty or no longer stored; a name
// still present is untouched.
void ServerBase::profileListUpdate()
{
    ProfileDataManager& store = ProfileDataManager::sharedInstance();
    if (m_lastProfile.isEmpty() || !store.hasProfile(m_lastProfile))
        m_lastProfile = store.defaultProfileName();
}

// Copies the settings but neither the name nor the delegate. The port is set after the combined
// host text and the display, because both of those setters can overwrite it.
void ServerBase::copyServer(const IServerData& other)
{
    setHostAndPort(other.hostAndPort());
    setRememberPassword(other.rememberPassword());
    setPassword(other.password());
    setDisplay(other.display());
    setPort(other.port());
    setShared(other.shared());
    setFullscreen(other.fullscreen());
    setViewOnly(other.viewOnly());
    setLastProfile(other.lastProfile());
    setComment(other.comment());
}

std::unique_ptr<ServerFromPrefs> ServerFromPrefs::createWithName(const QString& name, const VncSessionEndpoint& session)
{
    // The record has no delegate yet, so the name is taken unvalidated; a null name leaves the
    // constructor's "new server".
    auto record = std::make_unique<ServerFromPrefs>(session);
    record->setName(name);
    return record;
}

std::unique_ptr<ServerFromPrefs> ServerFromPrefs::createWithHost(const QString& host, const QVariantMap& prefs,
                                                                 const VncSessionEndpoint& session)
{
    auto record = std::make_unique<ServerFromPrefs>(session);
    record->setName(host);
    record->setHostAndPort(host);
    // Replaces the session's password, which the constructor put in, with an empty one.
    record->setPassword(QStringLiteral(""));
    // Flags are read as numbers: a missing key converts to 0 and so means false.
    auto flag = [&](const char* key) { return prefs.value(QString::fromLatin1(key)).toLongLong() != 0; };
    record->setRememberPassword(flag("RememberPassword"));
    record->setDisplay(prefs.value(QStringLiteral("Display")).toInt());
    record->setShared(flag("Shared"));
    record->setFullscreen(flag("Fullscreen"));
    record->setViewOnly(flag("ViewOnly"));
    record->setLastProfile(prefs.value(QStringLiteral("Profile")).toString());
    record->setComment(prefs.value(QStringLiteral("Comment")).toString());
    return record;
}

bool ServerFromPrefs::doYouSupport(int capability) const
{
    if (capability >= 9 || capability < 0)
        std::abort();
    return capability != 8;
}

void ServerFromPrefs::setName(const QString& name)
{
    // An unchanged name returns early, so the delegate is asked only about real changes.
    if (name.isNull() || name == ServerBase::name())
        return;
    // The delegate may edit this copy, and the record still carries its old name while it does.
    QString copy = name;
    if (m_delegate)
        m_delegate->validateNameChange(copy, this);
    ServerBase::setName(copy);
}

// Leaves out the password and the numeric port. After initWithCoder the password is the session's,
// and the port comes from the HostAndPort text or the display.
QVariantMap ServerFromPrefs::encodeWithCoder() const
{
    return {
        {QStringLiteral("Name"), name()},
        {QStringLiteral("Host"), host()},
        {QStringLiteral("HostAndPort"), hostAndPort()},
        {QStringLiteral("RememberPassword"), rememberPassword()},
        {QStringLiteral("Display"), display()},
        {QStringLiteral("Profile"), lastProfile()},
        {QStringLiteral("Shared"), shared()},
        {QStringLiteral("Fullscreen"), fullscreen()},
        {QStringLiteral("ViewOnly"), viewOnly()},
        {QStringLiteral("Comment"), comment()},
    };
}

std::unique_ptr<ServerFromPrefs> ServerFromPrefs::initWithCoder(const QVariantMap& a, const VncSessionEndpoint& session)
{
    auto r = std::make_unique<ServerFromPrefs>(session);
    r->setName(a.value(QStringLiteral("Name")).toString());
    r->setHost(a.value(QStringLiteral("Host")).toString());
    r->setRememberPassword(a.value(QStringLiteral("RememberPassword")).toBool());
    r->setDisplay(a.value(QStringLiteral("Display")).toInt());
    r->setLastProfile(a.value(QStringLiteral("Profile")).toString());
    r->setShared(a.value(QStringLiteral("Shared")).toBool());
    r->setFullscreen(a.value(QStringLiteral("Fullscreen")).toBool());
    r->setViewOnly(a.value(QStringLiteral("ViewOnly")).toBool());
    // Comes after Host and Display because it derives the host again and a port in the text must
    // win: with Display 1 and "box:5901" the port ends as 5901.
    r->setHostAndPort(a.value(QStringLiteral("HostAndPort")).toString());
    r->setComment(a.value(QStringLiteral("Comment")).toString());
    return r;
}

} // namespace velune::vnc
