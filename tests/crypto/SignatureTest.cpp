/*
 * Pins down the exact strings that the UtilTools helpers produce for request signing, session
 * keys, date patterns and device details. Inputs that would vary are fixed first: a fake clock
 * supplies the time, a scoped settings section supplies the salt, and the formatter gets its own
 * locale and time zone. The signature test chains the time stamp and random number checked before
 * it into one digest. Where the answer depends on the machine, as with the real MAC address, just
 * its shape or its agreement with a related call is checked.
 */
#include "CryptoSettings.h"

#include "core/UtilTools.h"
#include "core/crypto/Digest.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace velune;

namespace {

// A QDateTime built without a zone is in local time, so the millisecond value depends on the
// machine's zone while the expected stamp does not.
qint64 localMs(int h, int m, int s, int ms, QDate day = QDate(2026, 3, 5))
{
    return QDateTime(day, QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

} // namespace

TEST(RequestSignature, TimeStampIsTheLocalTimeOfDay)
{
    struct Case {
        qint64 ms;
        const char* stamp;
    };
    // The stamp is nine digits, HHmmssSSS with leading zeros: 9:05:03.007 gives 090503007. The
    // rows use different dates to show that the day leaves no trace in it.
    const Case cases[] = {
        {localMs(9, 5, 3, 7), "090503007"},
        {localMs(23, 59, 59, 999, QDate(1999, 12, 31)), "235959999"},
        {localMs(0, 0, 0, 0, QDate(2030, 7, 1)), "000000000"},
    };
    for (const auto& c : cases) {
        test::FakeClock clock(c.ms);
        EXPECT_EQ(UtilTools::dataMD5(), QLatin1String(c.stamp));
    }
}

TEST(RequestSignature, RandomNumberHasSixDigits)
{
    // A given number is reduced to its last six decimal digits and padded with zeros on the left:
    // 1000042 becomes 000042 and 4294967295 becomes 967295.
    EXPECT_EQ(UtilTools::randomMD5(42), QStringLiteral("000042"));
    EXPECT_EQ(UtilTools::randomMD5(1'000'042), QStringLiteral("000042"));
    EXPECT_EQ(UtilTools::randomMD5(0xFFFFFFFFu), QStringLiteral("967295"));
    const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    for (int n = 0; n < 20; ++n)
        EXPECT_TRUE(sixDigits.match(UtilTools::randomMD5()).hasMatch());
}

TEST(RequestSignature, SignatureDigestsTimeRandomAndSalt)
{
    // Both scoped objects must exist before the digest is asked for, since they supply the salt
    // and the time. The digested text is 090503007, then 000042, then the salt, with nothing
    // between them.
    test::ScopedDeploymentSection settings(QStringLiteral("crypto"), test::fixtureCryptoSection());
    test::FakeClock clock(localMs(9, 5, 3, 7));
    const QString times = UtilTools::dataMD5();
    const QString random = UtilTools::randomMD5(42);
    EXPECT_EQ(UtilTools::dataStr(times, random), md5Hex("090503007000042fixture-request-signing-salt-36chars"));
}

TEST(SessionKey, FollowsTheSessionType)
{
    // Type 1 gives the bare number and type 2 puts group_ before it. Types 0 and 3 give a null
    // string.
    EXPECT_EQ(UtilTools::changeOriginalToLocalID(1234, 1), QStringLiteral("1234"));
    EXPECT_EQ(UtilTools::changeOriginalToLocalID(1234, 2), QStringLiteral("group_1234"));
    EXPECT_TRUE(UtilTools::changeOriginalToLocalID(1234, 3).isNull());
    EXPECT_TRUE(UtilTools::changeOriginalToLocalID(1234, 0).isNull());
    // Ids are unsigned on the wire; a large one must not turn negative.
    EXPECT_EQ(UtilTools::changeOriginalToLocalID(3'000'000'000u, 1), QStringLiteral("3000000000"));
}

TEST(DateFormatterPatterns, FormatsTheCommonLetters)
{
    auto formatter = UtilTools::DateFormatter();
    EXPECT_EQ(formatter.locale(), QLocale::system());
    // The expected texts hold English names and UTC hours, so the formatter must not keep the
    // system locale it starts with.
    formatter.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    formatter.setTimeZone(QTimeZone::utc());
    const QDateTime when(QDate(2024, 12, 31), QTime(21, 4, 5, 67), QTimeZone::utc());
    struct Case {
        const char* pattern;
        const char* text;
    };
    // S counts digits of the fraction of a second, not milliseconds: 67 ms is .067, so S gives 0
    // and SSSS gives 0670. Quoted text is copied as it stands, and a doubled quote stands for one
    // quote mark.
    const Case cases[] = {
        {"yyyyMM", "202412"},
        {"yyyy-MM-dd HH:mm:ss.SSS", "2024-12-31 21:04:05.067"},
        {"YYYY-MM-dd", "2025-12-31"}, // the last day of 2024 lies in week 1 of 2025
        {"yy/M/d h:mm a", "24/12/31 9:04 PM"},
        {"HHmmssSSS", "210405067"},
        {"S SSSS", "0 0670"},
        {"EEE, MMM d", "Tue, Dec 31"},
        {"EEEE MMMM", "Tuesday December"},
        {"'at' HH 'o''clock' ''", "at 21 o'clock '"},
    };
    for (const auto& c : cases) {
        formatter.setDateFormat(QLatin1String(c.pattern));
        EXPECT_EQ(formatter.stringFromDate(when), QLatin1String(c.text)) << c.pattern;
    }
    // Eight hours east of UTC, 21:04 on 31 December is 05:04 on 1 January, so the zone changes the
    // day, the month and the year.
    formatter.setTimeZone(QTimeZone(8 * 3600));
    formatter.setDateFormat(QStringLiteral("yyyy-MM-dd HH"));
    EXPECT_EQ(formatter.stringFromDate(when), QStringLiteral("2025-01-01 05"));
    EXPECT_TRUE(formatter.stringFromDate(QDateTime()).isEmpty());
}

TEST(DeviceInfo, DeviceNameFromTheComputerName)
{
    struct Case {
        QString computer;
        QString device;
    };
    // With 的 in the name, what follows the last one is expected. The other rows expect Mac
    // followed by what comes after the last Mac in the name, or by the whole name if it has none,
    // so an empty name gives just Mac.
    const Case cases[] = {
        {QStringLiteral("张三的MacBook Pro"), QStringLiteral("MacBook Pro")},
        {QStringLiteral("李四的电脑的ThinkPad"), QStringLiteral("ThinkPad")},
        {QStringLiteral("build-host"), QStringLiteral("Macbuild-host")},
        {QStringLiteral("Jo's MacBook Air"), QStringLiteral("MacBook Air")},
        {QStringLiteral("Mac-Mac mini"), QStringLiteral("Mac mini")},
        {QStringLiteral(""), QStringLiteral("Mac")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::deviceNameFromComputerName(c.computer), c.device) << qPrintable(c.computer);
    EXPECT_FALSE(UtilTools::getDeviceName().isEmpty());
}

TEST(DeviceInfo, MacAddressOfTheFirstActiveInterface)
{
    using UtilTools::InterfaceInfo;
    const InterfaceInfo lo{"lo", true, true, "00:00:00:00:00:00", {"127.0.0.1"}};
    const InterfaceInfo down{"eth0", false, false, "AA:BB:CC:00:00:01", {}};
    const InterfaceInfo tunnel{"tun0", true, false, "", {"10.8.0.2"}};
    const InterfaceInfo wifi{"wlan0", true, false, "AA:BB:CC:DD:EE:0F", {"192.168.1.20", "192.168.1.21"}};
    const InterfaceInfo longer{"ib0", true, false, "80:00:02:08:FE:80:00:00", {}};

    // wlan0 is chosen although it comes last: lo has the second flag set, eth0 has the first one
    // off, and tun0 has no hardware address. The address comes back in lower case.
    EXPECT_EQ(UtilTools::macAddressOf({lo, down, tunnel, wifi}), QStringLiteral("aa:bb:cc:dd:ee:0f"));
    EXPECT_EQ(UtilTools::primaryInterface({lo, down, tunnel, wifi})->name, QStringLiteral("wlan0"));
    // An address of eight bytes is cut to its first six, so the result keeps the usual length.
    EXPECT_EQ(UtilTools::macAddressOf({longer, wifi}), QStringLiteral("80:00:02:08:fe:80"));
    EXPECT_EQ(UtilTools::macAddressOf({lo, down}), QStringLiteral(""));
    EXPECT_EQ(UtilTools::primaryInterface({lo, down, tunnel}), nullptr);

    // Whatever this machine has, the answers keep their shapes.
    const QString mac = UtilTools::getMacAddress();
    EXPECT_TRUE(mac.isEmpty() || QRegularExpression(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$")).match(mac).hasMatch())
        << qPrintable(mac);
    EXPECT_EQ(UtilTools::getDeviceMacAddress().isNull(), mac.isEmpty());
    EXPECT_FALSE(UtilTools::getIPAddress().isNull());
}

TEST(DeviceInfo, MimeTypesAndVersions)
{
    QTemporaryDir dir;
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    };
    // The files hold just the letter x, so the type follows from the suffix, whatever its case.
    // The path must still name an existing file, or the answer is null.
    EXPECT_EQ(UtilTools::MIMEType(touch(QStringLiteral("a.png"))), QStringLiteral("image/png"));
    EXPECT_EQ(UtilTools::MIMEType(touch(QStringLiteral("b.TXT"))), QStringLiteral("text/plain"));
    EXPECT_TRUE(UtilTools::MIMEType(dir.filePath(QStringLiteral("missing.png"))).isNull());
    EXPECT_TRUE(UtilTools::MIMEType(dir.path()).isNull());

    EXPECT_EQ(UtilTools::getOSInfo(), QSysInfo::productType() + QSysInfo::productVersion());
    EXPECT_FALSE(UtilTools::getVersion().isEmpty());
}
