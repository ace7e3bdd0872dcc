#include <gtest/gtest.h>

#include <regex>

#include "http.h"
#include "test_util.h"

namespace {

// Only passed to Handler and written into Host and Origin values; these tests open no socket.
constexpr int kPort = 18765;
const char* const kJSON = "application/json; charset=utf-8";
const char* const kText = "text/plain; charset=utf-8";

class Routes : public ::testing::Test {
protected:
    // openFolder is replaced before any request, so the folder route starts nothing. The lambda
    // records the path and returns folderError, where empty means success.
    void SetUp() override {
        ASSERT_EQ(newApp(tmp.path, app), "");
        handler = std::make_unique<Handler>(*app, kPort);
        handler->openFolder = [this](const std::string& path) {
            opened.push_back(path);
            return folderError;
        };
    }

    // Builds a request with a default Host header. A Host entry among the extra headers clears
    // every header added so far, so a Host entry must come first in the list. The others are
    // appended in order.
    HttpResponse call(const std::string& method, const std::string& target, const std::string& body = "",
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpRequest req;
        req.method = method;
        req.target = target;
        req.body = body;
        req.headers = {{"Host", "127.0.0.1:" + std::to_string(kPort)}};
        for (auto& h : headers) {
            if (h.first == "Host") req.headers.clear();
            req.headers.push_back(h);
        }
        return handler->handler(req);
    }

    // Creates a profile through the API and returns the generated ID from the JSON reply.
    std::string create(const std::string& name) {
        HttpResponse r = call("POST", "/api/profiles", OrderedJSON({{"name", name}}).dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return OrderedJSON::parse(r.body)["id"].get<std::string>();
    }

    // Error replies are plain text: the message plus one newline, with nosniff and no
    // Cache-Control, unlike JSON replies, which carry no-store.
    void expectError(const HttpResponse& r, int status, const std::string& message, const std::string& what) {
        EXPECT_EQ(r.status, status) << what;
        EXPECT_EQ(r.body, message + "\n") << what;
        EXPECT_EQ(r.header("Content-Type"), kText) << what;
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << what;
        EXPECT_EQ(r.header("Cache-Control"), "") << what;
    }

    TempDir tmp;
    std::unique_ptr<App> app;
    std::unique_ptr<Handler> handler;
    std::vector<std::string> opened;
    std::string folderError;
};

} // namespace

// Routes match after percent-decoding (%70ing reaches ping) but with case. Ping answers any
// method. Profile IDs are checked for pattern before lookup (400), and a well-formed unknown ID
// gives 404. On the state route the lookup comes before the method check, so DELETE gives 404 for
// an unknown ID and 405 for a known one. The first profile parameter wins.
TEST_F(Routes, JSONInterfaceStatusTable) {
    std::string id = create("Quán Một");
    struct Case {
        const char* method;
        std::string target;
        int status;
        std::string body; // exact, or "" to skip
    } cases[] = {
        {"GET", "/api/ping", 200, "{\"app\":\"Norvane\",\"ok\":true}\n"},
        {"DELETE", "/api/ping", 200, "{\"app\":\"Norvane\",\"ok\":true}\n"},
        {"GET", "/api/%70ing", 200, "{\"app\":\"Norvane\",\"ok\":true}\n"},
        {"GET", "/api/Ping", 404, "404 page not found\n"},
        {"GET", "/api/", 404, "404 page not found\n"},
        {"GET", "/api/nothing", 404, "404 page not found\n"},
        {"GET", "/api", 404, "404 page not found\n"},
        {"PUT", "/api/profiles", 405, "method\n"},
        {"HEAD", "/api/profiles", 405, "method\n"},
        {"GET", "/api/profile", 400, "profile\n"},
        {"GET", "/api/profile?profile=ab", 400, "profile\n"},
        {"GET", "/api/profile?profile=" + std::string(81, 'a'), 400, "profile\n"},
        {"GET", "/api/profile?profile=a.bc", 400, "profile\n"},
        {"GET", "/api/profile?profile=ab%5Cc", 400, "profile\n"},
        {"GET", "/api/profile?profile=abc%0A", 400, "profile\n"},
        {"GET", "/api/profile?profile=" + std::string(80, 'a'), 404, "Không tìm thấy hồ sơ\n"},
        {"GET", "/api/state?profile=..%2Fx", 400, "profile\n"},
        {"DELETE", "/api/state?profile=unknown-1", 404, "Không tìm thấy hồ sơ\n"},
        {"DELETE", "/api/state?profile=" + id, 405, "method\n"},
        {"POST", "/api/state?profile=" + id, 405, "method\n"},
        {"GET", "/api/heartbeat", 405, "method\n"},
        {"GET", "/api/open-data-folder", 405, "method\n"},
        {"POST", "/api/heartbeat", 200, "{\"ok\":true}\n"},
        {"GET", "/api/profile?x=1&profile=" + id + "&profile=zzz", 200, ""},
    };
    for (const auto& c : cases) {
        HttpResponse r = call(c.method, c.target);
        std::string what = std::string(c.method) + " " + c.target;
        EXPECT_EQ(r.status, c.status) << what;
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body) << what;
        }
        // Every 200 reply in the table is JSON and marked no-store.
        if (c.status == 200) {
            EXPECT_EQ(r.header("Content-Type"), kJSON) << what;
            EXPECT_EQ(r.header("Cache-Control"), "no-store") << what;
        } else {
            // The body minus its final newline is passed back as the message, so only the newline
            // and the error headers are checked here.
            expectError(r, c.status, r.body.substr(0, r.body.size() - 1), what);
        }
    }
    EXPECT_TRUE(opened.empty());
}

// Creation keeps only fields it accepts: id, timestamps and unknown members sent in the body are
// ignored. The name is trimmed while owner is kept as sent. businessType is matched exactly, so
// "Enterprise" falls back to household. The reply lists keys in registry order.
TEST_F(Routes, ListsAndCreatesProfiles) {
    EXPECT_EQ(call("GET", "/api/profiles").body, "[]\n");
    HttpResponse r = call("POST", "/api/profiles",
                          R"({"name":"  Cà Phê <Sữa> 24h ","owner":" Chị Ánh ","businessType":"Enterprise",)"
                          R"("id":"mine","createdAt":"x","updatedAt":"y","phone":"09","taxCode":"01","extra":[1]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), kJSON);
    auto p = OrderedJSON::parse(r.body);
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "owner", "phone", "address", "taxCode", "businessType",
                                              "createdAt", "updatedAt"}));
    // The ID is the slug of the trimmed name plus ten digits of seconds.
    EXPECT_TRUE(std::regex_match(p["id"].get<std::string>(), std::regex(R"(c-ph-s-a-24h-\d{10})")));
    EXPECT_EQ(p["name"], "Cà Phê <Sữa> 24h");
    EXPECT_EQ(p["owner"], " Chị Ánh ");
    EXPECT_EQ(p["businessType"], "household");
    EXPECT_NE(p["createdAt"], "x");
    EXPECT_EQ(p["createdAt"], p["updatedAt"]);
    EXPECT_NE(r.body.find("\\u003cSữa\\u003e"), std::string::npos);

    r = call("POST", "/api/profiles", R"({"name":"B","businessType":"enterprise"})");
    EXPECT_EQ(OrderedJSON::parse(r.body)["businessType"], "enterprise");
    EXPECT_EQ(OrderedJSON::parse(call("GET", "/api/profiles").body).size(), 2u);
    std::string id = OrderedJSON::parse(r.body)["id"];
    EXPECT_EQ(OrderedJSON::parse(call("GET", "/api/profile?profile=" + id).body)["name"], "B");
}

// Missing, blank or null names give the name-required message, and any other malformed body or
// wrongly typed member gives the invalid-data message. Only the first JSON value counts, so
// trailing text is ignored. That value must end within the first kProfileBodyLimit bytes.
TEST_F(Routes, CreationBodyTable) {
    // big is appended after a complete value to show that bytes beyond the limit are never parsed.
    const std::string big(kProfileBodyLimit, ' ');
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {"spaces only", R"({"name":"   "})", 400, "Cần tên doanh nghiệp"},
        {"NEL only (JS trim keeps it)", "{\"name\":\"\u0085\"}", 400, "Cần tên doanh nghiệp"},
        {"null", "null", 400, "Cần tên doanh nghiệp"},
        {"no name", R"({"owner":"a"})", 400, "Cần tên doanh nghiệp"},
        {"empty body", "", 400, "Dữ liệu không hợp lệ"},
        {"array", "[]", 400, "Dữ liệu không hợp lệ"},
        {"number name", R"({"name":5})", 400, "Dữ liệu không hợp lệ"},
        {"object owner", R"({"name":"a","owner":{}})", 400, "Dữ liệu không hợp lệ"},
        {"cut off", R"({"name":"a")", 400, "Dữ liệu không hợp lệ"},
        {"not JSON", "name=a", 400, "Dữ liệu không hợp lệ"},
        {"trailing text ignored", R"({"name":"a"} trailing {)", 200, ""},
        {"name in capitals", R"({"NAME":"Upper"})", 200, ""},
        // {"name":"a" is 11 bytes: the closing brace is the 1,048,576th byte, then the 1,048,577th.
        {"value complete within 1 MiB", R"({"name":"a")" + std::string(kProfileBodyLimit - 12, ' ') + "}" + big, 200,
         ""},
        {"value ends one byte past 1 MiB", R"({"name":"a")" + std::string(kProfileBodyLimit - 11, ' ') + "}", 400,
         "Dữ liệu không hợp lệ"},
    };
    for (const auto& c : cases) {
        HttpResponse r = call("POST", "/api/profiles", c.body);
        if (c.status == 200) {
            EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
        } else {
            expectError(r, c.status, c.message, c.what);
        }
    }
    // Three bodies were accepted (trailing text, capitals and the value within the limit), so
    // three profiles exist.
    EXPECT_EQ(OrderedJSON::parse(call("GET", "/api/profiles").body).size(), 3u);
}

// With an unparsable registry, listing and creating return 500 and leave the file as is, while a
// profile or state lookup reports not found (404).
TEST_F(Routes, BrokenRegistry) {
    spit(app->profilesFile, "[{\"id\":\"abc-1\"");
    HttpResponse r = call("GET", "/api/profiles");
    EXPECT_EQ(r.status, 500);
    // The 500 body is some error text beyond the newline; its wording is not fixed here.
    EXPECT_GT(r.body.size(), 1u);
    expectError(call("GET", "/api/profile?profile=abc-1"), 404, "Không tìm thấy hồ sơ", "profile");
    expectError(call("GET", "/api/state?profile=abc-1"), 404, "Không tìm thấy hồ sơ", "state");
    EXPECT_EQ(call("POST", "/api/profiles", R"({"name":"x"})").status, 500);
    EXPECT_EQ(slurp(app->profilesFile), "[{\"id\":\"abc-1\"");
}

// Before any save, GET returns null and no state file exists. Each accepted PUT stores the body
// bytes exactly, including surrounding white space and a lone surrogate escape. The GET that
// follows returns them with the same ETag the PUT reported.
TEST_F(Routes, StateRoundTrip) {
    std::string id = create("Shop");
    std::string q = "/api/state?profile=" + id;
    HttpResponse r = call("GET", q);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "null\n");
    EXPECT_EQ(r.header("Content-Type"), kJSON);
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_FALSE(platform::pathExists(app->profileStatePath(id)));

    // An old stamp shows that a save stamps the profile.
    std::string reg = slurp(app->profilesFile);
    std::string created = OrderedJSON::parse(reg)[0]["updatedAt"];
    reg.replace(reg.find(created), created.size(), "2000-01-01T00:00:00Z");
    spit(app->profilesFile, reg);

    for (std::string body : {std::string("{\"a\":1,\"t\":\"<b>\"}"), std::string("42"), std::string("null"),
                             std::string(" [1, \"\\ud800\"] \n"), std::string("\"chữ\"")}) {
        r = call("PUT", q, body);
        EXPECT_EQ(r.status, 200) << body;
        EXPECT_EQ(r.body, "{\"ok\":true}\n");
        EXPECT_EQ(slurp(app->profileStatePath(id)), body);
        HttpResponse g = call("GET", q);
        EXPECT_EQ(g.body, body);
        EXPECT_EQ(g.header("Content-Type"), kJSON);
        EXPECT_EQ(g.header("ETag"), r.header("ETag"));
    }
    auto profile = OrderedJSON::parse(call("GET", "/api/profile?profile=" + id).body);
    EXPECT_NE(profile["updatedAt"], "2000-01-01T00:00:00Z");
    EXPECT_NE(profile["updatedAt"], "");
}

// Each refused body gets 400 with the invalid-JSON message. The state file and the registry stay
// unchanged, so a refused save does not stamp the profile.
TEST_F(Routes, RefusedSavesChangeNothing) {
    std::string id = create("Shop");
    std::string q = "/api/state?profile=" + id;
    ASSERT_EQ(call("PUT", q, "{\"v\":1}").status, 200);
    std::string registry = slurp(app->profilesFile);
    for (const char* bad : {"", " ", "{", "{\"a\":1} x", "{}{}", "nul", "01", "[1,]", "{\"a\"}", "\"\x01\"", "'a'",
                            "NaN", "[\"\\x\"]", "1.", "-", "{\"a\":1,}"}) {
        expectError(call("PUT", q, bad), 400, "JSON không hợp lệ", bad);
    }
    HttpRequest req;
    req.method = "PUT";
    req.target = q;
    req.headers = {{"Host", "127.0.0.1:18765"}};
    // bodyError carries a failure from reading the body, and the handler replies 400 with that
    // exact text.
    req.bodyError = "http: request body too large";
    expectError(handler->handler(req), 400, "http: request body too large", "too large");
    EXPECT_EQ(slurp(app->profileStatePath(id)), "{\"v\":1}");
    EXPECT_EQ(slurp(app->profilesFile), registry);
}

// The ETag from GET, which is the no-state tag before any save, is sent as If-Match. A save
// succeeds only when that tag matches the current one, and it returns the new tag. Old tags, the
// no-state tag after a save, and weak tags give 409 and write nothing.
TEST_F(Routes, StaleRevisionIsRefused) {
    std::string id = create("Shop");
    std::string q = "/api/state?profile=" + id;
    std::string none = call("GET", q).header("ETag");
    HttpResponse first = call("PUT", q, "{\"v\":1}", {{"If-Match", none}});
    ASSERT_EQ(first.status, 200);
    std::string tag1 = first.header("ETag");
    EXPECT_EQ(call("GET", q).header("ETag"), tag1);

    HttpResponse second = call("PUT", q, "{\"v\":2}", {{"If-Match", tag1}});
    ASSERT_EQ(second.status, 200);
    std::string tag2 = second.header("ETag");
    EXPECT_NE(tag1, tag2);

    // The other window still holds tag1.
    expectError(call("PUT", q, "{\"v\":3}", {{"If-Match", tag1}}), 409,
                "Dữ liệu đã được thay đổi ở một cửa sổ khác. Hãy tải lại trang để tiếp tục.", "stale");
    expectError(call("PUT", q, "{\"v\":3}", {{"If-Match", none}}), 409, kConflictMessage, "none after a save");
    expectError(call("PUT", q, "{\"v\":3}", {{"If-Match", "W/" + tag2}}), 409, kConflictMessage, "weak");
    EXPECT_EQ(slurp(app->profileStatePath(id)), "{\"v\":2}");

    EXPECT_EQ(call("PUT", q, "{\"v\":4}", {{"If-Match", "*"}}).status, 200);
    EXPECT_EQ(call("PUT", q, "{\"v\":5}").status, 200); // without If-Match a save always goes through

    // A file replaced behind the host's back is a new revision.
    std::string tag5 = call("GET", q).header("ETag");
    spit(app->profileStatePath(id), "{\"v\":\"edited by hand\"}");
    EXPECT_EQ(call("PUT", q, "{\"v\":6}", {{"If-Match", tag5}}).status, 409);
}

TEST_F(Routes, OriginChecks) {
    std::string id = create("Shop");
    std::string p = std::to_string(kPort);
    using H = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        const char* method;
        std::string target;
        H headers;
        int status;
    } cases[] = {
        {"rebound name", "GET", "/api/profiles", {{"Host", "evil.example:" + p}}, 403},
        {"rebound name, static", "GET", "/", {{"Host", "evil.example:" + p}}, 403},
        {"other port", "GET", "/api/ping", {{"Host", "127.0.0.1:1"}}, 403},
        {"no port", "GET", "/api/ping", {{"Host", "localhost"}}, 403},
        {"no Host", "GET", "/api/ping", {{"Host", ""}}, 403},
        {"localhost", "GET", "/api/ping", {{"Host", "localhost:" + p}}, 200},
        {"LOCALHOST", "GET", "/api/ping", {{"Host", "LOCALHOST:" + p}}, 200},
        {"foreign page reads", "GET", "/api/ping", {{"Origin", "http://evil.example"}}, 200},
        {"foreign page posts", "POST", "/api/heartbeat", {{"Origin", "http://evil.example"}}, 403},
        {"sandboxed page", "POST", "/api/heartbeat", {{"Origin", "null"}}, 403},
        {"other local port", "POST", "/api/heartbeat", {{"Origin", "http://127.0.0.1:9999"}}, 403},
        {"https origin", "POST", "/api/heartbeat", {{"Origin", "https://127.0.0.1:" + p}}, 403},
        {"own page", "POST", "/api/heartbeat", {{"Origin", "http://127.0.0.1:" + p}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {"own page by name", "POST", "/api/heartbeat",
         {{"Host", "localhost:" + p}, {"Origin", "http://localhost:" + p}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {"cross-site fetch", "POST", "/api/heartbeat", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"same-site fetch", "POST", "/api/heartbeat", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"typed address", "POST", "/api/heartbeat", {{"Sec-Fetch-Site", "none"}}, 200},
        {"curl", "POST", "/api/heartbeat", {}, 200},
        {"foreign folder", "POST", "/api/open-data-folder", {{"Origin", "http://evil.example"}}, 403},
        {"foreign create", "POST", "/api/profiles", {{"Origin", "http://evil.example"}}, 403},
        {"foreign save", "PUT", "/api/state?profile=" + id, {{"Origin", "http://evil.example"}}, 403},
    };
    for (const auto& c : cases) {
        // Every case sends a creation body, so a wrongly accepted create or save would change
        // state. The checks after the loop confirm that nothing changed.
        HttpResponse r = call(c.method, c.target, "{\"name\":\"x\"}", c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 403) {
            expectError(r, 403, kForbiddenMessage, c.what);
        }
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(platform::pathExists(app->profileStatePath(id)));
    EXPECT_EQ(OrderedJSON::parse(call("GET", "/api/profiles").body).size(), 1u);
}

// Moves the last heartbeat back 30 s so that the refused GET can be shown not to refresh it.
TEST_F(Routes, HeartbeatAndFolder) {
    app->lastHeartbeat -= std::chrono::seconds(30);
    EXPECT_EQ(call("GET", "/api/heartbeat").status, 405);
    EXPECT_GE(app->heartbeatAge(), std::chrono::seconds(30)); // a refused heartbeat does not count
    EXPECT_EQ(call("POST", "/api/heartbeat").status, 200);
    EXPECT_LT(app->heartbeatAge(), std::chrono::seconds(5));

    // The folder route asks to open dataDir, and an error from opening becomes a 500 carrying that
    // text.
    EXPECT_EQ(call("POST", "/api/open-data-folder").body, "{\"ok\":true}\n");
    EXPECT_EQ(opened, std::vector<std::string>{app->dataDir});
    folderError = "exec explorer.exe: not found";
    expectError(call("POST", "/api/open-data-folder"), 500, folderError, "folder");
}

// /profiles serves the embedded chooser for any method without caching, while /profiles/ and
// unknown files give 404. A path ending in index.html redirects 301 to "./" and keeps the query.
TEST_F(Routes, ChooserAndStaticFiles) {
    for (const char* m : {"GET", "POST", "DELETE"}) {
        HttpResponse r = call(m, "/profiles");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_EQ(r.body, std::string(embeddedChooserPage()));
    }
    EXPECT_NE(call("GET", "/profiles").body.find("Hồ sơ doanh nghiệp"), std::string::npos);
    expectError(call("GET", "/profiles/"), 404, "404 page not found", "/profiles/");
    expectError(call("GET", "/nothing-here.js"), 404, "404 page not found", "missing js");

    HttpResponse redirect = call("GET", "/index.html");
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.header("Location"), "./");
    EXPECT_EQ(call("GET", "/index.html?profile=abc").header("Location"), "./?profile=abc");
    EXPECT_EQ(call("GET", "/sub/index.html").header("Location"), "./");

    std::size_t count = 0;
    const EmbeddedFile* files = embeddedWebFiles(count);
    // Each embedded file is served byte for byte with no Cache-Control and some Content-Type.
    // index.html is reached only through "/".
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = files[i].path;
        HttpResponse r = call("GET", "/" + name);
        EXPECT_EQ(r.status, name == "index.html" ? 301 : 200) << name;
        if (name == "index.html") continue;
        EXPECT_EQ(r.body, std::string(reinterpret_cast<const char*>(files[i].data), files[i].size)) << name;
        EXPECT_EQ(r.header("Cache-Control"), "") << name;
        EXPECT_NE(r.header("Content-Type"), "") << name;
    }
    // Types come from the extension table where it has an entry. .webmanifest has none, so its
    // type comes from sniffing, which gives text/plain for JSON text.
    const std::pair<const char*, const char*> types[] = {
        {"/core.js", "text/javascript; charset=utf-8"}, {"/sw.js", "text/javascript; charset=utf-8"},
        {"/styles.css", "text/css; charset=utf-8"},     {"/icon.svg", "image/svg+xml"},
        {"/manifest.webmanifest", "text/plain; charset=utf-8"},
        {"/", "text/html; charset=utf-8"},             {"/?profile=abc-1", "text/html; charset=utf-8"},
    };
    for (const auto& t : types) {
        HttpResponse r = call("GET", t.first);
        if (r.status == 404) continue; // the app file does not exist yet
        EXPECT_EQ(r.status, 200) << t.first;
        EXPECT_EQ(r.header("Content-Type"), t.second) << t.first;
    }
}

// Accepts exactly one strict JSON value with JSON white space around it. Lone surrogate escapes
// and invalid UTF-8 bytes inside strings pass. Raw control characters, a byte-order mark, trailing
// commas, leading zeros, bad escapes and a second value fail.
TEST(JSONValue, OneValueOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"{}", true}, {"[]", true}, {" \t\r\n{\"a\":[1,-2.5e+3,true,false,null,\"x\"]} \n", true}, {"0", true},
        {"-0.0E-0", true}, {"\"\\u00e9\\n\\\"\"", true}, {"\"\\ud800\"", true}, {"\"\xff\"", true},
        {"[[[[[]]]]]", true}, {"{\"a\":{\"b\":{}}}", true}, {"", false}, {"  ", false}, {"{", false},
        {"}", false}, {"[1 2]", false}, {"{\"a\" 1}", false}, {"{1:2}", false}, {"[1,]", false}, {"01", false},
        {"+1", false}, {".5", false}, {"1e", false}, {"tru", false}, {"True", false}, {"\"a", false},
        {"\"\\u12\"", false}, {"\"\t\"", false}, {"[]]", false}, {"{}{}", false}, {"1 2", false},
        {"[\"a\",]", false}, {"\xef\xbb\xbf{}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOneJSONValue(c.first), c.second) << c.first;
    // 200000 opening brackets and their matching closers. The extra closing bracket below must
    // still be caught, so depth is counted exactly.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    EXPECT_TRUE(isOneJSONValue(deep)); // deep nesting neither recurses nor crashes
    EXPECT_FALSE(isOneJSONValue(deep + "]"));
}

// Returns the first value that decodes for the key: + and %xx decode, and a bad escape skips that
// pair. Keys are percent-decoded and matched with case, and a key without = gives empty. A pair
// containing ';' is rejected outright.
TEST(Query, ProfileParameter) {
    const std::pair<const char*, const char*> cases[] = {
        {"profile=a&profile=b", "a"}, {"x=1&profile=a%20b", "a b"}, {"profile=a+b", "a b"},
        {"profile=%zz&profile=ok", "ok"}, {"profile", ""}, {"", ""}, {"profile=a;b=c", ""}, {"Profile=a", ""},
        {"pro%66ile=x", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(queryParam(c.first, "profile"), c.second) << c.first;
}

// Extension lookup ignores case. Sniffing skips leading white space before an HTML doctype,
// recognises the PNG signature, treats a NUL byte as binary, and calls JSON text plain text.
TEST(ContentTypes, TableAndSniffing) {
    EXPECT_EQ(mimeByExtension(".JS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mimeByExtension(".webmanifest"), "");
    EXPECT_EQ(sniffContentType("{\"name\":\"Norvane\"}"), "text/plain; charset=utf-8");
    EXPECT_EQ(sniffContentType("  <!doctype html><html>"), "text/html; charset=utf-8");
    EXPECT_EQ(sniffContentType("\x89PNG\r\n\x1a\n...."), "image/png");
    EXPECT_EQ(sniffContentType(std::string("ab\0c", 4)), "application/octet-stream");
}
