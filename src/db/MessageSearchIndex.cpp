#include "db/MessageSearchIndex.h"

#include "core/Logging.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace velune::rows {

namespace {

// The FTS3 tokenizer interface as SQLite defines it (fts3_tokenizer.h, not installed).
struct TokenizerModule;
struct Tokenizer {
    const TokenizerModule* module;
};
struct TokenizerCursor {
    Tokenizer* tokenizer;
};
struct TokenizerModule {
    int version;
    int (*create)(int argc, const char* const* argv, Tokenizer** out);
    int (*destroy)(Tokenizer* tokenizer);
    int (*open)(Tokenizer* tokenizer, const char* input, int bytes, TokenizerCursor** out);
    int (*close)(TokenizerCursor* cursor);
    int (*next)(TokenizerCursor* cursor, const char** token, int* bytes, int* start, int* end, int* position);
};

constexpr const char* kTokenizerName = "chargrams";
// Marks the index's form in its table's definition; an index of an earlier form is made anew.
constexpr const char* kTokenizerForm = "v2";

// Ends every indexed text, so that its last character starts a pair like any other.
constexpr char kEnd = '\x04';

// One character as SQLite's LIKE reads UTF-8: a lead byte from 0xC0 takes the continuation
// bytes after it, any other byte stands alone.
int nextCharacter(const unsigned char* text, int size, int at)
{
    if (text[at++] >= 0xC0)
        while (at < size && (text[at] & 0xC0) == 0x80)
            ++at;
    return at;
}

// The bytes a character is indexed under. LIKE ignores the case of ASCII letters only; the
// query syntax cannot quote '"', and a '*' ending a phrase makes it a prefix, so both stand
// in as control characters (a text holding those too only gains candidates).
void appendFolded(std::string& out, const unsigned char* text, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const unsigned char c = text[i];
        out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c == '"' ? '\x01' : c == '*' ? '\x02' : char(c);
    }
}

struct GramCursor {
    TokenizerCursor base;
    const unsigned char* text;
    int size;
    int at;
    int position;
    std::string token;
};

Tokenizer theTokenizer;

int gramCreate(int, const char* const*, Tokenizer** out)
{
    *out = &theTokenizer;
    return SQLITE_OK;
}

int gramDestroy(Tokenizer*)
{
    return SQLITE_OK;
}

int gramOpen(Tokenizer*, const char* input, int bytes, TokenizerCursor** out)
{
    auto* cursor = new GramCursor{};
    cursor->text = reinterpret_cast<const unsigned char*>(input ? input : "");
    cursor->size = input ? (bytes < 0 ? int(std::strlen(input)) : bytes) : 0;
    // A query's one-character phrase "x*" asks for every pair that starts with x: its '*'
    // is the query's, not the text's. An indexed text always ends with kEnd.
    if (cursor->size > 0 && cursor->text[cursor->size - 1] == '*')
        --cursor->size;
    *out = &cursor->base;
    return SQLITE_OK;
}

int gramClose(TokenizerCursor* cursor)
{
    delete reinterpret_cast<GramCursor*>(cursor);
    return SQLITE_OK;
}

// Each character but the last gives the pair it starts; a text of one character gives that
// character alone.
int gramNext(TokenizerCursor* base, const char** token, int* bytes, int* start, int* end, int* position)
{
    auto* c = reinterpret_cast<GramCursor*>(base);
    if (c->at >= c->size)
        return SQLITE_DONE;
    const int second = nextCharacter(c->text, c->size, c->at);
    int stop = second;
    if (second < c->size)
        stop = nextCharacter(c->text, c->size, second);
    else if (c->position > 0)
        return SQLITE_DONE;
    c->token.clear();
    appendFolded(c->token, c->text, c->at, stop);
    *token = c->token.data();
    *bytes = int(c->token.size());
    *start = c->at;
    *end = stop;
    *position = c->position++;
    c->at = second;
    return SQLITE_OK;
}

const TokenizerModule kModule = {0, gramCreate, gramDestroy, gramOpen, gramClose, gramNext};

bool exec(DbConnection& db, const QString& sql)
{
    if (db.executeUpdate(sql))
        return true;
    Log::error(QStringLiteral("message search index: %1: %2").arg(sql.left(60), db.lastErrorMessage()));
    return false;
}

// The first column of the first row; -1 when there is none (the query failed).
qint64 scalar(DbConnection& db, const QString& sql, const QVariantList& args = {})
{
    auto rs = db.executeQuery(sql, args);
    return rs.next() ? rs.longLongIntForColumnIndex(0) : -1;
}

// The most pairs of one query the index is asked about, and the most it is given to join.
constexpr int kMaxProbes = 24;
constexpr int kMaxTerms = 8;

// New rows never take a covered rowid (see insertMessage), so none is indexed on inserting: a
// trigger on inserting would give every insert a statement journal.
const QStringList kTriggers = {QStringLiteral("MessageSearch_bd"), QStringLiteral("MessageSearch_bu"),
                               QStringLiteral("MessageSearch_au")};

// The index holds the rows above unindexedUpTo up to indexedUpTo. Rows of a store from before
// the index wait below it for the build; rows stored since the last catch-up wait above it, so
// that storing a message costs no index write. The triggers keep the covered rows only.
QString covered(const char* row)
{
    return QStringLiteral("%1.rowid > (SELECT unindexedUpTo FROM MessageSearchBuild) AND %1.rowid <= (SELECT "
                          "indexedUpTo FROM MessageSearchBuild)")
        .arg(QLatin1String(row));
}

// What the index holds for a row (of new or old): the search text and its end mark.
QString indexedText(const char* row)
{
    return QStringLiteral("%1.searchContent || char(%2)").arg(QLatin1String(row)).arg(int(kEnd));
}

QString tokenizeClause()
{
    return QStringLiteral("tokenize=%1 %2").arg(QLatin1String(kTokenizerName), QLatin1String(kTokenizerForm));
}

} // namespace

bool registerMessageSearchTokenizer(sqlite3* db)
{
    // Registering by pointer is switched on only for this one statement.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT fts3_tokenizer(?, ?)", -1, &stmt, nullptr) == SQLITE_OK;
    if (ok) {
        const TokenizerModule* module = &kModule;
        sqlite3_bind_text(stmt, 1, kTokenizerName, -1, SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, &module, sizeof module, SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    // A replaced row must leave the index too, and REPLACE fires delete triggers only so.
    ok = sqlite3_exec(db, "PRAGMA recursive_triggers = ON", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    return ok;
}

bool ensureMessageSearchIndex(DbConnection& db)
{
    bool complete = db.columnExists(QStringLiteral("indexedUpTo"), QStringLiteral("MessageSearchBuild"));
    {
        auto rs = db.executeQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"),
                                  {QString::fromLatin1(kMessageSearchTable)});
        complete = complete && rs.next() && rs.stringForColumnIndex(0).contains(tokenizeClause());
    }
    complete = complete
        && scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='view' AND name='MessageSearchText'")) == 1;
    for (const QString& trigger : kTriggers)
        complete = complete
            && scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name=?"), {trigger}) == 1;
    if (complete)
        return exec(db, QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_ai")); // of an earlier form
    // Missing, partly made, or of an earlier form: made anew, every stored row waiting.
    if (!db.beginTransaction())
        return false;
    bool ok = true;
    for (const QString& trigger : kTriggers + QStringList{QStringLiteral("MessageSearch_ai")})
        ok = ok && exec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
    ok = ok && exec(db, QStringLiteral("DROP TABLE IF EXISTS MessageSearch"))
        && exec(db, QStringLiteral("DROP TABLE IF EXISTS MessageSearchBuild"))
        && exec(db, QStringLiteral("DROP VIEW IF EXISTS MessageSearchText"))
        // The index reads a row back through this view when the row leaves it, and must
        // read the text it was given.
        && exec(db, QStringLiteral("CREATE VIEW MessageSearchText AS SELECT rowid AS rowid, %1 AS searchContent FROM "
                                   "Message")
                        .arg(indexedText("Message")))
        && exec(db, QStringLiteral("CREATE TABLE MessageSearchBuild (unindexedUpTo INTEGER NOT NULL, indexedUpTo "
                                   "INTEGER NOT NULL)"))
        && exec(db, QStringLiteral("INSERT INTO MessageSearchBuild SELECT coalesce(max(rowid), 0), coalesce(max(rowid), 0) "
                                   "FROM Message"))
        && exec(db, QStringLiteral("CREATE VIRTUAL TABLE MessageSearch USING fts4(content=\"MessageSearchText\", "
                                   "matchinfo=fts3, searchContent, %1)")
                        .arg(tokenizeClause()))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_bd BEFORE DELETE ON Message WHEN %1 BEGIN "
                                   "DELETE FROM MessageSearch WHERE docid = old.rowid; END")
                        .arg(covered("old")))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_bu BEFORE UPDATE OF searchContent ON Message WHEN %1 "
                                   "BEGIN DELETE FROM MessageSearch WHERE docid = old.rowid; END")
                        .arg(covered("old")))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_au AFTER UPDATE OF searchContent ON Message WHEN %1 "
                                   "BEGIN INSERT INTO MessageSearch(docid, searchContent) VALUES(new.rowid, %2); END")
                        .arg(covered("new"), indexedText("new")));
    if (ok)
        ok = db.commit();
    if (!ok && db.inTransaction())
        db.rollback();
    return ok;
}

// Counting rows deciphers every page they are on, so the counts are told by the rowids, which
// the table hands out in order: exact for a table without gaps, 0 only when no row is left.
qint64 messageSearchUnindexed(DbConnection& db)
{
    const qint64 upTo = scalar(db, QStringLiteral("SELECT unindexedUpTo FROM MessageSearchBuild"));
    if (upTo <= 0)
        return upTo;
    const qint64 lowest = scalar(db, QStringLiteral("SELECT coalesce(min(rowid), 0) FROM Message"));
    return lowest > 0 && lowest <= upTo ? upTo - lowest + 1 : 0;
}

qint64 messageSearchPending(DbConnection& db)
{
    const qint64 top = scalar(db, QStringLiteral("SELECT indexedUpTo FROM MessageSearchBuild"));
    const qint64 highest = scalar(db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM Message"));
    return top < 0 || highest < 0 ? -1 : std::max<qint64>(0, highest - top);
}

qint64 buildMessageSearchStep(DbConnection& db, int rowCount)
{
    if (!db.beginTransaction())
        return -1;
    db.setShouldCacheStatements(true);
    const qint64 upTo = scalar(db, QStringLiteral("SELECT unindexedUpTo FROM MessageSearchBuild"));
    const qint64 top = scalar(db, QStringLiteral("SELECT indexedUpTo FROM MessageSearchBuild"));
    bool ok = upTo >= 0 && top >= 0;
    const QString index = QStringLiteral("INSERT INTO MessageSearch(docid, searchContent) SELECT rowid, %1 FROM Message "
                                         "WHERE rowid > ? AND rowid <= ?")
                              .arg(indexedText("Message"));
    // The newest rows first: they are the ones searched for.
    auto rs = db.executeQuery(QStringLiteral("SELECT rowid FROM Message WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?"),
                              {top, rowCount - 1});
    const qint64 newTop = rs.next() ? rs.longLongIntForColumnIndex(0)
                                    : std::max(top, scalar(db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM Message")));
    rs.close();
    if (ok && newTop > top) {
        ok = db.executeUpdate(index, {top, newTop})
            && db.executeUpdate(QStringLiteral("UPDATE MessageSearchBuild SET indexedUpTo = ?"), {newTop});
    } else if (ok && upTo > 0) {
        // The lowest rowid of this step is the rowCount-th from the top of the waiting rows.
        rs = db.executeQuery(QStringLiteral("SELECT rowid FROM Message WHERE rowid <= ? ORDER BY rowid DESC LIMIT 1 "
                                            "OFFSET ?"),
                             {upTo, rowCount - 1});
        const qint64 from = rs.next() ? rs.longLongIntForColumnIndex(0) - 1 : 0;
        rs.close();
        ok = db.executeUpdate(index, {from, upTo})
            && db.executeUpdate(QStringLiteral("UPDATE MessageSearchBuild SET unindexedUpTo = ?"), {from});
    }
    if (ok)
        ok = db.commit();
    if (!ok) {
        if (db.inTransaction())
            db.rollback();
        return -1;
    }
    const qint64 waiting = messageSearchUnindexed(db);
    const qint64 pending = messageSearchPending(db);
    return waiting < 0 || pending < 0 ? -1 : waiting + pending;
}

QString messageSearchCandidateRows()
{
    return QStringLiteral("SELECT docid FROM MessageSearch WHERE MessageSearch MATCH ? UNION ALL SELECT rowid FROM "
                          "Message WHERE rowid > (SELECT indexedUpTo FROM MessageSearchBuild)");
}

QStringList messageSearchTerms(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // LIKE reads a text only up to a NUL; the table is read for such a query.
    if (utf8.isEmpty() || utf8.contains('\0'))
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.constData());
    const int size = int(utf8.size());
    // Every text that contains the query contains each of its pairs (a one-character query:
    // a pair that starts with it). Each term is one quoted phrase of one token, so nothing the
    // user typed (quotes, '*', '-', OR, NEAR, parentheses) is read as query syntax.
    QStringList terms;
    const int second = nextCharacter(bytes, size, 0);
    if (second >= size) {
        std::string term;
        appendFolded(term, bytes, 0, size);
        return {QStringLiteral("\"%1*\"").arg(QString::fromUtf8(term.data(), qsizetype(term.size())))};
    }
    for (int at = 0, next = second; next < size;) {
        const int stop = nextCharacter(bytes, size, next);
        std::string pair;
        appendFolded(pair, bytes, at, stop);
        const QString term = QStringLiteral("\"%1\"").arg(QString::fromUtf8(pair.data(), qsizetype(pair.size())));
        if (!terms.contains(term))
            terms << term;
        at = next;
        next = stop;
    }
    return terms;
}

std::optional<QString> messageSearchMatch(const QString& text)
{
    const QStringList terms = messageSearchTerms(text);
    if (terms.isEmpty())
        return std::nullopt;
    return terms.join(u' ');
}

std::optional<QString> messageSearchCandidates(DbConnection& db, const QString& text)
{
    QStringList terms = messageSearchTerms(text);
    if (terms.isEmpty())
        return std::nullopt;
    // A long query is asked about a sample of its pairs, spread over it.
    if (terms.size() > kMaxProbes) {
        QStringList sample;
        for (int i = 0; i < kMaxProbes; ++i)
            sample << terms[qsizetype(i) * terms.size() / kMaxProbes];
        terms = sample;
    }
    db.setShouldCacheStatements(true);
    // Each check of a row costs a page of the table to decipher, while the index reads a
    // row's id in a fraction of that: the candidates are the rows with every pair that is
    // not common; the pairs most rows hold are left to the check.
    const QString probe = QStringLiteral("SELECT count(*) FROM (SELECT docid FROM MessageSearch WHERE MessageSearch "
                                         "MATCH ? LIMIT ?)");
    const auto pick = [](QList<std::pair<qint64, QString>> found) {
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList chosen;
        for (const auto& [count, term] : found)
            if (chosen.size() < kMaxTerms)
                chosen << term;
        return chosen;
    };
    // Pairs side by side in the query are side by side in every text that holds it: the longest
    // run of the query's pairs that are all among those picked is asked as one phrase, which the
    // index checks by the pairs' places, from the same lists it reads for them one by one.
    const QByteArray utf8 = text.toUtf8();
    const auto withPhrase = [&utf8](const QStringList& picked) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.constData());
        const int size = int(utf8.size());
        int runFrom = 0, bestFrom = 0, bestTo = 0;
        QStringList run, bestRun;
        for (int at = 0, next = nextCharacter(bytes, size, 0); next < size;) {
            const int stop = nextCharacter(bytes, size, next);
            std::string pair;
            appendFolded(pair, bytes, at, stop);
            const QString term = QStringLiteral("\"%1\"").arg(QString::fromUtf8(pair.data(), qsizetype(pair.size())));
            if (!picked.contains(term)) {
                run.clear();
            } else {
                if (run.isEmpty())
                    runFrom = at;
                run << term;
                if (run.size() > bestRun.size()) {
                    bestRun = run;
                    bestFrom = runFrom;
                    bestTo = stop;
                }
            }
            at = next;
            next = stop;
        }
        if (bestRun.size() < 2)
            return picked.join(u' ');
        std::string phrase;
        appendFolded(phrase, bytes, bestFrom, bestTo);
        QStringList match{QStringLiteral("\"%1\"").arg(QString::fromUtf8(phrase.data(), qsizetype(phrase.size())))};
        for (const QString& term : picked)
            if (!bestRun.contains(term))
                match << term;
        return match.join(u' ');
    };
    QList<std::pair<qint64, QString>> rare;
    for (const QString& term : terms) {
        const qint64 found = scalar(db, probe, {term, kMessageSearchRare});
        if (found < 0)
            return std::nullopt;
        if (found == 0)
            return term; // no row holds it
        if (found < kMessageSearchRare)
            rare.append({found, term});
    }
    if (!rare.isEmpty())
        return withPhrase(pick(rare));
    // Every pair is held by many rows: those held by at most an eighth of them, if any.
    const qint64 rows = scalar(db, QStringLiteral("SELECT max(rowid) FROM Message"));
    const qint64 cap = std::max<qint64>(4 * kMessageSearchRare, rows / 8);
    QList<std::pair<qint64, QString>> fewer;
    for (const QString& term : terms) {
        const qint64 found = scalar(db, probe, {term, cap});
        if (found < 0)
            return std::nullopt;
        if (found < cap && (fewer << std::pair{found, term}).size() == 3)
            break;
    }
    if (fewer.isEmpty())
        return std::nullopt;
    return withPhrase(pick(fewer));
}

QStringList messageSearchTokens(const QString& text)
{
    const QByteArray utf8 = text.toUtf8() + kEnd;
    Tokenizer* tokenizer = nullptr;
    gramCreate(0, nullptr, &tokenizer);
    TokenizerCursor* cursor = nullptr;
    gramOpen(tokenizer, utf8.constData(), int(utf8.size()), &cursor);
    QStringList tokens;
    const char* token = nullptr;
    int bytes = 0, start = 0, end = 0, position = 0;
    while (gramNext(cursor, &token, &bytes, &start, &end, &position) == SQLITE_OK)
        tokens << QString::fromUtf8(token, bytes);
    gramClose(cursor);
    return tokens;
}

} // namespace velune::rows
