/*
 * Exercises the app layer with no server: how the data root is chosen, lexical path cleaning and
 * joining, Unicode trimming, profile ID slugs and suffixes, atomic JSON writes, the profiles
 * registry on disk, local time stamps and state ETags. The data-root rules run through
 * dataRootFrom with injected environment, existence and file-reading callbacks, so most cases
 * never touch the real environment. Registry tests share a fixture that builds a fresh App in a
 * temporary directory before each test and writes the registry file's raw text directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "app.h"
#include "test_util.h"

namespace {

// One data-root scenario: the environment map, the data-path.txt text, the paths the exists
// callback reports, the executable folder, home, the separator and the expected root.
struct RootCase {
    const char* what;
    std::map<std::string, std::string> env;
    const char* dataPathText; // nullptr: no data-path.txt
    std::set<std::string> existing;
    std::string exeDir, home;
    char sep;
    std::string want;
};

// Wires a RootCase into RootInputs. The lambdas capture c by reference, so they stay valid only
// for this call. An unset variable reads as an empty string, and the empty-variables case expects
// dataRootFrom to treat that as missing.
std::string rootFor(const RootCase& c) {
    RootInputs in;
    in.exeDir = c.exeDir;
    in.env = [&](const std::string& k) {
        auto it = c.env.find(k);
        return it == c.env.end() ? std::string() : it->second;
    };
    in.exists = [&](const std::string& p) { return c.existing.count(p) > 0; };
    in.readText = [&](const std::string& p, std::string& out) {
        // Text is returned only for the file beside exeDir. The unknown-executable-folder case
        // expects the file to be skipped when exeDir is empty, even though text is set.
        if (!c.dataPathText || p != joinPath({c.exeDir, "data-path.txt"}, c.sep)) return false;
        out = c.dataPathText;
        return true;
    };
    in.home = c.home;
    in.sep = c.sep;
    return dataRootFrom(in);
}

} // namespace

// Cases follow the priority order: data-path.txt, then an existing legacy folder under
// LOCALAPPDATA, then LOCALAPPDATA, APPDATA and XDG_DATA_HOME with the app folder appended, and
// finally home/.local/share. Text that is only white space falls through to the next rule.
TEST(DataRoot, RulesInOrder) {
    const std::map<std::string, std::string> all = {
        {"LOCALAPPDATA", "/l"}, {"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}};
    // data-path.txt text is trimmed and then cleaned with the given separator, but a line break
    // inside it is kept. For example, "  /srv//shop/./data/../books/  \n" trims to
    // "/srv//shop/./data/../books/" and cleans to "/srv/shop/books". With '\\' as the separator,
    // forward slashes come out as backslashes.
    const RootCase cases[] = {
        {"data-path.txt wins and is cleaned", all, "  /srv//shop/./data/../books/  \n", {}, "/opt/nv", "/h", '/',
         "/srv/shop/books"},
        {"trailing line break dropped", all, "/srv/shop\r\n", {}, "/opt/nv", "/h", '/', "/srv/shop"},
        {"relative path stays relative", all, "data/./shop", {}, "/opt/nv", "/h", '/', "data/shop"},
        {"several lines taken whole", all, "/a\n/b", {}, "/opt/nv", "/h", '/', "/a\n/b"},
        {"only white space is ignored", all, " \t\n ", {"/l/Veldrin"}, "/opt/nv", "/h", '/', "/l/Veldrin"},
        {"unknown executable folder skips the file", all, "/srv/shop", {}, "", "/h", '/', "/l/Norvane"},
        {"legacy folder wins over Norvane", all, nullptr, {"/l/Veldrin", "/l/Norvane"}, "/opt/nv", "/h", '/',
         "/l/Veldrin"},
        {"LOCALAPPDATA", all, nullptr, {}, "/opt/nv", "/h", '/', "/l/Norvane"},
        {"APPDATA", {{"APPDATA", "/a/"}, {"XDG_DATA_HOME", "/x"}}, nullptr, {}, "", "/h", '/', "/a/Norvane"},
        {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/x/share"}}, nullptr, {}, "", "/h", '/', "/x/share/Norvane"},
        {"empty variables are skipped", {{"LOCALAPPDATA", ""}, {"APPDATA", ""}}, nullptr, {}, "", "/home/an", '/',
         "/home/an/.local/share/Norvane"},
        {"no home gives a relative path", {}, nullptr, {}, "", "", '/', ".local/share/Norvane"},
        {"Vietnamese home", {}, nullptr, {}, "", "/home/Trần Thị Ánh", '/',
         "/home/Trần Thị Ánh/.local/share/Norvane"},
        {"Windows separators", {{"LOCALAPPDATA", "C:\\Users\\An\\AppData\\Local"}}, nullptr, {}, "C:\\nv", "", '\\',
         "C:\\Users\\An\\AppData\\Local\\Norvane"},
        {"Windows data-path.txt", {}, "D:/Shop//data/\n", {}, "C:\\nv", "", '\\', "D:\\Shop\\data"},
    };
    // The case label is streamed so that a failure names the rule that broke.
    for (const auto& c : cases) EXPECT_EQ(rootFor(c), c.want) << c.what;
}

// Uses the real environment: with both Windows variables unset, XDG_DATA_HOME points into a
// temporary directory, so dataRoot resolves there as long as no data-path.txt sits beside the test
// executable.
TEST(DataRoot, ReadsTheRealEnvironment) {
    TempDir tmp;
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    ::setenv("XDG_DATA_HOME", tmp.path.c_str(), 1);
    EXPECT_EQ(dataRoot(), tmp.path + "/Norvane");
    std::unique_ptr<App> app;
    // newApp returns an error text, empty on success, and fills app. The test expects it to create
    // the Data folder but not the registry file.
    ASSERT_EQ(newApp(dataRoot(), app), "");
    EXPECT_EQ(app->dataDir, tmp.path + "/Norvane/Data");
    EXPECT_EQ(app->profilesFile, tmp.path + "/Norvane/profiles.json");
    EXPECT_TRUE(platform::pathExists(app->dataDir));
    EXPECT_FALSE(platform::pathExists(app->profilesFile)); // nothing is read or written at start
}

// The expected results match a purely lexical cleaner: empty becomes ".", repeated separators
// collapse, "." is dropped, ".." removes the element before it, and ".." above the root is dropped
// for rooted paths but kept for relative ones. Trace of "abc/def/../../../ghi/jkl/../../../mno":
// abc/def cancels and one ".." remains, ghi/jkl cancels and a second remains, giving "../../mno".
TEST(Paths, CleanLikeALexicalCleaner) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."}, {"abc", "abc"}, {"a/b/c/", "a/b/c"}, {".", "."}, {"..", ".."}, {"../../abc", "../../abc"},
        {"/", "/"}, {"//abc", "/abc"}, {"abc//def//ghi", "abc/def/ghi"}, {"/./abc/def", "/abc/def"},
        {"abc/.", "abc"}, {"abc/def/..", "abc"}, {"abc/def/../..", "."}, {"/abc/def/../..", "/"},
        {"abc/def/../../..", ".."}, {"/abc/def/../../..", "/"}, {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
        {"/../abc", "/abc"}, {"abc/./../def", "def"}, {"abc/../../././../def", "../../def"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.first, '/'), c.second) << c.first;
    // With '\\' as the separator both slash kinds count as separators, the drive prefix is kept,
    // and the output uses backslashes.
    EXPECT_EQ(cleanPath("C:/a\\b\\..\\c\\", '\\'), "C:\\a\\c");
    // The UNC prefix is treated as the root, so ".." cannot climb above it and its trailing
    // separator stays.
    EXPECT_EQ(cleanPath("\\\\srv\\share\\x\\..", '\\'), "\\\\srv\\share\\");
    // joinPath skips empty parts and cleans the result. When every part is empty it gives "", not
    // the "." that cleanPath gives for empty input.
    EXPECT_EQ(joinPath({"", "a", "", "b/"}, '/'), "a/b");
    EXPECT_EQ(joinPath({"", ""}, '/'), "");
}

// White space here includes NBSP, the ideographic space, the em space and NEL, not only ASCII. An
// invalid trailing byte is kept, and only the space after it is removed.
TEST(Text, TrimSpaceUsesUnicodeWhiteSpace) {
    EXPECT_EQ(trimSpace(" \t\n\u00a0\u3000Quán Á\u2003\u0085"), "Quán Á");
    EXPECT_EQ(trimSpace("\u200bx"), "\u200bx"); // zero-width space is not white space
    EXPECT_EQ(trimSpace("   "), "");
    EXPECT_EQ(trimSpace("a\xff "), "a\xff");
}

// Expected slugs are lower-case ASCII letters and digits; each run of other characters becomes one
// hyphen, and hyphens at the ends are dropped. A slug under three characters becomes "business".
// "-" and the seconds are then appended. Trace: "Cà Phê Sữa 24h" keeps c, ph, s, a and 24h, giving
// "c-ph-s-a-24h".
TEST(ProfileID, SlugFromName) {
    const std::int64_t S = 1700000000;
    const std::pair<std::string, std::string> cases[] = {
        {"Cà Phê Sữa 24h", "c-ph-s-a-24h"},
        {"AB", "business"},
        {"Đồ Ế", "business"},
        {"---Tea--House---", "tea-house"},
        {"a b", "a-b"},
        {"  HELLO   World!  ", "hello-world"},
        {"\u0130stanbul \u212Aafe", "istanbul-kafe"}, // Unicode lower-casing that lands in ASCII
        {"ab\xff\xfe" "cd", "ab-cd"},                // invalid UTF-8 bytes are other characters
        {"\xC3" "abc", "abc"},
        {"x", "business"},
    };
    for (const auto& c : cases) {
        std::string id = slugID(c.first, S);
        EXPECT_EQ(id, c.second + "-1700000000") << c.first;
        // Every produced ID must also pass validProfileID, so slugs stay within its character set
        // and length.
        EXPECT_TRUE(validProfileID(id)) << id;
    }
}

// The slug is cut to 69 characters, so slug, hyphen and ten-digit seconds total 69 + 1 + 10 = 80,
// the longest valid ID.
TEST(ProfileID, LongNamesStayWithinTheIdPattern) {
    const std::int64_t S = 1700000000;
    std::string slug69(69, 'a');
    EXPECT_EQ(slugID(slug69, S), slug69 + "-1700000000"); // exactly 80 characters
    EXPECT_EQ(slugID(std::string(70, 'b'), S), std::string(69, 'b') + "-1700000000");
    // The cut lands just after a hyphen, which is then dropped.
    EXPECT_EQ(slugID(std::string(68, 'c') + " d", S), std::string(68, 'c') + "-1700000000");
    // Long names with no separators still give exactly 80 characters.
    for (std::size_t n : {100u, 500u}) {
        std::string id = slugID(std::string(n, 'Z'), S);
        EXPECT_TRUE(validProfileID(id)) << id;
        EXPECT_EQ(id.size(), 80u);
    }
}

// uniqueID returns the candidate unchanged when no profile holds it. Otherwise it appends -2, -3
// and so on, taking the first suffix that is free.
TEST(ProfileID, DuplicatesGetASuffix) {
    std::vector<Profile> taken(1);
    taken[0].ID = "tea-1700000000";
    EXPECT_EQ(uniqueID("tea-1700000000", taken), "tea-1700000000-2");
    taken.push_back(taken[0]);
    taken[1].ID = "tea-1700000000-2";
    EXPECT_EQ(uniqueID("tea-1700000000", taken), "tea-1700000000-3");
    EXPECT_EQ(uniqueID("other-1", taken), "other-1");

    // The base ID is already 80 characters, yet every suffixed result must still be valid, so
    // uniqueID has to shorten the base to make room. Twelve rounds reach two-digit suffixes, and
    // each result must be distinct.
    std::string full = slugID(std::string(120, 'q'), 1700000000);
    std::vector<Profile> many;
    std::set<std::string> seen;
    for (int i = 0; i < 12; ++i) {
        Profile p;
        p.ID = uniqueID(full, many);
        EXPECT_TRUE(validProfileID(p.ID)) << p.ID;
        EXPECT_TRUE(seen.insert(p.ID).second) << p.ID;
        many.push_back(p);
    }
}

// Valid IDs are 3 to 80 ASCII letters, digits, underscores or hyphens. Dots, backslashes, spaces,
// line breaks and non-ASCII letters are refused, which also rules out "../etc".
TEST(ProfileID, Pattern) {
    const std::pair<std::string, bool> cases[] = {
        {"abc", true}, {"A_b-9", true}, {std::string(80, 'x'), true}, {"ab", false}, {std::string(81, 'x'), false},
        {"a.bc", false}, {"ab\\c", false}, {"abc\n", false}, {"", false}, {"ab c", false}, {"ăbc", false},
        {"../etc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validProfileID(c.first), c.second) << c.first;
}

TEST(WriteJSONAtomic, WritesTheRegistryFormatByteForByte) {
    TempDir tmp;
    // The aggregate order is ID, Name, Owner, Phone, Address, TaxCode, BusinessType, CreatedAt,
    // UpdatedAt, which matches the key order expected in the file.
    Profile p{"q-1", "Quán <A> & B", "Chị Ánh", "", "12 Lê Lợi", "0101", "household", "2024-01-02T03:04:05+07:00",
              "2024-01-02T03:04:05+07:00"};
    p.Phone = "line\u2028para\u2029";
    OrderedJSON list = OrderedJSON::array({profileJSON(p)});
    ASSERT_EQ(writeJSONAtomic(tmp / "profiles.json", list), "");
    EXPECT_EQ(slurp(tmp / "profiles.json"),
              "[\n"
              "  {\n"
              "    \"id\": \"q-1\",\n"
              "    \"name\": \"Quán \\u003cA\\u003e \\u0026 B\",\n"
              "    \"owner\": \"Chị Ánh\",\n"
              "    \"phone\": \"line\\u2028para\\u2029\",\n"
              "    \"address\": \"12 Lê Lợi\",\n"
              "    \"taxCode\": \"0101\",\n"
              "    \"businessType\": \"household\",\n"
              "    \"createdAt\": \"2024-01-02T03:04:05+07:00\",\n"
              "    \"updatedAt\": \"2024-01-02T03:04:05+07:00\"\n"
              "  }\n"
              "]");
    // After a successful write, no temporary file is left beside the target.
    EXPECT_FALSE(platform::pathExists(tmp / "profiles.json.tmp"));
    ASSERT_EQ(writeJSONAtomic(tmp / "empty.json", OrderedJSON::array()), "");
    // An empty array is written as "[]", with no inner line breaks.
    EXPECT_EQ(slurp(tmp / "empty.json"), "[]");
}

TEST(WriteJSONAtomic, FailedWriteKeepsTheOldFile) {
    TempDir tmp;
    std::string path = tmp / "profiles.json";
    spit(path, "[\"old\"]");
    // A folder where the temporary file should go makes the write fail before the rename.
    std::filesystem::create_directory(path + ".tmp");
    // A non-empty return is the error text, and the existing target must be left untouched.
    EXPECT_NE(writeJSONAtomic(path, OrderedJSON::array({"new"})), "");
    EXPECT_EQ(slurp(path), "[\"old\"]");
    // A stale temporary file from a cut-off write is simply replaced.
    std::filesystem::remove(path + ".tmp");
    spit(path + ".tmp", "garbage");
    EXPECT_EQ(writeJSONAtomic(path, OrderedJSON::array({"new"})), "");
    // The stale text is gone, and the target holds the new array in indented form.
    EXPECT_EQ(slurp(path), "[\n  \"new\"\n]");
}

// Each test gets a fresh App rooted in its own temporary directory. write replaces the registry
// with raw text so that malformed content can be tested.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(newApp(tmp.path, app), ""); }
    void write(const std::string& text) { spit(app->profilesFile, text); }
    TempDir tmp;
    std::unique_ptr<App> app;
};

// A missing file and a top-level null both read as an empty list, and null elements count as
// entries. A non-array top level, a non-object element, a non-string id, empty text or a second
// value is an error and leaves the list empty.
TEST_F(Registry, Reads) {
    struct Case {
        const char* text; // nullptr: no file
        bool ok;
        std::size_t count;
    } cases[] = {
        {nullptr, true, 0},
        {"null", true, 0},
        {"[]", true, 0},
        {" [ {\"id\":\"abc\"} ] \n", true, 1},
        {"[null]", true, 1},
        {"[{\"id\":\"abc\",\"name\":null,\"extra\":{\"deep\":[1]}}]", true, 1},
        {"{bad", false, 0},
        {"", false, 0},
        {"{}", false, 0},
        {"[1]", false, 0},
        {"[{\"id\":5}]", false, 0},
        {"[[]] ", false, 0},
        {"[] []", false, 0},
    };
    for (const auto& c : cases) {
        // The file is removed each round so that the missing-file case does not see the previous
        // text.
        std::filesystem::remove(app->profilesFile);
        if (c.text) write(c.text);
        std::vector<Profile> list;
        std::string err = app->loadProfiles(list);
        EXPECT_EQ(err.empty(), c.ok) << (c.text ? c.text : "(missing)") << " " << err;
        EXPECT_EQ(list.size(), c.count) << (c.text ? c.text : "(missing)");
    }
}

// Member names match without regard to case, unknown members are ignored, and absent members
// become empty strings.
TEST_F(Registry, MissingMembersAreEmptyAndNamesMatchWithoutCase) {
    write("[{\"ID\":\"abc\",\"NAME\":\"Quán\",\"businesstype\":\"enterprise\",\"unknown\":1}]");
    std::vector<Profile> list;
    ASSERT_EQ(app->loadProfiles(list), "");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ID, "abc");
    EXPECT_EQ(list[0].Name, "Quán");
    EXPECT_EQ(list[0].BusinessType, "enterprise");
    EXPECT_EQ(list[0].Owner, "");
    EXPECT_EQ(list[0].UpdatedAt, "");
}

// All three stamps share one offset, so this test cannot tell string order from time order.
TEST_F(Registry, SortsByUpdatedAtNewestFirst) {
    write(R"([{"id":"b-1","updatedAt":"2024-02-01T00:00:00+07:00"},
              {"id":"c-1","updatedAt":"2025-01-01T00:00:00+07:00"},
              {"id":"a-1","updatedAt":"2023-12-31T23:59:59+07:00"}])");
    std::vector<Profile> list;
    ASSERT_EQ(app->loadProfiles(list), "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].ID, "c-1");
    EXPECT_EQ(list[1].ID, "b-1");
    EXPECT_EQ(list[2].ID, "a-1");
}

// IDs are compared exactly, with case, unlike member names. A miss returns a non-empty error text.
TEST_F(Registry, FindIsExact) {
    write(R"([{"id":"Hand_Made-1","name":"x"}])");
    Profile p;
    EXPECT_EQ(app->findProfile("Hand_Made-1", p), "");
    EXPECT_EQ(p.Name, "x");
    EXPECT_NE(app->findProfile("hand_made-1", p), "");
}

// When the registry cannot be parsed, both stamping and creating must fail without rewriting it,
// so the stored text stays byte for byte.
TEST_F(Registry, StampNeverOverwritesAnUnreadableRegistry) {
    write("[{\"id\":\"abc\"");
    EXPECT_NE(app->stampProfile("abc", "2030-01-01T00:00:00Z"), "");
    EXPECT_EQ(slurp(app->profilesFile), "[{\"id\":\"abc\"");
    Profile p;
    p.ID = "new-1";
    p.Name = "n";
    EXPECT_NE(app->createProfile(p), "");
    EXPECT_EQ(slurp(app->profilesFile), "[{\"id\":\"abc\"");
}

// Creating b with a taken ID gives "tea-1-2" and writes it back into b. Stamping tea-1 with a
// later time puts it first and leaves CreatedAt alone.
TEST_F(Registry, CreateAppendsAndStampUpdates) {
    Profile a;
    a.ID = "tea-1";
    a.Name = "Tea";
    a.CreatedAt = a.UpdatedAt = "2024-01-01T00:00:00Z";
    Profile b = a;
    ASSERT_EQ(app->createProfile(a), "");
    ASSERT_EQ(app->createProfile(b), "");
    EXPECT_EQ(b.ID, "tea-1-2");
    ASSERT_EQ(app->stampProfile("tea-1", "2024-05-05T00:00:00Z"), "");
    std::vector<Profile> list;
    ASSERT_EQ(app->loadProfiles(list), "");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ID, "tea-1");
    EXPECT_EQ(list[0].UpdatedAt, "2024-05-05T00:00:00Z");
    EXPECT_EQ(list[0].CreatedAt, "2024-01-01T00:00:00Z");
}

// localStamp follows the process time zone from TZ, and tzset after each setenv makes the C
// library reload it. A POSIX TZ sign is inverted, so "ICT-7" is seven hours ahead: the epoch
// becomes 07:00 with +07:00, while UTC is written with Z rather than +00:00.
TEST(Time, LocalStampForm) {
    const char* saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    const std::pair<const char*, const char*> cases[] = {
        {"ICT-7", "1970-01-01T07:00:00+07:00"},
        {"UTC0", "1970-01-01T00:00:00Z"},
        {"NST3:30", "1969-12-31T20:30:00-03:30"},
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.first, 1);
        ::tzset();
        EXPECT_EQ(localStamp(0), c.second) << c.first;
    }
    // TZ is restored, or unset if it was absent, and tzset is called again so that later tests see
    // the original zone.
    if (saved) ::setenv("TZ", old.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    // nowStamp must have the same shape: whole seconds, then Z or a ±hh:mm offset.
    EXPECT_TRUE(std::regex_match(nowStamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
}

// Collects tags for the empty string, 80 runs of 'a', and every single-bit flip of base. The set
// size must equal the input count, 1 + 80 + 8 × base.size(), so no two tags collide.
TEST(Revision, DiffersForDifferentBytes) {
    std::set<std::string> tags;
    std::string base = "{\"sales\":[1,2,3],\"name\":\"Quán\"}";
    tags.insert(stateETag(""));
    for (std::size_t n = 1; n <= 80; ++n) tags.insert(stateETag(std::string(n, 'a')));
    for (std::size_t i = 0; i < base.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            std::string s = base;
            s[i] = static_cast<char>(s[i] ^ (1 << bit));
            tags.insert(stateETag(s));
        }
    EXPECT_EQ(tags.size(), 1 + 80 + base.size() * 8);
    EXPECT_EQ(stateETag(base), stateETag(std::string(base)));
    // kNoStateETag must never equal the tag of any content, not even the empty string. "*" matches
    // any content tag but not kNoStateETag.
    EXPECT_EQ(tags.count(kNoStateETag), 0u);
    // If-Match is a comma-separated list that is compared strongly, so a W/ weak form of the same
    // tag does not match.
    EXPECT_TRUE(ifMatchAccepts("\"x\", " + stateETag(base), stateETag(base)));
    EXPECT_FALSE(ifMatchAccepts("W/" + stateETag(base), stateETag(base)));
    EXPECT_TRUE(ifMatchAccepts("*", stateETag(base)));
    EXPECT_FALSE(ifMatchAccepts("*", kNoStateETag));
}
