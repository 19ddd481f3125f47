/*
 * Tests the viewer's settings: the preferences file with its defaults, version steps and recovery
 * from damage, the profiles kept in it, and the server records that choose a profile by name.
 * PrefController saves in the background, so a test that looks at the disk first waits for pending
 * saves. Alerts come through the main queue, which is drained before they are counted. The alert
 * presenter, the key repeat delay and the shared profile store outlive a single test, so tests
 * that change them put them back.
 */
#include "core/Plist.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/ServerRecord.h"
#include "core/util/FileSaves.h"
#include "core/util/UtilHooks.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velune::vnc;

namespace {

// What is on disk once the saves asked so far are made.
QVariantMap plistOf(const QString& path)
{
    // Saves run off the caller's thread, so without this wait the file could still be missing or
    // hold its former content.
    velune::FileSaves::waitForSaves();
    return readPlist(path).toMap();
}

// Returns nothing because ASSERT_TRUE can only be used in a void function.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened gives an empty array, the same as a file with nothing in it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the enabled encodings as signed numbers, so that a pseudo-encoding reads as -239 and not
// as 4294967057.
std::vector<int32_t> encodingsOf(const Profile& p)
{
    std::vector<int32_t> v;
    for (unsigned i = 0; i < p.numberOfEnabledEncodings(); ++i)
        v.push_back(int32_t(p.encodingAtIndex(i)));
    return v;
}

} // namespace

TEST(PrefController, MissingFileIsCreatedFromTheDefaults)
{
    QTemporaryDir dir;
    // The directory "sub" does not exist yet, so creating the file includes creating its folder.
    const QString path = dir.filePath("sub/remoteClientConfig.plist");
    PrefController prefs(path);
    const QVariantMap onDisk = plistOf(path);
    EXPECT_EQ(onDisk.size(), 11);
    EXPECT_FALSE(onDisk.contains("Version"));
    const QVariantMap profiles = onDisk.value("ConnectProfiles").toMap();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_TRUE(profiles.first().toMap().value("IsDefault").toBool());
    EXPECT_EQ(profiles.firstKey(), PrefController::defaultProfileName());
    EXPECT_EQ(prefs.PS_THRESHOLD(), 10000);
    EXPECT_EQ(prefs.PS_MAXRECTS(), 128);
    EXPECT_FLOAT_EQ(prefs.otherFrameBufferUpdateSeconds(), 0.9f);
    EXPECT_FLOAT_EQ(prefs.fullscreenAutoscrollIncrement(), 42.0f);
    EXPECT_TRUE(prefs.autoReconnect());
    EXPECT_DOUBLE_EQ(prefs.intervalBeforeReconnect(), 30.0);
    EXPECT_FLOAT_EQ(prefs.gammaCorrection(), 1.1f);
    // In memory the layout version is brought to 2; the file is not written again.
    EXPECT_EQ(prefs.configs().value("Version").toInt(), 2);
    EXPECT_FALSE(plistOf(path).contains("Version"));
}

// The first viewer of a run creates the file: the constructor (on the GUI thread) returns while
// the disk is busy, and a second load before the save is on disk sees the defaults, not a
// damaged file.
TEST(PrefController, CreatingTheFileDoesNotWaitForTheDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/remoteClientConfig.plist");
    // Holding the saves stretches the moment between asking for a save and its reaching the disk,
    // so that it can be examined.
    velune::FileSaves::holdForTesting(true);
    {
        PrefController prefs(path);
        EXPECT_EQ(prefs.PS_MAXRECTS(), 128);
        EXPECT_FALSE(QFile::exists(path)) << "the defaults were written on the caller's thread";
        // One held save means the first controller has asked for its file, yet nothing is on disk.
        // The second controller must then start from the defaults without taking the absent file
        // for a damaged one.
        EXPECT_TRUE(velune::test::waitUntil([] { return velune::FileSaves::heldForTesting() == 1; }, 5000));
        PrefController again(path);
        EXPECT_EQ(again.PS_MAXRECTS(), 128);
        EXPECT_FALSE(QFile::exists(path + ".bad"));
    }
    // The hold has to end before plistOf, which waits for the saves to finish.
    velune::FileSaves::holdForTesting(false);
    EXPECT_EQ(plistOf(path).value("PS_MAXRECTS").toInt(), 128);
    EXPECT_EQ(plistOf(path).value("ConnectProfiles").toMap().size(), 1);
}

TEST(PrefController, VersionsDecideWhatLoadingChanges)
{
    QTemporaryDir dir;
    // The old layout of a profile: plain numbers for the encodings and a separate count of enabled
    // ones.
    const QVariantMap oldProfile{{"Encodings", QVariantList{1, 7}}, {"EnabledEncodings", 2}};
    struct Case {
        int version;
        bool keepsScenarios;
        bool migrates;
    };
    // Version 2 is left as it is, version 1 loses only KeyEquivalentScenarios, and version 0,
    // written here as a missing key, has its profiles rebuilt as well. In memory all three end at
    // version 2.
    for (const Case& c : {Case{2, true, false}, Case{1, false, false}, Case{0, false, true}}) {
        QVariantMap file{{"KeyEquivalentScenarios", QVariantMap{{"a", 1}}},
                         {"IntervalBeforeReconnect", 0.1},
                         {"ConnectProfiles", QVariantMap{{"old", oldProfile}}}};
        if (c.version)
            file.insert("Version", c.version);
        const QString path = dir.filePath(QString("v%1.plist").arg(c.version));
        ASSERT_TRUE(writePlist(path, file));
        PrefController prefs(path);
        const QVariantMap cfg = prefs.configs();
        EXPECT_EQ(cfg.contains("KeyEquivalentScenarios"), c.keepsScenarios) << c.version;
        EXPECT_EQ(cfg.value("Version").toInt(), 2);
        // The old count disappears when a profile is rebuilt, so its absence shows that the
        // migration ran.
        EXPECT_EQ(prefs.profileDict().value("old").toMap().contains("EnabledEncodings"), !c.migrates) << c.version;
        // The interval passes through a float: 0.1 comes back as roughly 0.10000000149, which
        // would not match the double 0.1.
        EXPECT_DOUBLE_EQ(prefs.intervalBeforeReconnect(), double(0.1f));
    }
}

TEST(PrefController, MigrationRebuildsOldProfiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.plist");
    // No Version key, so the full migration runs. The three profiles cover a normal old one, one
    // without a list of encodings and one under the old default name.
    QVariantMap file{{"ConnectProfiles",
                      QVariantMap{{"old", QVariantMap{{"Encodings", QVariantList{1, 7}}, {"EnabledEncodings", 2}}},
                                  {"noEncodings", QVariantMap{{"EnabledEncodings", 1}}},
                                  {"default", QVariantMap{{"Encodings", QVariantList{}}, {"EnableCopyRect", false}}}}}};
    ASSERT_TRUE(writePlist(path, file));
    PrefController prefs(path);
    const QVariantMap profiles = prefs.profileDict();
    // Without a list of encodings there is nothing to rebuild from, and the profile is dropped.
    EXPECT_FALSE(profiles.contains("noEncodings"));
    // The old name "default" goes away, and its settings turn up under the current default name,
    // as the last checks show.
    EXPECT_FALSE(profiles.contains("default"));
    const QVariantMap old = profiles.value("old").toMap();
    // Each encoding becomes a map with its own Enabled flag in place of the shared count. The old
    // numbers are not taken over as IDs: 1 and 7 give 6 and 0.
    const QVariantList expected{QVariantMap{{"ID", 6}, {"Enabled", true}}, QVariantMap{{"ID", 0}, {"Enabled", false}}};
    EXPECT_EQ(old.value("Encodings").toList(), expected);
    // The old profile had neither PixelFormat nor EnableCopyRect, so 0 and true are values filled
    // in by the migration.
    EXPECT_EQ(old.value("PixelFormat").toInt(), 0);
    EXPECT_TRUE(old.value("EnableCopyRect").toBool());
    EXPECT_FALSE(old.contains("EnabledEncodings"));
    const QVariantMap def = profiles.value(PrefController::defaultProfileName()).toMap();
    EXPECT_TRUE(def.value("IsDefault").toBool());
    EXPECT_FALSE(def.value("EnableCopyRect").toBool()); // a stored number stays
}

TEST(PrefController, UnreadableFileFallsBackToTheDefaultsAndRewritesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.plist");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a plist");
    f.close();
    PrefController prefs(path);
    // The constructor does not fail on a bad file; the values in memory are the defaults straight
    // away, while the rewrite follows in the background.
    EXPECT_EQ(prefs.PS_MAXRECTS(), 128);
    EXPECT_EQ(plistOf(path).value("PS_MAXRECTS").toInt(), 128);
}

// A file that does not read is kept beside as ".bad" before the defaults replace it, and the
// user is told once, where the copy is; a newer damage replaces an older copy.
TEST(PrefController, ADamagedFileIsKeptAsBadAndTheUserToldOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("remoteClientConfig.plist");
    const QString bad = path + QStringLiteral(".bad");
    velune::test::drainMainQueue(); // what tests before this one queued
    QStringList told;
    // The presenter replaces the real alert and collects the texts, so that the test can count
    // them and look for the path of the copy.
    velune::UtilTools::setAlertPresenter([&](const QString&, const QString& text, const QString&) { told << text; });
    // The second damage differs from the first, which shows that the ".bad" copy is replaced and
    // not kept from the round before.
    for (const QByteArray& damaged : {QByteArray("not a plist"), QByteArray("<plist><dict><key>PS_MAXRECTS</key>")}) {
        told.clear();
        writeFile(path, damaged);
        {
            PrefController prefs(path);
            EXPECT_EQ(prefs.PS_MAXRECTS(), 128);
        }
        // The alert reaches the presenter through the main queue, so it can only be counted after
        // a drain.
        velune::test::drainMainQueue();
        EXPECT_EQ(readFile(bad), damaged);
        // plistOf also waits for the save, so the controller created further down finds the
        // repaired file on disk.
        EXPECT_EQ(plistOf(path).value("PS_MAXRECTS").toInt(), 128);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.front().contains(bad)) << told.front().toStdString();
        // The defaults now read: the next start says nothing.
        PrefController again(path);
        velune::test::drainMainQueue();
        EXPECT_EQ(told.size(), 1);
    }
    // A missing file is no damage.
    told.clear();
    QTemporaryDir fresh;
    PrefController created(fresh.filePath("remoteClientConfig.plist"));
    velune::test::drainMainQueue();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(QFile::exists(fresh.filePath("remoteClientConfig.plist.bad")));
    // The presenter refers to the local list of texts, so it must be removed before the test
    // returns.
    velune::UtilTools::setAlertPresenter(nullptr);
}

TEST(PrefController, DeeplyNestedFileIsRefusedAndFallsBackToTheDefaults)
{
    // Far deeper than any preferences file: read level by level, it would overflow the stack.
    const int depth = 200000;
    // The tags balance, so this is well-formed XML and a refusal can only come from its depth.
    const QByteArray deep = "<plist>" + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) +
                            "</plist>";
    QString error;
    EXPECT_FALSE(parsePlist(deep, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
    // A shallow nesting still reads.
    const QByteArray shallow = "<plist>" + QByteArray("<array>").repeated(100) + QByteArray("</array>").repeated(100) +
                               "</plist>";
    // A depth of 100 is accepted and 200000 is not, so the limit lies somewhere between the two.
    EXPECT_TRUE(parsePlist(shallow, &error).isValid()) << error.toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath("deep.plist");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(deep);
    f.close();
    // The same text now goes through a file: the constructor has to survive it and treat it like
    // other unreadable content.
    PrefController prefs(path);
    EXPECT_EQ(prefs.PS_MAXRECTS(), 128);
}

// XML reads a carriage return in text as a line feed: a saved list must read back as it was.
TEST(Plist, TextsAndKeysReadBackAsTheyWereWritten)
{
    for (const QString& text : {QStringLiteral("\r<b>"), QStringLiteral("one\r\ntwo"), QStringLiteral("\r\r"),
                                QStringLiteral("tab\tand\nline"), QStringLiteral("  spaced  "), QStringLiteral("& < >")}) {
        // Each text serves as a key, as a value and as an array item, so the escaping has to hold
        // in all three places.
        const QVariantMap list{{text, text}, {QStringLiteral("in"), QVariantList{text}}};
        QString error;
        const QVariant back = parsePlist(serializePlist(list), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(back.toMap(), list) << text.toStdString();
    }
}

TEST(PrefController, LayoutForTheLocalScreen)
{
    EXPECT_EQ(PrefController::frameBufferKindForScreen(32, false), FrameBufferKind::TrueColor);
    EXPECT_EQ(PrefController::frameBufferKindForScreen(24, false), FrameBufferKind::TrueColor);
    EXPECT_EQ(PrefController::frameBufferKindForScreen(16, false), FrameBufferKind::HighColor);
    EXPECT_EQ(PrefController::frameBufferKindForScreen(8, false), FrameBufferKind::LowColor);
    // The gray flag outranks the depth: 32 bits alone would give TrueColor.
    EXPECT_EQ(PrefController::frameBufferKindForScreen(32, true), FrameBufferKind::GrayScale);
}

TEST(Profile, DefaultProfileDecodes)
{
    // The button delays checked below follow from this: 15 ticks at 60 a second are 0.25 seconds.
    // The setting is shared by all profiles, so the test ends by putting it back to 30.
    ProfileManager::setKeyRepeatDelayTicks(15);
    Profile p(PrefController::builtInDefaultProfile(), "x");
    EXPECT_EQ(encodingsOf(p), (std::vector<int32_t>{1, -26, 16, 7, 6, 8, 5, 4, 2, 0, -239}));
    // The last entry of the list above, -239, seen as the unsigned number that encodingAtIndex
    // returns.
    EXPECT_EQ(p.encodingAtIndex(10), 0xFFFFFF11u);
    EXPECT_EQ(p.commandKeyCode(), 0xFFE9u);
    EXPECT_EQ(p.altKeyCode(), 0xFFE7u);
    EXPECT_EQ(p.controlKeyCode(), 0xFFE3u);
    EXPECT_EQ(p.shiftKeyCode(), 0xFFE1u);
    EXPECT_DOUBLE_EQ(p.multiTapDelayForButton(2), 0.25);
    EXPECT_DOUBLE_EQ(p.tapAndClickButtonSpeedForButton(3), 0.25);
    EXPECT_DOUBLE_EQ(p.tapAndClickTimeoutForButton(3), 5.0);
    EXPECT_EQ(p.tapAndClickModifierForButton(3), 0x20000u);
    EXPECT_EQ(p.multiTapCountForButton(2), 2u);
    EXPECT_TRUE(p.useServerNativeFormat());
    EXPECT_EQ(p.info().value("ProfileName").toString(), "x");
    ProfileManager::setKeyRepeatDelayTicks(30);
}

TEST(Profile, EncodingListsAndFormats)
{
    QVariantMap rawOnly{{"EnableCopyRect", false},
                        {"Encodings", QVariantList{QVariantMap{{"ID", 16}, {"Enabled", false}},
                                                   QVariantMap{{"ID", 0}, {"Enabled", true}}}}};
    // The disabled entry 16 is left out, and -239 is added although the profile does not list it;
    // the next line shows the same for a profile with no settings at all.
    EXPECT_EQ(encodingsOf(Profile(rawOnly, "r")), (std::vector<int32_t>{0, -239}));
    EXPECT_EQ(encodingsOf(Profile(QVariantMap{}, "empty")), (std::vector<int32_t>{-239}));

    // More enabled encodings than a SetEncodings may carry: the rich cursor still ends the list.
    QVariantList many;
    for (int i = 0; i < 20; ++i)
        many.append(QVariantMap{{"ID", i}, {"Enabled", true}});
    Profile big(QVariantMap{{"Encodings", many}, {"EnableCopyRect", true}}, "big");
    // Asserted, not merely expected, because the next line reads a fixed index.
    ASSERT_EQ(big.numberOfEnabledEncodings(), Profile::kMaxEncodings);
    EXPECT_EQ(int32_t(big.encodingAtIndex(15)), -239);

    PixelFormat f;
    // Format 4 packs a pixel into 16 bits as 5-6-5: red takes 31 << 11, green 63 << 5 and blue 31,
    // which together fill 0xFFFF.
    Profile(QVariantMap{{"PixelFormat", 4}}, "p").getPixelFormat(f);
    EXPECT_EQ(f.bitsPerPixel, 16);
    EXPECT_EQ(f.depth, 16);
    EXPECT_EQ(f.redMax, 31);
    EXPECT_EQ(f.greenMax, 63);
    EXPECT_EQ(f.blueMax, 31);
    EXPECT_EQ(f.redShift, 11);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.blueShift, 0);
    EXPECT_EQ(f.trueColour, 1);
    EXPECT_EQ(f.bigEndian, 0);
    PixelFormat untouched;
    // 99 serves as a marker: with PixelFormat 0 the caller's bitsPerPixel must come back
    // unchanged, and a format written over it would erase the 99.
    untouched.bitsPerPixel = 99;
    Profile(QVariantMap{{"PixelFormat", 0}}, "n").getPixelFormat(untouched);
    EXPECT_EQ(untouched.bitsPerPixel, 99);
    EXPECT_EQ(untouched.trueColour, 1);

    EXPECT_EQ(ProfileManager::modifierCodeForPreference(4), 0xFFEBu);
    // Preference 5 has no modifier, which is reported as key code 0.
    EXPECT_EQ(ProfileManager::modifierCodeForPreference(5), 0u);
}

TEST(Profile, StoreFindsDefaultsAndFillsEmulationKeys)
{
    ProfileDataManager store(QVariantMap{{"b", QVariantMap{{"IsDefault", false}}}, {"a", QVariantMap{}}});
    EXPECT_EQ(store.defaultProfileName(), "b"); // presence counts, not the value
    // The profile "a" was stored empty, so these values can only have been filled in by the store.
    EXPECT_EQ(store.profileForKey("a").value("Button3EmulationScenario").toInt(), 1);
    EXPECT_EQ(store.profileForKey("a").value("TapAndClickTimeoutForButton2").toDouble(), 5.0);
    EXPECT_EQ(store.sortedKeyArray(), QStringList({"a", "b"}));

    // No profile here carries the IsDefault key, so the store has to supply a default of its own,
    // under the built-in name and marked as such.
    ProfileDataManager none(QVariantMap{{"only", QVariantMap{}}});
    const QString name = none.defaultProfileName();
    EXPECT_EQ(name, PrefController::defaultProfileName());
    EXPECT_TRUE(none.defaultProfile().value("IsDefault").toBool());

    // An unknown name gives the shared store's default profile, so callers get a usable one. Its
    // 11 encodings are as many as the built-in profile lists above.
    auto fallback = ProfileManager::profileNamed("no such profile");
    EXPECT_EQ(fallback->profileName(), ProfileDataManager::sharedInstance().defaultProfileName());
    EXPECT_EQ(fallback->numberOfEnabledEncodings(), 11);
}

TEST(ServerRecord, HostAndPortForms)
{
    // The steps of a case run in turn on the same record, because the port expected for an address
    // without one depends on what came before.
    struct Step {
        QString input;
        QString host;
        int port;
    };
    struct Case {
        std::vector<Step> steps;
    };
    // Without a port in the text, the record keeps its 77 until an earlier step has named a port;
    // after that it falls back to the display, 3. A trailing colon with no digits gives port 0.
    // Brackets are stripped from an IPv6 host, and a bare "fe80::1:2" is taken whole, since its
    // last colon could not be told from a port separator.
    const Case cases[] = {
        {{{"192.168.0.7:5901", "192.168.0.7", 5901}, {"192.168.0.7", "192.168.0.7", 3}}},
        {{{"pc.example:", "pc.example", 0}}},
        {{{"[::1]:5905", "::1", 5905}, {"[fe80::2]", "fe80::2", 3}}},
        {{{"fe80::1:2", "fe80::1:2", 77}}},
        {{{"host", "host", 77}}},
    };
    for (const Case& c : cases) {
        ServerFromPrefs record(VncSessionEndpoint{"relay", 77, "pw"});
        record.setDisplay(3);
        // Has to follow setDisplay, which changes the port too, as the end of this test shows; in
        // the other order the record would start with port 3.
        record.setPort(77);
        for (const Step& s : c.steps) {
            record.setHostAndPort(s.input);
            EXPECT_EQ(record.host(), s.host) << s.input.toStdString();
            EXPECT_EQ(record.port(), s.port) << s.input.toStdString();
            // The text comes back as it was entered, with brackets or a trailing colon still in
            // place.
            EXPECT_EQ(record.hostAndPort(), s.input);
        }
    }
    ServerFromPrefs record(VncSessionEndpoint{"h", 5, ""});
    record.setDisplay(1);
    EXPECT_EQ(record.port(), 1);
}

TEST(ServerRecord, CreatedFromTheSession)
{
    auto record = ServerFromPrefs::createWithName("VeluneMac", VncSessionEndpoint{"::1", 5999, "secret"});
    EXPECT_EQ(record->name(), "VeluneMac");
    EXPECT_EQ(record->host(), "::1");
    EXPECT_EQ(record->port(), 5999);
    EXPECT_EQ(record->password(), "secret");
    EXPECT_EQ(record->lastProfile(), ProfileDataManager::sharedInstance().defaultProfileName());
    EXPECT_FALSE(record->shared());
    EXPECT_FALSE(record->viewOnly());
    EXPECT_FALSE(record->fullscreen());
    EXPECT_TRUE(record->doYouSupport(7));
    EXPECT_FALSE(record->doYouSupport(8));

    // An endpoint without a host gives a null host, which the record passes on without putting a
    // name in its place.
    auto nohost = ServerFromPrefs::createWithName("n", VncSessionEndpoint{});
    EXPECT_TRUE(nohost->host().isNull());
    EXPECT_EQ(nohost->password(), "");
}

TEST(ServerRecord, NamesAndProfiles)
{
    // Changes the name it is shown through the reference, which proves that the record stores the
    // delegate's version, and counts how often it is asked.
    struct Recorder : ServerRecordDelegate {
        int calls = 0;
        void validateNameChange(QString& name, ServerBase*) override
        {
            ++calls;
            name += "!";
        }
    } delegate;
    ServerFromPrefs record(VncSessionEndpoint{"h", 1, ""});
    record.setDelegate(&delegate);
    record.setName("a");
    EXPECT_EQ(record.name(), "a!");
    // Neither the name already set nor a null one reaches the delegate. If the first did, the name
    // would grow to "a!!" and the count to 2.
    record.setName("a!");
    record.setName(QString());
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(record.name(), "a!");

    const QString def = ProfileDataManager::sharedInstance().defaultProfileName();
    // A name the store does not know is replaced by the default as long as the record has no other
    // valid one.
    record.setLastProfile("missing");
    EXPECT_EQ(record.lastProfile(), def);
    ProfileDataManager::sharedInstance().setProfile(QVariantMap{}, "other");
    record.setLastProfile("other");
    record.setLastProfile("missing");
    EXPECT_EQ(record.lastProfile(), "other"); // a valid current name stays
    // The record refers to its profile by name, so after a removal profileListUpdate has it look
    // the name up again; "other" is gone and the default takes over. This also leaves the shared
    // store as it was before the test.
    ProfileDataManager::sharedInstance().removeProfileForKey("other");
    record.profileListUpdate();
    EXPECT_EQ(record.lastProfile(), def);

    // The endpoint passed here is empty, so the host "h" can only come from the encoded data. The
    // name comes back as "a!", without a second mark added.
    auto copy = ServerFromPrefs::initWithCoder(record.encodeWithCoder(), VncSessionEndpoint{});
    EXPECT_EQ(copy->name(), record.name());
    EXPECT_EQ(copy->host(), "h");
    EXPECT_EQ(copy->lastProfile(), def);
}
