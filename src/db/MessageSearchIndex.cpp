#include "db/MessageSearchIndex.h"

#include "core/Logging.h"

#include <sqlcipher/sqlite3.h>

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

// The query syntax reads these inside a phrase ('"' ends it, '*' after a token makes it a
// prefix, '^' before one ties it to the start), so they split runs in texts and queries alike.
bool isSeparator(unsigned char c)
{
    return c == '"' || c == '*' || c == '^' || c == 0;
}

// The spaces the query parser skips between words.
bool isQuerySpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One character as SQLite's LIKE reads UTF-8: a lead byte from 0xC0 takes the continuation
// bytes after it, any other byte stands alone.
int nextCharacter(const unsigned char* text, int size, int at)
{
    if (text[at++] >= 0xC0)
        while (at < size && (text[at] & 0xC0) == 0x80)
            ++at;
    return at;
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
    *out = &cursor->base;
    return SQLITE_OK;
}

int gramClose(TokenizerCursor* cursor)
{
    delete reinterpret_cast<GramCursor*>(cursor);
    return SQLITE_OK;
}

// Each character of a run gives the pair it starts; the run's last character stands alone.
int gramNext(TokenizerCursor* base, const char** token, int* bytes, int* start, int* end, int* position)
{
    auto* c = reinterpret_cast<GramCursor*>(base);
    // The query parser hands each plain word over with the spaces before it; so that a word
    // starts its own pair, spaces at the start of any text start no pair.
    if (c->position == 0)
        while (c->at < c->size && isQuerySpace(c->text[c->at]))
            ++c->at;
    while (c->at < c->size && isSeparator(c->text[c->at]))
        ++c->at;
    if (c->at >= c->size)
        return SQLITE_DONE;
    const int second = nextCharacter(c->text, c->size, c->at);
    const int stop = second >= c->size || isSeparator(c->text[second]) ? second : nextCharacter(c->text, c->size, second);
    c->token.assign(reinterpret_cast<const char*>(c->text) + c->at, size_t(stop - c->at));
    // LIKE ignores the case of ASCII letters only.
    for (char& ch : c->token)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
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

qint64 scalar(DbConnection& db, const QString& sql, const QVariantList& args = {})
{
    auto rs = db.executeQuery(sql, args);
    return rs.next() ? rs.longLongIntForColumnIndex(0) : 0;
}

const QStringList kTriggers = {QStringLiteral("MessageSearch_ai"), QStringLiteral("MessageSearch_bd"),
                               QStringLiteral("MessageSearch_bu"), QStringLiteral("MessageSearch_au")};

// Rows up to unindexedUpTo wait for the build; only rows above it are in the index, so the
// triggers leave the waiting ones to the build.
const QString kIndexed = QStringLiteral("rowid > (SELECT unindexedUpTo FROM MessageSearchBuild)");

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
    bool complete = db.tableExists(QString::fromLatin1(kMessageSearchTable))
        && db.tableExists(QStringLiteral("MessageSearchBuild"));
    for (const QString& trigger : kTriggers)
        complete = complete
            && scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name=?"), {trigger}) == 1;
    if (complete)
        return true;
    if (!db.beginTransaction())
        return false;
    bool ok = true;
    for (const QString& trigger : kTriggers)
        ok = ok && exec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
    ok = ok && exec(db, QStringLiteral("DROP TABLE IF EXISTS MessageSearch"))
        && exec(db, QStringLiteral("DROP TABLE IF EXISTS MessageSearchBuild"))
        && exec(db, QStringLiteral("CREATE TABLE MessageSearchBuild (unindexedUpTo INTEGER NOT NULL)"))
        && exec(db, QStringLiteral("INSERT INTO MessageSearchBuild SELECT coalesce(max(rowid), 0) FROM Message"))
        && exec(db, QStringLiteral("CREATE VIRTUAL TABLE MessageSearch USING fts4(content=\"Message\", searchContent, "
                                   "tokenize=%1)")
                        .arg(QLatin1String(kTokenizerName)))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_ai AFTER INSERT ON Message WHEN new.%1 BEGIN "
                                   "INSERT INTO MessageSearch(docid, searchContent) VALUES(new.rowid, new.searchContent); END")
                        .arg(kIndexed))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_bd BEFORE DELETE ON Message WHEN old.%1 BEGIN "
                                   "DELETE FROM MessageSearch WHERE docid = old.rowid; END")
                        .arg(kIndexed))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_bu BEFORE UPDATE OF searchContent ON Message WHEN old.%1 "
                                   "BEGIN DELETE FROM MessageSearch WHERE docid = old.rowid; END")
                        .arg(kIndexed))
        && exec(db, QStringLiteral("CREATE TRIGGER MessageSearch_au AFTER UPDATE OF searchContent ON Message WHEN new.%1 "
                                   "BEGIN INSERT INTO MessageSearch(docid, searchContent) VALUES(new.rowid, "
                                   "new.searchContent); END")
                        .arg(kIndexed));
    if (ok)
        ok = db.commit();
    if (!ok && db.inTransaction())
        db.rollback();
    return ok;
}

qint64 messageSearchUnindexed(DbConnection& db)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT unindexedUpTo FROM MessageSearchBuild"));
    if (!rs.next())
        return -1;
    const qint64 upTo = rs.longLongIntForColumnIndex(0);
    rs.close();
    return upTo > 0 ? scalar(db, QStringLiteral("SELECT count(*) FROM Message WHERE rowid <= ?"), {upTo}) : 0;
}

qint64 buildMessageSearchStep(DbConnection& db, int rowCount)
{
    if (!db.beginTransaction())
        return -1;
    db.setShouldCacheStatements(true);
    const qint64 upTo = scalar(db, QStringLiteral("SELECT unindexedUpTo FROM MessageSearchBuild"));
    // The lowest rowid of this step is the rowCount-th from the top of the waiting rows.
    auto rs = db.executeQuery(QStringLiteral("SELECT rowid FROM Message WHERE rowid <= ? ORDER BY rowid DESC LIMIT 1 "
                                             "OFFSET ?"),
                              {upTo, rowCount - 1});
    const qint64 from = rs.next() ? rs.longLongIntForColumnIndex(0) - 1 : 0;
    rs.close();
    bool ok = db.executeUpdate(QStringLiteral("INSERT INTO MessageSearch(docid, searchContent) SELECT rowid, "
                                              "searchContent FROM Message WHERE rowid > ? AND rowid <= ?"),
                               {from, upTo})
        && db.executeUpdate(QStringLiteral("UPDATE MessageSearchBuild SET unindexedUpTo = ?"), {from});
    if (ok)
        ok = db.commit();
    if (!ok) {
        if (db.inTransaction())
            db.rollback();
        return -1;
    }
    return from > 0 ? scalar(db, QStringLiteral("SELECT count(*) FROM Message WHERE rowid <= ?"), {from}) : 0;
}

namespace {

// A pair the query syntax reads as a plain word: no space, quote, parenthesis, column or
// operator character in it, and ASCII letters in lower case so it is never AND, OR, NOT, NEAR.
bool isPlainWord(const QByteArray& pair)
{
    for (const char c : pair)
        if (uchar(c) <= ' ' || QByteArrayView("\"()-:*^").contains(c))
            return false;
    return true;
}

QByteArray lowerAscii(QByteArray bytes)
{
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return bytes;
}

} // namespace

std::optional<QString> messageSearchMatch(const QString& text)
{
    const QByteArray utf8 = lowerAscii(text.toUtf8());
    QByteArrayList words;
    int at = 0;
    while (at < utf8.size()) {
        while (at < utf8.size() && isSeparator(uchar(utf8[at])))
            ++at;
        int stop = at;
        while (stop < utf8.size() && !isSeparator(uchar(utf8[stop])))
            ++stop;
        if (stop == at)
            break;
        int first = at;
        while (first < stop && isQuerySpace(uchar(utf8[first])))
            ++first;
        if (first == stop) { // spaces alone: no token holds them
            at = stop;
            continue;
        }
        // Every pair of the run is a token of any text that contains the run: a plain word
        // each, all of them required. A pair the syntax would misread is left out (the check
        // after the index makes up for it); a run with none left is asked as a phrase whose
        // last token is a prefix, which its text holds wherever the run starts.
        const auto pairs = int(words.size());
        int second = nextCharacter(reinterpret_cast<const unsigned char*>(utf8.constData()), stop, at);
        for (int from = at; second < stop;) {
            const int next = nextCharacter(reinterpret_cast<const unsigned char*>(utf8.constData()), stop, second);
            const QByteArray pair = utf8.mid(from, next - from);
            if (isPlainWord(pair) && !words.contains(pair))
                words << pair;
            from = second;
            second = next;
        }
        if (words.size() == pairs)
            words << '"' + utf8.mid(at, stop - at) + "*\"";
        at = stop;
    }
    if (words.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(words.join(' '));
}

QStringList messageSearchTokens(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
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
