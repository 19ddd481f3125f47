/*
 * Checks the preference store through its file and through new objects reading that file, then the
 * hot keys through a recording backend. A test changes a value with a setter, lets the queued
 * saves reach the disk through stored(), and compares either the JSON object or what a second
 * GKUserPreferences reads from the same path. The hot key test works on process-wide state, the
 * standard UserDefaults and the GlobalHotKeys instance, so it clears its keys first and puts back
 * an empty backend and empty actions at the end.
 */
#include "LoginFixture.h"

#include "core/defaults/UserDefaults.h"
#include "core/util/FileSaves.h"
#include "login/GKUserPreferences.h"
#include "platform/GlobalHotKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace velune {
namespace {

class UserPreferencesTest : public test::LoginFixture {
protected:
    QString path() const { return QDir(folder()).filePath(GKUserPreferences::kFileName); }
    // What is on the disk once the saves asked so far have reached it.
    QJsonObject stored() const
    {
        // Saves finish later than the setter returns, so reading without this wait could find the
        // old file or none.
        FileSaves::waitForSaves();
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST_F(UserPreferencesTest, AFreshInstallationHasTheDefaultsAndWritesNothing)
{
    GKUserPreferences preferences(path());
    EXPECT_EQ(preferences.msgSendKey(), 0u);
    EXPECT_TRUE(preferences.playNewMesageSound());
    EXPECT_TRUE(preferences.showBubbleHint());
    EXPECT_FALSE(QFile::exists(path())) << "the file is made by the first write";
}

TEST_F(UserPreferencesTest, EveryChangeIsWrittenAtOnceAndReadBackByTheNextStart)
{
    {
        // The inner block ends this object before the next one opens the same path, so the values
        // read below come from the file and not from a live object.
        GKUserPreferences preferences(path());
        preferences.setPlayNewMesageSound(false);
        // Stored as a false boolean, not removed: the default would read true again.
        EXPECT_EQ(stored().value(GKUserPreferences::kPlayNewMsgSoundKey), QJsonValue(false));
        preferences.setMsgSendKey(GKUserPreferences::SendWithCtrlReturn);
        preferences.setShowBubbleHint(false);
        EXPECT_EQ(stored().value(GKUserPreferences::kMsgSendKey).toInt(), 1);
    }
    GKUserPreferences again(path());
    EXPECT_EQ(again.msgSendKey(), 1u);
    EXPECT_FALSE(again.playNewMesageSound());
    EXPECT_FALSE(again.showBubbleHint());
    // No temporary file is left beside it.
    FileSaves::waitForSaves();
    // The whole list is compared, so one extra file of any name in the folder fails the test.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{GKUserPreferences::kFileName});
}

TEST_F(UserPreferencesTest, AnUnreadableFileGivesTheDefaultsAndIsReplacedWholeOnTheNextWrite)
{
    // Three ways to be unreadable: an object cut off inside its second key, valid JSON whose top
    // level is an array, and an empty file. The first still shows MsgSendKey 1 in its text, yet 0
    // is expected, so nothing is salvaged from a partial parse.
    for (const QByteArray& broken : {QByteArray("{\"MsgSendKey\": 1, \"PlayNewMs"), QByteArray("[1, 2]"), QByteArray()}) {
        SCOPED_TRACE(broken.toStdString());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        GKUserPreferences preferences(path());
        EXPECT_EQ(preferences.msgSendKey(), 0u);
        EXPECT_TRUE(preferences.playNewMesageSound());
        preferences.setShowBubbleHint(false);
        // Equality with a one-key object shows that the write starts from an empty store: neither
        // the broken text nor the defaults of the other settings get into the file.
        EXPECT_EQ(stored(), (QJsonObject{{GKUserPreferences::kShowBubbleHintKey, false}}));
    }
}

TEST_F(UserPreferencesTest, AStoreWithoutAPathKeepsItsValuesInMemoryOnly)
{
    GKOptionsBase store;
    // 4000000000 is above the signed 32-bit limit of 2147483647 but below 4294967295, so a detour
    // through int would change it.
    store.writeUInt32Value(4000000000u, QStringLiteral("big"));
    store.writeBoolValue(false, QStringLiteral("flag"));
    EXPECT_EQ(store.readUInt32ValueForKey(QStringLiteral("big")), 4000000000u);
    // The default passed is the opposite of the stored value, so false can only come from the
    // store.
    EXPECT_FALSE(store.readBoolValueForKey(QStringLiteral("flag"), true));
    // Writing an invalid QVariant removes the key, after which the same read falls back to the
    // default true.
    store.writeObject(QVariant(), QStringLiteral("flag"));
    EXPECT_TRUE(store.readBoolValueForKey(QStringLiteral("flag"), true)) << "a removed key reads its default";
    EXPECT_TRUE(store.save());
}

// Stands in for the system's hot keys: grab() and release() keep a map of name to combination that
// belongs to the test. The map is borrowed, so it must outlive the backend.
class RecordingHotKeys : public GlobalHotKeyBackend {
public:
    explicit RecordingHotKeys(QMap<QString, QKeySequence>* grabs) : m_grabs(grabs) {}
    bool grab(const QString& name, const QKeySequence& keys, std::function<void()> pressed) override
    {
        m_grabs->insert(name, keys);
        actions.insert(name, std::move(pressed));
        // Each grab reports success, so a name absent from the map was not asked for or has been
        // released, not refused by the system.
        return true;
    }
    void release(const QString& name) override { m_grabs->remove(name); }
    QMap<QString, std::function<void()>> actions;

private:
    QMap<QString, QKeySequence>* m_grabs;
};

TEST_F(UserPreferencesTest, HotKeysExistOnlyOnceRecordedAndFollowEveryChangeAtOnce)
{
    QMap<QString, QKeySequence> grabs;
    GlobalHotKeys::instance().setBackend(std::make_unique<RecordingHotKeys>(&grabs));
    int shown = 0;
    GKUserPreferences::setShortcutActions({}, [&] { ++shown; });
    const QString show = GKUserPreferences::kShowMainWindowShortcut;
    const QString capture = GKUserPreferences::kCaptureScreenShortcut;
    // The defaults are shared by the whole process; a combination left by an earlier run would be
    // bound by the first reset and break the check for an empty map.
    UserDefaults::standard().remove(show);
    UserDefaults::standard().remove(capture);

    GKUserPreferences::resetShortcutRegistration();
    EXPECT_TRUE(grabs.isEmpty()) << "no combination is registered by default";

    GKUserPreferences::setStoredShortcut(show, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    EXPECT_EQ(grabs.value(show), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    EXPECT_EQ(UserDefaults::standard().string(show), "Ctrl+Alt+V");
    // The map holds one combination per name, so the new one takes the place of Ctrl+Alt+V without
    // the program being restarted.
    GKUserPreferences::setStoredShortcut(show, QKeySequence(Qt::META | Qt::Key_F2));
    EXPECT_EQ(grabs.value(show), QKeySequence(Qt::META | Qt::Key_F2));
    // Without a screenshot tool the capture key is stored but nothing is grabbed for it.
    GKUserPreferences::setStoredShortcut(capture, QKeySequence(Qt::CTRL | Qt::Key_F1));
    EXPECT_FALSE(grabs.contains(capture));
    EXPECT_FALSE(GKUserPreferences::hasShortcutAction(capture));

    // A restart binds what is stored.
    grabs.clear();
    // Only the test's record was emptied above, so an entry found now must come from a new grab of
    // the stored combination. The capture key is stored too but has no action, which leaves one
    // name.
    GKUserPreferences::resetShortcutRegistration();
    EXPECT_EQ(grabs.keys(), QStringList{show});

    GKUserPreferences::setStoredShortcut(show, QKeySequence());
    EXPECT_TRUE(grabs.isEmpty()) << "clearing the recorder removes the hot key at once";
    EXPECT_FALSE(UserDefaults::standard().value(show).isValid());
    // Recording, rebinding and clearing must not run the action itself; only a press would.
    EXPECT_EQ(shown, 0);

    // The backend points at the local map and the action refers to the local counter, so both are
    // dropped before this function returns.
    GlobalHotKeys::instance().setBackend(nullptr);
    GKUserPreferences::setShortcutActions({}, {});
    UserDefaults::standard().remove(capture);
}

} // namespace
} // namespace velune
