// Windows implementation of platform.h. Every path and text crosses the API as UTF-16.
#include "platform.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

namespace platform {
namespace {

// Converts UTF-8 to UTF-16 in two calls, the first only measuring; an empty input returns early
// because the API treats a zero-length source as an error.
std::wstring widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Looks up the system message for code, freeing the buffer the API allocated, or falls back to
// "error N"; trailing line breaks, spaces and dots are trimmed, so "Access is denied.\r\n" becomes
// "Access is denied" and fits after "op path: ".
std::string errorText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return narrow(text);
}

std::string sysError(const std::string& op, const std::string& path, DWORD code) {
    return op + " " + path + ": " + errorText(code);
}

// Accepts both separators and, unlike the POSIX version, returns an empty string when there is
// none; "C:\a\b" gives "C:\a" and "C:\a" gives "C:".
std::string parentOf(const std::string& path) {
    auto pos = path.find_last_of("\\/");
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// Virus scanners, indexers and backup tools open a freshly written file for a moment; an
// open or a rename that collides with them succeeds when tried again a little later.
bool busy(DWORD code) {
    // Access denied is included, so a lasting permission error is also retried until the waits run
    // out.
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// Runs attempt (which returns 0 or an error code) until it succeeds, fails for another
// reason or about 1.3 s of waiting have passed; returns the last code.
template <class Attempt>
DWORD retryWhileBusy(Attempt attempt) {
    static const DWORD waits[] = {10, 20, 40, 80, 160, 250, 250, 250, 250};
    for (std::size_t i = 0;; ++i) {
        DWORD code = attempt();
        // At most ten attempts: after the ninth wait the tenth result is returned whatever it is.
        // The waits add up to 10+20+40+80+160+4×250 = 1310 ms.
        if (code == 0 || !busy(code) || i == sizeof waits / sizeof waits[0]) return code;
        Sleep(waits[i]);
    }
}

// Quotes one argument so that the C runtime of the started program splits it back unchanged.
std::wstring quoteArg(const std::wstring& arg) {
    // An argument without blanks or quotes needs nothing; an empty one must still become "" so it
    // is not lost.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Before a quote each backslash is doubled and one more escapes the quote: a"b becomes
            // "a\"b" and a\"b becomes "a\\\"b".
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(*it);
    }
    out.push_back(L'"');
    return out;
}

} // namespace

// GetModuleFileNameW returns the full buffer size when the name was cut short, so the buffer
// doubles from MAX_PATH until the returned length is smaller; an empty string is returned on
// failure.
std::string executableDir() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return parentOf(narrow(buf));
}

std::string envVar(const std::string& name) {
    std::wstring wname = widen(name);
    // The first call returns the size needed including the terminator, or 0 when the variable is
    // unset; the second returns the length without it, which the resize keeps.
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return "";
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), &value[0], n);
    value.resize(n);
    return narrow(value);
}

std::string homeDir() { return envVar("USERPROFILE"); }

bool pathExists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates path and missing parents; an existing non-folder gives ERROR_DIRECTORY's message. For
// "C:\a\b" the recursion reaches "C:\a", whose parent "C:" ends it, then C:\a and C:\a\b are
// created; a relative "a" has parent "" and stops at once.
std::string createDirs(const std::string& path) {
    if (path.empty()) return "";
    DWORD attr = GetFileAttributesW(widen(path).c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if (attr & FILE_ATTRIBUTE_DIRECTORY) return "";
        return sysError("mkdir", path, ERROR_DIRECTORY);
    }
    std::string parent = parentOf(path);
    // Stop at a drive ("C:") or the start of a UNC name.
    if (!parent.empty() && parent != path && !(parent.size() == 2 && parent[1] == ':') && parent.find_first_not_of("\\/") != std::string::npos) {
        std::string err = createDirs(parent);
        if (!err.empty()) return err;
    }
    if (!CreateDirectoryW(widen(path).c_str(), nullptr)) {
        DWORD code = GetLastError();
        // ERROR_ALREADY_EXISTS is accepted since another process may create the folder after the
        // attribute check.
        if (code != ERROR_ALREADY_EXISTS) return sysError("mkdir", path, code);
    }
    return "";
}

std::string readFile(const std::string& path, std::string& out, bool& notFound) {
    notFound = false;
    out.clear();
    // Sharing delete and write lets a save replace the file while it is being read.
    std::wstring wpath = widen(path);
    HANDLE h = INVALID_HANDLE_VALUE;
    // Only a sharing violation is waited out here: access denied on a read is lasting (a folder).
    DWORD code = 0;
    // Up to five opens: four waits of 10, 40, 160 and 250 ms, then a last try whose wait of 0 ends
    // the loop, about 460 ms in all.
    for (DWORD wait : {10, 40, 160, 250, 0}) {
        h = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (code != ERROR_SHARING_VIOLATION || wait == 0) break;
        Sleep(wait);
    }
    if (h == INVALID_HANDLE_VALUE) {
        // Both a missing file and a missing folder on the way count as not found.
        notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return sysError("open", path, code);
    }
    LARGE_INTEGER size;
    // The size only reserves capacity; reading goes on in 64 KiB pieces until a read returns zero
    // bytes, so a file that grows is still read to its end.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            DWORD code = GetLastError();
            CloseHandle(h);
            out.clear();
            return sysError("read", path, code);
        }
        if (n == 0) break;
        out.append(buf, n);
    }
    CloseHandle(h);
    return "";
}

// Same scheme as on POSIX: write path + ".tmp", flush it, then move it over path; the open and the
// move are retried while another program briefly holds the file.
std::string replaceFile(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    std::wstring wtmp = widen(tmp);
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = retryWhileBusy([&]() -> DWORD {
        // Share mode 0 keeps others out of the temporary file while it is written; CREATE_ALWAYS
        // truncates a leftover one.
        h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    });
    if (h == INVALID_HANDLE_VALUE) return sysError("open", tmp, code);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // WriteFile takes a 32-bit length, so large data goes out in pieces of at most 1 GiB.
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(h, p, chunk, &n, nullptr)) {
            code = GetLastError();
            CloseHandle(h);
            return sysError("write", tmp, code);
        }
        p += n;
        left -= n;
    }
    // The bytes must be on the disk before the rename makes them the file's content.
    if (!FlushFileBuffers(h)) {
        code = GetLastError();
        CloseHandle(h);
        return sysError("sync", tmp, code);
    }
    CloseHandle(h);
    // rename is the commit point: one step, written through before it returns
    std::wstring wpath = widen(path);
    code = retryWhileBusy([&]() -> DWORD {
        return MoveFileExW(wtmp.c_str(), wpath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : GetLastError();
    });
    if (code != 0) return sysError("rename", tmp, code);
    return "";
}

FileStamp fileStamp(const std::string& path) {
    FileStamp s;
    // FILE_READ_ATTRIBUTES with full sharing lets the stamp be taken while others read, write or
    // delete the file; on an open failure the default stamp is returned.
    HANDLE h = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return s;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        s.exists = true;
        s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // mtime is the raw FILETIME, 100-ns ticks since 1601, so stamps compare only with stamps
        // from this platform.
        s.mtime = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                  info.ftLastWriteTime.dwLowDateTime;
        // id mixes the 64-bit file index with the volume serial shifted 40 bits.
        s.id = ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ^
               (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 40);
    }
    CloseHandle(h);
    return s;
}

bool splitTime(std::time_t t, std::tm& local, std::tm& utc) {
    // The _s forms return 0 on success and take their arguments in the opposite order to the POSIX
    // _r ones.
    return localtime_s(&local, &t) == 0 && gmtime_s(&utc, &t) == 0;
}

std::string startProcess(const std::string& exe, const std::vector<std::string>& args) {
    std::wstring cmd = quoteArg(widen(exe));
    for (const auto& a : args) cmd += L" " + quoteArg(widen(a));

    // Standard streams on the null device; only that handle is inherited.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // nul is opened inheritable so it can be put in the child's handle list below.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return sysError("open", "NUL", GetLastError());
    SIZE_T attrSize = 0;
    // This sizing call fails by design and only reports the bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::string attrBuf(attrSize, '\0');
    auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&attrBuf[0]);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = nul;
    // The handle list restricts inheritance to nul; if it cannot be built the child still starts,
    // but then every inheritable handle goes with it.
    bool listed = InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
                  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul, sizeof nul, nullptr,
                                            nullptr);
    if (listed) si.lpAttributeList = attrs;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, listed ? EXTENDED_STARTUPINFO_PRESENT : 0,
                             nullptr, nullptr, &si.StartupInfo, &pi);
    // The error is read at once, before the cleanup calls below can change it.
    DWORD code = ok ? 0 : GetLastError();
    if (listed) DeleteProcThreadAttributeList(attrs);
    CloseHandle(nul);
    if (!ok) return sysError("exec", exe, code);
    // Both handles are closed; the child runs on and is never waited for.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return "";
}

void showError(const std::string& title, const std::string& message) {
    using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    // MessageBoxW is looked up once, on the first call, and kept in a static.
    static MessageBoxFn messageBox = [] {
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        return user32 ? reinterpret_cast<MessageBoxFn>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")))
                      : nullptr;
    }();
    if (messageBox) {
        // Blocks until the user closes the box; stderr is used only when the function is
        // unavailable.
        messageBox(nullptr, widen(message).c_str(), widen(title).c_str(), 0x10);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

bool findBrowser(std::string& path) {
    // Tries each root in order and, within it, Edge before Chrome; path is written only for a file
    // that exists.
    for (const char* root : {"PROGRAMFILES(X86)", "PROGRAMFILES", "LOCALAPPDATA"}) {
        std::string dir = envVar(root);
        if (dir.empty()) continue;
        if (dir.back() == '\\' || dir.back() == '/') dir.pop_back();
        for (const char* candidate : {"\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "\\Google\\Chrome\\Application\\chrome.exe"}) {
            std::string p = dir + candidate;
            if (pathExists(p)) {
                path = p;
                return true;
            }
        }
    }
    return false;
}

// start takes its first quoted argument as a window title, so the empty argument, quoted as "",
// keeps the URL from being read as one.
std::string openDefault(const std::string& url) { return startProcess("cmd", {"/c", "start", "", url}); }

std::string openFolder(const std::string& path) { return startProcess("explorer.exe", {path}); }

} // namespace platform
