// The whole client's wiring: after sign-in every seam is filled by its subsystem, except those
// listed below, each waiting for the subsystem it names. An entry whose seam got filled must go,
// so the list only shrinks. With VELUNE_SCREENSHOT_DIR set, the main window with a group chat
// open is saved there: none of the controls of the listed seams may show.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using WiringTest = TwoClientsFixture;

// Seam -> the subsystem that fills it.
const QMap<QString, QString> kNotBuiltYet = {
    {"toolbar.almanceButton", "none: the almanac button's action does nothing, so it stays hidden"},
    {"toolbar.bangButton", "none: the urgent-message button sends the peer nothing, so it stays hidden"},
};

TEST_F(WiringTest, EverySeamIsFilledUnlessItsSubsystemIsListedAsNotBuilt)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;

    const QJsonObject seams = a.call({{"cmd", "seams"}}).value("seams").toObject();
    ASSERT_FALSE(seams.isEmpty()) << a.diagnostics();
    QStringList empty, stale;
    for (auto it = seams.begin(); it != seams.end(); ++it) {
        const bool listed = kNotBuiltYet.contains(it.key());
        if (!it.value().toBool() && !listed)
            empty << it.key();
        if (it.value().toBool() && listed)
            stale << it.key();
    }
    for (const QString& name : kNotBuiltYet.keys())
        if (!seams.contains(name))
            stale << name + QStringLiteral(" (no such seam)");
    EXPECT_TRUE(empty.isEmpty()) << "left empty by the client: " << empty.join(", ").toStdString();
    EXPECT_TRUE(stale.isEmpty()) << "filled now, drop from the list: " << stale.join(", ").toStdString();

    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] {
        return !a.call({{"cmd", "group"}, {"group", "30002"}}).value("head").toString().isEmpty();
    })) << a.diagnostics();

    // A picture dropped on the chat page is sent into the open chat.
    const QString picture = writePicture();
    ASSERT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << a.diagnostics();
    screenshot(a, QStringLiteral("main-window-group-chat.png"));
    const QJsonObject dropped = a.call({{"cmd", "pageDrop"}, {"paths", QJsonArray{picture}}});
    ASSERT_TRUE(dropped.value("accepted").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& row : rows(a))
            if (row.toObject().value("own").toBool() && !row.toObject().value("images").toArray().isEmpty())
                return true;
        return false;
    })) << QJsonDocument(rows(a)).toJson().toStdString() << a.diagnostics();

    // The page's menu offers only what the client handles.
    const QJsonArray shown = rows(a);
    const qint64 firstId = qint64(shown.first().toObject().value("server").toDouble());
    for (const auto& [item, seam] : {std::pair{"收藏", "pageAction.clickToCollectMsg"},
                                     std::pair{"转发", "pageAction.forwardMessages"}})
        EXPECT_EQ(pickMenuItem(a, firstId, QString::fromUtf8(item)) == QLatin1String("no such item"),
                  !seams.value(QLatin1String(seam)).toBool())
            << item;
    EXPECT_EQ(pickMenuItem(a, firstId, QStringLiteral("回复")), QStringLiteral("picked"));

    // Every picture asked for by name on the way was there.
    const QJsonArray missing = a.call({{"cmd", "images.missing"}}).value("names").toArray();
    EXPECT_TRUE(missing.isEmpty()) << QJsonDocument(missing).toJson().toStdString();
}

} // namespace
