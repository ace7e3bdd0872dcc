// What the host needs from the operating system. Two implementations:
// platform_win.cpp (Windows) and platform_posix.cpp (Linux, macOS), picked by CMake.
// Every text is UTF-8; every function reports failure as a value, never by throwing.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
constexpr char kSeparator = '\\';
// SO_REUSEADDR on Windows lets a second process take a bound port: never set it there.
constexpr bool kReuseAddress = false;
#else
constexpr char kSeparator = '/';
constexpr bool kReuseAddress = true;
#endif

// The folder of the running executable, or "" when it cannot be determined.
std::string executableDir();

// The value of an environment variable, or "" when it is unset.
std::string envVar(const std::string& name);

// The user's home folder, or "" when it cannot be determined.
std::string homeDir();

// Whether a file-system query of the path succeeds (file or folder).
bool pathExists(const std::string& path);

// Creates the folder and every missing folder above it (mode 0755). Returns an error text or "".
std::string createDirs(const std::string& path);

// Reads a whole file. Sets notFound when the file does not exist. Returns an error text or "".
std::string readFile(const std::string& path, std::string& out, bool& notFound);

// Writes data to path + ".tmp" (mode 0644), flushes it to the disk and renames it onto path,
// replacing the old file in one step; on POSIX the folder is flushed afterwards.
// Returns an error text or "". On failure the target is untouched.
std::string replaceFile(const std::string& path, const std::string& data);

// Size, modification time and file identity: equal values mean the file was not replaced.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0, mtime = 0, id = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && size == o.size && mtime == o.mtime && id == o.id;
    }
};
FileStamp fileStamp(const std::string& path);

// Local and UTC calendar fields of a point in time.
bool splitTime(std::time_t t, std::tm& local, std::tm& utc);

// Starts a program without waiting for it: found through the search path when exe has no
// folder part, standard streams on the null device. Returns an error text or "".
std::string startProcess(const std::string& exe, const std::vector<std::string>& args);

// Shows an error box with the title and message and returns when the user has closed it.
void showError(const std::string& title, const std::string& message);

// The first installed browser that can open an app window; false when there is none.
bool findBrowser(std::string& path);

// Opens the address with the system's default handler. Returns an error text or "".
std::string openDefault(const std::string& url);

// Shows the folder in the system's file manager. Returns an error text or "".
std::string openFolder(const std::string& path);

} // namespace platform
