// Controller profiles (".cps" ini files) and the text services they use: the in-memory
// ini reader, the hexadecimal message parser, SysEx pattern matching, the profile
// reader and the two writers, and the library's own settings file.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "panel/PanelCore.h"

namespace qpanel {

namespace {

// Bytes of a profile behind this limit are not read.
constexpr size_t kProfileLimit = 131072;

// The first text is a stretch of a line without an end mark, so its length is passed in. Both
// lengths must agree; a mere beginning does not match.
bool SameNoCase(const char* a, size_t an, const char* b) {
    const size_t bn = std::strlen(b);
    if (an != bn) return false;
    for (size_t i = 0; i < an; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The result always ends with a zero, and a longer text is cut to size - 1 characters. A null text
// counts as empty.
void CopyBounded(char* out, const char* text, int size) {
    if (size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : "");
}

// A plain ini file edited in place: keys are updated where they stand, new keys join
// the end of their section, and the file is written to a temporary name and renamed.
// A fresh writer starts from an empty file (the old one is replaced only by the rename
// of a file written whole).
class IniWriter {
public:
    // Splits the file into sections and notes for each key the line it stands on. A file that
    // cannot be opened simply gives no lines, so a first save works like any other.
    explicit IniWriter(std::string path, bool fresh = false) : path_(std::move(path)) {
        std::ifstream in;
        if (!fresh) in.open(path_, std::ios::binary);
        std::string line;
        sections_.push_back(Section{});  // lines before the first header
        while (std::getline(in, line)) {
            // Save adds "\r\n" to each line, so a carriage return kept here would be doubled.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                const size_t close = line.rfind(']');
                Section sec;
                // Names are kept in lower case for comparing, while the header line keeps its
                // spelling. Without a closing bracket the rest of the line is the name.
                sec.name = Lower(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
                sec.lines.push_back(line);
                sections_.push_back(std::move(sec));
                continue;
            }
            Section& sec = sections_.back();
            const size_t eq = line.find('=');
            if (eq != std::string::npos && line[0] != ';') sec.keys.emplace(Lower(line.substr(0, eq)), sec.lines.size());
            sec.lines.push_back(line);
        }
    }
    void Set(const std::string& section, const std::string& key, const std::string& value) {
        const std::string name = Lower(section);
        Section* sec = nullptr;
        // Starts at 1 because entry 0 holds the lines before the first header and has no name.
        for (size_t i = 1; i < sections_.size() && !sec; ++i)
            if (sections_[i].name == name) sec = &sections_[i];
        if (!sec) {
            Section fresh;
            fresh.name = name;
            fresh.lines.push_back("[" + section + "]");
            sections_.push_back(std::move(fresh));
            // Taken only after the push, which may move the sections in memory.
            sec = &sections_.back();
        }
        const std::string k = Lower(key);
        auto it = sec->keys.find(k);
        if (it != sec->keys.end()) {
            // The whole line is replaced, so the key takes on the caller's spelling; its place,
            // and with it the index, stays.
            sec->lines[it->second] = key + "=" + value;
            return;
        }
        // Behind the section's last non-empty line.
        size_t at = sec->lines.size();
        while (at > 1 && sec->lines[at - 1].empty()) --at;
        // Keys at or behind the insertion point move down with their lines, or a later Set would
        // overwrite the wrong one.
        for (auto& [other, index] : sec->keys)
            if (index >= at) ++index;
        sec->lines.insert(sec->lines.begin() + static_cast<long>(at), key + "=" + value);
        sec->keys.emplace(k, at);
    }
    // False with the reason when the file could not be written; the old file stays.
    bool Save(std::string* why) const {
        // Beside the target, so the rename stays within one file system and can replace the old
        // file in one step.
        const std::string tmp = path_ + ".tmp";
        // Cleared so that the reason reported below is not left over from an earlier call.
        errno = 0;
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) {
                if (why) *why = errno ? std::strerror(errno) : "the file could not be made";
                return false;
            }
            for (const Section& sec : sections_)
                for (const std::string& l : sec.lines) out << l << "\r\n";
            // Brings write errors out of the buffer now, before the rename; the block's end then
            // closes the file.
            out.flush();
            if (!out) {
                if (why) *why = errno ? std::strerror(errno) : "the file could not be written";
                out.close();
                ::unlink(tmp.c_str());
                return false;
            }
        }
        // Only here does the old file give way, after the new one has been written whole.
        if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
            if (why) *why = std::strerror(errno);
            ::unlink(tmp.c_str());
            return false;
        }
        return true;
    }
private:
    // Lines as they will be saved, header first, and for each lower-case key the index of its
    // line. An insertion into lines has to correct keys as well.
    struct Section {
        std::string name;
        std::vector<std::string> lines;
        std::unordered_map<std::string, size_t> keys;
    };
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::string path_;
    std::vector<Section> sections_;
};

// Writes track, data 2, data 1 and status, two digits each: track 2, status 0xB0, data 0x10 and
// 0x7F give "027f10b0". ParseHexMessage reads the last three back and ignores the track.
std::string MessageNumber(int32_t track, int32_t status, int32_t data1, int32_t data2) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", track & 0xFF, data2 & 0xFF, data1 & 0xFF, status & 0xFF);
    return b;
}

// The same order of bytes as MessageNumber, since the word already has the status in its low byte.
std::string WordNumber(int32_t track, uint32_t word) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x%06x", track & 0xFF, word & 0xFFFFFF);
    return b;
}

// The byte that carries the value is written as "xx": F0 00 05 F7 with varPos 2 becomes "F0 00 xx
// F7 ". The flags are not part of the text.
std::string SysExText(const SysExRecord& r) {
    std::string s;
    char b[4];
    for (int i = 0; i < r.length && i < 32; ++i) {
        if (i == r.varPos) {
            s += "xx ";
        } else {
            std::snprintf(b, sizeof b, "%02X ", r.bytes[i]);
            s += b;
        }
    }
    return s;
}

// A value in the SysEx form ("F0 00 xx ... F7 "): the record, or false for the number form.
bool ParseSysExText(const std::string& v, SysExRecord* r) {
    std::istringstream in(v);
    std::string tok;
    // Filled on the side, so the caller's record stays untouched when the text turns out not to be
    // SysEx.
    SysExRecord out;
    int n = 0;
    while (in >> tok) {
        if (n >= 32) return false;
        // Marks the place of the value; if it occurs twice, the later one counts.
        if (tok == "xx" || tok == "XX") {
            out.varPos = n;
            out.bytes[n++] = 0;
            continue;
        }
        // A message number such as "027f10b0" is a single token of eight characters and fails
        // here, which sends the caller to the number form.
        if (tok.size() != 2 || !std::isxdigit(static_cast<unsigned char>(tok[0])) ||
            !std::isxdigit(static_cast<unsigned char>(tok[1])))
            return false;
        out.bytes[n++] = static_cast<uint8_t>(std::strtoul(tok.c_str(), nullptr, 16));
    }
    if (n < 2 || out.bytes[0] != 0xF0) return false;
    out.length = n;
    *r = out;
    return true;
}

// Reads the second message, the two send words and the two masks kept beside a key. An absent key
// reads as "0", so these fields are overwritten with 0 and do not keep their former values.
void SetWords(ControllerFunction& f, ProfileText& p, const std::string& key) {
    auto word = [&](const char* suffix) {
        const MessageBytes m = ParseHexMessage(p.ReadProfileString("MidiConfig", (key + suffix).c_str(), "0").c_str());
        // Puts the bytes back into a 24-bit word with the status lowest; the track byte of the
        // text is lost on the way.
        return static_cast<uint32_t>((m.status & 0xFF) | ((m.data1 & 0xFF) << 8) | ((m.data2 & 0xFF) << 16));
    };
    const MessageBytes second = ParseHexMessage(p.ReadProfileString("MidiConfig", (key + "_a").c_str(), "0").c_str());
    f.status2 = second.status;
    f.data1b = second.data1;
    f.data2b = second.data2;
    f.send1 = word("_SEND1");
    f.send2 = word("_SEND1a");
    f.mask1 = word("_MASK");
    f.mask2 = word("_MASKa");
}

void SetMessage(ControllerFunction& f, const MessageBytes& m) {
    f.status = m.status;
    f.data1 = m.data1;
    f.data2 = m.data2;
}

// The legacy single functions of the first eight tracks and their families.
int32_t LegacyFamily(int32_t id, int32_t* track) {
    struct Map {
        int32_t first, family;
    };
    static const Map maps[] = {{17, 410}, {33, 414}, {49, 415}, {81, 416}, {97, 412}, {113, 417}, {129, 411}, {186, 413}};
    for (const Map& m : maps)
        if (id >= m.first && id < m.first + 8) {
            *track = id - m.first;
            return m.family;
        }
    return 0;
}

// A folder of that name does not count as a file.
bool FileThere(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A save that failed is told, with the file and the reason; nothing was replaced.
bool ReportedSave(const IniWriter& w, const std::string& file) {
    std::string why;
    if (w.Save(&why)) return true;
    AskHost(("The controller setup could not be saved to \"" + file + "\": " + why +
             ".\nThe file is unchanged.")
                .c_str(),
            "Information...", 0);
    return false;
}

bool FolderThere(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Reads the number as hexadecimal, with the status in its lowest byte: "027f10b0" gives status
// 0xB0, data 1 0x10 and data 2 0x7F. Higher bytes are dropped. Null or a text without digits gives
// an unset message.
MessageBytes ParseHexMessage(const char* text) {
    MessageBytes m;
    if (!text) return m;
    while (*text == ' ' || *text == '\t') ++text;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 16);
    if (end == text) return m;
    m.status = static_cast<int32_t>(v & 0xFF);
    m.data1 = static_cast<int32_t>((v >> 8) & 0xFF);
    m.data2 = static_cast<int32_t>((v >> 16) & 0xFF);
    return m;
}

// Compares received data with a learned pattern and returns the value it carries, or -1. While
// varPos is negative, the first message that differs shows where the value is, and that place is
// stored in the pattern; later differences must be there. Pattern F0 00 05 F7 and data F0 00 09 F7
// set varPos to 2 and return 9.
int32_t MatchSysExPattern(const uint8_t* received, int32_t length, SysExRecord& pattern) {
    if (!received || pattern.length <= 0 || pattern.length > 32 || length != pattern.length) return -1;
    int32_t diffs = 0, firstDiff = -1, last = -1;
    for (int32_t i = 0; i < length; ++i) {
        if (received[i] == pattern.bytes[i]) continue;
        // One byte may differ; with flag bit 0 also the byte directly behind it.
        const bool second = (pattern.flags & 1) && diffs == 1 && i == firstDiff + 1;
        if (diffs > 0 && !second) return -1;
        if (diffs == 0) firstDiff = i;
        ++diffs;
        last = i;
    }
    // In the two-byte form the last difference is taken as the low half, so the value starts one
    // byte earlier. That start must lie behind the leading byte.
    if ((pattern.flags & 1) && diffs > 0) {
        --last;
        if (last < 1) return -1;
    }
    auto valueAt = [&](int32_t pos) -> int32_t {
        // Three bits of the first byte and four of the second make a value from 0 to 127: 0x03 and
        // 0x0A give 0x3A, or 58.
        if ((pattern.flags & 1) && pos + 1 < length) return ((received[pos] & 7) << 4) | (received[pos + 1] & 0x0F);
        return received[pos];
    };
    if (pattern.varPos < 0) {
        // Data equal to the pattern does not show which byte varies, so nothing can be learned
        // yet.
        if (diffs == 0) return -1;
        pattern.varPos = last;
        return valueAt(last);
    }
    if (pattern.varPos >= length) return -1;
    // Equal data is a match too once the place is known: the control stands where it stood when
    // learned.
    if (diffs == 0 || last == pattern.varPos) return valueAt(pattern.varPos);
    return -1;
}

// Reads the file once and keeps each line as an offset and a length in text_. When the file cannot
// be opened both stay empty, and each later read returns its default; callers rely on this and
// need not test the result.
bool ProfileText::LoadProfileText(const std::string& path) {
    text_.clear();
    lines_.clear();
    lastSection_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text_.resize(kProfileLimit);
    in.read(text_.data(), static_cast<std::streamsize>(kProfileLimit));
    // Cut down to what was really read, or the rest would be zeros.
    text_.resize(static_cast<size_t>(in.gcount()));
    // Lines end at bytes 0, 10 and 13; only their first 1023 characters count.
    size_t at = 0;
    while (at < text_.size()) {
        size_t end = at;
        while (end < text_.size() && text_[end] != 0 && text_[end] != '\n' && text_[end] != '\r') ++end;
        // Empty lines are left out, so Scan may look at the first character of a line without
        // testing its length. "\r\n" ends a line and makes one empty one, which vanishes here.
        if (end > at) lines_.emplace_back(at, std::min<size_t>(end - at, 1023));
        at = end + 1;
    }
    return true;
}

void ProfileText::FreeProfileText() {
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(text_);
    std::vector<std::pair<size_t, size_t>>().swap(lines_);
    lastSection_ = 0;
}

std::string FolderOfPath(const std::string& path) {
    // Either kind of slash ends a folder, and the result keeps it, so a file name can be appended
    // directly.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FileNameOfPath(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool ProfileText::HasSectionContaining(const char* part) const {
    // Looks for the part anywhere in a header line and respects case, unlike Scan, which compares
    // the whole name without case.
    for (const auto& [start, len] : lines_)
        if (text_[start] == '[' && std::string_view(text_.data() + start, len).find(part) != std::string_view::npos)
            return true;
    return false;
}

// Searches the lines from "from" up to "to" for a key of one section. It starts outside any
// section, so "from" must be 0 or a header line, or the first keys are missed. Blanks around '='
// are not removed: they belong to the key or the value.
bool ProfileText::Scan(size_t from, size_t to, const char* section, const char* key, char* out, int size, int* len) {
    bool inside = false;
    const size_t keyLen = std::strlen(key);
    for (size_t i = from; i < to; ++i) {
        const char* l = text_.data() + lines_[i].first;
        const size_t lineLen = lines_[i].second;
        if (l[0] == ';') continue;
        if (l[0] == '[') {
            size_t close = lineLen;
            while (close > 0 && l[close - 1] != ']') --close;
            // With the bracket, "[Option]" has close 8 and a name of 6 characters; without one,
            // all behind '[' is the name.
            const size_t nameLen = close > 1 ? close - 2 : lineLen - 1;
            inside = SameNoCase(l + 1, nameLen, section);
            // Remembered so that the next read of the same section starts here and not at the top
            // of the file.
            if (inside) lastSection_ = i;
            continue;
        }
        // The length is tested first so that l[keyLen] is inside the line. For "TrackOffset=8" the
        // key has 11 characters and the '=' stands at index 11.
        if (!inside || lineLen <= keyLen || l[keyLen] != '=') continue;
        if (std::memchr(l, '=', keyLen)) continue;  // the key ends at the first '='
        if (!SameNoCase(l, keyLen, key)) continue;
        const std::string v(l + keyLen + 1, lineLen - keyLen - 1);
        CopyBounded(out, v.c_str(), size);
        *len = static_cast<int>(std::strlen(out));
        return true;
    }
    return false;
}

// Searches from the section found last to the end, then the part before it. The return is the
// value's length, or 0 when the default was copied, so 0 does not tell an absent key from an empty
// value.
int ProfileText::ReadProfileString(const char* section, const char* key, const char* def, char* out, int size) {
    const size_t start = lastSection_ < lines_.size() ? lastSection_ : 0;
    // Also drops an index that no longer fits the lines.
    if (start == 0) lastSection_ = 0;
    int len = 0;
    if (Scan(start, lines_.size(), section, key, out, size, &len)) return len;
    if (start != 0 && Scan(0, start, section, key, out, size, &len)) return len;
    CopyBounded(out, def, size);
    return 0;
}

std::string ProfileText::ReadProfileString(const char* section, const char* key, const char* def) {
    // Lines count only up to 1023 characters, so a value always fits.
    char b[1024];
    ReadProfileString(section, key, def, b, sizeof b);
    return b;
}

// Saving uses the first folder even when it is not there yet. Reading falls back to the one beside
// the program folder, without checking that it exists.
std::string ProfileFolder(bool forReading) {
    const std::string first = ProgramFolder() + "Controlpanels/";
    if (!forReading || FolderThere(first)) return first;
    return ProgramFolder() + "../Controlpanels/";
}

// The old profiles named buttons and faders by number ("MV_B1_b0" .. "MV_F16_b1"):
// a pair whose status is above 0 and whose data byte is 0 or more gives status and
// data 1 of button n or of track n - 1's volume fader. Data 2 stays as it is.
int32_t ReadLegacyMidiKeys(const std::string& path, int32_t setup) {
    if (setup < 0 || setup > 3) return 1;
    PanelState& st = S();
    ControllerSetup& cs = st.setups[setup];
    ProfileText p;
    // The result is not needed: without a file each key reads as -1 and no pair is taken.
    p.LoadProfileText(path);
    int taken = 0;
    for (int n = 1; n <= 16; ++n) {
        for (int kind = 0; kind < 2; ++kind) {
            char k0[32], k1[32];
            std::snprintf(k0, sizeof k0, "MV_%c%d_b0", kind ? 'F' : 'B', n);
            std::snprintf(k1, sizeof k1, "MV_%c%d_b1", kind ? 'F' : 'B', n);
            // These old numbers are decimal, unlike the newer message keys, which are hexadecimal.
            const long b0 = std::strtol(p.ReadProfileString("MidiConfig", k0, "-1").c_str(), nullptr, 10);
            const long b1 = std::strtol(p.ReadProfileString("MidiConfig", k1, "-1").c_str(), nullptr, 10);
            if (b0 <= 0 || b1 < 0) continue;
            // "MV_B3" is function 3; "MV_F3" is family 410, track 2.
            ControllerFunction* f = kind ? GetFunctionEntryIn(cs, 410, n - 1) : GetFunctionEntryIn(cs, n, 0);
            if (!f) continue;
            f->status = static_cast<int32_t>(b0 & 0xFF);
            f->data1 = static_cast<int32_t>(b1 & 0xFF);
            ++taken;
        }
    }
    // One flag serves all setups and is set anew by each profile read. It decides whether the
    // newer keys are read and whether a save over an existing file starts afresh.
    st.legacyProfile = taken > 0;
    return 1;
}

// Resets the setup's table to its defaults and lays the profile over it. Old numbered keys are
// tried first; if even one pair is found, the newer keys are not read. Options and scale curves
// are read in both cases.
void ReadControllerProfile(const std::string& path, int32_t setup) {
    if (setup < 0 || setup > 3) return;
    PanelState& st = S();
    ControllerSetup& cs = st.setups[setup];
    SetupOptions& o = st.options[setup];
    ProfileText p;
    p.LoadProfileText(path);
    ClearFunctionTable(cs);
    // Must come before the keys are read, since each entry's key name is taken from this table.
    BuildFunctionTable(cs, setup);
    // A pattern learned under the former profile must not stay with an entry.
    for (ControllerFunction& f : cs.table) f.sysex = SysExRecord{};
    ReadLegacyMidiKeys(path, setup);
    if (!st.legacyProfile) {
        for (int32_t id = 1; id <= 420; ++id) {
            ControllerFunction* f = GetFunctionEntryIn(cs, id, 0);
            if (!f) continue;
            const std::string key = f->key;
            // Only "TRUE" changes the entry; with another text it keeps what BuildFunctionTable
            // gave it.
            if (p.ReadProfileString("MidiConfig", (key + "_alt").c_str(), "0") == "TRUE") f->alt = 1;
            SetWords(*f, p, key);
            if (IsPerTrackFamily(id)) {
                for (int t = 0; t < 32; ++t) {
                    ControllerFunction* e = GetFunctionEntryIn(cs, id, t);
                    if (!e) continue;
                    // The track number is put right behind the key, counted from 0, as SaveSetupAs
                    // writes it.
                    const std::string tk = key + std::to_string(t);
                    const MessageBytes m = ParseHexMessage(p.ReadProfileString("MidiConfig", tk.c_str(), "0").c_str());
                    // An absent or empty message leaves the built-in one in place, while SetWords
                    // below overwrites its fields either way.
                    if (m.status != 0) SetMessage(*e, m);
                    SetWords(*e, p, tk);
                    if (p.ReadProfileString("MidiConfig", (tk + "_alt").c_str(), "0") == "TRUE") e->alt = 1;
                }
                continue;
            }
            const std::string v = p.ReadProfileString("MidiConfig", key.c_str(), "0");
            int32_t track = 0;
            // Old ids for single tracks hand their message to the family's entry. The families,
            // 410 to 417, come later in this loop, so a per-track message read there can still
            // replace it.
            if (const int32_t family = LegacyFamily(id, &track)) {
                const MessageBytes m = ParseHexMessage(v.c_str());
                if (m.status != 0)
                    if (ControllerFunction* e = GetFunctionEntryIn(cs, family, track)) SetMessage(*e, m);
                continue;
            }
            SysExRecord sx;
            // The same key holds either form, so the SysEx form is tried first and the number form
            // takes the rest.
            if (ParseSysExText(v, &sx)) {
                // A function learned from SysEx data comes back as its SysEx record.
                f->sysex = sx;
                f->status = 0xF0;
                f->data1 = f->data2 = 0;
            } else {
                SetMessage(*f, ParseHexMessage(v.c_str()));
            }
        }
        st.motorfader = p.ReadProfileString("MidiConfig", "Motorfader", "Default") == "TRUE";
    }
    o.trackOffset = std::atoi(p.ReadProfileString("Option", "TrackOffset", "0").c_str());
    o.trackCount = std::atoi(p.ReadProfileString("Option", "Trackcount", "8").c_str());
    o.midiOutMode = std::atoi(p.ReadProfileString("Option", "MidiOutMode", "0").c_str());
    CopyBounded(o.startupFile, p.ReadProfileString("Option", "MIDIStartupFile", "").c_str(), sizeof o.startupFile);
    // Meter and locator modes exist once for all setups, so only the first setup's profile sets
    // them.
    if (setup == 0) {
        st.peakMeterMode = std::atoi(p.ReadProfileString("Option", "Peakmetermode", "").c_str());
        st.locatorMode = std::atoi(p.ReadProfileString("Option", "Locatormode", "").c_str());
    }
    float* curves[2] = {o.scale1, o.scale2};
    // Set before reading because the loop below stops at the first missing key and leaves the rest
    // as it is here. It ends at index 197, so the last two values always come from here.
    for (float* c : curves) {
        c[0] = 0.0f;
        c[1] = 1.0f;
        c[2] = -1.0f;
        c[198] = 1.0f;
        c[199] = -1.0f;
    }
    if (p.HasSectionContaining("Scale")) {
        for (int i = 0; i < 198; ++i) {
            char k[32];
            std::snprintf(k, sizeof k, "Scale1_values%d", i);
            const std::string a = p.ReadProfileString("Scale", k, "notfound");
            // The values must be numbered without gaps; those behind a missing one are not read.
            if (a == "notfound") break;
            o.scale1[i] = std::strtof(a.c_str(), nullptr);
            std::snprintf(k, sizeof k, "Scale2_values%d", i);
            const std::string b = p.ReadProfileString("Scale", k, "notfound");
            if (b == "notfound") break;
            o.scale2[i] = std::strtof(b.c_str(), nullptr);
        }
    }
}

void LoadSetupProfiles() {
    PanelState& st = S();
    const std::string folder = ProfileFolder(true);
    for (int s = 0; s < 4; ++s) {
        // A setup without a name has no profile and keeps its present table and options.
        if (!st.options[s].name[0]) continue;
        ReadControllerProfile(folder + st.options[s].name + ".cps", s);
    }
}

// Gives the chosen name exactly one ".cps" ending: "Live" and "Live.CPS" both become "Live.cps".
// The template's name is replaced so that a save cannot land on it, and the flag lets the caller
// say so.
std::string SaveName(const std::string& chosenName, bool* template_) {
    std::string name = chosenName;
    *template_ = name == "template.cps";
    if (*template_) name = "NewSetup.cps";
    size_t cut = name.find(".cps");
    if (cut == std::string::npos) cut = name.find(".CPS");
    // Cut at the first ending, so what follows it is lost too: "a.cps.bak" becomes "a.cps".
    if (cut != std::string::npos) name.resize(cut);
    return name + ".cps";
}

namespace {

void WriteEntryKeys(IniWriter& w, const std::string& key, const ControllerFunction& f, bool sysexForm) {
    // Only single functions may use the SysEx text. Per-track keys are read back with
    // ParseHexMessage, which would stop at the first blank and take F0 as the whole message.
    if (sysexForm && f.sysex.length > 0) w.Set("MidiConfig", key, SysExText(f.sysex));
    else w.Set("MidiConfig", key, MessageNumber(f.track, f.status, f.data1, f.data2));
    w.Set("MidiConfig", key + "_a", MessageNumber(f.track, f.status2, f.data1b, f.data2b));
    w.Set("MidiConfig", key + "_SEND1", WordNumber(f.track, f.send1));
    w.Set("MidiConfig", key + "_SEND1a", WordNumber(f.track, f.send2));
    w.Set("MidiConfig", key + "_MASK", WordNumber(f.track, f.mask1));
    w.Set("MidiConfig", key + "_MASKa", WordNumber(f.track, f.mask2));
    w.Set("MidiConfig", key + "_alt", f.alt ? "TRUE" : "FALSE");
}

void WriteOptions(IniWriter& w, const SetupOptions& o, bool startupFile) {
    w.Set("Option", "TrackOffset", std::to_string(o.trackOffset));
    w.Set("Option", "Trackcount", std::to_string(o.trackCount));
    w.Set("Option", "MidiOutMode", std::to_string(o.midiOutMode));
    w.Set("Option", "active", std::to_string(o.active));
    w.Set("Option", "disableSysX", std::to_string(o.sysexOff));
    // When this is left out, a startup file already named in the profile stays there.
    if (startupFile) w.Set("Option", "MIDIStartupFile", o.startupFile);
}

}  // namespace

// Writes one setup's whole table under a name settled by SaveName. The questions come first, and
// the file changes only in the final save, so a refusal leaves everything as it was.
bool SaveSetupAs(int32_t setup, const std::string& path, std::string* written) {
    if (setup < 0 || setup > 3) return false;
    PanelState& st = S();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    bool tmpl = false;
    const std::string name = SaveName(slash == std::string::npos ? path : path.substr(slash + 1), &tmpl);
    if (tmpl) AskHost("You are going to overwrite the template.\n Save as a new setup!", "Information...", 0);
    const std::string file = folder + name;
    bool fresh = false;
    if (FileThere(file)) {
        // Answer 7 ends the save before anything is written, and "written" is not set.
        if (AskHost("File already exist, Overwrite?", "Question...", 4) == 7) return false;
        // No legacy key may survive beside the new keys: the file is written anew.
        fresh = st.legacyProfile;
    }
    // When the file is updated in place, entries not written below, such as the scale curves and
    // the meter mode, are kept.
    IniWriter w(file, fresh);
    ControllerSetup& cs = st.setups[setup];
    for (int32_t id = 1; id <= 420; ++id) {
        const ControllerFunction* f = GetFunctionEntryIn(cs, id, 0);
        if (!f) continue;
        if (IsPerTrackFamily(id)) {
            // The same 32 tracks and key names as in ReadControllerProfile; the two loops have to
            // change together.
            for (int t = 0; t < 32; ++t)
                if (const ControllerFunction* e = GetFunctionEntryIn(cs, id, t))
                    WriteEntryKeys(w, std::string(f->key) + std::to_string(t), *e, false);
        } else {
            WriteEntryKeys(w, f->key, *f, true);
        }
    }
    w.Set("MidiConfig", "Motorfader", st.motorfader ? "TRUE" : "FALSE");
    WriteOptions(w, st.options[setup], true);
    // Set before the save, so the caller learns the name even when saving fails.
    if (written) *written = file;
    return ReportedSave(w, file);
}

// The shorter save: path is used as given, and each function gets only its main message. Second
// messages, send words and masks already in the file stay as they are, unless the writer starts
// afresh.
bool SaveSetup(int32_t editedSetup, const std::string& path) {
    if (editedSetup < 0 || editedSetup > 3) return false;
    PanelState& st = S();
    bool fresh = false;
    if (FileThere(path)) {
        if (AskHost("File already exist, Overwrite?", "Question...", 4) == 7) return false;
        fresh = st.legacyProfile;
    }
    IniWriter w(path, fresh);
    for (int32_t id = 1; id <= 420; ++id) {
        const ControllerFunction* f = FindFunctionForTrack(id, 0);
        if (!f) continue;
        if (f->sysex.length > 0) w.Set("MidiConfig", f->key, SysExText(f->sysex));
        else w.Set("MidiConfig", f->key, MessageNumber(f->track, f->status, f->data1, f->data2));
    }
    w.Set("MidiConfig", "Motorfader", st.motorfader ? "TRUE" : "FALSE");
    WriteOptions(w, st.options[editedSetup], false);
    return ReportedSave(w, path);
}

// The library's own settings: devices of setup A and the setup-switch records.
void ReadLibrarySettings() {
    PanelState& st = S();
    ProfileText p;
    // Without a configuration folder the profile stays empty, and the defaults below apply.
    if (!ConfigFolder().empty()) p.LoadProfileText(ConfigFolder() + "QorControlPanel.ini");
    st.deviceIn = std::atoi(p.ReadProfileString("Settings", "DeviceNumber", "0").c_str());
    st.deviceOut = std::atoi(p.ReadProfileString("Settings", "OutDeviceNumber", "0").c_str());
    ControllerSetup& r = st.activeRecord;
    r.number = std::atoi(p.ReadProfileString("MidiConfig", "actsetup_ID", "1").c_str());
    CopyBounded(r.name, p.ReadProfileString("MidiConfig", "SetupName", "Peavey PC 1600x").c_str(), sizeof r.name);
    const char letters[] = "ABCD";
    for (int n = 0; n < 4; ++n) {
        char k0[16], k1[16];
        // One record per setup letter: "MV_SA_b0" and "MV_SA_b1" hold status and data 1 for setup
        // A, as decimal numbers.
        std::snprintf(k0, sizeof k0, "MV_S%c_b0", letters[n]);
        std::snprintf(k1, sizeof k1, "MV_S%c_b1", letters[n]);
        r.switchMsg[n].status = std::atoi(p.ReadProfileString("MidiConfig", k0, "0").c_str());
        r.switchMsg[n].data1 = std::atoi(p.ReadProfileString("MidiConfig", k1, "0").c_str());
    }
}

void WriteLibrarySettings() {
    PanelState& st = S();
    const std::string folder = ConfigFolder();
    if (folder.empty()) return;
    // Opened for update, not afresh: only the two device numbers are set here, and the setup names
    // and switch messages in the same file must survive.
    IniWriter w(folder + "QorControlPanel.ini");
    w.Set("Settings", "DeviceNumber", std::to_string(st.deviceIn));
    w.Set("Settings", "OutDeviceNumber", std::to_string(st.deviceOut));
    // Written as the library goes: no one is left to tell of a failure, and the old
    // file stays as it was.
    w.Save(nullptr);
}

// Takes number and name of setup 1 to 4 from its own section. The file is read again at each
// switch, so changes made to it meanwhile take effect.
void SwitchSetup(int32_t n) {
    if (n < 1 || n > 4) return;
    PanelState& st = S();
    ProfileText p;
    if (!ConfigFolder().empty()) p.LoadProfileText(ConfigFolder() + "QorControlPanel.ini");
    const char* sections[] = {"SetupA", "SetupB", "SetupC", "SetupD"};
    ControllerSetup& r = st.activeRecord;
    // n counts from 1, so setup 2 reads "SetupB". A section that is absent gives number 1 and the
    // default name.
    r.number = std::atoi(p.ReadProfileString(sections[n - 1], "actsetup_ID", "1").c_str());
    CopyBounded(r.name, p.ReadProfileString(sections[n - 1], "SetupName", "Peavey PC 1600x").c_str(), sizeof r.name);
    // The switch messages stay those of the library settings: one key that several
    // setups share keeps stepping through them.
}

}  // namespace qpanel
