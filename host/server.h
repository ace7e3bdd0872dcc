// The HTTP/1.1 listener and its connections: the only part of the host that knows sockets.
#pragma once

#include <memory>
#include <string>

class Handler;

class Server {
public:
    explicit Server(Handler& handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on 127.0.0.1:port (0 picks a free port). Returns an error text or "".
    std::string listen(int port);
    int port() const;
    // Accepts connections on a thread of its own, each connection on a thread of its own.
    void serve();
    // Closes the listener and every open connection at once; requests in progress are cut off.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a server on 127.0.0.1:port answers GET /api/ping with status 200 within 350 ms.
bool serverAlreadyRunning(int port);
