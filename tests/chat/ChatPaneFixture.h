/*
 * Opens a real chat pane over the model fakes and gives the tests short ways to its page, input
 * and toolbar. A test first opens a session, which puts a new pane into the shared member; the
 * other accessors reach through that member and need an open before them. Setup signs the client
 * in and adds three users, and teardown drops the pane before it signs the client out and drains
 * the queue.
 */
#pragma once

#include "ChatFixture.h"

#include "chat/pane/GKChattingViewController.h"
#include "chat/pane/PlaceholderMessageView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace velune::test {

// A pane for a session, shown offscreen, over the model fakes.
class ChatPaneTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        GKClientState::shareInstance().setUserState(GKClientState::UserOnline);
        peer = addUser(QStringLiteral("1001"), QStringLiteral("王晓明"));
        addUser(QStringLiteral("1002"), QStringLiteral("李静"));
        addUser(QStringLiteral("1003"), QStringLiteral("张伟"));
    }
    void TearDown() override
    {
        pane.reset();
        // Signed out as a logout leaves the client: whatever keeps the link stops with the session.
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        drainMainQueue();
        ChatTest::TearDown();
    }

    GKChattingViewController& open(const MTSessionEntityPtr& session)
    {
        // The new pane replaces the one held so far, so a reference returned by an earlier open
        // must not be used after this.
        pane = GKChattingViewController::create();
        pane->setModule(GKChattingViewModule::initWithSession(session));
        pane->setDataToHeader();
        pane->p_reUpdateDataToWebView();
        pane->resize(700, 600);
        pane->show();
        drainMainQueue();
        return *pane;
    }
    GKChattingViewController& openSingle(const QString& id = QStringLiteral("1001"))
    {
        auto s = MTSessionEntity::initWithOriginID(id, 1);
        return open(s);
    }
    // The three ids set here are the member count a test sees, and a second call with the same id
    // replaces the first group.
    MTGroupEntityPtr addGroup(const QString& id, const QString& name, quint64 type = 2)
    {
        auto g = MTGroupEntity::create();
        g->setID(id);
        g->setName(name);
        g->setGroupType(type);
        g->setGroupUserIds({QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")});
        groups.groups.insert(id, g);
        return g;
    }
    PlaceholderMessageView& page() { return *static_cast<PlaceholderMessageView*>(pane->wkWebView()); }
    GKChattingInputView& input() { return *pane->inputView(); }
    void type(const QString& text) { QTest::keyClicks(&input(), text); }
    bool visible(const QString& button) { return !pane->toolbarButton(button)->isHidden(); }

    MTUserEntityPtr peer;
    std::shared_ptr<GKChattingViewController> pane;
};

} // namespace velune::test
