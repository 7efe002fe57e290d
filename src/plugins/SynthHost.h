// Synthesizer libraries: shared libraries that export "ZintaroSynthesizer". A library
// is identified and opened like an audio file; each object made from it carries a
// 1200-byte instance record that the host fills and hands to the library, which
// renders 16-bit audio per block, draws the object and calls back into the host.
// The record keeps its layout; its pointer fields hold 32-bit tokens that the host
// callback's code 13 turns back into addresses. This platform ships no such library:
// a file that does not load or lacks the entry is simply not a synthesizer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// The host callback: (code, request). Code 13 resolves a token: the request holds the
// token at offset 0 and receives the address at offset 8 (8 bytes); 1, or 0 for an
// unknown token.
using ZintaroHostCallback = int32_t (*)(int32_t code, uint8_t* request);
// The library's entry: (code, record, host callback) → a result whose low 16 bits count.
using ZintaroEntry = int32_t (*)(int32_t code, uint8_t* record, ZintaroHostCallback host);
}

// The entry every synthesizer library exports.
inline constexpr const char* kSynthesizerEntry = "ZintaroSynthesizer";
constexpr int32_t kSynthRecordBytes = 1200;
constexpr int32_t kSynthResolveToken = 13;
// Record offsets.
constexpr int32_t kSrSize = 0, kSrVersion = 4, kSrMainWindow = 8, kSrObject = 12, kSrCallback = 16, kSrFileName = 280,
                  kSrFormat = 540, kSrTempo = 556, kSrBuffer = 560, kSrFrames = 564, kSrPosition = 568,
                  kSrChunkSize = 576, kSrChunkFile = 580, kSrActive = 584, kSrRefCount = 588, kSrMidiWindow = 592,
                  kSrChannel = 864, kSrDc = 872, kSrTable = 932, kSrSharedBuffer = 1188, kSrMidiDevice = 1192,
                  kSrMidiNameCount = 1193, kSrMidiNames = 1196;

// 32-bit tokens for addresses that cross a record (0 stands for none).
uint32_t SynthToken(void* address);
void* ResolveSynthToken(uint32_t token);
void ReleaseSynthToken(uint32_t token);

// One loaded library.
struct SynthLibrary {
    void* module = nullptr;
    ZintaroEntry entry = nullptr;
    std::string path;
    int32_t channels = 2;
};
// One object's instance record.
struct SynthInstance {
    std::array<uint8_t, kSynthRecordBytes> record{};
    SynthLibrary* library = nullptr;
    void* object = nullptr;
    int32_t RefCount() const;
};

// What identification reports.
struct SynthFileInfo {
    int32_t type = 0;  // 107
    int32_t length = 0, rate = 0, channels = 0;
};
// Whether the file's bytes show a synthesizer library: a shared object of this machine
// whose dynamic symbols define the entry "ZintaroSynthesizer" (plat::vst::ElfExports);
// nothing is loaded.
bool LooksLikeSynthesizerLibrary(const std::string& path);
// Identification by the file's bytes alone: 1 and the info for a synthesizer library
// (two channels until the library itself is asked; the length is 16 quarter notes
// at the tempo and rate); 0 otherwise. No code of the file runs.
int32_t IdentifySynthesizerFile(const std::string& path, double tempo, int32_t rate, SynthFileInfo* info);
// Loads the library for a synthesizer project, after reading its entry from its bytes
// and trying it in a process of its own (none when it lacks the entry, crashes or
// hangs there: the reason is in LastSynthesizerLoadError).
SynthLibrary* LoadSynthesizerLibrary(const std::string& path);
// Whether the library at `path` may be loaded into the program: one the user opens
// himself (plat::vst::UserOpensFiles) may; for one that a project, session or edit
// list names the user is asked, No being the default, and where nobody can answer
// (headless, a mixdown) it is not loaded. A library not loaded is named on stderr,
// except in a silent open (a preview), which asks and says nothing.
bool MayLoadSynthesizerLibrary(const std::string& path);
// Loads the library at `path`, asks its channel count, and opens an instance record,
// names its file and renders a block as a synthesizer project does: "ok N", or ""
// where it cannot be loaded, lacks the entry or faults (the probe program's "synth").
std::string DescribeSynthesizerLibrary(const std::string& path);
std::string& LastSynthesizerLoadError();
void FreeSynthesizerLibrary(SynthLibrary* library);
// Bars of a new synthesizer project: 16 for the libraries "Oskavel" and "Durmelin"
// (base name, any case), 4 for the others; its length in samples at tempo and meter.
int32_t SynthesizerProjectBars(const std::string& path);
int32_t SynthesizerProjectLength(const std::string& path, double tempo, int32_t numerator, int32_t denominator,
                                 int32_t rate);

// Instance records.
SynthInstance* OpenSynthesizerInstance(SynthLibrary* library, void* object, const std::vector<std::string>& midiInputs);
SynthInstance* ShareSynthesizerInstance(SynthInstance* source);
SynthInstance* CopySynthesizerInstance(SynthInstance* source, void* target);
void FreeSynthesizerInstance(SynthInstance* instance);
int32_t NotifySynthObject(SynthInstance* instance, const std::string& fileName);
// Code 5: the library reads its state. A library here cannot read the host's file
// handles, so `file` is the chunk's bytes as the host read them (chunkSize of them);
// the record's file field holds their token while the call runs. A tempo below 1
// becomes 120 and is written into the record first.
int32_t LoadSynthesizerState(SynthInstance* instance, double* tempo, int32_t chunkSize, void* file);
// Renders frames 16-bit values (two-channel sources interleaved) at a position.
void RenderSynthesizerObject(SynthInstance* instance, int16_t* buffer, int32_t frames, int32_t position, int32_t rate,
                             double tempo, int32_t sourceChannels, bool firstTrack);
int32_t DrawSynthesizerObject(SynthInstance* instance, void* dc, const int32_t rect[4], int32_t rate);
// Sends a code to every open instance (8 before playback, 10 after it).
void BroadcastSynthesizerCode(int32_t code);
int32_t SynthesizerHostCallback(int32_t code, uint8_t* request);
// The program's answers to the callback codes (empty: nothing happens).
struct SynthHostHooks {
    void (*stopPlayback)() = nullptr;
    void (*redrawProject)() = nullptr;
    void (*setRangeToObject)(void* object) = nullptr;
    int32_t (*isPlaying)() = nullptr;
};
SynthHostHooks& GetSynthHostHooks();
// The flag that asks for code 8 before the next playback (callback codes 2, 4, 5 clear it).
bool SynthPlayPrepareArmed();
void ArmSynthPlayPrepare();
int32_t OpenSynthInstanceCount();
