#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace velune {

// Replies this large are parsed off the main thread.
inline constexpr qsizetype kReplyParsedAsideAtLeast = 256 * 1024;

// QJsonDocument::fromJson's result for the same bytes. A large reply whose top-level object holds
// one large array (a company's staff list) has that array's items parsed on up to `threads`
// threads; whatever the split cannot vouch for is parsed whole.
QJsonDocument parseReplyJson(const QByteArray& bytes, int threads);

} // namespace velune
