// Unit 0 playback: open, buffers, the playback thread and the buffer-done road.
#include "audio/Playback.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/Dither.h"
#include "audio/IO_Interface.h"
#include "audio/LevelMeters.h"
#include "audio/OutputDevices.h"
#include "audio/PlayRange.h"
#include "audio/PlayState.h"
#include "audio/PowrDitherObject.h"
#include "audio/RenderBlock.h"
#include "engine/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/Locks.h"
#include "engine/Memory.h"
#include "engine/Messages.h"
#include "engine/Progress.h"
#include "engine/Registry.h"
#include "platform/dsp/Rand.h"
#include "platform/os/Thread.h"

namespace pa = plat::audio;

int32_t NoWaveFormatQuery = 0;
int32_t NoPlayStartStopFades = 0;
int32_t StopRequested = 0;
int32_t PreloadState = 0;

namespace {

constexpr int kQueueSize = 128;
constexpr int32_t kTrackFrameSlack = 8;

struct QueueEntry {
    uint32_t handle;
    WaveHeader* header;
};

struct PlaybackThreadState {
    plat::os::CriticalSection queueLock;
    QueueEntry queue[kQueueSize];
    int32_t count = 0;
    plat::os::Thread* thread = nullptr;
    plat::os::Event work{false, false};
    plat::os::Event idle{true, true};
    plat::os::Event playEnd{true, false};
    volatile int32_t stop = 0;
    bool overloadReported = false;
};

PlaybackThreadState& P() {
    static PlaybackThreadState s;
    return s;
}

int32_t FrameCapacity(const AudioOutUnit* u) { return 4 * u->pu_Frames + kTrackFrameSlack; }

void ThreadBody() {
    PlaybackThreadState& s = P();
    SetPlaybackThreadForStrings(plat::os::CurrentThreadId());
    while (!s.stop) {
        s.idle.Set();
        s.work.Wait();
        s.idle.Reset();
        if (s.stop) break;
        for (;;) {
            QueueEntry e{};
            {
                plat::os::CsLock lk(s.queueLock);
                if (s.count == 0) break;
                e = s.queue[0];
                std::memmove(s.queue, s.queue + 1, sizeof(QueueEntry) * static_cast<size_t>(s.count - 1));
                --s.count;
            }
            auto* wi = reinterpret_cast<WaveInstance*>(e.header->dwUser);
            if (wi && IsAudioOutUnit(wi->wi_Unit)) PlayBuf(wi->wi_Unit, e.header);
        }
    }
    s.idle.Set();
}

void FreeUnitBuffers(AudioOutUnit* u) {
    for (int i = 0; i < kMaxUnitBuffers; ++i) {
        if (u->pu_Data[i]) MyGlobalFree(u->pu_Data[i], u->pu_DataBytes, 14);
        if (u->pu_Headers[i]) MyGlobalFree(u->pu_Headers[i], sizeof(WaveHeader), 14);
        if (u->pu_Instances[i]) MyGlobalFree(u->pu_Instances[i], sizeof(WaveInstance), 14);
        u->pu_Data[i] = nullptr;
        u->pu_Headers[i] = nullptr;
        u->pu_Instances[i] = nullptr;
    }
    for (uint8_t*& b : u->pu_TrackBuffers) {
        if (b) MyGlobalFree(b, u->pu_TrackBufferBytes, 14);
        b = nullptr;
    }
    if (u->pu_VarispeedBuffer) MyGlobalFree(u->pu_VarispeedBuffer, u->pu_VarispeedBufferBytes, 14);
    u->pu_VarispeedBuffer = nullptr;
    for (CPOWrDither*& d : u->pu_Dither) {
        delete d;
        d = nullptr;
    }
}

bool QueryFormat(AudioOutUnit* u, int bits) {
    const WaveFormat f = pa::MakePcmFormat(2, u->pu_Rate, bits);
    return DLLwaveOutOpen(u, nullptr, u->pu_DeviceNumber, &f, pa::WAVE_FORMAT_QUERY, 1) == pa::MMSYSERR_NOERROR;
}

std::string DeviceName(int32_t device) {
    WaveOutCaps caps{};
    return DLLwaveOutGetDevCaps(device, &caps) == 0 ? std::string(caps.szPname) : std::string();
}

}  // namespace

void StartPlaybackThread() {
    PlaybackThreadState& s = P();
    if (s.thread && s.thread->Running()) return;
    delete s.thread;
    s.stop = 0;
    s.thread = new plat::os::Thread();
    s.thread->Start(ThreadBody, "playback");
    s.thread->SetPriority(plat::os::Priority::Highest);
}

void StopPlaybackThread() {
    PlaybackThreadState& s = P();
    if (!s.thread) return;
    s.stop = 1;
    s.work.Set();
    s.thread->Join();
    delete s.thread;
    s.thread = nullptr;
    s.stop = 0;
}

bool PlaybackThreadIdle(uint32_t waitMs) {
    PlaybackThreadState& s = P();
    if (!s.thread) return true;
    for (;;) {
        if (!s.idle.Wait(waitMs)) return false;
        plat::os::CsLock lk(s.queueLock);
        if (s.count == 0 && s.idle.IsSet()) return true;
    }
}

void WomDone_Qorva35Callback(uint32_t handle, WaveHeader* header, int noSignal) {
    PlaybackThreadState& s = P();
    auto* wi = header ? reinterpret_cast<WaveInstance*>(header->dwUser) : nullptr;
    const bool served = wi && IsAudioOutUnit(wi->wi_Unit) && wi->wi_Unit->pu_SourceKind == 1;
    if (served && s.thread && s.thread->Running()) {
        {
            plat::os::CsLock lk(s.queueLock);
            if (s.count >= kQueueSize) {
                if (!s.overloadReported) {
                    s.overloadReported = true;
                    WriteCrashLog("WomDone_Qorva35Callback: PlaybackThread does not working, Block Overload", false);
                }
                return;
            }
            s.queue[s.count++] = QueueEntry{handle, header};
            s.idle.Reset();
        }
        if (!noSignal) s.work.Set();
        return;
    }
    PostMainFrameMessage(pa::MM_WOM_DONE, handle, reinterpret_cast<intptr_t>(header));
}

int OpenAudioOutDevice(AudioOutUnit* u) {
    const WaveFormat f = pa::MakePcmFormat(u->pu_Channels, u->pu_Rate, u->pu_Bits);
    char text[600];
    if (!NoWaveFormatQuery) {
        const MMRESULT q = DLLwaveOutOpen(u, nullptr, u->pu_DeviceNumber, &f, pa::WAVE_FORMAT_QUERY, 0);
        if (q != pa::MMSYSERR_NOERROR) {
            std::snprintf(text, sizeof text, "Waveform output device '%s' can't play this format!\nReason:\n%s",
                          DeviceName(u->pu_DeviceNumber).c_str(), pa::WaveGetErrorText(q).c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
            return 0;
        }
    }
    uint32_t handle = 0;
    const MMRESULT r = DLLwaveOutOpen(u, &handle, u->pu_DeviceNumber, &f, 0, 0);
    if (r != pa::MMSYSERR_NOERROR) {
        if (r == pa::WAVERR_BADFORMAT && u->pu_Bits > 16) {
            std::snprintf(text, sizeof text, "Can't open waveform output device '%s'!\nReason:\n%s",
                          DeviceName(u->pu_DeviceNumber).c_str(),
                          "Probably 24 bit output mode isn't supported by your soundcard.\nSwitch back to 16 bit mode?");
            if (ShowMessage(text, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) GetEngineSettings().Flags2 |= 0x200u;
        } else {
            std::snprintf(text, sizeof text, "Can't open waveform output device '%s'!\nReason:\n%s",
                          DeviceName(u->pu_DeviceNumber).c_str(), pa::WaveGetErrorText(r).c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
        }
        return 0;
    }
    u->pu_DeviceHandle = handle;
    return 1;
}

int AllocPlayBuffers(AudioOutUnit* u) {
    const EngineSettings& s = GetEngineSettings();
    u->pu_BufferCount = std::min(std::max(1, s.BufferNumber), kMaxUnitBuffers);
    int32_t pairs = 0;
    if ((u->pu_Flags & AOU_SHARED_OPEN) && u->pu_DeviceNumber >= 0 && u->pu_DeviceNumber < kMaxDevices)
        pairs = GetDeviceTable(kWaveOutTable)->dt_Devices[u->pu_DeviceNumber].adi_ExtraPairs;
    u->pu_DataBytes = 2 * u->pu_BufferBytes * (pairs + 1) + 64;
    const int32_t bytes = std::max(2, u->pu_BytesPerSample);
    const int32_t capacity = FrameCapacity(u);
    u->pu_TrackBufferBytes = capacity * 2 * std::max(bytes, 4) + 64;
    u->pu_VarispeedBufferBytes = capacity * std::max(1, u->pu_Channels) * std::max(bytes, 4) + 64;
    bool ok = true;
    for (int i = 0; i < u->pu_BufferCount && ok; ++i) {
        u->pu_Data[i] = static_cast<uint8_t*>(MyGlobalAlloc(u->pu_DataBytes, 14));
        u->pu_Headers[i] = static_cast<WaveHeader*>(MyGlobalAlloc(sizeof(WaveHeader), 14));
        u->pu_Instances[i] = static_cast<WaveInstance*>(MyGlobalAlloc(sizeof(WaveInstance), 14));
        ok = u->pu_Data[i] && u->pu_Headers[i] && u->pu_Instances[i];
        if (!ok) break;
        std::memset(u->pu_Data[i], 0, static_cast<size_t>(u->pu_DataBytes));
        *u->pu_Headers[i] = WaveHeader{};
        *u->pu_Instances[i] = WaveInstance{};
        WaveInstance* wi = u->pu_Instances[i];
        wi->wi_Size = 64;
        wi->wi_Header = u->pu_Headers[i];
        wi->wi_DeviceHandle = u->pu_DeviceHandle;
        wi->wi_Data = u->pu_Data[i];
        wi->wi_Unit = u;
        wi->wi_Slot = static_cast<int16_t>(i);
        u->pu_Headers[i]->lpData = reinterpret_cast<char*>(u->pu_Data[i]);
        u->pu_Headers[i]->dwBufferLength = static_cast<uint32_t>(u->pu_BufferBytes);
        u->pu_Headers[i]->dwUser = reinterpret_cast<uintptr_t>(wi);
        if (DLLwaveOutPrepareHeader(u, u->pu_DeviceHandle, u->pu_Headers[i]) != 0) ok = false;
    }
    if (ok && u->pu_Project && u->pu_Project->pi_Kind == 1) {
        const int32_t tracks = u->pu_EndTrack - u->pu_FirstTrack;
        for (int32_t t = 0; t < tracks && t < kMaxUnitTracks && ok; ++t) {
            u->pu_TrackBuffers[t] = static_cast<uint8_t*>(MyGlobalAlloc(u->pu_TrackBufferBytes, 14));
            ok = u->pu_TrackBuffers[t] != nullptr;
        }
        if (ok) u->pu_VarispeedBuffer = static_cast<uint8_t*>(MyGlobalAlloc(u->pu_VarispeedBufferBytes, 14));
        ok = ok && u->pu_VarispeedBuffer;
    }
    const int32_t mode = DitherMode.load();
    if (ok && mode >= kDitherPowr1 && mode <= kDitherPowr3 && u->pu_Bits < 32) {
        for (CPOWrDither*& d : u->pu_Dither) {
            auto* object = new CPOWrDitherObject(plat::dsp::CRand());
            if (object->Setup(u->pu_Bits, mode - 3, u->pu_Rate) != 0) {
                delete object;
                object = nullptr;
            }
            d = object;
        }
    }
    if (!ok) CloseAOU(u);
    return ok ? 1 : 0;
}

int OpenAOU(AudioOutUnit* u, ProjektInfo* pi, int32_t logicalDevice, void* window) {
    if (!u || !pi || pi->pi_Length == 0) return 0;
    if (u->pu_DeviceHandle && !(u->pu_Flags & AOU_SHARED_OPEN)) return 0;
    EngineSettings& s = GetEngineSettings();
    u->pu_Project = pi;
    u->pu_Window = window;
    u->pu_SourceKind = 1;
    u->pu_EndState = 0;
    u->pu_Flags &= ~AOU_PRELOAD_1000;
    u->pu_FramesRendered = 0;
    u->pu_StartPosition = 0;
    u->pu_RenderPosition = 0;
    u->pu_FramesSinceResync = 0;
    u->pu_ReadPosition = -1;
    u->pu_Varispeed16 = VarispeedState{};
    u->pu_VarispeedOther = VarispeedState{};
    u->pu_CurrentBuffer = -1;
    WriteBackPlayedPages(pi);
    u->pu_OutputPosition = logicalDevice;
    u->pu_DeviceNumber = MapOutputDevice(logicalDevice);
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_Format = 0;
    u->pu_Rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = std::min(pi->pi_Mode, kMaxUnitTracks);
    u->pu_Channels = (pi->pi_Mode > 1 || (first && (first->si_Flags & SF_STEREO))) ? 2 : 1;
    // Deeper formats in 32-bit internal resolution when the device takes them.
    if (!(s.Flags & 0x40u) && !(pi->pi_Flags & 0x800000u) && !NoWaveFormatQuery) {
        bool taken = false;
        if ((s.Flags2 & 0x100u) && QueryFormat(u, 32)) {
            u->pu_Bits = 32;
            u->pu_BytesPerSample = 4;
            u->pu_Format = 5;
            taken = true;
        }
        const bool force16 = (s.Flags2 & 0x200u) || (s.Flags6 & 0x80000000u);
        if (!taken && !force16 && QueryFormat(u, 24)) {
            u->pu_Bits = 24;
            u->pu_BytesPerSample = 3;
            u->pu_Format = 4;
        }
    }
    for (uint8_t*& d : u->pu_Data) d = nullptr;
    if (!OpenAudioOutDevice(u)) return 0;
    u->pu_State = AOU_OPENED;
    u->pu_Frames = SelectPlayBufferSize(pi);
    if (GetAudioEngineHooks().keyboardScrubActive && GetAudioEngineHooks().keyboardScrubActive())
        u->pu_Frames = s.TestBuffer;
    u->pu_Frames = std::max(16, u->pu_Frames);
    u->pu_CurrentFrames = u->pu_Frames;
    u->pu_BufferBytes = u->pu_Channels * u->pu_BytesPerSample * u->pu_Frames;
    ResetMeters(pi, u->pu_Frames, 0, 0);
    if (!AllocPlayBuffers(u)) return 0;
    u->pu_NextSlot = u->pu_BufferCount - 1;
    return 1;
}

void CloseAOU(AudioOutUnit* u) {
    if (!u) return;
    for (int i = 0; i < kMaxUnitBuffers; ++i)
        if (u->pu_Headers[i] && u->pu_DeviceHandle) DLLwaveOutUnprepareHeader(u, u->pu_DeviceHandle, u->pu_Headers[i]);
    if (u->pu_DeviceHandle) DLLwaveOutClose(u);
    FreeUnitBuffers(u);
    u->pu_DeviceHandle = 0;
    u->pu_State = AOU_CLOSED;
    u->pu_BuffersInFlight = 0;
    u->pu_Project = nullptr;
    u->pu_SourceKind = 0;
    u->pu_PlayPosition = -1;
}

void StopAOU(AudioOutUnit* u) {
    if (!u || u->pu_State == AOU_CLOSED) return;
    {
        PlayBufferLock lock(kLockNoGiveUp);
        u->pu_State = AOU_STOPPED;
    }
    if (u->pu_DeviceHandle) DLLwaveOutReset(u);
}

void ResetAOU(AudioOutUnit* u) {
    if (!u || u->pu_State == AOU_CLOSED) return;
    {
        PlayBufferLock lock(kLockNoGiveUp);
        u->pu_State = AOU_RESET;
    }
    if (u->pu_DeviceHandle) DLLwaveOutReset(u);
}

void CloseAllAudioOutUnits() {
    PlaybackThreadIdle(2000);
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_State != AOU_CLOSED || units[i].pu_DeviceHandle) CloseAOU(&units[i]);
}

int SendOneBuffer(WaveHeader* header, int first) {
    auto* wi = header ? reinterpret_cast<WaveInstance*>(header->dwUser) : nullptr;
    if (!wi) {
        InternalFailure("No WaveInstance in SendOneBuffer", "PLAY", __LINE__, 0);
        return 1;
    }
    AudioOutUnit* u = wi->wi_Unit;
    if (!u || !IsAudioOutUnit(u)) {
        InternalFailure("No PU in SendOneBuffer", "PLAY", __LINE__, 0);
        return 1;
    }
    wi->wi_Header = header;
    header->lpData = reinterpret_cast<char*>(wi->wi_Data);
    header->dwBufferLength = static_cast<uint32_t>(u->pu_BufferBytes);
    const int32_t frameBytes = u->pu_Channels * u->pu_BytesPerSample;
    ProjektInfo* pi = u->pu_Project;
    if (pi && u->pu_SourceKind == 1) {
        const bool ended = u->pu_EndState != 0;
        if (u->pu_EndState == 1) u->pu_EndState = 2;
        if (!StopRequested) {
            int changed = 0;
            if (!UpdatePlaybackRange(u, &changed) || !RenderOutputBlock(u, 1, wi->wi_Slot, 0, 0)) {
                StopRequested = 1;
                return 0;
            }
            u->pu_FramesRendered += u->pu_Frames;
            // After a one-shot end the padding is not sent: the last audible
            // frames end the stream, and the closing buffer is empty.
            if (ended) header->dwBufferLength = 0;
            else if (u->pu_EndState == 1 && u->pu_Direct && u->pu_AudibleFrames < u->pu_Frames)
                header->dwBufferLength = static_cast<uint32_t>(std::max(0, u->pu_AudibleFrames) * frameBytes);
        }
        wi->wi_EndPosition = GetRenderPosition(u);
    }
    // Fade-in at play start over 3 ms.
    if (first && !NoPlayStartStopFades && wi->wi_Data) {
        const int32_t frames = std::min(u->pu_Rate * 3 / 1000, static_cast<int32_t>(header->dwBufferLength) /
                                                                  std::max(1, frameBytes));
        const int32_t count = frames * u->pu_Channels;
        switch (u->pu_Format) {
            case 0: GainRampScaled16(reinterpret_cast<int16_t*>(wi->wi_Data), count, 0, 16383, 65535.0); break;
            case 4: GainRampScaled24(wi->wi_Data, count, 0, 16383, 65535.0); break;
            case 5: GainRampScaled32(reinterpret_cast<int32_t*>(wi->wi_Data), count, 0, 16383, 65535.0); break;
            default: break;
        }
    }
    if (pi && wi->wi_EndPosition > pi->pi_Length) wi->wi_EndPosition = pi->pi_Length;
    if (StopRequested || u->pu_EndState == 2) {
        wi->wi_LastBuffer = 1;
        if (StopRequested) PlaybackActive = 0;
    }
    wi->wi_State = 1;
    if (u->pu_Flags & AOU_SHARED_WRITE) return 1;
    char text[300];
    if (!(header->dwFlags & pa::WHDR_PREPARED)) {
        MMRESULT r = DLLwaveOutPrepareHeader(u, wi->wi_DeviceHandle, header);
        if (r) r = DLLwaveOutPrepareHeader(u, wi->wi_DeviceHandle, header);
        if (r) {
            std::snprintf(text, sizeof text,
                          "Cannot Prepare Second DLLwaveOutPrepareHeader Error #: %ld DeviceNumber #%ld pn #%ld\n",
                          static_cast<long>(r), static_cast<long>(u->pu_DeviceNumber), static_cast<long>(wi->wi_Slot));
            ShowMessage(text, MB_OK | MB_ICONSTOP);
            return 0;
        }
    }
    MMRESULT r = DLLwaveOutWrite(u, wi, header);
    if (r) r = DLLwaveOutWrite(u, wi, header);
    if (r) {
        DLLwaveOutUnprepareHeader(u, wi->wi_DeviceHandle, header);
        std::snprintf(text, sizeof text,
                      "Cannot waveOutWrite() Error #: %ld DeviceNumber #%ld pn #%ld\n\nPlease increase the buffer size "
                      "and/or reduce the DSP load.",
                      static_cast<long>(r), static_cast<long>(u->pu_DeviceNumber), static_cast<long>(wi->wi_Slot));
        ShowMessage(text, MB_OK | MB_ICONSTOP);
        return 0;
    }
    ++u->pu_BuffersInFlight;
    return 1;
}

void PlayBuf(AudioOutUnit* u, WaveHeader* header) {
    PlayBufferLock lock(kLockNoGiveUp);
    auto* wi = header ? reinterpret_cast<WaveInstance*>(header->dwUser) : nullptr;
    if (!wi || wi->wi_Unit != u) {
        InternalFailure("No WaveInstance in PlayBuf", "PLAY", __LINE__, 0);
        return;
    }
    wi->wi_State = 2;
    if (u->pu_BuffersInFlight > 0) --u->pu_BuffersInFlight;
    if (u->pu_State == AOU_STOPPED || u->pu_State == AOU_RESET || u->pu_State == AOU_CLOSED) return;
    u->pu_PlayPosition = wi->wi_EndPosition;
    if (wi->wi_LastBuffer) {
        u->pu_EndState = 3;
        StopRequested = 1;
        PostMainFrameMessage(0x0111, 33965, 0);
        P().playEnd.Set();
        return;
    }
    if (StopRequested || !PlaybackActive) {
        u->pu_PlayPosition = -1;
        return;
    }
    if ((u->pu_Flags & AOU_SHARED_MASTER) && !IsAsioMode()) RenderSharedOutputBuffer(u, header, 0);
    else SendOneBuffer(header, 0);
}

ProjektInfo* PreLoadPlay(ProjektInfo* pi, double factor, uint32_t playMode) {
    if (!pi) return nullptr;
    if (PlaybackActive || GetAudioOutUnits()[0].pu_State != AOU_CLOSED) StopPlay(1);
    StartPlaybackThread();
    SetPlaybackSpeed(factor == 0 ? 1.0 : factor);
    SetMultiDeviceMode(pi);
    MultiDeviceMode = 0;  // this layer plays through unit 0 only
    StopRequested = 0;
    P().playEnd.Reset();
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    u->pu_PlayFlags = playMode;
    u->pu_StampFlag = 1;
    u->pu_Primary = 1;
    u->pu_ResyncFlags = 0;
    ClearUnitDirectionChanged(u);
    if (!OpenAOU(u, pi, GetEngineSettings().PlayDevice, nullptr)) {
        CloseAOU(u);
        return nullptr;
    }
    DLLwaveOutPause(u);
    for (int i = 0; i < u->pu_BufferCount; ++i) {
        if (!SendOneBuffer(u->pu_Headers[i], i == 0)) {
            StopPlay(1);
            return nullptr;
        }
        if (u->pu_EndState >= 2) break;
    }
    u->pu_State = AOU_PRELOADED;
    PreloadState = 1;
    return pi;
}

int StartPlay(ProjektInfo* pi, uint32_t) {
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    if (!pi || u->pu_Project != pi || u->pu_State != AOU_PRELOADED) return 0;
    PlaybackActive = 1;
    u->pu_State = AOU_STARTED;
    PreloadState = 2;
    DLLwaveOutRestart(u);
    return 1;
}

int StopPlay(int32_t) {
    StopRequested = 1;
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) StopAOU(&units[i]);
    CloseAllAudioOutUnits();
    PlaybackActive = 0;
    PreloadState = 0;
    return 1;
}

bool WaitForPlayEnd(uint32_t ms) { return P().playEnd.Wait(ms); }

int PlayProjektOnce(ProjektInfo* pi) {
    if (!pi) return 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left;  // a bare cursor plays to the end
    if (!PreLoadPlay(pi, 1.0, 0x8)) return 0;
    if (!StartPlay(pi, 0)) {
        StopPlay(1);
        return 0;
    }
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const uint32_t ms = static_cast<uint32_t>(static_cast<int64_t>(pi->pi_Length) * 1000 / rate) + 10000;
    const bool ended = WaitForPlayEnd(ms);
    StopPlay(17);
    return ended ? 1 : 0;
}
