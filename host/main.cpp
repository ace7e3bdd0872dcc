// Wiring only: build the host object, hand over to a running instance or listen, open the
// window, then keep the process alive while pages send heartbeats.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app.h"
#include "http.h"
#include "server.h"

int main() {
    std::unique_ptr<App> app;
    std::string err = newApp(dataRoot(), app);
    if (!err.empty()) {
        platform::showError(kProductTitle, err);
        return 0;
    }

    int port = configuredPort();
    std::string chooser = "http://127.0.0.1:" + std::to_string(port) + "/profiles";
    if (serverAlreadyRunning(port)) {
        openAppWindow(chooser); // the running instance serves the new window
        return 0;
    }

    Handler handler(*app, port);
    if (platform::envVar("NORVANE_BROWSER") == "none")
        handler.openFolder = [](const std::string&) { return std::string(); };
    Server server(handler);
    err = server.listen(port);
    if (!err.empty()) {
        platform::showError(kProductTitle, "Không thể mở cổng nội bộ " + std::to_string(port) + ": " + err);
        return 0;
    }
    server.serve();

    err = openAppWindow(chooser);
    if (!err.empty()) platform::showError(kProductTitle, "Không mở được cửa sổ ứng dụng: " + err);

    // Watchdog: the host ends once no page has sent a heartbeat for more than 35 s.
    const auto period = std::chrono::seconds(8);
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
        std::this_thread::sleep_until(next);
        next += period;
        if (app->heartbeatAge() > std::chrono::seconds(35)) break;
    }
    server.close();
    std::fflush(nullptr);
    // Connection threads may still be inside a request; end without waiting for them.
    std::_Exit(0);
}
