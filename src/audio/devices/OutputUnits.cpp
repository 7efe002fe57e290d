// Output units: open, buffers, stop, reset and close.
#include "audio/devices/OutputUnits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/kernels/Dither.h"
#include "audio/devices/IO_Interface.h"
#include "audio/render/LevelMeters.h"
#include "audio/midi/MidiInput.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayFollow.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/RenderFlow.h"
#include "audio/play/PlaybackThread.h"
#include "audio/kernels/PowrDitherObject.h"
#include "audio/render/RenderBlock.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "platform/dsp/Rand.h"
#include "platform/audio/OutputFailure.h"
#include "platform/os/files/File.h"

namespace pa = plat::audio;

// Takes an output unit from closed to opened, stopped or reset, and back to closed. The three open
// functions bind the unit, map the list position to a device, choose a sample format, open the
// device and then let AllocPlayBuffers build headers and data from the frame and byte sizes set
// just before. Stopping and closing first wait for the playback thread, then reset the device, and
// only then release memory. A unit with device number -1 has buffers but no device handle, which
// is how bounces render. The mix buffers, the play flags and the saved bounce settings are shared
// by all units.
int32_t NoWaveFormatQuery = 0;
int32_t NoPlayStartStopFades = 0;
// 0 outside a bounce, 1 for a bounce into one mix, 2 for one asked per output. Set only when
// OpenBounceUnits succeeds.
int32_t BounceState = 0;

namespace {

// Memory types for MyGlobalAlloc. A block goes back to MyGlobalFree with the same type and size it
// was allocated with, so the stored byte counts must not change while a block lives.
constexpr int kBufferMem = 13, kInstanceMem = 14;

// One set serves all units: OpenAOU grows it on demand and CloseAOU releases it, whichever unit is
// closed.
PlayMixBuffers g_mix{};
// Name stem of the record targets without number and extension, kept so that later runs continue
// the same series.
std::string g_recordBase;
// Master bus flags and output mode as they were before a bounce; OpenBounceUnits saves them and
// CloseBounceUnits puts them back.
uint32_t g_bounceMode = 0;
int32_t g_bounceOutputMode = 0;

// The hook's answer, when one is installed, replaces the registry check entirely.
bool ProjectOpen(ProjektInfo* pi) {
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (h.projectIsOpen) return h.projectIsOpen(pi);
    return IsProjektValid(pi) != 0;
}

// Afterwards pu_Project is either null or an open project, so callers must read it again after
// this call and not use a copy taken before.
void ForgetClosedProject(AudioOutUnit* u) {
    if (u->pu_Project && !ProjectOpen(u->pu_Project)) u->pu_Project = nullptr;
}

// A count-in is treated as playing, so a stop during it also goes through the full stop sequence.
bool Playing() { return PlaybackActive || CountingIn; }

// Output depth asked by the settings: 32, 24 or 16 bits.
int32_t OutputDepth() {
    const EngineSettings& s = GetEngineSettings();
    // The order decides when several bits are set: this bit forces 16 even if 32 is asked for, and
    // 32 wins over the plain 16-bit choice. With none of them set the depth is 24.
    if (s.Flags6 & 0x80000000u) return 16;
    if (s.Flags2 & 0x100u) return 32;
    if (s.Flags2 & 0x200u) return 16;
    return 24;
}

// Asks with the query flag, so no device is opened and no handle is returned. The question is put
// for two channels even for a mono unit; pu_Rate and pu_DeviceNumber must be set before.
bool QueryFormat(AudioOutUnit* u, int bits) {
    const WaveFormat f = pa::MakePcmFormat(2, u->pu_Rate, bits);
    return DLLwaveOutOpen(u, nullptr, u->pu_DeviceNumber, &f, pa::WAVE_FORMAT_QUERY, 1) == pa::MMSYSERR_NOERROR;
}

// Gives an empty string when the device capabilities can't be read, so the error texts still
// print.
std::string DeviceName(int32_t device) {
    WaveOutCaps caps{};
    return DLLwaveOutGetDevCaps(device, &caps) == 0 ? std::string(caps.szPname) : std::string();
}

// The range check covers units without a device (-1), which would otherwise index before the
// table. Only the wave table is read, so callers rule out ASIO mode themselves.
int32_t ExtraPairs(const AudioOutUnit* u) {
    if (u->pu_DeviceNumber < 0 || u->pu_DeviceNumber >= kMaxDevices) return 0;
    return GetDeviceTable(kWaveOutTable)->dt_Devices[u->pu_DeviceNumber].adi_ExtraPairs;
}

// Clears pointer and size through the references, so a second call does nothing and EnsureBlock
// sees the block as missing.
void FreeBlock(uint8_t*& p, int32_t& bytes, int mem) {
    if (p) MyGlobalFree(p, bytes, mem);
    p = nullptr;
    bytes = 0;
}

// Only ever grows: a block that is large enough is kept with its old contents, a smaller one is
// freed first and its contents are lost. On failure the pointer is null and the size 0.
bool EnsureBlock(uint8_t*& p, int32_t& bytes, int32_t want, int mem) {
    if (p && bytes >= want) return true;
    FreeBlock(p, bytes, mem);
    p = static_cast<uint8_t*>(MyGlobalAlloc(want, mem));
    if (!p) return false;
    bytes = want;
    return true;
}

// The format must take three long values in this order: result code, device number, buffer slot.
void StatusE(const char* format, MMRESULT r, const AudioOutUnit* u, int slot) {
    char text[80];
    std::snprintf(text, sizeof text, format, static_cast<long>(r), static_cast<long>(u->pu_DeviceNumber),
                  static_cast<long>(slot));
    ShowPlayStatus(0, text);
}

// The record target: "<base>NN.HDP" with the first NN from 00 to 99 that no open project has.
void OpenRecordTarget(AudioOutUnit* u, ProjektInfo* pi) {
    PlayServiceHooks& h = GetPlayServiceHooks();
    // A target left over from an earlier run is closed first, but only while it is still an open
    // project, since the pointer may have outlived it.
    if (u->pu_RecordTarget && ProjectOpen(u->pu_RecordTarget)) CloseProjekt(u->pu_RecordTarget, 0);
    u->pu_RecordTarget = nullptr;
    std::string base = g_recordBase.empty() ? std::string(pi->pi_Name) : g_recordBase;
    // Example: "Take07.HDP" loses its extension and then the two digits, leaving "Take", so the
    // numbering below starts again at "Take00.HDP". A single trailing digit is part of the name
    // and stays.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    if (base.size() >= 2 && std::isdigit(static_cast<unsigned char>(base[base.size() - 1])) &&
        std::isdigit(static_cast<unsigned char>(base[base.size() - 2])))
        base.resize(base.size() - 2);
    g_recordBase = base;
    for (int n = 0; n < 100; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02d.HDP", n);
        const std::string name = base + suffix;
        bool taken = false;
        // Only the names of open projects are compared, not files on disk.
        if (GI)
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p && !taken; p = NextOf(p))
                taken = std::strcmp(p->pi_Name, name.c_str()) == 0;
        if (taken) continue;
        if (h.createRecordTarget) u->pu_RecordTarget = h.createRecordTarget(pi, name.c_str());
        // The first free number ends the search even if the hook is absent or returns null; with
        // all 100 names taken the unit has no target.
        return;
    }
}

void FinishRecordTarget(AudioOutUnit* u) {
    ProjektInfo* pi = u->pu_Project;
    // Targets are made only for virtual projects; the unit may have let its project go
    // by the time it stops.
    if ((pi && pi->pi_Kind != 2) || !u->pu_RecordTarget) return;
    ProjektInfo* target = u->pu_RecordTarget;
    // Taken off the unit before the hook runs, so a stop followed by a reset finishes the target
    // only once.
    u->pu_RecordTarget = nullptr;
    PlayServiceHooks& h = GetPlayServiceHooks();
    // pi can be null here, when the unit has already let go of its project.
    if (h.finishRecordTarget && ProjectOpen(target)) h.finishRecordTarget(pi, target);
}

// True when the master bus, or a bus routed to this unit's position, carries flag 0x20000000. It
// reads pu_OutputPosition, so the unit must be bound to its output before the call.
bool WantsRecordTarget(AudioOutUnit* u, ProjektInfo* pi) {
    if (pi->pi_Kind != 2) return false;
    if (MasterBusOf(pi).bus_Channel.mc_Flags & 0x20000000u) return true;
    for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b))
        if (b->bus_Output == u->pu_OutputPosition && (b->bus_Channel.mc_Flags & 0x20000000u)) return true;
    return false;
}

// pi may be null because StopAOU drops closed projects. The video hook is skipped then, while the
// other two still run.
void StopUnitSideEffects(AudioOutUnit* u, ProjektInfo* pi, bool video) {
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (u->pu_Primary && h.stopRealtimeEffects) h.stopRealtimeEffects(pi);
    if (h.sendMidiClockStop) h.sendMidiClockStop();
    if (video && pi && h.stopLinkedVideo) h.stopLinkedVideo(pi);
}

// A null pi matches every unit that isn't closed. Units without a project match too, so one that
// has dropped a closed project is still stopped.
bool UnitOfProject(const AudioOutUnit& u, ProjektInfo* pi) {
    return u.pu_State != AOU_CLOSED && (!pi || u.pu_Project == pi || !u.pu_Project);
}

}  // namespace

PlayMixBuffers& GetPlayMixBuffers() { return g_mix; }

// The setting is clamped because the result sizes loops over the unit's fixed arrays of
// kMaxUnitBuffers entries.
int32_t GetBufferNumber() { return std::clamp(GetEngineSettings().BufferNumber, 1, kMaxUnitBuffers); }

AudioOutUnit* FindHeaderUnit(const WaveHeader* header) {
    if (!header) return nullptr;
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        // A unit gets its device handle before its state changes to opened, so the state alone
        // isn't enough to skip it.
        if (units[i].pu_State == AOU_CLOSED && !units[i].pu_DeviceHandle) continue;
        for (int b = 0; b < kMaxUnitBuffers; ++b)
            if (units[i].pu_Headers[b] == header) return &units[i];
    }
    return nullptr;
}

// Stereo, 16 bits and 1024 frames make pu_BufferBytes 4096 and the result 8192. For the master of
// a split card with 3 extra pairs it is four times that, 32768. The doubling also leaves room for
// a mono master, whose header counts each extra pair twice in AllocPlayBuffers.
int32_t DeviceBufferBytes(const AudioOutUnit* u) {
    int32_t bytes = 2 * u->pu_BufferBytes;
    if ((u->pu_Flags & AOU_SHARED_MASTER) && !IsAsioMode()) bytes *= ExtraPairs(u) + 1;
    return bytes;
}

int32_t FloatBufferBytes(const AudioOutUnit* u) { return 4 * u->pu_BufferBytes; }

int32_t ResetUnitLoadMeter(AudioOutUnit* u) {
    u->pu_TimeStamp = 0;
    u->pu_LastMeasure = 0;
    u->pu_MeasuredCount = 0;
    u->pu_MeasuredTotal = 0;
    u->pu_Load = 0;
    // pu_Frames and pu_Rate must be set before the call. The product is formed in 64 bits because
    // frames times 1000 can exceed 32 bits; 1024 frames at 44100 give 23 ms, rounded down.
    u->pu_BufferMs = u->pu_Rate > 0 ? static_cast<int32_t>(static_cast<int64_t>(u->pu_Frames) * 1000 / u->pu_Rate) : 0;
    return u->pu_BufferMs;
}

void PumpWomDoneMessages() {
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (h.pumpWomDoneMessages) h.pumpWomDoneMessages();
}

// Returns 1 with pu_DeviceHandle set, or 0 after the user has been told why. Format 16 asks for
// the 32-bit form whatever pu_Bits says; otherwise channels, rate and bits come from the unit and
// must be final by now.
int OpenAudioOutDevice(AudioOutUnit* u) {
    const WaveFormat f = u->pu_Format == 16 ? pa::MakePcmFormat(u->pu_Channels, u->pu_Rate, 32, true)
                                            : pa::MakePcmFormat(u->pu_Channels, u->pu_Rate, u->pu_Bits);
    char text[600];
    // The query comes first so an unsupported format is reported as such before a real open is
    // tried.
    if (!NoWaveFormatQuery) {
        const MMRESULT q = DLLwaveOutOpen(u, nullptr, u->pu_DeviceNumber, &f, pa::WAVE_FORMAT_QUERY, 0);
        if (q != pa::MMSYSERR_NOERROR) {
            std::snprintf(text, sizeof text, "Waveform output device '%s' can't play this format!\nReason:\n%s",
                          DeviceName(u->pu_DeviceNumber).c_str(), pa::WaveGetErrorText(q).c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
            return 0;
        }
    }
    // Opened into a local, so pu_DeviceHandle stays 0 on failure and the unit doesn't look as if
    // it held a device.
    uint32_t handle = 0;
    const MMRESULT r = DLLwaveOutOpen(u, &handle, u->pu_DeviceNumber, &f, 0, 0);
    if (r != pa::MMSYSERR_NOERROR) {
        // Only a format refusal above 16 bits offers the change to 16 bits; other errors get a
        // plain message.
        if (r == pa::WAVERR_BADFORMAT && u->pu_Bits > 16) {
            std::snprintf(text, sizeof text, "Can't open waveform output device '%s'!\nReason:\n%s",
                          DeviceName(u->pu_DeviceNumber).c_str(),
                          "Probably 24 bit output mode isn't supported by your soundcard.\nSwitch back to 16 bit mode?");
            if (ShowMessage(text, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
                // Drops the 32-bit choice and sets the 16-bit one. This takes effect at the next
                // open: the current one still returns 0 and isn't retried.
                GetEngineSettings().Flags2 = (GetEngineSettings().Flags2 & ~0x100u) | 0x200u;
            }
        } else {
            // The device's own account of the failure (a file it cannot create, and why)
            // comes before the code's general words.
            const std::string own = r == pa::MMSYSERR_ERROR ? plat::audio::WaveOutFailure() : std::string();
            const std::string reason = own.empty() ? pa::WaveGetErrorText(r) : own + ".";
            std::snprintf(text, sizeof text, "Can't open waveform output device '%s'!\nReason:\n%s",
                          DeviceName(u->pu_DeviceNumber).c_str(), reason.c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
        }
        return 0;
    }
    u->pu_DeviceHandle = handle;
    return 1;
}

// Builds headers, data, track buffers and dither objects from the unit's frames, channels, bytes
// and device handle, which must all be set. On failure it closes the unit itself, so callers only
// return 0.
int AllocPlayBuffers(AudioOutUnit* u) {
    const bool device = u->pu_DeviceNumber != -1;
    const bool split = (u->pu_Flags & AOU_SHARED_MASTER) && !IsAsioMode();
    // Set before the loop because the header length below depends on it; CloseAOU clears it again.
    if (split) u->pu_Flags |= AOU_SHARED_MEMBER;
    const int32_t pairs = split ? ExtraPairs(u) : 0;
    // The extra 1000 bytes match the longer length with which the headers are prepared.
    u->pu_DataBytes = DeviceBufferBytes(u) + 1000;
    const int32_t bytes = std::max(2, u->pu_BytesPerSample);
    // Room for four times the buffer's frames at no less than 4 bytes per sample, even in 16-bit
    // output. 1024 frames give a capacity of 4104 and track buffers of 4104 * 2 * 4 + 64 = 32896
    // bytes. The sizes are stored because freeing needs them.
    const int32_t capacity = 4 * u->pu_Frames + 8;
    u->pu_TrackBufferBytes = capacity * 2 * std::max(bytes, 4) + 64;
    u->pu_VarispeedBufferBytes = capacity * std::max(1, u->pu_Channels) * std::max(bytes, 4) + 64;
    bool ok = true;
    for (int i = 0; i < u->pu_BufferCount && ok; ++i) {
        if (device) {
            u->pu_Headers[i] = static_cast<WaveHeader*>(MyGlobalAlloc(sizeof(WaveHeader), kInstanceMem));
            u->pu_Instances[i] = static_cast<WaveInstance*>(MyGlobalAlloc(sizeof(WaveInstance), kInstanceMem));
            ok = u->pu_Headers[i] && u->pu_Instances[i];
            if (!ok) break;
            *u->pu_Headers[i] = WaveHeader{};
            *u->pu_Instances[i] = WaveInstance{};
            WaveInstance* wi = u->pu_Instances[i];
            wi->wi_Size = 64;
            wi->wi_Header = u->pu_Headers[i];
            wi->wi_DeviceHandle = u->pu_DeviceHandle;
            // The links from instance to unit, header and slot, with dwUser pointing at the
            // instance, lead from a header back to the buffer it belongs to.
            wi->wi_Unit = u;
            wi->wi_Slot = static_cast<int16_t>(i);
        }
        // A buffer kept from before holds old audio and is cleared; a new one comes
        // zero-filled, its pages untouched until the unit writes them.
        if (u->pu_Data[i]) {
            std::memset(u->pu_Data[i], 0, static_cast<size_t>(u->pu_DataBytes));
        } else {
            u->pu_Data[i] = static_cast<uint8_t*>(MyGlobalAlloc(u->pu_DataBytes, kBufferMem));
            if (u->pu_Data[i] && !IsZeroFilledMemType(kBufferMem))
                std::memset(u->pu_Data[i], 0, static_cast<size_t>(u->pu_DataBytes));
        }
        ok = u->pu_Data[i] != nullptr;
        if (!ok) break;
        // Without a device the unit only renders into memory and needs no header.
        if (!device) continue;
        WaveHeader* h = u->pu_Headers[i];
        u->pu_Instances[i]->wi_Data = u->pu_Data[i];
        h->lpData = reinterpret_cast<char*>(u->pu_Data[i]);
        h->dwUser = reinterpret_cast<uintptr_t>(u->pu_Instances[i]);
        int32_t extra = 0;
        // One header carries all pairs of a split card. For mono, 2048 buffer bytes and 3 extra
        // pairs, extra is 3 * 2048 * 2 = 12288 and the length 14336, which fits the 16384 bytes
        // from DeviceBufferBytes.
        if (u->pu_Flags & AOU_SHARED_MEMBER) extra = pairs * u->pu_BufferBytes * (u->pu_Channels == 1 ? 2 : 1);
        h->dwBufferLength = static_cast<uint32_t>(u->pu_BufferBytes + 1000 + extra);
        // Prepared with 1000 spare bytes, then cut back to what one buffer plays. A failure is
        // only shown as status; the second pass below tries again for headers still not marked
        // prepared.
        if (const MMRESULT r = DLLwaveOutPrepareHeader(u, u->pu_DeviceHandle, h)) StatusE("E: %ld DN %ld  i#%ld", r, u, i);
        h->dwBufferLength = static_cast<uint32_t>(u->pu_BufferBytes + extra);
    }
    // Projects of kind 1 render through a float buffer, one buffer per track and a varispeed
    // buffer; other kinds skip these.
    if (ok && u->pu_Project && u->pu_Project->pi_Kind == 1) {
        ok = EnsureBlock(u->pu_FloatBuffer, u->pu_FloatBufferBytes, FloatBufferBytes(u) + 1000, kBufferMem);
        const int32_t tracks = u->pu_EndTrack - u->pu_FirstTrack;
        for (int32_t t = 0; t < tracks && t < kMaxUnitTracks && ok; ++t) {
            u->pu_TrackBuffers[t] = static_cast<uint8_t*>(MyGlobalAlloc(u->pu_TrackBufferBytes, kInstanceMem));
            ok = u->pu_TrackBuffers[t] != nullptr;
        }
        if (ok) u->pu_VarispeedBuffer = static_cast<uint8_t*>(MyGlobalAlloc(u->pu_VarispeedBufferBytes, kInstanceMem));
        ok = ok && u->pu_VarispeedBuffer;
    }
    for (int i = 0; ok && device && i < u->pu_BufferCount; ++i) {
        WaveHeader* h = u->pu_Headers[i];
        if (h && !(h->dwFlags & pa::WHDR_PREPARED))
            if (const MMRESULT r = DLLwaveOutPrepareHeader(u, u->pu_DeviceHandle, h)) StatusE("E2: %ld DN %ld  i#%ld", r, u, i);
    }
    const int32_t mode = DitherMode.load();
    // The mode is read once above, so a change of the setting meanwhile can't mix two modes within
    // one unit.
    if (ok && mode >= kDitherPowr1) {
        PlayServiceHooks& hooks = GetPlayServiceHooks();
        int32_t depth = u->pu_Bits;
        // ASIO buffers are wider than what the driver outputs, so the depth is the smaller of
        // setting and driver: 24 asked for and 32 offered gives 24.
        if (IsAsioMode()) depth = std::min(OutputDepth(), hooks.asioSampleDepth ? hooks.asioSampleDepth() : 32);
        // Each channel gets its own object, so left and right don't share dither state.
        for (int c = 0; c < (u->pu_Channels == 2 ? 2 : 1); ++c) {
            auto* object = new CPOWrDitherObject(plat::dsp::CRand());
            // A setup that fails leaves the slot null and doesn't fail the open.
            if (object->Setup(depth, mode - 3, u->pu_Rate) != 0) {
                delete object;
                object = nullptr;
            }
            u->pu_Dither[c] = object;
        }
    }
    if (!ok) CloseAOU(u);
    return ok ? 1 : 0;
}

// Binds the project, picks the format, opens the device and allocates everything needed to render.
// A negative logicalDevice gives a unit without a device. Returns 0 for a missing or empty
// project.
int OpenAOU(AudioOutUnit* u, ProjektInfo* pi, int32_t logicalDevice, void* window) {
    if (!u || !pi || pi->pi_Length == 0) return 0;
    // A unit that already holds a device is refused unless it is flagged as a shared open.
    if (u->pu_DeviceHandle && !(u->pu_Flags & AOU_SHARED_OPEN)) return 0;
    EngineSettings& s = GetEngineSettings();
    PlayServiceHooks& h = GetPlayServiceHooks();
    // Bind the unit.
    u->pu_Project = pi;
    u->pu_Window = window;
    u->pu_SourceKind = 1;
    u->pu_EndState = 0;
    u->pu_FadeFlags = 0;
    u->pu_LastFill = u->pu_MaxFill = -1;
    u->pu_Underruns = 0;
    u->pu_ProjectFlags = pi->pi_Flags;
    u->pu_Flags &= ~(AOU_PRELOAD_1000 | 0x04u | 0x01u);
    if (GetMidiLayerServices().SyncFlags & 0x4000u) u->pu_Flags |= 0x01u;
    u->pu_FramesRendered = 0;
    u->pu_StartPosition = 0;
    u->pu_RenderPosition = 0;
    u->pu_FramesSinceResync = 0;
    u->pu_ReadPosition = -1;
    u->pu_Varispeed16 = VarispeedState{};
    u->pu_VarispeedOther = VarispeedState{};
    u->pu_CurrentBuffer = -1;
    u->pu_ProjectTracks = pi->pi_Mode;
    u->pu_ProjectOptions = pi->pi_ViewOptions;
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // The play clock belongs to the primary unit; secondary units must not reset it.
    if (u->pu_Primary) ResetPlayClock(rate);
    if (pi->pi_Kind == 2) {
        if (u->pu_Primary && h.resetRealtimeEffects) h.resetRealtimeEffects(pi);
        u->pu_Latency = pi->pi_PluginLatency;
        u->pu_MinLatency = pi->pi_PluginLatency;
    }
    WriteBackPlayedPages(pi);
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    u->pu_FirstTrack = 0;
    // Tracks beyond kMaxUnitTracks are left out, because the unit's per-track arrays end there.
    u->pu_EndTrack = std::min(pi->pi_Mode, kMaxUnitTracks);
    if (pi->pi_Kind == 2) u->pu_Channels = 2;
    else u->pu_Channels = (pi->pi_Mode > 1 || (first && (first->si_Flags & SF_STEREO))) ? 2 : 1;
    // Device and format.
    u->pu_OutputPosition = logicalDevice;
    u->pu_DeviceNumber = logicalDevice < 0 ? -1 : MapOutputDevice(logicalDevice);
    const bool device = u->pu_DeviceNumber != -1;
    // 16 bits is the fallback; the choices below only raise it once the driver mode or a query
    // allows it.
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_Format = 0;
    u->pu_Rate = rate;
    u->pu_BufferCount = GetBufferNumber();
    if (u->pu_Primary) GetPlayClock().pc_Rate = rate;
    if (u->pu_Primary && h.prepareMidiPlayback) h.prepareMidiPlayback(pi, device ? 1 : 0);
    const bool floatEngine = !(s.Flags & 0x40u);
    if (device) {
        char text[64];
        if (IsAsioMode()) {
            if (floatEngine) {
                u->pu_Bits = 32;
                u->pu_BytesPerSample = 4;
                u->pu_Format = 16;
            }
            // The text shows the depth that reaches the driver, not the 32 bits of the unit's
            // buffers.
            std::snprintf(text, sizeof text, "%d Bit ASIO Playback",
                          static_cast<int>(std::min(OutputDepth(), h.asioSampleDepth ? h.asioSampleDepth() : 32)));
            ShowPlayStatus(2, text);
        } else {
            std::snprintf(text, sizeof text, "16 Bit Playback");
            // Tries 32 bits if asked for, then 24, else stays at 16. A device that refuses 32 is
            // still asked for 24, unless 16 is forced. With queries switched off no higher depth
            // is tried, as nothing could confirm it.
            if (floatEngine && !(pi->pi_Flags & 0x800000u) && !NoWaveFormatQuery) {
                bool taken = false;
                if ((s.Flags2 & 0x100u) && QueryFormat(u, 32)) {
                    u->pu_Bits = 32;
                    u->pu_BytesPerSample = 4;
                    u->pu_Format = 5;
                    std::snprintf(text, sizeof text, "32 Bit Playback");
                    taken = true;
                }
                const bool force16 = (s.Flags2 & 0x200u) || (s.Flags6 & 0x80000000u);
                if (!taken && !force16 && QueryFormat(u, 24)) {
                    u->pu_Bits = 24;
                    u->pu_BytesPerSample = 3;
                    u->pu_Format = 4;
                    std::snprintf(text, sizeof text, "24 Bit Playback");
                }
            }
            ShowPlayStatus(2, text);
        }
    }
    for (uint8_t*& d : u->pu_Data) d = nullptr;
    if (device && !OpenAudioOutDevice(u)) return 0;
    u->pu_State = AOU_OPENED;
    u->pu_Frames = SelectPlayBufferSize(pi);
    AudioEngineHooks& eh = GetAudioEngineHooks();
    // Keyboard scrubbing replaces the chosen buffer size with its own setting.
    if (eh.keyboardScrubActive && eh.keyboardScrubActive()) u->pu_Frames = s.TestBuffer;
    // Guards the sizes and allocations below against a zero or tiny setting.
    u->pu_Frames = std::max(16, u->pu_Frames);
    u->pu_CurrentFrames = u->pu_Frames;
    ResetUnitLoadMeter(u);
    // Bytes of one buffer: 1024 stereo frames at 24 bits are 2 * 3 * 1024 = 6144. AllocPlayBuffers
    // derives its sizes from this, so it has to come first.
    u->pu_BufferBytes = u->pu_Channels * u->pu_BytesPerSample * u->pu_Frames;
    ResetMeters(pi, u->pu_Frames, 0, 0);
    // The unit has already been closed by AllocPlayBuffers when this fails.
    if (!AllocPlayBuffers(u)) return 0;
    // The primary unit starts the audible-buffer ring afresh: a ring an earlier run left
    // running (a buffer written after its stop report) would count this run's preload as
    // played buffers.
    if (u->pu_Primary && eh.reportAudibleBuffer) eh.reportAudibleBuffer(-2, 0);
    // Mix buffers kept across runs, the unit's work buffers and the shared scratch.
    bool ok = true;
    const int32_t mixTracks = std::min(u->pu_EndTrack - u->pu_FirstTrack, 2);
    // 8 bytes per frame, doubled for kind 1, plus 1000 spare: 1024 frames give 9192, or 17384 for
    // kind 1.
    const int32_t mixBytes = u->pu_Frames * 8 * (pi->pi_Kind == 1 ? 2 : 1) + 1000;
    for (int32_t t = 0; t < mixTracks && ok; ++t) ok = EnsureBlock(g_mix.pm_Mix[t], g_mix.pm_MixBytes[t], mixBytes, kBufferMem);
    if (ok && pi->pi_Kind == 2) {
        ok = EnsureBlock(u->pu_FloatMix[0], u->pu_FloatMixBytes, mixBytes + 1000, kBufferMem);
        // Only output mode 1 without plugin latency can do without the work buffer.
        if (ok && (pi->pi_OutputMode != 1 || pi->pi_PluginLatency > 0)) {
            const int32_t latencyBytes = (floatEngine ? 8 : 4) * std::max(0, pi->pi_PluginLatency);
            // Never sized for less than 32000 mix bytes: with 1024 frames and no latency it is 4 *
            // (2 * 32000) = 256000 bytes. A latency of 1000 frames with the float engine adds 4 *
            // 8000 = 32000.
            ok = EnsureBlock(u->pu_WorkBuffer, u->pu_WorkBufferBytes,
                             4 * (latencyBytes + 2 * std::max(mixBytes, 32000)), kBufferMem);
        }
    }
    std::memset(u->pu_TrackStates, 0, sizeof u->pu_TrackStates);
    if (ok) ok = g_mix.pm_Scratch || EnsureBlock(g_mix.pm_Scratch, g_mix.pm_ScratchBytes, mixBytes + 1000, kBufferMem);
    if (ok && pi->pi_Kind == 2) ok = PrepareVirtualUnitBuffers(u, pi) != 0;
    if (!ok) {
        CloseAOU(u);
        return 0;
    }
    // Must follow the assignment of pu_OutputPosition, which decides which buses count for this
    // unit.
    if (WantsRecordTarget(u, pi)) OpenRecordTarget(u, pi);
    u->pu_NextSlot = u->pu_BufferCount - 1;
    // Attached only once all buffers exist; CloseAOU detaches before it frees them.
    if (device) AttachUnit(u);
    return 1;
}

// Opens a 16-bit unit whose channels, buffer count and size come from the caller instead of a
// project. pi may be null and then no tracks are assigned.
int OpenAOURealTime(AudioOutUnit* u, int32_t logicalDevice, void* window, int32_t channels, int32_t buffers,
                    int32_t frames, int32_t rate, int32_t sourceKind, ProjektInfo* pi) {
    if (!u || u->pu_DeviceHandle) return 0;
    u->pu_Rate = rate > 0 ? rate : 44100;
    u->pu_Project = pi;
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_Format = 0;
    u->pu_ProjectTracks = 0;
    u->pu_OutputPosition = logicalDevice;
    u->pu_DeviceNumber = logicalDevice < 0 ? -1 : MapOutputDevice(logicalDevice);
    u->pu_Window = window;
    u->pu_BufferCount = std::clamp(buffers, 1, kMaxUnitBuffers);
    u->pu_Channels = std::clamp(channels, 1, 2);
    u->pu_SourceKind = sourceKind;
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = pi ? std::min(pi->pi_Mode, kMaxUnitTracks) : 0;
    u->pu_LastFill = u->pu_MaxFill = -1;
    u->pu_Underruns = 0;
    u->pu_EndState = 0;
    u->pu_RenderPosition = 0;
    u->pu_CurrentBuffer = -1;
    ResetPlayClock(u->pu_Rate);
    const bool device = u->pu_DeviceNumber != -1;
    if (device) {
        AudioDeviceInfo* e = GetOutputDeviceInfo(u->pu_DeviceNumber);
        // The flag has to be set before AllocPlayBuffers, which sizes the buffers for all pairs of
        // the card by it.
        if (e && (e->adi_Split & ADI_MULTICHANNEL) && !IsAsioMode()) u->pu_Flags |= AOU_SHARED_MASTER;
        for (uint8_t*& d : u->pu_Data) d = nullptr;
        if (!OpenAudioOutDevice(u)) return 0;
    }
    u->pu_State = AOU_OPENED;
    u->pu_Frames = std::max(16, frames);
    u->pu_CurrentFrames = u->pu_Frames;
    ResetUnitLoadMeter(u);
    u->pu_BufferBytes = u->pu_Frames * u->pu_Channels * 2;
    if (!AllocPlayBuffers(u)) return 0;
    u->pu_NextSlot = u->pu_BufferCount - 1;
    if (device) AttachUnit(u);
    return 1;
}

int OpenAOUStream(AudioOutUnit* u, int32_t logicalDevice, void* window, int32_t channels, int32_t buffers,
                  int32_t frames, int32_t rate, int32_t sourceKind, ProjektInfo* pi, int32_t bits, void* streamFile,
                  int64_t streamBytes) {
    if (!u || u->pu_DeviceHandle) {
        // The function owns streamFile from the moment it is called, so a refused open deletes it
        // too. The cast is needed because deleting through a void pointer is undefined.
        delete static_cast<plat::os::File*>(streamFile);
        return 0;
    }
    delete static_cast<plat::os::File*>(u->pu_StreamFile);
    // From here the file belongs to the unit, even if the open fails further down; CloseAOU or the
    // next stream open deletes it.
    u->pu_StreamFile = streamFile;
    u->pu_StreamBytesLeft = streamBytes;
    u->pu_StreamBits = bits;
    // Describes the samples in the file, while pu_BytesPerSample below describes what the device
    // gets: a 32-bit file has 4 here and 2 there.
    u->pu_StreamBytesPerSample = bits == 32 ? 4 : std::max(1, bits / 8);
    u->pu_Rate = rate > 0 ? rate : 44100;
    u->pu_Project = pi;
    u->pu_ProjectTracks = 0;
    u->pu_OutputPosition = logicalDevice;
    u->pu_DeviceNumber = logicalDevice < 0 ? -1 : MapOutputDevice(logicalDevice);
    u->pu_Window = window;
    u->pu_BufferCount = std::clamp(buffers, 1, kMaxUnitBuffers);
    u->pu_Channels = std::clamp(channels, 1, 2);
    u->pu_SourceKind = sourceKind;
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = 0;
    u->pu_LastFill = u->pu_MaxFill = -1;
    u->pu_Underruns = 0;
    u->pu_EndState = 0;
    u->pu_RenderPosition = 0;
    u->pu_CurrentBuffer = -1;
    // 32-bit samples play as 16 bits: half the bytes per frame, half the frames per read.
    u->pu_Bits = bits == 32 ? 16 : std::clamp(bits, 8, 24);
    u->pu_BytesPerSample = bits == 32 ? 2 : std::max(1, bits / 8);
    u->pu_Format = u->pu_Bits == 24 ? 4 : 0;
    ResetPlayClock(u->pu_Rate);
    const bool device = u->pu_DeviceNumber != -1;
    if (device) {
        for (uint8_t*& d : u->pu_Data) d = nullptr;
        if (!OpenAudioOutDevice(u)) return 0;
    }
    u->pu_State = AOU_OPENED;
    // 2048 frames asked for with a 32-bit file become 1024, which in stereo makes buffers of 4096
    // bytes.
    u->pu_Frames = std::max(16, bits == 32 ? frames / 2 : frames);
    u->pu_CurrentFrames = u->pu_Frames;
    ResetUnitLoadMeter(u);
    u->pu_BufferBytes = u->pu_Frames * u->pu_Channels * u->pu_BytesPerSample;
    if (!AllocPlayBuffers(u)) return 0;
    u->pu_NextSlot = u->pu_BufferCount - 1;
    return 1;
}

// The order matters: stop, detach, get the buffers back, unprepare, close the device, and only
// then free the memory it was using. Safe to repeat on a closed unit, as pointers and sizes are
// cleared on the way.
void CloseAOU(AudioOutUnit* u) {
    if (!u) return;
    if (Playing() && u->pu_State >= AOU_OPENED && u->pu_State <= AOU_STARTED) StopAOU(u);
    ForgetClosedProject(u);
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (u->pu_DeviceHandle) DetachUnit(u);
    if (u->pu_VarispeedEffect && h.releaseVarispeedEffect) h.releaseVarispeedEffect(u->pu_VarispeedEffect);
    u->pu_VarispeedEffect = nullptr;
    if (u->pu_DeviceHandle) {
        // A device that still holds buffers (preloaded, paused) gives them back
        // first; the playback thread then lets go of them before they are freed.
        if (u->pu_BuffersInFlight > 0 && u->pu_State != AOU_STOPPED && u->pu_State != AOU_RESET) {
            // The state changes before the reset, so it already reads stopped when the buffers
            // come back.
            u->pu_State = AOU_STOPPED;
            DLLwaveOutReset(u);
            WaitPlaybackIdle(1000);
        }
        for (int i = 0; i < kMaxUnitBuffers; ++i)
            if (u->pu_Headers[i]) DLLwaveOutUnprepareHeader(u, u->pu_DeviceHandle, u->pu_Headers[i]);
        const MMRESULT r = DLLwaveOutClose(u);
        if (r != pa::MMSYSERR_NOERROR) {
            char text[300];
            std::snprintf(text, sizeof text, "Can't close waveform output device!\nReason:\n%s",
                          pa::WaveGetErrorText(r).c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
            // The handle and the buffers are kept when the device refuses to close, since it may
            // still refer to them; the unit isn't marked closed.
            return;
        }
        u->pu_DeviceHandle = 0;
        u->pu_BuffersInFlight = 0;
    }
    for (int i = 0; i < kMaxUnitBuffers; ++i) {
        if (u->pu_Headers[i]) MyGlobalFree(u->pu_Headers[i], sizeof(WaveHeader), kInstanceMem);
        if (u->pu_Instances[i]) MyGlobalFree(u->pu_Instances[i], sizeof(WaveInstance), kInstanceMem);
        if (u->pu_Data[i]) MyGlobalFree(u->pu_Data[i], u->pu_DataBytes, kBufferMem);
        u->pu_Headers[i] = nullptr;
        u->pu_Instances[i] = nullptr;
        u->pu_Data[i] = nullptr;
    }
    u->pu_Flags &= ~AOU_SHARED_MEMBER;
    for (uint8_t*& b : u->pu_TrackBuffers) {
        if (b) MyGlobalFree(b, u->pu_TrackBufferBytes, kInstanceMem);
        b = nullptr;
    }
    if (u->pu_VarispeedBuffer) MyGlobalFree(u->pu_VarispeedBuffer, u->pu_VarispeedBufferBytes, kInstanceMem);
    u->pu_VarispeedBuffer = nullptr;
    // Needs the project pointer, so it has to run before pu_Project is cleared below.
    if (u->pu_Primary && u->pu_Project && h.releaseRenderState) h.releaseRenderState(u->pu_Project);
    for (int t = 0; t < 2; ++t) FreeBlock(g_mix.pm_Mix[t], g_mix.pm_MixBytes[t], kBufferMem);
    FreeBlock(g_mix.pm_Scratch, g_mix.pm_ScratchBytes, kBufferMem);
    // Both float mix blocks share one byte count and FreeBlock zeroes the count it is given. The
    // first call therefore gets a copy, so the second still sees the real size.
    int32_t mixBytes = u->pu_FloatMixBytes;
    FreeBlock(u->pu_FloatMix[0], mixBytes, kBufferMem);
    FreeBlock(u->pu_FloatMix[1], u->pu_FloatMixBytes, kBufferMem);
    FreeBlock(u->pu_WorkBuffer, u->pu_WorkBufferBytes, kBufferMem);
    FreeBlock(u->pu_FloatBuffer, u->pu_FloatBufferBytes, kBufferMem);
    FreeVirtualUnitBuffers(u);
    std::memset(u->pu_TrackStates, 0, sizeof u->pu_TrackStates);
    delete static_cast<plat::os::File*>(u->pu_StreamFile);
    u->pu_StreamFile = nullptr;
    u->pu_Flags &= ~AOU_PRELOAD_1000;
    u->pu_State = AOU_CLOSED;
    u->pu_Project = nullptr;
    u->pu_SourceKind = 0;
    u->pu_PlayPosition = -1;
    u->pu_CursorPosition = -1;
    for (CPOWrDither*& d : u->pu_Dither) {
        delete d;
        d = nullptr;
    }
}

// Stops the unit in this order: request the stop, wait for the playback thread, reset the device,
// update the state and cursor. Opened units are left as they are when nothing is playing, but a
// pending record target is finished in either case.
void StopAOU(AudioOutUnit* u) {
    if (!u) return;
    ForgetClosedProject(u);
    ProjektInfo* pi = u->pu_Project;
    PlayServiceHooks& h = GetPlayServiceHooks();
    // A started unit is stopped even when the playback thread has already seen the stop
    // request and cleared the playing flag: its device is reset (a file device writes
    // its sizes) and the unit leaves the started state.
    if (Playing() || u->pu_State == AOU_STARTED) {
        StopRequested = 1;
        // MIDI playback stops with the primary unit even when the unit no longer knows
        // its project (it lets go of a project it takes as closed).
        if (u->pu_Primary && h.stopMidiPlayback) h.stopMidiPlayback(pi);
        if (u->pu_Primary && pi && h.redrawPositionBars) h.redrawPositionBars(pi);
        u->pu_PlayPosition = -1;
        if (u->pu_DeviceHandle) {
            // The thread must be done before the reset, or it could hand the device another buffer
            // afterwards.
            WaitPlaybackIdle(1000);
            DLLwaveOutReset(u);
        }
        // The device has every buffer back and none is written any more: the audible-buffer
        // ring stops, whichever way the run ends (the stop command's report comes before
        // the last buffers are written; an abort or Escape makes none).
        if (u->pu_Primary) {
            AudioEngineHooks& eh = GetAudioEngineHooks();
            if (eh.reportAudibleBuffer) eh.reportAudibleBuffer(-2, 0);
        }
        if (u->pu_State != AOU_CLOSED) u->pu_State = AOU_STOPPED;
        if (pi) {
            UpdatePlayCursor(u);
            pi->pi_Flags &= ~0x800000u;
        }
        if (u->pu_Primary) StopUnitSideEffects(u, pi, true);
    }
    // Comes last, when no more audio is written to the target.
    FinishRecordTarget(u);
}

// A null pi stops the units of all projects.
void StopAllAOUs(ProjektInfo* pi) {
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (UnitOfProject(units[i], pi)) StopAOU(&units[i]);
    WaitPlaybackIdle(1000);
}

// Unlike StopAOU this resets the device whether or not anything plays, and makes no stop request.
void ResetAOU(AudioOutUnit* u) {
    if (!u) return;
    ForgetClosedProject(u);
    if (u->pu_DeviceHandle) {
        WaitPlaybackIdle(1000);
        DLLwaveOutReset(u);
    }
    // Under ResetAllAudioOutUnits PlaybackActive is already 0, so this part runs there only during
    // a count-in.
    if (Playing()) {
        ProjektInfo* pi = u->pu_Project;
        if (u->pu_Primary && pi) {
            PlayServiceHooks& h = GetPlayServiceHooks();
            if (h.stopRealtimeEffects) h.stopRealtimeEffects(pi);
        }
        UpdatePlayCursor(u);
        u->pu_State = AOU_RESET;
        AudioEngineHooks& eh = GetAudioEngineHooks();
        // Linked video keeps running while a recording is active.
        const bool recording = eh.recordingActive && eh.recordingActive();
        PlayServiceHooks& h = GetPlayServiceHooks();
        if (h.sendMidiClockStop) h.sendMidiClockStop();
        if (!recording && pi && h.stopLinkedVideo) h.stopLinkedVideo(pi);
    }
    FinishRecordTarget(u);
}

void ResetAllAudioOutUnits(ProjektInfo* pi) {
    const int32_t playing = PlaybackActive;
    // Cleared for the time of the reset so playback counts as inactive, and restored to its old
    // value at the end.
    PlaybackActive = 0;
    // The project's tracks are no longer processed.
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) SetTrackState(t, kTrackStateLive, false);
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (UnitOfProject(units[i], pi)) ResetAOU(&units[i]);
    bool idle = false;
    // Bounded to 20 rounds so a device that never returns its buffers ends in a log entry and not
    // in an endless loop.
    for (int round = 0; round < 20 && !idle; ++round) {
        PumpWomDoneMessages();
        idle = AllAOUsIdle() != 0;
        if (!idle) PlaybackSleep(50);
    }
    if (!idle) WriteCrashLog("ResetAllAudioOutUnits: Check for playback stop hangs", false);
    PlaybackActive = playing;
}

// Idle means that no unit has buffers with its device; the unit's state plays no part.
int AllAOUsIdle() {
    WaitPlaybackIdle(2000);
    const AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_BuffersInFlight > 0) return 0;
    return 1;
}

void CloseAllAudioOutUnits() {
    AudioOutUnit* units = GetAudioOutUnits();
    // Units that were opened or preloaded but never started hold their
    // buffers in the paused device: hand them back first.
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioOutUnit& u = units[i];
        if (u.pu_DeviceHandle && (u.pu_State == AOU_OPENED || u.pu_State == AOU_PRELOADED) && u.pu_BuffersInFlight > 0) {
            u.pu_State = AOU_STOPPED;
            DLLwaveOutReset(&u);
        }
    }
    if (!AllAOUsIdle()) {
        bool idle = false;
        for (int round = 0; round < 20 && !idle; ++round) {
            PlaybackSleep(50);
            PumpWomDoneMessages();
            idle = AllAOUsIdle() != 0;
        }
        if (!idle) WriteCrashLog("CloseAllAudioOutUnits: Check for playback stop hangs", false);
    }
    // The handle is checked as well as the state, so a unit that holds a device is closed even if
    // its state says closed.
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_State != AOU_CLOSED || units[i].pu_DeviceHandle) CloseAOU(&units[i]);
}

// Returns 1 only if at least one device is open and no unit is opened, preloaded, started or still
// waiting for buffers. With no device open the answer is 0, not 1.
int AllAOUsDone() {
    WaitPlaybackIdle(2000);
    const AudioOutUnit* units = GetAudioOutUnits();
    bool open = false;
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioOutUnit& u = units[i];
        if (u.pu_State == AOU_OPENED || u.pu_State == AOU_PRELOADED || u.pu_State == AOU_STARTED) return 0;
        if ((u.pu_State == AOU_STOPPED || u.pu_State == AOU_RESET) && u.pu_BuffersInFlight > 0) return 0;
        if (u.pu_DeviceHandle) open = true;
    }
    return open ? 1 : 0;
}

int AnyAOUOpen() {
    const AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_DeviceHandle) return 1;
    return 0;
}

// Returns 1 when each counted unit of the project has reached end state 3. Units without a device
// don't count, and with no unit to count the answer is 0.
int AllAOUsAtEnd(ProjektInfo* pi) {
    const AudioOutUnit* units = GetAudioOutUnits();
    int seen = 0;
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioOutUnit& u = units[i];
        // A unit that shares a multichannel card and is not its master gets no buffers back
        // from the card: the master's end is the card's end.
        const bool sharedMember = (u.pu_Flags & AOU_SHARED_WRITE) && !(u.pu_Flags & AOU_SHARED_MASTER);
        if (u.pu_State == AOU_CLOSED || u.pu_Project != pi || !u.pu_DeviceHandle || sharedMember) continue;
        if (u.pu_EndState != 3) return 0;
        seen = 1;
    }
    return seen;
}

int UnitUsedByProject(ProjektInfo* pi, int index) {
    // With a single device only unit 0 is in use, whatever the project's routing says.
    if (!MultiDeviceMode) return index == 0 ? 1 : 0;
    return IsOutputUsed(pi, index, 0);
}

void StopAudioOutput(ProjektInfo* pi, uint32_t) {
    if (MultiDeviceMode) StopAllAOUs(pi);
    else StopAOU(&GetAudioOutUnits()[0]);
    WaitPlaybackIdle(1000);
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (pi && pi->pi_Kind == 2 && h.stopPlayCache) h.stopPlayCache(pi, 0x20);
    // The flags are cleared only after the units have stopped, because StopAOU consults them to
    // decide whether there is anything to stop.
    PlaybackActive = 0;
    CountingIn = 0;
    PreparingPlay = 0;
    MidiPreRollFrames = 0;
    if (h.notifyPlaybackState) h.notifyPlaybackState(pi, 7);
    if (pi && h.clearObjectHighlight) h.clearObjectHighlight(pi);
    NotePlayEnd();
}

// 0 when the project has no unit, -1 once its unit has been stopped or closed.
int32_t GetPlayPosition(ProjektInfo* pi) {
    AudioOutUnit* u = GetOutputUnit(pi);
    return u ? u->pu_PlayPosition : 0;
}

// Opens units without devices for rendering. It changes the output mode and the primary marks
// before opening, so after a return of 0 those changes and units already opened remain until
// CloseBounceUnits.
int OpenBounceUnits(ProjektInfo* pi, int perOutput) {
    if (!pi) return 0;
    // Saved before the mode is changed below, so closing can restore it.
    g_bounceOutputMode = pi->pi_OutputMode;
    g_bounceMode = MasterBusOf(pi).bus_Channel.mc_Flags;
    if (!perOutput && pi->pi_OutputMode != 1) pi->pi_OutputMode = 1;
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (h.prepareRender) h.prepareRender(pi);
    AudioOutUnit* units = GetAudioOutUnits();
    // Only units that are marked are written: the others keep their memory shared.
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_Primary) units[i].pu_Primary = 0;
    if (perOutput && FindSurroundAuxBus(pi)) {
        MultiDeviceMode = 1;
        bool first = true;
        for (int o = 0; o < GetNumAudioOutDevices() && o < kMaxUnits; ++o) {
            if (!IsOutputUsed(pi, o, 0)) continue;
            // The first used output becomes the only primary unit, so clock and MIDI preparation
            // happen once.
            units[o].pu_Primary = first ? 1 : 0;
            first = false;
            if (!OpenAOU(&units[o], pi, -1, nullptr)) return 0;
            // OpenAOU has stored -1 here because no device is wanted; the real position is filled
            // in afterwards so the unit still stands for its output.
            units[o].pu_OutputPosition = o;
        }
    } else {
        MultiDeviceMode = 0;
        units[0].pu_Primary = 1;
        if (!OpenAOU(&units[0], pi, -1, nullptr)) return 0;
        units[0].pu_OutputPosition = GetEngineSettings().PlayDevice;
    }
    if (h.preparePluginsForPlay) h.preparePluginsForPlay(pi);
    // Follows the request, not the outcome: it is 2 even if a per-output bounce fell back to one
    // unit for lack of a surround AUX bus.
    BounceState = perOutput ? 2 : 1;
    return 1;
}

void CloseBounceUnits(ProjektInfo* pi) {
    BounceState = 0;
    PlayServiceHooks& h = GetPlayServiceHooks();
    if (pi && h.stopRealtimeEffects) h.stopRealtimeEffects(pi);
    StopAllAOUs(pi);
    // Closes all units, not only those opened for the bounce.
    CloseAllAudioOutUnits();
    if (!pi) return;
    if (BusRecord* master = ProjektMasterBus(pi)) {
        master->bus_Channel.mc_Flags = g_bounceMode;
        if (g_bounceOutputMode != 1) master->bus_Channel.mc_Flags &= ~0x600u;
    }
    // Restored after the units are closed, so they keep the bounce's output mode for their whole
    // life.
    pi->pi_OutputMode = g_bounceOutputMode;
}
