/*
 * Exercises the POSIX platform layer directly: whole-file replacement through a temporary file,
 * reads that tell a missing file apart from other failures, recursive folder creation, starting
 * programs, finding a browser through PATH, and locating the running executable. The tests that
 * check file modes set the umask to 022 first, so the expected modes do not depend on the calling
 * shell.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform.h"
#include "test_util.h"

TEST(Platform, ReplaceFileWritesWholeFilesWithMode0644) {
    TempDir tmp;
    ::umask(022);
    // The non-ASCII name checks that UTF-8 paths pass through to the file system unchanged.
    std::string path = tmp / "Dữ liệu.json";
    ASSERT_EQ(platform::replaceFile(path, "first"), "");
    // Taken before the second write so the two stamps can be compared: a rename puts a new file in
    // place, so the stamp has to differ.
    platform::FileStamp one = platform::fileStamp(path);
    ASSERT_EQ(platform::replaceFile(path, "second!"), "");
    EXPECT_EQ(slurp(path), "second!");
    // replaceFile writes to path + ".tmp" and renames it over the target; after a success that
    // temporary must be gone.
    EXPECT_FALSE(platform::pathExists(path + ".tmp"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(one == platform::fileStamp(path)); // replaced: a new identity

    // With the parent folder missing, creating the temporary file fails, so the error names the
    // ".tmp" path rather than the target.
    std::string err = platform::replaceFile(tmp / "missing/x.json", "data");
    EXPECT_NE(err.find("missing/x.json.tmp"), std::string::npos) << err;
}

TEST(Platform, ReadFileReportsMissingFiles) {
    TempDir tmp;
    // Starts non-empty to show that a failed read clears the output.
    std::string out = "stale";
    bool notFound = false;
    EXPECT_NE(platform::readFile(tmp / "none", out, notFound), "");
    EXPECT_TRUE(notFound);
    EXPECT_EQ(out, "");
    // The flag was left true by the previous call and must be reset, because only a missing path
    // sets it, not a path that exists but cannot be read.
    EXPECT_NE(platform::readFile(tmp.path, out, notFound), ""); // a folder is not readable as a file
    EXPECT_FALSE(notFound);
    // Three bytes with a NUL in the middle, so a read that stopped at the NUL would fail the
    // comparison.
    spit(tmp / "a", std::string("x\0y", 3));
    EXPECT_EQ(platform::readFile(tmp / "a", out, notFound), "");
    EXPECT_EQ(out, std::string("x\0y", 3));
}

TEST(Platform, CreateDirsMakesParentsWithMode0755) {
    TempDir tmp;
    ::umask(022);
    std::string deep = tmp / "a/b/Dữ liệu";
    ASSERT_EQ(platform::createDirs(deep), "");
    ASSERT_EQ(platform::createDirs(deep), ""); // existing is fine
    struct stat st;
    ASSERT_EQ(::stat((tmp / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    spit(tmp / "file", "x");
    // A regular file in the middle of the path makes folder creation fail with a non-empty error.
    EXPECT_NE(platform::createDirs(tmp / "file/sub"), "");
}

TEST(Platform, StartsProgramsAndFindsBrowsers) {
    // "true" is found through PATH; an empty string means the program started, and a path that
    // does not exist gives an error.
    EXPECT_EQ(platform::startProcess("true", {"--app=x"}), "");
    EXPECT_NE(platform::startProcess("/nonexistent/browser", {}), "");

    TempDir tmp;
    std::string saved = platform::envVar("PATH");
    auto tool = [&](const std::string& name) {
        spit(tmp / name, "#!/bin/sh\n");
        ::chmod((tmp / name).c_str(), 0755);
    };
    ::setenv("PATH", tmp.path.c_str(), 1);
    std::string found;
    // PATH names only the empty temporary folder, so nothing can be found yet.
    EXPECT_FALSE(platform::findBrowser(found));
    tool("chromium-browser");
    tool("chromium");
    ASSERT_TRUE(platform::findBrowser(found));
    // Both names are present, yet the second one created wins, so lookup follows a fixed order of
    // preference and not the order the files appeared; the name added next ranks above both.
    EXPECT_EQ(found, tmp / "chromium");
    tool("microsoft-edge");
    ASSERT_TRUE(platform::findBrowser(found));
    EXPECT_EQ(found, tmp / "microsoft-edge");
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Platform, KnowsItsOwnFolder) {
    std::string dir = platform::executableDir();
    // The tests run from an executable named host_tests, so that file must sit in the returned
    // folder.
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(platform::pathExists(dir + "/host_tests"));
}
