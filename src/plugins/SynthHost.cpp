// Synthesizer libraries (see SynthHost.h).
#include "plugins/SynthHost.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <mutex>

#include "platform/os/files/Path.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/vst/ElfExports.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/win/windows/Messages.h"

namespace {
// Finds, tries, loads and drives synthesizer libraries, passing each call a code and a 1200-byte
// instance record. LoadSynthesizerLibrary tests a file in a child process before binding it here.
// OpenSynthesizerInstance then fills a record and announces it with code 1; naming the file,
// reading state, rendering and drawing follow as codes 3, 5, 7 and 11 through Call. Addresses
// cross the record as tokens from one locked table, and the library turns them back with
// SynthesizerHostCallback. That callback accepts a record only while its instance is in the list
// kept here, so an instance must be listed before its first call and unlisted before it is
// deleted.
std::mutex g_tokenLock;
std::vector<void*>& Tokens() {
    static std::vector<void*> v;
    return v;
}
std::vector<SynthInstance*>& Instances() {
    static std::vector<SynthInstance*> v;
    return v;
}
bool g_prepareArmed = true;
// Calls into a library that faulted and were abandoned.
std::atomic<uint32_t> g_abandonedCalls{0};
bool g_editing = false;
uint8_t g_sharedBuffer[132];

// The record is plain bytes, so fields are copied rather than accessed through a cast pointer,
// which would need alignment. Offsets are not checked: a 4-byte field must start at 1196 or below,
// and kSrMidiNames, at 1196, fills the record exactly to 1200.
void Put32(SynthInstance* s, int32_t at, uint32_t v) { std::memcpy(s->record.data() + at, &v, 4); }
uint32_t Get32(const SynthInstance* s, int32_t at) {
    uint32_t v;
    std::memcpy(&v, s->record.data() + at, 4);
    return v;
}
void PutF32(SynthInstance* s, int32_t at, float v) { std::memcpy(s->record.data() + at, &v, 4); }
void Put16(SynthInstance* s, int32_t at, uint16_t v) { std::memcpy(s->record.data() + at, &v, 2); }

// Sends one code to the instance's library and keeps the low 16 bits of the answer: 0x10000 comes
// back as 0, -1 as 65535. A missing instance, library or entry gives 0, and so does a call that
// faults, so callers read both as a refusal.
int32_t Call(SynthInstance* s, int32_t code) {
    if (!s || !s->library || !s->library->entry) return 0;
    // The library starts with cleared floating-point flags and rounding to nearest, whatever mode
    // the host's own code or another plug-in left on this thread.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    int32_t r = 0;
    ZintaroEntry entry = s->library->entry;
    uint8_t* record = s->record.data();
    if (!plat::vst::GuardedPluginCall([&] { r = entry(code, record, SynthesizerHostCallback); })) {
        // The count is how DescribeSynthesizerLibrary tells a fault from an honest answer of 0.
        g_abandonedCalls.fetch_add(1);
        return 0;
    }
    return r & 0xFFFF;
}

// Fills the PCM format block in the order of a Windows wave format. The channel count is fixed at
// 1 because two-channel sources are rendered one channel per call; 44100 Hz at 16 bits gives 2
// bytes a frame and 88200 bytes a second.
void SetFormat(SynthInstance* s, int32_t rate, int32_t bits) {
    const int32_t bytes = bits / 8;
    Put16(s, kSrFormat, 1);
    Put16(s, kSrFormat + 2, 1);
    Put32(s, kSrFormat + 4, static_cast<uint32_t>(rate));
    Put32(s, kSrFormat + 8, static_cast<uint32_t>(rate * bytes));
    Put16(s, kSrFormat + 12, static_cast<uint16_t>(bytes));
    Put16(s, kSrFormat + 14, static_cast<uint16_t>(bits));
}

// The folder is cut off before the dot is sought, so a dot in a folder name does no harm, and the
// last dot alone counts: "C:\syn.old\Oskavel.v2.so" gives "Oskavel.v2".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool EqualNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
}  // namespace

// A token is the slot's index plus one, which leaves 0 for a null address. The same address gets
// the same token while it is in the table, without a count of its users: one release ends it for
// all of them.
uint32_t SynthToken(void* address) {
    if (!address) return 0;
    std::lock_guard<std::mutex> lock(g_tokenLock);
    auto& v = Tokens();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == address) return static_cast<uint32_t>(i + 1);
    // Released slots are reused only after the whole table has been searched for the address;
    // taking the first hole at once could give one address two tokens.
    for (size_t i = 0; i < v.size(); ++i)
        if (!v[i]) {
            v[i] = address;
            return static_cast<uint32_t>(i + 1);
        }
    v.push_back(address);
    return static_cast<uint32_t>(v.size());
}

void* ResolveSynthToken(uint32_t token) {
    std::lock_guard<std::mutex> lock(g_tokenLock);
    auto& v = Tokens();
    return token && token <= v.size() ? v[token - 1] : nullptr;
}

// The slot is emptied, not erased, since erasing would shift the later addresses and change what
// their tokens mean. A token kept after its release resolves to null until another address takes
// the slot.
void ReleaseSynthToken(uint32_t token) {
    std::lock_guard<std::mutex> lock(g_tokenLock);
    auto& v = Tokens();
    if (token && token <= v.size()) v[token - 1] = nullptr;
}

int32_t SynthInstance::RefCount() const { return static_cast<int32_t>(Get32(this, kSrRefCount)); }

bool LooksLikeSynthesizerLibrary(const std::string& path) {
    // The bytes only: a shared object of this machine whose dynamic symbols define the
    // entry, as the loader would find it. Nothing of the file is loaded or run to tell.
    return plat::vst::ElfExports::OfFile(plat::os::ToLocalPath(path)).Exports(kSynthesizerEntry);
}

// Bad tempo and rate values become 120 and 44100, which gives 60 / 120 * 44100 * 16 = 352800
// samples. The info may be null when just the yes or no matters.
int32_t IdentifySynthesizerFile(const std::string& path, double tempo, int32_t rate, SynthFileInfo* info) {
    if (!LooksLikeSynthesizerLibrary(path)) return 0;
    if (tempo <= 0) tempo = 120.0;
    if (rate <= 0) rate = 44100;
    if (info) {
        info->type = 107;
        info->rate = rate;
        // The channel count is the library's answer, asked when it is loaded.
        info->channels = 2;
        info->length = static_cast<int32_t>(60.0 / tempo * rate * 16 + 0.5);
    }
    return 1;
}

std::string& LastSynthesizerLoadError() {
    static std::string error;
    return error;
}

std::string DescribeSynthesizerLibrary(const std::string& path) {
    void* m = plat::vst::OpenPluginLibrary(path);
    if (!m) return "";
    auto e = reinterpret_cast<ZintaroEntry>(plat::vst::FindLibraryExport(m, kSynthesizerEntry));
    if (!e) return "";
    int32_t channels = 0;
    if (!plat::vst::GuardedPluginCall([&] { channels = e(12, nullptr, SynthesizerHostCallback) & 0xFFFF; }))
        return "";
    // Then what opening it as a synthesizer project asks of it: an instance record
    // (code 1), its file name (code 3) and a block rendered (code 7). A call that
    // faults fails the test.
    SynthLibrary lib;
    lib.module = m;
    lib.entry = e;
    lib.path = path;
    lib.channels = channels == 0 ? 2 : channels;
    // The counter never falls in between, so a different value after the trial means that one of
    // its calls faulted. A library that refuses the instance by answering 0 to code 1 still
    // passes.
    const uint32_t abandoned = g_abandonedCalls.load();
    if (SynthInstance* s = OpenSynthesizerInstance(&lib, nullptr, {})) {
        NotifySynthObject(s, path);
        std::vector<int16_t> block(512);
        RenderSynthesizerObject(s, block.data(), static_cast<int32_t>(block.size()), 0, 44100, 120.0, lib.channels, true);
        FreeSynthesizerInstance(s);
    }
    if (g_abandonedCalls.load() != abandoned) return "";
    return "ok " + std::to_string(channels);
}

SynthLibrary* LoadSynthesizerLibrary(const std::string& path) {
    LastSynthesizerLoadError().clear();
    const plat::vst::ElfExports elf = plat::vst::ElfExports::OfFile(plat::os::ToLocalPath(path));
    if (!elf.Exports(kSynthesizerEntry)) {
        LastSynthesizerLoadError() = elf.IsSharedObject() ? std::string("it is a library without the entry ") + kSynthesizerEntry
                                                          : elf.Problem();
        return nullptr;
    }
    // Tried first in a process of its own, as the plug-in scan does: a library that
    // crashes, hangs or lacks the entry when loaded is never loaded here.
    std::string answer;
    // The exported name alone does not show that the library can run. Its answer must begin with
    // "ok "; a child that ends early, exceeds the limit or returns an empty text leaves this
    // process without the library.
    const bool tried = plat::vst::RunInChildProcess({"synth", path}, [&path] { return DescribeSynthesizerLibrary(path); },
                                                    &answer, 5000);
    if (!tried || answer.rfind("ok ", 0) != 0) {
        LastSynthesizerLoadError() = "it failed when it was tried in a process of its own (it crashed, hung, or is no "
                                     "synthesizer library)";
        return nullptr;
    }
    void* module = plat::vst::OpenPluginLibrary(path);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<ZintaroEntry>(plat::vst::FindLibraryExport(module, kSynthesizerEntry));
    if (!entry) {
        plat::vst::ClosePluginLibrary(module);
        return nullptr;
    }
    auto* lib = new SynthLibrary;
    lib->module = module;
    lib->entry = entry;
    lib->path = path;
    int32_t channels = 0;
    // An answer of 0 and a faulting call both count as two channels.
    if (!plat::vst::GuardedPluginCall([&] { channels = entry(12, nullptr, SynthesizerHostCallback) & 0xFFFF; })) channels = 0;
    lib->channels = channels == 0 ? 2 : channels;
    return lib;
}

// The order matters: a file the user opens himself needs no question, and silent mode is tested
// before the message so that a preview cannot raise one. Any answer other than Yes refuses.
bool MayLoadSynthesizerLibrary(const std::string& path) {
    if (plat::vst::UserOpensFile(path)) return true;
    // A silent open (the previews of the file dialogs and the file manager) asks nothing
    // and says nothing: the library stays unloaded.
    if (GetAppEngineState().silentMode) return false;
    namespace pw = plat::win;
    const std::string local = plat::os::ToLocalPath(path);
    const std::string question = local + "\n\nA file being opened names this synthesizer library; it was not opened "
                                         "itself. Loading a library runs its code inside " + GetProductName() +
                                 ".\n\nLoad the library?";
    if (ShowMessage(question, pw::MB_YESNO | pw::MB_ICONQUESTION | pw::MB_DEFBUTTON2) == pw::IDYES) return true;
    std::fprintf(stderr, "%s: the synthesizer library %s is not loaded: a project, session or edit list names it, and "
                         "it was not opened itself\n",
                 GetProductName(), local.c_str());
    return false;
}

// Instances point at this library and Call reads its entry through them, so they have to be freed
// first; a later broadcast would otherwise reach a deleted library.
void FreeSynthesizerLibrary(SynthLibrary* library) {
    if (!library) return;
    if (library->module) plat::vst::ClosePluginLibrary(library->module);
    delete library;
}

int32_t SynthesizerProjectBars(const std::string& path) {
    const std::string base = BaseName(path);
    return EqualNoCase(base, "Oskavel") || EqualNoCase(base, "Durmelin") ? 16 : 4;
}

// A bar counts as 4 * numerator / denominator quarters: four bars of 3/4 are 12 quarters, at 120
// BPM and 44100 Hz 264600 samples. If either half of the meter is not positive, both become 4.
int32_t SynthesizerProjectLength(const std::string& path, double tempo, int32_t numerator, int32_t denominator,
                                 int32_t rate) {
    if (tempo <= 0) tempo = 120.0;
    if (numerator <= 0 || denominator <= 0) numerator = denominator = 4;
    if (rate <= 0) rate = 44100;
    const double quarters = SynthesizerProjectBars(path) * 4.0 * numerator / denominator;
    return static_cast<int32_t>(quarters * 60.0 / tempo * rate + 0.5);
}

// Returns an instance with one reference, or null when the library is missing or answers 0 to code
// 1. The library is borrowed, not owned, and must outlive the instance.
SynthInstance* OpenSynthesizerInstance(SynthLibrary* library, void* object, const std::vector<std::string>& midiInputs) {
    if (!library || !library->entry) return nullptr;
    auto* s = new SynthInstance;
    s->library = library;
    s->object = object;
    Put32(s, kSrSize, kSynthRecordBytes);
    Put32(s, kSrVersion, 1);
    // The token stands for the instance itself, not for the program's object, because the callback
    // looks the instance up and reads the object from it.
    Put32(s, kSrObject, SynthToken(s));
    Put32(s, kSrCallback, SynthToken(reinterpret_cast<void*>(&SynthesizerHostCallback)));
    SetFormat(s, 44100, 16);
    // The host writes nothing but 0 here. RenderSynthesizerObject gives silence until the library
    // makes the field nonzero.
    Put32(s, kSrActive, 0);
    Put32(s, kSrRefCount, 1);
    s->record[kSrMidiDevice] = 255;
    // The MIDI input names live beside the record; the record holds their token.
    auto* names = new std::vector<std::string>(midiInputs);
    // The count is a single byte, so a longer list reports 255 names although the list behind the
    // token keeps them all.
    s->record[kSrMidiNameCount] = static_cast<uint8_t>(std::min<size_t>(names->size(), 255));
    Put32(s, kSrMidiNames, SynthToken(names));
    // Listed before code 1 is sent, since the library may call back during that call and the
    // callback turns away unlisted instances.
    Instances().push_back(s);
    if (!Call(s, 1)) {
        FreeSynthesizerInstance(s);
        return nullptr;
    }
    return s;
}

// Both holders get the same pointer and record; each must call FreeSynthesizerInstance once. The
// object stored in the instance stays the first one.
SynthInstance* ShareSynthesizerInstance(SynthInstance* source) {
    if (!source) return nullptr;
    Put32(source, kSrRefCount, Get32(source, kSrRefCount) + 1);
    return source;
}

SynthInstance* CopySynthesizerInstance(SynthInstance* source, void* target) {
    if (!source) return nullptr;
    // The whole record is copied, so the library's settings in it carry over. The count, object
    // token and name list must then be replaced: with the source's name token, freeing one
    // instance would delete the other's list.
    auto* s = new SynthInstance(*source);
    s->object = target;
    Put32(s, kSrRefCount, 1);
    Put32(s, kSrObject, SynthToken(s));
    auto* names = static_cast<std::vector<std::string>*>(ResolveSynthToken(Get32(source, kSrMidiNames)));
    Put32(s, kSrMidiNames, SynthToken(new std::vector<std::string>(names ? *names : std::vector<std::string>())));
    Instances().push_back(s);
    if (!Call(s, 1)) {
        FreeSynthesizerInstance(s);
        return nullptr;
    }
    return s;
}

// Drops one reference; with a count of 3 the record stays and holds 2. The last one deletes the
// name list before its token is released, as the address is known only through that token.
void FreeSynthesizerInstance(SynthInstance* s) {
    if (!s) return;
    const uint32_t count = Get32(s, kSrRefCount);
    if (count > 1) {
        Put32(s, kSrRefCount, count - 1);
        return;
    }
    const uint32_t namesToken = Get32(s, kSrMidiNames);
    delete static_cast<std::vector<std::string>*>(ResolveSynthToken(namesToken));
    ReleaseSynthToken(namesToken);
    ReleaseSynthToken(Get32(s, kSrObject));
    auto& v = Instances();
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
    delete s;
}

int32_t NotifySynthObject(SynthInstance* s, const std::string& fileName) {
    if (!s || !s->library || !s->library->entry) return 0;
    // The field is cleared and at most 259 of its 260 bytes are filled, so a zero ends even a
    // shortened name.
    std::memset(s->record.data() + kSrFileName, 0, 260);
    std::memcpy(s->record.data() + kSrFileName, fileName.data(), std::min<size_t>(fileName.size(), 259));
    Put32(s, kSrCallback, SynthToken(reinterpret_cast<void*>(&SynthesizerHostCallback)));
    Put32(s, kSrObject, SynthToken(s));
    return Call(s, 3);
}

int32_t LoadSynthesizerState(SynthInstance* s, double* tempo, int32_t chunkSize, void* file) {
    if (!s || !s->library || !s->library->entry) return 0;
    if (tempo && *tempo < 1.0) *tempo = 120.0;
    if (tempo) PutF32(s, kSrTempo, static_cast<float>(*tempo));
    Put32(s, kSrChunkSize, static_cast<uint32_t>(chunkSize));
    // The token lives for this one call; the library has to take what it needs from the bytes
    // before it returns.
    const uint32_t token = SynthToken(file);
    Put32(s, kSrChunkFile, token);
    const int32_t r = Call(s, 5);
    ReleaseSynthToken(token);
    Put32(s, kSrChunkFile, 0);
    return r;
}

// The count is in 16-bit values over all channels, so the buffer holds twice that many bytes. An
// absent or inactive instance fills it with silence.
void RenderSynthesizerObject(SynthInstance* s, int16_t* buffer, int32_t frames, int32_t position, int32_t rate,
                             double tempo, int32_t sourceChannels, bool firstTrack) {
    if (!buffer || frames <= 0) return;
    if (!s || !Get32(s, kSrActive)) {
        std::memset(buffer, 0, 2 * static_cast<size_t>(frames));
        return;
    }
    SetFormat(s, rate, 16);
    PutF32(s, kSrTempo, static_cast<float>(tempo));
    Put32(s, kSrPosition, static_cast<uint32_t>(position));
    // Runs code 7 for one channel. Buffer and length are set just for the call and cleared again,
    // so the record does not keep a token for memory that is about to go.
    auto run = [&](int16_t* target, int32_t count, int32_t channel) {
        const uint32_t token = SynthToken(target);
        Put32(s, kSrBuffer, token);
        Put32(s, kSrFrames, static_cast<uint32_t>(count));
        Put32(s, kSrChannel, static_cast<uint32_t>(channel));
        Call(s, 7);
        Put32(s, kSrBuffer, 0);
        Put32(s, kSrFrames, 0);
        ReleaseSynthToken(token);
    };
    // The library writes one channel at a time, at the same position: 512 values become two calls
    // of 256, woven together as left, right. The vectors start at zero, so what the library leaves
    // unwritten is silent.
    if (sourceChannels == 2) {
        const int32_t half = frames / 2;
        std::vector<int16_t> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        run(left.data(), half, 0);
        run(right.data(), half, 1);
        for (int32_t i = 0; i < half; ++i) {
            buffer[2 * i] = left[static_cast<size_t>(i)];
            buffer[2 * i + 1] = right[static_cast<size_t>(i)];
        }
        return;
    }
    // A one-channel source is rendered as channel 0 on the project's first track and as channel 1
    // on another.
    run(buffer, frames, firstTrack ? 0 : 1);
}

int32_t DrawSynthesizerObject(SynthInstance* s, void* dc, const int32_t rect[4], int32_t rate) {
    if (!s) return 0;
    const uint32_t token = SynthToken(dc);
    Put32(s, kSrDc, token);
    for (int i = 0; i < 4; ++i) Put32(s, 876 + 4 * i, static_cast<uint32_t>(rect ? rect[i] : 0));
    Put32(s, 892, static_cast<uint32_t>(-32768));
    Put32(s, 896, 32767);
    Call(s, 11);
    Put32(s, kSrDc, 0);
    ReleaseSynthToken(token);
    return rate * 2;
}

void BroadcastSynthesizerCode(int32_t code) {
    // The loop runs over a copy because a library may call back and the host may open an instance
    // meanwhile, which could move the list's storage.
    const std::vector<SynthInstance*> all = Instances();
    for (SynthInstance* s : all) Call(s, code);
}

int32_t SynthesizerHostCallback(int32_t code, uint8_t* request) {
    // Handled first because this request has its own layout: the token stands at offset 0, whereas
    // the other codes carry a record token at 8 and flags at 12. An unknown token writes a null
    // address.
    if (code == kSynthResolveToken) {
        if (!request) return 0;
        uint32_t token;
        std::memcpy(&token, request, 4);
        void* p = ResolveSynthToken(token);
        std::memcpy(request + 8, &p, sizeof p);
        return p ? 1 : 0;
    }
    uint32_t recordToken = 0, flags = 0;
    if (request) {
        std::memcpy(&recordToken, request + 8, 4);
        std::memcpy(&flags, request + 12, 4);
    }
    if (code == 12 && recordToken && (flags & 1)) return 7;
    auto* s = static_cast<SynthInstance*>(ResolveSynthToken(recordToken));
    // Tokens also stand for buffers, name lists and drawing contexts, so the address is compared
    // with the listed instances before anything is read through it.
    if (!s || std::find(Instances().begin(), Instances().end(), s) == Instances().end()) return 0;
    if (code < 2 || code > 11) return 1;
    SynthHostHooks& h = GetSynthHostHooks();
    switch (code) {
        case 3:
            if (h.stopPlayback) h.stopPlayback();
            if (h.redrawProject) h.redrawProject();
            break;
        case 8:
            if (h.redrawProject) h.redrawProject();
            break;
        case 6: g_editing = true; break;
        case 7: g_editing = false; break;
        case 9:
            // One buffer serves all instances and is emptied at each request. The table's 256
            // bytes run from 932 to 1188, just up to the field that holds the buffer's token.
            Put32(s, kSrSharedBuffer, SynthToken(g_sharedBuffer));
            std::memset(g_sharedBuffer, 0, sizeof g_sharedBuffer);
            std::memset(s->record.data() + kSrTable, 0, 256);
            break;
        case 2:
        case 4:
        case 5:
            // During playback the range and the flag stay as they are; without an isPlaying hook
            // the program counts as stopped.
            if (!(h.isPlaying && h.isPlaying())) {
                if (h.setRangeToObject) h.setRangeToObject(s->object);
                g_prepareArmed = false;
            }
            break;
        default: break;
    }
    return 1;
}

SynthHostHooks& GetSynthHostHooks() {
    static SynthHostHooks h;
    return h;
}

bool SynthPlayPrepareArmed() { return g_prepareArmed; }
void ArmSynthPlayPrepare() { g_prepareArmed = true; }
// A shared instance counts once, however many objects refer to it.
int32_t OpenSynthInstanceCount() { return static_cast<int32_t>(Instances().size()); }
