#include "server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto kHeaderTimeout = std::chrono::seconds(10);
constexpr auto kProbeTimeout = std::chrono::milliseconds(350);
// The header lines of one request may total at most 1 MiB.
constexpr std::uint32_t kHeaderLimit = 1 << 20;

// A request body that keeps at most `keep` bytes and drops the rest; the parser's own body
// limit decides whether a longer body is an error.
struct CappedBody {
    struct value_type {
        std::string data;
        // Set from the route's policy once the header is known; until then it is 0.
        std::size_t keep = 0;
    };
    static std::uint64_t size(const value_type& v) { return v.data.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        // Reserves for the announced length, but never more than keep.
        void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
            if (length) body_.data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, body_.keep)));
            ec = {};
        }
        // Returns every byte offered so the parser counts the whole body toward its limit, while
        // only the room left under keep is stored: with keep 10, 8 bytes held and a 5-byte buffer,
        // 2 bytes are appended and 5 returned.
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            std::size_t total = 0;
            for (auto b : beast::buffers_range_ref(buffers)) {
                std::size_t room = body_.keep > body_.data.size() ? body_.keep - body_.data.size() : 0;
                body_.data.append(static_cast<const char*>(b.data()), std::min(room, b.size()));
                total += b.size();
            }
            ec = {};
            return total;
        }
        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

// The private io_context lets the connection's thread wait on its own operations; closed is set by
// Server::close.
struct Connection {
    net::io_context ioc;
    beast::tcp_stream stream{ioc};
    std::atomic<bool> closed{false};
};

// Runs one asynchronous operation on the connection's own context and waits for it, so that
// the header time limit (a timer) and close() (a posted socket close) can interrupt it.
template <class Start>
bool runOp(Connection& c, error_code& ec, Start start) {
    bool done = false;
    // The handler only records the result; the operation itself runs inside the run() below, on
    // the calling thread.
    start([&](error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    // restart is needed because the previous run() left the context stopped.
    c.ioc.restart();
    c.ioc.run();
    // False when the operation never completed or close() reached the connection, even if ec is
    // clear.
    return done && !c.closed;
}

} // namespace

struct Server::Impl {
    explicit Impl(Handler& h) : handler(h) {}

    Handler& handler;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    // mu guards conns; connsDone is signalled each time a session leaves so the destructor can
    // wait for the set to empty.
    std::mutex mu;
    std::set<std::shared_ptr<Connection>> conns;
    std::condition_variable connsDone;
    std::atomic<bool> closing{false};

    // Each accept targets a fresh Connection's socket. Aborted accepts after close end the loop, a
    // connection aborted by the client is skipped, and any other error is logged and ends
    // accepting.
    void doAccept() {
        auto conn = std::make_shared<Connection>();
        acceptor.async_accept(conn->stream.socket(), [this, conn](error_code ec) {
            if (ec) {
                if (ec == net::error::operation_aborted || closing) return;
                if (ec != net::error::connection_aborted) {
                    // Serving stops; the watchdog ends the process later.
                    logLine(ec.message());
                    return;
                }
            } else {
                std::lock_guard<std::mutex> lock(mu);
                // closing is checked under mu, the lock close() holds while it sweeps conns, so a
                // connection accepted during close is dropped instead of escaping the sweep.
                if (closing) return;
                conns.insert(conn);
                std::thread([this, conn] { session(conn); }).detach();
            }
            doAccept();
        });
    }

    void session(std::shared_ptr<Connection> conn) {
        serveConnection(*conn);
        error_code ignored;
        conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        conn->stream.socket().close(ignored);
        std::lock_guard<std::mutex> lock(mu);
        conns.erase(conn);
        connsDone.notify_all();
    }

    void serveConnection(Connection& c) {
        beast::tcp_stream& stream = c.stream;
        // The buffer lives across requests, so bytes of a pipelined next request stay for the next
        // loop.
        beast::flat_buffer buffer;
        for (;;) {
            bhttp::request_parser<CappedBody> parser;
            parser.header_limit(kHeaderLimit);
            // No limit while the route is unknown (an empty optional misbehaves in some Beast
            // versions); the route's policy is applied once the header is in.
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            error_code ec;
            // The only time limit: from the start of a request until its header lines are complete.
            stream.expires_after(kHeaderTimeout);
            if (!runOp(c, ec, [&](auto cb) { bhttp::async_read_header(stream, buffer, parser, cb); }) || ec) return;
            // From here the body read and the response write wait without a deadline.
            stream.expires_never();

            auto& msg = parser.get();
            HttpRequest req;
            req.method = std::string(msg.method_string());
            req.target = std::string(msg.target());
            for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

            BodyPolicy policy = bodyPolicy(req.method, req.target);
            msg.body().keep = policy.limit;
            bool tooLarge = false;
            // With refuseLonger an announced length over the limit is refused without reading,
            // e.g. limit 1000 and Content-Length 5000; otherwise the parser limit turns an
            // over-long chunked body into body_limit. Without refuseLonger longer bodies are read
            // but cut to limit bytes.
            if (policy.refuseLonger) {
                auto length = parser.content_length();
                if (length && *length > policy.limit) tooLarge = true;
                else parser.body_limit(policy.limit);
            }
            if (!tooLarge && !parser.is_done()) {
                // The go-ahead is sent only when the body will be read, so a refused client is
                // never told to send it.
                if (beast::iequals(msg[bhttp::field::expect], "100-continue")) {
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    if (!runOp(c, ec, [&](auto cb) {
                            net::async_write(stream, net::buffer(kContinue, sizeof kContinue - 1), cb);
                        }) || ec)
                        return;
                }
                auto length = parser.content_length();
                // A fixed-length body takes the fast path; chunked bodies and requests without a
                // length go through the parser.
                if (length && !parser.chunked()) {
                    if (!readSizedBody(c, stream, buffer, *length, msg.body())) return;
                } else {
                    if (!runOp(c, ec, [&](auto cb) { bhttp::async_read(stream, buffer, parser, cb); })) return;
                    if (ec == bhttp::error::body_limit) tooLarge = true;
                    else if (ec) return;
                }
            }
            if (tooLarge) req.bodyError = "http: request body too large";
            else req.body = std::move(msg.body().data);

            // A refused body may still be in flight, so the connection cannot be reused.
            bool keepAlive = msg.keep_alive() && !tooLarge;
            HttpResponse out = handler.handler(req);
            if (!writeResponse(c, stream, req, out, msg.version(), keepAlive)) return;
            if (tooLarge) {
                lingeringClose(c, stream);
                return;
            }
            if (!keepAlive) return;
        }
    }

    // A body of known length is read straight into its string in large reads, which is several
    // times faster than feeding it through the parser; bytes past `keep` are read and dropped.
    bool readSizedBody(Connection& c, beast::tcp_stream& stream, beast::flat_buffer& buffer, std::uint64_t length,
                       CappedBody::value_type& body) {
        // Example: length 100000, keep 1000 and 300 body bytes already buffered: 300 are copied,
        // 700 read into place, and the remaining 99000 drained in 64 KiB reads. Capping buffered
        // at length leaves bytes of a following request in the buffer.
        std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(length, body.keep));
        body.data.resize(keep);
        std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
        net::buffer_copy(net::buffer(&body.data[0], std::min(keep, buffered)), buffer.data());
        buffer.consume(buffered);
        error_code ec;
        if (keep > buffered &&
            (!runOp(c, ec, [&](auto cb) {
                 net::async_read(stream, net::buffer(&body.data[buffered], keep - buffered), cb);
             }) ||
             ec))
            return false;
        std::uint64_t left = length - std::max<std::uint64_t>(keep, buffered);
        std::vector<char> sink(left ? 1 << 16 : 0);
        while (left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sink.size()));
            if (!runOp(c, ec, [&](auto cb) { net::async_read(stream, net::buffer(sink.data(), n), cb); }) || ec)
                return false;
            left -= n;
        }
        return true;
    }

    // set replaces, so of repeated header names only the last value is kept, and Content-Length is
    // always set from the body afterwards; a HEAD answer carries that length with no body bytes.
    bool writeResponse(Connection& c, beast::tcp_stream& stream, const HttpRequest& req, HttpResponse& out,
                       unsigned version, bool keepAlive) {
        bhttp::response<bhttp::string_body> res;
        res.version(version);
        res.result(static_cast<unsigned>(out.status));
        for (const auto& h : out.headers) res.set(h.first, h.second);
        res.keep_alive(keepAlive);
        std::size_t length = out.body.size();
        if (req.method != "HEAD") res.body() = std::move(out.body);
        res.content_length(length);
        error_code ec;
        return runOp(c, ec, [&](auto cb) { bhttp::async_write(stream, res, cb); }) && !ec;
    }

    // After refusing a body that is still arriving, stop sending and read what the client
    // sends until it closes, so it receives the answer instead of a reset connection.
    void lingeringClose(Connection& c, beast::tcp_stream& stream) {
        error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        char sink[1 << 16];
        for (;;) {
            // Each read may wait 30 s; the loop ends when the client closes, goes quiet or close()
            // interrupts it.
            stream.expires_after(std::chrono::seconds(30));
            if (!runOp(c, ec, [&](auto cb) { stream.async_read_some(net::buffer(sink), cb); }) || ec) return;
        }
    }
};

Server::Server(Handler& handler) : impl_(std::make_unique<Impl>(handler)) {}

// close must come first: it interrupts sessions waiting on reads, so the join and the wait for an
// empty conns can finish.
Server::~Server() {
    close();
    if (impl_->thread.joinable()) impl_->thread.join();
    std::unique_lock<std::mutex> lock(impl_->mu);
    impl_->connsDone.wait(lock, [this] { return impl_->conns.empty(); });
}

// Binds to loopback only; port 0 lets the system choose, readable later through port(). Returns an
// empty string on success or the error text, with the acceptor closed again.
std::string Server::listen(int port) {
    error_code ec;
    tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    auto& a = impl_->acceptor;
    if (a.open(ep.protocol(), ec); ec) return ec.message();
    if (platform::kReuseAddress) a.set_option(net::socket_base::reuse_address(true), ec);
    // A failure to set the reuse option is not treated as fatal.
    ec = {};
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return "";
    std::string message = ec.message();
    a.close(ec);
    return message;
}

int Server::port() const {
    error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void Server::serve() {
    // The accept is queued before run() starts, so the context has work and does not return at
    // once; listen must have succeeded first.
    impl_->doAccept();
    impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

void Server::close() {
    Impl& s = *impl_;
    if (s.closing.exchange(true)) return;
    // The acceptor belongs to the server context, so it is closed on that context's thread; only
    // the first call to close gets here.
    net::post(s.ioc, [&s] {
        error_code ec;
        s.acceptor.close(ec);
    });
    std::lock_guard<std::mutex> lock(s.mu);
    for (const auto& c : s.conns) {
        c->closed = true;
        // Runs on the connection's own thread at its next wait, cancelling whatever it waits for.
        net::post(c->ioc, [c] {
            error_code ec;
            c->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
            c->stream.socket().close(ec);
        });
    }
}

// Sends GET /api/ping (version 11 is HTTP/1.1 in Beast) and returns true only for a 200 status
// line within the time limit; a refused connection or any failure gives false.
bool serverAlreadyRunning(int port) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::empty_body> parser;
    bhttp::request<bhttp::empty_body> req(bhttp::verb::get, "/api/ping", 11);
    std::string host = "127.0.0.1:" + std::to_string(port);
    req.set(bhttp::field::host, host);
    bool running = false;
    tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    // One limit for the whole exchange: connect, request and status line.
    stream.expires_after(kProbeTimeout);
    stream.async_connect(ep, [&](error_code ec) {
        if (ec) return;
        bhttp::async_write(stream, req, [&](error_code ec, std::size_t) {
            if (ec) return;
            bhttp::async_read_header(stream, buffer, parser, [&](error_code ec, std::size_t) {
                running = !ec && parser.get().result_int() == 200;
            });
        });
    });
    // Stops 50 ms after the stream's own expiry, leaving room for the timeout to fire and its
    // handlers to run.
    ioc.run_for(kProbeTimeout + std::chrono::milliseconds(50));
    return running;
}
