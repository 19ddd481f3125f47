/*
 * Sends the contacts' form POSTs to a replacement poster when one is set, otherwise to the HTTP
 * module, and folds both outcomes of a request into one reply: the JSON object, or nullopt on
 * error.
 */
#include "contacts/ContactsWeb.h"

#include "web/GKHttpModule.h"

namespace velune {

namespace {

ContactsWeb::Poster& poster()
{
    static ContactsWeb::Poster p;
    return p;
}

} // namespace

void ContactsWeb::setPoster(Poster p)
{
    poster() = std::move(p);
}

void ContactsWeb::post(ContactsHost host, const QString& path, const QVariantMap& params, Reply reply)
{
    if (poster())
        return poster()(host, path, params, std::move(reply));
    const QString base = GKHttpModule::baseUrl(host == ContactsHost::UserCenter ? WebHostKind::UserCenter
                                                                               : WebHostKind::Business);
    GKHttpModule::httpsPostWithUrl(
        base + path, params, [reply](const QJsonObject& r) { reply(r); },
        [reply](const WebError&) { reply(std::nullopt); });
}

bool ContactsWeb::resultIsTrue(const std::optional<QJsonObject>& reply)
{
    if (!reply)
        return false;
    const QJsonValue v = reply->value(QLatin1String("result"));
    // Accepts the text "true" and the JSON boolean true; the number 1 or the text "True" counts as
    // false.
    return v.toString() == QLatin1String("true") || (v.isBool() && v.toBool());
}

} // namespace velune
