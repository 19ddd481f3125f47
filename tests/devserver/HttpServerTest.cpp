#include "devserver/HttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

using namespace velune::devserver;

namespace {

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    // Writes raw bytes and collects what comes back until `responses` status lines arrived.
    QByteArray exchange(const QByteArray& bytes, int responses, int closeAfter = -1)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(velune::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        QByteArray received;
        if (closeAfter < 0) {
            socket.write(bytes);
        } else {
            socket.write(bytes.left(closeAfter));
        }
        velune::test::waitUntil([&] {
            received += socket.readAll();
            return received.count("HTTP/1.1 ") >= responses;
        });
        if (closeAfter >= 0) {
            socket.write(bytes.mid(closeAfter));
            velune::test::waitUntil([&] {
                received += socket.readAll();
                return received.count("HTTP/1.1 ") >= responses + 1;
            });
        }
        return received;
    }

    QList<HttpRequest> seen;
    HttpServer server{[this](const HttpRequest& r) {
        seen.append(r);
        HttpResponse response = HttpResponse::text(200, r.body.isEmpty() ? r.path.toUtf8() : r.body);
        return response;
    }};
};

TEST_F(HttpServerTest, PipelinedRequestsOnOneConnectionAreAnsweredInOrder)
{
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
    const auto out = exchange(request, 1, request.size() - 4);
    EXPECT_TRUE(out.startsWith("HTTP/1.1 100 Continue\r\n\r\n")) << out.constData();
    EXPECT_TRUE(out.endsWith("body"));
}

TEST_F(HttpServerTest, MalformedRequestsAreRefusedWithoutReachingTheHandler)
{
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
    EXPECT_TRUE(seen.isEmpty());
}

TEST(HttpForms, MultipartPartsAreSplitWithNamesAndFileNames)
{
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
    EXPECT_FALSE(parseMultipart("multipart/form-data; boundary=XyZ", "--XyZ\r\nno end"));
    EXPECT_FALSE(parseMultipart("text/plain", body));

    const auto form = parseFormUrlEncoded("a=1+2&b=%E7%8E%8B&c&=x");
    ASSERT_EQ(form.size(), 4);
    EXPECT_EQ(form[0].second, "1 2");
    EXPECT_EQ(form[1].second, "王");
    EXPECT_EQ(form[2].first, "c");
}

} // namespace
