// The wave device calls: the handle table, the backend choice and the checks
// that every backend shares.
#include "platform/audio/WaveDevice.h"
#include "platform/audio/OutputFailure.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <type_traits>

#include "platform/audio/Backends.h"

namespace plat::audio {

// Maps numeric handles to Stream objects and routes the wave calls to one output and one input
// backend, all kept in a single Layer. A call on a handle goes through Find, which first lets
// Ready choose the backends, or choose again after an environment change, and then returns the
// stream; the stream does its work outside the layer lock. OpenStream and CloseStream serve both
// directions and keep the handle table and the busy sets in step. A backend is replaced only while
// no device of its direction is open. The format helpers at the top use none of this state.
const Guid KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const Guid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010,
                                              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool operator==(const Guid& a, const Guid& b) {
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && std::memcmp(a.d4, b.d4, 8) == 0;
}

// The derived fields follow the relations ResolveFormat tests: 2 channels at 48000 Hz and 24 bits
// give a block of 6 bytes and 288000 bytes per second. The arguments are not checked here.
WaveFormat MakePcmFormat(int channels, int rate, int bits, bool isFloat) {
    WaveFormat f{};
    f.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    return f;
}

namespace detail {

// Reduces the plain and the extensible form of a format to one PlainFormat. On false `out` is left
// untouched. The valid bit count is only checked against the container width and not passed on, so
// 24 valid bits in 32 come out as 32.
bool ResolveFormat(const WaveFormat& f, PlainFormat* out) {
    bool isFloat;
    if (f.wFormatTag == WAVE_FORMAT_PCM) {
        isFloat = false;
    } else if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        isFloat = true;
    } else if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible fields take 22 bytes after the basic format; with a smaller cbSize they
        // must not be relied on.
        if (f.cbSize < 22 || f.wValidBitsPerSample > f.wBitsPerSample) return false;
        if (f.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            isFloat = false;
        } else if (f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            isFloat = true;
        } else {
            return false;
        }
    } else {
        return false;
    }
    const int bits = f.wBitsPerSample;
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    // The derived fields must agree exactly with the others: 2 channels of 16 bits need a block of
    // 4, and at 44100 Hz that needs 176400 bytes per second.
    if (f.nChannels < 1 || f.nBlockAlign != f.nChannels * bits / 8) return false;
    if (f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign) return false;
    *out = PlainFormat{f.nChannels, static_cast<int>(f.nSamplesPerSec), bits, isFloat};
    return true;
}

}  // namespace detail

namespace {

using detail::InputBackend;
using detail::OutputBackend;
using detail::Stream;

// A table entry. The shared pointer lets a call that has already found the stream finish with it
// after the entry is erased; `device` tells CloseStream which busy mark to remove.
struct OpenDevice {
    std::shared_ptr<Stream> stream;
    bool output;
    uint32_t device;
};

// The state shared by all the calls; `m` guards it. The busy sets are filled only for backends
// that are exclusive, and handles are numbered from 2, so 0 and 1 are not given out.
struct Layer {
    std::mutex m;
    std::atomic<bool> chosen{false};
    std::string outSpec, inSpec;
    std::unique_ptr<OutputBackend> out;
    std::unique_ptr<InputBackend> in;
    std::map<uint32_t, OpenDevice> handles;
    std::set<uint32_t> busyOut, busyIn;
    uint32_t nextHandle = 2;
    // The environment values a default choice was made from, per direction; empty when
    // that direction's backend was selected explicitly.
    std::optional<std::string> outEnv, inEnv;
};

// Built on first use. It neither locks nor chooses a backend, so the Select functions can set one
// before any default is made.
Layer& L() {
    static Layer layer;
    return layer;
}

// Accepts "null", "null:N" and "null:N:C" with N from 1 to 128 and C from 1 to 32: "null:4" gives
// 4 devices of 2 channels, "null:4:8" gives them 8. The outputs may already have changed when it
// returns false, so use them only on true.
bool ParseNull(const std::string& spec, int* devices, int* channels) {
    *devices = 1;
    *channels = 2;
    if (spec == "null") return true;
    if (spec.rfind("null:", 0) != 0) return false;
    const std::string rest = spec.substr(5);
    char* end = nullptr;
    const long n = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || n < 1 || n > 128) return false;
    *devices = static_cast<int>(n);
    if (*end == 0) return true;
    if (*end != ':') return false;
    const char* c = end + 1;
    const long ch = std::strtol(c, &end, 10);
    if (end == c || *end || ch < 1 || ch > 32) return false;
    *channels = static_cast<int>(ch);
    return true;
}

// Returns null for a spec it does not know, which the callers take as a refusal or as a reason to
// fall back.
std::unique_ptr<OutputBackend> MakeOutput(const std::string& spec) {
    int n, c;
    if (spec == "alsa") return detail::MakeAlsaOutput("");
    if (spec.rfind("alsa:", 0) == 0 && spec.size() > 5) return detail::MakeAlsaOutput(spec.substr(5));
    if (ParseNull(spec, &n, &c)) return detail::MakeNullOutput(n, c);
    if (spec.rfind("file:", 0) == 0 && spec.size() > 5) return detail::MakeFileOutput(spec.substr(5), false);
    if (spec.rfind("file-rt:", 0) == 0 && spec.size() > 8) return detail::MakeFileOutput(spec.substr(8), true);
    // "file-xN:<path>": the file device at N times real time (N 1 to 64).
    if (spec.rfind("file-x", 0) == 0) {
        const size_t colon = spec.find(':');
        // For "file-x4:out.wav" the colon is at 7, so one character from position 6 is read and
        // gives 4. A missing colon or text without a leading number gives 0, which the range test
        // refuses.
        const int speed = colon != std::string::npos ? std::atoi(spec.substr(6, colon - 6).c_str()) : 0;
        if (speed >= 1 && speed <= 64 && colon + 1 < spec.size())
            return detail::MakeFileOutput(spec.substr(colon + 1), true, static_cast<uint32_t>(speed));
    }
    return nullptr;
}

// Takes the same forms as MakeOutput except "file-xN:", which ends in null here.
std::unique_ptr<InputBackend> MakeInput(const std::string& spec) {
    int n, c;
    if (spec == "alsa") return detail::MakeAlsaInput("");
    if (spec.rfind("alsa:", 0) == 0 && spec.size() > 5) return detail::MakeAlsaInput(spec.substr(5));
    if (ParseNull(spec, &n, &c)) return detail::MakeNullInput(n, c);
    if (spec.rfind("file:", 0) == 0 && spec.size() > 5) return detail::MakeFileInput(spec.substr(5), false);
    if (spec.rfind("file-rt:", 0) == 0 && spec.size() > 8) return detail::MakeFileInput(spec.substr(8), true);
    return nullptr;
}

// Walks the handle table, so the caller must hold the layer lock.
bool AnyOpen(Layer& l, bool output) {
    for (auto& [h, d] : l.handles)
        if (d.output == output) return true;
    return false;
}

std::string EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Fills only the directions that have no backend, so one selected explicitly before the first
// device call survives. The caller holds the layer lock.
void ChooseDefaults(Layer& l) {
    l.chosen = true;
    if (l.out && l.in) return;
    const bool card = detail::AlsaCardPresent();
    if (!l.out) {
        const std::string env = EnvValue("QOR_AUDIO");
        // A variable that is set but names no usable backend is not an error: `l.out` stays null
        // and the card or null default below takes over.
        if (!env.empty() && (l.out = MakeOutput(env))) l.outSpec = env;
        if (!l.out) {
            l.outSpec = card ? "alsa" : "null";
            l.out = MakeOutput(l.outSpec);
        }
        // Recorded even when the value was unusable, so that a bad setting is not tried again on
        // each call but only once it changes.
        l.outEnv = env;
    }
    if (!l.in) {
        const std::string env = EnvValue("QOR_AUDIO_IN");
        if (!env.empty() && (l.in = MakeInput(env))) l.inSpec = env;
        if (!l.in) {
            l.inSpec = card ? "alsa" : "null";
            l.in = MakeInput(l.inSpec);
        }
        l.inEnv = env;
    }
}

// A default backend follows its environment variable: when the variable has changed
// since the choice and no device of that direction is open, the choice is made again
// (a program started again in the same process picks up its new setting).
// Whether the variable's value differs from the one the layer chose by (compared in
// place: every device call looks, and a copy would allocate each time).
bool EnvChanged(const std::optional<std::string>& seen, const char* name) {
    const char* v = std::getenv(name);
    // `seen` must hold a value; FollowEnvironment tests that first. An unset variable compares
    // equal to an empty one, as in EnvValue.
    return *seen != (v ? v : "");
}

// The caller holds the layer lock. Dropping a backend leaves a gap that ChooseDefaults fills at
// the end, and the other direction keeps its backend. The cheap string comparison comes before the
// walk over the handles.
void FollowEnvironment(Layer& l) {
    bool again = false;
    if (l.outEnv && EnvChanged(l.outEnv, "QOR_AUDIO") && !AnyOpen(l, true)) {
        l.out.reset();
        l.busyOut.clear();
        again = true;
    }
    if (l.inEnv && EnvChanged(l.inEnv, "QOR_AUDIO_IN") && !AnyOpen(l, false)) {
        l.in.reset();
        l.busyIn.clear();
        again = true;
    }
    if (again) ChooseDefaults(l);
}

// The lock is released on return, so callers take it again before they touch the fields. They must
// not hold it when calling: the mutex is not recursive and would deadlock.
Layer& Ready() {
    Layer& l = L();
    std::lock_guard<std::mutex> lk(l.m);
    if (!l.chosen)
        ChooseDefaults(l);
    else
        FollowEnvironment(l);
    return l;
}

// A handle of the other direction counts as unknown, so an input handle given to an output call
// yields null. The pointer is copied under the lock, and the caller then uses the stream without
// it.
std::shared_ptr<Stream> Find(uint32_t h, bool output) {
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    auto it = l.handles.find(h);
    if (it == l.handles.end() || it->second.output != output) return nullptr;
    return it->second.stream;
}

uint32_t NewHandle(Layer& l) {
    for (;;) {
        const uint32_t h = l.nextHandle++;
        // After 0xFFFFFFFF the counter wraps to 0 and is moved back to 2. From then on numbers may
        // still be in use, hence the table lookup before one is handed out.
        if (l.nextHandle < 2) l.nextHandle = 2;
        if (h >= 2 && !l.handles.count(h)) return h;
    }
}

// The backend type and `output` must name the same direction: the type picks the backend, the flag
// picks the busy set and marks the table entry.
template <class Backend, class Attachment>
MMRESULT OpenStream(uint32_t* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                    uintptr_t instance, uint32_t flags, bool output) {
    if (!format) return MMSYSERR_INVALPARAM;
    Layer& l = Ready();
    std::unique_lock<std::mutex> lk(l.m);
    Backend* backend;
    if constexpr (std::is_same_v<Backend, OutputBackend>)
        backend = l.out.get();
    else
        backend = l.in.get();
    if (!backend) return MMSYSERR_NODRIVER;
    if (device >= backend->Count()) return MMSYSERR_BADDEVICEID;
    std::set<uint32_t>& busy = output ? l.busyOut : l.busyIn;
    // A query ends here, before the busy test, so a format can be asked about while the device is
    // in use. Nothing is opened and `handle` is not written.
    if (flags & WAVE_FORMAT_QUERY) return backend->Check(device, *format);
    if (backend->Exclusive() && busy.count(device)) return MMSYSERR_ALLOCATED;
    std::unique_ptr<Attachment> part;
    // A failure returns before a handle or a busy mark exists, so there is nothing to undo.
    if (MMRESULT r = backend->Open(device, *format, &part)) return r;
    const uint32_t h = NewHandle(l);
    auto stream = std::make_shared<Stream>(output, *format, callback, instance, h);
    stream->Attach(std::move(part));
    l.handles[h] = OpenDevice{stream, output, device};
    if (backend->Exclusive()) busy.insert(device);
    if (handle) *handle = h;
    // Begin runs with the handle stored and the lock free, so a call back into this layer that it
    // sets off can find the stream and does not deadlock.
    lk.unlock();
    stream->Begin();
    return MMSYSERR_NOERROR;
}

MMRESULT CloseStream(uint32_t h, bool output) {
    std::shared_ptr<Stream> s = Find(h, output);
    if (!s) return MMSYSERR_INVALHANDLE;
    // A refused close leaves the entry in place, and the handle stays usable.
    if (MMRESULT r = s->Close()) return r;
    Layer& l = L();
    std::lock_guard<std::mutex> lk(l.m);
    // Looked up again because the lock was not held during Close, and another thread may have
    // removed the entry meanwhile. Erasing a device that was never marked busy does nothing.
    auto it = l.handles.find(h);
    if (it != l.handles.end()) {
        (output ? l.busyOut : l.busyIn).erase(it->second.device);
        l.handles.erase(it);
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

// Refuses while an output is open. An unknown spec also returns false and leaves the present
// backend as it was, since the new one is built before the old one is replaced.
bool SelectOutputBackend(const std::string& spec) {
    Layer& l = L();
    std::lock_guard<std::mutex> lk(l.m);
    if (AnyOpen(l, true)) return false;
    if (spec.empty()) {
        // Back to the default, which follows its environment variable again.
        l.out.reset();
        l.busyOut.clear();
        ChooseDefaults(l);
        return true;
    }
    auto b = MakeOutput(spec);
    if (!b) return false;
    l.out = std::move(b);
    l.outSpec = spec;
    // Without a recorded value FollowEnvironment leaves this direction alone, so an explicit
    // choice is not overridden by a later change of the variable.
    l.outEnv.reset();
    l.busyOut.clear();
    return true;
}

// The input twin of SelectOutputBackend, with the same refusals; outputs that are open do not
// matter here.
bool SelectInputBackend(const std::string& spec) {
    Layer& l = L();
    std::lock_guard<std::mutex> lk(l.m);
    if (AnyOpen(l, false)) return false;
    if (spec.empty()) {
        // Back to the default, which follows its environment variable again.
        l.in.reset();
        l.busyIn.clear();
        ChooseDefaults(l);
        return true;
    }
    auto b = MakeInput(spec);
    if (!b) return false;
    l.in = std::move(b);
    l.inSpec = spec;
    l.inEnv.reset();
    l.busyIn.clear();
    return true;
}

std::string WaveOutFailure() { return detail::FileOutputFailure(); }

// Reports the choice after any change of the environment has been followed, so asking may itself
// switch the backend.
std::string OutputBackendSpec() {
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    return l.outSpec;
}

std::string InputBackendSpec() {
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    return l.inSpec;
}

// Makes the choice now instead of at the first device call.
void SelectDefaultBackends() { Ready(); }

bool SoundCardPresent() { return detail::AlsaCardPresent(); }

uint32_t WaveOutGetNumDevs() {
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    return l.out ? l.out->Count() : 0;
}

MMRESULT WaveOutGetDevCaps(uint32_t device, WaveOutCaps* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    return l.out ? l.out->Caps(device, caps) : MMSYSERR_NODRIVER;
}

MMRESULT WaveOutOpen(HWAVEOUT* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                     uintptr_t instance, uint32_t flags) {
    return OpenStream<OutputBackend, detail::Sink>(handle, device, format, callback, instance, flags, true);
}

MMRESULT WaveOutClose(HWAVEOUT h) { return CloseStream(h, true); }

// The handle is checked before the size, so a bad handle is reported first when both are wrong.
// The other header calls keep this order.
MMRESULT WaveOutPrepareHeader(HWAVEOUT h, WaveHeader* header, uint32_t size) {
    auto s = Find(h, true);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(WaveHeader) ? MMSYSERR_INVALPARAM : s->Prepare(header);
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* header, uint32_t size) {
    auto s = Find(h, true);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(WaveHeader) ? MMSYSERR_INVALPARAM : s->Unprepare(header);
}

MMRESULT WaveOutWrite(HWAVEOUT h, WaveHeader* header, uint32_t size) {
    auto s = Find(h, true);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(WaveHeader) ? MMSYSERR_INVALPARAM : s->Submit(header);
}

MMRESULT WaveOutPause(HWAVEOUT h) {
    auto s = Find(h, true);
    return s ? s->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveOutRestart(HWAVEOUT h) {
    auto s = Find(h, true);
    return s ? s->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveOutReset(HWAVEOUT h) {
    auto s = Find(h, true);
    return s ? s->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveOutGetPosition(HWAVEOUT h, MmTime* time, uint32_t size) {
    auto s = Find(h, true);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(MmTime) ? MMSYSERR_INVALPARAM : s->Position(time);
}

// No pitch is ever set, but the handle is still looked up so that a bad one gets its own error.
MMRESULT WaveOutSetPitch(HWAVEOUT h, uint32_t) {
    return Find(h, true) ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALHANDLE;
}

std::string WaveGetErrorText(MMRESULT code) {
    switch (code) {
        case MMSYSERR_NOERROR: return "The command completed successfully.";
        case MMSYSERR_ERROR: return "An unspecified error occurred.";
        case MMSYSERR_BADDEVICEID: return "The specified device identifier is out of range.";
        case MMSYSERR_ALLOCATED: return "The specified device is already in use.";
        case MMSYSERR_INVALHANDLE: return "The specified device handle is invalid.";
        case MMSYSERR_NODRIVER: return "There is no driver installed on your system.";
        case MMSYSERR_NOMEM: return "There is not enough memory available for this task.";
        case MMSYSERR_NOTSUPPORTED: return "This function is not supported.";
        case MMSYSERR_INVALFLAG: return "An invalid flag was passed to a system function.";
        case MMSYSERR_INVALPARAM: return "An invalid parameter was passed to a system function.";
        case WAVERR_BADFORMAT: return "The specified format is not supported or cannot be translated.";
        case WAVERR_STILLPLAYING: return "Cannot perform this operation while media data is still playing.";
        case WAVERR_UNPREPARED: return "The wave header was not prepared.";
    }
    // Codes outside the list keep their number in the text, so the message still identifies them.
    return "Unknown error " + std::to_string(code) + ".";
}

uint32_t WaveInGetNumDevs() {
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    return l.in ? l.in->Count() : 0;
}

MMRESULT WaveInGetDevCaps(uint32_t device, WaveInCaps* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    Layer& l = Ready();
    std::lock_guard<std::mutex> lk(l.m);
    return l.in ? l.in->Caps(device, caps) : MMSYSERR_NODRIVER;
}

MMRESULT WaveInOpen(HWAVEIN* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                    uintptr_t instance, uint32_t flags) {
    return OpenStream<InputBackend, detail::Source>(handle, device, format, callback, instance, flags, false);
}

MMRESULT WaveInClose(HWAVEIN h) { return CloseStream(h, false); }

MMRESULT WaveInPrepareHeader(HWAVEIN h, WaveHeader* header, uint32_t size) {
    auto s = Find(h, false);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(WaveHeader) ? MMSYSERR_INVALPARAM : s->Prepare(header);
}

MMRESULT WaveInUnprepareHeader(HWAVEIN h, WaveHeader* header, uint32_t size) {
    auto s = Find(h, false);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(WaveHeader) ? MMSYSERR_INVALPARAM : s->Unprepare(header);
}

// Goes to the same Submit as WaveOutWrite; the stream was told its direction when OpenStream built
// it.
MMRESULT WaveInAddBuffer(HWAVEIN h, WaveHeader* header, uint32_t size) {
    auto s = Find(h, false);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(WaveHeader) ? MMSYSERR_INVALPARAM : s->Submit(header);
}

MMRESULT WaveInStart(HWAVEIN h) {
    auto s = Find(h, false);
    return s ? s->StartInput() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveInStop(HWAVEIN h) {
    auto s = Find(h, false);
    return s ? s->StopInput() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveInReset(HWAVEIN h) {
    auto s = Find(h, false);
    return s ? s->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveInGetPosition(HWAVEIN h, MmTime* time, uint32_t size) {
    auto s = Find(h, false);
    if (!s) return MMSYSERR_INVALHANDLE;
    return size < sizeof(MmTime) ? MMSYSERR_INVALPARAM : s->Position(time);
}

// False also for an unknown, closed or output handle, so it does not prove that the input is open.
bool WaveInWaitsForBuffers(HWAVEIN h) {
    auto s = Find(h, false);
    return s && s->SourceWaitsForBuffers();
}

}  // namespace plat::audio
