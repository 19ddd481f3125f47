#pragma once

#include "support/QtPrinters.h"
#include "core/AppFolder.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/defaults/UserDefaults.h"
#include "model/ModelFakes.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "shell/settings/AppVCsWindowController.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QTemporaryDir>

#include <algorithm>

namespace velune::test {

// The session module and message hub as the shell sees them: pins first (by pin order),
// then by time; completions answer at once with `answers`.
class FakeShellSessions : public ShellSessions {
public:
    QHash<QString, MTSessionEntityPtr> all;
    QStringList order;
    QStringList pinned;
    QStringList muted;
    QHash<QString, quint64> unread;
    bool answers = true;
    // Sessions read, one for each row the list draws or summarises.
    mutable int lookups = 0;
    QStringList readAcks, removedResources, deletedOnServer, forgotten;

    MTSessionEntityPtr add(const QString& id, quint64 time, const QString& lastMsg = QStringLiteral("hello"))
    {
        const qint32 type = id.startsWith(QLatin1String("group_")) ? 2 : 1;
        auto s = MTSessionEntity::initWithOriginID(MTSessionEntity::getOriginIDFromSessionID(id), type);
        s->setTimeInterval(time);
        s->setLastMsg(lastMsg);
        all.insert(id, s);
        sortSessions();
        return s;
    }

    QStringList sessions() const override { return order; }
    MTSessionEntityPtr getSessionBySessionID(const QString& id) const override
    {
        ++lookups;
        return all.value(id);
    }
    void addSessions(const QList<MTSessionEntityPtr>& list, bool) override
    {
        for (const auto& s : list)
            all.insert(s->sessionID(), s);
        sortSessions();
    }
    void sortSessions() override
    {
        QStringList rest;
        for (auto it = all.begin(); it != all.end(); ++it)
            if (!pinned.contains(it.key()))
                rest << it.key();
        std::sort(rest.begin(), rest.end(), [this](const QString& a, const QString& b) {
            return all.value(a)->timeInterval() > all.value(b)->timeInterval();
        });
        QStringList pins;
        for (const QString& id : pinned)
            if (all.contains(id))
                pins << id;
        order = pins + rest;
    }
    void updateSession(const QString& id, quint64 seconds) override
    {
        if (auto s = all.value(id))
            s->setTimeInterval(seconds);
    }
    void sendSessionReadACK(const QString& id) override { readAcks << id; }
    QStringList getTopSessionIDs() const override { return pinned; }
    QStringList getShieldSessionIDs() const override { return muted; }
    void moveSessionIDToTop(const QString& id, Completion done) override
    {
        if (answers && !pinned.contains(id))
            pinned.prepend(id);
        done(answers);
    }
    void cancelTopSession(const QString& id, Completion done) override
    {
        if (!done || answers)
            pinned.removeAll(id);
        if (done)
            done(answers);
    }
    void shieldSessionID(const QString& id, bool shield, Completion done) override
    {
        if (answers) {
            muted.removeAll(id);
            if (shield)
                muted << id;
            emit unreadMessageCountChanged();
        }
        done(answers);
    }
    void deleteSessionID(const QString& origin, qint32, Completion done) override
    {
        deletedOnServer << origin;
        done(answers);
    }
    void deleteSessionForSessionID(const QString& id) override
    {
        forgotten << id;
        all.remove(id);
        order.removeAll(id);
    }
    void removeSessionResources(const QString& id) override { removedResources << id; }

    quint64 getUnreadMessgeCount() const override
    {
        quint64 total = 0;
        for (auto it = unread.begin(); it != unread.end(); ++it)
            if (!muted.contains(it.key()))
                total += it.value();
        return total;
    }
    quint64 getUnreadMessageCountForSessionID(const QString& id) const override { return unread.value(id); }
    void clearUnreadMessagesForSessionID(const QString& id) override
    {
        unread.remove(id);
        NotificationCenter::defaultCenter().post(shelltexts::kRecentContactsReload, nullptr, {{shelltexts::kObjectKey, id}});
        emit unreadMessageCountChanged();
    }
    void removeSessionAndClearUnreadMessagesForSessionID(const QString& id) override
    {
        unread.remove(id);
        NotificationCenter::defaultCenter().post(shelltexts::kRecentContactsReload, nullptr,
                                                 {{shelltexts::kObjectKey, id},
                                                  {shelltexts::kTypeKey, shelltexts::kDeleteSession}});
        emit unreadMessageCountChanged();
    }
    void setUnread(const QString& id, quint64 count)
    {
        unread.insert(id, count);
        emit unreadMessageCountChanged();
    }
};

// Chat panes with drafts typed into their inputs.
class FakeChatPanes : public ShellChatPanes {
public:
    QHash<QString, RichText> drafts;
    QList<QPair<QString, QString>> notices; // (session, line)
    RichText draftForSessionID(const QString& id) const override { return drafts.value(id); }
    void addSystemNotice(const QString& id, const QString& text) override { notices.append({id, text}); }
    std::function<void(QWidget* pane)> pickerClosed;
    void closeMentionPicker(QWidget* pane) override
    {
        if (pickerClosed)
            pickerClosed(pane);
    }
    QList<QWidget*> pageMenusClosed;
    void closePageMenu(QWidget* pane) override { pageMenusClosed << pane; }
    QStringList panesMade; // session ids, in order
    QWidget* createPaneForSession(const MTSessionEntityPtr& session) override
    {
        if (session)
            panesMade << session->sessionID();
        return ShellChatPanes::createPaneForSession(session);
    }
};

// Banners as delivered.
class RecordingBannerSink : public BannerSink {
public:
    QList<Banner> banners;
    void deliver(const Banner& banner) override { banners.append(banner); }
};

// The shell's fakes installed, user 7 ("王晓明") signed in, a fresh application folder and a
// fake clock on 2026-03-02 09:30.
class ShellTest : public ModelTest {
protected:
    static qint64 startMs() { return QDateTime(QDate(2026, 3, 2), QTime(9, 30)).toMSecsSinceEpoch(); }

    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(appDir.isValid());
        // The folder is read once and kept; set it, not the variable it was read from.
        previousAppFolder = applicationSupportDirectory();
        setApplicationSupportDirectory(appDir.path());
        ShellSessions::setInstance(&sessionsFake);
        ShellChatPanes::setInstance(&panes);
        BannerSink::setInstance(&banners);
        UserData::instance().cUserId = QStringLiteral("100001");
        UserData::instance().cRealName = QStringLiteral("王晓明");
        UtilTools::setServerTimeMillisecondSource([] { return double(Clock::instance().nowMs()); });
    }

    void TearDown() override
    {
        // A web call this case started and nobody answers (a look-up at a host this machine
        // cannot reach) ends at its time-out on this case's clock; once the clock is gone its
        // time-out never fires and the call stays live into every later case.
        for (int i = 0; i < 3 && GKHttpModule::liveCalls() > 0; ++i) {
            clock.advance(16'000);
            drainMainQueue();
        }
        EXPECT_EQ(GKHttpModule::liveCalls(), 0) << "a web call outlives the case that started it";
        // A case that opened the preferences drops them as the logout does: the next sign-in
        // makes them anew for its own user.
        AppVCsWindowController::attempDealloc();
        drainMainQueue();
        ShellSessions::setInstance(nullptr);
        ShellChatPanes::setInstance(nullptr);
        BannerSink::setInstance(nullptr);
        UserData::instance().resetPropertiesToNil();
        setApplicationSupportDirectory(previousAppFolder);
        ModelTest::TearDown();
    }

    QTemporaryDir appDir;
    QString previousAppFolder;
    FakeClock clock{startMs()};
    FakeShellSessions sessionsFake;
    FakeChatPanes panes;
    RecordingBannerSink banners;
};

} // namespace velune::test
