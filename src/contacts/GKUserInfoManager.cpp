/*
 * Shows a person's card in its own window and leads requests for it there. GKUserInfoManager
 * passes a user to the handler set through setShowWindow, and without a handler the request is
 * dropped. The service account code reads an action and its content from a JSON text, and
 * performing the action looks the user up and takes the same path.
 */
#include "contacts/GKUserInfoManager.h"

#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "ui/PeerText.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QVBoxLayout>

namespace velune {

VLPersonalInfoWindowC::VLPersonalInfoWindowC(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLPersonalInfoWindowC"));
    // A QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLPersonalInfoWindowC { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void VLPersonalInfoWindowC::showCard(const MTUserEntityPtr& user, int height, UserDetailsDelegate* delegate)
{
    // Deleting later lets the old card finish an event it may still be handling, such as the click
    // that asked for the new one.
    if (m_card)
        m_card->deleteLater();
    m_card = new UserDetailsViewController(this);
    m_card->setIsPersonCard(true);
    m_card->setDelegate(delegate);
    layout()->addWidget(m_card);
    auto node = OutlineviewData::create();
    node->user = user;
    m_card->setUserData(node);
    setFixedSize(kWidth, height);
    peertext::setWindowTitle(this, user ? user->showName() : QString());
    // Beside the mouse, kept on the screen under it.
    const QPoint mouse = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(mouse);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint topLeft = mouse + QPoint(10, 10);
    if (screen) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919, a mouse at 1800 gives 1810, which is clamped to 1919 - 345 =
        // 1574. The inner max keeps the upper bound from falling below the lower one on a narrow
        // screen, which std::clamp does not allow.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - kWidth)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height)));
    }
    move(topLeft);
    show();
    raise();
    activateWindow();
}

void VLPersonalInfoWindowC::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit closed();
}

GKUserInfoManager& GKUserInfoManager::instance()
{
    static GKUserInfoManager shared;
    return shared;
}

void GKUserInfoManager::showUser(const MTUserEntityPtr& user, QObject*)
{
    if (user && m_show)
        m_show(user);
}

// No user, or one without company info, gets 280; otherwise the card is 445 high.
int personCardHeight(const MTUserEntityPtr& user)
{
    if (!user)
        return VLPersonalInfoWindowC::kShortHeight;
    return VLUserModule::shareInstance().getUserCompanyInfoWithUserId(user->ID()).isEmpty()
               ? VLPersonalInfoWindowC::kShortHeight
               : VLPersonalInfoWindowC::kTallHeight;
}

GKServiceAccountModule& GKServiceAccountModule::shareInstance()
{
    static GKServiceAccountModule shared;
    return shared;
}

bool GKServiceAccountModule::isServiceAccount(const QString& id) const
{
    return m_serviceAccountArray.contains(id);
}

// Text that is no JSON, or JSON that is not an object, gives an empty object, so callers need only
// test isEmpty().
static QJsonObject actionObject(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

bool GKServiceAccountModule::regcognizeTheAction(const QString& text)
{
    const QJsonObject o = actionObject(text);
    return !o.isEmpty() && o.value(QLatin1String("VL_Action")).toString() == QLatin1String("Bang");
}

QString GKServiceAccountModule::recognizeTheContent(const QString& text)
{
    const QJsonObject o = actionObject(text);
    if (o.isEmpty() || !o.contains(QLatin1String("VL_Content")))
        return QString();
    // Going through QVariant also turns a number into text: a content of 123 gives "123", where
    // QJsonValue::toString() would give an empty string.
    return o.value(QLatin1String("VL_Content")).toVariant().toString();
}

// Action 1 takes the content as a user id; other numbers do nothing.
void GKServiceAccountModule::performTheAction(int action, const QString& content)
{
    if (action == 1)
        p_performActionBangWithContent(content);
}

void GKServiceAccountModule::p_performActionBangWithContent(const QString& imId)
{
    // An id that the lookup does not find shows no card.
    if (auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(imId))
        GKUserInfoManager::instance().showUser(user);
}

} // namespace velune
