// The built executable as a whole: hand-over to a running instance, start-up failures and
// the heartbeat watchdog.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "test_util.h"

// The test process's own environment, which startHost copies before adding each test's variables.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Binds to port 0 so the kernel picks an unused loopback port, then reads it back; the acceptor
// closes on return, so the port is free again for the host to take.
int freePort() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// One spawned host process: exited becomes true once waitpid has collected it, and status then
// holds the waitpid result for the WIF* macros.
struct Proc {
    pid_t pid = -1;
    int status = -1;
    bool exited = false;

    // Waits up to `limit`; true when the process has ended.
    bool wait(std::chrono::milliseconds limit) {
        // Polls with WNOHANG every 20 ms so the limit is honoured; with a zero limit it checks
        // once and returns false if the process is still running.
        auto end = clock_type::now() + limit;
        while (!exited) {
            if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
            else if (clock_type::now() > end) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // An ASSERT that fails returns from the test early; this kills and reaps a host still running
    // so none outlives the test.
    ~Proc() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
};

// Starts the host with the given extra environment; stderr goes to errFile.
void startHost(Proc& p, const std::vector<std::string>& env, const std::string& errFile) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // rfind(prefix, 0) == 0 is a prefix test; inherited data-folder and NORVANE_ variables are
        // dropped so only the values a test passes reach the host.
        if (v.rfind("LOCALAPPDATA=", 0) == 0 || v.rfind("APPDATA=", 0) == 0 || v.rfind("NORVANE_", 0) == 0 ||
            v.rfind("XDG_DATA_HOME=", 0) == 0)
            continue;
        vars.push_back(v);
    }
    // The test's variables come last, after the filtered inherited ones.
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // envp points into the strings held by vars, so vars must stay alive until posix_spawn has
    // returned.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File descriptor 2 of the child is opened on errFile and truncated, so a clean run leaves it
    // empty and tests can compare it with "".
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Copied into a writable array because argv takes char* rather than const char*.
    char bin[] = NORVANE_BIN;
    char* argv[] = {bin, nullptr};
    ASSERT_EQ(posix_spawn(&p.pid, bin, &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
}

bool waitForPing(int port) {
    for (int i = 0; i < 200; ++i) {
        try {
            // fetch throws while nothing listens yet; the catch counts that as not ready. 200
            // tries every 25 ms give about 5 seconds.
            if (fetch(port, "GET", "/api/ping").status == 200) return true;
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// A stand-in browser that records its arguments, one per line.
std::string recorder(const TempDir& tmp, const std::string& name) {
    std::string script = tmp / (name + ".sh");
    // The script writes each argument on its own line to <name>.args, so launching with "--app=X"
    // and "--start-maximized" yields "--app=X\n--start-maximized\n".
    spit(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + tmp.path + "/" + name + ".args'\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

std::string waitForFile(const std::string& path) {
    // Up to 200 tries every 25 ms; slurp returns empty for a missing file, so an empty result
    // means the file never appeared or stayed empty.
    for (int i = 0; i < 200 && slurp(path).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return slurp(path);
}

} // namespace

// The first host serves the port and opens its browser at the profile chooser. A second host on
// the same port must exit 0 within 5 seconds with no stderr output, after opening its own browser
// at the first host's page, while the first keeps running.
TEST(Host, SecondInstanceHandsOverToTheRunningOne) {
    TempDir tmp;
    int port = freePort();
    std::string portVar = "NORVANE_PORT=" + std::to_string(port);
    std::string chooser = "--app=http://127.0.0.1:" + std::to_string(port) + "/profiles\n";
    Proc first;
    startHost(first, {"XDG_DATA_HOME=" + tmp.path, portVar, "NORVANE_BROWSER=" + recorder(tmp, "first")},
              tmp / "first.err");
    ASSERT_TRUE(waitForPing(port));
    EXPECT_EQ(waitForFile(tmp / "first.args"), chooser + "--start-maximized\n--no-first-run\n");
    // The data folder is created under XDG_DATA_HOME.
    EXPECT_TRUE(platform::pathExists(tmp / "Norvane/Data"));

    Proc second;
    startHost(second, {"XDG_DATA_HOME=" + tmp.path, portVar, "NORVANE_BROWSER=" + recorder(tmp, "second")},
              tmp / "second.err");
    ASSERT_TRUE(second.wait(std::chrono::seconds(5)));
    EXPECT_TRUE(WIFEXITED(second.status));
    EXPECT_EQ(WEXITSTATUS(second.status), 0);
    EXPECT_EQ(waitForFile(tmp / "second.args"), chooser + "--start-maximized\n--no-first-run\n");
    EXPECT_EQ(slurp(tmp / "second.err"), "");
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(0))); // the first one keeps serving
}

// The port is held by a listener that never answers, so the host gets no ping reply and cannot
// bind; it still exits 0 and reports the port and a reason on stderr.
TEST(Host, PortHeldByAnotherProgram) {
    TempDir tmp;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    int port = silent.local_endpoint().port();
    Proc p;
    startHost(p, {"XDG_DATA_HOME=" + tmp.path, "NORVANE_PORT=" + std::to_string(port), "NORVANE_BROWSER=none"},
              tmp / "err");
    ASSERT_TRUE(p.wait(std::chrono::seconds(5)));
    EXPECT_EQ(WEXITSTATUS(p.status), 0);
    std::string err = slurp(tmp / "err");
    EXPECT_NE(err.find("Norvane: Không thể mở cổng nội bộ " + std::to_string(port) + ": "), std::string::npos) << err;
}

// XDG_DATA_HOME names a regular file, so creating folders under it fails, and the message names
// that path.
TEST(Host, DataFolderThatCannotBeCreated) {
    TempDir tmp;
    spit(tmp / "plain-file", "x");
    Proc p;
    startHost(p, {"XDG_DATA_HOME=" + (tmp / "plain-file"), "NORVANE_PORT=" + std::to_string(freePort()),
                  "NORVANE_BROWSER=none"},
              tmp / "err");
    ASSERT_TRUE(p.wait(std::chrono::seconds(5)));
    EXPECT_EQ(WEXITSTATUS(p.status), 0);
    EXPECT_NE(slurp(tmp / "err").find("Norvane: mkdir " + tmp.path + "/plain-file: "), std::string::npos)
        << slurp(tmp / "err");
}

TEST(Host, BrowserThatCannotStart) {
    TempDir tmp;
    int port = freePort();
    Proc p;
    startHost(p, {"XDG_DATA_HOME=" + tmp.path, "NORVANE_PORT=" + std::to_string(port),
                  "NORVANE_BROWSER=/nonexistent/browser"},
              tmp / "err");
    ASSERT_TRUE(waitForPing(port)); // the host goes on serving
    // The error may be written after the server is already up, so stderr is polled for up to 2
    // seconds.
    for (int i = 0; i < 100 && slurp(tmp / "err").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(slurp(tmp / "err").find("Norvane: Không mở được cửa sổ ứng dụng: "), std::string::npos);
}

// Sends heartbeats for about 20 seconds, then stays silent. A silent host should end about 40
// seconds after the last heartbeat, exit 0 and print nothing.
TEST(Host, WatchdogEndsTheProcessAfterTheLastHeartbeat) {
    TempDir tmp;
    int port = freePort();
    Proc p;
    auto start = clock_type::now();
    startHost(p, {"XDG_DATA_HOME=" + tmp.path, "NORVANE_PORT=" + std::to_string(port), "NORVANE_BROWSER=none"},
              tmp / "err");
    ASSERT_TRUE(waitForPing(port));
    // Heartbeats for 20 s keep it alive past the 40 s a silent host would live.
    auto last = clock_type::now();
    while (clock_type::now() - start < std::chrono::seconds(20)) {
        ASSERT_EQ(fetch(port, "POST", "/api/heartbeat").status, 200);
        last = clock_type::now();
        // The loop ends one 4-second sleep after the last heartbeat, so the next check starts
        // about 4 seconds into the silence.
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    // Still alive 34 seconds later, about 38 seconds after the last heartbeat; the next wait
    // allows up to 16 more seconds for it to end.
    EXPECT_FALSE(p.wait(std::chrono::seconds(34)));
    ASSERT_TRUE(p.wait(std::chrono::seconds(16)));
    double quietFor = std::chrono::duration<double>(clock_type::now() - last).count();
    // The bounds of 35 and 44 seconds leave slack for polling and timing around the 40 seconds.
    EXPECT_GT(quietFor, 35.0);
    EXPECT_LT(quietFor, 44.0);
    EXPECT_TRUE(WIFEXITED(p.status));
    EXPECT_EQ(WEXITSTATUS(p.status), 0);
    EXPECT_EQ(slurp(tmp / "err"), "");
}
