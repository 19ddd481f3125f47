// Commands of the away-recall family: the recall window the missed-recall query sends.

#include "E2ERemote.h"

#include "im/requests/message/ExtendCommandRequests.h"

namespace {

const bool recallWindowRegistered = velune::e2e::addCommand(QStringLiteral("recallWindow"), [](const QJsonObject& r) {
    velune::e2e::answer(r, {{"seconds", velune::SendOfflineMessageAPI::recallWindowSeconds()}});
});

} // namespace
