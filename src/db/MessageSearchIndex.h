#pragma once

#include "db/DbConnection.h"

#include <QString>

#include <optional>

struct sqlite3;

// The full-text index of the messages' search text: an FTS4 table over Message.searchContent
// in the same file, kept by triggers on Message. Its tokenizer cuts text into overlapping pairs
// of characters (a lone character at the end of a run), ASCII folded to lower case, so any
// text that contains a query contains all of the query's pairs in a row. The index only picks
// candidates; the searches check each one with their own LIKE condition.
namespace velune::rows {

inline constexpr const char* kMessageSearchTable = "MessageSearch";

// Makes the tokenizer known to this connection; every connection that may write Message needs
// it, as the triggers write the index.
bool registerMessageSearchTokenizer(sqlite3* db);

// Creates the index and its triggers when missing. Rows already in Message are left for
// buildMessageSearchStep; returns false when the index could not be made.
bool ensureMessageSearchIndex(DbConnection& db);

// How many rows of Message still wait to be indexed (0 once the index is complete).
qint64 messageSearchUnindexed(DbConnection& db);

// Indexes up to rowCount of the waiting rows in one transaction; returns how many still wait,
// or -1 on failure.
qint64 buildMessageSearchStep(DbConnection& db, int rowCount);

// The MATCH expression that picks every row whose text contains text; nothing when the index
// cannot narrow the search (empty text, or only characters the query syntax reserves).
std::optional<QString> messageSearchMatch(const QString& text);

// The tokens the index keeps for text, in order (for tests).
QStringList messageSearchTokens(const QString& text);

} // namespace velune::rows
