// TOC text: reading rules, addresses, the parser and the writers.
#include "cd/TocText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "cd/BurnMessages.h"
#include "cd/CdMarkers.h"
#include "cd/DiscSession.h"
#include "cd/TocListing.h"
#include "engine/Lists.h"

// Turns TOC text into a CdDataList and back, and also builds TOC text straight from a project's
// markers. Reading first cleans the text into numbered TocLines; the parser then runs keyword
// passes over them, with small readers moving the cursor in a line and returning 0 or a message
// id. Files, indices and sub-indices are kept in disc order, and files are cut where an index,
// pause or sub-index falls inside them. Index addresses count CD frames, 75 a second, while file
// positions count sample frames, 588 to a CD frame.
const char* const kTocHeaderLine = "TABLE OF CONTENTS (TOC) FILE";
const char* const kTocVendorLine = "QORVANE CD WRITING KIT TOC";
const char* const kTocOnTheFlyName = "Qorvane CD On The Fly";

namespace {
constexpr int kCaptionNotice = 3004, kCaptionError = 3006;
constexpr int kMsgTokens = 8104, kMsgFormat = 8106, kMsgTooBig = 8108, kMsgFrame = 8112, kMsgFileName = 8114,
              kMsgOverlap = 8116,
              kMsgMissing = 8118, kMsgPause = 8120, kMsgCatalog = 8124, kMsgIsrc = 8126, kMsgQuoted = 8128,
              kMsgVersion = 8132, kMsgNoIndex = 8706;

// The cast matters for Windows-1252 letters above 127: toupper is undefined for negative values
// other than EOF.
char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

void SkipBlanks(TocLine& l) {
    while (l.at < l.text.size() && l.text[l.at] == ' ') ++l.at;
}
// Gives '\0' past the end, so callers can test the next character without a bounds check.
char Peek(TocLine& l) { return l.at < l.text.size() ? l.text[l.at] : '\0'; }

// A null list drops the message; the caller still reports failure through its own return value.
void Say(std::vector<TocMessage>* out, int id, int caption, std::vector<MsgArg> args, int count = 1) {
    if (out) out->push_back({id, caption, FormatMessageText(id, count, args)});
}

// Reads one unsigned decimal run; 8108 on overflow, -1 when none starts here.
int ReadDecimal(TocLine& l, uint32_t* v) {
    // Nothing is consumed here, so the caller can choose its own message for a missing number.
    if (!Digit(Peek(l))) return -1;
    uint64_t n = 0;
    while (Digit(Peek(l))) {
        n = n * 10 + static_cast<uint64_t>(l.text[l.at++] - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow itself. 4294967295 passes,
        // 4294967296 is refused; the rest of the run is skipped and *v stays as it was.
        if (n > 0xFFFFFFFFull) {
            while (Digit(Peek(l))) ++l.at;
            return kMsgTooBig;
        }
    }
    *v = static_cast<uint32_t>(n);
    return 0;
}
}  // namespace

bool TocLine::End() {
    // A semicolon starts a comment, so it ends the line's content just like the real end.
    SkipBlanks(*this);
    return at >= text.size() || text[at] == ';';
}

// Yields the next line with content, trimmed and with each run of blanks and control characters
// made one blank, even inside quotes. At most size - 1 characters are kept and the rest of the
// line is dropped. *counter is the number of the line about to be read, and it also moves on over
// empty and comment lines, so messages name the line as the user sees it.
bool ReadTocLine(const std::string& text, size_t* at, TocLine* line, size_t size, int32_t* counter) {
    const size_t limit = size > 1 ? size - 1 : 0;
    while (*at < text.size()) {
        std::string cur;
        const int32_t number = *counter;
        bool blank = false, dropping = false, ended = false;
        while (*at < text.size()) {
            const char c = text[(*at)++];
            if (c == '\0') {
                // A zero ends the text.
                *at = text.size();
                // This leaves the inner loop alone: what was gathered before the zero is still
                // returned as a line.
                break;
            }
            if (c == '\n') {
                ++*counter;
                ended = true;
                break;
            }
            // A carriage return vanishes without becoming a blank, and by itself it does not end a
            // line.
            if (c == '\r' || dropping) continue;
            if (static_cast<unsigned char>(c) <= 32) {
                blank = true;
                continue;
            }
            // The blank is added when the next visible character comes, which keeps leading blanks
            // out.
            if (blank && !cur.empty()) cur += ' ';
            blank = false;
            if (cur.size() >= limit) {
                dropping = true;
                continue;
            }
            cur += c;
        }
        // A last line without a newline counts as a line too.
        if (!ended) ++*counter;
        while (!cur.empty() && cur.back() == ' ') cur.pop_back();
        if (!cur.empty() && cur[0] != ';') {
            *line = TocLine{cur, number, 0};
            return true;
        }
    }
    return false;
}

std::vector<TocLine> SplitTocLines(const std::string& text) {
    std::vector<TocLine> lines;
    size_t at = 0;
    int32_t counter = 1;
    // The size of 512 keeps up to 511 characters a line; numbering starts at 1.
    for (TocLine line; ReadTocLine(text, &at, &line, 512, &counter);) lines.push_back(line);
    return lines;
}

// Compares without regard to case and moves past the keyword and the blanks behind it. On a
// mismatch no more than blanks are skipped, so the caller can try another word. No word boundary
// is asked for: "AT00:02:00" matches AT and leaves the cursor on the address. Hence a longer
// keyword must be tried before one that is its beginning.
bool MatchTocKeyword(TocLine& l, const char* keyword) {
    SkipBlanks(l);
    const size_t n = std::strlen(keyword);
    if (l.text.size() - l.at < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Up(l.text[l.at + i]) != Up(keyword[i])) return false;
    l.at += n;
    SkipBlanks(l);
    return true;
}

// Turns the -1 of a missing number into the format message, so the result is 0 or a message id.
int ParseTocNumber(TocLine& l, uint32_t* value) {
    SkipBlanks(l);
    const int r = ReadDecimal(l, value);
    return r < 0 ? kMsgFormat : r;
}

// Takes a lone number, already in the caller's unit, or MM:SS:FF, with blanks allowed around the
// colons. "01:02:03" is 3 + 75 * 2 + 4500 * 1 = 4653 CD frames, multiplied by kCdFrameSamples when
// sample frames are wanted. *value is written on success alone.
int ParseTocAddress(TocLine& l, bool inSampleFrames, uint32_t* value) {
    SkipBlanks(l);
    // kMsgFrame means that no address starts here; callers test for it because that message also
    // names the keyword.
    if (!Digit(Peek(l))) return kMsgFrame;
    uint32_t parts[3] = {0, 0, 0};
    int n = 0;
    for (;;) {
        SkipBlanks(l);
        const int r = ReadDecimal(l, &parts[n]);
        if (r < 0) return kMsgFormat;
        if (r > 0) return r;
        ++n;
        SkipBlanks(l);
        if (Digit(Peek(l))) return kMsgFormat;  // a digit after a blank inside a number
        if (Peek(l) != ':') break;
        // This also keeps n below 3 at the top of the loop, so parts is not overrun.
        if (n == 3) return kMsgFormat;  // a third colon
        ++l.at;
    }
    // Two parts such as "02:30" are refused, as they could mean MM:SS or SS:FF.
    if (n == 2) return kMsgFormat;
    uint64_t v;
    if (n == 1) {
        v = parts[0];
    } else {
        // The bound on minutes keeps the CD frame count within 32 bits; the later range check is
        // for the product in sample frames and for nothing smaller.
        if (parts[0] > 65535 || parts[1] > 59 || parts[2] > 74) return kMsgTooBig;
        v = static_cast<uint64_t>(parts[2]) + 75ull * parts[1] + 4500ull * parts[0];
        if (inSampleFrames) v *= kCdFrameSamples;
    }
    if (v > 0xFFFFFFFFull) return kMsgTooBig;
    *value = static_cast<uint32_t>(v);
    return 0;
}

// Returns 0 with the text, -1 when no quote starts here, or kMsgQuoted when the closing quote is
// missing or the text is too long. On -1 just blanks have been passed, so a caller may treat the
// string as optional. An empty pair of quotes succeeds with an empty text.
int ParseTocString(TocLine& l, std::string* out) {
    SkipBlanks(l);
    if (Peek(l) != '"') return -1;
    ++l.at;
    std::string s;
    while (l.at < l.text.size()) {
        const char c = l.text[l.at++];
        if (c == '"') {
            // Two quotes in a row stand for one: "a""b" reads as a"b.
            if (Peek(l) == '"') {
                ++l.at;
                s += '"';
            } else {
                if (s.size() > 511) return kMsgQuoted;
                *out = s;
                SkipBlanks(l);
                return 0;
            }
        } else {
            s += c;
        }
    }
    return kMsgQuoted;
}

std::string FormatCdFrames(uint32_t frames) {
    // 4653 frames give 1 minute, 62 % 60 = 2 seconds and 3 frames: "01:02:03".
    const uint32_t minutes = frames / 4500, seconds = frames / 75 % 60, f = frames % 75;
    char text[16];
    // From 100 minutes on, a plus sign and the last digit of the minutes keep the text eight
    // characters wide: 105 minutes show as "+5:00:00".
    if (minutes >= 100) std::snprintf(text, sizeof text, "+%u:%02u:%02u", minutes % 10, seconds, f);
    else std::snprintf(text, sizeof text, "%02u:%02u:%02u", minutes, seconds, f);
    return text;
}

namespace {
// An address after the keyword AT; false after the message.
bool AtAddress(TocLine& l, bool samples, uint32_t* v, std::vector<TocMessage>* msgs) {
    // The keyword is required, and its absence has a message of its own.
    if (!MatchTocKeyword(l, "AT")) {
        Say(msgs, kMsgMissing, kCaptionError, {l.number, "AT"});
        return false;
    }
    const int r = ParseTocAddress(l, samples, v);
    if (r == kMsgFrame) Say(msgs, kMsgFrame, kCaptionError, {l.number, "AT"});
    else if (r) Say(msgs, r, kCaptionError, {l.number});
    return r == 0;
}
// Called once a line's known parts are read, so that leftover words are refused and not silently
// dropped.
bool LineEnds(TocLine& l, std::vector<TocMessage>* msgs) {
    if (l.End()) return true;
    Say(msgs, kMsgTokens, kCaptionError, {l.number});
    return false;
}

// The header pass; false on an error (lines it took are marked used).
bool HeaderPass(std::vector<TocLine>& lines, std::vector<bool>& used, CdDataList* m, std::vector<TocMessage>* msgs) {
    for (size_t i = 0; i < lines.size(); ++i) {
        // The pass works on a copy, so the cursor moved by failed matches does not carry over to
        // later passes.
        TocLine l = lines[i];
        l.at = 0;
        if (MatchTocKeyword(l, "STARTINDEX")) {
            uint32_t v = 0;
            if (int r = ParseTocNumber(l, &v)) return Say(msgs, r, kCaptionError, {l.number}), false;
            if (!LineEnds(l, msgs)) return false;
            m->firstTrack = static_cast<uint16_t>(v);
        } else if (MatchTocKeyword(l, "CATALOG")) {
            // One to 13 digits are taken and shorter numbers are filled with zeros on the left:
            // 12345 becomes 0000000012345.
            std::string digits;
            while (Digit(Peek(l))) digits += l.text[l.at++];
            if (digits.empty() || digits.size() > 13) return Say(msgs, kMsgCatalog, kCaptionError, {l.number}), false;
            if (!LineEnds(l, msgs)) return false;
            m->catalog = std::string(13 - digits.size(), '0') + digits;
        } else if (MatchTocKeyword(l, kTocHeaderLine) || MatchTocKeyword(l, kTocVendorLine)) {
            m->headerSeen = true;
        } else if (MatchTocKeyword(l, "LASTSESSION")) {
            if (MatchTocKeyword(l, "OPEN")) m->sessionMode = 2;
            else if (MatchTocKeyword(l, "FIXED")) m->sessionMode = 1;
            else if (MatchTocKeyword(l, "FINALISED")) m->sessionMode = 0;
            else return Say(msgs, kMsgTokens, kCaptionError, {l.number}), false;
            if (!LineEnds(l, msgs)) return false;
        } else if (MatchTocKeyword(l, "LASTSECTOR")) {
            if (!AtAddress(l, false, &m->lastSector, msgs) || !LineEnds(l, msgs)) return false;
        } else if (MatchTocKeyword(l, "TITLE")) {
            std::string t;
            const int r = ParseTocString(l, &t);
            if (r > 0) return Say(msgs, r, kCaptionError, {l.number}), false;
            // A TITLE without a text is refused like the other header errors.
            if (r < 0 || t.empty()) return Say(msgs, kMsgQuoted, kCaptionError, {l.number}), false;
            // The first TITLE is the CD's; a plain TOC's information title follows it.
            if (m->title.empty()) m->title = t;
        } else {
            // Not a header line: it stays unmarked for the later passes.
            continue;
        }
        used[i] = true;
    }
    return true;
}

bool IndexLine(TocLine& l, CdDataList* m, std::vector<TocMessage>* msgs) {
    TocIndex x;
    if (!AtAddress(l, false, &x.address, msgs)) return false;
    // Flags, ISRC and title may come in any order; a repeated title replaces the earlier one. The
    // loop stops at the first thing that is none of them, and LineEnds then decides whether that
    // is an error.
    for (;;) {
        if (MatchTocKeyword(l, "COPYPROT")) x.copyProt = true;
        else if (MatchTocKeyword(l, "COPYGEN")) x.copyGen = true;
        else if (MatchTocKeyword(l, "PREEMPHASIS")) x.preEmphasis = true;
        else if (MatchTocKeyword(l, "ISRC")) {
            std::string run;
            while (l.at < l.text.size() && (Digit(Peek(l)) || (Up(Peek(l)) >= 'A' && Up(Peek(l)) <= 'Z')))
                run += Up(l.text[l.at++]);
            SkipBlanks(l);
            // An ISRC has 12 characters, of which the last seven must be digits. A bad one brings
            // a message but does not stop the parse, and a run of another length is not stored.
            if (run.size() == 12) x.isrc = run;
            if (run.size() != 12 || !std::all_of(run.begin() + std::min<size_t>(5, run.size()), run.end(), Digit))
                Say(msgs, kMsgIsrc, kCaptionError, {l.number}, 2);
        } else {
            std::string t;
            const int r = ParseTocString(l, &t);
            if (r > 0) return Say(msgs, r, kCaptionError, {l.number}), false;
            if (r < 0) break;
            if (!t.empty()) x.title = t;
        }
    }
    if (!LineEnds(l, msgs)) return false;
    // Inserting before the first larger address keeps the list sorted, with equal addresses in
    // reading order. The pause pass and the use of front() as the disc's first index depend on
    // this.
    auto it = std::find_if(m->indices.begin(), m->indices.end(), [&](const TocIndex& o) { return o.address > x.address; });
    m->indices.insert(it, x);
    return true;
}

// Reads one file entry and places it on the disc. The options are tested once each in the order
// AT, OFFSET, FROM, TO, MSBFIRST, so one out of that order is left over and fails at LineEnds.
bool FileLine(TocLine& l, CdDataList* m, std::vector<TocMessage>* msgs, bool onTheFly) {
    TocFile f;
    const int r = ParseTocString(l, &f.path);
    if (r > 0) return Say(msgs, r, kCaptionError, {l.number}), false;
    // Without quotes the path runs to the next blank, so a path containing blanks needs quotes.
    if (r < 0) {
        while (l.at < l.text.size() && l.text[l.at] != ' ') f.path += l.text[l.at++];
        SkipBlanks(l);
    }
    if (f.path.empty()) return Say(msgs, kMsgFileName, kCaptionError, {l.number, "FILE"}), false;
    // The file is opened and its header probed; a raw file's data is all of it. The
    // render of an on-the-fly burn is no file: its data end comes from TO.
    const bool render = onTheFly || strcasecmp(f.path.c_str(), kTocOnTheFlyName) == 0;
    if (!render) {
        CdAudioFileInfo info;
        if (const int e = ProbeCdAudioFileQuietly(f.path, &info)) return Say(msgs, e, kCaptionError, {f.path}), false;
        f.headerKnown = info.hasHeader;
        // A recognised header gives the byte order too (an AIFF file's samples are big-endian).
        f.msbFirst = info.hasHeader && info.bigEndian;
        f.offset = static_cast<uint32_t>(info.dataOffset);
        f.end = static_cast<uint32_t>(info.dataOffset + info.dataLength);
        // Four bytes make one sample frame, so by default the section runs to the end of the data.
        // FROM and TO count such frames from OFFSET, not from the start of the file.
        f.to = static_cast<uint32_t>(info.dataLength / 4);
    }
    // Addresses here are in sample frames, so a plain number can name a point between two CD
    // frames.
    auto address = [&](const char* kw, uint32_t* v) {
        const int e = ParseTocAddress(l, true, v);
        if (e == kMsgFrame) Say(msgs, kMsgFrame, kCaptionError, {l.number, kw});
        else if (e) Say(msgs, e, kCaptionError, {l.number});
        return e == 0;
    };
    if (MatchTocKeyword(l, "AT")) {
        if (!address("AT", &f.at)) return false;
        f.hasAt = true;
    }
    if (MatchTocKeyword(l, "OFFSET")) {
        if (int e = ParseTocNumber(l, &f.offset)) return Say(msgs, e, kCaptionError, {l.number}), false;
    }
    if (MatchTocKeyword(l, "FROM")) {
        if (!address("FROM", &f.from)) return false;
        if (f.from > f.to) return Say(msgs, kMsgFrame, kCaptionError, {l.number, "FROM"}), false;
    }
    if (MatchTocKeyword(l, "TO")) {
        if (!address("TO", &f.to)) return false;
        // With no data to measure, the end is taken from TO itself, held to 32 bits so that the
        // next test refuses a length beyond them.
        if (render) f.end = static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFFu, static_cast<uint64_t>(f.to) * 4));
        // Computed in 64 bits so that a large TO cannot wrap. With offset 44 and end 4044, TO 1000
        // just fits: 1000 * 4 + 44 = 4044.
        if (f.to < f.from || static_cast<uint64_t>(f.to) * 4 + f.offset > f.end)
            return Say(msgs, kMsgFrame, kCaptionError, {l.number, "TO"}), false;
    }
    if (MatchTocKeyword(l, "MSBFIRST")) f.msbFirst = true;
    if (!LineEnds(l, msgs)) return false;
    // The files stand in disc order. One without AT follows the last of them; one with
    // AT goes after the last file starting at or before it, and where it overlaps a
    // neighbour it is cut: its end to the next file's start, its start to the end of
    // the file before it.
    auto endOf = [](const TocFile& x) { return static_cast<uint64_t>(x.at) * 4 + static_cast<uint64_t>(x.to - x.from) * 4; };
    size_t place = m->files.size();
    if (!f.hasAt) {
        f.at = m->files.empty() ? 0 : static_cast<uint32_t>(endOf(m->files.back()) / 4);
    } else {
        while (place > 0 && m->files[place - 1].at > f.at) --place;
        // The new file gives way, not its neighbour. Placed at 1000 with 500 frames before a file
        // at 1200, it keeps its first 200.
        if (place < m->files.size() && m->files[place].at < f.at + (f.to - f.from)) {
            Say(msgs, kMsgOverlap, kCaptionNotice, {l.number, f.path});
            f.to = f.from + (m->files[place].at - f.at);
        }
        // Works on the section as already cut at its end. If the file before ends at 1100, the one
        // at 1000 moves to 1100 and FROM grows by 100, so the remaining audio keeps its place on
        // the disc. A file wholly covered stays in the list with length zero.
        if (place > 0 && endOf(m->files[place - 1]) > static_cast<uint64_t>(f.at) * 4) {
            Say(msgs, kMsgOverlap, kCaptionNotice, {l.number, f.path});
            const uint32_t before = static_cast<uint32_t>(endOf(m->files[place - 1]) / 4);
            const uint32_t shift = before - f.at;
            f.at = before;
            if (shift >= f.to - f.from) f.from = f.to = 0;
            else f.from += shift;
        }
    }
    f.hasAt = true;
    m->files.insert(m->files.begin() + static_cast<std::ptrdiff_t>(place), f);
    return true;
}
// An index, pause or sub-index at a sample frame strictly inside a file's section cuts
// the file there in two: the first part ends at the frame, the second starts there
// with the same file, data and flags and reads on from where the first stopped.
void SplitTocFileAt(CdDataList* m, uint64_t sampleFrame) {
    for (size_t i = 0; i < m->files.size(); ++i) {
        TocFile& f = m->files[i];
        const uint64_t start = f.at, end = start + (f.to - f.from);
        // A frame at a section's edge cuts nothing, so repeating a call with the same frame
        // changes nothing.
        if (sampleFrame <= start || sampleFrame >= end) continue;
        // Copied while f.to still holds the old end. The insertion below may move the vector's
        // storage, so f must not be used after it. Cutting 0 to 10000 at 5880 gives 0 to 5880 and,
        // at 5880, 5880 to 10000.
        TocFile second = f;
        f.to = f.from + static_cast<uint32_t>(sampleFrame - start);
        second.at = static_cast<uint32_t>(sampleFrame);
        second.from = f.to;
        m->files.insert(m->files.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
        return;
    }
}
constexpr uint64_t kTocFrameSamples = 588;
}  // namespace

// Five passes read header, files, indices, pauses and sub-indices, each marking the lines it took.
// The order matters: indices cut files already placed, and a pause needs the complete sorted index
// list. Lines of different kinds may therefore be mixed freely in the text. A line that no pass
// knows is ignored. *m is reset first and may be partly filled when false is returned.
bool ParseTocText(const std::string& text, bool headerRequired, CdDataList* m, std::vector<TocMessage>* msgs,
                  bool onTheFly) {
    *m = CdDataList{};
    std::vector<TocLine> lines = SplitTocLines(text);
    std::vector<bool> used(lines.size(), false);
    // Adds a general notice behind the specific message, if there was one.
    auto fail = [&]() {
        Say(msgs, kMsgVersion, kCaptionNotice, {"Qorvane"});
        return false;
    };
    if (!HeaderPass(lines, used, m, msgs)) return fail();
    if (headerRequired && !m->headerSeen) return fail();
    for (size_t i = 0; i < lines.size(); ++i) {
        TocLine l = lines[i];
        if (used[i]) continue;
        l.at = 0;
        // FILENAME goes first, since FILE would match its beginning and leave NAME to be read as
        // the path.
        if (MatchTocKeyword(l, "FILENAME") || MatchTocKeyword(l, "FILE")) {
            if (!FileLine(l, m, msgs, onTheFly)) return fail();
            used[i] = true;
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        TocLine l = lines[i];
        if (used[i]) continue;
        l.at = 0;
        if (MatchTocKeyword(l, "INDEX")) {
            if (!IndexLine(l, m, msgs)) return fail();
            used[i] = true;
            // Going over all indices again is harmless, as cuts made earlier fall on section
            // edges.
            for (const TocIndex& x : m->indices) SplitTocFileAt(m, x.address * kTocFrameSamples);
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        TocLine l = lines[i];
        if (used[i]) continue;
        l.at = 0;
        if (!MatchTocKeyword(l, "PAUSE")) continue;
        uint32_t at = 0;
        if (!AtAddress(l, false, &at, msgs) || !LineEnds(l, msgs)) return fail();
        used[i] = true;
        // The pause belongs to the next index: that index's pause reaches back to it.
        auto next = std::find_if(m->indices.begin(), m->indices.end(), [&](const TocIndex& x) { return x.address > at; });
        // A pause at or behind the last index has nothing to belong to, and the whole TOC is
        // refused.
        if (next == m->indices.end()) {
            Say(msgs, kMsgPause, kCaptionError, {l.number});
            return fail();
        }
        // With an index at 1000 and a pause at 850, a further PAUSE at 900 changes nothing, while
        // one at 800 widens the pause to 200 frames, provided no other index lies between.
        const bool insideAPause = std::any_of(m->indices.begin(), m->indices.end(), [&](const TocIndex& x) {
            return x.address - x.pause < at && at < x.address;
        });
        if (!insideAPause) {
            // This cut must precede the audio test below: that test looks at where files start, so
            // audio running on from before the pause is found because a part now begins at the
            // pause.
            SplitTocFileAt(m, at * kTocFrameSamples);
            // The index moves back over the audio of its pause: that audio is written
            // inside the pause.
            next->pauseHoldsAudio = std::any_of(m->files.begin(), m->files.end(), [&](const TocFile& f) {
                return f.at >= at * kTocFrameSamples && f.at < next->address * kTocFrameSamples;
            });
            next->pause = next->address - at;
            m->pauses.push_back(at);
            // Sub-indices inside the new pause go.
            m->subIndices.erase(std::remove_if(m->subIndices.begin(), m->subIndices.end(),
                                               [&](const TocSubIndex& s) { return s.address >= at && s.address < next->address; }),
                                m->subIndices.end());
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        TocLine l = lines[i];
        if (used[i]) continue;
        l.at = 0;
        if (!MatchTocKeyword(l, "SUBINDEX") && !MatchTocKeyword(l, "SUB-INDEX")) continue;
        TocSubIndex s;
        if (!AtAddress(l, false, &s.address, msgs)) return fail();
        // The title is optional: -1 leaves it empty, and LineEnds then judges what follows.
        const int r = ParseTocString(l, &s.title);
        if (r > 0) return Say(msgs, r, kCaptionError, {l.number}), fail();
        if (!LineEnds(l, msgs)) return fail();
        used[i] = true;
        // The file is cut even if the sub-index is then found to be a duplicate.
        SplitTocFileAt(m, s.address * kTocFrameSamples);
        // A sub-index at an index (or at another sub-index) adds nothing.
        const bool taken =
            std::any_of(m->indices.begin(), m->indices.end(), [&](const TocIndex& x) { return x.address == s.address; }) ||
            std::any_of(m->subIndices.begin(), m->subIndices.end(), [&](const TocSubIndex& o) { return o.address == s.address; });
        if (!taken) {
            // Sorted insertion again; the check on the first sub-index below relies on it.
            auto it = std::find_if(m->subIndices.begin(), m->subIndices.end(),
                                   [&](const TocSubIndex& o) { return o.address > s.address; });
            m->subIndices.insert(it, s);
        }
    }
    // Without any index the disc gets one at its start; entries ahead of the first
    // index leave the TOC without an index at its beginning.
    if (m->indices.empty()) {
        m->indices.push_back(TocIndex{});
    } else if (!m->subIndices.empty() && m->subIndices.front().address < m->indices.front().address - m->indices.front().pause) {
        Say(msgs, kMsgNoIndex, kCaptionError, {});
        return fail();
    }
    // The first index's pause reaches back to the disc start.
    TocIndex& first = m->indices.front();
    // This overrides whatever a PAUSE line gave the first index.
    first.pause = first.address;
    return true;
}

namespace {
// 588 sample frames of 4 bytes, so CD frame and sample frame addresses meet on one scale.
constexpr uint64_t kTocSectorBytes = 2352;
// A quoted TOC string; a quote inside is doubled, as the reader takes two for one.
std::string QuotedTocText(const std::string& s) {
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}
}  // namespace

// Writes the model in the form ParseTocText reads. Header values of 1 for the first track and 0
// for the session mode or last sector are left out.
std::string WriteTocModel(const CdDataList& m, bool withHeader) {
    std::string t;
    if (withHeader) t += std::string(kTocHeaderLine) + "\r\n" + kTocVendorLine + "\r\n";
    if (m.firstTrack != 1) t += "STARTINDEX " + std::to_string(m.firstTrack) + "\r\n";
    if (m.sessionMode == 1) t += "LASTSESSION FIXED\r\n";
    if (m.sessionMode == 2) t += "LASTSESSION OPEN\r\n";
    // Written as a bare number, which the address reader takes as CD frames.
    if (m.lastSector) t += "LASTSECTOR AT " + std::to_string(m.lastSector) + "\r\n";
    if (!m.catalog.empty()) t += "CATALOG " + m.catalog + "\r\n";
    if (!m.title.empty()) t += "TITLE " + QuotedTocText(m.title) + "\r\n";
    // The entries go out in disc order (byte addresses: 2352 a CD frame, 4 a sample
    // frame); an index starts at its pause. At one address an index or sub-index comes
    // before an audio file, as the reader puts them.
    struct Entry {
        uint64_t address;
        int rank;  // 0 index, 1 sub-index, 2 file
        size_t at;
        std::string text;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < m.indices.size(); ++i) {
        const TocIndex& x = m.indices[i];
        const uint32_t pauseAt = x.address >= x.pause ? x.address - x.pause : 0;
        std::string line;
        // PAUSE and INDEX form one entry, so sorting cannot part them. An index at 1000 with a
        // pause of 150 gives PAUSE AT 00:11:25 and INDEX AT 00:13:25, sorted at frame 850.
        if (x.pause) line += "PAUSE AT " + FormatCdFrames(pauseAt) + "\r\n";
        line += "INDEX AT " + FormatCdFrames(x.address);
        if (x.copyProt) line += " COPYPROT";
        if (x.copyGen) line += " COPYGEN";
        if (x.preEmphasis) line += " PREEMPHASIS";
        if (!x.isrc.empty()) line += " ISRC " + x.isrc;
        if (!x.title.empty()) line += " " + QuotedTocText(x.title);
        entries.push_back({static_cast<uint64_t>(pauseAt) * kTocSectorBytes, 0, i, line + "\r\n"});
    }
    for (size_t i = 0; i < m.subIndices.size(); ++i) {
        const TocSubIndex& x = m.subIndices[i];
        std::string line = "SUBINDEX AT " + FormatCdFrames(x.address);
        if (!x.title.empty()) line += " " + QuotedTocText(x.title);
        entries.push_back({static_cast<uint64_t>(x.address) * kTocSectorBytes, 1, i, line + "\r\n"});
    }
    // OFFSET only where no header gives it on reading; FROM and TO when the section
    // is not the whole data.
    for (size_t i = 0; i < m.files.size(); ++i) {
        const TocFile& f = m.files[i];
        // AT is a plain sample frame number, since MM:SS:FF could not express a position inside a
        // CD frame.
        std::string line = "FILE " + QuotedTocText(f.path) + " AT " + std::to_string(f.at);
        if (f.offset && !f.headerKnown) line += " OFFSET " + std::to_string(f.offset);
        // The minimum keeps the unsigned difference from wrapping when the offset lies beyond the
        // end. Offset 44 and end 4044 mean 1000 frames, so a section from 0 to 1000 needs neither
        // word.
        if (f.from || f.to != (f.end - std::min(f.end, f.offset)) / 4)
            line += " FROM " + std::to_string(f.from) + " TO " + std::to_string(f.to);
        if (f.msbFirst) line += " MSBFIRST";
        entries.push_back({static_cast<uint64_t>(f.at) * 4, 2, i, line + "\r\n"});
    }
    // Entries equal in address and rank keep their list order through the position stored with
    // them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.address != b.address) return a.address < b.address;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.at < b.at;
    });
    for (const Entry& e : entries) t += e.text;
    return t;
}

// Turns a project position into a disc address: the start pause is added, the CD start taken off,
// and anything before the disc start becomes 0. At 44.1 kHz with a pause of 88200 samples and no
// offset, position 0 is frame 150.
uint32_t DiscFramesOf(const ProjektInfo* pi, int64_t pos, const TocFromMarkers& o) {
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // The start pause is given at 44.1 kHz; positions are at the project rate.
    const int64_t d = pos + StartPauseAtRate(pi, o.startPause) - o.cdStartOffset;
    return static_cast<uint32_t>(std::max<int64_t>(0, SamplesToCdFrames(rate, d)));
}

// Builds the text in two forms. The stored one carries the header lines and a FILE or LENGTH line
// for ParseTocText; the other has the title and information texts for showing. Both then list
// tracks, sub-indices and pauses from the same marker list.
std::string TocTextFromMarkers(const ProjektInfo* pi, const TocFromMarkers& o) {
    std::string t;
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    auto nameText = [](const MarkerListEntry* m) {
        std::string n = MarkerNameOf(m);
        // Quotes inside marker names are removed here, not doubled as in titles.
        n.erase(std::remove(n.begin(), n.end(), '"'), n.end());
        return n.empty() ? std::string() : " \"" + n + "\"";
    };
    // strnlen bounds the read to the array, so a text filling it without a terminator is still
    // taken correctly.
    const std::string title(pi->pi_CdTitle, strnlen(pi->pi_CdTitle, sizeof pi->pi_CdTitle));
    const std::string catalog(pi->pi_CdTexts[0], strnlen(pi->pi_CdTexts[0], sizeof pi->pi_CdTexts[0]));
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const int32_t cdEnd = GetCdEnd(pi);
    MarkerListEntry* endMarker = FindCdEndMarker(pi);
    // Markers at or behind this point are left out: the end marker if there is one, otherwise the
    // project's length.
    const int32_t limit = endMarker ? endMarker->mle_Start : pi->pi_Length;
    if (o.stored) {
        t += std::string(kTocHeaderLine) + "\r\n" + kTocVendorLine + "\r\n";
        if (pi->pi_CdWord != 1) t += "STARTINDEX " + std::to_string(pi->pi_CdWord) + "\r\n";
        if (!catalog.empty()) t += "CATALOG " + catalog + "\r\n";
        if (!title.empty()) t += "TITLE " + quoted(title) + "\r\n";
        // The programme's length in 44.1 kHz frames (the CD start at the project rate too).
        const int64_t x = (static_cast<int64_t>(cdEnd) - o.cdStartOffset) * 44100 / rate + o.cdStartOffset;
        if (o.onTheFly || !o.audioFile.empty()) {
            int32_t to = RoundToCdFrameAt(44100, x - o.cdStartOffset, 1);
            // A named file is read back with its data: TO stays inside it (the disc
            // writer fills the rest of the last CD frame with silence).
            CdAudioFileInfo info;
            // FileLine refuses a TO beyond the file's data, so the rounded length is cut to what
            // the file holds. Negative lengths become 0 before the unsigned comparison.
            if (!o.onTheFly && ProbeCdAudioFileQuietly(o.audioFile, &info) == 0)
                to = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max(to, 0)), info.dataLength / 4));
            // The fixed on-the-fly name tells FileLine not to probe a file and to take the data
            // end from TO.
            t += "FILE \"" + (o.onTheFly ? std::string(kTocOnTheFlyName) : o.audioFile) + "\" AT " + std::to_string(o.startPause) + " FROM 0 TO " +
                 std::to_string(to) + "\r\n";
            if (pi->pi_Flags & PF_BONUSTRACKS) t += "PAUSE AT 00:00:00\r\n";
        } else {
            const int32_t length = RoundToCdFrameAt(44100, o.startPause + x - o.cdStartOffset, 1);
            // ParseTocText has no keyword for LENGTH and passes over this line.
            t += "LENGTH " + FormatCdFrames(static_cast<uint32_t>(length / kCdFrameSamples)) + "\r\n";
        }
    } else {
        if (!title.empty()) t += "TITLE " + quoted(title) + "\r\n";
        for (const auto& [key, value] : o.infoTexts)
            if (!value.empty()) t += key + " " + quoted(value) + "\r\n";
    }
    // In this mode the INDEX lines show each track's length in place of its position.
    const bool lengths = !o.stored && o.pauseMode == 2 && !o.tocPrinter;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!IsCdTrackMarker(m) || m->mle_Start >= limit) continue;
        uint32_t frames = DiscFramesOf(pi, m->mle_Start, o);
        if (lengths) {
            const int32_t next = NextCdTrackPosition(pi, m->mle_Start, 1);
            // A next position that is not behind this track gives length 0, not a negative count.
            frames = static_cast<uint32_t>(SamplesToCdFrames(rate, std::max<int32_t>(0, next - m->mle_Start)));
        }
        t += "INDEX AT " + FormatCdFrames(frames);
        if (m->mle_Flags & MLE_COPYPROT) t += " COPYPROT";
        if (m->mle_Flags & MLE_COPYGEN) t += " COPYGEN";
        if (m->mle_Flags & MLE_PREEMPHASIS) t += " PREEMPHASIS";
        if (*MarkerIsrc(m)) t += std::string(" ISRC ") + MarkerIsrc(m);
        t += nameText(m) + "\r\n";
    }
    // Sub-indices and pauses get loops of their own, so the lines come grouped by kind; the
    // reader's separate passes do not need them interleaved. Both show disc positions even when
    // the tracks show lengths.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdIndexMarker(m) && m->mle_Start < limit)
            t += "SUBINDEX AT " + FormatCdFrames(DiscFramesOf(pi, m->mle_Start, o)) + nameText(m) + "\r\n";
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdPauseMarker(m) && m->mle_Start < limit) {
            // Pauses stand on the grid: a pause between frames goes to the next frame;
            // one on a frame keeps it, so that writing and reading give it back.
            const int64_t d = static_cast<int64_t>(m->mle_Start) + StartPauseAtRate(pi, o.startPause) - o.cdStartOffset;
            int64_t frames = SamplesToCdFrames(rate, d);
            // Cross-multiplying tests exactly whether the position lies on a frame. At 44.1 kHz,
            // 1176 samples are frame 2 and stay there, while 1000 samples lie between 1 and 2 and
            // go to 2.
            if (frames * rate != d * 75) ++frames;
            t += "PAUSE AT " + FormatCdFrames(static_cast<uint32_t>(std::max<int64_t>(0, frames))) + "\r\n";
        }
    return t;
}
