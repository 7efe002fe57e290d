// Private-profile files: a line-level model of the file's bytes, looked up and
// spliced so that only the line of the key that changes is touched.
#include "platform/os/files/Profile.h"
#include "platform/os/files/ProfileWrites.h"

#include "platform/os/files/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat::os {

namespace {
constexpr unsigned char FoldOne(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x8A: return 0x9A;  // Š
        case 0x8C: return 0x9C;  // Œ
        case 0x8E: return 0x9E;  // Ž
        case 0x9F: return 0xFF;  // Ÿ
        default: return c;
    }
}

// The fold of every byte, for the lookups that fold each byte of a name.
struct FoldTable {
    unsigned char to[256];
    constexpr FoldTable() : to() {
        for (int c = 0; c < 256; ++c) to[c] = FoldOne(static_cast<unsigned char>(c));
    }
};
constexpr FoldTable kFold;
inline unsigned char Fold(char c) { return kFold.to[static_cast<unsigned char>(c)]; }
}  // namespace

unsigned char FoldCase1252(unsigned char c) { return kFold.to[c]; }

bool EqualNoCase1252(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase1252(static_cast<unsigned char>(a[i])) != FoldCase1252(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

enum class LineKind { Other, Section, Entry };

// One line of the file. Names and values are ranges of the file's bytes: a parse
// makes no string of its own for each line.
struct IniLine {
    size_t begin = 0;  // first byte of the line
    size_t end = 0;    // one past its content (before the line break)
    size_t next = 0;   // first byte of the next line (after the line break)
    LineKind kind = LineKind::Other;
    uint32_t nameAt = 0, nameSize = 0;    // section name or key, without surrounding blanks
    uint32_t valueAt = 0, valueSize = 0;  // the entry's value without surrounding blanks and quotes
    long section = -1;                    // the section line the line belongs to
};

struct IniText {
    std::string bytes;
    std::vector<IniLine> lines;
    std::string eol = "\r\n";  // the line break new lines get
    // The first section line of each case-folded section name.
    std::unordered_map<std::string, long> sections;
    // The entry lines by a hash of their section line and case-folded key, in line
    // order within one hash.
    std::vector<std::pair<uint64_t, uint32_t>> entries;

    std::string Name(const IniLine& ln) const { return bytes.substr(ln.nameAt, ln.nameSize); }
    std::string Value(const IniLine& ln) const { return bytes.substr(ln.valueAt, ln.valueSize); }
};

// The hash of an entry's section line and its key, case-folded as the lookup folds.
uint64_t EntryHash(long sectionLine, const char* key, size_t size) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    const uint64_t line = static_cast<uint64_t>(sectionLine);
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(line >> (8 * i)));
    for (size_t i = 0; i < size; ++i) mix(Fold(key[i]));
    return h;
}

std::string Folded(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(Fold(c));
    return key;
}

// Narrows [from, to) of `b` to its part without surrounding blanks.
void TrimRange(const std::string& b, size_t& from, size_t& to) {
    while (from < to && IsBlank(b[from])) ++from;
    while (to > from && IsBlank(b[to - 1])) --to;
}

void Parse(IniText& t) {
    t.lines.clear();
    t.sections.clear();
    t.entries.clear();
    long section = -1;  // the section line the lines below belong to
    const std::string& b = t.bytes;
    size_t pos = 0;
    // A UTF-8 byte order mark is not part of the first line's text.
    if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
        static_cast<unsigned char>(b[2]) == 0xBF)
        pos = 3;
    size_t breaks = 0;
    for (size_t i = pos; i < b.size(); ++i)
        if (b[i] == '\n' || (b[i] == '\r' && (i + 1 == b.size() || b[i + 1] != '\n'))) ++breaks;
    t.lines.reserve(breaks + 1);
    bool eolTaken = false;
    while (pos < b.size()) {
        IniLine ln;
        ln.begin = pos;
        size_t e = pos;
        while (e < b.size() && b[e] != '\r' && b[e] != '\n') ++e;
        ln.end = e;
        size_t n = e;
        if (n < b.size()) {
            if (b[n] == '\r' && n + 1 < b.size() && b[n + 1] == '\n')
                n += 2;
            else
                n += 1;
            if (!eolTaken) {
                t.eol = b.substr(e, n - e);
                eolTaken = true;
            }
        }
        ln.next = n;
        size_t tb = ln.begin, te = ln.end;  // the line's text without surrounding blanks
        TrimRange(b, tb, te);
        if (tb < te && b[tb] == '[') {
            size_t close = te - 1;
            while (close > tb && b[close] != ']') --close;
            // No closing bracket after the opening one: the name is the rest of the line.
            size_t nb = tb + 1, ne = close > tb ? close : te;
            TrimRange(b, nb, ne);
            ln.kind = LineKind::Section;
            ln.nameAt = static_cast<uint32_t>(nb);
            ln.nameSize = static_cast<uint32_t>(ne - nb);
            section = static_cast<long>(t.lines.size());
            t.sections.emplace(Folded(t.Name(ln)), section);
        } else if (tb < te && b[tb] != ';') {
            size_t eq = tb;
            while (eq < te && b[eq] != '=') ++eq;
            if (eq < te) {
                ln.kind = LineKind::Entry;
                size_t nb = tb, ne = eq, vb = eq + 1, ve = te;
                TrimRange(b, nb, ne);
                TrimRange(b, vb, ve);
                if (ve - vb >= 2 && (b[vb] == '"' || b[vb] == '\'') && b[ve - 1] == b[vb]) ++vb, --ve;
                ln.nameAt = static_cast<uint32_t>(nb);
                ln.nameSize = static_cast<uint32_t>(ne - nb);
                ln.valueAt = static_cast<uint32_t>(vb);
                ln.valueSize = static_cast<uint32_t>(ve - vb);
                if (section >= 0)
                    t.entries.emplace_back(EntryHash(section, b.data() + nb, ne - nb),
                                           static_cast<uint32_t>(t.lines.size()));
            }
        }
        ln.section = section;
        t.lines.push_back(ln);
        pos = n;
    }
    std::stable_sort(t.entries.begin(), t.entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
}

// Profiles are small text files; a larger file is not read.
constexpr off_t kMaxProfileBytes = 64 << 20;

// Reads the whole file; false when it does not exist, is not a regular file, is
// larger than kMaxProfileBytes or cannot be read.
bool ReadBytes(const std::string& path, std::string& out, struct stat& st) {
    out.clear();
    st = {};
    // Non-blocking open: a FIFO named as a settings file must not stall the program.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileBytes) {
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    for (;;) {
        if (out.size() > static_cast<size_t>(kMaxProfileBytes)) {
            ::close(fd);
            out.clear();
            return false;
        }
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return true;
}

// The parsed form of the file read last; reused while the file's bytes are the same.
std::mutex g_mutex;

// What identifies one version of a file without reading it. A file changed less
// than a time-stamp tick before it was looked at may change again within the same
// tick, so its stamp is not trusted. File systems with sub-second time stamps take
// them from the kernel's coarse clock (a tick of 10 ms at most): kFineSettledNs is
// well past it; others (seconds, or two seconds) need kSettledNs.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t modified = 0, changed = 0;
    bool settled = false;
    bool operator==(const FileStamp&) const = default;
};
constexpr int64_t kSettledNs = 2'000'000'000, kFineSettledNs = 50'000'000;
// The parsed form of a file read lately: the program reads its settings file and a
// few others (skins, surfaces) in turns, and each keeps its own parse.
struct CachedText {
    std::string path;
    IniText text;
    FileStamp stamp;
    // The cached bytes are the ones this process wrote and `stamp` is the stamp the
    // written file had: while the file keeps that identity (device, inode, size and
    // both times) it is not read again even before it settles. Only an edit in place of
    // the same size within the same time-stamp tick as the write would go unseen.
    bool own = false;
    bool checked = false;  // looked at within the open ProfileBatch scopes
    // Written within the open ProfileBatch scopes and not yet to the file: the file
    // is replaced once, when the outermost scope ends.
    bool dirty = false;
    // The file as it stood at the batch's last write to it: a file changed after that
    // (by hand) keeps the change, as it would have had the writes been made at once.
    FileStamp atLastWrite;
    uint64_t used = 0;     // when it was asked for last
    // New keys written within the open batch and not yet in `text`: a pass that adds
    // many keys (the first save to a fresh file) would otherwise parse the whole text
    // again for each. They are placed as single writes place them (after the last
    // entry of their section; a new section at the end) when the text is next needed.
    struct Added {
        long sectionLine;     // the section's line in `text`, or -1 for a new section
        std::string section;  // a new section's name
        std::string key, value;
    };
    std::vector<Added> added;
    // The index of each added key in `added`, by case-folded section and key.
    std::unordered_map<std::string, size_t> addedIndex;
    // New values of keys `text` has, written within the open batch, by the key's line
    // in `text`: saving over an existing file would otherwise rebuild and parse the
    // whole text for each key. They are placed with the added keys.
    std::map<size_t, std::string> changed;
};
constexpr size_t kCachedTexts = 4;
std::vector<CachedText> g_cache;
uint64_t g_useClock = 0;
// Open ProfileBatch scopes.
int g_batchDepth = 0;

bool ReplaceFile(const std::string& path, const std::string& bytes);
void WriteOut(CachedText& c);

// The cache entry of `path`; a new one (replacing the one asked for longest ago when
// the cache is full) when it has none.
CachedText& CacheEntry(const std::string& path) {
    ++g_useClock;
    for (CachedText& c : g_cache)
        if (c.path == path) {
            c.used = g_useClock;
            return c;
        }
    if (g_cache.size() < kCachedTexts) {
        g_cache.emplace_back();
    } else {
        auto oldest = std::min_element(g_cache.begin(), g_cache.end(),
                                       [](const CachedText& a, const CachedText& b) { return a.used < b.used; });
        if (oldest->dirty) WriteOut(*oldest);  // its pending bytes reach the file first
        *oldest = CachedText{};
        std::rotate(oldest, oldest + 1, g_cache.end());
    }
    CachedText& c = g_cache.back();
    c.path = path;
    c.used = g_useClock;
    return c;
}

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp StampOf(const struct stat& st) {
    FileStamp f;
    if (!S_ISREG(st.st_mode)) return f;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.modified = Ns(st.st_mtim);
    f.changed = Ns(st.st_ctim);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
    f.settled = Ns(now) - std::max(f.modified, f.changed) > (fine ? kFineSettledNs : kSettledNs);
    return f;
}

// The key of an added entry in CachedText::addedIndex.
std::string AddedKey(const std::string& section, const std::string& key) {
    return Folded(section) + '\n' + Folded(key);
}

// Places the keys added within the batch into the text, in one pass, and parses it.
void PlaceAddedKeys(CachedText& c) {
    if (c.added.empty() && c.changed.empty()) return;
    IniText& t = c.text;
    const std::string& b = t.bytes;
    // Where each existing section's new keys go: after its last entry, or after its header.
    std::map<size_t, std::string> after;  // line index -> the lines inserted after it
    std::string newSections;
    std::vector<std::string> sectionOrder;
    std::map<std::string, std::string> sectionLines;
    for (const CachedText::Added& a : c.added) {
        const std::string line = a.key + "=" + a.value + t.eol;
        if (a.sectionLine >= 0) {
            size_t last = static_cast<size_t>(a.sectionLine);
            for (size_t j = last + 1; j < t.lines.size() && t.lines[j].kind != LineKind::Section; ++j)
                if (t.lines[j].kind == LineKind::Entry) last = j;
            after[last] += line;
        } else {
            const std::string folded = Folded(a.section);
            auto it = sectionLines.find(folded);
            if (it == sectionLines.end()) {
                sectionOrder.push_back(folded);
                it = sectionLines.emplace(folded, "[" + a.section + "]" + t.eol).first;
            }
            it->second += line;
        }
    }
    std::string out;
    out.reserve(b.size() + 64 * c.added.size());
    size_t from = 0;
    // The lines in order: a changed line keeps its name's spelling and takes its new
    // value; the keys added to a section follow its last entry.
    std::set<size_t> touched;
    for (const auto& entry : after) touched.insert(entry.first);
    for (const auto& entry : c.changed) touched.insert(entry.first);
    for (const size_t index : touched) {
        const IniLine& ln = t.lines[index];
        if (const auto ch = c.changed.find(index); ch != c.changed.end()) {
            out.append(b, from, ln.begin - from);
            out += t.Name(ln);
            out += '=';
            out += ch->second;
            from = ln.end;
        }
        if (const auto ad = after.find(index); ad != after.end()) {
            out.append(b, from, ln.next - from);
            if (ln.next == ln.end) out += t.eol;  // the file's last line had no line break
            out += ad->second;
            from = ln.next;
        }
    }
    out.append(b, from, std::string::npos);
    if (!sectionOrder.empty() && !out.empty() && out.back() != '\n' && out.back() != '\r') out += t.eol;
    for (const std::string& folded : sectionOrder) out += sectionLines[folded];
    t.bytes = std::move(out);
    Parse(t);
    c.added.clear();
    c.addedIndex.clear();
    c.changed.clear();
}

// The parsed text of `path` (empty when the file is missing), parsed again only when
// its bytes differ from the last ones seen; a file whose stamp is settled and the
// same as when it was read last is not read again. Call with g_mutex held; the
// reference stays valid until the next call.
const IniText& LoadText(const std::string& path) {
    const bool known = std::any_of(g_cache.begin(), g_cache.end(), [&](const CachedText& c) { return c.path == path; });
    CachedText& c = CacheEntry(path);
    PlaceAddedKeys(c);
    if (known && g_batchDepth > 0 && c.checked) return c.text;
    c.checked = g_batchDepth > 0;
    struct stat st{};
    if (known && (c.stamp.settled || c.own) && ::stat(path.c_str(), &st) == 0) {
        FileStamp now = StampOf(st);
        now.settled = c.stamp.settled;
        if (now == c.stamp && now.size >= 0) return c.text;
    }
    c.own = false;
    std::string bytes;
    if (!ReadBytes(path, bytes, st)) bytes.clear();
    const FileStamp stamp = StampOf(st);
    if (known && c.text.bytes == bytes) {
        c.stamp = stamp;
        return c.text;
    }
    c.text = IniText{};
    c.text.bytes = std::move(bytes);
    Parse(c.text);
    c.stamp = stamp;
    return c.text;
}

// Index of the first section line named `section`, or -1.
long FindSection(const IniText& t, std::string_view section) {
    // The folded name is made in one buffer kept for the thread's next lookup.
    thread_local std::string folded;
    folded.assign(section.data(), section.size());
    for (char& c : folded) c = static_cast<char>(Fold(c));
    const auto it = t.sections.find(folded);
    return it == t.sections.end() ? -1 : it->second;
}

// `s` without surrounding blanks.
std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Index of the first entry `key` in the section that starts at line `sec`, or -1.
long FindKey(const IniText& t, long sec, std::string_view key) {
    const uint64_t h = EntryHash(sec, key.data(), key.size());
    auto it = std::lower_bound(t.entries.begin(), t.entries.end(), h,
                               [](const std::pair<uint64_t, uint32_t>& e, uint64_t v) { return e.first < v; });
    for (; it != t.entries.end() && it->first == h; ++it) {
        const IniLine& ln = t.lines[it->second];
        if (ln.section != sec || ln.nameSize != key.size()) continue;
        bool same = true;
        for (size_t i = 0; i < key.size() && same; ++i)
            same = Fold(t.bytes[ln.nameAt + i]) == Fold(key[i]);
        if (same) return it->second;
    }
    return -1;
}

// The file a write of `path` replaces (a symbolic link's target).
std::string ReplaceTarget(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto real = std::filesystem::canonical(path, ec);
        if (!ec) return real.string();
    }
    return path;
}

// A file without write permission bits is read-only for every user, as the
// read-only attribute is; otherwise the caller's own access rights decide.
bool MayReplace(const std::string& target, struct stat* st, bool* exists) {
    *exists = ::stat(target.c_str(), st) == 0;
    return !*exists || (S_ISREG(st->st_mode) && (st->st_mode & 0222) && ::access(target.c_str(), W_OK) == 0);
}

// How often each file was replaced by this process.
std::map<std::string, uint32_t> g_replacements;

// Writes the bytes to a temporary file beside `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    const std::string target = ReplaceTarget(path);
    struct stat st{};
    bool exists = false;
    if (!MayReplace(target, &st, &exists)) return false;
    std::string tmpl = target + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(r);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    if (ok) ++g_replacements[path];
    return ok;
}

// The cache entry's bytes become the file's; the entry then knows the written file.
bool Written(CachedText& c, bool replaced) {
    c.dirty = false;
    c.stamp = FileStamp{};
    c.own = false;
    if (!replaced) return false;
    struct stat st{};
    if (::stat(c.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == static_cast<off_t>(c.text.bytes.size())) {
        c.stamp = StampOf(st);
        c.own = true;
    }
    return true;
}

// The file's stamp now (size -1 when it is missing), for comparing two looks at it.
FileStamp StampNow(const std::string& path) {
    struct stat st{};
    FileStamp f = ::stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
    f.settled = false;
    return f;
}

void WriteOut(CachedText& c) {
    PlaceAddedKeys(c);
    if (!(StampNow(c.path) == c.atLastWrite)) {
        // Changed by hand after the batch's last write: the hand's bytes stay, and the
        // next read reads them.
        const std::string path = c.path;
        c = CachedText{};
        c.path = path;
        return;
    }
    Written(c, ReplaceFile(c.path, c.text.bytes));
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Within a batch, a key the file does not have yet is added to the entry's added keys,
// and a new value of a key it has to its changed keys, instead of to its text. True
// also when the key already holds the value. False when the file may not be written.
// Call with g_mutex held.
bool AddWithinBatch(const std::string& sec, const std::string& key, const std::string& value,
                    const std::string& file) {
    const bool known = std::any_of(g_cache.begin(), g_cache.end(), [&](const CachedText& c) { return c.path == file; });
    CachedText* c = known ? &CacheEntry(file) : nullptr;
    if (!c || !c->checked) {
        // The text as the batch sees it (read once within the batch).
        LoadText(file);
        c = &CacheEntry(file);
    }
    const IniText& t = c->text;
    const long s = FindSection(t, sec);
    const long line = s >= 0 ? FindKey(t, s, key) : -1;
    if (line >= 0) {
        const size_t at = static_cast<size_t>(line);
        const IniLine& ln = t.lines[at];
        const std::string& b = t.bytes;
        const size_t n = ln.nameSize;
        // The line as it stands already, and no new value waiting: nothing to write.
        if (c->changed.count(at) == 0 && ln.end - ln.begin == n + 1 + value.size() &&
            b.compare(ln.begin, n, b, ln.nameAt, n) == 0 && b[ln.begin + n] == '=' &&
            b.compare(ln.begin + n + 1, value.size(), value) == 0)
            return true;
    }
    struct stat st{};
    bool exists = false;
    if (!MayReplace(ReplaceTarget(file), &st, &exists)) return false;
    if (line >= 0) {
        c->changed[static_cast<size_t>(line)] = value;
    } else if (const auto it = c->addedIndex.find(AddedKey(sec, key)); it != c->addedIndex.end()) {
        c->added[it->second].value = value;
    } else {
        c->addedIndex.emplace(AddedKey(sec, key), c->added.size());
        c->added.push_back(CachedText::Added{s, sec, key, value});
    }
    c->dirty = true;
    c->checked = true;
    c->atLastWrite = StampNow(file);
    return true;
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, std::string& out,
                                 uint32_t size, const std::string& file) {
    out.clear();
    if (!section || !key || size == 0) return 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const IniText& t = LoadText(file);
        long sec = FindSection(t, TrimView(section));
        if (sec >= 0) {
            long k = FindKey(t, sec, TrimView(key));
            if (k >= 0) {
                const IniLine& ln = t.lines[static_cast<size_t>(k)];
                out.assign(t.bytes, ln.valueAt, std::min<size_t>(ln.valueSize, size - 1));
                found = true;
            }
        }
    }
    if (!found) {
        out = def ? def : "";
        while (!out.empty() && IsBlank(out.back())) out.pop_back();
        if (out.size() > size - 1) out.resize(size - 1);
    }
    return static_cast<uint32_t>(out.size());
}

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const std::string& file) {
    std::string text;
    if (GetPrivateProfileString(section, key, "", text, 30, file) == 0) return def;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& file) {
    if (!section) return false;
    std::string sec = Trim(section);
    if (HasLineBreak(sec) || sec.find(']') != std::string::npos) return false;
    std::string k;
    if (key) {
        k = Trim(key);
        if (k.empty() || HasLineBreak(k) || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';')
            return false;
    }
    std::string v;
    if (value) {
        v = value;
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
    }

    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_batchDepth > 0 && key && value && AddWithinBatch(sec, k, v, file)) return true;
    const IniText& t = LoadText(file);
    const std::string& b = t.bytes;
    std::string out;
    long s = FindSection(t, sec);

    if (!key) {
        // Delete every section of this name with all its lines.
        if (s < 0) return true;
        size_t from = 0;
        bool skipping = false;
        for (const IniLine& ln : t.lines) {
            if (ln.kind == LineKind::Section) {
                if (!skipping) out.append(b, from, ln.begin - from);
                skipping = EqualNoCase1252(t.Name(ln), sec);
                from = ln.begin;
            }
        }
        if (!skipping) out.append(b, from, std::string::npos);
    } else if (!value) {
        // Delete the first entry of the key.
        if (s < 0) return true;
        long i = FindKey(t, s, k);
        if (i < 0) return true;
        const IniLine& ln = t.lines[static_cast<size_t>(i)];
        out = b.substr(0, ln.begin) + b.substr(ln.next);
    } else if (s >= 0) {
        long i = FindKey(t, s, k);
        if (i >= 0) {
            const IniLine& ln = t.lines[static_cast<size_t>(i)];
            // The line as it stands already: nothing to write.
            const size_t n = ln.nameSize;
            if (ln.end - ln.begin == n + 1 + v.size() && b.compare(ln.begin, n, b, ln.nameAt, n) == 0 &&
                b[ln.begin + n] == '=' && b.compare(ln.begin + n + 1, v.size(), v) == 0)
                return true;
            out = b.substr(0, ln.begin) + t.Name(ln) + "=" + v + b.substr(ln.end);
        } else {
            // After the last entry of the section, or right after its header.
            size_t after = static_cast<size_t>(s);
            for (size_t j = after + 1; j < t.lines.size() && t.lines[j].kind != LineKind::Section; ++j)
                if (t.lines[j].kind == LineKind::Entry) after = j;
            const IniLine& ln = t.lines[after];
            out = b.substr(0, ln.end);
            if (ln.next == ln.end) {  // the last line of the file had no line break
                out += t.eol + k + "=" + v + t.eol;
            } else {
                out += b.substr(ln.end, ln.next - ln.end) + k + "=" + v + t.eol;
            }
            out += b.substr(ln.next);
        }
    } else {
        out = b;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += t.eol;
        out += "[" + sec + "]" + t.eol + k + "=" + v + t.eol;
    }

    if (out == b && !b.empty()) return true;
    if (g_batchDepth > 0) {
        // Within a batch the bytes wait in the cache: a pass over many keys replaces
        // the file once, when the batch ends.
        struct stat st{};
        bool exists = false;
        if (!MayReplace(ReplaceTarget(file), &st, &exists)) return false;
        CachedText& c = CacheEntry(file);
        c.text = IniText{};
        c.text.bytes = std::move(out);
        Parse(c.text);
        c.dirty = true;
        c.checked = true;
        c.atLastWrite = StampNow(file);
        return true;
    }
    if (!ReplaceFile(file, out)) return false;
    // The next read finds these bytes unless someone changed the file meanwhile: the
    // written file's stamp is kept and compared at each read.
    CachedText& c = CacheEntry(file);
    c.text = IniText{};
    c.text.bytes = std::move(out);
    Parse(c.text);
    Written(c, true);
    c.checked = false;
    return true;
}

uint32_t ProfileFileReplacements(const std::string& file) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_replacements.find(file);
    return it == g_replacements.end() ? 0 : it->second;
}

ProfileBatch::ProfileBatch() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_batchDepth++ == 0)
        for (CachedText& c : g_cache) c.checked = false;
}

ProfileBatch::~ProfileBatch() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_batchDepth == 0)
        for (CachedText& c : g_cache) {
            if (c.dirty) WriteOut(c);
            c.checked = false;
        }
}

namespace {
std::string g_registryFile;
std::string RegistryFile() {
    if (!g_registryFile.empty()) return g_registryFile;
    std::string folder = ToLocalPath(ProgramFolderWin());
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "registry.ini";
}
}  // namespace

bool RegistryReadString(const std::string& root, const std::string& keyPath, const std::string& valueName,
                        std::string* out) {
    if (!out) return false;
    out->clear();
    const std::string section = root + "\\" + keyPath;
    const std::string key = valueName.empty() ? "@" : valueName;
    static const char* const kMissing = "\x01missing\x01";
    std::string v;
    GetPrivateProfileString(section.c_str(), key.c_str(), kMissing, v, 4096, RegistryFile());
    if (v == kMissing) return false;
    *out = v;
    return true;
}

bool RegistryWriteString(const std::string& root, const std::string& keyPath, const std::string& valueName,
                         const std::string& value) {
    const std::string section = root + "\\" + keyPath;
    const std::string key = valueName.empty() ? "@" : valueName;
    return WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), RegistryFile());
}

void SetRegistryFile(const std::string& localPath) { g_registryFile = localPath; }

}  // namespace plat::os
