#pragma once

#include "db/DbConnection.h"

#include <QString>

#include <optional>

struct sqlite3;

// The full-text index of the messages' search text: an FTS4 table over Message.searchContent
// in the same file, kept by triggers on Message. Its tokenizer cuts text into overlapping pairs
// of characters, ASCII folded to lower case (each text ends with a mark, so its last character
// starts a pair too); any text that contains a query contains every pair of the query. The
// index only picks candidates; the searches check each one with their own LIKE condition.
namespace velune::rows {

inline constexpr const char* kMessageSearchTable = "MessageSearch";

// Makes the tokenizer known to this connection; every connection that may write Message needs
// it, as the triggers write the index.
bool registerMessageSearchTokenizer(sqlite3* db);

// Creates the index and its triggers when missing. Rows already in Message are left for
// buildMessageSearchStep; returns false when the index could not be made.
bool ensureMessageSearchIndex(DbConnection& db);

// About how many rows of a store from before the index wait for the build (0 once it is built;
// -1 when the index is missing). Until then the searches read the table.
qint64 messageSearchUnindexed(DbConnection& db);

// About how many rows were stored since the index last caught up with the table (0 when none);
// the searches check them as they check the index's candidates.
qint64 messageSearchPending(DbConnection& db);

// Indexes up to rowCount of the stored rows not yet indexed, the newest first, in one
// transaction; returns about how many are left (0 when none), or -1 on failure.
qint64 buildMessageSearchStep(DbConnection& db, int rowCount);

// The rowids a search checks, in a subquery with the MATCH expression as its one parameter:
// the index's candidates and the rows stored since it last caught up.
QString messageSearchCandidateRows();

// The query's terms: each distinct pair of text as a quoted phrase, or for one character the
// phrase of the pairs it starts; none for an empty text or one with a NUL.
QStringList messageSearchTerms(const QString& text);

// The MATCH expression of all terms: it picks every row whose text contains text.
std::optional<QString> messageSearchMatch(const QString& text);

// Below this many rows a term is rare, and the candidates are the rows with all rare terms.
inline constexpr int kMessageSearchRare = 1024;

// A MATCH expression that picks every row whose text contains text, of the terms that narrow
// the most for what they cost to read (asking the index how many rows hold each); when no term
// is rare, the longest run of the picked pairs that lie side by side in the query is one phrase.
// Nothing when the table is read faster (every term held by more than an eighth of the rows, or
// no terms).
std::optional<QString> messageSearchCandidates(DbConnection& db, const QString& text);

// The tokens the index keeps for a row's text, in order (for tests).
QStringList messageSearchTokens(const QString& text);

} // namespace velune::rows
