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

// From which size a reply is split, and the fewest items a part takes. Tests lower them so
// that small documents take the split road; set them before any reply is parsed.
struct ReplySplitLimits {
    qsizetype bytesAtLeast = 1024 * 1024;
    qsizetype itemsPerPartAtLeast = 500;
};
void setReplySplitLimits(const ReplySplitLimits& limits);

} // namespace velune
