// Every picture the client asks for by name has its image among the shipped resources.

#include "model/MTSessionEntity.h"
#include "ui/ImageResources.h"
#include "ui/TableViews.h"

#include <gtest/gtest.h>

#include <QImage>

namespace application_images_test {

using namespace velune;

TEST(ApplicationImages, EveryNameTheClientAsksForHasItsImage)
{
    QStringList names{
        // the login window and its account list
        "loginIconLogo", "loginIconBackNormal", "loginIconBackSelected", "loginIconCheckNormal", "loginIconCheckSelected",
        "loginIconPasswordHide", "loginIconPasswordShow", "loginIconQRDefault", "loginIconQRcodeNormal",
        "loginIconQRcodeSelected", "loginIconQrRefreshNormal", "loginIconQrRefreshSelected", "loginIconQrScanned",
        "commonIconArrowDown14", "commonIconArrowUp14", "btnIconDeleteNormal16", "btnIconDeleteHover16",
        // the left bar, the session rows and the tray
        "leftBarIconSelectedMessages", "leftBarIconNormalMessages", "leftBarIconSelectedContacts",
        "leftBarIconNormalContacts", "leftBarIconSelectedCollect", "leftBarIconNormalCollect", "leftBarIconSetting",
        "leftBarIconSettingHighlight", "quanyuanqun", "Group_typeTax", "Group_typeEnterprise", "Group_TaxEnterprise",
        "Group_typeInternel", "noDisturbSelected", "noDisturbNormal", "noReadDisturb", "commonIconStatusImage",
        "Default diagram",
        // the preferences' panes
        "setIconGeneralNormal", "setIconGeneralSelected", "setIconShortcutNormal", "setIconShortcutSelected",
        "setIconNotifyNormal", "setIconNotifySelected",
        // the member picker, alerts
        "man_placeholder", "commonIconCellSelected", "commonIconCellNotSelected", "commonIconCellGraySelected",
        "commonIconAlertLogo",
        // avatars: placeholders of people and groups
        "commonIconHead30", "commonIconHead44", "commonIconHead60", "commonIconHeadRect88", "group44", "defaultNotify",
        "Chat_FileHelper_icon",
    };
    for (int colour = 0; colour <= 5; ++colour)
        names << QStringLiteral("CommonDefaultAvatorColor%1").arg(colour);
    names << GKMultiSelectedOutlineView::openImageName() << GKMultiSelectedOutlineView::closedImageName();
    // The sessions' own pictures: the service accounts (and any other of ids below 1000), the
    // two file helpers, a group and a person.
    for (const char* id : {"10", "13", "16", "18", "19", "20", "21", "49", "500", "13373155", "11209281", "20002"})
        names << MTSessionEntity::initWithOriginID(QString::fromLatin1(id), 1)->avatar();
    names << MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2)->avatar();
    for (const char* icon : {"notifyspzs", "commonIconCRM", "notifyoasp", "AppList_iconDoorCollection"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(icon))) << icon;

    // The record is the process's: what an earlier case asked for in vain stays in it.
    const QStringList before = missingApplicationImages();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = applicationImageNamed(name);
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 14);
    }
    EXPECT_EQ(missingApplicationImages(), before);
}

TEST(ApplicationImages, ANameWithoutItsImageIsKeptOnceAndAnAddressIsNoName)
{
    const QStringList before = missingApplicationImages();
    const QString name = QStringLiteral("noSuchPicture%1").arg(before.size());
    EXPECT_TRUE(applicationImageNamed(name).isNull());
    EXPECT_TRUE(applicationImageNamed(name).isNull());
    EXPECT_TRUE(applicationImageNamed(QStringLiteral("http://img.example/a.png")).isNull());
    EXPECT_EQ(missingApplicationImages(), before + QStringList{name});
}

// The session list asks for the same placeholders on every reload of its rows: a name is read from
// the resources once, and a caller that draws on its copy leaves the next caller's image as shipped.
TEST(ApplicationImages, ANamedImageIsReadOnceAndEachCallerHasItsOwnCopy)
{
    const QImage first = applicationImageNamed(QStringLiteral("CommonDefaultAvatorColor3"));
    ASSERT_FALSE(first.isNull());
    const QImage again = applicationImageNamed(QStringLiteral("CommonDefaultAvatorColor3"));
    EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "read from the resources again";

    QImage drawn = applicationImageNamed(QStringLiteral("CommonDefaultAvatorColor3"));
    const QRgb shipped = drawn.pixel(drawn.width() / 2, drawn.height() / 2);
    drawn.fill(shipped == qRgb(1, 2, 3) ? Qt::white : QColor(1, 2, 3));
    const QImage next = applicationImageNamed(QStringLiteral("CommonDefaultAvatorColor3"));
    EXPECT_EQ(next.pixel(next.width() / 2, next.height() / 2), shipped);
    EXPECT_EQ(next, first);
    EXPECT_NE(applicationImageNamed(QStringLiteral("CommonDefaultAvatorColor4")), first);
}
} // namespace application_images_test
