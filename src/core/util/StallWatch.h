#pragma once

class QNetworkReply;

namespace velune::StallWatch {

// Aborts reply once no byte has moved either way for stallMs on the process clock, so a peer
// that stops answering ends the transfer however long it is; a transfer that keeps moving is
// never cut. The watch goes with the reply.
void watch(QNetworkReply* reply, int stallMs);
// Whether the watch ended reply (its error is then OperationCanceledError, as for a cancel).
bool stalled(const QNetworkReply* reply);

} // namespace velune::StallWatch
