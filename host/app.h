// The host object: data root paths, the profile registry, state files and the heartbeat time.
// Every operation returns an error text ("" on success) that its caller checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform.h"

using OrderedJSON = nlohmann::ordered_json;

inline constexpr const char* kProductTitle = "Norvane";
inline constexpr int kDefaultPort = 18765;

struct Profile {
    std::string ID, Name, Owner, Phone, Address, TaxCode, BusinessType, CreatedAt, UpdatedAt;
};

// The profile as JSON, members in field order.
OrderedJSON profileJSON(const Profile& p);

// Decodes one profile object: member names match exactly first, then without regard to
// ASCII letter case; other members are ignored; null leaves a member empty; any other
// non-text value is an error. Returns an error text or "".
std::string decodeProfile(const OrderedJSON& v, Profile& out);

// JSON text as the host writes it: indent < 0 gives compact text, else that many spaces
// per level; < > & U+2028 U+2029 are escaped; invalid UTF-8 becomes U+FFFD.
std::string encodeJSON(const OrderedJSON& v, int indent);

// Writes the value as indented JSON (no final line break) by replacing the file.
std::string writeJSONAtomic(const std::string& path, const OrderedJSON& value);

// Lexical path cleaning and joining with the platform's separator.
std::string cleanPath(const std::string& path, char sep = platform::kSeparator);
std::string joinPath(const std::vector<std::string>& parts, char sep = platform::kSeparator);

// White space removed at both ends, by the Unicode white space rules.
std::string trimSpace(std::string_view s);

// The inputs of the data-root rules, so the rules can be tested without the real environment.
struct RootInputs {
    std::string exeDir;                                  // "" when unknown
    std::function<std::string(const std::string&)> env;  // environment lookup
    std::function<bool(const std::string&)> exists;      // file-system query
    std::function<bool(const std::string&, std::string&)> readText; // data-path.txt reader
    std::string home;
    char sep = platform::kSeparator;
};
std::string dataRootFrom(const RootInputs& in);
std::string dataRoot();

// Profile ids.
bool validProfileID(std::string_view id);
inline constexpr std::size_t kMaxIDLength = 80;
std::string slugID(std::string_view name, std::int64_t seconds);
std::string slugID(std::string_view name);
// The id itself when no entry has it, else the id with "-2", "-3", ... (shortened to fit).
std::string uniqueID(const std::string& id, const std::vector<Profile>& taken);

// The local time stamp form: 2006-01-02T15:04:05+07:00 (Z for a zero offset).
std::string localStamp(std::time_t t);
std::string nowStamp();

// A fast 64-bit content hash and the state revision tag made from it.
std::uint64_t contentHash(std::string_view data);
std::string stateETag(std::string_view data);
inline constexpr const char* kNoStateETag = "\"none\""; // no state file yet
// Whether an If-Match header value names the current revision ("*": any stored state).
bool ifMatchAccepts(const std::string& header, const std::string& current);

class App {
public:
    std::string baseDir, dataDir, profilesFile;

    std::string loadProfiles(std::vector<Profile>& out);
    std::string saveProfiles(const std::vector<Profile>& list);
    std::string findProfile(const std::string& id, Profile& out);
    std::string profileStatePath(const std::string& id) const;

    // Create unit: appends the profile (its id made unique) and saves the registry.
    std::string createProfile(Profile& p);
    // Stamp unit: sets updatedAt of the entry with that id; leaves an unreadable registry alone.
    std::string stampProfile(const std::string& id, const std::string& stamp);
    // State replace unit. When ifMatch is set, the write happens only while the stored
    // revision still equals it; otherwise conflict is set and nothing is written.
    std::string replaceState(const std::string& id, const std::string& bytes, const std::string* ifMatch,
                             bool& conflict, std::string& newTag);

    void heartbeat();
    std::chrono::steady_clock::duration heartbeatAge();

    std::mutex mu;          // store lock, not re-entrant
    std::mutex heartbeatMu; // guards lastHeartbeat only
    std::chrono::steady_clock::time_point lastHeartbeat = std::chrono::steady_clock::now();

private:
    std::string loadProfilesLocked(std::vector<Profile>& out);
    std::string saveProfilesLocked(const std::vector<Profile>& list);
    std::string currentTagLocked(const std::string& id);

    // Revision of each state file as last written or hashed (guarded by mu), checked against
    // the file's stamp so that a file replaced behind the host's back is hashed again.
    std::map<std::string, std::pair<platform::FileStamp, std::string>> tags_;
};

// Builds the host object on the data root; creates its Data folder. Returns an error text or "".
std::string newApp(const std::string& root, std::unique_ptr<App>& out);

// Port from NORVANE_PORT (default 18765).
int configuredPort();

// Opens the app window on url: NORVANE_BROWSER ("none" opens nothing), else the browser
// search, else the system's default handler. Returns an error text or "".
std::string openAppWindow(const std::string& url);

// One line on standard error with the local date and time in front.
void logLine(const std::string& message);
