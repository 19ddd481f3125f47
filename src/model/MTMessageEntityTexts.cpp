/*
 * Produces the texts a message shows on the chat page, in previews and in search, and decides
 * whether a recalled message may be edited again. messageWithContentType picks the text out of the
 * stored JSON by content type, puts group mention names in, and for the page passes it to
 * p_analysisTextMessageForWebView. That step escapes first, then turns image markers into tags,
 * then emotion names; escaping later would destroy the tags. The current user's ID decides between
 * the wording for oneself and for others, and names come from the user and group services.
 */
#include "core/GKClientState.h"
#include "core/AppFolder.h"
#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/MTMessageEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/ModelMarkup.h"
#include "model/ModelTexts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QUrl>
#include <QLocale>
#include <QRegularExpression>

#include <functional>

namespace velune {

namespace mj = modeljson;

namespace {
QString me() { return GKClientState::shareInstance().userID(); }
QString orEmpty(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }
// Unlike orEmpty, this also drops the literal word "null", which would otherwise show up as a name
// or a search text.
QString notNull(const QString& s) { return s.isNull() || s == QLatin1String("null") ? QStringLiteral("") : s; }

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x0B) || c == QChar(0x0C);
}

// Works on the two ends alone and leaves spaces and tabs: "\n a\r\n" becomes " a".
QString trimLineBreaks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isLineBreak(s.at(b)))
        ++b;
    while (e > b && isLineBreak(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// Content whose text holds raw carriage returns does not parse; they become "\n" escapes.
QString repairCarriageReturns(const QString& text)
{
    // The key is matched in its compact spelling, with no space after the colon. A text that
    // already holds an escaped \r is left as it is.
    if (text.contains(QLatin1String("\"content\":\"")) && text.contains(u'\r') && !text.contains(QLatin1String("\\r")))
        return QString(text).replace(u'\r', QLatin1String("\\n"));
    return text;
}

// Content types whose JSON the chat page reads field by field.
bool carriesJson(quint64 type)
{
    switch (type) {
    case MsgContentFile: case MsgContentOA: case MsgContentVideo: case MsgContentLocation:
    case MsgContentChatRecord: case MsgContentGroupNotice:
        return true;
    // Replies are JSON too, but messageWithContentType has a separate branch for them that handles
    // the content field alone.
    default:
        return false;
    }
}

// The value with each of its texts (not its keys) passed through markup.
QJsonValue markupTexts(const QJsonValue& value, const std::function<QString(const QString&)>& markup)
{
    if (value.isString())
        return markup(value.toString());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(markupTexts(item, markup));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), markupTexts(it.value(), markup));
        return out;
    }
    // Numbers, booleans and null keep their JSON type, so the rebuilt value has the same shape as
    // the one passed in.
    return value;
}

// A missing or non-array at_imid gives an empty array, so the mention loops simply do nothing.
QJsonArray atImids(const QJsonObject& info)
{
    return info.value(QStringLiteral("at_imid")).toArray();
}
} // namespace

bool MTMessageEntity::sentByMe() const
{
    // While no user ID is known, no message counts as my own, not even one with an empty sender.
    const QString mine = me();
    return !mine.isEmpty() && senderID() == mine;
}

// ---- escaping -----------------------------------------------------------------------------

QString MTMessageEntity::p_encodeConteng(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    QString out = text;
    // The ampersand must go first. Done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

// Markers stay as they are so the tag stage can find them; their bodies are escaped like
// everything else, as some texts (group notices, reply quotes) get no tag stage at all.
QString MTMessageEntity::handleSpecialChar(const QString& text)
{
    if (!text.contains(texts::kImageOpen) || !text.contains(texts::kImageClose))
        return p_encodeConteng(text);
    // Each piece after the first began with an opening marker. For a<b, opening, x&y, closing, c,
    // the first piece becomes a&lt;b, the marker body x&amp;y, and c follows the closing marker.
    const QStringList pieces = text.split(texts::kImageOpen);
    QString out = p_encodeConteng(pieces.first()); // before any opening: plain text
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        const qsizetype close = piece.indexOf(texts::kImageClose);
        if (close >= 0) {
            out += texts::kImageOpen + p_encodeConteng(piece.left(close)) + texts::kImageClose;
            out += p_encodeConteng(piece.mid(close + texts::kImageClose.size()));
        } else {
            // An opening with no closing before the next opening is plain text. Escaping its
            // ampersand keeps the image pattern from starting here and running on to the closing
            // marker of a later image.
            out += p_encodeConteng(texts::kImageOpen + piece);
        }
    }
    return out;
}

// ---- mentions -----------------------------------------------------------------------------

QString MTMessageEntity::changeMsgContentName(const QString& text, const QString& atImid,
                                              const MTUserEntityPtr& given) const
{
    if (mj::integer(QJsonValue(atImid)) == 0)
        return text;
    // A user passed in by the caller spares the lookup; the callers in messageWithContentType and
    // the search text pass null.
    const MTUserEntityPtr user = given ? given : ModelServices::users().getLocalAllUserByOriginID(atImid);
    if (!user)
        return text;
    // A mention is stored as "@", the real name and a space. The space keeps "@Ann " from matching
    // inside "@Anna ". With the remark name "Sis", "@Ann hi" becomes "@Sis hi", at each place it
    // occurs.
    const QString old = QStringLiteral("@%1 ").arg(orEmpty(user->realName()));
    if (!text.contains(old))
        return text;
    if (!user->remarkName().isEmpty())
        return QString(text).replace(old, QStringLiteral("@%1 ").arg(user->remarkName()));
    // The remark name wins over the group nickname, and with neither the real name stays.
    if (isGroupMessage() || sessionType() == 2) {
        const QString nick = ModelServices::groups().groupMemberNicknameByGroupId(sessionID(), *user);
        if (!nick.isEmpty())
            return QString(text).replace(old, QStringLiteral("@%1 ").arg(nick));
    }
    return text;
}

// ---- group system messages ----------------------------------------------------------------

QString MTMessageEntity::groupSystemText(const QJsonObject& d) const
{
    const QString mine = me();
    // A showType of 0 shows the supplied text to everybody, and 2 shows it to the listed members
    // while others get an empty text. Any other value falls through to the wording built from type
    // below.
    if (d.contains(QStringLiteral("showType"))) {
        const qint64 showType = mj::integer(d, QStringLiteral("showType"));
        if (showType == 2 || showType == 0) {
            QString shown = orEmpty(mj::text(d, QStringLiteral("showText")));
            // The IDs in members are compared as JSON strings, so a number in the list does not
            // match.
            if (showType == 2 && !d.value(QStringLiteral("members")).toArray().contains(QJsonValue(mine)))
                shown = QStringLiteral("");
            return handleSpecialChar(shown);
        }
    }

    // No value means there is no user record at all, while an empty string means a record without
    // a name to show. The callers below treat these differently.
    const auto nameOf = [this](const QString& id) -> std::optional<QString> {
        MTUserEntityPtr user = ModelServices::users().getOriginEntityWithOriginID(id);
        if (!user)
            user = ModelServices::users().getTempUserByImId(id);
        if (!user)
            return std::nullopt;
        return user->showNickNameBySessionId(sessionID());
    };

    QJsonArray users;
    // The field may be a list or a single ID given as a string; anything else counts as no users.
    const QJsonValue listed = d.value(QStringLiteral("users"));
    if (listed.isArray())
        users = listed.toArray();
    else if (listed.isString())
        users.append(listed);
    QString names;
    for (const QJsonValue& v : users) {
        const QString id = mj::text(v);
        // The sender is already named as the one who acts, so the list leaves him out.
        if (id == senderID())
            continue;
        if (id == mine) {
            names += texts::kYou + texts::kListSeparator;
        } else if (const auto name = nameOf(id)) {
            // Users without a record are passed over. If that leaves the list empty, the default
            // wordings below step in.
            names += *name + texts::kListSeparator;
        }
    }
    // Each name is followed by the separator, so the last one is cut off here. This relies on
    // kListSeparator being a single character.
    if (!names.isEmpty())
        names.chop(1);

    QString op;
    // The acting name is tried in order: "you", the user record, then the temporary name. It can
    // still be empty after that, which is why several cases below supply a default.
    if (sentByMe()) {
        op = texts::kYou;
    } else {
        op = nameOf(senderID()).value_or(QString());
        if (op.isEmpty())
            op = notNull(ModelServices::users().getTempUserNameByObjId(senderID()));
        // The name arrives later and serves the next rendering.
        if (op.isEmpty())
            ModelServices::users().getTempUserNameForImid(senderID());
    }
    const auto orDefault = [](const QString& s, const QString& fallback) { return s.isEmpty() ? fallback : s; };

    QString text;
    // Where op and a second text go in by one arg call, they are placed in a single pass, so a
    // "%1" or "%2" inside a user's name is not taken for a placeholder.
    switch (mj::integer(d, QStringLiteral("type"))) {
    case 0: text = texts::kRemoved.arg(op, orDefault(names, texts::kDefaultUserName)); break;
    case 1: text = texts::kInvited.arg(op, orDefault(names, texts::kNewMember)); break;
    case 2: text = texts::kRenamed.arg(op, notNull(mj::text(d, QStringLiteral("name")))); break;
    case 3: text = texts::kDismissed.arg(orDefault(op, texts::kGroupOwner)); break;
    case 4: text = texts::kQuit.arg(orDefault(op, texts::kDefaultUserName)); break;
    case 5: text = texts::kJoinedByCode.arg(orDefault(op, texts::kNewMember), notNull(names)); break;
    default: text = QStringLiteral(""); break;
    }
    return handleSpecialChar(text);
}

// ---- display text -------------------------------------------------------------------------

QString MTMessageEntity::messageWithContentType(bool web) const
{
    // t starts as the complete stored text and is what gets shown when it is not a JSON object, or
    // when a case below leaves it alone.
    QString t = repairCarriageReturns(trimLineBreaks(orEmpty(m_jsonMsgContent)));
    QJsonValue parsed = mj::parse(t);
    // The repaired text may be the one that fails to parse, so the stored text gets a second
    // chance.
    if (parsed.isUndefined())
        parsed = mj::parse(m_jsonMsgContent);

    if (parsed.isObject()) {
        const QJsonObject d = parsed.toObject();
        const QString content = orEmpty(mj::text(d, QStringLiteral("content")));
        switch (msgContentType()) {
        // This returns at once because groupSystemText has already escaped its result. The page
        // step below would escape it again and show "&lt;" as text.
        case MsgContentGroupSystem:
            return groupSystemText(d);
        case MsgContentRecalled:
            // The order of these tests is the priority: a recall by a manager outranks the delete
            // flag, and that outranks my own recall. For other senders the content is used,
            // replaced in group sessions by a line with the sender's name when a user record
            // exists.
            if (d.contains(QStringLiteral("real_content"))) {
                if (d.contains(QStringLiteral("manager_withdraw"))) {
                    t = texts::kManagerRecalled;
                } else if (mj::integer(d, QStringLiteral("delete")) != 0) {
                    t = QStringLiteral("");
                } else if (sentByMe()) {
                    t = texts::kYouRecalled;
                } else {
                    t = content;
                    if (sessionID().startsWith(QLatin1String("group_"))) {
                        if (auto sender = ModelServices::users().getOriginEntityWithOriginID(senderID()))
                            t = texts::kRecalledBy.arg(sender->showNickNameBySessionId(sessionID()));
                    }
                }
            }
            break;
        case MsgContent23:
            t = sentByMe() ? QStringLiteral("") : content;
            break;
        case MsgContentCard:
            t = content;
            break;
        case MsgContentFileReceipt: {
            const QString x = sentByMe() ? content : texts::kPeerPrefix + content;
            // messageTime counts seconds, and the clock time is shown in the local time zone, as
            // in "14:03:09" followed by the text.
            const QString time = QLocale::system().toString(
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(messageTime())), QStringLiteral("HH:mm:ss"));
            t = QStringLiteral("%1 %2").arg(time, x);
            break;
        }
        case MsgContentMeeting: {
            if (d.contains(QStringLiteral("content")))
                t = content;
            // In state 3 the text is hidden from users who are not among the members. An empty or
            // missing list hides it from nobody.
            const QJsonArray members = d.value(QStringLiteral("members")).toArray();
            if (mj::integer(d, QStringLiteral("meetingState")) == 3 && !members.isEmpty() &&
                !mj::containsNumber(members, me().toLongLong()))
                t = QStringLiteral("");
            break;
        }
        case MsgContentGroupNotice:
            t = mj::compact(d);
            break;
        // These stay complete JSON, since the page or the branches below take the fields from it.
        case MsgContentFile: case MsgContentOA: case MsgContentVideo: case MsgContentLocation:
        case MsgContentReply: case MsgContentChatRecord:
            break;
        default:
            if (d.contains(QStringLiteral("content")))
                t = content;
            break;
        }
    }

    // Names are swapped before any markup. After escaping, a real name such as "A&B" would no
    // longer match, and the new name would reach the page unescaped.
    if (sessionType() == 2) {
        for (const QJsonValue& id : atImids(info()))
            t = changeMsgContentName(t, mj::text(id), nullptr);
    }

    if (web) {
        // A reply has to stay valid JSON, so its content is taken out, marked up and put back, and
        // the object is written again.
        if (msgContentType() == MsgContentReply) {
            QJsonObject reply = mj::parseObject(t);
            if (reply.contains(QStringLiteral("content"))) {
                reply.insert(QStringLiteral("content"),
                             p_analysisTextMessageForWebView(orEmpty(mj::text(reply, QStringLiteral("content")))));
                t = mj::compact(reply);
            }
        } else if (const QJsonValue card = carriesJson(msgContentType()) ? mj::parse(t) : QJsonValue(); card.isObject()) {
            // The page takes these fields from the parsed JSON: escaping the JSON text would let a
            // "\u003c" through, so each text is made markup after parsing.
            t = mj::compact(markupTexts(card, [this](const QString& text) { return p_analysisTextMessageForWebView(text); }));
        } else {
            t = p_analysisTextMessageForWebView(t);
        }
    }
    return t;
}

// ---- previews, re-edit and search ---------------------------------------------------------

QString MTMessageEntity::pureContentByMsg(const MTMessageEntity* message)
{
    if (!message)
        return QStringLiteral("");
    const QString working = message->messageContent();
    // Content that does not parse as JSON is already plain text and is returned untouched.
    if (mj::parse(working).isUndefined())
        return working;
    const QJsonObject d = contentDicByMsg(message).toObject();
    // Without a content key the preview falls back to the complete message content.
    const auto contentOrWorking = [&] {
        return d.contains(QStringLiteral("content")) ? orEmpty(mj::text(d, QStringLiteral("content"))) : working;
    };
    switch (message->msgContentType()) {
    case MsgContentText: case MsgContentTextWithImages: case MsgContentImage: case MsgContentVoice:
    case MsgContent19: case MsgContentSingle30: case MsgContentGroup31:
        return contentOrWorking();
    // The preview of a recall by somebody else does not name the sender, unlike
    // messageWithContentType in a group.
    case MsgContentRecalled:
        if (d.contains(QStringLiteral("manager_withdraw")))
            return texts::kManagerRecalled;
        if (message->sentByMe())
            return texts::kYouRecalled;
        return contentOrWorking();
    case MsgContentRecalledRemoved:
        return QStringLiteral("");
    default:
        return working;
    }
}

// Allows editing for my own recalled messages, up to 300 seconds after messageTime, not after the
// recall. With messageTime 1000, a server time of 1300000 ms still passes and 1300001 ms does not.
bool MTMessageEntity::cancelMsgCanEdit() const
{
    if (!sentByMe() || msgContentType() != MsgContentRecalled)
        return false;
    if (ModelServices::chat().cUserType() == QLatin1String("2"))
        return false;
    const QJsonValue parsed = contentDicByMsg(this);
    if (parsed.isObject()) {
        const QJsonObject d = parsed.toObject();
        // A recall made under the manager key still allows editing if the ID stored there is my
        // own.
        if (d.contains(QStringLiteral("manager_withdraw")) && mj::text(d, QStringLiteral("manager_withdraw")) != me())
            return false;
        // The original message may be stored as an object or as JSON text, so both are read.
        const QJsonValue real = d.value(QStringLiteral("real_content"));
        const QJsonObject recalled = real.isObject() ? real.toObject() : mj::parseObject(mj::text(real));
        const qint64 exttyp = mj::integer(recalled, QStringLiteral("exttyp"));
        if (exttyp != 0 && exttyp != 24)
            return false;
    }
    // Milliseconds are turned into seconds to match messageTime, and the fraction is kept for the
    // comparison.
    const double now = UtilTools::serverTimeMillisecond() / 1000.0;
    return now - static_cast<double>(messageTime()) <= 300;
}

QString MTMessageEntity::getSearchTextWitMessageContent() const
{
    return getSearchTextWitMessageContentByDic(mj::parse(jsonMsgContent()), this);
}

QString MTMessageEntity::getSearchTextWitMessageContentByDic(const QJsonValue& content, const MTMessageEntity* m)
{
    if (!content.isObject() || content.toObject().isEmpty())
        return QStringLiteral("");
    const QJsonObject d = content.toObject();
    // m may be null. The type is then derived from the JSON as for a single chat, and mentions
    // keep the names in the text.
    const quint64 type = m ? m->msgContentType() : msgContentTypeByDic(d, false);
    const auto field = [&d](const QString& key) { return notNull(mj::text(d, key)); };
    switch (type) {
    case MsgContentText: case MsgContentReply: case MsgContentTextWithImages: {
        QString text = orEmpty(mj::text(d, QStringLiteral("content")));
        if (m && m->sessionType() == 2) {
            for (const QJsonValue& id : atImids(m->info()))
                text = m->changeMsgContentName(text, mj::text(id), nullptr);
        }
        // Takes the image markers out together with their bodies, so that paths and addresses are
        // not searched: "ab", an image, "cd" becomes "abcd".
        if (text.contains(texts::kImageOpen) && text.contains(texts::kImageClose)) {
            QString rebuilt;
            for (const QString& piece : text.split(texts::kImageOpen)) {
                // Pieces of nothing but white space are dropped, such as the empty one in front of
                // a text that starts with an image.
                if (piece.trimmed().isEmpty())
                    continue;
                const qsizetype close = piece.indexOf(texts::kImageClose);
                if (close < 0) {
                    rebuilt += piece;
                    continue;
                }
                const qsizetype start = close + texts::kImageClose.size();
                // Text after a second closing marker in the same piece is left out.
                const qsizetype second = piece.indexOf(texts::kImageClose, start);
                rebuilt += second < 0 ? piece.mid(start) : piece.mid(start, second - start);
            }
            text = rebuilt;
        }
        return notNull(text);
    }
    case MsgContentGroupNotice:
        return notNull(mj::text(d.value(QStringLiteral("notice_content")).toObject(), QStringLiteral("title")));
    case MsgContentLocation:
        return field(QStringLiteral("locName"));
    case MsgContentOA:
        return field(QStringLiteral("title"));
    case MsgContent19: case MsgContentCard: case MsgContentFile:
        return field(QStringLiteral("content"));
    case MsgContentChatRecord: {
        QString joined;
        // The summary contents are joined in their order with nothing between them.
        for (const QJsonValue& entry : d.value(QStringLiteral("boundle_summary")).toArray())
            joined += orEmpty(mj::text(entry.toObject(), QStringLiteral("content")));
        return joined;
    }
    // Content types not listed here have no search text.
    default:
        return QStringLiteral("");
    }
}

// ---- page markup ---

namespace {
// Fixed notation with six decimals, so 80 is written as "80.000000" and a large or small size
// never gets an exponent.
QString number(double v) { return QString::number(v, 'f', 6); }

// The end of an image tag for a file: favourites fit 80 x 80, the chat shows small and square
// images at their own size.
QString tagEnd(const QString& path, const QSize& image, bool favourite)
{
    // The caller has already written the start of the tag up to the opening quote, so each return
    // here begins with the path, closes that quote and ends the tag.
    const QString src = markup::attribute(path);
    if (favourite) {
        const QSizeF size = image.isEmpty() ? QSizeF(0, 0)
                                            : UtilTools::targetSizeFromOriginalSize(QSizeF(image), QSizeF(80, 80));
        return QStringLiteral("%1' width=%2 height=%3>").arg(src, number(size.width()), number(size.height()));
    }
    // A 600 x 600 or 200 x 240 image gets its own size written out. One of 250 x 100 gets no size,
    // as it is neither square nor under 250 both ways.
    if (!image.isEmpty() && (image.width() == image.height() || (image.width() < 250 && image.height() < 250)))
        return QStringLiteral("%1' width=%2 height=%3>").arg(src, number(image.width()), number(image.height()));
    return src + QStringLiteral("'>");
}

// The picture's size from its header: the page is built on the GUI thread, and a decode of a
// large photo would hold it. Only regular files are read: a named pipe or device in a marker
// must not stall the page. Empty when the file is no picture.
QSize imageSize(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QSize();
    QImageReader reader(path);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize();
}

bool insideAppFolder(const QString& path)
{
    // Both paths are made absolute and their ".." parts folded before the comparison: with root
    // /a/b, the path /a/b/../c becomes /a/c and fails. The added slash keeps /a/bc out.
    const QString root = QDir::cleanPath(QFileInfo(applicationSupportDirectory()).absoluteFilePath());
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return !root.isEmpty() && p.startsWith(root + u'/');
}
} // namespace

QString MTMessageEntity::p_replaceImageURLToLocalImageFilePath(const QString& text) const
{
    const bool favourite = dynamic_cast<const VLCollectMessage*>(this) != nullptr;
    QStringList sizes;
    // w_h lists the sizes as width_height pairs separated by commas, one for each image marker in
    // order.
    const QString wh = mj::text(mj::parseObject(jsonMsgContent()), QStringLiteral("w_h"));
    if (!wh.isEmpty())
        sizes = wh.split(u',');

    // The lazy match ends at the first closing marker, so two images in one text stay two matches.
    // The markers must be the same as kImageOpen and kImageClose, whose lengths are used to cut
    // out the body.
    static const QRegularExpression span(
        QStringLiteral("&\\$#@~\\^@\\[\\{:[\\w|\\W]+?:\\}\\]&\\$~@#@"));
    QString out = text;
    int i = 0;
    // The matches come from text while the changes go into out, so replacing does not disturb the
    // search. i also counts local images, which keeps it in step with the pairs in w_h.
    for (auto it = span.globalMatch(text); it.hasNext(); ++i) {
        // whole stays escaped because it is what gets replaced in out. In the body the ampersand
        // is restored last, so "&amp;lt;" comes back as "&lt;" and not as "<".
        const QString whole = it.next().captured(0);
        // The body as it was before the escaping.
        const QString m = QString(whole.mid(texts::kImageOpen.size(),
                                            whole.size() - texts::kImageOpen.size() - texts::kImageClose.size()))
                              .replace(QLatin1String("&lt;"), QLatin1String("<"))
                              .replace(QLatin1String("&gt;"), QLatin1String(">"))
                              .replace(QLatin1String("&amp;"), QLatin1String("&"));
        QString tag;
        if (UtilTools::containHttpStr(m)) {
            const QString key = UtilTools::imageUrlStrForThumb(m, QString(), 300, 300);
            const QString cached = MTImageCache::shareInstance().filePathWithKey(key);
            if (!cached.isEmpty()) {
                tag = QStringLiteral("<img src='") + tagEnd(cached, imageSize(cached), favourite);
            } else {
                // Nothing is cached under this key, so there is no file to read a size from. The
                // tag names the path the cache gives for the key, and a favourite takes its size
                // from w_h or falls back to 80 x 80.
                const QString target = markup::attribute(MTImageCache::shareInstance().getFilePathWithKey(key));
                if (favourite && i < sizes.size()) {
                    const QString pair = sizes.at(i);
                    // "600_300" gives 600 by 300; a part that is missing or not a number gives 0.
                    const QSizeF given(pair.section(u'_', 0, 0).toLongLong(), pair.section(u'_', 1, 1).toLongLong());
                    const QSizeF fit = UtilTools::targetSizeFromOriginalSize(given, QSizeF(80, 80));
                    tag = QStringLiteral("<img src='%1' width=%2 height=%3>")
                              .arg(target, number(fit.width()), number(fit.height()));
                } else if (favourite) {
                    tag = QStringLiteral("<img src='%1' width=80 height=80>").arg(target);
                } else {
                    tag = QStringLiteral("<img src='%1'>").arg(target);
                }
            }
        } else {
            // Spaces may be written as "&nbsp;" in the marker and must be real spaces again before
            // the file is looked up.
            const QString local = QString(m).replace(QLatin1String("&nbsp;"), QLatin1String(" "));
            // A peer's message may name any path on this machine; only our own messages and
            // the client's folders are shown.
            if (sentByMe() || insideAppFolder(local))
                tag = QStringLiteral("<img src='") + tagEnd(local, imageSize(local), favourite);
            else
                tag = QStringLiteral("<img src=''>");
        }
        // This replaces equal markers all at once, so a repeated image gets the tag of its first
        // occurrence and later rounds find nothing to replace.
        out.replace(whole, tag);
    }
    return out;
}

QString MTMessageEntity::p_analysisTextMessageForWebView(const QString& text) const
{
    // Expects raw text, because the escaping happens here. Text that has been through this method
    // once must not come back to it.
    QString out = p_replaceImageURLToLocalImageFilePath(handleSpecialChar(text));
    // Matches one to four letters, or one to four characters of the given Chinese range, in square
    // brackets: "[ok]" is a candidate and "[hello]" is not.
    static const QRegularExpression emotion(
        QStringLiteral("(\\[[\\x{4e00}-\\x{9fa5}]{1,4}]|\\[[a-zA-Z]{1,4}])"));
    QStringList seen;
    for (auto it = emotion.globalMatch(out); it.hasNext();) {
        const QString name = it.next().captured(0);
        // The first replacement already covered each occurrence of this name in out, so a repeat
        // needs neither a lookup nor a second pass.
        if (seen.contains(name))
            continue;
        seen << name;
        // A bracketed word with no picture path stays in the text as it was typed.
        const QString path = ModelServices::chat().getSandboxPathByText(name);
        if (!path.isEmpty())
            out.replace(name, QStringLiteral("<img class='u-face' src='%1'>").arg(markup::attribute(path)));
    }
    return out;
}

} // namespace velune
