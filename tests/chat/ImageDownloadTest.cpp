/*
 * Runs the image downloader against HTTP servers on the loopback address and checks what callers,
 * the disk cache, the open chat panes and the notification centre get to see. A call first looks
 * at the cache on a worker; on a miss the host is asked, the bytes are stored, and everyone
 * waiting on that URL is answered. Results arrive through the event loop, so the tests wait on an
 * Answer and then drain the main queue to catch late or repeated callbacks. The downloader, the
 * memory cache and the window manager are shared by the whole process, so the fixture resets the
 * latter two around each test.
 */
#include "ChatFixture.h"

#include "chat/ChatTexts.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "chat/image/ChatImageSources.h"
#include "chat/image/MTImageDownload.h"
#include "core/DeploymentSettings.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "devserver/HttpServer.h"
#include "im/requests/message/MessageRequests.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace image_download_test {

using namespace velune;
using devserver::HttpRequest;
using devserver::HttpResponse;
using devserver::HttpServer;

namespace {

// The smallest GIF: one transparent pixel.
const QByteArray kGif = QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c000000000100010000020144003b");

// The same size and colour encode to the same bytes, so a test can compare a stored file with a
// fresh call such as png(8, 8) instead of keeping the original.
QByteArray png(int width, int height, Qt::GlobalColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that cannot be opened reads as empty, so a comparison with real image bytes fails without
// a separate existence check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

HttpResponse image(const QByteArray& body)
{
    HttpResponse r;
    r.body = body;
    r.setHeader("Content-Type", "image/png");
    return r;
}

// Counts requests and cuts the first `garbled` answers off after a few bytes of the body: a
// failure of the transfer rather than a status from the server.
class FlakyHost : public QObject {
public:
    // Port 0 lets the system pick a free port, which url() then reads back. One newConnection
    // signal may stand for several waiting sockets, hence the loop.
    FlakyHost(int garbled, QByteArray body) : m_garbled(garbled), m_body(std::move(body))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path); }
    int requests = 0;

private:
    void onRead(QTcpSocket* socket)
    {
        // The request head may arrive in pieces, so it is gathered per socket until the blank line
        // that ends it. The reference points into the hash and must not be used after the entry is
        // removed below.
        QByteArray& seen = m_pending[socket];
        seen += socket->readAll();
        if (!seen.contains("\r\n\r\n"))
            return;
        m_pending.remove(socket);
        // The count goes up before the comparison: with m_garbled at 1, request 1 is cut off and
        // request 2 is served whole. A cut answer announces the full length but sends half, so a
        // body of 100 bytes stops after 50 and the client sees the connection close early.
        if (++requests <= m_garbled) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                          + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body.left(m_body.size() / 2));
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    int m_garbled;
    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// A message list that records the redraws it is asked for.
class RecordingView : public ChatMessageView {
public:
    QWidget* widget() override { return nullptr; }
    void setModule(GKChattingViewModule*) override {}
    void reloadWebViewByHtmlPath(const QString&, bool) override {}
    void reUpdateDataToWebViewIsFromChatIcon(bool) override {}
    void p_addMessagesOnWebView(const QList<MTMessageEntityPtr>&, bool) override {}
    void x_updateMessageForMessageID(quint64, quint64, quint64) override {}
    int showMessagesCount() const override { return 0; }
    void clearShowMessages() override {}
    quint64 maxMsgServerIdOfChat() const override { return 0; }
    void evaluateJavaScript(const QString&) override {}
    void removeChatWeViewAllNotification() override {}
    void p_updateEncryptImageByMsg(const MTMessageEntityPtr& m) override { redraws << qMakePair(QStringLiteral("image"), m); }
    void p_updateEncryptVideoByMsg(const MTMessageEntityPtr& m) override { redraws << qMakePair(QStringLiteral("video"), m); }

    // Holds the kind of redraw and its message in call order, so that a test can check both which
    // messages were redrawn and in what sequence.
    QList<QPair<QString, MTMessageEntityPtr>> redraws;
};

// A chat pane with nothing behind it but a session ID and a recording message list. It is
// registered with the window manager so that a finished download finds a view to redraw.
struct ViewPane : ChattingPane {
    explicit ViewPane(QString id) : sessionId(std::move(id)) {}
    QString sessionId;
    RecordingView view;
    QString paneSessionID() const override { return sessionId; }
    void updateChattingWithMsgCount(int) override {}
    int inputLength() const override { return 0; }
    bool remoteControlBarVisible() const override { return false; }
    void removePageAllNotification() override {}
    void removeViewFromSuperview() override {}
    void clearModule() override {}
    // The interface asks for a mutable view from a const method. The cast is valid because the
    // panes are created as non-const objects.
    ChatMessageView* paneMessageView() const override { return const_cast<RecordingView*>(&view); }
};

// Keeps the arguments of the latest callback and the number of callbacks. Tests check the count as
// well as the result, since a caller must be answered exactly once for each call it makes.
struct Answer {
    int calls = 0;
    QString path;
    QImage image;
    std::optional<ImageDownloadError> error;
    ImageDownloadCompletion completion()
    {
        // The callback captures this, so the Answer must stay where it is and outlive the
        // download. Tests therefore wait for the callback before the Answer leaves scope.
        return [this](const QString& p, const QImage& i, const std::optional<ImageDownloadError>& e) {
            ++calls;
            path = p;
            image = i;
            error = e;
        };
    }
};

} // namespace

class ImageDownloadTest : public test::ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // Avatars have a cache folder of their own, and a file left there by an earlier run would
        // answer from the cache and hide a missing download.
        QDir(GKPathHelp::avatarCachePath()).removeRecursively();
        MTImageCache::shareInstance().clearMemory();
        GKChattingWindowManager::instance().resetForTesting();
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        for (const QString& name : {ChatTexts::GKNotificationEncryImageDowned, ChatTexts::GKNotificationEncryVideoImageDowned,
                                    ChatTexts::GKNotificationNotifyReloadList}) {
            NotificationCenter::defaultCenter().addObserver(&observer, name, [this](const Notification& note) {
                // The reload notification is recorded with a null message when it carries none,
                // because a missing key yields a default-constructed pointer. The expected lists
                // below rely on that.
                posted << qMakePair(note.name, note.userInfo.value(ChatTexts::messageKey).value<MTMessageEntityPtr>());
            });
        }
    }
    void TearDown() override
    {
        // The observer callback captures the fixture, so it has to be unregistered before the
        // fixture goes away.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        GKChattingWindowManager::instance().resetForTesting();
        MTImageCache::shareInstance().clearMemory();
        ChatTest::TearDown();
    }

    static MTImageDownload& downloads() { return MTImageDownload::shareInstance(); }
    static MTImageCache& cache() { return MTImageCache::shareInstance(); }
    QString url(const QString& pathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port()).arg(pathAndQuery);
    }
    static MTMessageEntityPtr message(const QString& sessionId, quint64 contentType = MsgContentImage)
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, contentType, 0, sessionId, QStringLiteral("8"),
                                                              sessionId, QString(), 0);
        return m;
    }
    static QStringList filesIn(const QString& folder)
    {
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // be noticed.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Keyed by request path with its leading slash, while url() takes the path without one. A path
    // that is not in the map is answered with 404.
    QHash<QString, HttpResponse> responses;
    QList<HttpRequest> requests;
    std::function<void()> onRequest; // runs as each request reaches the host
    // Declared after the members its handler uses, so it is destroyed before them. The request is
    // recorded before onRequest runs, and the response is looked up only afterwards, so a hook can
    // act while the download is still out.
    HttpServer server{[this](const HttpRequest& r) {
        requests.append(r);
        if (onRequest)
            onRequest();
        return responses.value(r.path, HttpResponse::text(404, "no such object"));
    }};
    QObject observer;
    QList<QPair<QString, MTMessageEntityPtr>> posted;
};

TEST_F(ImageDownloadTest, ArgumentErrorsAnswerAtOnceAndLeaveNothingInFlight)
{
    responses.insert(QStringLiteral("/a.png"), image(png(8, 8)));
    const struct {
        // An empty URL and a folder type that does not exist, here 2, are both refused before
        // anything is started.
        QString url;
        unsigned type;
        QString domain;
    } cases[] = {
        {QString(), 0, ChatTexts::imageUrlEmpty},
        {url(QStringLiteral("a.png")), 2, ChatTexts::imageUrlNoFileName},
    };
    for (const auto& c : cases) {
        Answer answer;
        downloads().loadFileWithURL(c.url, message(QStringLiteral("s1")), false, false, false, QString(), c.type,
                                    answer.completion());
        // There is no wait before this check: argument errors must call back before
        // loadFileWithURL returns.
        ASSERT_EQ(answer.calls, 1) << c.domain.toStdString();
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->domain, c.domain);
        EXPECT_EQ(answer.error->code, 0);
        EXPECT_TRUE(answer.path.isNull());
        EXPECT_FALSE(downloads().isDownloading(c.url));
    }
    EXPECT_TRUE(requests.isEmpty());

    // The type that had no folder did not block the URL: type 0 downloads it.
    Answer answer;
    // If the refused call had left its URL marked as in flight, this one would join a download
    // that never ends and the wait would time out.
    downloads().loadFileWithURL(url(QStringLiteral("a.png")), nullptr, answer.completion());
    ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(readAll(answer.path), png(8, 8));
    EXPECT_TRUE(answer.path.startsWith(GKPathHelp::imageCachePath()));
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(ImageDownloadTest, CallsForOneUrlShareOneDownloadAndEveryCallerIsAnswered)
{
    responses.insert(QStringLiteral("/shared.png"), image(png(16, 16)));
    auto pane = std::make_shared<ViewPane>(QStringLiteral("s1"));
    GKChattingWindowManager::instance().addChattingWindow(pane, QStringLiteral("s1"));
    const auto first = message(QStringLiteral("s1"));
    const auto video = message(QStringLiteral("s2"), MsgContentVideo); // no pane open for s2
    const auto third = message(QStringLiteral("s1"));
    const QString u = url(QStringLiteral("shared.png"));

    // Each call looks at the cache on the worker first; those answered after the first joined
    // its download before the host is asked.
    QList<MTMessageEntityPtr> waitingWhenAsked;
    bool downloadingWhenAsked = false;
    onRequest = [&] {
        downloadingWhenAsked = downloads().isDownloading(u);
        waitingWhenAsked = downloads().waitingMessages(u);
    };
    Answer a, b, c;
    // Of these calls only this one sets the third flag, which asks for a list reload. That is why
    // a single reload notification closes the expected list.
    downloads().loadFileWithURL(u, first, false, false, true, a.completion());
    downloads().loadFileWithURL(u, video, b.completion());
    downloads().loadFileWithURL(u, nullptr, c.completion());
    downloads().loadFileWithURL(u, third, c.completion());

    ASSERT_TRUE(test::waitUntil([&] { return a.calls > 0; }));
    test::drainMainQueue();
    EXPECT_TRUE(downloadingWhenAsked);
    // The call without a message waits for the file like the others but adds nothing to this list,
    // so four calls give three entries, in call order.
    EXPECT_EQ(waitingWhenAsked, (QList<MTMessageEntityPtr>{first, video, third}));
    EXPECT_EQ(a.calls, 1);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(readAll(a.path), png(16, 16));
    // Those who joined, with a message or without, are answered with the same file.
    EXPECT_EQ(b.calls, 1);
    // The same Answer was passed to two calls, so two callbacks are correct here.
    EXPECT_EQ(c.calls, 2);
    for (const Answer* joined : {&b, &c}) {
        EXPECT_FALSE(joined->error);
        EXPECT_EQ(joined->path, a.path);
    }
    EXPECT_EQ(requests.size(), 1);
    EXPECT_FALSE(downloads().isDownloading(u));

    using Posted = QList<QPair<QString, MTMessageEntityPtr>>;
    // The video message gets a notification of its own kind, and the reload comes last, after
    // every message has been announced.
    EXPECT_EQ(posted, (Posted{{ChatTexts::GKNotificationEncryImageDowned, first},
                              {ChatTexts::GKNotificationEncryVideoImageDowned, video},
                              {ChatTexts::GKNotificationEncryImageDowned, third},
                              {ChatTexts::GKNotificationNotifyReloadList, nullptr}}));
    // Notifications go out for all messages, but a redraw needs an open pane. The video belongs to
    // s2, which has none, so only the two messages of s1 are redrawn.
    EXPECT_EQ(pane->view.redraws, (Posted{{QStringLiteral("image"), first}, {QStringLiteral("image"), third}}));
}

TEST_F(ImageDownloadTest, ThumbnailUrlsDownloadTheFullImageAndCacheTheThumbnailUnderTheirSize)
{
    // The thumbnail fits inside the 40 by 40 box and keeps the proportions: 200 by 100 shrinks by
    // 5 to 40 by 20. A 20 by 10 picture already fits and is not enlarged, so its bytes are stored
    // unchanged.
    const struct {
        const char* name;
        QSize served;
        QSize thumb; // invalid: the served bytes are kept as they are
    } cases[] = {
        {"wide.png", {200, 100}, {40, 20}},
        {"small.png", {20, 10}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromLatin1("/") + QLatin1String(c.name);
        const QByteArray served = png(c.served.width(), c.served.height());
        responses.insert(path, image(served));
        requests.clear();
        const QString u = url(QLatin1String(c.name) + QStringLiteral("?vlPass=secret&vlImgW=40&vlImgH=40"));
        // The thumbnail key keeps the size parameters but drops the password, so the same picture
        // at the same size has one cache entry whichever password came with the URL.
        const QString thumbKey = UtilTools::deletePasswordForVLCustomUrl(u);
        ASSERT_FALSE(thumbKey.contains(QStringLiteral("vlPass")));

        Answer answer;
        downloads().loadFileWithURL(u, nullptr, true, false, answer.completion());
        ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
        ASSERT_FALSE(answer.error);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].path, path);
        // The password and size parameters are for the client only. The host must see the bare
        // path, and it is asked for the full image rather than for a scaled one.
        EXPECT_TRUE(requests[0].query.isEmpty()) << requests[0].query.toString().toStdString();
        EXPECT_EQ(readAll(answer.path), served); // the full image under the plain key

        const QString thumbPath = cache().getFilePathWithKey(thumbKey);
        ASSERT_TRUE(QFileInfo::exists(thumbPath));
        EXPECT_NE(thumbPath, answer.path);
        if (c.thumb.isValid())
            EXPECT_EQ(QImage(thumbPath).size(), c.thumb);
        else
            EXPECT_EQ(readAll(thumbPath), served);
        EXPECT_TRUE(cache().isInMemory(thumbKey));

        // Another password, the same size: the cached thumbnail answers without the network.
        Answer again;
        downloads().loadFileWithURL(url(QLatin1String(c.name) + QStringLiteral("?vlPass=other&vlImgW=40&vlImgH=40")),
                                    nullptr, again.completion());
        ASSERT_TRUE(test::waitUntil([&] { return again.calls > 0; }));
        EXPECT_EQ(again.calls, 1);
        // This caller gets the path of the thumbnail, whereas the first one got the full image.
        // The request count stays at 1, which shows that the cache answered.
        EXPECT_EQ(again.path, thumbPath);
        EXPECT_FALSE(again.error);
        EXPECT_EQ(requests.size(), 1);
    }
}

TEST_F(ImageDownloadTest, HttpErrorStatusLeavesNoFileAndIsNotRetried)
{
    responses.insert(QStringLiteral("/gone.png"), HttpResponse::text(503, "busy"));
    // Only gone.png has an entry in the map, with status 503; missing.png falls through to the
    // default 404.
    for (const QString& name : {QStringLiteral("missing.png"), QStringLiteral("gone.png")}) {
        SCOPED_TRACE(name.toStdString());
        requests.clear();
        posted.clear();
        const QString u = url(name);
        Answer answer, joined;
        downloads().loadFileWithURL(u, message(QStringLiteral("s1")), false, false, true, answer.completion());
        downloads().loadFileWithURL(u, nullptr, joined.completion());
        ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
        test::drainMainQueue();
        // The caller who joined must get the same error as the one who started the download,
        // status included.
        for (const Answer* a : {&answer, &joined}) {
            EXPECT_EQ(a->calls, 1);
            ASSERT_TRUE(a->error);
            EXPECT_EQ(a->error->code, ImageDownloadError::kBadServerResponse);
            EXPECT_EQ(a->error->httpStatus, name == QStringLiteral("gone.png") ? 503 : 404);
            EXPECT_TRUE(a->path.isNull());
        }
        // A status is a real answer from the server, so it is final. Only a broken transfer gets a
        // second attempt.
        EXPECT_EQ(requests.size(), 1);
        EXPECT_EQ(filesIn(GKPathHelp::imageCachePath()), QStringList());
        EXPECT_FALSE(downloads().isDownloading(u));
        EXPECT_TRUE(posted.isEmpty());
    }
}

// The picture another writer cached under the same name while the download was out (a picture
// just sent, say) stays when the download fails.
TEST_F(ImageDownloadTest, AFailedDownloadLeavesAFileCachedMeanwhile)
{
    responses.insert(QStringLiteral("/sent.png"), HttpResponse::text(503, "busy"));
    const QString u = url(QStringLiteral("sent.png"));
    // The hook runs before the response is sent, so the file appears in the cache while the
    // download is under way. Cleaning up after the 503 must not remove it.
    onRequest = [&] { ASSERT_TRUE(cache().cacheImage(QImage(), png(5, 5), u, false)); };
    Answer answer;
    downloads().loadFileWithURL(u, nullptr, answer.completion());
    ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(readAll(cache().getFilePathWithKey(u)), png(5, 5));
}

TEST_F(ImageDownloadTest, TransferFailureIsRetriedExactlyOnce)
{
    const QByteArray served = png(12, 12);
    {
        // Fails once: the second download answers, in the folder of the asked type, and every
        // message that waited on the first is told.
        FlakyHost host(1, served);
        const QString u = host.url(QStringLiteral("avatar.png"));
        const auto m1 = message(QStringLiteral("s1"));
        const auto m2 = message(QStringLiteral("s2"));
        Answer answer, duplicate;
        // The last number picks folder type 1 instead of the default. The retry has to carry that
        // type along, which the path check below confirms.
        downloads().loadFileWithURL(u, m1, false, false, false, QString(), 1, answer.completion());
        downloads().loadFileWithURL(u, m2, false, false, false, QString(), 1, duplicate.completion());
        ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
        test::drainMainQueue();
        // Two callers share one download, so the two requests are the first attempt and its retry,
        // not one request for each caller.
        EXPECT_EQ(host.requests, 2);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(duplicate.calls, 1);
        ASSERT_FALSE(answer.error);
        EXPECT_FALSE(duplicate.error);
        EXPECT_EQ(duplicate.path, answer.path);
        EXPECT_EQ(readAll(answer.path), served);
        EXPECT_EQ(answer.path, cache().getFilePathWithKey(u, QString(), 1));
        EXPECT_EQ(posted, (QList<QPair<QString, MTMessageEntityPtr>>{{ChatTexts::GKNotificationEncryImageDowned, m1},
                                                                     {ChatTexts::GKNotificationEncryImageDowned, m2}}));
        EXPECT_FALSE(downloads().isDownloading(u));
    }
    {
        // Fails every time: two downloads, then the error, and nothing left behind.
        posted.clear();
        // With 100 answers cut off the retry fails as well. The request count must still stop at
        // 2.
        FlakyHost host(100, served);
        const QString u = host.url(QStringLiteral("never.png"));
        Answer answer, joined;
        downloads().loadFileWithURL(u, message(QStringLiteral("s1")), answer.completion());
        downloads().loadFileWithURL(u, nullptr, joined.completion());
        ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
        test::drainMainQueue();
        EXPECT_EQ(host.requests, 2);
        for (const Answer* a : {&answer, &joined}) {
            EXPECT_EQ(a->calls, 1);
            ASSERT_TRUE(a->error);
            EXPECT_EQ(a->error->domain, ImageDownloadError::networkDomain);
            // The transfer broke although the status line said 200, so the error must be
            // distinguishable from the one given for a bad HTTP status.
            EXPECT_NE(a->error->code, ImageDownloadError::kBadServerResponse);
        }
        EXPECT_EQ(filesIn(GKPathHelp::imageCachePath()), QStringList());
        EXPECT_TRUE(posted.isEmpty());
        EXPECT_FALSE(downloads().isDownloading(u));
    }
}

TEST_F(ImageDownloadTest, EncryptedHostImagesAreDecryptedWithTheirPassword)
{
    // The loopback host stands for the encrypted media host.
    QFile resource(QStringLiteral(":/velune/deployment.json"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QJsonObject all = QJsonDocument::fromJson(resource.readAll()).object();
    QJsonObject cloud = all.value(QStringLiteral("cloud")).toObject();
    QJsonObject encrypted = cloud.value(QStringLiteral("encrypted")).toObject();
    // QJsonObject is a value type, so the changed copy has to be put back at each level, from the
    // inside out. The other settings keep their shipped values.
    encrypted.insert(QStringLiteral("mediaHost"), QStringLiteral("127.0.0.1"));
    cloud.insert(QStringLiteral("encrypted"), encrypted);
    all.insert(QStringLiteral("cloud"), cloud);
    DeploymentSettings::instance().setValues(all);
    // Restores the shipped settings on every way out of the test, including the early return of a
    // failed ASSERT, because the settings are shared by the whole process.
    struct Restore {
        ~Restore() { DeploymentSettings::instance().load(); }
    } restore;

    const QByteArray plain = png(30, 30);
    // RC4 combines the data with a key stream, so one function both encrypts and decrypts, and the
    // length does not change. The two checks below make sure that the served bytes really differ
    // from the plain picture.
    const QByteArray cipher = UtilTools::qiNiuRc4DencryptorWithKeyByUserid(QStringLiteral("pw-1"), plain);
    ASSERT_NE(cipher, plain);
    ASSERT_EQ(cipher.size(), plain.size());
    responses.insert(QStringLiteral("/enc.png"), image(cipher));
    responses.insert(QStringLiteral("/nopass.png"), image(cipher));
    ASSERT_TRUE(UtilTools::isQiNiuEncryptURL(QUrl(url(QStringLiteral("enc.png")))));

    // Both paths serve the same encrypted bytes. With a password in the URL the decrypted picture
    // is stored; without one the bytes are stored as they came, and the call still succeeds.
    const struct {
        QString url;
        QByteArray stored;
    } cases[] = {
        {url(QStringLiteral("enc.png?vlPass=pw-1")), plain},
        {url(QStringLiteral("nopass.png")), cipher},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        Answer answer;
        downloads().loadFileWithURL(c.url, nullptr, answer.completion());
        ASSERT_TRUE(test::waitUntil([&] { return answer.calls > 0; }));
        ASSERT_FALSE(answer.error);
        EXPECT_EQ(readAll(answer.path), c.stored);
    }
    // No stray copies beside the two images.
    EXPECT_EQ(filesIn(GKPathHelp::imageCachePath()).size(), 2);
}

TEST_F(ImageDownloadTest, CachedGifAnswersWithItsImageWhenAskedFor)
{
    const QString u = url(QStringLiteral("smile.gif"));
    // The picture is placed in the cache and the host has no entry for it, so a call that went to
    // the network would end in a 404 and a recorded request.
    ASSERT_TRUE(cache().cacheImage(QImage::fromData(kGif), kGif, u, false));
    const QString path = cache().getFilePathWithKey(u);

    Answer gif, plain;
    // The flag asks for the decoded image along with the path. Without it the caller gets the path
    // and a null image.
    downloads().loadFileWithURL(u, nullptr, true, gif.completion());
    downloads().loadFileWithURL(u, nullptr, false, plain.completion());
    ASSERT_TRUE(test::waitUntil([&] { return gif.calls > 0 && plain.calls > 0; }));
    ASSERT_EQ(gif.calls, 1);
    EXPECT_EQ(gif.path, path);
    EXPECT_EQ(gif.image.size(), QSize(1, 1));
    ASSERT_EQ(plain.calls, 1);
    EXPECT_EQ(plain.path, path);
    EXPECT_TRUE(plain.image.isNull());
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(ImageDownloadTest, CallFromACompletionIsAnsweredFromTheFreshFile)
{
    responses.insert(QStringLiteral("/again.png"), image(png(9, 9)));
    const QString u = url(QStringLiteral("again.png"));
    Answer outer, inner;
    // The second call is made while the first is still being answered. By then the file must be in
    // the cache, so that the new call is served from it and does not start another download or
    // wait on the finished one.
    downloads().loadFileWithURL(u, nullptr, [&](const QString& path, const QImage& i, const auto& error) {
        outer.completion()(path, i, error);
        downloads().loadFileWithURL(u, nullptr, inner.completion());
    });
    ASSERT_TRUE(test::waitUntil([&] { return outer.calls > 0 && inner.calls > 0; }));
    EXPECT_EQ(outer.calls, 1);
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(inner.path, outer.path);
    EXPECT_FALSE(downloads().isDownloading(u));
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(ImageDownloadTest, TwoViewsOfOneUncachedPictureBothShowIt)
{
    responses.insert(QStringLiteral("/face.png"), image(png(20, 20, Qt::darkRed)));
    ChatImageSources::install();
    // The installed source is global, so it is taken out again even if an ASSERT ends the test
    // early. The views are declared later and are therefore destroyed first.
    struct Restore {
        ~Restore() { RemoteImageSources::setInstance(nullptr); }
    } restore;
    const QString u = url(QStringLiteral("face.png"));

    RemoteImageView row, head;
    for (RemoteImageView* view : {&row, &head})
        view->setImageWithURL(u, QStringLiteral("group44"), false, true);
    // Until the picture arrives a view shows the placeholder under its own name; afterwards the
    // shown name is the URL. The wait below uses that change to tell when both views are done.
    EXPECT_EQ(row.shownName(), QStringLiteral("group44"));
    EXPECT_EQ(head.shownName(), QStringLiteral("group44"));

    ASSERT_TRUE(test::waitUntil([&] { return row.shownName() == u && head.shownName() == u; }))
        << row.shownName().toStdString() << " / " << head.shownName().toStdString();
    for (RemoteImageView* view : {&row, &head})
        EXPECT_EQ(view->shownImage().pixelColor(0, 0), QColor(Qt::darkRed));
    // Both views missed the cache, yet the second joined the download of the first.
    EXPECT_EQ(requests.size(), 1);
}

// The cache is looked at, and a download written and finished, on the looks' worker: while it
// is held, a cached picture is not answered and nothing of a download reaches the disk.
TEST_F(ImageDownloadTest, TheGuiThreadNeverTouchesTheDisk)
{
    // Lets the worker go again on every way out, since a held worker would stall the tests that
    // follow.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    const QString cached = url(QStringLiteral("cached.png"));
    ASSERT_TRUE(cache().cacheImage(QImage(), png(6, 6), cached, false));
    const QString u = url(QStringLiteral("fresh.png?vlImgW=4&vlImgH=4"));
    responses.insert(QStringLiteral("/fresh.png"), image(png(8, 8)));

    // The worker is held before either call, so neither look at the cache can finish. The host
    // stays unasked because the download waits for that look.
    FileCopy::holdForTesting(true);
    Answer fromCache, fresh;
    downloads().loadFileWithURL(cached, nullptr, fromCache.completion());
    downloads().loadFileWithURL(u, nullptr, false, false, true, fresh.completion());
    test::drainMainQueue();
    EXPECT_EQ(fromCache.calls, 0) << "the cache was looked at on the main thread";
    EXPECT_TRUE(requests.isEmpty()) << "the host is asked once the cache has answered";

    // When the host is asked the download has not touched the disk, and while the worker is
    // held the finished transfer stays in memory.
    QStringList filesWhenAsked;
    onRequest = [&] {
        filesWhenAsked = filesIn(GKPathHelp::imageCachePath());
        // Holds the worker again as soon as the host is asked. The look at the cache has got
        // through by then, but the work that stores the file has not, which separates the transfer
        // from the write.
        FileCopy::holdForTesting(true);
    };
    // Taken while the worker is still held, so it lists the folder as it was before the download
    // could write to it.
    const QStringList before = filesIn(GKPathHelp::imageCachePath());
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(test::waitUntil([&] { return fromCache.calls > 0 && requests.size() == 1; }));
    EXPECT_EQ(fromCache.path, cache().getFilePathWithKey(cached));
    EXPECT_EQ(filesWhenAsked, before);
    // The transfer has finished once its reply is gone (other cases may leave theirs out).
    const auto transferring = [&] {
        const QList<QNetworkReply*> replies = downloads().findChildren<QNetworkReply*>();
        return std::any_of(replies.cbegin(), replies.cend(), [&](const QNetworkReply* reply) {
            return reply->url().toString().startsWith(url(QStringLiteral("fresh.png")));
        });
    };
    ASSERT_TRUE(test::waitUntil([&] { return !transferring(); }));
    // The transfer is over but the worker is held: no new file, no callback and no notification
    // may exist yet.
    EXPECT_EQ(filesIn(GKPathHelp::imageCachePath()), before);
    EXPECT_EQ(fresh.calls, 0);
    EXPECT_TRUE(posted.isEmpty());

    FileCopy::holdForTesting(false);
    ASSERT_TRUE(test::waitUntil([&] { return fresh.calls > 0; }));
    ASSERT_FALSE(fresh.error);
    EXPECT_EQ(readAll(fresh.path), png(8, 8));
    const QString thumbPath = cache().getFilePathWithKey(u);
    EXPECT_EQ(QImage(thumbPath).size(), QSize(4, 4)) << "the thumbnail is made on the worker too";
    // The two new files are the full 8 by 8 image and its 4 by 4 thumbnail.
    EXPECT_EQ(filesIn(GKPathHelp::imageCachePath()).size(), before.size() + 2);
    // The call had no message, so the reload it asked for is the only notification.
    EXPECT_EQ(posted, (QList<QPair<QString, MTMessageEntityPtr>>{{ChatTexts::GKNotificationNotifyReloadList, nullptr}}));
}
} // namespace image_download_test
