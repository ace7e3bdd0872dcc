// Helpers shared by the host tests: temporary folders and a small HTTP client.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

// Keeps trying random names under the system temporary folder until create_directory returns true,
// since false means the name already exists. The destructor removes the whole tree and ignores any
// error.
struct TempDir {
    std::string path;
    TempDir() {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            auto p = base / ("norvane-test-" + std::to_string(rd()));
            if (std::filesystem::create_directory(p)) {
                path = p.string();
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Joins with a plain '/', so tmp / "a/b" gives path + "/a/b" with no normalising.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// readFile's error and not-found flag are dropped; readFile clears the output on failure, so a
// missing or unreadable file reads as "".
inline std::string slurp(const std::string& path) {
    std::string out;
    bool notFound = false;
    platform::readFile(path, out, notFound);
    return out;
}

// Binary mode writes the bytes exactly, embedded NULs included, replacing any existing file.
inline void spit(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Headers are kept in the order received, repeats included. Lookups ignore case and return the
// first match; header() gives "" both for an absent header and for an empty value.
struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool has(const std::string& name) const {
        for (const auto& h : headers)
            if (boost::beast::iequals(h.first, name)) return true;
        return false;
    }
    std::string header(const std::string& name) const {
        for (const auto& h : headers)
            if (boost::beast::iequals(h.first, name)) return h.second;
        return "";
    }
};

// One request on a fresh connection; Host names 127.0.0.1 and the port unless given.
inline Reply fetch(int port, const std::string& method, const std::string& target, const std::string& body = "",
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    namespace http = boost::beast::http;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket sock(ioc);
    sock.connect({boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    bool hostGiven = false;
    for (const auto& h : headers) hostGiven |= boost::beast::iequals(h.first, "Host");
    if (!hostGiven) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& h : headers) req.set(h.first, h.second);
    req.body() = body;
    // prepare_payload sets the body length headers; POST and PUT get them even with an empty body,
    // while a GET with no body gets none.
    if (!body.empty() || method == "POST" || method == "PUT") req.prepare_payload();
    http::write(sock, req);
    boost::beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // The limit is lifted so large replies, such as a full 100 MiB state, can be read in full.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // A HEAD reply announces a Content-Length but carries no body; skip stops the parser from
    // waiting for those bytes.
    parser.skip(method == "HEAD");
    http::read(sock, buf, parser);
    Reply r;
    r.status = parser.get().result_int();
    for (const auto& f : parser.get())
        r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = std::move(parser.get().body());
    return r;
}
