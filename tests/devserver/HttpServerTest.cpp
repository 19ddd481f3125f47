/*
 * Sends raw bytes over loopback sockets to an HttpServer and checks the order, status and content
 * of what comes back, then checks the form parsers on bodies built by hand. The fixture's handler
 * echoes the body, or the path when there is no body, so an answer shows which request it belongs
 * to. The sockets work through the event loop, so the tests wait with waitUntil instead of
 * blocking. The spooling test has its own server, whose slow answer is held back by a promise
 * until the test opens it.
 */
#include "devserver/HttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <future>
#include <utility>

namespace http_server_test {

using namespace velune::devserver;

namespace {

class HttpServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which exchange() reads back from the server. A
    // failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    // Writes raw bytes and collects what comes back until `responses` status lines arrived.
    QByteArray exchange(const QByteArray& bytes, int responses, int closeAfter = -1)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(velune::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        QByteArray received;
        // closeAfter closes nothing: it is the number of bytes to send before waiting for the
        // first answers. The rest follows on the same connection once they have come; -1 sends
        // everything at once.
        if (closeAfter < 0) {
            socket.write(bytes);
        } else {
            socket.write(bytes.left(closeAfter));
        }
        // The result is not looked at: after a timeout the caller gets what has come so far, and
        // its own expectations fail on that.
        velune::test::waitUntil([&] {
            received += socket.readAll();
            // An interim 100 answer has a status line as well and counts as a response here.
            return received.count("HTTP/1.1 ") >= responses;
        });
        if (closeAfter >= 0) {
            socket.write(bytes.mid(closeAfter));
            velune::test::waitUntil([&] {
                received += socket.readAll();
                // One more status line than before: with responses = 1 the first wait ends at the
                // 100 Continue and this one at the final answer.
                return received.count("HTTP/1.1 ") >= responses + 1;
            });
        }
        return received;
    }

    // Requests in the order the handler got them. Declared before the server, so it is destroyed
    // after the server whose handler appends to it.
    QList<HttpRequest> seen;
    HttpServer server{[this](const HttpRequest& r) {
        seen.append(r);
        // "/a?x=1" is answered with "/a", since the path comes without its query; the POST to /b
        // is answered with "hello".
        HttpResponse response = HttpResponse::text(200, r.body.isEmpty() ? r.path.toUtf8() : r.body);
        return response;
    }};
};

TEST_F(HttpServerTest, PipelinedRequestsOnOneConnectionAreAnsweredInOrder)
{
    // All three go out in one write. The second has no line break after its body, so only
    // Content-Length: 5 tells where the third begins.
    const auto out = exchange("GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n"
                              "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
                              "GET /c%20d HTTP/1.1\r\n\r\n",
                              3);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].query.queryItemValue("x"), "1");
    EXPECT_EQ(seen[1].body, "hello");
    EXPECT_EQ(seen[2].path, "/c d");
    EXPECT_LT(out.indexOf("/a"), out.indexOf("hello"));
    EXPECT_LT(out.indexOf("hello"), out.indexOf("/c d"));
}

TEST_F(HttpServerTest, ExpectContinueGetsAnInterimAnswerBeforeTheBody)
{
    const QByteArray request = "POST /up HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\nbody";
    // The split lies right before the four bytes of "body", so the server has the complete headers
    // and nothing of the body when it must answer.
    const auto out = exchange(request, 1, request.size() - 4);
    EXPECT_TRUE(out.startsWith("HTTP/1.1 100 Continue\r\n\r\n")) << out.constData();
    EXPECT_TRUE(out.endsWith("body"));
}

TEST_F(HttpServerTest, MalformedRequestsAreRefusedWithoutReachingTheHandler)
{
    // No request line at all, a negative length, a length beyond what the server takes, and a
    // transfer encoding it does not implement. Each has its own connection in the loop below.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"NONSENSE\r\n\r\n", "400"},
        {"POST /x HTTP/1.1\r\nContent-Length: -3\r\n\r\n", "400"},
        {"POST /x HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n", "413"},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "501"},
    };
    for (const auto& [request, status] : cases) {
        const auto out = exchange(request, 1);
        EXPECT_TRUE(out.startsWith("HTTP/1.1 " + status)) << request.constData() << " -> " << out.constData();
    }
    // The list is not cleared between the cases, so this one check covers them all.
    EXPECT_TRUE(seen.isEmpty());
}

// A body above the limit reaches the handler as a file with exactly its bytes; an answer worked
// out off the main thread leaves the server answering other peers meanwhile, and the requests
// behind it on its own connection are answered after it, in order.
TEST(HttpServerSpooling, LargeBodiesArriveAsFilesAndSlowAnswersHoldNoOtherPeer)
{
    // Declared first and so destroyed last, after the server that spools into it.
    QTemporaryDir folder;
    std::promise<void> gate;
    // A shared_future can be copied into the answer's lambda; a plain future can only be moved.
    std::shared_future<void> opened = gate.get_future().share();
    QList<QByteArray> seen;
    HttpServer server([&](const HttpRequest& r) {
        // bodyFile is set only for bodies above the limit of 8 bytes set below: the 20 bytes of
        // /big come as a file, the 3 of /after in memory.
        if (!r.bodyFile) {
            seen.append(r.path.toUtf8() + ':' + r.body);
            return HttpResponse::text(200, "quick " + r.path.toUtf8());
        }
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_TRUE(r.bodyFile->fileName().startsWith(folder.path()));
        const QString name = r.bodyFile->fileName();
        // The wait must not run on the main thread, which is the one that opens the gate. Holding
        // bodyFile in keep makes sure the file still exists when it is read by name.
        return HttpResponse::later([opened, name, keep = r.bodyFile] {
            opened.wait();
            QFile f(name);
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
            return std::function<HttpResponse()>([bytes] { return HttpResponse::text(200, "slow " + bytes); });
        });
    });
    // Opened on every way out, before the server waits for its worker.
    struct Opener {
        std::promise<void>& gate;
        bool done = false;
        void open()
        {
            // A second set_value would throw, and from the destructor that would end the program;
            // the flag makes later calls do nothing.
            if (!std::exchange(done, true))
                gate.set_value();
        }
        ~Opener() { open(); }
    } opener{gate};
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    server.setSpoolBodiesAbove(8, folder.path());

    QTcpSocket slow, other;
    for (QTcpSocket* s : {&slow, &other})
        s->connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(velune::test::waitUntil([&] {
        return slow.state() == QAbstractSocket::ConnectedState && other.state() == QAbstractSocket::ConnectedState;
    }));
    // 20 bytes with a blank line in the middle, which must not be taken for the end of a header
    // block.
    const QByteArray body = "0123456789\r\n\r\nabcdef";
    slow.write("POST /big HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\nExpect: 100-continue\r\n\r\n");
    QByteArray fromSlow;
    ASSERT_TRUE(velune::test::waitUntil([&] { return (fromSlow += slow.readAll()).contains("100 Continue"); }));
    // The body in two writes, then a small request behind it.
    slow.write(body.left(7));
    // Pushes the first 7 bytes out on their own, so the body does not reach the server in one
    // piece.
    slow.flush();
    // The end of the body and the next request share a write; the server has to cut between them
    // at the declared length.
    slow.write(body.mid(7) + "POST /after HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    other.write("GET /meanwhile HTTP/1.1\r\n\r\n");
    QByteArray fromOther;
    ASSERT_TRUE(velune::test::waitUntil([&] { return (fromOther += other.readAll()).endsWith("quick /meanwhile"); }));
    // /big is missing from the list because the handler records only requests without a file.
    EXPECT_EQ(seen, QList<QByteArray>{"/meanwhile:"}) << "the request behind the slow one waits for its answer";
    EXPECT_FALSE((fromSlow += slow.readAll()).contains("HTTP/1.1 200"));

    opener.open();
    ASSERT_TRUE(velune::test::waitUntil([&] { return (fromSlow += slow.readAll()).endsWith("quick /after"); }));
    EXPECT_NE(fromSlow.indexOf("slow " + body), -1) << fromSlow.constData();
    EXPECT_LT(fromSlow.indexOf("slow " + body), fromSlow.indexOf("quick /after"));
    EXPECT_EQ(seen.last(), "/after:abc");
    // Lets work still queued on the main thread finish first, as the file goes only when nothing
    // refers to it any more.
    velune::test::drainMainQueue();
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "the spooled body went with its last reference";
}

// The device parser finds the same parts as the in-memory one when delimiters straddle its
// read chunks, and keeps no data of a part above its limit, only where it lies.
TEST(HttpForms, MultipartOverADeviceMatchesTheInMemorySplit)
{
    // The scattered dashes are false starts of a delimiter for the parser to pass over.
    QByteArray big(3 * 1024 * 1024 + 11, 'q');
    for (qsizetype i = 0; i < big.size(); i += 997)
        big[i] = '-';
    const QByteArray tail = "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nk1\r\n--B--\r\n";
    const QByteArray head = "--B\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nt:o:k\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n";
    // The file part ends right around the first 1 MiB read.
    for (const qsizetype fileSize : {qsizetype(0), (1 << 20) - head.size() - 3, (1 << 20) - head.size(), big.size()}) {
        // The delimiter "\r\n--B" has 5 bytes. With a size of 1 MiB less the head and 3, three of
        // them fall in the first MiB and two behind it; without the 3, the delimiter starts
        // exactly at the edge. Size 0 gives an empty part, and the full size spans several reads.
        SCOPED_TRACE(fileSize);
        QByteArray body = head + big.left(fileSize) + "\r\n--B" + tail;
        const auto whole = parseMultipart("multipart/form-data; boundary=B", body);
        // The buffer reads body in place, so body must stay unchanged while the device is in use.
        QBuffer device(&body);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        // 16 is the largest part whose data is kept; "t:o:k" and "k1" are below it.
        const auto pieces = parseMultipart("multipart/form-data; boundary=B", device, 16);
        ASSERT_TRUE(whole && pieces);
        ASSERT_EQ(whole->size(), 3);
        ASSERT_EQ(pieces->size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            EXPECT_EQ((*pieces)[i].name, (*whole)[i].name);
            EXPECT_EQ((*pieces)[i].size, (*whole)[i].data.size());
            // The offsets count from the start of the whole body, so they also find the file part
            // whose data was not kept.
            EXPECT_EQ(body.mid((*pieces)[i].offset, (*pieces)[i].size), (*whole)[i].data);
        }
        EXPECT_EQ((*whole)[1].data, big.left(fileSize));
        EXPECT_EQ((*pieces)[0].data, "t:o:k");
        EXPECT_EQ((*pieces)[1].data.isEmpty(), fileSize > 16 || fileSize == 0);
        EXPECT_EQ((*pieces)[2].data, "k1");
    }
}

TEST(HttpForms, MultipartPartsAreSplitWithNamesAndFileNames)
{
    // The file's data begins with a line break and two dashes, like a delimiter, but without the
    // boundary behind them it stays data.
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nabc\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n\r\n--not-the-end\r\n--XyZ--\r\n";
    const auto parts = parseMultipart("multipart/form-data; boundary=\"XyZ\"", body);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2);
    EXPECT_EQ((*parts)[0].name, "token");
    EXPECT_EQ((*parts)[0].data, "abc");
    EXPECT_EQ((*parts)[1].fileName, "a.bin");
    EXPECT_EQ((*parts)[1].data, "\r\n--not-the-end");
    // Without a closing delimiter there is no result at all, not a list of the parts found so far.
    EXPECT_FALSE(parseMultipart("multipart/form-data; boundary=XyZ", "--XyZ\r\nno end"));
    EXPECT_FALSE(parseMultipart("text/plain", body));

    const auto form = parseFormUrlEncoded("a=1+2&b=%E7%8E%8B&c&=x");
    // Four pairs: "c" without an equals sign and "=x" without a name both count.
    ASSERT_EQ(form.size(), 4);
    EXPECT_EQ(form[0].second, "1 2");
    EXPECT_EQ(form[1].second, "王");
    EXPECT_EQ(form[2].first, "c");
}

} // namespace
} // namespace http_server_test
