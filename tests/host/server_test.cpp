/*
 * Runs the real Server and Handler on a loopback port the OS picks, with an App stored in a
 * temporary folder, and drives them over real sockets. The fixture builds App, then Handler, then
 * Server; it learns the port only after listen, hands it to the handler, and then starts serving.
 * The tests cover response headers and HEAD, Host checking, kept-alive connections, body size
 * limits for plain and chunked bodies, 100-continue, the header time limit, concurrent requests
 * and the probe that detects an instance already running.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "http.h"
#include "server.h"
#include "test_util.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class Live : public ::testing::Test {
protected:
    void SetUp() override {
        // newApp reports failure as a non-empty string; the App keeps its data under the fixture's
        // temporary folder.
        ASSERT_EQ(newApp(tmp.path, app), "");
        // The handler is built with port 0 because the real port is known only after listen(0) has
        // bound one.
        handler = std::make_unique<Handler>(*app, 0);
        server = std::make_unique<Server>(*handler);
        ASSERT_EQ(server->listen(0), "");
        port = server->port();
        handler->setPort(port);
        // serve is called only after setPort, so no request is handled before the handler knows
        // the port; it returns at once, since each test goes on to send requests after SetUp.
        server->serve();
    }
    void TearDown() override { server->close(); }

    std::string createProfile(const std::string& name) {
        Reply r = fetch(port, "POST", "/api/profiles", OrderedJSON({{"name", name}}).dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return OrderedJSON::parse(r.body)["id"];
    }

    // Sends raw bytes on a new connection and returns everything read until the server closes.
    std::string raw(const std::string& bytes) {
        // Reads until read_some reports an error, normally end of stream, so the bytes sent must
        // end with a request that makes the server close the connection; otherwise this blocks.
        net::io_context ioc;
        tcp::socket s(ioc);
        s.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        net::write(s, net::buffer(bytes));
        std::string out;
        boost::system::error_code ec;
        char buf[4096];
        for (;;) {
            std::size_t n = s.read_some(net::buffer(buf), ec);
            if (ec) break;
            out.append(buf, n);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the server goes before the handler and App it
    // uses, and the folder is removed last.
    TempDir tmp;
    std::unique_ptr<App> app;
    std::unique_ptr<Handler> handler;
    std::unique_ptr<Server> server;
    int port = 0;
};

} // namespace

TEST_F(Live, AnswersOverHTTP) {
    Reply r = fetch(port, "GET", "/api/ping");
    EXPECT_EQ(r.status, 200);
    // The body is 27 characters plus a newline, which is the 28 that the HEAD request below
    // expects as Content-Length.
    EXPECT_EQ(r.body, "{\"app\":\"Norvane\",\"ok\":true}\n");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");

    Reply head = fetch(port, "HEAD", "/api/ping");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "28");
    EXPECT_EQ(head.body, "");

    // A Host header naming any host other than loopback is refused with 403, even when it carries
    // the right port.
    EXPECT_EQ(fetch(port, "GET", "/api/ping", "", {{"Host", "attacker.test:" + std::to_string(port)}}).status, 403);

    // Two requests on one kept-alive connection, then a closing one.
    std::string both = raw("GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\n\r\nGET /api/nothing HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                           "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(both.rfind("HTTP/1.1 200 OK", 0), 0u) << both;
    EXPECT_NE(both.find("HTTP/1.1 404 Not Found"), std::string::npos);
    EXPECT_NE(both.find("404 page not found\n"), std::string::npos);
}

TEST_F(Live, StateBodyLimitIsExactly100MiB) {
    std::string id = createProfile("Big");
    std::string q = "/api/state?profile=" + id;
    // Two quote characters plus limit - 2 letters is exactly kStateBodyLimit bytes and still a
    // valid JSON string; the size check pins the limit at 104857600 bytes, which is 100 MiB.
    std::string body = "\"" + std::string(kStateBodyLimit - 2, 'a') + "\"";
    ASSERT_EQ(body.size(), 104857600u);
    Reply ok = fetch(port, "PUT", q, body);
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(fetch(port, "GET", q).body.size(), body.size());

    // One byte more than the limit: the request is refused, and the stored file still has its old
    // size with 'a' as its second character, so nothing was written.
    body.insert(1, "b");
    Reply big = fetch(port, "PUT", q, body);
    EXPECT_EQ(big.status, 400);
    EXPECT_EQ(big.body, "http: request body too large\n");
    std::string stored = slurp(app->profileStatePath(id));
    EXPECT_EQ(stored.size(), kStateBodyLimit);
    EXPECT_EQ(stored[1], 'a');

    // The same limit for a chunked body.
    std::string chunked = "PUT " + q + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 101 chunks of 1 MiB, each with the size line "100000\r\n" in hex, add up to 101 MiB, so the
    // chunked body also crosses the limit and is refused without changing the stored state.
    std::string part(1 << 20, 'c');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    for (int i = 0; i < 101; ++i) chunked += size + part + "\r\n";
    chunked += "0\r\n\r\n";
    std::string reply = raw(chunked);
    EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("http: request body too large\n"), std::string::npos);
    EXPECT_EQ(slurp(app->profileStatePath(id)).size(), kStateBodyLimit);
}

TEST_F(Live, ProfileBodyPastOneMiBIsReadAndDropped) {
    // A 15-byte JSON object followed by 3 MiB of spaces; whitespace after the object is still
    // valid JSON, so the request succeeds even if only the start of the body is kept.
    std::string body = "{\"name\":\"Long\"}" + std::string(3 << 20, ' ');
    Reply r = fetch(port, "POST", "/api/profiles", body);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(OrderedJSON::parse(r.body)["name"], "Long");
}

TEST_F(Live, AnswersExpectContinue) {
    std::string id = createProfile("Cont");
    net::io_context ioc;
    tcp::socket s(ioc);
    s.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    std::string head = "PUT /api/state?profile=" + id + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nExpect: 100-continue\r\nContent-Length: 7\r\n\r\n";
    net::write(s, net::buffer(head));
    char buf[256];
    // Before sending the body, the client waits for the interim response, which must arrive alone
    // and exactly as written.
    std::size_t n = s.read_some(net::buffer(buf));
    EXPECT_EQ(std::string(buf, n), "HTTP/1.1 100 Continue\r\n\r\n");
    net::write(s, net::buffer(std::string("{\"v\":1}")));
    n = s.read_some(net::buffer(buf));
    EXPECT_EQ(std::string(buf, n).rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_EQ(slurp(app->profileStatePath(id)), "{\"v\":1}");
}

TEST_F(Live, HeaderTimeLimitOnlyCoversTheHeader) {
    using clock = std::chrono::steady_clock;
    std::string id = createProfile("Slow");
    // One connection never finishes its header: it is closed after 10 s.
    auto stalled = std::async(std::launch::async, [&] {
        net::io_context ioc;
        tcp::socket s(ioc);
        s.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        net::write(s, net::buffer(std::string("GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
        auto start = clock::now();
        char c;
        boost::system::error_code ec;
        s.read_some(net::buffer(&c, 1), ec);
        return std::chrono::duration<double>(clock::now() - start).count();
    });
    // Another sends its header at once and its body after 11 s: the body has no time limit.
    auto slowBody = std::async(std::launch::async, [&] {
        net::io_context ioc;
        tcp::socket s(ioc);
        s.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        std::string head = "PUT /api/state?profile=" + id + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Length: 4\r\n\r\n";
        net::write(s, net::buffer(head));
        // An 11-second pause, longer than the header limit, between the header and the 4-byte
        // body.
        std::this_thread::sleep_for(std::chrono::seconds(11));
        net::write(s, net::buffer(std::string("true")));
        char buf[512];
        boost::system::error_code ec;
        std::size_t n = s.read_some(net::buffer(buf), ec);
        // After a read error this returns an empty string, which fails the 200 check below.
        return std::string(buf, ec ? 0 : n);
    });
    double closedAfter = stalled.get();
    EXPECT_GE(closedAfter, 9.5);
    EXPECT_LE(closedAfter, 11.5);
    EXPECT_EQ(slowBody.get().rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_EQ(slurp(app->profileStatePath(id)), "true");
}

TEST_F(Live, ConcurrentCreationsNeverShareAnId) {
    std::vector<std::future<std::string>> jobs;
    // Twelve creations with the same name run at once; distinct ids therefore cannot come from the
    // name alone, and all twelve must also be stored.
    for (int i = 0; i < 12; ++i)
        jobs.push_back(std::async(std::launch::async, [&] { return createProfile("Trà Sữa"); }));
    std::set<std::string> ids;
    for (auto& j : jobs) ids.insert(j.get());
    EXPECT_EQ(ids.size(), 12u);
    for (const auto& id : ids) EXPECT_TRUE(validProfileID(id)) << id;
    std::vector<Profile> list;
    ASSERT_EQ(app->loadProfiles(list), "");
    EXPECT_EQ(list.size(), 12u);
}

TEST_F(Live, SlowRequestDoesNotBlockOthers) {
    // A connection stuck in its header must not delay a heartbeat on another one.
    net::io_context ioc;
    tcp::socket s(ioc);
    s.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    // A request line with no line end leaves this connection stuck inside its header for as long
    // as the socket stays open.
    net::write(s, net::buffer(std::string("PUT /api/state")));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(port, "POST", "/api/heartbeat").status, 200);
    // The heartbeat on a second connection must be answered within 1 second, so a stalled
    // connection does not hold up the others.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(Live, ProbeSeesOnlyAPingAnswer) {
    EXPECT_TRUE(serverAlreadyRunning(port));
    server->close();
    // The pause gives the closed listener time to go away before probing again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(serverAlreadyRunning(port));

    // A program that accepts but never answers: the probe gives up within its time limit.
    net::io_context ioc;
    // This listener accepts connections at the kernel level but never answers; the probe must give
    // up and report false in under 600 ms.
    tcp::acceptor silent(ioc, {net::ip::make_address_v4("127.0.0.1"), 0});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(serverAlreadyRunning(silent.local_endpoint().port()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
}
