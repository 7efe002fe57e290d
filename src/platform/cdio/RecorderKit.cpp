// The recorder kit: the device list of the environment or of libburn, handles over the
// opened recorders, the Red Book check of a session and the CUE sheet of a session.
#include "platform/cdio/RecorderKit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace plat::cdio {

// Turns calls on an integer handle into calls on a RecorderDevice, with the list, the open
// recorders and the error texts held in one process-wide KitState. KitGetDeviceList comes first,
// because KitMapLetter and KitOpen search the list it fills. A recording then runs through
// KitOpen, KitReOpen with mode 2, KitSetSession, KitWrite or KitSkip, and KitCloseTrack with 1
// between tracks and 0 at the end. The device's own session begins only with the first write, skip
// or track close. KitCheckSession, CdTextOfPacks and CueSheetOfSession use none of that state and
// work on byte records alone.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Stores the low byte first, the order GetU32 reads, so the records have the same layout whatever
// the host's byte order.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

namespace {

struct KitDevice {
    RecorderSpec spec;
    char letter = 0;
};

// One opened recorder. sessionSet means a checked record waits in answer; sessionOpen means the
// device has begun it. The vectors live here because KitGetSession and KitGetTrackTable return
// pointers into them, which end with the handle.
struct OpenRecorder {
    std::unique_ptr<RecorderDevice> device;
    bool writing = false;
    bool sessionSet = false;
    bool sessionOpen = false;
    bool simulate = false;
    std::vector<uint8_t> answer = std::vector<uint8_t>(kSessionBytes, 0);
    std::vector<uint8_t> packs;
    std::vector<uint8_t> silence;
    std::vector<uint8_t> trackTable;
};

// The map keeps an OpenRecorder at its address while other handles come and go, so a pointer from
// Find holds until its own handle is erased. Error texts sit in a separate map and so outlive
// KitClose. Nothing here locks: callers must keep to one thread at a time.
struct KitState {
    bool listed = false;
    std::vector<KitDevice> devices;
    std::map<int, OpenRecorder> open;
    int nextHandle = 1;
    uint32_t bufferBytes = 3145728;
    std::string searchError;
    std::map<int, std::string> errors;
};
KitState& Kit() {
    static KitState k;
    return k;
}

OpenRecorder* Find(int handle) {
    auto it = Kit().open.find(handle);
    return it == Kit().open.end() ? nullptr : &it->second;
}
void Fail(int handle, const std::string& text) {
    // Negative handles share one text, which also takes the failures of KitOpen and KitMapLetter,
    // as neither has a handle to file them under.
    if (handle < 0) Kit().searchError = text;
    else Kit().errors[handle] = text;
}
// Clearing the field first pads it and ends it with a zero; text longer than size - 1 is cut. The
// size must be at least 1, or size - 1 wraps around.
void CopyText(uint8_t* to, size_t size, const std::string& text) {
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), std::min(size - 1, text.size()));
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // When a character other than a blank or tab exists, both searches find one, so testing the
    // first is enough.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

// Parses the variable into specs, in its order. Blank items and unknown kinds are dropped, so a
// set variable can still give an empty list, which KitGetDeviceList treats like an unset one.
std::vector<RecorderSpec> RecorderSpecsFromEnvironment() {
    std::vector<RecorderSpec> out;
    const char* env = std::getenv("QOR_CDRECORDER");
    if (!env || !*env) return out;
    std::string all = env;
    size_t at = 0;
    // The step past the separator ends the loop: in "a;b" the items start at 0 and 2, then at
    // becomes 4, beyond the size of 3.
    while (at <= all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        std::string item = Trim(all.substr(at, end - at));
        at = end + 1;
        if (item.empty()) continue;
        RecorderSpec s;
        const size_t colon = item.find(':');
        s.kind = item.substr(0, colon);
        std::string rest = colon == std::string::npos ? std::string() : item.substr(colon + 1);
        // Options after the path: ",free=N", ",caps=BITS", ",session=BYTE", ",tracks=N",
        // ",tracksession=BYTE", ",closed=1".
        auto option = [&rest](const char* name) { return rest.find(std::string(",") + name + "="); };
        // The 2 skips the comma and the equals sign: for ",free=" the number starts 6 characters
        // on. Base 0 lets values be written in decimal or as 0x hex. The leading comma in the
        // search also keeps "session" from matching inside ",tracksession=".
        auto value = [&rest](size_t at, const char* name) {
            return std::strtoll(rest.c_str() + at + std::strlen(name) + 2, nullptr, 0);
        };
        // The path ends at the earliest known option. An absent option gives npos, the largest
        // size_t, so it never wins the minimum. Commas that start no known option stay in the
        // path.
        size_t cut = rest.size();
        for (const char* name : {"free", "caps", "session", "tracks", "tracksession", "closed"})
            cut = std::min(cut, option(name));
        s.path = rest.substr(0, cut);
        if (const size_t at = option("free"); at != std::string::npos) s.freeFrames = value(at, "free");
        if (const size_t at = option("caps"); at != std::string::npos) {
            s.capabilities = static_cast<uint32_t>(value(at, "caps"));
            s.hasCaps = true;
        }
        if (const size_t at = option("session"); at != std::string::npos)
            s.sessionByte = static_cast<uint8_t>(value(at, "session"));
        // Clamped before the narrowing cast, since the image recorder uses the count as an index
        // into 100 track slots.
        if (const size_t at = option("tracks"); at != std::string::npos)
            s.tracksOnMedium = static_cast<uint8_t>(std::clamp<long long>(value(at, "tracks"), 0, 99));
        if (const size_t at = option("tracksession"); at != std::string::npos)
            s.trackSessionByte = static_cast<uint8_t>(value(at, "tracksession"));
        if (const size_t at = option("closed"); at != std::string::npos) s.closed = value(at, "closed") != 0;
        if (s.kind == "image" || s.kind == "burn") out.push_back(s);
    }
    return out;
}

// Clearing the open map destroys the devices, and the image recorder's destructor drops its
// unfinished file. nextHandle is not reset, so a handle from before the reset never names a newer
// recorder.
void KitReset() {
    KitState& k = Kit();
    k.open.clear();
    k.devices.clear();
    k.listed = false;
    k.errors.clear();
    k.searchError.clear();
}

int KitSetIoParameters(bool, int, uint32_t bufferBytes) {
    Kit().bufferBytes = bufferBytes;
    return 0;
}
uint32_t KitBufferBytes() { return Kit().bufferBytes; }

// The libburn addresses of the system's drives (BurnRecorder.cpp); false when libburn
// or libcdio is not there.
bool ListBurnDrives(std::vector<std::string>* devices, std::string* error);

int KitGetDeviceList(RecorderList* list) {
    KitState& k = Kit();
    *list = RecorderList{};
    // The search runs once; later calls copy the remembered devices, so letters stay the same
    // until KitReset.
    if (!k.listed) {
        k.devices.clear();
        std::vector<RecorderSpec> specs = RecorderSpecsFromEnvironment();
        if (specs.empty()) {
            std::vector<std::string> devices;
            std::string error;
            if (ListBurnDrives(&devices, &error))
                for (const std::string& d : devices) specs.push_back(RecorderSpec{"burn", d});
        } else {
            // "burn" without a device stands for every drive libburn finds.
            std::vector<RecorderSpec> expanded;
            for (const RecorderSpec& s : specs) {
                if (s.kind == "burn" && s.path.empty()) {
                    std::vector<std::string> devices;
                    std::string error;
                    if (ListBurnDrives(&devices, &error))
                        for (const std::string& d : devices) expanded.push_back(RecorderSpec{"burn", d});
                } else {
                    expanded.push_back(s);
                }
            }
            specs = expanded;
        }
        // Letters count up separately for each kind: two images and one drive become I, J and R.
        char image = 'I', burn = 'R';
        for (const RecorderSpec& s : specs) {
            // RecorderList has room for four entries; further specs are dropped here and get no
            // letter.
            if (k.devices.size() == 4) break;
            KitDevice d;
            d.spec = s;
            d.letter = s.kind == "image" ? image++ : burn++;
            k.devices.push_back(d);
        }
        k.listed = true;
    }
    for (size_t i = 0; i < k.devices.size(); ++i) {
        uint8_t* e = list->entries[i];
        const KitDevice& d = k.devices[i];
        e[0] = static_cast<uint8_t>(i);
        e[1] = 0;
        e[2] = 0;
        const bool image = d.spec.kind == "image";
        // The text fields adjoin: 4 + 9 = 13, 13 + 17 = 30, 30 + 5 = 35, and the last, 36 + 15 =
        // 51, ends the entry. Each size includes the closing zero, so a device path shows at most
        // 14 characters; KitDriveName gives it whole.
        CopyText(e + 4, 9, image ? "Qorvane" : "libburn");
        CopyText(e + 13, 17, image ? "Image Recorder" : "CD Recorder");
        CopyText(e + 30, 5, "1.0");
        e[35] = static_cast<uint8_t>(d.letter);
        CopyText(e + 36, 15, image ? "BIN/CUE" : d.spec.path);
        ++list->count;
    }
    return 0;
}

int KitMapLetter(char letter, std::string* address) {
    for (const KitDevice& d : Kit().devices)
        if (d.letter == letter) {
            *address = d.spec.kind + ":" + d.spec.path;
            if (d.spec.hasCaps) *address += ",caps=" + std::to_string(d.spec.capabilities);
            *address += ",free=" + std::to_string(d.spec.freeFrames);
            return 0;
        }
    Fail(-1, std::string("No recorder with the letter ") + letter);
    return 1;
}

std::string KitDriveName(char letter) {
    for (const KitDevice& d : Kit().devices)
        if (d.letter == letter) return d.spec.path;
    return std::string();
}

// The listed spec replaces the parsed one, because only it carries session byte, track count and
// the other options. An address that matches no listed device keeps just its kind; an image then
// has an empty path, which OpenImageRecorder refuses.
int KitOpen(const std::string& address) {
    RecorderSpec s;
    const size_t colon = address.find(':');
    s.kind = address.substr(0, colon);
    for (const KitDevice& d : Kit().devices)
        if (address.rfind(d.spec.kind + ":" + d.spec.path, 0) == 0) s = d.spec;
    RecorderDevice* dev = s.kind == "image" ? OpenImageRecorder(s) : s.kind == "burn" ? OpenBurnRecorder(s) : nullptr;
    if (!dev) {
        Fail(-1, "The recorder " + address + " holds no writable medium");
        return -1;
    }
    // Handles start at 1, so they cannot be mistaken for the -1 of a failure.
    const int h = Kit().nextHandle++;
    Kit().open[h].device.reset(dev);
    return h;
}

int KitClose(int handle) {
    OpenRecorder* r = Find(handle);
    if (!r) return 1;
    if (r->sessionOpen) r->device->Abort();
    Kit().open.erase(handle);
    return 0;
}

// Going to mode 0 during a session aborts it, which for an image deletes the partial file. Each
// call also drops the accepted record, so KitSetSession must follow before a new session can
// begin, and it accepts a record only after mode 2.
int KitReOpen(int handle, int mode) {
    OpenRecorder* r = Find(handle);
    if (!r) return -1;
    if (mode == 0 && r->sessionOpen) {
        r->device->Abort();
        r->sessionOpen = false;
    }
    r->writing = mode == 2;
    r->sessionSet = false;
    return handle;
}

const uint8_t* KitGetConfiguration(int handle) {
    OpenRecorder* r = Find(handle);
    return r ? r->device->Configuration() : nullptr;
}

const uint8_t* KitGetTrackTable(int handle) {
    OpenRecorder* r = Find(handle);
    if (!r) return nullptr;
    // A blank medium leaves the table empty (track 1 onwards, nothing written).
    r->trackTable.assign(kTrackTableEntryBytes * 100, 0);
    r->device->FillTrackTable(r->trackTable);
    return r->trackTable.data();
}

// Belongs before the first write: the image recorder decides by the simulate flag whether to
// create its file when the session begins.
int KitSetSpeed(int handle, int speed, bool simulate) {
    OpenRecorder* r = Find(handle);
    if (!r) return 1;
    r->simulate = simulate;
    if (!r->device->SetSpeed(speed, simulate)) {
        Fail(handle, r->device->error);
        return 1;
    }
    return 0;
}

void KitCheckSession(const uint8_t* record, uint32_t caps, bool audioInPauses, uint8_t* answer) {
    // The answer starts as a full copy, so fields without a rule below pass through unchanged.
    // Both blocks must hold kSessionBytes and must not overlap.
    std::memcpy(answer, record, kSessionBytes);
    if (!(caps & kCapDiscAtOnce)) answer[0] = 0;
    // 99 entries fill the record exactly: 44 + 99 * 436 = 43208.
    const int tracks = std::min<int>(record[41], 99);
    uint32_t programme = 0;
    for (int i = 0; i < tracks; ++i) {
        uint8_t* t = answer + kSessionTrackBase + static_cast<size_t>(i) * kTrackEntryBytes;
        uint32_t adjust = 0;
        const uint32_t extra = GetU32(t + 4);
        uint32_t pause = GetU32(t + 8) & 0xFFFF;
        // The first track begins with a pause of at least two seconds.
        if (i == 0 && extra + pause < 150) {
            // Only the pause field grows, to make up what the word at 4 leaves short. With 50
            // there and a pause of 60, the sum of 110 is too small and the pause becomes 100. The
            // sum being below 150 means extra is too, so the subtraction cannot wrap.
            pause = 150 - extra;
            PutU32(t + 8, pause);
            adjust |= 0x2;
        }
        // A track lasts at least four seconds.
        uint32_t frames = GetU32(t);
        if (frames < 300) {
            // At 75 frames a second, four seconds are 300 frames: a track of 200 is answered with
            // 300 and bit 0x1.
            frames = 300;
            PutU32(t, frames);
            adjust |= 0x1;
        }
        uint32_t flags = GetU32(t + 16);
        if (!audioInPauses) flags &= ~kTrackPauseAudio;
        if (!(caps & kCapIsrc)) std::memset(t + 412, 0, 13);
        PutU32(t + 16, flags);
        PutU32(t + 428, adjust);
        // Summed from the adjusted pause and length, so the total at offset 28 agrees with the
        // answer and not with the caller's record.
        programme += extra + pause + frames + GetU32(t + 12);
    }
    if (!(caps & kCapCatalog)) std::memset(answer + 4, 0, 14);
    PutU32(answer + 20, 0);
    PutU32(answer + 24, 0);
    PutU32(answer + 28, programme);
}

int KitSetSession(int handle, const uint8_t* record, int) {
    OpenRecorder* r = Find(handle);
    if (!r || !r->writing) {
        Fail(handle, "The recorder is not open for writing");
        return 1;
    }
    const uint8_t* conf = r->device->Configuration();
    // A recorder without a configuration counts as having no capabilities, which clears
    // disc-at-once, ISRCs and the catalog number from the answer.
    KitCheckSession(record, conf ? GetU32(conf + 120) : 0, r->device->AudioInPauses(), r->answer.data());
    r->sessionSet = true;
    return 0;
}

const uint8_t* KitGetSession(int handle) {
    OpenRecorder* r = Find(handle);
    return r && r->sessionSet ? r->answer.data() : nullptr;
}

int KitSetLeadInText(int handle, const uint8_t* packs, uint32_t count) {
    OpenRecorder* r = Find(handle);
    if (!r) return 1;
    // The packs are copied and reach the device when its session begins, so this must come before
    // the first write. They stay with the handle until replaced; a count of 0 removes them.
    r->packs.assign(packs, packs + static_cast<size_t>(count) * 18);
    return 0;
}

namespace {
// Begins the device's session on first need, with the checked answer instead of the caller's
// record. On failure sessionOpen stays false, so the next call tries again.
bool StartIfNeeded(int handle, OpenRecorder* r) {
    if (r->sessionOpen) return true;
    if (!r->sessionSet) {
        Fail(handle, "No session has been set");
        return false;
    }
    if (!r->device->BeginSession(r->answer.data(), r->packs)) {
        Fail(handle, r->device->error);
        return false;
    }
    r->sessionOpen = true;
    return true;
}
}  // namespace

int64_t KitWrite(int handle, const uint8_t* data, uint32_t bytes) {
    OpenRecorder* r = Find(handle);
    if (!r || !StartIfNeeded(handle, r)) return -1;
    if (!r->device->Write(data, bytes)) {
        Fail(handle, r->device->error);
        return -1;
    }
    return bytes;
}

int64_t KitSkip(int handle, uint32_t bytes) {
    OpenRecorder* r = Find(handle);
    if (!r || !StartIfNeeded(handle, r)) return -1;
    // One zeroed block of at most 262144 bytes is written repeatedly. Skipping 150 sectors, 352800
    // bytes, takes one write of 262144 and one of 90656.
    r->silence.assign(std::min<uint32_t>(bytes, 65536 * 4), 0);
    uint32_t left = bytes;
    while (left) {
        const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(r->silence.size()));
        if (!r->device->Write(r->silence.data(), n)) {
            Fail(handle, r->device->error);
            return -1;
        }
        left -= n;
    }
    return bytes;
}

int KitCloseTrack(int handle, int mode) {
    OpenRecorder* r = Find(handle);
    if (!r) return 1;
    if (mode == 1) {
        if (!StartIfNeeded(handle, r)) return 1;
        if (!r->device->CloseTrack()) {
            Fail(handle, r->device->error);
            return 1;
        }
        return 0;
    }
    if (!r->sessionOpen) return 0;
    // Cleared before EndSession, so a repeated call returns 0 and does not end the same session
    // twice.
    r->sessionOpen = false;
    if (!r->device->EndSession()) {
        Fail(handle, r->device->error);
        return 1;
    }
    return 0;
}

int KitFinalise(int handle, int, int, const uint8_t*) {
    // The image and libburn's disc-at-once writing close the disc with the session.
    return Find(handle) ? 0 : 1;
}

int KitSelfTest(int handle) { return Find(handle) ? 0 : 1; }

// Success does not clear a text, so it means something only right after a call that reported
// failure.
std::string KitStatusMessage(int handle) {
    if (handle < 0) return Kit().searchError;
    auto it = Kit().errors.find(handle);
    return it == Kit().errors.end() ? std::string() : it->second;
}

std::vector<std::string> CdTextOfPacks(const std::vector<uint8_t>& packs, uint8_t type) {
    std::vector<std::string> out;
    std::string run;
    int track = -1;
    for (size_t at = 0; at + 18 <= packs.size(); at += 18) {
        const uint8_t* p = packs.data() + at;
        // Keeps the first language block (bits 4 to 6 of byte 3) and skips packs whose top bit
        // marks double-byte characters.
        if (p[0] != type || ((p[3] >> 4) & 7) != 0 || (p[3] & 0x80)) continue;
        // The first matching pack names the track its text starts with; from there each zero byte
        // moves on by one, so later track numbers are not read.
        if (track < 0) track = p[1] & 0x7F;
        // Bytes 4 to 15 hold text and the last two a checksum. A text may run over several packs,
        // so run is kept between them: "Disc", "One" and a tab, each ended by a zero, give Disc,
        // One, One. Zero padding adds empty entries at the end, so the result can be longer than
        // the track count.
        for (int i = 4; i < 16; ++i) {
            if (p[i]) {
                run += static_cast<char>(p[i]);
                continue;
            }
            if (out.size() < static_cast<size_t>(track)) out.resize(static_cast<size_t>(track));
            // A single tab repeats the text before.
            out.push_back(run == "\t" && !out.empty() ? out.back() : run);
            run.clear();
        }
    }
    return out;
}

std::string CueSheetOfSession(const uint8_t* answer, const std::string& binName, const std::string& cdtName,
                              const std::vector<uint8_t>& packs) {
    std::string cue;
    auto msf = [](uint32_t frames) {
        char t[16];
        // A minute has 4500 frames: 12345 frames give 02:44:45.
        std::snprintf(t, sizeof t, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
        return std::string(t);
    };
    auto quoted = [](const std::string& s) {
        std::string q;
        // A double quote would end the quoted CUE string early, so it becomes an apostrophe.
        for (char c : s) q += c == '"' ? '\'' : c;
        return "\"" + q + "\"";
    };
    const std::string catalog(reinterpret_cast<const char*>(answer + 4), strnlen(reinterpret_cast<const char*>(answer + 4), 13));
    if (!catalog.empty()) cue += "CATALOG " + catalog + "\r\n";
    const std::vector<std::string> titles = CdTextOfPacks(packs, 0x80), performers = CdTextOfPacks(packs, 0x81);
    if (!packs.empty() && !cdtName.empty()) cue += "CDTEXTFILE " + quoted(cdtName) + "\r\n";
    if (!titles.empty() && !titles[0].empty()) cue += "TITLE " + quoted(titles[0]) + "\r\n";
    if (!performers.empty() && !performers[0].empty()) cue += "PERFORMER " + quoted(performers[0]) + "\r\n";
    cue += "FILE " + quoted(binName) + " BINARY\r\n";
    const int tracks = std::min<int>(answer[41], 99);
    uint32_t pos = 0;  // disc frames
    char line[64];
    for (int i = 0; i < tracks; ++i) {
        const uint8_t* t = answer + kSessionTrackBase + static_cast<size_t>(i) * kTrackEntryBytes;
        const int number = answer[40] + i;
        const uint32_t pause = GetU32(t + 4) + (GetU32(t + 8) & 0xFFFF);
        const uint32_t flags = GetU32(t + 16);
        const uint32_t start = pos + pause;
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\r\n", number);
        cue += line;
        const size_t n = static_cast<size_t>(i + 1);
        if (n < titles.size() && !titles[n].empty()) cue += "    TITLE " + quoted(titles[n]) + "\r\n";
        if (n < performers.size() && !performers[n].empty()) cue += "    PERFORMER " + quoted(performers[n]) + "\r\n";
        std::string f;
        // The CUE flag states permission, so DCP is written when the protection bit is clear.
        if (!(flags & kTrackCopyProt)) f += " DCP";
        if (flags & kTrackPreEmphasis) f += " PRE";
        if (!f.empty()) cue += "    FLAGS" + f + "\r\n";
        const std::string isrc(reinterpret_cast<const char*>(t + 412), strnlen(reinterpret_cast<const char*>(t + 412), 12));
        // An ISRC has exactly 12 characters; a shorter one is left out.
        if (isrc.size() == 12) cue += "    ISRC " + isrc + "\r\n";
        // The first 150 frames of the disc are not in the image.
        if (pause > 0 && pos + (i == 0 ? 150u : 0u) < start) cue += "    INDEX 00 " + msf(pos + (i == 0 ? 150 : 0) - 150) + "\r\n";
        // With a first pause of 150 the track starts at 00:00:00 and has no INDEX 00. With 300,
        // INDEX 00 is 00:00:00 and INDEX 01 is 00:02:00. The subtraction relies on the 150-frame
        // minimum KitCheckSession enforces.
        cue += "    INDEX 01 " + msf(start - 150) + "\r\n";
        const int subs = static_cast<int>((flags >> 8) & 0xFF);
        // Index numbers run from 2 to 99, hence 98 entries; their words fill offsets 20 to 411,
        // right up to the ISRC. Each position counts from the start of the track's pause, not from
        // INDEX 01.
        for (int k = 0; k < subs && k < 98; ++k) {
            std::snprintf(line, sizeof line, "    INDEX %02d ", k + 2);
            cue += line + msf(pos + GetU32(t + 20 + 4 * static_cast<size_t>(k)) - 150) + "\r\n";
        }
        // A track shortened for track-at-once keeps its two link frames on the disc.
        pos = start + GetU32(t) + ((flags >> 21) & 3) + GetU32(t + 12);
    }
    return cue;
}

}  // namespace plat::cdio
