// The session check and the disc writer of a TOC (see DiscSession.h).
#include "cd/DiscSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cd/BurnMessages.h"
#include "cd/CdRecorder.h"
#include "platform/cdio/RecorderKit.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace kit = plat::cdio;

namespace {
// Bytes in one CD sector, which is 588 stereo frames of 4 bytes. Sections are placed in bytes, TOC
// indices in sectors and TOC files in stereo frames.
constexpr uint64_t kSector = 2352;

uint32_t ReadLe32(const uint8_t* p) { return kit::GetU32(p); }
uint32_t ReadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

std::string MsfText(uint32_t frames) { return FormatCdFrames(frames); }

// Message arguments: digits as numbers, anything else as text.
std::vector<MsgArg> MessageArgs(const std::vector<std::string>& args) {
    std::vector<MsgArg> out;
    for (const std::string& a : args) {
        // Nine digits at most keep the value below 2^32, so the conversion cannot overflow. An
        // empty argument stays text.
        const bool number = !a.empty() && a.size() < 10 && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number) out.emplace_back(static_cast<uint32_t>(std::stoul(a)));
        else out.emplace_back(a);
    }
    return out;
}
}  // namespace

// Finds the samples of a wave file. Returns 0 when found, 22 when this is no wave file and another
// format may be tried, 13 for a broken structure, 5 for a failed read and 6 for audio that is not
// 16-bit stereo PCM at 44100 Hz.
int ProbeWaveHeader(const std::vector<uint8_t>& head, uint64_t size,
                    const std::function<bool(uint64_t, uint8_t*, size_t)>& read, CdAudioFileInfo* info) {
    info->dataLength = info->dataOffset = 0;
    if (size < 12 || head.size() < 12) return 22;
    const bool le = std::memcmp(head.data(), "RIFF", 4) == 0, be = std::memcmp(head.data(), "RIFX", 4) == 0;
    if (!le && !be) return 22;
    if (size == 12) return 22;
    if (std::memcmp(head.data() + 8, "WAVE", 4) != 0) return 13;
    auto u32 = [&](const uint8_t* p) { return be ? ReadBe32(p) : ReadLe32(p); };
    auto u16 = [&](const uint8_t* p) { return be ? ReadBe16(p) : ReadLe16(p); };
    // The chunks end where the header says or where the file does, whichever is first:
    // a cut file does not promise data it lacks.
    const uint64_t declared = static_cast<uint64_t>(u32(head.data() + 4)) + 8;
    const uint64_t limit = declared < size ? declared : size;
    uint64_t at = 12;
    uint8_t chunk[24];
    bool fmt = false;
    // The 24 bytes are the chunk's 8-byte header and the 16 bytes of format fields, so one read is
    // enough to test the format when the chunk turns out to be the right one.
    while (at + 24 <= limit) {
        if (!read(at, chunk, 24)) return 5;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            fmt = true;
            break;
        }
        if (std::memcmp(chunk, "data", 4) == 0) return 13;
        // Chunks are padded to an even length that the length field does not count: 5 bytes take
        // 6, plus 8 for the header, so the next chunk is 14 further on.
        at += ((static_cast<uint64_t>(u32(chunk + 4)) + 1) & ~1ull) + 8;
    }
    if (!fmt || at + 24 > limit) return 13;
    if (u16(chunk + 8) != 1 || u16(chunk + 10) != 2 || u32(chunk + 12) != 44100 || u16(chunk + 22) != 16) return 6;
    at += ((static_cast<uint64_t>(u32(chunk + 4)) + 1) & ~1ull) + 8;
    uint8_t h[8];
    while (at + 8 <= limit) {
        if (!read(at, h, 8)) return 5;
        if (std::memcmp(h, "data", 4) == 0) {
            info->dataOffset = at + 8;
            info->dataLength = u32(h + 4);
            info->bigEndian = false;
            // Samples reaching past the limit make the file a broken one. The fields are zeroed
            // again so that the caller does not see a range that is not there.
            if (info->dataOffset + info->dataLength > limit) {
                info->dataLength = info->dataOffset = 0;
                return 13;
            }
            return 0;
        }
        if (std::memcmp(h, "fmt ", 4) == 0) return 13;
        at += ((static_cast<uint64_t>(u32(h + 4)) + 1) & ~1ull) + 8;
    }
    return 13;
}

// The counterpart of ProbeWaveHeader with the same return values. The format and sample chunks may
// come in either order, so both are gathered over the whole file before anything is judged, and a
// second one of either kind is an error.
int ProbeAiffHeader(const std::vector<uint8_t>& head, uint64_t size,
                    const std::function<bool(uint64_t, uint8_t*, size_t)>& read, CdAudioFileInfo* info) {
    info->dataLength = info->dataOffset = 0;
    if (size < 12 || head.size() < 12) return 22;
    if (std::memcmp(head.data(), "FORM", 4) != 0 || std::memcmp(head.data() + 8, "AIFF", 4) != 0) return 22;
    const uint64_t form = static_cast<uint64_t>(ReadBe32(head.data() + 4)) + 8;
    const uint64_t limit = form < size ? form : size;
    uint64_t at = 12, ssndOffset = 0, dataOffset = 0;
    uint32_t frames = 0;
    bool comm = false, ssnd = false, rate = false;
    uint16_t channels = 0, bits = 0;
    uint8_t h[8];
    while (at + 8 <= limit) {
        if (!read(at, h, 8)) return 5;
        const uint64_t len = ReadBe32(h + 4);
        if (std::memcmp(h, "COMM", 4) == 0) {
            if (comm) return 13;
            uint8_t c[18];
            if (!read(at + 8, c, 18)) return 5;
            channels = ReadBe16(c);
            frames = ReadBe32(c + 2);
            bits = ReadBe16(c + 6);
            static const uint8_t k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
            rate = std::memcmp(c + 8, k44100, 10) == 0;
            comm = true;
        } else if (std::memcmp(h, "SSND", 4) == 0) {
            if (ssnd) return 13;
            uint8_t s[8];
            if (!read(at + 8, s, 8)) return 5;
            ssndOffset = ReadBe32(s);
            // The samples follow the 8-byte chunk header and 8 further bytes, the first four of
            // which give an extra offset that is added below.
            dataOffset = at + 16;
            ssnd = true;
        }
        at += ((len + 1) & ~1ull) + 8;
    }
    if (!comm || !ssnd) return 13;
    if (channels != 2 || bits != 16 || !rate) return 6;
    // A file without frames is accepted, with offset and length left at 0.
    if (frames > 0) {
        info->dataOffset = dataOffset + ssndOffset;
        // The length comes from the frame count, 4 bytes to a stereo frame, and not from the
        // length of the sample chunk.
        info->dataLength = static_cast<uint64_t>(frames) * 4;
        if (info->dataOffset + info->dataLength > limit) {
            info->dataOffset = info->dataLength = 0;
            return 13;
        }
    }
    info->bigEndian = true;
    return 0;
}

void ClearCdAudioFileInfo(CdAudioFileInfo* info) {
    if (info) *info = CdAudioFileInfo{};
}

// Returns 0 or the number of the message that tells the failure, without showing it. The wave
// probe comes first, then the AIFF probe, and a file that neither recognises counts as raw
// samples.
int ProbeCdAudioFileQuietly(const std::string& path, CdAudioFileInfo* info) {
    ClearCdAudioFileInfo(info);
    std::FILE* f = std::fopen(plat::os::ToLocalPath(path).c_str(), "rb");
    if (!f) return 3022;
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    auto read = [&](uint64_t at, uint8_t* to, size_t n) {
        return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(to, 1, n, f) == n;
    };
    std::vector<uint8_t> head(12, 0);
    // A file shorter than 12 bytes is not read. Its zeroed head matches no format, so it ends up
    // as raw audio.
    if (size >= 12 && !read(0, head.data(), 12)) {
        std::fclose(f);
        return 3024;
    }
    int r = ProbeWaveHeader(head, size, read, info);
    int failText = 8682;
    // Only 22 leads on to the AIFF probe. A wave file that is broken or has the wrong format keeps
    // its own error, and `failText` remembers which of the two formats was at fault.
    if (r == 22) {
        r = ProbeAiffHeader(head, size, read, info);
        failText = 8684;
    }
    std::fclose(f);
    if (r == 0) {
        info->hasHeader = true;
        return 0;
    }
    // No known header: the whole file is taken as samples from its first byte, low byte first.
    if (r == 22) {
        info->dataLength = size;
        info->dataOffset = 0;
        info->bigEndian = false;
        info->hasHeader = false;
        return 0;
    }
    return r == 5 ? 3024 : r == 6 ? 8680 : failText;
}

bool ProbeCdAudioFile(const std::string& path, CdAudioFileInfo* info) {
    const int message = ProbeCdAudioFileQuietly(path, info);
    if (message) MsgBox(nullptr, 0x10, 3006, message, 1, {path});
    return message == 0;
}

// Turns the TOC's file entries into byte ranges on the disc, sorted by address. It stops at the
// first file that cannot be used, whose message ProbeCdAudioFile has shown, and `out` then holds
// just the entries before it.
bool BuildCdSections(const CdDataList& toc, bool onTheFly, std::vector<CdAudioSection>* out) {
    out->clear();
    uint64_t next = 0;
    for (const TocFile& f : toc.files) {
        CdAudioSection s;
        // An entry without a position of its own follows directly on the entry before it in the
        // TOC.
        s.address = f.hasAt ? static_cast<uint64_t>(f.at) * 4 : next;
        if (onTheFly || f.path == kTocOnTheFlyName) {
            s.onTheFly = true;
            // An end of 0xFFFFFFFF means up to the end of the data. A render has no file to
            // measure, so its open length becomes 0.
            s.length = f.to == 0xFFFFFFFFu ? 0 : static_cast<uint64_t>(f.to - f.from) * 4;
        } else {
            CdAudioFileInfo info;
            if (!ProbeCdAudioFile(f.path, &info)) return false;
            s.path = f.path;
            s.msbFirst = f.msbFirst || info.bigEndian;
            // The entry's offset is its data offset in the file (the header's, or the
            // one the TOC gives); the data ends where the file's probe says.
            const uint64_t from = static_cast<uint64_t>(f.from) * 4 + f.offset;
            // For example, an entry from frame 588 with a data offset of 44 starts at byte 588 * 4
            // + 44 = 2396 of the file.
            s.fileOffset = from;
            const uint64_t dataEnd = info.dataOffset + info.dataLength;
            // An entry that starts behind the data gets length 0; the plain unsigned difference
            // would wrap to a huge length.
            const uint64_t avail = dataEnd > from ? dataEnd - from : 0;
            s.length = f.to == 0xFFFFFFFFu ? avail : std::min<uint64_t>(avail, static_cast<uint64_t>(f.to - f.from) * 4);
        }
        next = s.address + s.length;
        out->push_back(s);
    }
    // WriteRange walks the sections forward once and TaoCutFits takes the last match, so both rely
    // on this order.
    std::sort(out->begin(), out->end(), [](const CdAudioSection& a, const CdAudioSection& b) { return a.address < b.address; });
    return true;
}

// The end of the last audio or the TOC's last sector, whichever is later, so silence after the
// audio counts as part of the disc.
uint64_t CdDiscWriter::EndBytes() const {
    uint64_t end = 0;
    for (const CdAudioSection& s : *sections_) end = std::max(end, s.address + s.length);
    end = std::max<uint64_t>(end, static_cast<uint64_t>(toc_->lastSector) * kSector);
    return end;
}

// A track's range on the disc begins with its pause, so this is where the pause starts and not
// where the index stands.
std::vector<uint32_t> CdDiscWriter::Starts() const {
    std::vector<uint32_t> out;
    for (const TocIndex& x : toc_->indices) out.push_back(x.address - x.pause);
    return out;
}

// Moves what lies at or after `fromFrame` by `delta` sectors, in the TOC and in the sections
// alike, so that both keep describing the same disc. The sums are signed, so a negative delta
// works: from 1000 by -2, 1000 becomes 998 and 999 stays.
void CdDiscWriter::Shift(uint64_t fromFrame, int64_t delta) {
    auto move = [&](uint32_t& frames) {
        if (frames >= fromFrame) frames = static_cast<uint32_t>(static_cast<int64_t>(frames) + delta);
    };
    // An index is judged by the start of its pause, while the entries below are judged by their
    // own address.
    for (TocIndex& x : toc_->indices) {
        if (x.address - x.pause >= fromFrame) move(x.address);
    }
    for (TocSubIndex& s : toc_->subIndices) move(s.address);
    for (uint32_t& p : toc_->pauses) move(p);
    // File positions count stereo frames, so the test and the distance are both converted with 588
    // to the sector.
    for (TocFile& f : toc_->files)
        if (f.hasAt && f.at / 588 >= fromFrame) f.at = static_cast<uint32_t>(static_cast<int64_t>(f.at) + delta * 588);
    for (CdAudioSection& s : *sections_)
        if (s.address / kSector >= fromFrame) s.address = static_cast<uint64_t>(static_cast<int64_t>(s.address) + delta * 2352);
}

// A track-at-once track gives its last two frames to the link to the next track only
// when the entry just before the next index, its length and its distance to that index
// together, covers more than one frame. The entries between two indices in disc order
// are the index (its pause), its sub-indices (no length) and the audio sections; at
// one address a sub-index comes after the section there.
bool CdDiscWriter::TaoCutFits(size_t i, const std::vector<uint32_t>& starts) const {
    // Needs a following index, since it reads starts[i + 1]; BuildRecord tests that first.
    const uint64_t from = static_cast<uint64_t>(starts[i]) * kSector, next = static_cast<uint64_t>(starts[i + 1]) * kSector;
    uint64_t address = from, length = static_cast<uint64_t>(toc_->indices[i].pause) * kSector;
    for (const CdAudioSection& s : *sections_)
        if (s.address >= address && s.address < next) {
            address = s.address;
            length = s.length;
        }
    // A sub-index has no length, so one that stands a single sector before the next track leaves
    // (0 + 1 sector) / sector = 1, and the cut is refused.
    for (const TocSubIndex& x : toc_->subIndices) {
        const uint64_t a = static_cast<uint64_t>(x.address) * kSector;
        if (a >= address && a >= from && a < next) {
            address = a;
            length = 0;
        }
    }
    return (length + next - address) / kSector > 1;
}

// Lays out the session record for the recorder from the TOC, the sections and the recorder's
// abilities. Byte 41 counts the tracks written so far and so also selects the next entry. On
// failure it returns false with a message number and its arguments, and leaves the showing to
// Check.
bool CdDiscWriter::BuildRecord(uint32_t caps, int* message, std::vector<std::string>* args) {
    caps_ = caps;
    record_.assign(kit::kSessionBytes, 0);
    const int mode = toc_->sessionMode;
    const bool dao = (caps & kit::kCapDiscAtOnce) != 0;
    // Track-at-once is used when the TOC asks for it (mode 2) and also when the recorder lacks the
    // ability that mode 0 or 1 needs.
    tao_ = (mode == 0 && !dao) || (mode == 1 && !(caps & kit::kCapSessionAtOnce)) || mode == 2;
    if (tao_) {
        record_[2] = 2;
    } else {
        record_[0] = 255;
        record_[1] = 0;
        record_[2] = static_cast<uint8_t>(mode);
    }
    if (!toc_->catalog.empty()) std::memcpy(record_.data() + 4, toc_->catalog.data(), std::min<size_t>(13, toc_->catalog.size()));
    record_[40] = static_cast<uint8_t>(toc_->firstTrack);
    // An earlier Check may have marked sections to be left out; a new record starts without those
    // marks.
    for (CdAudioSection& s : *sections_) s.skip = false;
    silentPause_.assign(toc_->indices.size(), false);
    const std::vector<uint32_t> starts = Starts();
    const uint64_t end = EndBytes();
    const size_t n = toc_->indices.size();
    // Runs on across the tracks instead of starting anew, so the sub-indices have to be in
    // ascending order of address.
    size_t sub = 0;
    for (size_t i = 0; i < n; ++i) {
        if (record_[41] >= 99) {
            *message = 8700;
            return false;
        }
        const TocIndex& x = toc_->indices[i];
        uint8_t* t = record_.data() + kit::kSessionTrackBase + static_cast<size_t>(record_[41]) * kit::kTrackEntryBytes;
        const uint32_t pause = x.pause;
        const uint64_t startByte = static_cast<uint64_t>(starts[i]) * kSector;
        const uint64_t span = i + 1 < n ? static_cast<uint64_t>(starts[i + 1]) * kSector - startByte
                                        : (end > startByte ? end - startByte : 0);
        // The range is rounded up to whole sectors before the pause is taken off: 10 sectors and
        // 100 bytes with a pause of 2 give 11 - 2 = 9. The value is signed because the pause can
        // exceed the range.
        int64_t frames = static_cast<int64_t>((span + kSector - 1) / kSector) - pause;
        uint32_t flags = 16 | (x.preEmphasis ? kit::kTrackPreEmphasis : 0) | (x.copyProt ? kit::kTrackCopyProt : 0) |
                         (x.copyGen ? kit::kTrackCopyGen : 0);
        // Having more than one frame keeps the subtraction of two from going below zero. The last
        // track has no link to a next one and is not shortened.
        if (tao_ && i + 1 < n && frames > 1 && TaoCutFits(i, starts)) {
            frames -= 2;
            flags |= kit::kTrackTaoShort;
        }
        if (x.pauseHoldsAudio && pause > 0) flags |= kit::kTrackPauseAudio;
        const uint64_t pauseEnd = static_cast<uint64_t>(x.address) * kSector;
        const uint64_t regionEnd = startByte + span;
        bool hasAudio = false;
        // One pass answers two questions: whether any audio overlaps the track, and whether any
        // overlaps its pause, in which case the pause has to be recorded as audio even if the TOC
        // did not say so.
        for (const CdAudioSection& s : *sections_) {
            if (s.length == 0) continue;
            if (s.address < regionEnd && s.address + s.length > startByte) hasAudio = true;
            if (s.address < pauseEnd && s.address + s.length > startByte && pause > 0) flags |= kit::kTrackPauseAudio;
        }
        // A render is exempt, because its open section has length 0 and would look like a track
        // without audio.
        if (!onTheFly && (frames <= 0 || !hasAudio)) {
            *message = 8708;
            args->assign({std::to_string(toc_->firstTrack + record_[41]), std::to_string(record_[41] + 1)});
            return false;
        }
        kit::PutU32(t, static_cast<uint32_t>(std::max<int64_t>(0, frames)));
        kit::PutU32(t + 8, pause & 0xFFFF);
        // The sub-indices up to the next index, as offsets from the index's start.
        int count = 0;
        uint32_t last = 0xFFFFFFFFu;
        for (; sub < toc_->subIndices.size(); ++sub) {
            const TocSubIndex& s = toc_->subIndices[sub];
            if (s.address < starts[i]) continue;
            // Leaves without advancing, so the next track starts with this sub-index.
            if (i + 1 < n && s.address >= starts[i + 1]) break;
            // A track holds up to 98 sub-indices; one more ends the build with a message.
            if (count > 97) {
                *message = 8702;
                args->assign({std::to_string(toc_->firstTrack + record_[41]), std::to_string(record_[41] + 1)});
                return false;
            }
            const uint32_t off = s.address - starts[i];
            // A sub-index at the same place as the last one stored is reported and left out, and
            // the build goes on.
            if (off == last) {
                std::vector<std::string> a{std::to_string(toc_->firstTrack + record_[41]), std::to_string(record_[41] + 1),
                                           MsfText(s.address)};
                if (ui.show) ui.show(3005, 8710, a);
                else MsgBox(nullptr, 0x30, 3005, 8710, 1, MessageArgs(a));
                continue;
            }
            kit::PutU32(t + 20 + 4 * static_cast<size_t>(count), off);
            last = off;
            ++count;
        }
        // The number of sub-indices sits above the lowest eight flag bits, so it is added once the
        // loop has counted them.
        flags |= static_cast<uint32_t>(count) << 8;
        kit::PutU32(t + 16, flags);
        if (!x.isrc.empty()) std::memcpy(t + 412, x.isrc.data(), std::min<size_t>(12, x.isrc.size()));
        ++record_[41];
    }
    // Goes into the entry of the last track. The count test keeps the index from falling below the
    // first entry on an empty TOC.
    if ((caps & kit::kCapPostGap) && record_[41] > 0)
        kit::PutU32(record_.data() + kit::kSessionTrackBase + (record_[41] - 1u) * kit::kTrackEntryBytes + 12, 150);
    return true;
}

// Builds the session record, asks the user about what the recorder lacks, offers the record to the
// recorder and compares its answer with the request. A refusal after the record was built clears
// it, and Write does nothing without a record; on success it holds the recorder's answer.
bool CdDiscWriter::Check(CdRecorder& recorder) {
    auto say = [&](int title, int text, const std::vector<std::string>& args) {
        if (ui.show) ui.show(title, text, args);
        else MsgBox(nullptr, title == 3006 ? 0x10 : 0x30, title, text, 1, MessageArgs(args));
    };
    // Without a callback of its own, the question goes to a message box, where a result of 1 means
    // to go on.
    auto ask = [&](int title, int text, const std::vector<std::string>& args) {
        if (ui.confirm) return ui.confirm(title, text, args);
        return MsgBox(nullptr, 0x31, title, text, 1, MessageArgs(args)) == 1;
    };
    if (ui.status) ui.status(FormatMessageText(8730, 1, {}));
    const uint8_t* conf = recorder.GetConfiguration();
    // Without a configuration no ability is assumed, so the session becomes track-at-once and each
    // special feature in use is asked about.
    const uint32_t caps = conf ? kit::GetU32(conf + 120) : 0;
    // The recorder could write a whole disc at once but not a session, so BuildRecord would fall
    // back to track-at-once; the user is asked before that happens.
    if (toc_->sessionMode == 1 && (caps & kit::kCapDiscAtOnce) && !(caps & kit::kCapSessionAtOnce) && !ask(3005, 8161, {}))
        return false;
    int message = 0;
    std::vector<std::string> args;
    if (!BuildRecord(caps, &message, &args)) {
        say(3006, message, args);
        record_.clear();
        return false;
    }
    auto anyIndex = [&](auto pred) { return std::any_of(toc_->indices.begin(), toc_->indices.end(), pred); };
    struct Need {
        bool present;
        uint32_t bit;
        int text;
    } needs[] = {
        {!toc_->subIndices.empty(), kit::kCapIndices, 8156},
        {anyIndex([](const TocIndex& x) { return x.copyProt; }), kit::kCapCopyBit, 8157},
        {anyIndex([](const TocIndex& x) { return x.copyGen; }), kit::kCapCopyGen, 8158},
        {!toc_->catalog.empty(), kit::kCapCatalog, 8159},
        {anyIndex([](const TocIndex& x) { return !x.isrc.empty(); }), kit::kCapIsrc, 8160},
    };
    // A question is put just for features that the TOC uses and the recorder lacks. The first
    // refusal ends the check.
    for (const Need& need : needs)
        if (need.present && !(caps & need.bit) && !ask(3005, need.text, {})) {
            record_.clear();
            return false;
        }
    const uint8_t* answer = recorder.SetSession(record_.data(), cdTextPacks.empty() ? nullptr : cdTextPacks.data(),
                                                static_cast<uint32_t>(cdTextPacks.size() / 18), 0);
    if (answer && answer[0] == 0 && record_[0] == 255) {
        // The recorder takes no disc-at-once session: track-at-once.
        record_[0] = 0;
        record_[2] = 2;
        recorder.sessionSet = false;
        answer = recorder.SetSession(record_.data(), cdTextPacks.empty() ? nullptr : cdTextPacks.data(),
                                     static_cast<uint32_t>(cdTextPacks.size() / 18), 0);
    }
    if (!answer) {
        record_.clear();
        return false;
    }
    // The answer against the record, track by track.
    bool moved = false, silent = false;
    const size_t tracks = std::min<size_t>(record_[41], toc_->indices.size());
    for (size_t i = 0; i < tracks; ++i) {
        const uint8_t* mine = record_.data() + kit::kSessionTrackBase + i * kit::kTrackEntryBytes;
        const uint8_t* its = answer + kit::kSessionTrackBase + i * kit::kTrackEntryBytes;
        TocIndex& x = toc_->indices[i];
        const uint32_t start = x.address - x.pause;
        // The exclusive or finds a difference in the pause flag alone. Sections lying wholly
        // within the pause are then marked to be left out, and WriteRange puts silence in their
        // place.
        if ((kit::GetU32(mine + 16) ^ kit::GetU32(its + 16)) & kit::kTrackPauseAudio) {
            for (CdAudioSection& s : *sections_)
                if (s.address >= static_cast<uint64_t>(start) * kSector && s.address + s.length <= static_cast<uint64_t>(x.address) * kSector)
                    s.skip = true;
            silentPause_[i] = true;
            silent = true;
        }
        const uint32_t adjust = kit::GetU32(its + 428);
        if (adjust & kit::kAdjustPause) {
            const uint32_t pause = kit::GetU32(its + 4) + (kit::GetU32(its + 8) & 0xFFFF);
            const int64_t delta = static_cast<int64_t>(pause) - static_cast<int64_t>(x.pause);
            if (delta) {
                const uint32_t oldAddress = x.address;
                Shift(oldAddress, delta);
                x.pause = pause;
                if (i == 0) x.pause = x.address;
                moved = true;
            }
        }
        if ((adjust & kit::kAdjustTrack) && i + 1 < toc_->indices.size()) {
            TocIndex& next = toc_->indices[i + 1];
            // Where the recorder wants the next track to start: the index, its track length and
            // the two-bit count in the flags. Index 1000, length 500 and count 2 give 1502, so a
            // next start at 1500 moves by 2 along with what follows.
            const uint32_t want = x.address + kit::GetU32(its) + ((kit::GetU32(its + 16) >> 21) & 3);
            const uint32_t nextStart = next.address - next.pause;
            if (want != nextStart) {
                Shift(nextStart, static_cast<int64_t>(want) - static_cast<int64_t>(nextStart));
                moved = true;
            }
        }
    }
    const uint32_t firstPause = tracks ? kit::GetU32(answer + kit::kSessionTrackBase + 4) +
                                             (kit::GetU32(answer + kit::kSessionTrackBase + 8) & 0xFFFF)
                                       : 0;
    // The length is given as seconds and remaining sectors, 75 to the second: 230 sectors become 3
    // and 5. With bonus tracks the long first pause is accepted without a question.
    if (firstPause >= 226 && !bonusTracks &&
        !ask(3005, 8134, {std::to_string(firstPause / 75), std::to_string(firstPause % 75)})) {
        record_.clear();
        return false;
    }
    // The positions have changed, so the record no longer fits the TOC. The user is told and the
    // check ends as failed; the next one builds its record from the moved positions.
    if (moved) {
        say(3004, 8122, {});
        record_.clear();
        return false;
    }
    if (silent && !ask(3005, 8162, {})) {
        record_.clear();
        return false;
    }
    // The recorder's version replaces the request, since its values are the ones that hold for the
    // session.
    record_.assign(answer, answer + kit::kSessionBytes);
    return true;
}

// Writes the bytes of the disc from `from` to `to`, taking audio from the sections and silence for
// the gaps between them. A section crossing a track border is written in parts by successive
// calls.
bool CdDiscWriter::WriteRange(CdRecorder& r, uint64_t from, uint64_t to, std::vector<uint8_t>& buffer) {
    uint64_t cursor = from;
    auto skip = [&](uint64_t until) {
        if (until <= cursor) return true;
        const uint64_t gap = until - cursor;
        // The render passes over the same bytes, so that its position stays in step with the disc.
        if (onTheFly && render) render(nullptr, static_cast<uint32_t>(gap));
        for (uint64_t left = gap; left;) {
            // Large gaps are split because Skip is given a 32-bit count.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 1u << 30));
            if (r.Skip(n) != n) return false;
            left -= n;
        }
        cursor = until;
        return true;
    };
    const bool swap = ((caps_ & kit::kCapMsbFirst) != 0);
    for (const CdAudioSection& s : *sections_) {
        // A section left out here does not move the cursor, so the next skip covers its place with
        // silence.
        if (s.skip || s.length == 0) continue;
        const uint64_t a = std::max(from, s.address), b = std::min(to, s.address + s.length);
        if (a >= b) continue;
        if (!skip(a)) return false;
        // The bytes are exchanged just when the order of the source and the order the recorder
        // wants differ; if both put the high byte first, nothing is done.
        const bool swapThis = swap != s.msbFirst;
        std::FILE* f = nullptr;
        uint64_t drop = 0;
        if (!s.onTheFly) {
            f = std::fopen(plat::os::ToLocalPath(s.path).c_str(), "rb");
            if (!f) {
                MsgPrint(2, 3022, 1, {s.path});
                MsgBox(nullptr, 0x10, 3006, 3022, 1, {s.path});
                return false;
            }
            const uint64_t want = s.fileOffset + (a - s.address);
            // File reads start on a multiple of 1024. For byte 2396 the read begins at 2048, and
            // the first 348 bytes are dropped.
            const uint64_t aligned = want & ~1023ull;
            drop = want - aligned;
            if (std::fseek(f, static_cast<long>(aligned), SEEK_SET) != 0) {
                std::fclose(f);
                MsgPrint(2, 3028, 1, {s.path});
                MsgBox(nullptr, 0x10, 3006, 3028, 1, {s.path});
                return false;
            }
        }
        const uint32_t chunk = static_cast<uint32_t>(buffer.size() & ~1023u);
        uint64_t left = b - a;
        while (left) {
            // Leaving room for the dropped bytes makes the first full read exactly one chunk, so
            // the reads after it start on a multiple of 1024 again. With a chunk of 262144 and 348
            // dropped, the first write is 261796 bytes.
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, chunk - drop));
            if (f) {
                const size_t got = std::fread(buffer.data(), 1, n + drop, f);
                if (got != n + drop) {
                    std::fclose(f);
                    MsgPrint(2, 3024, 1, {s.path});
                    MsgBox(nullptr, 0x10, 3006, 3024, 1, {s.path});
                    return false;
                }
                // Source and target overlap, which memmove allows and memcpy does not. The drop
                // applies to the first read alone.
                if (drop) std::memmove(buffer.data(), buffer.data() + drop, n);
                drop = 0;
            } else if (!render || render(buffer.data(), n) != n) {
                return false;
            }
            if (swapThis)
                for (uint32_t k = 0; k + 1 < n; k += 2) std::swap(buffer[k], buffer[k + 1]);
            if (r.Write(buffer.data(), n) != n) {
                if (f) std::fclose(f);
                return false;
            }
            // Called after the write has succeeded, with the bytes as the recorder got them, and
            // for file sections alone.
            if (f && advance) advance(buffer.data(), n);
            if (ui.progress) ui.progress(cursor + n, EndBytes());
            cursor += n;
            left -= n;
        }
        if (f) std::fclose(f);
    }
    // Fills the rest of the range with silence, so the track gets its full length even when its
    // audio ends early.
    return skip(to);
}

// Writes the tracks in order, closing each before the next begins, and then closes the session. It
// needs the record left by a successful Check and uses it up, so another write calls for another
// Check.
bool CdDiscWriter::Write(CdRecorder& recorder, bool simulate) {
    if (record_.empty()) return false;
    std::vector<uint8_t> buffer(262144);
    const uint8_t* conf = recorder.GetConfiguration();
    // The lower bound also keeps the division below from meeting a zero.
    const uint32_t speed = conf ? std::max<uint32_t>(75, kit::GetU32(conf + 104)) : 75;
    const uint32_t total = kit::GetU32(record_.data() + 20) + kit::GetU32(record_.data() + 24) + kit::GetU32(record_.data() + 28);
    if (ui.status) {
        // Adding almost a minute before the division rounds the time up to whole minutes, which
        // are the two characters kept. A total of 150000 at speed 600 takes 250 seconds; the sum
        // gives 309, or 5 minutes and 9 seconds, and so 5.
        ui.status(FormatMessageText(8735, 1, {FormatCdFrames((total + 60 * speed - 1) / speed * 75).substr(0, 2)}));
        ui.status(FormatMessageText(tao_ ? 8732 : 8731, 1, {static_cast<uint32_t>(toc_->firstTrack)}));
    }
    const std::vector<uint32_t> starts = Starts();
    const uint64_t end = std::max<uint64_t>(EndBytes(), 0);
    bool ok = true;
    for (size_t i = 0; i < toc_->indices.size() && ok; ++i) {
        if (i > 0) {
            if (ui.status) ui.status(FormatMessageText(8732, 1, {static_cast<uint32_t>(toc_->firstTrack + i)}));
            ok = recorder.CloseTrack();
            if (!ok) break;
        }
        const uint64_t from = static_cast<uint64_t>(starts[i]) * kSector;
        uint64_t to = i + 1 < starts.size() ? static_cast<uint64_t>(starts[i + 1]) * kSector : end;
        // The last track is filled up to a whole sector: an end at byte 2353 becomes 4704. The
        // others end where the next one starts, which is a sector border already.
        if (i + 1 == starts.size()) to = (to + kSector - 1) / kSector * kSector;
        ok = WriteRange(recorder, from, to, buffer);
    }
    if (ok) {
        if (!tao_ && ui.status) ui.status(FormatMessageText(8733, 1, {}));
        ok = recorder.CloseTrack();
        // Closing the last track is followed by a separate finalising step for track-at-once.
        // Session mode 2 is left without it, and mode 1 passes a different flag from mode 0.
        if (ok && tao_ && toc_->sessionMode != 2) {
            if (ui.status) ui.status(FormatMessageText(8736, 1, {}));
            ok = recorder.Finalise(0, toc_->sessionMode == 1 ? 1 : 0, record_.data() + 4);
        }
    }
    if (ui.status) ui.status(FormatMessageText(8734, 1, {}));
    if (ok) {
        MsgPrint(0, simulate ? 8740 : 8742, 1, {});
    } else {
        // The recorder's own text is shown when it has one; the general failure line is printed
        // either way.
        if (recorder.ErrorText()) {
            MsgPrint(2, 3010, 1, {recorder.ErrorText()});
            MsgBox(nullptr, 0x10, 3006, 3010, 1, {recorder.ErrorText()});
        }
        MsgPrint(2, 8744, 1, {});
    }
    // Cleared after success and failure alike, since the record was agreed for this one session.
    record_.clear();
    return ok;
}
