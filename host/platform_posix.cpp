// Linux and macOS implementation of platform.h.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

// Passed to posix_spawnp so each started program inherits this process's environment.
extern char** environ;

namespace platform {
namespace {

// Builds messages of the form "op path: reason", e.g. sysError("open", "/x", ENOENT) gives "open
// /x: No such file or directory".
std::string sysError(const std::string& op, const std::string& path, int err) {
    return op + " " + path + ": " + std::strerror(err);
}

// Splits at the last slash: "a/b" gives "a", "/a" gives "/", and a name without any slash gives
// ".", which createDirs treats as a place to stop.
std::string parentOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

// Searches each PATH entry in order for a regular file the process may execute and stores the
// first hit in found; found is left untouched when nothing matches.
bool onPath(const std::string& name, std::string& found) {
    std::string path = envVar("PATH");
    std::size_t start = 0;
    // Using <= lets an empty PATH or a trailing colon still be tried as the current folder, e.g.
    // "/bin::/usr" tries "/bin", "." and "/usr".
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Starts exe with args after it, all three standard streams on /dev/null, and returns its pid
// without waiting; posix_spawnp searches PATH when exe has no slash. On failure it returns -1 and
// fills err.
pid_t spawn(const std::string& exe, const std::vector<std::string>& args, std::string& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp reports failure as its return value, not through errno, hence strerror(rc).
    if (rc != 0) {
        err = "exec " + exe + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

} // namespace

// Returns the folder holding the running program, or an empty string when it cannot be found; on
// macOS symbolic links are resolved first.
std::string executableDir() {
#ifdef __APPLE__
    char buf[PATH_MAX];
    uint32_t size = sizeof buf;
    if (_NSGetExecutablePath(buf, &size) != 0) return "";
    char real[PATH_MAX];
    if (!::realpath(buf, real)) return "";
    return parentOf(real);
#else
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length n.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return parentOf(std::string(buf, static_cast<std::size_t>(n)));
#endif
}

std::string envVar(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::string homeDir() { return envVar("HOME"); }

// stat follows symbolic links, so a dangling link counts as absent, as does any path stat cannot
// reach.
bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Creates path and any missing parents, returning an empty string on success. For "a/b/c" with
// nothing present it recurses down to "a", whose parent "." stops it, then makes a, a/b and a/b/c
// in that order, each with mode 0755.
std::string createDirs(const std::string& path) {
    if (path.empty()) return "";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "";
        return sysError("mkdir", path, ENOTDIR);
    }
    std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent != "/") {
        std::string err = createDirs(parent);
        if (!err.empty()) return err;
    }
    // EEXIST is accepted because another process may create the same folder between the stat above
    // and this call.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return sysError("mkdir", path, errno);
    return "";
}

// Reads the whole file into out and returns an empty string on success; on failure out is empty
// and notFound is true only when open failed with ENOENT.
std::string readFile(const std::string& path, std::string& out, bool& notFound) {
    notFound = false;
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        notFound = errno == ENOENT;
        return sysError("open", path, errno);
    }
    struct stat st;
    // A failed fstat or a reported size of zero just starts from a one-byte buffer.
    std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // Read straight into the result; the size is only a hint, so the file may still grow.
    out.resize(size + 1);
    std::size_t got = 0;
    for (;;) {
        // The extra byte lets a file of exactly the hinted size end with a zero-byte read without
        // growing; once full the buffer doubles plus 4096, e.g. 101 becomes 4298.
        if (got == out.size()) out.resize(out.size() * 2 + 4096);
        ssize_t n = ::read(fd, &out[got], out.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            out.clear();
            return sysError("read", path, e);
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    ::close(fd);
    return "";
}

// Writes data to path + ".tmp" and renames it over path, so readers never see a half-written file;
// returns an empty string on success.
std::string replaceFile(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return sysError("open", tmp, errno);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return sysError("write", tmp, e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The bytes must be on the disk before the rename makes them the file's content.
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return sysError("sync", tmp, e);
    }
    // close can report a deferred write error, which must stop the replace before the rename.
    if (::close(fd) != 0) return sysError("close", tmp, errno);
    // rename is the commit point: readers see the old file or the new one
    if (::rename(tmp.c_str(), path.c_str()) != 0) return sysError("rename", tmp, errno);
    // Flush the folder so the rename itself survives a power cut.
    int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_CLOEXEC);
    // A failure to open or flush the folder is not reported; the replace already took effect at
    // the rename.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return "";
}

// On a stat failure the default-constructed stamp is returned. mtime is nanoseconds since the
// epoch, e.g. 2 s and 5 ns give 2000000005; id mixes the inode with the device number shifted 40
// bits.
FileStamp fileStamp(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
    s.mtime = static_cast<std::uint64_t>(st.st_mtimespec.tv_sec) * 1000000000ull + st.st_mtimespec.tv_nsec;
#else
    s.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + st.st_mtim.tv_nsec;
#endif
    s.id = static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40);
    return s;
}

// The reentrant _r forms fill the caller's structs rather than shared static ones; true only when
// both conversions succeed.
bool splitTime(std::time_t t, std::tm& local, std::tm& utc) {
    return ::localtime_r(&t, &local) != nullptr && ::gmtime_r(&t, &utc) != nullptr;
}

// Returns an empty string as soon as the program has started, or the spawn error.
std::string startProcess(const std::string& exe, const std::vector<std::string>& args) {
    std::string err;
    pid_t pid = spawn(exe, args, err);
    if (pid < 0) return err;
    // Reap the child whenever it ends so no zombie is left behind; its result is not used.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return "";
}

// Always prints to stderr; on Linux it also shows a zenity dialog when a display variable is set
// and zenity is on PATH, and blocks until that dialog closes.
void showError(const std::string& title, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    std::fflush(stderr);
#ifndef __APPLE__
    std::string zenity;
    if ((envVar("DISPLAY").empty() && envVar("WAYLAND_DISPLAY").empty()) || !onPath("zenity", zenity)) return;
    std::string err;
    pid_t pid = spawn(zenity, {"--error", "--no-markup", "--title=" + title, "--text=" + message}, err);
    if (pid < 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
#endif
}

// Tries the names in order and stops at the first one found on PATH, writing its full path; on
// macOS it always returns false and leaves path unchanged.
bool findBrowser(std::string& path) {
#ifdef __APPLE__
    (void)path;
    return false;
#else
    for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"})
        if (onPath(name, path)) return true;
    return false;
#endif
}

// Hands the URL or path to the desktop opener; only a failure to start the opener is reported, not
// whether it managed to open anything.
std::string openDefault(const std::string& url) {
#ifdef __APPLE__
    return startProcess("open", {url});
#else
    return startProcess("xdg-open", {url});
#endif
}

std::string openFolder(const std::string& path) { return openDefault(path); }

} // namespace platform
