// The recorder kit: record devices found, opened for their medium, configured, handed
// a session record (checked against the Red Book and answered with the adjusted
// record), written, closed. Records are byte blocks with the layouts below; audio is
// written as 2352-byte sectors of 16-bit stereo, little-endian unless the capability
// word's byte-order bit (0x10) is set. Every failure leaves a status text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::cdio {

constexpr size_t kRecorderEntryBytes = 51;   // adapter, target, lun, -, vendor@4, product@13, revision@30, letter@35, text@36
constexpr size_t kConfigurationBytes = 128;  // see RecorderConfiguration below
constexpr size_t kSessionBytes = 43208;      // header of 44 bytes and 99 track entries
constexpr size_t kTrackEntryBytes = 436;
constexpr size_t kSessionTrackBase = 44;
constexpr size_t kTrackTableEntryBytes = 16;
constexpr uint32_t kSectorBytes = 2352;

// Capability bits of the configuration's word at 120.
constexpr uint32_t kCapSpeed = 0x2, kCapSelfTest = 0x8, kCapMsbFirst = 0x10, kCapDiscAtOnce = 0x80,
                   kCapIsrc = 0x100, kCapCatalog = 0x200, kCapCopyBit = 0x400, kCapCopyGen = 0x800,
                   kCapIndices = 0x1000, kCapPostGap = 0x2000, kCapSessionAtOnce = 0x4000;
// Track entry flag bits (word at 16).
constexpr uint32_t kTrackPreEmphasis = 0x1, kTrackCopyProt = 0x10000, kTrackCopyGen = 0x20000,
                   kTrackTaoShort = 0x400000, kTrackPauseAudio = 0x800000;
// Adjustment bits the kit returns at 428 of a track entry.
constexpr uint32_t kAdjustTrack = 0x1 | 0x8, kAdjustPause = 0x2 | 0x4;

// The device list: count and up to four entries.
struct RecorderList {
    uint32_t count = 0;
    uint8_t entries[4][kRecorderEntryBytes] = {};
};

uint32_t GetU32(const uint8_t* p);
void PutU32(uint8_t* p, uint32_t v);

// IO settings of the later calls (the buffer the kit may use).
int KitSetIoParameters(bool polled, int aspi, uint32_t bufferBytes);
uint32_t KitBufferBytes();
// 0 and the list of record devices; non-zero when the device search failed.
int KitGetDeviceList(RecorderList* list);
// The device address behind a drive letter; 0 on success.
int KitMapLetter(char letter, std::string* address);
// The drive behind a letter as this machine names it (the device path, or the image's
// file), "" when no recorder has the letter.
std::string KitDriveName(char letter);
// A handle (>= 0), or -1 when no writable medium is there.
int KitOpen(const std::string& address);
int KitClose(int handle);
// Mode 2 opens for writing, 0 for reading; the handle or -1.
int KitReOpen(int handle, int mode);
// The configuration record (kConfigurationBytes), null without a medium.
const uint8_t* KitGetConfiguration(int handle);
// The track table of the medium (16 bytes per track number), null without one.
const uint8_t* KitGetTrackTable(int handle);
int KitSetSpeed(int handle, int speed, bool simulate);
// Hands over the session record; 0 when accepted. KitGetSession gives the kit's
// answer: the record after the Red Book adjustments (adjustment bits at 428).
int KitSetSession(int handle, const uint8_t* record, int mode);
const uint8_t* KitGetSession(int handle);
// The lead-in CD-TEXT: `count` packs of 18 bytes.
int KitSetLeadInText(int handle, const uint8_t* packs, uint32_t count);
// Audio of the programme in disc order from frame 0: the bytes taken, -1 on failure.
int64_t KitWrite(int handle, const uint8_t* data, uint32_t bytes);
// Skips `bytes` of silence; the count, or -1.
int64_t KitSkip(int handle, uint32_t bytes);
// Mode 1 closes the current track (the next index starts); 0 ends the writing.
int KitCloseTrack(int handle, int mode);
int KitFinalise(int handle, int a, int keepOpen, const uint8_t* title);
int KitSelfTest(int handle);
// The last error of the handle (-1: of the device search) as text.
std::string KitStatusMessage(int handle);

// The Red Book check of a session the kit makes for every recorder: the first pause
// at least 150 frames, every track at least 4 seconds (300 frames), no audio in pauses
// unless the recorder takes it, disc-at-once only when supported. Writes the answer.
void KitCheckSession(const uint8_t* record, uint32_t capabilities, bool audioInPauses, uint8_t* answer);

// What a recorder behind the kit does (the image recorder, libburn's drives).
class RecorderDevice {
public:
    virtual ~RecorderDevice() = default;
    virtual const uint8_t* Configuration() = 0;     // kConfigurationBytes
    // Fills the track table of the medium (kTrackTableEntryBytes per track number,
    // room for track 99; byte 0 of an entry the session byte of the track). A blank
    // medium leaves it zero.
    virtual void FillTrackTable(std::vector<uint8_t>& /*table*/) {}
    virtual bool AudioInPauses() const { return true; }
    virtual bool SetSpeed(int speed, bool simulate) = 0;
    virtual bool BeginSession(const uint8_t* answer, const std::vector<uint8_t>& packs) = 0;
    virtual bool Write(const uint8_t* data, uint32_t bytes) = 0;
    virtual bool CloseTrack() = 0;
    virtual bool EndSession() = 0;  // lead-out; the disc or image complete
    virtual void Abort() = 0;
    std::string error;
};
// The recorders of the environment value QOR_CDRECORDER ("image:PATH[,free=FRAMES]
// [,caps=BITS][,session=BYTE][,tracks=N][,tracksession=BYTE][,closed=1]" for the
// image recorder: the session byte the medium reports, a medium that already holds
// tracks 1 to N whose track entries carry the track session byte, a closed medium;
// "burn" or "burn:DEVICE" for libburn's drives, several separated by ";"); without it
// the drives libburn finds.
struct RecorderSpec {
    std::string kind;     // "image" or "burn"
    std::string path;     // image base path (".bin"/".cue" added) or device
    int64_t freeFrames = 360000;
    uint32_t capabilities = 0;
    bool hasCaps = false;
    uint8_t sessionByte = 0;
    uint8_t tracksOnMedium = 0;
    uint8_t trackSessionByte = 0;
    bool closed = false;
};
std::vector<RecorderSpec> RecorderSpecsFromEnvironment();
RecorderDevice* OpenImageRecorder(const RecorderSpec& spec);
RecorderDevice* OpenBurnRecorder(const RecorderSpec& spec);
// Tests: forget the devices found so that the next search reads the environment again.
void KitReset();
// Writes the CUE sheet of a session answer for `binName` (disc frames from 150 on are
// the BIN's sectors): catalog, CD-TEXT file, titles and performers, tracks with their
// flags, ISRCs and indices.
std::string CueSheetOfSession(const uint8_t* answer, const std::string& binName, const std::string& cdtName,
                              const std::vector<uint8_t>& packs);
// The texts of one pack type (0x80 titles, 0x81 performers) of CD-TEXT packs, index 0
// the disc, n track n.
std::vector<std::string> CdTextOfPacks(const std::vector<uint8_t>& packs, uint8_t type);

}  // namespace plat::cdio
