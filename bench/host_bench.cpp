// Times state saves (PUT) and loads (GET) of 10, 50 and 100 MB documents through the host
// against writing and reading the same bytes straight to the same disk with the same
// flushing (temporary file, flush to disk, rename, folder flush), and prints the ratios.
// Usage: host_bench [folder]   (default: bench/out under the working folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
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
std::string document(std::size_t bytes) {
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

int request(int port, bhttp::verb verb, const std::string& target, const std::string& body, std::string* out) {
    net::io_context ioc;
    net::ip::tcp::socket sock(ioc);
    sock.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    bhttp::request<bhttp::string_body> req(verb, target, 11);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    req.body() = body;
    req.prepare_payload();
    bhttp::write(sock, req);
    boost::beast::flat_buffer buf;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    bhttp::read(sock, buf, parser);
    if (out) *out = std::move(parser.get().body());
    return parser.get().result_int();
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "bench/out";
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
    request(port, bhttp::verb::post, "/api/profiles", "{\"name\":\"Bench\"}", &created);
    std::string id = OrderedJSON::parse(created)["id"];
    std::string target = "/api/state?profile=" + id;
    const int runs = 3;

    std::printf("Folder: %s (host data root %s)\n", dir.c_str(), root.c_str());
    std::printf("%-6s %10s %10s %7s %10s %10s %7s\n", "size", "PUT s", "disk w s", "ratio", "GET s", "disk r s",
                "ratio");
    for (std::size_t mb : {10, 50, 100}) {
        std::string doc = document(mb * 1000 * 1000);
        std::vector<double> put, get, write, read;
        for (int i = 0; i < runs; ++i) {
            auto t0 = clock_type::now();
            if (request(port, bhttp::verb::put, target, doc, nullptr) != 200) return 1;
            auto t1 = clock_type::now();
            std::string back;
            request(port, bhttp::verb::get, target, "", &back);
            auto t2 = clock_type::now();
            if (back != doc) return 1;

            std::string path = joinPath({rawDir, "state.json"});
            auto t3 = clock_type::now();
            if (!platform::replaceFile(path, doc).empty()) return 1;
            auto t4 = clock_type::now();
            std::string raw;
            bool notFound = false;
            platform::readFile(path, raw, notFound);
            auto t5 = clock_type::now();
            put.push_back(seconds(t0, t1));
            get.push_back(seconds(t1, t2));
            write.push_back(seconds(t3, t4));
            read.push_back(seconds(t4, t5));
        }
        double p = median(put), g = median(get), w = median(write), r = median(read);
        std::printf("%3zu MB %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f\n", mb, p, w, p / w, g, r, g / r);
    }

    // What validating the body costs, against a parse-free check with the JSON library.
    std::string doc = document(100 * 1000 * 1000);
    auto t0 = clock_type::now();
    bool a = isOneJSONValue(doc);
    auto t1 = clock_type::now();
    bool b = nlohmann::json::accept(doc);
    auto t2 = clock_type::now();
    auto t3 = clock_type::now();
    std::string tag = stateETag(doc);
    auto t4 = clock_type::now();
    std::printf("100 MB: validate %.3f s (%d), nlohmann accept %.3f s (%d), revision hash %.3f s\n", seconds(t0, t1),
                a, seconds(t1, t2), b, seconds(t3, t4));
    server.close();
    return 0;
}
