// Checks of the Windows platform layer, run under Wine by wine_smoke.test.js: Unicode paths
// and environment values, replacing a file that another program holds open, and the browser
// search order. Prints one line per failed check; the exit status is the number of failures.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

std::string slurp(const std::string& path) {
    std::string out;
    bool notFound = false;
    platform::readFile(path, out, notFound);
    return out;
}

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Opens the file the way a virus scanner does: reading, without letting it be deleted or replaced.
HANDLE holdOpen(const std::string& path) {
    return CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

void setEnv(const char* name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : wide(value).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: platform_win_check <empty work folder>\n");
        return 2;
    }
    const std::string work = argv[1];

    // Unicode names end to end: folders, the temporary file, the rename, the read.
    const std::string dir = work + "\\Nguyễn Văn An\\Dữ liệu";
    const std::string file = dir + "\\Cà phê sữa.json";
    check(platform::createDirs(dir).empty(), "createDirs with Vietnamese letters");
    check(platform::replaceFile(file, "một").empty(), "first write");
    check(platform::replaceFile(file, "hai đồng").empty(), "replacing write");
    check(slurp(file) == "hai đồng", "read back");
    check(!platform::pathExists(file + ".tmp"), "no .tmp left");
    bool notFound = false;
    std::string out;
    check(!platform::readFile(dir + "\\không có.json", out, notFound).empty() && notFound, "missing file reported");

    // A holder that lets go within the retry window: the save waits and succeeds.
    HANDLE h = holdOpen(file);
    check(h != INVALID_HANDLE_VALUE, "scanner handle opened");
    std::thread release([h] {
        Sleep(300);
        CloseHandle(h);
    });
    std::string err = platform::replaceFile(file, "ba");
    release.join();
    check(err.empty(), "replace while briefly held: " + err);
    check(slurp(file) == "ba", "content after the held replace");

    // A holder that never lets go: the save fails with a message and the old file stays whole.
    h = holdOpen(file);
    err = platform::replaceFile(file, "bốn");
    CloseHandle(h);
    check(err.find("rename") != std::string::npos, "replace while held for good fails: '" + err + "'");
    check(slurp(file) == "ba", "old content kept when the rename fails");

    // Environment values and the executable's folder come back as UTF-8.
    setEnv("NORVANE_CHECK", "Nguyễn Văn An");
    check(platform::envVar("NORVANE_CHECK") == "Nguyễn Văn An", "envVar with Vietnamese letters");
    check(platform::envVar("NORVANE_CHECK_UNSET").empty(), "unset envVar is empty");
    std::string exeDir = platform::executableDir();
    check(platform::pathExists(exeDir + "\\platform_win_check.exe"), "executableDir: " + exeDir);

    // Browser search: roots in order PROGRAMFILES(X86), PROGRAMFILES, LOCALAPPDATA; Edge before
    // Chrome within a root; empty variables skipped.
    const std::string x86 = work + "\\Program Files (x86)", pf = work + "\\Program Files",
                      local = work + "\\Người dùng\\AppData\\Local";
    const std::string edge = "\\Microsoft\\Edge\\Application\\msedge.exe",
                      chrome = "\\Google\\Chrome\\Application\\chrome.exe";
    auto install = [](const std::string& path) {
        platform::createDirs(path.substr(0, path.find_last_of('\\')));
        platform::replaceFile(path, "");
    };
    setEnv("PROGRAMFILES(X86)", x86);
    setEnv("PROGRAMFILES", pf);
    setEnv("LOCALAPPDATA", local);
    struct Case {
        const char* what;
        std::string install, expect;
    } cases[] = {
        {"none installed", "", ""},
        {"Chrome for this user only", local + chrome, local + chrome},
        {"Edge for this user beats nothing else", local + edge, local + edge},
        {"Program Files beats the user folder", pf + chrome, pf + chrome},
        {"Program Files (x86) comes first", x86 + chrome, x86 + chrome},
        {"Edge before Chrome in the same root", x86 + edge, x86 + edge},
    };
    for (const auto& c : cases) {
        if (!c.install.empty()) install(c.install);
        std::string found;
        bool ok = platform::findBrowser(found);
        check(ok == !c.expect.empty() && (!ok || found == c.expect),
              std::string("findBrowser: ") + c.what + ", got '" + found + "'");
    }
    setEnv("PROGRAMFILES(X86)", "");
    std::string found;
    check(platform::findBrowser(found) && found == pf + chrome, "empty PROGRAMFILES(X86) is skipped: " + found);

    if (failures == 0) std::printf("ok\n");
    return failures;
}
