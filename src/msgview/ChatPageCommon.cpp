/*
 * Finds the message a notification carries and builds the script that gives a page its list of
 * handled actions.
 */
#include "msgview/ChatPageCommon.h"

#include "msgview/ChatWebHost.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune::msgview {

MTMessageEntityPtr messageOf(const Notification& note)
{
    const QVariant object = note.userInfo.value(QStringLiteral("object"));
    // A null pointer under "object" does not end the search; with neither key filled the result is
    // null.
    if (object.canConvert<MTMessageEntityPtr>())
        if (auto message = object.value<MTMessageEntityPtr>())
            return message;
    return note.userInfo.value(QStringLiteral("message")).value<MTMessageEntityPtr>();
}

QWebEngineScript pageActionsScript()
{
    QWebEngineScript actions;
    actions.setName(QStringLiteral("vlPageActions"));
    // The names are read now, so handlers set later are missing from a script already built. Names
    // a and b give ["a","b"].
    actions.setSourceCode(QStringLiteral("window.vlPageActions = %1;")
                              .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(MsgViewServices::pageActionNames()))
                                                         .toJson(QJsonDocument::Compact))));
    actions.setInjectionPoint(QWebEngineScript::DocumentCreation);
    actions.setWorldId(QWebEngineScript::MainWorld);
    actions.setRunsOnSubFrames(false);
    return actions;
}

} // namespace velune::msgview
