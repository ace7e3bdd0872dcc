/*
 * Turns one parsed request into one response with no socket work. Handler::handler checks Host,
 * Origin and Sec-Fetch-Site first, decodes the path, then sends /api/ paths to handleAPI,
 * /profiles to the embedded chooser page and everything else to the embedded web files. The API
 * reads and writes through the App object: profile listing and creation, profile lookup,
 * heartbeats, and state files guarded by ETag and If-Match revisions. The free helpers cover
 * percent-decoding, query lookup, content types, body limits and a syntax-only JSON check.
 */
#include "http.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Letter case is folded byte by byte with tolower, so only ASCII letters compare without case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes become raw bytes with no UTF-8 check; a '%' without two hex digits after it
// fails the whole text, so "a%4" and "%zz" both return false.
bool unescape(std::string_view s, bool plusIsSpace, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size()) return false;
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

// Splits a request target into its path and raw query; an absolute-form target loses its
// scheme and authority.
void splitTarget(std::string_view target, std::string_view& path, std::string_view& query) {
    if (target.substr(0, 7) == "http://" || target.substr(0, 8) == "https://") {
        std::size_t slash = target.find('/', target.find("//") + 2);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    std::size_t q = target.find('?');
    path = target.substr(0, q);
    query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// Clean for URL paths ("/" separators, rooted).
std::string cleanURLPath(const std::string& p) {
    // Prefixing '/' makes the result rooted, so serveStatic can drop exactly one leading character
    // from it.
    std::string rooted = p.empty() || p[0] != '/' ? "/" + p : p;
    return cleanPath(rooted, '/');
}

HttpResponse ok() {
    OrderedJSON j = OrderedJSON::object();
    j["ok"] = true;
    return jsonResp(j);
}

} // namespace

// Linear scan that returns the first header with that name; later duplicates are never seen.
std::string HttpRequest::header(std::string_view name, bool* found) const {
    for (const auto& h : headers)
        if (iequals(h.first, name)) {
            if (found) *found = true;
            return h.second;
        }
    if (found) *found = false;
    return "";
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (iequals(h.first, name)) return h.second;
    return "";
}

// Replaces the first same-named header, ignoring case, or appends one, so a name set twice keeps
// only the last value.
void HttpResponse::set(const std::string& name, const std::string& value) {
    for (auto& h : headers)
        if (iequals(h.first, name)) {
            h.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

BodyPolicy bodyPolicy(const std::string& method, const std::string& target) {
    std::string_view path, query;
    splitTarget(target, path, query);
    std::string decoded;
    // The path is decoded before the compare, so "/api/%73tate" also gets the state limit; a path
    // that fails to decode, and every other route or method, falls back to the profile limit.
    if (method == "PUT" && decodePath(path, decoded) && decoded == "/api/state") return {kStateBodyLimit, true};
    return {kProfileBodyLimit, false};
}

// Checks JSON syntax only, by a single forward scan with an explicit stack instead of recursion,
// so nesting depth costs memory, not call depth. String bytes of 0x80 and above pass without a
// UTF-8 check.
bool isOneJSONValue(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    std::vector<char> stack; // '[' or '{' for each open container
    auto ws = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    auto digits = [&] {
        const char* start = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p > start;
    };
    // Control bytes below 0x20 inside a string fail the check, whether or not they are escaped.
    auto string = [&] { // at the opening quote
        ++p;
        for (;;) {
            while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
            if (p >= end || static_cast<unsigned char>(*p) < 0x20) return false;
            if (*p == '"') {
                ++p;
                return true;
            }
            if (++p >= end) return false; // after the backslash
            if (*p == 'u') {
                if (end - p < 5) return false;
                for (int k = 1; k <= 4; ++k)
                    if (hexValue(p[k]) < 0) return false;
                p += 5;
            } else if (std::strchr("\"\\/bfnrt", *p) && *p) {
                ++p;
            } else {
                return false;
            }
        }
    };
    // Value expects any value; After expects ',' or the current closer, or end of text at top
    // level; Key expects a quoted name and ':'.
    enum { Value, After, Key } st = Value;
    for (;;) {
        ws();
        if (st == Key) {
            if (p >= end || *p != '"' || !string()) return false;
            ws();
            if (p >= end || *p != ':') return false;
            ++p;
            st = Value;
            continue;
        }
        if (st == After) {
            // With no open container the value is complete, so the rest must be white space only:
            // "1 2" fails here.
            if (stack.empty()) return p == end;
            if (p >= end) return false;
            char close = stack.back() == '[' ? ']' : '}';
            if (*p == ',') {
                ++p;
                st = stack.back() == '[' ? Value : Key;
            } else if (*p == close) {
                ++p;
                stack.pop_back();
            } else {
                return false;
            }
            continue;
        }
        if (p >= end) return false;
        char c = *p;
        if (c == '[' || c == '{') {
            ++p;
            ws();
            // An empty "[]" or "{}" closes at once without a push, so Key never sees a '}' it
            // would reject.
            if (p < end && *p == (c == '[' ? ']' : '}')) {
                ++p;
                st = After;
            } else {
                stack.push_back(c);
                st = c == '[' ? Value : Key;
            }
        } else if (c == '"') {
            if (!string()) return false;
            st = After;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            if (c == '-') ++p;
            // A leading 0 takes no more integer digits: "01" stops after the 0 and then fails in
            // After on the '1'.
            if (p < end && *p == '0') ++p;
            else if (!digits()) return false;
            if (p < end && *p == '.') {
                ++p;
                if (!digits()) return false;
            }
            if (p < end && (*p == 'e' || *p == 'E')) {
                ++p;
                if (p < end && (*p == '+' || *p == '-')) ++p;
                if (!digits()) return false;
            }
            st = After;
        } else {
            bool matched = false;
            // Each word is matched as a plain prefix and nothing is checked after it: "trueX"
            // passes this branch, then After rejects the 'X'.
            for (const char* word : {"true", "false", "null"}) {
                std::size_t n = std::strlen(word);
                if (static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0) {
                    p += n;
                    matched = true;
                    break;
                }
            }
            if (!matched) return false;
            st = After;
        }
    }
}

// The extension includes its dot and is lowercased first, so ".PNG" gives "image/png"; an unlisted
// extension gives "".
std::string mimeByExtension(std::string ext) {
    static const std::pair<const char*, const char*> table[] = {
        {".avif", "image/avif"},
        {".css", "text/css; charset=utf-8"},
        {".gif", "image/gif"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".wasm", "application/wasm"},
        {".webp", "image/webp"},
        {".xml", "text/xml; charset=utf-8"},
    };
    ext = lower(ext);
    for (const auto& row : table)
        if (ext == row.first) return row.second;
    return "";
}

// Only the first 512 bytes are looked at. The HTML tags are matched after leading white space,
// ignoring case, and need a space or '>' right after: "  <html>" is HTML, while a text that is
// just "<p" is not. The other signatures are checked in order against the unskipped start, and the
// first match wins.
std::string sniffContentType(std::string_view content) {
    std::string_view d = content.substr(0, 512);
    std::size_t i = 0;
    while (i < d.size() && std::strchr("\t\n\f\r ", d[i]) && d[i]) ++i;
    std::string_view t = d.substr(i);
    static const char* const html[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                       "<DIV",           "<FONT", "<TABLE", "<A",     "<STYLE",  "<TITLE",
                                       "<B",             "<BODY", "<BR",   "<P",      "<!--"};
    for (const char* sig : html) {
        std::size_t n = std::strlen(sig);
        if (t.size() > n && iequals(t.substr(0, n), sig) && (t[n] == ' ' || t[n] == '>'))
            return "text/html; charset=utf-8";
    }
    auto starts = [&](std::string_view s, std::string_view sig) { return s.substr(0, sig.size()) == sig; };
    if (starts(t, "<?xml")) return "text/xml; charset=utf-8";
    if (starts(d, "%PDF-")) return "application/pdf";
    if (starts(d, "%!PS-Adobe-")) return "application/postscript";
    if (starts(d, "\xFE\xFF")) return "text/plain; charset=utf-16be";
    if (starts(d, "\xFF\xFE")) return "text/plain; charset=utf-16le";
    if (starts(d, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
    if (starts(d, "GIF87a") || starts(d, "GIF89a")) return "image/gif";
    if (starts(d, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts(d, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts(d, "RIFF") && d.size() >= 14 && d.substr(8, 6) == "WEBPVP") return "image/webp";
    // The explicit length keeps the embedded NUL bytes; a plain literal would end at the first
    // one.
    if (starts(d, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
    if (starts(d, "wOFF")) return "font/woff";
    if (starts(d, "wOF2")) return "font/woff2";
    if (starts(d, "PK\x03\x04")) return "application/zip";
    if (starts(d, "\x1F\x8B\x08")) return "application/x-gzip";
    // Without a signature, one binary control byte in the sample makes it octet-stream; tab, line
    // breaks, form feed and ESC still count as text.
    for (char c : d) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F))
            return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

// '+' stays '+' in paths; only query parts turn it into a space.
bool decodePath(std::string_view raw, std::string& out) { return unescape(raw, false, out); }

// Returns the decoded value of the first matching key, or "" when none matches. Pairs that are
// empty or contain ';' are skipped, as are pairs whose key fails to decode; a matching pair whose
// value fails to decode is skipped too, and the scan goes on. Example: "x=1&profile=a+b" gives "a
// b", and "profile" with no '=' gives "".
std::string queryParam(std::string_view q, std::string_view name) {
    std::size_t start = 0;
    while (start <= q.size()) {
        std::size_t end = q.find('&', start);
        if (end == std::string_view::npos) end = q.size();
        std::string_view pair = q.substr(start, end - start);
        start = end + 1;
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        std::size_t eq = pair.find('=');
        std::string key, value;
        if (!unescape(pair.substr(0, eq), true, key)) continue;
        if (key != name) continue;
        if (!unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true, value)) continue;
        return value;
    }
    return "";
}

HttpResponse jsonResp(const OrderedJSON& value) {
    HttpResponse r;
    r.set("Content-Type", "application/json; charset=utf-8");
    r.set("Cache-Control", "no-store");
    // Compact text plus a newline: jsonResp(nullptr) has the body "null\n".
    r.body = encodeJSON(value, -1) + "\n";
    return r;
}

HttpResponse errorResp(int status, const std::string& message) {
    HttpResponse r;
    r.status = status;
    r.set("Content-Type", "text/plain; charset=utf-8");
    // nosniff keeps browsers from reading the plain-text error as another type.
    r.set("X-Content-Type-Options", "nosniff");
    r.body = message + "\n";
    return r;
}

std::string readJSON(const std::string& body, std::size_t limit, Profile& target) {
    // The body is cut to the limit before parsing, so a first value that ends past the limit fails
    // to parse. The parser's exception text becomes the error.
    std::istringstream in(body.size() > limit ? body.substr(0, limit) : body);
    OrderedJSON value;
    try {
        in >> value; // reads the first value and stops there
    } catch (const std::exception& e) {
        return e.what();
    }
    return decodeProfile(value, target);
}

// The embedded table is copied once into files_ as (path, file) pairs; serveStatic scans these
// pairs linearly.
Handler::Handler(App& app, int port) : openFolder(platform::openFolder), app_(app), port_(port) {
    std::size_t count = 0;
    const EmbeddedFile* files = embeddedWebFiles(count);
    for (std::size_t i = 0; i < count; ++i) files_.emplace_back(files[i].path, files[i]);
}

bool Handler::allowedOrigin(const HttpRequest& req) const {
    std::string port = std::to_string(port_);
    // A page of another site whose name was rebound to 127.0.0.1 still sends its own Host.
    std::string host = req.header("Host");
    if (!iequals(host, "127.0.0.1:" + port) && !iequals(host, "localhost:" + port)) return false;
    if (req.method == "GET" || req.method == "HEAD") return true;
    // Writes only from the host's own pages (or tools that send no Origin at all).
    bool has = false;
    std::string origin = req.header("Origin", &has);
    if (has && !iequals(origin, "http://127.0.0.1:" + port) && !iequals(origin, "http://localhost:" + port))
        return false;
    std::string site = req.header("Sec-Fetch-Site", &has);
    // Unlike the host checks, this compare keeps letter case.
    if (has && site != "same-origin" && site != "none") return false;
    return true;
}

HttpResponse Handler::handler(const HttpRequest& req) {
    // The origin check runs before decoding or routing, so any refused request gets 403 whatever
    // its path.
    if (!allowedOrigin(req)) return errorResp(403, kForbiddenMessage);
    std::string_view rawPath, query;
    splitTarget(req.target, rawPath, query);
    std::string path;
    if (!decodePath(rawPath, path)) return errorResp(400, "invalid URL escape");
    // Routing uses the decoded path, so "/%61pi/ping" also reaches the API.
    if (path.size() >= 5 && path.compare(0, 5, "/api/") == 0) return handleAPI(req, path, std::string(query));
    if (path == "/profiles") {
        HttpResponse r;
        r.set("Content-Type", "text/html; charset=utf-8");
        r.set("Cache-Control", "no-store");
        r.body = std::string(embeddedChooserPage());
        return r;
    }
    return serveStatic(req, path, std::string(query));
}

HttpResponse Handler::serveStatic(const HttpRequest&, const std::string& path, const std::string& query) {
    HttpResponse r;
    std::size_t lastSep = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    // A dot counts only in the last path segment; the type found here comes from the request path,
    // which can differ from the served name set below.
    if (dot != std::string::npos && (lastSep == std::string::npos || dot > lastSep)) {
        std::string type = mimeByExtension(path.substr(dot));
        if (!type.empty()) r.set("Content-Type", type);
    }
    const std::string index = "/index.html";
    // Any path ending in "/index.html" is redirected to the relative "./", keeping the query:
    // "/docs/index.html?a=1" goes to "/docs/?a=1".
    if (path.size() >= index.size() && path.compare(path.size() - index.size(), index.size(), index) == 0) {
        std::string location = query.empty() ? "./" : "./?" + query;
        r.status = 301;
        r.set("Location", location);
        r.set("Content-Type", "text/html; charset=utf-8");
        r.body = "<a href=\"" + location + "\">Moved Permanently</a>.\n\n";
        return r;
    }
    std::string name = cleanURLPath(path).substr(1);
    bool dirRequest = !path.empty() && path.back() == '/';
    // The trailing-slash test uses the raw path, not the cleaned one: "/" serves "index.html" and
    // "/docs/" serves "docs/index.html".
    if (name.empty() || dirRequest) name = name.empty() ? "index.html" : name + "/index.html";
    for (const auto& f : files_) {
        if (f.first != name) continue;
        std::string_view content(reinterpret_cast<const char*>(f.second.data), f.second.size);
        // When the request path gave no type, the served name's extension is tried next, then
        // content sniffing; for example "/docs/" gets text/html from the appended "index.html".
        if (r.header("Content-Type").empty()) {
            std::size_t d = name.rfind('.'), slash = name.rfind('/');
            bool hasExt = d != std::string::npos && (slash == std::string::npos || d > slash);
            std::string type = hasExt ? mimeByExtension(name.substr(d)) : "";
            r.set("Content-Type", type.empty() ? sniffContentType(content) : type);
        }
        r.body = std::string(content);
        return r;
    }
    return errorResp(404, "404 page not found");
}

HttpResponse Handler::handleAPI(const HttpRequest& req, const std::string& path, const std::string& query) {
    const std::string& m = req.method;
    if (path == "/api/ping") {
        OrderedJSON j = OrderedJSON::object();
        j["app"] = kProductTitle;
        j["ok"] = true;
        return jsonResp(j);
    }
    if (path == "/api/profiles") return profiles(req);
    // Both routes need a valid profile id from the query; any lookup error is answered as 404.
    if (path == "/api/profile" || path == "/api/state") {
        std::string id = queryParam(query, "profile");
        if (!validProfileID(id)) return errorResp(400, "profile");
        Profile p;
        if (!app_.findProfile(id, p).empty()) return errorResp(404, "Không tìm thấy hồ sơ");
        // This route and /api/ping answer every method alike.
        if (path == "/api/profile") return jsonResp(profileJSON(p));
        return state(req, id);
    }
    if (path == "/api/heartbeat") {
        if (m != "POST") return errorResp(405, "method");
        app_.heartbeat();
        return ok();
    }
    if (path == "/api/open-data-folder") {
        if (m != "POST") return errorResp(405, "method");
        std::string err = openFolder(app_.dataDir);
        if (!err.empty()) return errorResp(500, err);
        return ok();
    }
    return errorResp(404, "404 page not found");
}

HttpResponse Handler::profiles(const HttpRequest& req) {
    if (req.method == "GET") {
        std::vector<Profile> list;
        std::string err = app_.loadProfiles(list);
        if (!err.empty()) return errorResp(500, err);
        OrderedJSON arr = OrderedJSON::array();
        for (const auto& p : list) arr.push_back(profileJSON(p));
        return jsonResp(arr);
    }
    if (req.method != "POST") return errorResp(405, "method");
    Profile p;
    // Only the first 1 MiB is read. Any id or time stamps sent by the client are overwritten
    // below, and a bad body gets a fixed message instead of the parser text.
    if (!readJSON(req.body, kProfileBodyLimit, p).empty()) return errorResp(400, "Dữ liệu không hợp lệ");
    p.Name = trimSpace(p.Name);
    if (p.Name.empty()) return errorResp(400, "Cần tên doanh nghiệp");
    // Any type other than exactly "enterprise", empty included, becomes "household".
    if (p.BusinessType != "enterprise") p.BusinessType = "household";
    // The id comes from the trimmed name; createProfile then makes it unique among the stored
    // profiles.
    p.ID = slugID(p.Name);
    p.CreatedAt = p.UpdatedAt = nowStamp();
    std::string err = app_.createProfile(p);
    if (!err.empty()) return errorResp(500, err);
    return jsonResp(profileJSON(p));
}

HttpResponse Handler::state(const HttpRequest& req, const std::string& id) {
    std::string file = app_.profileStatePath(id);
    if (req.method == "GET") {
        std::string bytes;
        bool notFound = false;
        std::string err = platform::readFile(file, bytes, notFound);
        if (notFound) {
            // A missing state file is not an error: the body is "null\n" and the ETag marks "no
            // state", which If-Match can then name.
            HttpResponse r = jsonResp(nullptr);
            r.set("ETag", kNoStateETag);
            return r;
        }
        if (!err.empty()) return errorResp(500, err);
        HttpResponse r;
        r.set("Content-Type", "application/json; charset=utf-8");
        r.set("Cache-Control", "no-store");
        // The stored bytes go back unchanged, and the ETag is hashed from exactly those bytes, so
        // a client can send it back as If-Match.
        r.set("ETag", stateETag(bytes));
        r.body = std::move(bytes);
        return r;
    }
    if (req.method != "PUT") return errorResp(405, "method");
    if (!req.bodyError.empty()) return errorResp(400, req.bodyError);
    // The body is only checked, never re-encoded, so replaceState stores the client's bytes as
    // they came.
    if (!isOneJSONValue(req.body)) return errorResp(400, "JSON không hợp lệ");
    bool hasIfMatch = false;
    std::string ifMatch = req.header("If-Match", &hasIfMatch);
    bool conflict = false;
    std::string tag;
    // A null pointer means no If-Match header was sent, so the write is unconditional; an empty
    // header value is still passed on as a value.
    std::string err = app_.replaceState(id, req.body, hasIfMatch ? &ifMatch : nullptr, conflict, tag);
    // Conflict is checked before the error text, so a refused write is answered as 409, not 500.
    if (conflict) return errorResp(409, kConflictMessage);
    if (!err.empty()) return errorResp(500, err);
    app_.stampProfile(id, nowStamp()); // a failed stamp does not undo the saved state
    HttpResponse r = ok();
    // The new revision tag lets the client send its next If-Match without first reading the state
    // again.
    r.set("ETag", tag);
    return r;
}
