// Times state saves (PUT) and loads (GET) through the host against writing and reading the
// same bytes straight to the same disk with the same flushing (temporary file, flush to
// disk, rename, folder flush), and splits a save into its steps: receiving the body,
// validating it, hashing it for the revision tag, writing it, stamping the registry.
// Usage: host_bench [folder] [document.json...]
//   folder: where the host's data root and the raw files go (default bench/out)
//   documents: state documents to save (bench/gen.js writes them); without any, synthetic
//   documents of 10, 50 and 100 MB are used.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app.h"
#include "http.h"
#include "server.h"

namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using clock_type = std::chrono::steady_clock;

namespace {

// A state-like document: many small sale records, close to what the app stores.
std::string syntheticDocument(std::size_t bytes) {
    std::string s = "{\"meta\":{\"version\":1},\"sales\":[";
    for (std::size_t i = 0; s.size() < bytes - 200; ++i) {
        char rec[256];
        std::snprintf(rec, sizeof rec,
                      "%s{\"id\":\"HD%08zu\",\"date\":\"2024-05-01T08:%02zu:00.000Z\",\"customer\":\"Khách lẻ\","
                      "\"lines\":[{\"name\":\"Cà phê sữa\",\"qty\":2,\"price\":29000}],\"total\":58000}",
                      i ? "," : "", i, i % 60);
        s += rec;
    }
    s += "]}";
    s.append(bytes - s.size(), ' ');
    return s;
}

double seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double timed(F&& f) {
    auto t0 = clock_type::now();
    f();
    return seconds(t0, clock_type::now());
}

// One request on a fresh connection: the header and the body go out in one gather write and
// an answer with a length is read straight into its string, as a browser would.
int request(int port, const char* method, const std::string& target, const std::string& body, std::string* out) {
    net::io_context ioc;
    net::ip::tcp::socket sock(ioc);
    sock.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    std::string head = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    std::vector<net::const_buffer> bufs{net::buffer(head), net::buffer(body)};
    boost::system::error_code ec;
    net::write(sock, bufs, ec); // a refused body may stop being read: the answer still comes
    boost::beast::flat_buffer buf;
    bhttp::response_parser<bhttp::empty_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    bhttp::read_header(sock, buf, parser, ec);
    if (ec) {
        std::fprintf(stderr, "%s %s: %s\n", method, target.c_str(), ec.message().c_str());
        return 0;
    }
    std::size_t length = parser.content_length() ? static_cast<std::size_t>(*parser.content_length()) : 0;
    std::string data(length, '\0');
    std::size_t have = std::min(length, buf.size());
    net::buffer_copy(net::buffer(&data[0], have), buf.data());
    if (length > have) net::read(sock, net::buffer(&data[have], length - have), ec);
    if (out) *out = std::move(data);
    return parser.get().result_int();
}

struct Doc {
    std::string name, bytes;
};

} // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "bench/out";
    std::vector<Doc> docs;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string name = argv[i];
        name = name.substr(name.find_last_of("/\\") + 1);
        docs.push_back({name, ss.str()});
    }
    if (docs.empty())
        for (std::size_t mb : {10, 50, 100}) docs.push_back({std::to_string(mb) + " MB", syntheticDocument(mb * 1000000)});

    std::string root = joinPath({dir, "host"});
    std::string rawDir = joinPath({dir, "raw"});
    if (!platform::createDirs(rawDir).empty()) {
        std::fprintf(stderr, "cannot create %s\n", rawDir.c_str());
        return 1;
    }
    std::unique_ptr<App> app;
    if (!newApp(root, app).empty()) return 1;
    Handler handler(*app, 0);
    Server server(handler);
    if (!server.listen(0).empty()) return 1;
    int port = server.port();
    handler.setPort(port);
    server.serve();

    std::string created;
    request(port, "POST", "/api/profiles", "{\"name\":\"Bench\"}", &created);
    std::string id = OrderedJSON::parse(created)["id"];
    std::string target = "/api/state?profile=" + id;
    const int runs = 3;

    std::printf("Host: state save and load through the host against the raw disk (median of %d)\n", runs);
    std::printf("folder %s; raw = temporary file, fsync, rename, folder fsync\n\n", dir.c_str());
    std::printf("%-17s %8s %8s %8s %9s %8s %8s %9s\n", "document", "MB", "PUT s", "raw w s", "raw/PUT", "GET s",
                "raw r s", "raw/GET");
    struct Split {
        double put, transfer, alloc, validate, hash, write;
    };
    std::vector<std::pair<std::string, Split>> splits;
    for (const auto& d : docs) {
        const std::string& doc = d.bytes;
        std::vector<double> put, get, write, read, validate, hash, transfer, alloc;
        int status = 200;
        for (int i = 0; i < runs; ++i) {
            auto t0 = clock_type::now();
            status = request(port, "PUT", target, doc, nullptr);
            auto t1 = clock_type::now();
            put.push_back(seconds(t0, t1));
            if (status != 200) break;
            std::string back;
            get.push_back(timed([&] { request(port, "GET", target, "", &back); }));
            // The same save for a profile id the host refuses once the body is in: receiving alone.
            transfer.push_back(timed([&] { request(port, "PUT", "/api/state?profile=x", doc, nullptr); }));
            if (back != doc) {
                std::fprintf(stderr, "GET returned other bytes than the PUT (%zu of %zu)\n", back.size(), doc.size());
                return 1;
            }
            std::string path = joinPath({rawDir, "state.json"});
            write.push_back(timed([&] { platform::replaceFile(path, doc); }));
            std::string raw;
            bool notFound = false;
            read.push_back(timed([&] { platform::readFile(path, raw, notFound); }));
            bool ok = false;
            validate.push_back(timed([&] { ok = isOneJSONValue(doc); }));
            std::string tag;
            hash.push_back(timed([&] { tag = stateETag(doc); }));
            if (!ok || tag.empty()) return 1;
            // The host receives the body into fresh memory; on some machines touching it costs more
            // than the disk write.
            alloc.push_back(timed([&] {
                std::string fresh(doc.size(), '\0');
                if (fresh.size() != doc.size()) std::abort();
            }));
        }
        double mb = doc.size() / 1e6;
        if (status != 200) {
            std::printf("%-17s %8.1f %8.3f   refused with %d: the body is over the %zu-byte limit\n", d.name.c_str(),
                        mb, median(put), status, kStateBodyLimit);
            continue;
        }
        double p = median(put), g = median(get), w = median(write), r = median(read);
        std::printf("%-17s %8.1f %8.3f %8.3f %8.2fx %8.3f %8.3f %8.2fx\n", d.name.c_str(), mb, p, w, w / p, g, r,
                    r / g);
        splits.push_back({d.name, {p, median(transfer), median(alloc), median(validate), median(hash), w}});
    }

    std::printf("\nWhere a PUT's time goes (same runs). receive: the same PUT for a profile id the host refuses once the\n"
                "body is in (loopback transfer into fresh memory); memory: of that, touching a fresh buffer of the\n"
                "body's size; validate: the check that the body is one JSON value, without building a tree; hash: the\n"
                "revision tag; write: the raw write; rest: the registry stamp and the answer. host/raw: the host's own\n"
                "work (PUT minus receive) against the raw write with the same flushing.\n");
    std::printf("%-17s %7s %9s %6s %7s %6s %9s %6s %7s %6s %7s %6s %7s %6s %9s\n", "document", "PUT s", "receive",
                "share", "memory", "share", "validate", "share", "hash", "share", "write", "share", "rest", "share",
                "raw/host");
    for (const auto& [name, s] : splits) {
        double rest = s.put - s.transfer - s.validate - s.hash - s.write;
        auto pc = [&](double x) { return 100 * x / s.put; };
        std::printf("%-17s %7.3f %9.3f %5.0f%% %7.3f %5.0f%% %9.3f %5.0f%% %7.3f %5.0f%% %7.3f %5.0f%% %7.3f %5.0f%% "
                    "%8.2fx\n",
                    name.c_str(), s.put, s.transfer, pc(s.transfer), s.alloc, pc(s.alloc), s.validate, pc(s.validate), s.hash, pc(s.hash),
                    s.write, pc(s.write), rest, pc(rest), s.write / (s.put - s.transfer));
    }

    // The same validation with the JSON library's parse-free check, for comparison.
    const Doc& big = *std::max_element(docs.begin(), docs.end(),
                                       [](const Doc& a, const Doc& b) { return a.bytes.size() < b.bytes.size(); });
    bool a = false, b = false;
    double own = timed([&] { a = isOneJSONValue(big.bytes); });
    double lib = timed([&] { b = nlohmann::json::accept(big.bytes); });
    std::printf("\n%s (%.1f MB): own validator %.3f s (%.0f MB/s, %s), nlohmann accept %.3f s (%.0f MB/s, %s)\n",
                big.name.c_str(), big.bytes.size() / 1e6, own, big.bytes.size() / 1e6 / own, a ? "valid" : "INVALID",
                lib, big.bytes.size() / 1e6 / lib, b ? "valid" : "INVALID");
    server.close();
    return 0;
}
