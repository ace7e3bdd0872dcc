// Routing and the JSON interface: request in, response out, no sockets.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app.h"

inline constexpr std::size_t kProfileBodyLimit = 1048576;  // 1 MiB, only this much is read
inline constexpr std::size_t kStateBodyLimit = 104857600;  // 100 MiB, a longer body is refused
inline constexpr const char* kConflictMessage =
    "Dữ liệu đã được thay đổi ở một cửa sổ khác. Hãy tải lại trang để tiếp tục.";
inline constexpr const char* kForbiddenMessage = "Yêu cầu bị từ chối";

struct HttpRequest {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string bodyError; // set when the body could not be read whole
    // First value of a header (name compared without letter case), or "" with found unset.
    std::string header(std::string_view name, bool* found = nullptr) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(std::string_view name) const;
    void set(const std::string& name, const std::string& value);
};

// How the server reads a request's body: at most `limit` bytes are kept; past that the body
// is either refused (the state save) or the rest is read and dropped.
struct BodyPolicy {
    std::size_t limit;
    bool refuseLonger;
};
BodyPolicy bodyPolicy(const std::string& method, const std::string& target);

// One embedded file of the served tree.
struct EmbeddedFile {
    const char* path;
    const unsigned char* data;
    std::size_t size;
};
// Defined by the generated source: every file under web/ and the chooser page.
const EmbeddedFile* embeddedWebFiles(std::size_t& count);
std::string_view embeddedChooserPage();

// Helpers shared with the tests.
bool isOneJSONValue(std::string_view text);
std::string mimeByExtension(std::string ext);
std::string sniffContentType(std::string_view content);
bool decodePath(std::string_view raw, std::string& out);
std::string queryParam(std::string_view rawQuery, std::string_view name);

class Handler {
public:
    Handler(App& app, int port);

    // Every request: origin checks, then routing by the decoded path.
    HttpResponse handler(const HttpRequest& req);
    HttpResponse handleAPI(const HttpRequest& req, const std::string& path, const std::string& query);

    // The port that Host and Origin must name; set once the listener knows it.
    void setPort(int port) { port_ = port; }

    // Overridable for tests; by default the platform's file manager.
    std::function<std::string(const std::string&)> openFolder;

private:
    HttpResponse serveStatic(const HttpRequest& req, const std::string& path, const std::string& query);
    HttpResponse profiles(const HttpRequest& req);
    HttpResponse state(const HttpRequest& req, const std::string& id);
    bool allowedOrigin(const HttpRequest& req) const;

    App& app_;
    int port_;
    std::vector<std::pair<std::string, EmbeddedFile>> files_;
};

HttpResponse jsonResp(const OrderedJSON& value);
HttpResponse errorResp(int status, const std::string& message);
// readJSON: the first JSON value within the limit; whatever follows it is ignored.
std::string readJSON(const std::string& body, std::size_t limit, Profile& target);
