/*
 * Holds the host's storage and the text helpers it depends on. Profile names become ids through
 * UTF-8-aware trimming and slugging. Paths are cleaned lexically and a data root is chosen from
 * injected inputs. JSON is written with HTML-sensitive characters escaped, through a replace-file
 * call. Each state body gets a revision tag from a 64-bit content hash plus its size. App keeps a
 * profile registry file, read and rewritten whole, and one state file per profile under Data. The
 * *Locked methods assume mu is already held, while the public ones take it; tags_ caches each
 * state file's tag against its file stamp so If-Match checks can skip rehashing.
 */
#include "app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

namespace {

// Decodes one UTF-8 sequence at s[i]; an invalid byte gives -1 with length 1.
long decodeUTF8(std::string_view s, std::size_t i, std::size_t& len) {
    // Reads bytes as unsigned so the mask tests below work for bytes above 0x7F even where char is
    // signed.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    len = 1;
    if (c < 0x80) return c;
    std::size_t n;
    long cp, min;
    // The lead byte sets the sequence length, its payload bits and the smallest code point that
    // length may carry; stray continuation bytes and leads from 0xF8 up return -1.
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return -1;
    // A sequence cut off by the end of the text fails with len still 1, so callers step forward
    // one byte.
    if (i + n > s.size()) return -1;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and
    // surrogate halves.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    len = n;
    return cp;
}

// The -1 from a bad byte is never a space, so trimming stops at invalid bytes.
bool isSpace(long cp) {
    switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Simple lower-case mapping where it lands in ASCII; every other non-ASCII letter stays
// non-ASCII and so becomes a hyphen in an id anyway.
long lowerForID(long cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp == 0x130) return 'i';  // capital I with dot above
    if (cp == 0x212A) return 'k'; // Kelvin sign
    return cp;
}

// Order matters twice: it fixes member order in profileJSON output and the index mapping in
// profileField, so both lists must stay aligned with the hard-coded 9.
const char* const kProfileKeys[] = {"id",      "name",         "owner",     "phone",    "address",
                                     "taxCode", "businessType", "createdAt", "updatedAt"};

// Returns a pointer into p; i must be 0 to 8.
std::string* profileField(Profile& p, int i) {
    std::string* fields[] = {&p.ID,      &p.Name,         &p.Owner,     &p.Phone,    &p.Address,
                             &p.TaxCode, &p.BusinessType, &p.CreatedAt, &p.UpdatedAt};
    return fields[i];
}

// Folds only ASCII letters; bytes from 0x80 up must match exactly.
bool equalFoldASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

void trimHyphens(std::string& s) {
    while (!s.empty() && s.back() == '-') s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && s[start] == '-') ++start;
    s.erase(0, start);
}

// Day count from 1970-01-01 in the proleptic Gregorian calendar, using years that start in March
// so a leap day falls at the year's end. For 1970-01-01: y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 4*146097+135080-719468 = 0.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Treats the broken-down fields as if they were UTC, with no zone lookup, so the difference of two
// such values gives a zone offset.
long long asUTCSeconds(const std::tm& t) {
    return daysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) *
               86400 +
           t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

} // namespace

OrderedJSON profileJSON(const Profile& p) {
    OrderedJSON j = OrderedJSON::object();
    // Works on a copy because profileField hands out non-const pointers.
    Profile copy = p;
    for (int i = 0; i < 9; ++i) j[kProfileKeys[i]] = *profileField(copy, i);
    return j;
}

std::string decodeProfile(const OrderedJSON& v, Profile& out) {
    // A null value succeeds and leaves out untouched.
    if (v.is_null()) return "";
    if (!v.is_object()) return std::string("json: cannot unmarshal ") + v.type_name() + " into a profile";
    // Exact key matches win over ASCII case-insensitive ones. Unknown keys and null values are
    // skipped, and a later key naming the same field overwrites an earlier one.
    for (auto it = v.begin(); it != v.end(); ++it) {
        int field = -1;
        for (int i = 0; i < 9 && field < 0; ++i)
            if (it.key() == kProfileKeys[i]) field = i;
        for (int i = 0; i < 9 && field < 0; ++i)
            if (equalFoldASCII(it.key(), kProfileKeys[i])) field = i;
        if (field < 0 || it.value().is_null()) continue;
        if (!it.value().is_string())
            return std::string("json: cannot unmarshal ") + it.value().type_name() + " into profile member \"" +
                   kProfileKeys[field] + "\" of type string";
        *profileField(out, field) = it.value().get<std::string>();
    }
    return "";
}

std::string encodeJSON(const OrderedJSON& v, int indent) {
    // The replace handler substitutes invalid UTF-8 inside strings instead of throwing;
    // writeJSONAtomic still catches other exceptions.
    std::string raw = v.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size() + 16);
    // These characters only occur inside texts, so escaping them in the whole output is safe.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    return out;
}

// The whole text is encoded before the file is touched, so an encoding error leaves the old file
// in place.
std::string writeJSONAtomic(const std::string& path, const OrderedJSON& value) {
    std::string text;
    try {
        text = encodeJSON(value, 2);
    } catch (const std::exception& e) {
        return e.what();
    }
    return platform::replaceFile(path, text);
}

// Lexical normalisation: repeated separators collapse, "." elements drop, ".." removes the
// previous element, and a drive or UNC volume prefix is kept. For "a/b/../c/./" with '/' the
// result is "a/c".
std::string cleanPath(const std::string& original, char sep) {
    std::string path = original;
    bool win = sep == '\\';
    auto isSep = [&](char c) { return c == '/' || (win && c == '\\'); };
    if (win) std::replace(path.begin(), path.end(), '/', '\\');
    std::size_t volLen = 0;
    // Drive-letter volume such as "C:".
    if (win && path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        volLen = 2;
    } else if (win && path.size() >= 5 && isSep(path[0]) && isSep(path[1]) && !isSep(path[2]) && path[2] != '.') {
        // UNC name: \\host\share
        std::size_t n = 3;
        while (n < path.size() && !isSep(path[n])) ++n;
        // Both a host and a share name are needed; otherwise volLen stays 0 and the text is
        // handled as a rooted path.
        if (n + 1 < path.size() && !isSep(path[n + 1])) {
            ++n;
            while (n < path.size() && !isSep(path[n])) ++n;
            volLen = n;
        }
    }
    std::string vol = path.substr(0, volLen);
    std::string rest = path.substr(volLen);
    // "C:" gives "C:." and a bare UNC volume is returned unchanged.
    if (rest.empty()) {
        if (volLen > 1 && isSep(vol[0]) && isSep(vol[1])) return vol;
        return vol + ".";
    }
    bool rooted = isSep(rest[0]);
    std::string out;
    std::size_t r = 0, dotdot = 0, n = rest.size();
    if (rooted) {
        out += sep;
        // dotdot marks how far back a ".." may cut, so a rooted path never climbs above its root:
        // "/.." gives "/".
        r = dotdot = 1;
    }
    while (r < n) {
        if (isSep(rest[r])) {
            ++r;
        } else if (rest[r] == '.' && (r + 1 == n || isSep(rest[r + 1]))) {
            ++r;
        } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || isSep(rest[r + 2]))) {
            r += 2;
            // Cuts back to the last separator after dotdot. For out "a/b", w moves from 2 to 1 and
            // out becomes "a".
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && out[w] != sep) --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += sep;
                out += "..";
                dotdot = out.size();
            }
        } else {
            // A separator goes before every element except the first one after the root or the
            // start.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
            for (; r < n && !isSep(rest[r]); ++r) out += rest[r];
        }
    }
    // A relative path that cancels out, such as "a/..", becomes ".".
    if (out.empty()) out = ".";
    return vol + out;
}

// Empty parts are skipped; if all are empty the result is "" rather than ".".
std::string joinPath(const std::vector<std::string>& parts, char sep) {
    std::string joined;
    bool any = false;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (any) joined += sep;
        joined += p;
        any = true;
    }
    return any ? cleanPath(joined, sep) : "";
}

// Trims Unicode whitespace from both ends of the text.
std::string trimSpace(std::string_view s) {
    std::size_t start = 0, len = 0;
    while (start < s.size()) {
        long cp = decodeUTF8(s, start, len);
        if (!isSpace(cp)) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t k = end - 1;
        while (k > start && end - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        long cp = decodeUTF8(s, k, len);
        // Stops unless the decoded sequence ends exactly at end, so an invalid tail is kept.
        if (k + len != end || !isSpace(cp)) break;
        end = k;
    }
    return std::string(s.substr(start, end - start));
}

// Tried in order: a non-empty data-path.txt beside the executable, then LOCALAPPDATA, preferring
// the older folder if it exists. After that come APPDATA, then XDG_DATA_HOME, and last the home
// directory's .local/share. Every input is injected through RootInputs.
std::string dataRootFrom(const RootInputs& in) {
    if (!in.exeDir.empty()) {
        std::string text;
        if (in.readText(joinPath({in.exeDir, "data-path.txt"}, in.sep), text)) {
            std::string trimmed = trimSpace(text);
            if (!trimmed.empty()) return cleanPath(trimmed, in.sep);
        }
    }
    std::string local = in.env("LOCALAPPDATA");
    if (!local.empty()) {
        std::string legacy = joinPath({local, "Veldrin"}, in.sep);
        if (in.exists(legacy)) return legacy;
        return joinPath({local, kProductTitle}, in.sep);
    }
    for (const char* var : {"APPDATA", "XDG_DATA_HOME"}) {
        std::string v = in.env(var);
        if (!v.empty()) return joinPath({v, kProductTitle}, in.sep);
    }
    return joinPath({in.home, ".local", "share", kProductTitle}, in.sep);
}

namespace {

// The text of data-path.txt as UTF-8. Windows Notepad saves UTF-8 with a byte-order mark, or
// UTF-16 ("Unicode") with one; either would otherwise end up inside the data root's path.
std::string textFromEditor(const std::string& raw) {
    // Drops the UTF-8 byte-order mark.
    if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    // Only text that begins with the little-endian UTF-16 mark is converted; anything else is
    // returned as read.
    if (raw.size() < 2 || raw[0] != '\xFF' || raw[1] != '\xFE') return raw;
    std::string out;
    // A final odd byte is ignored.
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
        unsigned long cp = static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8;
        // A high half followed by a low half combines into one code point: D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < raw.size()) {
            unsigned long lo = static_cast<unsigned char>(raw[i + 2]) | static_cast<unsigned char>(raw[i + 3]) << 8;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        // An unpaired half becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD; // unpaired half
        // Encodes as one to four UTF-8 bytes, depending on the code point's range.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace

// Wires the platform calls into dataRootFrom. A failed read, including a missing file, returns
// false so the next rule applies.
std::string dataRoot() {
    RootInputs in;
    in.exeDir = platform::executableDir();
    in.env = platform::envVar;
    in.exists = platform::pathExists;
    in.readText = [](const std::string& path, std::string& out) {
        bool notFound = false;
        if (!platform::readFile(path, out, notFound).empty()) return false;
        out = textFromEditor(out);
        return true;
    };
    in.home = platform::homeDir();
    return dataRootFrom(in);
}

bool validProfileID(std::string_view id) {
    // Compiled once; the pattern anchors the whole text, so a trailing line break fails.
    static const std::regex pattern("[A-Za-z0-9_-]{3,80}");
    return std::regex_match(id.begin(), id.end(), pattern);
}

// Lower-case ASCII letters and digits are kept, and each run of anything else becomes one hyphen;
// hyphens at the ends are trimmed. With seconds 42, "  Cà Phê 24 " becomes "c-ph-24-42", and a
// slug shorter than 3 characters becomes "business".
std::string slugID(std::string_view name, std::int64_t seconds) {
    std::string trimmed = trimSpace(name);
    std::string slug;
    bool lastHyphen = false;
    for (std::size_t i = 0, len = 0; i < trimmed.size(); i += len) {
        // An invalid byte decodes to -1, which also turns into a hyphen.
        long cp = lowerForID(decodeUTF8(trimmed, i, len));
        if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
            slug += static_cast<char>(cp);
            lastHyphen = false;
        } else if (!lastHyphen) {
            slug += '-';
            lastHyphen = true;
        }
    }
    trimHyphens(slug);
    if (slug.size() < 3) slug = "business";
    std::string secs = std::to_string(seconds);
    // Long names are cut so the whole id stays within the id pattern's 80 characters.
    std::size_t room = kMaxIDLength - 1 - secs.size();
    if (slug.size() > room) {
        slug.resize(room);
        // Cutting can leave a trailing hyphen, which would double the one added before the
        // seconds.
        trimHyphens(slug);
    }
    return slug + "-" + secs;
}

std::string slugID(std::string_view name) {
    return slugID(name, static_cast<std::int64_t>(std::time(nullptr)));
}

// Returns id unchanged if it is free. Otherwise it appends -2, -3 and so on, so a taken "shop-42"
// first tries "shop-42-2".
std::string uniqueID(const std::string& id, const std::vector<Profile>& taken) {
    auto used = [&](const std::string& c) {
        return std::any_of(taken.begin(), taken.end(), [&](const Profile& p) { return p.ID == c; });
    };
    if (!used(id)) return id;
    std::size_t cut = id.rfind('-');
    std::string head = cut == std::string::npos ? id : id.substr(0, cut);
    std::string tail = cut == std::string::npos ? "" : id.substr(cut);
    for (int n = 2;; ++n) {
        std::string suffix = "-" + std::to_string(n);
        std::string h = head;
        // Only the head is shortened, so the last hyphen part and the counter survive within
        // kMaxIDLength.
        if (h.size() + tail.size() + suffix.size() > kMaxIDLength) {
            h.resize(kMaxIDLength - tail.size() - suffix.size());
            trimHyphens(h);
        }
        std::string candidate = h + tail + suffix;
        if (!used(candidate)) return candidate;
    }
}

// Local time plus a numeric offset, taken from the difference between the local and UTC fields.
// Local 09:00 against UTC 02:00 gives 25200 seconds and "+07:00"; a zero offset gives "Z", and a
// failed split gives "".
std::string localStamp(std::time_t t) {
    std::tm local{}, utc{};
    if (!platform::splitTime(t, local, utc)) return "";
    long long offset = asUTCSeconds(local) - asUTCSeconds(utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string s = buf;
    if (offset == 0) return s + "Z";
    char sign = offset < 0 ? '-' : '+';
    long long a = offset < 0 ? -offset : offset;
    // The minutes part keeps half-hour zones: 19800 seconds prints "+05:30".
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, a / 3600, (a / 60) % 60);
    return s + buf;
}

std::string nowStamp() { return localStamp(std::time(nullptr)); }

std::uint64_t contentHash(std::string_view data) {
    // xxHash64: several GB/s, so a revision costs far less than writing the same bytes.
    constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                            P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull;
    auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    auto round = [&](std::uint64_t acc, std::uint64_t in) { return rotl(acc + in * P2, 31) * P1; };
    auto merge = [&](std::uint64_t acc, std::uint64_t v) { return (acc ^ round(0, v)) * P1 + P4; };
    // memcpy avoids misaligned loads; values are read in the machine's native byte order.
    auto read64 = [](const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    const char* p = data.data();
    const char* end = p + data.size();
    std::uint64_t h;
    // Inputs of 32 bytes or more go through four accumulators, 32 bytes at a time. The remaining
    // 8-byte, 4-byte and single-byte tails are folded in afterwards, then the bits are mixed at
    // the end.
    if (data.size() >= 32) {
        std::uint64_t v1 = P1 + P2, v2 = P2, v3 = 0, v4 = 0 - P1;
        for (; p + 32 <= end; p += 32) {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    } else {
        h = P5;
    }
    h += data.size();
    for (; p + 8 <= end; p += 8) h = rotl(h ^ round(0, read64(p)), 27) * P1 + P4;
    if (p + 4 <= end) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        h = rotl(h ^ (static_cast<std::uint64_t>(v) * P1), 23) * P2 + P3;
        p += 4;
    }
    for (; p < end; ++p) h = rotl(h ^ (static_cast<unsigned char>(*p) * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

// A quoted tag made of 16 hex digits of hash and the size in hex; a 255-byte body ends in "-ff".
std::string stateETag(std::string_view data) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"%016llx-%llx\"", static_cast<unsigned long long>(contentHash(data)),
                  static_cast<unsigned long long>(data.size()));
    return buf;
}

// Splits the header on commas and trims each entry. "*" matches any existing state, meaning any
// tag other than kNoStateETag; every other entry must equal current as a whole string.
bool ifMatchAccepts(const std::string& header, const std::string& current) {
    std::size_t start = 0;
    // The <= bound also checks an empty entry after a trailing comma, or an empty header.
    while (start <= header.size()) {
        std::size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string tag = trimSpace(std::string_view(header).substr(start, end - start));
        if (tag == "*" ? current != kNoStateETag : tag == current) return true;
        start = end + 1;
    }
    return false;
}

// ---- App ----

std::string App::loadProfilesLocked(std::vector<Profile>& out) {
    out.clear();
    std::string text;
    bool notFound = false;
    std::string err = platform::readFile(profilesFile, text, notFound);
    // A missing registry file is an empty list, not an error.
    if (notFound) return "";
    if (!err.empty()) return err;
    OrderedJSON doc;
    try {
        doc = OrderedJSON::parse(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    // A literal null document is also an empty list.
    if (doc.is_null()) return "";
    if (!doc.is_array()) return std::string("json: cannot unmarshal ") + doc.type_name() + " into a profile list";
    std::vector<Profile> list;
    for (const auto& item : doc) {
        Profile p;
        err = decodeProfile(item, p);
        // One bad entry fails the whole load, and out stays cleared.
        if (!err.empty()) return err;
        list.push_back(std::move(p));
    }
    // Newest first, with UpdatedAt compared as text.
    std::sort(list.begin(), list.end(), [](const Profile& a, const Profile& b) { return a.UpdatedAt > b.UpdatedAt; });
    out = std::move(list);
    return "";
}

std::string App::saveProfilesLocked(const std::vector<Profile>& list) {
    OrderedJSON arr = OrderedJSON::array();
    for (const auto& p : list) arr.push_back(profileJSON(p));
    return writeJSONAtomic(profilesFile, arr);
}

std::string App::loadProfiles(std::vector<Profile>& out) {
    std::lock_guard<std::mutex> lock(mu);
    return loadProfilesLocked(out);
}

std::string App::saveProfiles(const std::vector<Profile>& list) {
    std::lock_guard<std::mutex> lock(mu);
    return saveProfilesLocked(list);
}

// The lock is held only while loading, so the copy returned can be outdated by the next write.
std::string App::findProfile(const std::string& id, Profile& out) {
    std::vector<Profile> list;
    std::string err = loadProfiles(list);
    if (!err.empty()) return err;
    for (const auto& p : list)
        if (p.ID == id) {
            out = p;
            return "";
        }
    return "profile not found";
}

std::string App::profileStatePath(const std::string& id) const { return joinPath({dataDir, id + ".json"}); }

// The id is made unique and saved under a single lock, so two creates cannot claim the same id; p
// returns with the final id.
std::string App::createProfile(Profile& p) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Profile> list;
    std::string err = loadProfilesLocked(list);
    if (!err.empty()) return err;
    p.ID = uniqueID(p.ID, list);
    list.push_back(p);
    return saveProfilesLocked(list);
}

std::string App::stampProfile(const std::string& id, const std::string& stamp) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Profile> list;
    std::string err = loadProfilesLocked(list);
    if (!err.empty()) return err; // a registry that cannot be read is never overwritten
    for (auto& p : list)
        if (p.ID == id) p.UpdatedAt = stamp;
    return saveProfilesLocked(list);
}

// Returns kNoStateETag when the file is absent and the cached tag while the file stamp is
// unchanged. Otherwise it rereads and rehashes the file, returning "" if the read fails.
std::string App::currentTagLocked(const std::string& id) {
    std::string path = profileStatePath(id);
    platform::FileStamp stamp = platform::fileStamp(path);
    if (!stamp.exists) return kNoStateETag;
    auto it = tags_.find(id);
    if (it != tags_.end() && it->second.first == stamp) return it->second.second;
    std::string bytes;
    bool notFound = false;
    if (!platform::readFile(path, bytes, notFound).empty()) return notFound ? kNoStateETag : "";
    std::string tag = stateETag(bytes);
    tags_[id] = {stamp, tag};
    return tag;
}

std::string App::replaceState(const std::string& id, const std::string& bytes, const std::string* ifMatch,
                              bool& conflict, std::string& newTag) {
    conflict = false;
    // Hashing outside mu keeps other requests from waiting on a large body.
    newTag = stateETag(bytes); // hashed before taking the lock
    std::lock_guard<std::mutex> lock(mu);
    // Without an If-Match header the write is unconditional.
    if (ifMatch && !ifMatchAccepts(*ifMatch, currentTagLocked(id))) {
        conflict = true;
        return "";
    }
    std::string path = profileStatePath(id);
    std::string err = platform::replaceFile(path, bytes);
    if (!err.empty()) {
        // Drops the cached tag so the next check reads the file again.
        tags_.erase(id);
        return err;
    }
    // The stamp is taken after the write so the cache matches the new file.
    tags_[id] = {platform::fileStamp(path), newTag};
    return "";
}

// A separate mutex keeps heartbeats from waiting behind state writes that hold mu.
void App::heartbeat() {
    std::lock_guard<std::mutex> lock(heartbeatMu);
    lastHeartbeat = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::duration App::heartbeatAge() {
    std::lock_guard<std::mutex> lock(heartbeatMu);
    return std::chrono::steady_clock::now() - lastHeartbeat;
}

// Creates only the Data folder; out is set only on success.
std::string newApp(const std::string& root, std::unique_ptr<App>& out) {
    auto app = std::make_unique<App>();
    app->baseDir = root;
    app->dataDir = joinPath({root, "Data"});
    app->profilesFile = joinPath({root, "profiles.json"});
    std::string err = platform::createDirs(app->dataDir);
    if (!err.empty()) return err;
    out = std::move(app);
    return "";
}

int configuredPort() {
    std::string v = platform::envVar("NORVANE_PORT");
    // Accepting at most five digits keeps stoi in range; 0 and values above 65535 fall back to the
    // default.
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return kDefaultPort;
    int port = std::stoi(v);
    return port >= 1 && port <= 65535 ? port : kDefaultPort;
}

// NORVANE_BROWSER "none" opens nothing, and any other value is the program to start. Otherwise a
// browser found on the system opens in app mode; failing that, the default opener gets the plain
// URL.
std::string openAppWindow(const std::string& url) {
    std::vector<std::string> args = {"--app=" + url, "--start-maximized", "--no-first-run"};
    std::string override = platform::envVar("NORVANE_BROWSER");
    if (override == "none") return "";
    if (!override.empty()) return platform::startProcess(override, args);
    std::string browser;
    if (platform::findBrowser(browser)) return platform::startProcess(browser, args);
    return platform::openDefault(url);
}

// The time prefix is left out if the time cannot be split; the flush makes each line appear at
// once.
void logLine(const std::string& message) {
    std::tm local{}, utc{};
    char buf[64] = "";
    if (platform::splitTime(std::time(nullptr), local, utc))
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::fprintf(stderr, "%s%s\n", buf, message.c_str());
    std::fflush(stderr);
}
