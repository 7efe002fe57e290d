// Edit-list import. The file is outside input: lines are read into a bounded
// buffer, every field is range-checked before it reaches a record, and source
// paths only ever open regular files as wave projects. Lines that cannot be used
// are collected with the reason and shown together at the end.
#include "storage/open/EdlImport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/files/OpenFailure.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/system/System.h"
#include "platform/os/system/MemoryBlock.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/LoadSave.h"

using plat::os::EqualsNoCase;

namespace {
EdlImportHooks g_hooks;
int g_importDepth = 0;  // above 0 while an edit list is read: nested edit lists are refused

constexpr size_t kMaxLine = 359;
constexpr size_t kMaxPath = 263, kMaxTrackName = 127, kMaxCurveName = 99, kMaxObjectName = 255, kMaxCdCode = 19,
                 kMaxMarkerName = 127, kMaxWord = 127;
constexpr int32_t kMaxSources = 10000;
constexpr int32_t kMinRate = 1000, kMaxRate = 1000000;
// The longest project, and so the last position an object, curve point or marker
// may take; an object plays its source at least a tenth as fast as it stands (the
// slowest stretch the stretch processing takes).
constexpr int32_t kMaxPosition = 0x78000000;
constexpr double kMinStretch = 0.1;
constexpr int32_t kFixedColumnsVersion = 130;
// Columns of the fixed-column object items from version 1.30 on.
constexpr size_t kColFadeInCurve = 96, kColFadeOut = 129, kColFadeOutCurve = 148, kColName = 181;
constexpr double kMaxVolumeWord = 2147418112.0;
constexpr uint32_t kObjectMuted = 0x200080, kObjectSwitch = 0x4, kObjectCrossfade = 0x100,
                   kObjectCrossfadeUneven = 0x80000000, kFadeInDefault2 = 0x2000000, kFadeOutDefault2 = 0x4000000;
constexpr uint32_t kTrackFlagFromFile = 0x4;
constexpr int32_t kCurveOnBit = 0x1;  // rb_Flags bit of the extension's curve record

const char* const kBanners[] = {"D-Vision Audio Project File Format Version", "TRUV EDL File Format Version",
                                "Qorvane EDL File Format Version"};

std::string Res(int id, const char* fallback) { return LoadResString(id, fallback); }

template <class... A>
std::string Format(int id, const char* fallback, A... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, Res(id, fallback).c_str(), args...);
    return buf;
}

// ASCII letters only: the keywords are ASCII, and the C library's locale-aware
// fold costs a call a character on every line.
bool StartsNoCase(std::string_view line, std::string_view key) {
    if (line.size() < key.size()) return false;
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    for (size_t i = 0; i < key.size(); ++i)
        if (fold(static_cast<unsigned char>(line[i])) != fold(static_cast<unsigned char>(key[i]))) return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Reads the lines of the file through a buffer: a line ends at a line feed,
// carriage returns are dropped, and a line longer than kMaxLine characters is
// kept cut and flagged. A line that lies whole in the buffer (the usual case) is
// handed out where it lies; the view holds until the next line is read.
class LineReader {
public:
    explicit LineReader(MmioHandle h) : h_(h), buf_(new char[kBufferBytes]) {}
    void Rewind() {
        plat::os::MmioSeek(h_, 0, 0);
        pos_ = len_ = 0;
        eof_ = false;
        number_ = 0;
    }
    bool Next(std::string_view* out, bool* tooLong) {
        *tooLong = false;
        // Whole in the buffer, with no carriage return but one before its line feed.
        if (pos_ < len_) {
            const char* from = buf_.get() + pos_;
            const size_t left = static_cast<size_t>(len_ - pos_);
            if (const auto* feed = static_cast<const char*>(std::memchr(from, '\n', left))) {
                size_t n = static_cast<size_t>(feed - from);
                const auto* cr = static_cast<const char*>(std::memchr(from, '\r', n));
                if (cr == feed - 1) --n;
                if ((!cr || cr == feed - 1) && n <= kMaxLine) {
                    *out = std::string_view(from, n);
                    pos_ += static_cast<int64_t>(feed - from) + 1;
                    ++number_;
                    return true;
                }
            }
        }
        line_.clear();
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                const int64_t n = eof_ ? 0 : plat::os::MmioRead(h_, buf_.get(), kBufferBytes);
                if (n <= 0) {
                    eof_ = true;
                    if (any) ++number_;
                    *out = line_;
                    return any;
                }
                pos_ = 0;
                len_ = n;
            }
            any = true;
            // The rest of the line in the buffer, up to its line feed, a run at a time.
            const char* from = buf_.get() + pos_;
            const char* end = buf_.get() + len_;
            const auto* feed = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
            const char* stop = feed ? feed : end;
            Append(&line_, from, stop, tooLong);
            pos_ = stop - buf_.get();
            if (feed) {
                ++pos_;
                ++number_;
                *out = line_;
                return true;
            }
        }
    }
    int64_t Number() const { return number_; }

private:
    static constexpr int64_t kBufferBytes = 256 * 1024;
    // Appends [from, to) without its carriage returns, keeping at most kMaxLine
    // characters of the line.
    static void Append(std::string* line, const char* from, const char* to, bool* tooLong) {
        while (from < to) {
            const auto* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(to - from)));
            const char* stop = cr ? cr : to;
            size_t n = static_cast<size_t>(stop - from);
            const size_t room = kMaxLine - std::min(line->size(), kMaxLine);
            if (n > room) {
                *tooLong = true;
                n = room;
            }
            line->append(from, n);
            from = cr ? cr + 1 : to;
        }
    }

    MmioHandle h_;
    std::unique_ptr<char[]> buf_;
    std::string line_;  // a line put together from pieces
    int64_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    int64_t number_ = 0;
};

// Whether a line counts: empty, blank and "#" lines do not. A line holding a NUL
// byte is not text (a name cut at it would name another file): *nul tells it.
bool Significant(std::string_view line, bool* nul) {
    *nul = !line.empty() && std::memchr(line.data(), '\0', line.size()) != nullptr;
    if (line.empty() || line[0] == '#') return false;
    return std::any_of(line.begin(), line.end(), [](char c) { return !IsBlank(c); });
}

// A UTF-8 byte-order mark before the first line is not part of it.
void DropByteOrderMark(std::string_view* line) {
    if (line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->remove_prefix(3);
}

// Whether a line may start with a section keyword ("Gain", "Volume", "Pan",
// "Markerlist", "Sample Rate:", "Source Table Entries:", "Track"): object lines,
// curve points and markers start with a number and are told apart at once.
bool MayBeKeyword(std::string_view line) {
    if (line.empty()) return false;
    switch (line[0] | 0x20) {
        case 'g': case 'v': case 'p': case 'm': case 's': case 't': return true;
        default: return false;
    }
}

// Fields read in order in the manner of sscanf: each read skips blanks and fails
// without consuming anything when its field is not there.
class Fields {
public:
    Fields(std::string_view text, size_t from) : s_(text), p_(std::min(from, text.size())) {}
    bool Int(int32_t* out) {
        Skip();
        size_t q = p_;
        if (q < s_.size() && s_[q] == '+') ++q;
        if (q < s_.size() && s_[q] == '-' && q != p_) return false;
        // Up to 18 digits cannot leave 64 bits: read here. Longer runs go to
        // from_chars, which tells when they do.
        const size_t sign = q < s_.size() && s_[q] == '-' ? 1 : 0;
        size_t d = q + sign;
        const size_t last = std::min(s_.size(), d + 18);
        uint64_t u = 0;
        for (unsigned digit; d < last && (digit = static_cast<unsigned char>(s_[d]) - '0') < 10; ++d) u = u * 10 + digit;
        int64_t v = 0;
        const char* stop = s_.data() + d;
        if (d == q + sign) return false;  // no digit
        if (d < s_.size() && static_cast<unsigned char>(s_[d] - '0') < 10) {
            const auto r = std::from_chars(s_.data() + q, s_.data() + s_.size(), v);
            if (r.ec != std::errc()) return false;
            stop = r.ptr;
        } else {
            v = sign ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
        }
        if (v < INT32_MIN || v > INT32_MAX) return false;
        *out = static_cast<int32_t>(v);
        p_ = static_cast<size_t>(stop - s_.data());
        return true;
    }
    bool Float(double* out) {
        Skip();
        size_t q = p_;
        if (q < s_.size() && s_[q] == '+') ++q;
        if (q < s_.size() && s_[q] == '-' && q != p_) return false;
        double v = 0.0;
        const auto r = std::from_chars(s_.data() + q, s_.data() + s_.size(), v);
        if (r.ec != std::errc() || !std::isfinite(v)) return false;
        *out = v;
        p_ = static_cast<size_t>(r.ptr - s_.data());
        return true;
    }
    // A run of non-blank characters, kept up to `max` of them.
    bool Word(std::string* out, size_t max) {
        Skip();
        const size_t start = p_;
        while (p_ < s_.size() && !IsBlank(s_[p_])) ++p_;
        if (p_ == start) return false;
        out->assign(s_.substr(start, std::min(max, p_ - start)));
        return true;
    }
    // The text between the first double quote from here and the next one (or the
    // end of the line), kept up to `max` characters.
    bool Quoted(std::string* out, size_t max) {
        const size_t open = s_.find('"', p_);
        if (open == std::string_view::npos) return false;
        size_t close = s_.find('"', open + 1);
        const size_t end = close == std::string_view::npos ? s_.size() : close;
        out->assign(s_.substr(open + 1, std::min(max, end - open - 1)));
        p_ = close == std::string_view::npos ? s_.size() : close + 1;
        return true;
    }
    bool AtEnd() {
        Skip();
        return p_ >= s_.size();
    }
private:
    void Skip() {
        while (p_ < s_.size() && IsBlank(s_[p_])) ++p_;
    }
    std::string_view s_;
    size_t p_;
};

int32_t Trunc32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// 65535 x 10^(dB / 20): the linear gain word of a level in dB, at most the
// largest volume word.
double GainWord(double dB) { return std::min(65535.0 * std::pow(10.0, dB / 20.0), kMaxVolumeWord); }

// A fade-curve name names a file in the fade-curve folder: no folders, no drive.
bool PlainCurveName(const std::string& name) {
    return name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

// One object line: up to sixteen fields.
struct ObjectLine {
    int32_t count = 0;
    int32_t source = 0, track = 0, playIn = 0, playOut = 0, recordIn = 0, recordOut = 0;
    double gain = 0.0;
    int32_t mute = 0, option = 0, fadeIn = 0, fadeInValue = 0, fadeOut = 0, fadeOutValue = 0;
    std::string fadeInCurve, fadeOutCurve, name;
    bool unreadField = false;  // a field was present but could not be read
};

// The fixed-column items from version 1.30 on: each item from its column (beyond
// the line's end it is missing).
bool QuotedAt(std::string_view line, size_t column, std::string* out, size_t max) {
    if (column >= line.size()) return false;
    Fields f(line, column);
    return f.Quoted(out, max);
}

ObjectLine ParseObjectLine(std::string_view line, int32_t version) {
    ObjectLine o;
    Fields f(line, 0);
    int32_t* ints[6] = {&o.source, &o.track, &o.playIn, &o.playOut, &o.recordIn, &o.recordOut};
    for (int32_t* v : ints) {
        if (!f.Int(v)) {
            o.unreadField = !f.AtEnd();
            return o;
        }
        ++o.count;
    }
    auto step = [&](bool ok) {
        if (ok) ++o.count;
        return ok;
    };
    if (!step(f.Float(&o.gain)) || !step(f.Int(&o.mute)) || !step(f.Int(&o.option)) || !step(f.Int(&o.fadeIn)) ||
        !step(f.Int(&o.fadeInValue))) {
        o.unreadField = !f.AtEnd();
        return o;
    }
    if (version >= kFixedColumnsVersion) {
        if (!step(QuotedAt(line, kColFadeInCurve, &o.fadeInCurve, kMaxCurveName))) return o;
        if (kColFadeOut >= line.size()) return o;
        Fields g(line, kColFadeOut);
        if (!step(g.Int(&o.fadeOut)) || !step(g.Int(&o.fadeOutValue))) return o;
        if (!step(QuotedAt(line, kColFadeOutCurve, &o.fadeOutCurve, kMaxCurveName))) return o;
        step(QuotedAt(line, kColName, &o.name, kMaxObjectName));
        return o;
    }
    if (!step(f.Word(&o.fadeInCurve, kMaxCurveName)) || !step(f.Int(&o.fadeOut)) || !step(f.Int(&o.fadeOutValue)) ||
        !step(f.Word(&o.fadeOutCurve, kMaxCurveName)) || !step(f.Word(&o.name, kMaxObjectName))) {
        o.unreadField = !f.AtEnd();
        return o;
    }
    return o;
}

// A "Track" line: the number, the quoted name and, from version 1.30, two words
// each followed by a number.
struct TrackLine {
    bool numbered = false;
    int32_t number = 0;
    bool named = false;
    std::string name;
    bool switches = false;
    int32_t first = 0, second = 0;
};

TrackLine ParseTrackLine(std::string_view line, int32_t version) {
    TrackLine t;
    Fields f(line, 5);
    t.numbered = f.Int(&t.number);
    if (!t.numbered) return t;
    t.named = f.Quoted(&t.name, kMaxTrackName);
    if (t.named && version >= kFixedColumnsVersion) {
        std::string word;
        t.switches = f.Word(&word, kMaxWord) && f.Int(&t.first) && f.Word(&word, kMaxWord) && f.Int(&t.second);
    }
    return t;
}

bool ValidTrackNumber(int32_t n) { return n >= 1 && n <= kMaxTracks; }

// "Volume for Track n" and "Pan for Track n" (the words without regard to case).
bool ParseCurveKeyword(std::string_view line, std::string_view key, int32_t* track) {
    Fields f(line, key.size());
    std::string w1, w2;
    if (!f.Word(&w1, 8) || !f.Word(&w2, 8) || !EqualsNoCase(w1, "for") || !EqualsNoCase(w2, "Track")) return false;
    return f.Int(track);
}

class Import {
public:
    Import(MmioHandle h, const char* projectName, EdlImportResult* result)
        : reader_(h), name_(projectName ? projectName : ""), r_(*result) {
        // The project goes beside the list it comes from when that folder takes files.
        if (h && !h->path.empty()) {
            const std::string local = h->path.substr(0, h->path.find_last_of('/') + 1);
            if (!local.empty() && plat::os::FolderWritable(local)) listFolder_ = plat::os::ToWindowsPath(local);
        }
    }
    ~Import() { EndRun(); }
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    void Run() {
        refusalsAtStart_ = ThisThreadLockRefusals();
        if (!FirstPass()) return;
        if (rate_ == 0 || trackCount_ == 0) return;
        OpenSources();
        if (Refused() || !CreateProject()) return;
        reader_.Rewind();
        {
            // A long list makes its object records' side records (and the first undo
            // copy's) from a heap grown in large pages.
            std::optional<plat::os::LargeHeapGrowth> growth;
            if (objectLines_ >= kLargeHeapObjects) growth.emplace(kLargeHeapStep);
            SecondPass();
            if (!Refused()) Finish();
        }
        if (Refused()) {
            // A record the list lock kept out of the project: the import fails as a
            // whole (the refusal was shown) rather than answer a project with records
            // missing, and the lines it stopped at are not reported as the list's.
            DropPartlyLoadedProject(pi_);
            pi_ = nullptr;
            r_.project = nullptr;
            r_.errors.clear();
            r_.errorCount = 0;
            return;
        }
        // The sources' problems were found after the first pass: all in file order.
        std::stable_sort(r_.errors.begin(), r_.errors.end(),
                         [](const EdlLineError& a, const EdlLineError& b) { return a.line < b.line; });
    }
    void ShowProblems() const {
        if (r_.errorCount == 0) return;
        std::string text = Res(61502, "Some lines of the edit list could not be used:");
        text += "\n";
        const size_t shown = std::min<size_t>(r_.errors.size(), 12);
        for (size_t i = 0; i < shown; ++i) {
            text += '\n';
            text += Format(61503, "Line %ld: %s", static_cast<long>(r_.errors[i].line), r_.errors[i].text.c_str());
        }
        if (r_.errorCount > static_cast<int64_t>(shown)) {
            text += '\n';
            text += Format(61504, "... and %ld more.", static_cast<long>(r_.errorCount - static_cast<int64_t>(shown)));
        }
        ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
    }

private:
    enum class Section { None, Objects, Gain, Volume, Pan, Markers };

    void Problem(std::string text) { ProblemAt(reader_.Number(), std::move(text)); }
    void ProblemAt(int64_t line, std::string text) {
        ++r_.errorCount;
        if (r_.errors.size() < kMaxEdlErrors) r_.errors.push_back({line, std::move(text)});
    }

    // Banner, sample rate, track count and the source table.
    bool FirstPass() {
        if (GI) {
            ListAccess la(1);
            if (la.Failed()) return false;
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) p->pi_ProjectId = -1;
        }
        std::string_view line;
        bool tooLong = false, banner = false, inTable = false, inObjects = false, nul = false;
        while (reader_.Next(&line, &tooLong)) {
            if (reader_.Number() == 1) DropByteOrderMark(&line);
            if (!Significant(line, &nul)) continue;
            if (!banner) {
                int32_t v = 0;
                if (tooLong || !Banner(line, &v)) {
                    ShowMessage(Res(61500, "Unknown EDL-Format"), MB_OK | MB_ICONEXCLAMATION);
                    return false;
                }
                if (v < 100) {
                    ShowMessage(Res(61501, "Unknown EDL-Version"), MB_OK | MB_ICONEXCLAMATION);
                    return false;
                }
                version_ = v;
                banner = true;
                continue;
            }
            if (tooLong || nul) {
                if (tooLong)
                    Problem(Format(61510, "the line is longer than %d characters", static_cast<int>(kMaxLine)));
                else
                    Problem(Res(61533, "the line holds a NUL byte"));
                if (inTable) ++sources_;  // it still takes its source number
                continue;
            }
            // Object lines are counted (as the second pass finds them) so that their
            // records can be made at once.
            if (!MayBeKeyword(line)) {
                if (inObjects)
                    ++objectLines_;
                else if (inTable)
                    SourceEntry(line);
                continue;
            }
            if (StartsNoCase(line, "Gain") || StartsNoCase(line, "Volume") || StartsNoCase(line, "Pan") ||
                StartsNoCase(line, "Markerlist") || StartsNoCase(line, "Source Table Entries:") ||
                StartsNoCase(line, "Sample Rate:"))
                inObjects = false;
            else if (inObjects && !StartsNoCase(line, "Track"))
                ++objectLines_;
            if (StartsNoCase(line, "Sample Rate:")) {
                Fields f(line, 12);
                int32_t rate = 0;
                if (f.Int(&rate) && rate >= kMinRate && rate <= kMaxRate)
                    rate_ = rate;
                else
                    Problem(Format(61511, "the sample rate is missing or outside %d to %d", kMinRate, kMaxRate));
            } else if (StartsNoCase(line, "Track")) {
                inTable = false;
                inObjects = true;
                const TrackLine t = ParseTrackLine(line, version_);
                if (t.numbered && ValidTrackNumber(t.number))
                    trackCount_ = std::max(trackCount_, t.number);
                else
                    Problem(Format(61516, "the track number is missing or outside 1 to %d", kMaxTracks));
            } else if (StartsNoCase(line, "Source Table Entries:")) {
                inTable = true;
            } else if (inTable) {
                SourceEntry(line);
            }
        }
        return true;
    }

    // The sources are opened (and their peak files made) only for an edit list that
    // makes a project: one with a sample rate and tracks.
    void OpenSources() {
        for (size_t at = 0; at < pending_.size(); ++at) {
            const PendingSource& src = pending_[at];
            ProjektInfo* p = nullptr;
            // Only regular files are opened (never a device, pipe or folder).
            if (plat::os::FileSizeWin(src.path) >= 0) {
                AudioFileHooks& ah = GetAudioFileHooks();
                p = ah.openFileByType
                        ? ah.openFileByType(src.path.c_str(), 0x40000)
                        : OpenWaveProjekt(src.path.c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
            }
            if (!p || p->pi_Kind != 1) {
                std::string text = Format(61514, "the audio file \"%s\" cannot be opened", src.path.c_str());
                const std::string why = LastOpenFailure(src.path);
                if (!p && !why.empty()) text += ": " + why;
                ProblemAt(src.line, std::move(text));
                // With no descriptor left the rest cannot open either: the limit that
                // stops the list is named once, with the number of files it needs.
                const std::string any = LastOpenFailure();
                if (!p && (any == std::strerror(EMFILE) || any == std::strerror(ENFILE))) {
                    ProblemAt(src.line, "the list's " + std::to_string(pending_.size()) +
                                            " sources are each open while it plays (one file a source, and a peak file "
                                            "while it is made): " + plat::os::OpenFileLimitText() + "; the " +
                                            std::to_string(pending_.size() - at - 1) + " sources after this one are not opened");
                    break;
                }
                continue;
            }
            p->pi_ProjectId = src.number;
            if (table_.size() <= static_cast<size_t>(src.number)) table_.resize(static_cast<size_t>(src.number) + 1, nullptr);
            table_[static_cast<size_t>(src.number)] = p;
        }
        pending_.clear();
    }

    static bool Banner(std::string_view line, int32_t* v) {
        for (const char* b : kBanners) {
            const size_t n = std::strlen(b);
            if (line.compare(0, n, b) != 0) continue;
            Fields f(line, n);
            // The version is read as a 32-bit float and scaled in float.
            double version = 0.0;
            if (!f.Float(&version)) {
                *v = 0;
                return true;
            }
            const float scaled = static_cast<float>(std::clamp(version, 0.0, 1.0e6)) * 100.0f;
            *v = Trunc32(static_cast<double>(scaled) + 0.5);
            return true;
        }
        return false;
    }

    void SourceEntry(std::string_view line) {
        const int32_t number = ++sources_;
        if (number > kMaxSources) {
            if (number == kMaxSources + 1) Problem(Format(61529, "more than %d sources", kMaxSources));
            return;
        }
        std::string path;
        Fields f(line, 0);
        if (!f.Quoted(&path, kMaxPath + 1)) {
            Problem(Res(61512, "the source entry has no path in double quotes"));
            return;
        }
        if (path.size() > kMaxPath) {
            Problem(Format(61513, "the source path is longer than %d characters", static_cast<int>(kMaxPath)));
            return;
        }
        if (IsEditListName(nullptr, path.c_str())) {
            Problem(Res(61515, "an edit list cannot be a source of an edit list"));
            return;
        }
        pending_.push_back({number, reader_.Number(), std::move(path)});
    }

    bool AnyStereoSource() const {
        for (ProjektInfo* p : table_) {
            const SampleInfo* first = p ? HeadOf<SampleInfo>(&p->pi_TrackList) : nullptr;
            if (first && (first->si_Channels >= 2 || (first->si_Flags & SF_STEREO))) return true;
        }
        return false;
    }

    bool CreateProject() {
        AudioFileHooks& ah = GetAudioFileHooks();
        const std::string folder = !listFolder_.empty() ? listFolder_
                                   : ah.folderForKind   ? ah.folderForKind(40)
                                                        : std::string(GetAudioFolder());
        std::string name = name_;
        SetFileExtension(&name, ".VIP", 1);
        ProjektRequest req{};
        SampleRequest& sr = req.pr_Sample;
        sr.sr_Length = 10000;
        sr.sr_Bits = 16;
        // A list with a two-channel source makes a stereo project: stereo objects on
        // mono tracks could never be moved or copied (the arrangement refuses them).
        sr.sr_Flags = SF_RAM | (AnyStereoSource() ? SF_STEREO : 0u);
        sr.sr_Tracks = trackCount_;
        sr.sr_Kind = 2;
        sr.sr_Name = name.c_str();
        sr.sr_Folder = folder.c_str();
        req.pr_RequestWord = 1;
        req.pr_SampleRate = rate_;
        req.pr_VisibleTracks = trackCount_;
        req.pr_Template = 9;
        req.pr_Tempo = 120.0;
        req.pr_Resolution = 384;
        pi_ = OpenRequestedProject(&req);
        if (!pi_) return false;
        r_.project = pi_;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi_->pi_TrackList); t; t = NextOf(t)) tracks_.push_back(t);
        trackCount_ = std::min<int32_t>(trackCount_, static_cast<int32_t>(tracks_.size()));
        length_ = std::max(0, pi_->pi_Length);
        if (g_hooks.prepareProject) g_hooks.prepareProject(pi_);
        return true;
    }

    void SecondPass() {
        std::string_view line;
        bool tooLong = false, banner = false, nul = false;
        Section section = Section::None;
        SampleInfo* curveTrack = nullptr;
        // Objects this reader places itself take the list lock a run of lines at a
        // time: the record pool, the track's list and the source's user count then
        // each take it as a nested hold.
        const bool ownPlacing = !GetAudioFileHooks().insertWaveObject;
        int32_t runLeft = 0;
        while (reader_.Next(&line, &tooLong)) {
            // Over-long lines and lines with a NUL byte were reported in the first pass.
            if (!Significant(line, &nul) || tooLong || nul) continue;
            if (!banner) {
                banner = true;
                continue;
            }
            if (!MayBeKeyword(line)) {
                if (section == Section::Objects && ownPlacing && --runLeft < 0) {
                    EndRun();
                    runHeld_ = AcquireEngineLock(kListAccess);
                    runLeft = kLockRun - 1;
                }
                SectionLine(section, line, curveTrack);
                if (Refused()) break;
                continue;
            }
            EndRun();
            runLeft = 0;
            if (StartsNoCase(line, "Track")) {
                TrackHeader(line);
                section = Section::Objects;
                continue;
            }
            if (StartsNoCase(line, "Gain")) {
                section = Section::Gain;
                continue;
            }
            if (StartsNoCase(line, "Volume") || StartsNoCase(line, "Pan")) {
                const bool volume = StartsNoCase(line, "Volume");
                int32_t n = 0;
                section = Section::None;
                if (!ParseCurveKeyword(line, volume ? "Volume" : "Pan", &n)) {
                    Problem(Res(61525, "the curve line is not \"Volume for Track n\" or \"Pan for Track n\""));
                } else if (n < 1 || n > trackCount_) {
                    Problem(Format(61526, "the curve's track number %ld is outside 1 to %ld", static_cast<long>(n),
                                   static_cast<long>(trackCount_)));
                } else {
                    section = volume ? Section::Volume : Section::Pan;
                    curveTrack = tracks_[static_cast<size_t>(n - 1)];
                }
                continue;
            }
            if (StartsNoCase(line, "Markerlist")) {
                section = Section::Markers;
                continue;
            }
            if (StartsNoCase(line, "Sample Rate:") || StartsNoCase(line, "Source Table Entries:")) {
                section = Section::None;
                continue;
            }
            SectionLine(section, line, curveTrack);
            if (Refused()) break;
        }
        EndRun();
    }

    // Whether a lock was refused to this import since it began.
    bool Refused() const { return ThisThreadLockRefusals() != refusalsAtStart_; }

    void EndRun() {
        if (runHeld_) ReleaseEngineLock(kListAccess);
        runHeld_ = 0;
    }

    // A line of a section's body: an object, a curve point or a marker.
    void SectionLine(Section section, std::string_view line, SampleInfo* curveTrack) {
        switch (section) {
            case Section::Objects:
                // Records for the object lines ahead, made a batch at a time (a
                // list of refused lines makes one batch at most).
                if (objectsSeen_++ % kObjectBatch == 0)
                    ReserveObjectRecords(std::min<int64_t>(kObjectBatch, objectLines_ - objectsSeen_ + 1));
                ObjectEntry(line);
                plat::os::AdviseHeapGrowth();
                break;
            case Section::Volume: CurvePoint(line, curveTrack, true); break;
            case Section::Pan: CurvePoint(line, curveTrack, false); break;
            case Section::Markers: MarkerEntry(line); break;
            case Section::Gain:
            case Section::None: break;
        }
    }

    void TrackHeader(std::string_view line) {
        const TrackLine t = ParseTrackLine(line, version_);
        if (!t.numbered || t.number < 1 || t.number > trackCount_) return;  // reported in the first pass
        SampleInfo* track = tracks_[static_cast<size_t>(t.number - 1)];
        if (t.named) std::snprintf(track->si_TrackName, sizeof track->si_TrackName, "%s", t.name.c_str());
        if (t.switches) {
            if (t.first) track->si_TrackFlags |= kTrackFlagFromFile;
            if (t.second) track->si_TrackFlags |= TF_HIDDEN;
            TrackCurveHooks& hk = GetTrackCurveHooks();
            if (hk.RefreshTrackExtSwitches) {
                hk.RefreshTrackExtSwitches(track);
            } else if (TrackExtInfo* te = GetTrackExtInfo(track, 1)) {
                if (track->si_TrackFlags & TF_HIDDEN)
                    te->te_Flags |= 0x1u;
                else
                    te->te_Flags &= ~0x1u;
            }
        }
    }

    void ObjectEntry(std::string_view line) {
        const ObjectLine o = ParseObjectLine(line, version_);
        if (o.count < 6) {
            Problem(Res(61517, "the object line has fewer than six fields"));
            return;
        }
        if (o.unreadField)
            Problem(Format(61527, "field %d of the object line cannot be read; it and the fields after it are not used",
                           static_cast<int>(o.count + 1)));
        if (o.track < 1) {
            Problem(Format(61518, "the object's track number %ld is below 1", static_cast<long>(o.track)));
            return;
        }
        if (o.track > trackCount_) {
            Problem(Format(61519, "the object's track number %ld is beyond the %ld tracks", static_cast<long>(o.track),
                           static_cast<long>(trackCount_)));
            return;
        }
        ProjektInfo* wave = o.source >= 1 && static_cast<size_t>(o.source) < table_.size()
                                ? table_[static_cast<size_t>(o.source)]
                                : nullptr;
        if (!wave) {
            Problem(Format(61520, "source %ld names no opened audio file", static_cast<long>(o.source)));
            return;
        }
        if (o.playIn < 0 || o.playOut <= o.playIn || o.recordIn < 0 || o.recordOut <= o.recordIn) {
            Problem(Format(61521, "the positions %ld %ld %ld %ld are not two spans from 0 on", static_cast<long>(o.playIn),
                           static_cast<long>(o.playOut), static_cast<long>(o.recordIn), static_cast<long>(o.recordOut)));
            return;
        }
        if (o.playOut > kMaxPosition) {
            Problem(Format(61534, "the object ends at %ld, after the longest project (%ld samples)",
                           static_cast<long>(o.playOut), static_cast<long>(kMaxPosition)));
            return;
        }
        if (static_cast<double>(o.recordOut) - o.recordIn < kMinStretch * (static_cast<double>(o.playOut) - o.playIn)) {
            Problem(Format(61535, "the object stretches %ld source samples over %ld samples (at most 10 times their length)",
                           static_cast<long>(o.recordOut - o.recordIn), static_cast<long>(o.playOut - o.playIn)));
            return;
        }
        if (o.recordOut > wave->pi_Length) {
            Problem(Format(61522, "the record span ends after the end of the audio file (%ld samples)",
                           static_cast<long>(wave->pi_Length)));
            return;
        }
        const bool fadeCurves = o.count >= 15;
        PlayListEntry* e = Place(wave, o.playIn, o.track - 1, o.recordIn, o.recordOut);
        if (!e) {
            Problem(Res(61528, "the object could not be placed"));
            return;
        }
        ++r_.objects;
        e->ple_EdgeSourceStart = o.recordIn;
        e->ple_EdgeSourceEnd = o.recordOut;
        const int64_t recordSpan = static_cast<int64_t>(o.recordOut) - o.recordIn;
        const int64_t playSpan = static_cast<int64_t>(o.playOut) - o.playIn;
        if (recordSpan != playSpan) {
            e->ple_Flags2 = (e->ple_Flags2 & ~0x10u) | 0x20u;
            const float ratio = static_cast<float>(static_cast<double>(recordSpan) / static_cast<double>(playSpan));
            if (g_hooks.setObjectStretch) {
                g_hooks.setObjectStretch(pi_, e, ratio, o.playOut);
            } else {
                // The source span counts project frames: record frames / ratio.
                e->ple_Stretch = ratio;
                e->ple_EndZeit = o.playOut;
                e->ple_SourceStart = Trunc32(o.recordIn / static_cast<double>(ratio));
                e->ple_SourceEnd = Trunc32(static_cast<double>(e->ple_SourceStart) + playSpan);
                e->ple_FadeInEndSource = e->ple_SourceStart;
                e->ple_FadeOutStartSource = e->ple_SourceEnd;
            }
        }
        length_ = std::max(length_, e->ple_EndZeit);
        if (o.count >= 7)
            e->ple_Word3 = o.gain >= -95.0 ? static_cast<int32_t>(std::max(1.0, GainWord(o.gain))) : 0;
        if (o.count >= 8 && o.mute) e->ple_Flags |= kObjectMuted;
        if (o.count >= 9 && o.option) e->ple_Flags |= kObjectSwitch;
        if (fadeCurves) Fades(e, o);
    }

    // The object name of a source: its file name without extension (made once a source).
    const std::string& TitleOf(ProjektInfo* wave) {
        if (wave != titleWave_) {
            titleWave_ = wave;
            title_.clear();
            GetNamePart(wave->pi_Name, &title_);
            SetFileExtension(&title_, "", 1);
            if (!title_.empty() && title_.back() == '.') title_.pop_back();
        }
        return title_;
    }

    // The wave project's span [recordIn, recordOut) as an object at `position` on
    // track `index`, through the engine's object insertion when it is installed.
    PlayListEntry* Place(ProjektInfo* wave, int32_t position, int32_t index, int32_t recordIn, int32_t recordOut) {
        if (GI) GI->gi_CurrentProject = wave;
        wave->pi_CurrentRange = nullptr;
        wave->pi_RangeInfo.ri_Left = recordIn;
        wave->pi_RangeInfo.ri_Right = recordOut;
        AudioFileHooks& ah = GetAudioFileHooks();
        if (ah.insertWaveObject) return ah.insertWaveObject(pi_, wave, position, index, 0);
        SampleInfo* track = tracks_[static_cast<size_t>(index)];
        SampleInfo* source = HeadOf<SampleInfo>(&wave->pi_TrackList);
        if (!source) return nullptr;
        // The list lock is held from the record's making to its linking (the
        // pool's own hold inside is then a nested one), here or by the run of lines.
        ListAccess la(runHeld_ ? 0 : 1);
        if (la.Failed()) return nullptr;
        PlayListEntry* e = CreatePlayListEntry("EdlImport", __LINE__, PLE_OBJECT);
        if (!e) return nullptr;
        e->ple_Sample = source;
        e->ple_Source = wave;
        e->ple_SourceStart = recordIn;
        e->ple_SourceEnd = recordOut;
        e->ple_StartZeit = position;
        e->ple_EndZeit = Trunc32(static_cast<double>(position) + (static_cast<double>(recordOut) - recordIn));
        e->ple_ColourWord = 0x804000;
        e->ple_Colour = 0xC0C0C0;
        e->ple_Flags2 = 0x100000;
        e->ple_EdgeStart = position;  // the edges copy the arrangement span
        e->ple_EdgeEnd = e->ple_EndZeit;
        e->ple_FadeInEndSource = recordIn;
        e->ple_FadeOutStartSource = recordOut;
        if (wave->pi_SampleRate > 0 && pi_->pi_SampleRate > 0 && wave->pi_SampleRate != pi_->pi_SampleRate) {
            // A file of another rate plays at the project's rate: its source
            // positions count project frames (file frames / r).
            const float r = static_cast<float>(wave->pi_SampleRate) / static_cast<float>(pi_->pi_SampleRate);
            e->ple_Stretch = r;
            e->ple_SourceStart = e->ple_FadeInEndSource = Trunc32(recordIn / static_cast<double>(r));
            e->ple_SourceEnd = e->ple_FadeOutStartSource = Trunc32(recordOut / static_cast<double>(r));
            e->ple_EndZeit = Trunc32(static_cast<double>(position) + (recordOut - recordIn) / static_cast<double>(r));
            e->ple_EdgeEnd = e->ple_EndZeit;
            e->ple_Flags2 = (e->ple_Flags2 & ~0x10u) | 0x20u;
        }
        SetObjectName(e, TitleOf(wave).c_str());
        LockSample(source);
        PlayListEntry* pred = TailOf<PlayListEntry>(&track->si_ObjectList);
        while (pred && pred->ple_StartZeit >= position) pred = PrevOf(pred);
        InsertNode(&track->si_ObjectList, &e->node, pred ? &pred->node : nullptr, &track->si_Objects);
        return e;
    }

    void Fades(PlayListEntry* e, const ObjectLine& o) {
        e->ple_FadeIn = std::max(0, o.fadeIn);
        e->ple_FadeOut = std::max(0, o.fadeOut);
        const int64_t start = e->ple_StartZeit, end = e->ple_EndZeit;
        if (end - e->ple_FadeOut < start + e->ple_FadeIn) e->ple_FadeIn = e->ple_FadeOut = static_cast<int32_t>((end - start) / 2);
        e->ple_Halves[0] = static_cast<int16_t>(std::clamp(o.fadeInValue, -200, 200));
        e->ple_Halves[1] = static_cast<int16_t>(std::clamp(o.fadeOutValue, -200, 200));
        FadeCurve(e, o.fadeInCurve, kFadeInDefault2, 2);
        FadeCurve(e, o.fadeOutCurve, kFadeOutDefault2, 3);
        if (g_hooks.updateObjectGeometry) g_hooks.updateObjectGeometry(e);
        MarkCrossfade(PrevOf(e), e);
        MarkCrossfade(e, NextOf(e));
        SetObjectName(e, o.count >= 16 ? o.name.c_str() : "");
    }

    void FadeCurve(PlayListEntry* e, const std::string& name, uint32_t default2, int32_t paramId) {
        if (name.empty() || name == "*default") return;
        if (name == "*default2") {
            e->ple_Flags |= default2;
            return;
        }
        if (!PlainCurveName(name)) {
            Problem(Format(61523, "the fade curve name \"%s\" holds a folder or drive; the curve is not loaded",
                           name.c_str()));
            return;
        }
        if (g_hooks.loadFadeCurve) g_hooks.loadFadeCurve(e, name.c_str(), paramId);
    }

    // The later of two neighbouring objects is marked as cross-faded when the first
    // ends after it starts, and as unevenly cross-faded when the fades do not meet.
    static void MarkCrossfade(PlayListEntry* first, PlayListEntry* second) {
        if (!first || !second || first->ple_EndZeit <= second->ple_StartZeit) return;
        second->ple_Flags |= kObjectCrossfade;
        if (first->ple_FadeOut != second->ple_FadeIn ||
            static_cast<int64_t>(first->ple_EndZeit) - first->ple_FadeOut != second->ple_StartZeit)
            second->ple_Flags |= kObjectCrossfadeUneven;
    }

    void CurvePoint(std::string_view line, SampleInfo* track, bool volume) {
        Fields f(line, 0);
        int32_t position = 0;
        double value = 0.0;
        if (!f.Int(&position) || !f.Float(&value) || position < 0) {
            Problem(Res(61524, "the curve point needs a position of at least 0 and a value"));
            return;
        }
        if (position > kMaxPosition) {
            Problem(Format(61536, "the position %ld lies after the longest project (%ld samples)",
                           static_cast<long>(position), static_cast<long>(kMaxPosition)));
            return;
        }
        const int32_t slot = volume ? kCurveVolume : kCurvePan;
        int32_t point;
        if (volume) {
            track->si_TrackFlags |= TF_VOLUMECURVE;
            point = Trunc32(GainWord(value) - 32768.0);
        } else {
            track->si_TrackFlags |= TF_PANCURVE;
            point = Trunc32((std::clamp(value, 0.0, 2.0) - 1.0) * 32768.0);
        }
        if (track->si_Curves[slot].tc_PointCount == 0) {
            if (volume)
                track->si_MixChannel.mc_Volume = point;
            else
                track->si_MixChannel.mc_Pan = -point;
        }
        SetCurvePoint(track, position, point, 0, slot, 1);
        length_ = std::max(length_, position);
    }

    void MarkerEntry(std::string_view line) {
        Fields f(line, 0);
        int32_t position = 0, type = 0, copy = 0, emphasis = 0;
        if (!f.Int(&position) || !f.Int(&type) || position < 0) {
            Problem(Res(61530, "the marker line needs a position of at least 0 and a type"));
            return;
        }
        if (position > kMaxPosition) {
            Problem(Format(61536, "the position %ld lies after the longest project (%ld samples)",
                           static_cast<long>(position), static_cast<long>(kMaxPosition)));
            return;
        }
        std::string code, name;
        if (type == 1 && (!f.Int(&copy) || !f.Int(&emphasis) || !f.Quoted(&code, kMaxCdCode))) {
            Problem(Res(61531, "the CD track marker needs two numbers and a CD code in double quotes"));
            return;
        }
        f.Quoted(&name, kMaxMarkerName);
        MarkerListEntry* m = AddMarker(position, name.c_str());
        if (!m) {
            Problem(Res(61532, "the marker could not be made"));
            return;
        }
        switch (type) {
            case 1:
                m->mle_Flags |= MLE_CDTRACK;
                if (copy) m->mle_Flags |= 0x800000;
                if (emphasis) m->mle_Flags |= 0x1000000;
                std::memset(m->mle_CdData, 0, sizeof m->mle_CdData);
                std::memcpy(m->mle_CdData, code.data(), std::min(code.size(), sizeof m->mle_CdData - 1));
                break;
            case 2: m->mle_Flags |= MLE_CDINDEX; break;
            case 3: m->mle_Flags |= MLE_CDPAUSE; break;
            case 4: m->mle_Flags |= 0x1000; break;
            default: break;
        }
    }

    MarkerListEntry* AddMarker(int32_t position, const char* name) {
        if (g_hooks.newCursorEntry) {
            MarkerListEntry* m = g_hooks.newCursorEntry(pi_, position, position, name);
            if (m) SetMarkerKindByName(m);
            return m;
        }
        // The lock first: a marker made without it would be left out of every list.
        ListAccess la(1);
        if (la.Failed()) return nullptr;
        MarkerListEntry* m = CreateMarkerListEntry("EdlImport", __LINE__);
        if (!m) return nullptr;
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = position;
        SetMarkerName(m, name);
        SetMarkerKindByName(m);
        EngineList* list = &pi_->pi_MarkerLists[0];
        MarkerListEntry* pred = TailOf<MarkerListEntry>(list);
        while (pred && pred->mle_Start > position) pred = PrevOf(pred);
        InsertNode(list, &m->node, pred ? &pred->node : nullptr, &pi_->pi_MarkerCounts[0]);
        return m;
    }

    // A curve left with a single point is no curve: the point's value is already
    // the mixer's, so the point and the switch go. With more points the
    // extension's curve record is switched on.
    static void SettleCurve(SampleInfo* track, uint32_t flag, int32_t slot) {
        if (!(track->si_TrackFlags & flag)) return;
        TrackCurve& c = track->si_Curves[slot];
        TrackExtInfo* te = GetTrackExtInfo(track, 1);
        if (c.tc_PointCount == 1) {
            RemoveCurvePoint(&c, HeadOf<RubberListEntry>(&c.tc_Points));
            track->si_TrackFlags &= ~flag;
            if (TrackExtParts* parts = GetTrackExtParts(te, 0)) parts->te_Curves[slot].rb_Flags &= ~kCurveOnBit;
        } else if (c.tc_PointCount > 1) {
            if (TrackExtParts* parts = GetTrackExtParts(te, 1)) parts->te_Curves[slot].rb_Flags |= kCurveOnBit;
        }
    }

    void Finish() {
        for (SampleInfo* t : tracks_) {
            SettleCurve(t, TF_VOLUMECURVE, kCurveVolume);
            SettleCurve(t, TF_PANCURVE, kCurvePan);
        }
        if (g_hooks.finishProject)
            g_hooks.finishProject(pi_, length_);
        else
            pi_->pi_Length = length_;
        // The imported arrangement is the project's first undo state, as a loaded
        // project's is: the first edit can be undone back to it. The copy keeps the
        // objects packed until that edit.
        CreateFirstUndoProjekt(pi_, 0, 0, 562);
    }

    LineReader reader_;
    std::string name_;
    std::string listFolder_;  // the list's folder (Windows form), empty when it takes no files
    EdlImportResult& r_;
    int32_t version_ = 0;
    int32_t rate_ = 0;
    int32_t trackCount_ = 0;
    int32_t sources_ = 0;
    int64_t objectLines_ = 0;  // counted in the first pass
    int64_t objectsSeen_ = 0;   // in the second
    static constexpr int64_t kObjectBatch = 65536;
    static constexpr int32_t kLockRun = 256;
    int runHeld_ = 0;  // 1 while the list lock is held over a run of object lines
    int32_t refusalsAtStart_ = 0;
    static constexpr int64_t kLargeHeapObjects = 16384;
    static constexpr size_t kLargeHeapStep = size_t{32} << 20;
    std::vector<ProjektInfo*> table_;  // source number -> the wave project opened for it
    struct PendingSource {
        int32_t number;
        int64_t line;
        std::string path;
    };
    std::vector<PendingSource> pending_;  // the source table, opened once the list makes a project
    ProjektInfo* pi_ = nullptr;
    std::vector<SampleInfo*> tracks_;
    int32_t length_ = 0;
    ProjektInfo* titleWave_ = nullptr;  // the source whose title_ is made
    std::string title_;
};
}  // namespace

EdlImportHooks& GetEdlImportHooks() { return g_hooks; }

int IsEditListName(ProjektInfo* pi, const char* name) {
    (void)pi;
    if (!name) return 0;
    const size_t n = std::strlen(name);
    return n >= 4 && EqualsNoCase(std::string(name + n - 4), ".EDL") ? 1 : 0;
}

void SetMarkerKindByName(MarkerListEntry* m) {
    if (!m || !m->mle_Name || !m->mle_Name[0]) return;
    if (EqualsNoCase(m->mle_Name, "Bar")) {
        m->mle_Flags = (m->mle_Flags | MLE_BAR) & ~MLE_QUARTER;
    } else if (EqualsNoCase(m->mle_Name, "Quar")) {
        m->mle_Flags = (m->mle_Flags | MLE_QUARTER) & ~MLE_BAR;
    }
}

int ReadEdlFile(MmioHandle h, const char* projectName, EdlImportResult* result) {
    EdlImportResult local;
    EdlImportResult& r = result ? *result : local;
    r = EdlImportResult();
    if (!h || g_importDepth > 0) return 1;
    ++g_importDepth;
    plat::os::MmioSeek(h, 0, 0);
    Import import(h, projectName, &r);
    import.Run();
    import.ShowProblems();
    --g_importDepth;
    return 1;
}

int ImportEdlFile(const char* pathIn) {
    if (g_importDepth > 0) return 1;
    std::string path = pathIn ? pathIn : "";
    if (path.empty()) {
        AudioFileHooks& ah = GetAudioFileHooks();
        const std::string folder = ah.folderForKind ? ah.folderForKind(40) : std::string(GetAudioFolder());
        JoinPath(folder, "*.edl", &path);
        const std::string title = LoadResString(21272, "Load Virtual Project ...");
        const std::string filter = LoadResString(351, "EDL Files  (*.edl)|*.edl|All Files (*.*)|*.*||");
        if (ah.askFileName && !ah.askFileName(title.c_str(), filter.c_str(), 0, &path)) return 0;
        SetFileExtension(&path, ".EDL", 0);
    }
    std::string name;
    GetNamePart(path, &name);
    const std::string ext = GetExtension(name);
    name.resize(name.size() - ext.size());
    if (plat::os::FileSizeWin(path) < 0) return 1;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return 1;
    ReadEdlFile(h, name.c_str());
    CloseWaveFile(h);
    return 1;
}

namespace {
// A word of an object line: blanks would end it early.
std::string EdlWord(const char* text, const char* empty) {
    std::string w = text && *text ? text : empty;
    for (char& c : w)
        if (IsBlank(c) || c == '"') c = '_';
    return w.substr(0, kMaxObjectName);
}
std::string EdlQuoted(const char* text, size_t max) {
    std::string q = text ? text : "";
    q.erase(std::remove(q.begin(), q.end(), '"'), q.end());
    return q.substr(0, max);
}
const char* FadeCurveWord(const PlayListEntry* o, uint32_t default2) { return (o->ple_Flags & default2) ? "*default2" : "*default"; }
}  // namespace

int WriteEdlFile(ProjektInfo* vip, const std::string& path, std::string* problem) {
    auto fail = [problem](const std::string& why) {
        if (problem) *problem = why;
        return 0;
    };
    if (!vip || vip->pi_Kind != 2) return fail("Only a virtual project is written as an edit list.");
    // The source table: each wave project once, numbered from 1 in order of use.
    std::vector<ProjektInfo*> sources;
    auto sourceNumber = [&](ProjektInfo* w) {
        const auto it = std::find(sources.begin(), sources.end(), w);
        if (it != sources.end()) return static_cast<int32_t>(it - sources.begin()) + 1;
        sources.push_back(w);
        return static_cast<int32_t>(sources.size());
    };
    std::string objects;
    int32_t trackCount = 0;
    char line[512];
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) {
        ++trackCount;
        std::snprintf(line, sizeof line, "Track %d \"%s\"\n", static_cast<int>(trackCount),
                      EdlQuoted(t->si_TrackName, kMaxTrackName).c_str());
        objects += line;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !o->ple_Source || o->ple_Source->pi_Kind != 1) continue;
            // Record positions count the file's frames: the object's source span times
            // its stretch.
            const double stretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0;
            const int64_t recordIn = std::llround(o->ple_SourceStart * stretch);
            const int64_t recordOut = std::llround(o->ple_SourceEnd * stretch);
            const int32_t volume = ple_Volume(o);
            const double gain = volume > 0 ? 20.0 * std::log10(volume / 65535.0) : -96.0;
            std::snprintf(line, sizeof line, "%d %d %d %d %lld %lld %.4f %d %d %d %d %s %d %d %s %s\n",
                          static_cast<int>(sourceNumber(o->ple_Source)), static_cast<int>(trackCount),
                          static_cast<int>(o->ple_StartZeit), static_cast<int>(o->ple_EndZeit),
                          static_cast<long long>(recordIn), static_cast<long long>(recordOut), gain,
                          (o->ple_Flags & kObjectMuted) ? 1 : 0, (o->ple_Flags & kObjectSwitch) ? 1 : 0,
                          static_cast<int>(o->ple_FadeIn), static_cast<int>(o->ple_Halves[0]),
                          FadeCurveWord(o, kFadeInDefault2), static_cast<int>(o->ple_FadeOut),
                          static_cast<int>(o->ple_Halves[1]), FadeCurveWord(o, kFadeOutDefault2),
                          EdlWord(o->ple_Name, "-").c_str());
            objects += line;
        }
    }
    std::string text = "Qorvane EDL File Format Version 1.00\n";
    std::snprintf(line, sizeof line, "Sample Rate: %d\n", static_cast<int>(vip->pi_SampleRate));
    text += line;
    text += "Source Table Entries:\n";
    for (ProjektInfo* w : sources) text += "\"" + std::string(GetProjektFileName(w)) + "\"\n";
    text += objects;
    text += "Markerlist\n";
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); m; m = NextOf(m)) {
        const std::string name = EdlQuoted(m->mle_Name, kMaxMarkerName);
        if (m->mle_Flags & MLE_CDTRACK) {
            const std::string code(reinterpret_cast<const char*>(m->mle_CdData),
                                   strnlen(reinterpret_cast<const char*>(m->mle_CdData), kMaxCdCode));
            std::snprintf(line, sizeof line, "%d 1 %d %d \"%s\" \"%s\"\n", static_cast<int>(m->mle_Start),
                          (m->mle_Flags & 0x800000) ? 1 : 0, (m->mle_Flags & 0x1000000) ? 1 : 0,
                          EdlQuoted(code.c_str(), kMaxCdCode).c_str(), name.c_str());
        } else {
            const int type = (m->mle_Flags & MLE_CDINDEX) ? 2 : (m->mle_Flags & MLE_CDPAUSE) ? 3 : (m->mle_Flags & 0x1000) ? 4 : 0;
            std::snprintf(line, sizeof line, "%d %d \"%s\"\n", static_cast<int>(m->mle_Start), type, name.c_str());
        }
        text += line;
    }
    if (!plat::os::WriteFileReplacingWin(path, text, false)) return fail(std::strerror(errno));
    return 1;
}
