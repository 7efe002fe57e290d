#include "audio/record/RecordUnits.h"
#include "audio/record/RecordWriter.h"
#include "audio/sync/SubcodeDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/devices/IO_Interface.h"
#include "audio/devices/InputDevices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordConvert.h"
#include "audio/record/RecordLive.h"
#include "audio/record/RecordMonitor.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Thread.h"

// Buffers a device may still write into are left allocated on purpose.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_LEAK_CHECKER 1
#endif
#endif
#ifdef QOR_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace pa = plat::audio;

std::atomic<int32_t> Recording{0};
int32_t MonitorRunning = 0;
int32_t MonitorOpening = 0;
std::atomic<int32_t> RecordAbortRequest{0};
int32_t RecordAborted = 0;
std::atomic<int32_t> StoppedDiskFull{0};
int32_t RecordPaused = 0;
int32_t RecordHandlerTime = 0;
double RecordRateFactor = 1.0;
double RecordResampleFactor = 1.0;
int32_t RecordQueryFormat = 1;
int32_t RecordWaitingForBuffers = 0;
int32_t CdDatMarkerReader = 0;
int32_t CdDatTo16Bit = 0;
int32_t CdDatFirstBuffer = 0;

namespace {

constexpr int32_t kFillSlack = 1000;  // each fill buffer is this much larger than its data

std::string g_status;

void SystemSleep(uint32_t ms) { plat::os::Sleep(ms); }
RecordCloseSleep g_closeSleep = SystemSleep;

void StatusText(const std::string& text) {
    g_status = text;
    AppHooks& h = GetAppHooks();
    if (!h.postToMainWindow) return;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (!h.postToMainWindow(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(copy))) delete[] copy;
}

std::string DeviceName(int32_t device) {
    WaveInCaps caps{};
    return DLLwaveInGetDevCaps(device, &caps) == 0 ? std::string(caps.szPname) : std::string("?");
}

WaveFormat UnitFormat(const AudioInUnit* u) { return pa::MakePcmFormat(u->ru_Channels, u->ru_Rate, u->ru_Bits); }

void SetBits(AudioInUnit* u, int32_t bits) {
    u->ru_Bits = bits;
    u->ru_BytesPerSample = bits / 8;
}

MMRESULT Query(AudioInUnit* u) {
    const WaveFormat f = UnitFormat(u);
    return DLLwaveInOpen(u, nullptr, u->ru_DeviceNumber, &f, pa::WAVE_FORMAT_QUERY);
}

std::string FormatText(int32_t rate, int32_t bits, int32_t channels) {
    char text[80];
    std::snprintf(text, sizeof text, "%d Hz, %d bit, %s", static_cast<int>(rate), static_cast<int>(bits),
                  channels == 1 ? "mono" : channels == 2 ? "stereo" : "multichannel");
    return text;
}

// What a refused format is to be told with: the format asked for, a format the device
// does give (the nearest of the usual ones: same rate first, then the same channels)
// and what to change.
std::string RefusedFormatAdvice(const AudioInUnit* u) {
    std::string text = "\n\nThe recording asks for " + FormatText(u->ru_Rate, u->ru_Bits, u->ru_Channels) +
                       " (the project's rate and the record format).";
    const int32_t rates[] = {u->ru_Rate, 44100, 48000, 96000, 88200, 32000, 22050};
    const int32_t channels[] = {u->ru_Channels, u->ru_Channels == 1 ? 2 : 1};
    for (const int32_t rate : rates)
        for (const int32_t c : channels)
            for (const int32_t bits : {u->ru_Bits, 16, 24, 32}) {
                const WaveFormat f = pa::MakePcmFormat(c, rate, bits);
                AudioInUnit probe = *u;
                if (DLLwaveInOpen(&probe, nullptr, u->ru_DeviceNumber, &f, pa::WAVE_FORMAT_QUERY) != pa::MMSYSERR_NOERROR)
                    continue;
                text += "\nThe device gives " + FormatText(rate, bits, c) + ".";
                if (rate != u->ru_Rate)
                    text += "\nSet the project's sample rate to " + std::to_string(rate) +
                            " Hz, or let the device record at " + std::to_string(u->ru_Rate) + " Hz.";
                else if (bits != u->ru_Bits)
                    text += "\nChoose " + std::to_string(bits) + " bit in the record options or the device's driver.";
                else
                    text += std::string("\nChoose ") + (c == 1 ? "mono" : "stereo") + " recording for the track's input.";
                return text;
            }
    return text + "\nThe device gives none of the usual formats: choose another input device.";
}

int32_t UnitIndex(const AudioInUnit* u) { return static_cast<int32_t>(u - GetAudioInUnits()); }

// The fill buffer index of a header of the unit, -1 when the header is not one of its own.
int32_t BufferIndex(const AudioInUnit* u, const WaveHeader* h) {
    for (int32_t i = 0; i < u->ru_BufferCount && i < kMaxUnitBuffers; ++i)
        if (u->ru_Headers[i] == h) return i;
    return -1;
}

// Escape ends a run when it is down now or was pressed since the last look, so that
// a short press between two blocks is not missed.
bool EscapeAbortsRun() {
    ProgressHooks& ph = GetProgressHooks();
    const bool since = ph.escapePressedSince && ph.escapePressedSince();
    const bool down = ph.escapeDown && ph.escapeDown();
    if (!since && !down) return false;
    if (GetEngineSettings().Flags & 0x20000000u) return !ph.isForeground || ph.isForeground();
    return true;
}

void StopRun(AudioInUnit* u) {
    RecordUnitHooks& h = GetRecordUnitHooks();
    if (h.stopRecord) h.stopRecord(u);
    Recording = 0;
}

// Frees what OpenAIU allocated for the fill buffers. Buffers a driver or the
// message queue may still hand back are never freed: they are left allocated and
// logged, and the unit forgets them so that it can be opened again.
void ReleaseFillBuffers(AudioInUnit* u, bool keep) {
    if (!u->ru_BuffersOwned) return;
    const int64_t dataBytes = static_cast<int64_t>(u->ru_BufferBytes) + kFillSlack;
    if (keep) {
        char text[160];
        std::snprintf(text, sizeof text, "CloseAIU: unit %d, %d record buffers not returned, left allocated",
                      static_cast<int>(UnitIndex(u)), static_cast<int>(u->ru_Outstanding));
        WriteCrashLog(text, false);
        u->ru_LeakedBuffers += u->ru_Outstanding;
#ifdef QOR_LEAK_CHECKER
        // Left allocated on purpose: the leak checker is told so.
        for (int i = 0; i < kMaxUnitBuffers; ++i)
            for (void* p : {static_cast<void*>(u->ru_Headers[i]), static_cast<void*>(u->ru_BufferInfo[i]),
                            static_cast<void*>(u->ru_Data[i])})
                if (p) __lsan_ignore_object(p);
#endif
    }
    for (int i = 0; i < kMaxUnitBuffers; ++i) {
        if (!keep) {
            if (u->ru_Headers[i]) MyGlobalFree(u->ru_Headers[i], sizeof(WaveHeader), 14);
            if (u->ru_BufferInfo[i]) MyGlobalFree(u->ru_BufferInfo[i], sizeof(RecordBufferInfo), 14);
            if (u->ru_Data[i]) MyGlobalFree(u->ru_Data[i], dataBytes, 13);
        }
        u->ru_Headers[i] = nullptr;
        u->ru_BufferInfo[i] = nullptr;
        u->ru_Data[i] = nullptr;
    }
    u->ru_BuffersOwned = 0;
}

void FreeWorkBuffers(AudioInUnit* u) {
    for (uint8_t*& w : u->ru_Work) {
        if (w) MyGlobalFree(w, u->ru_WorkBytes, 13);
        w = nullptr;
    }
    for (uint8_t** w : {&u->ru_RateInput, &u->ru_RateOutput}) {
        if (*w) MyGlobalFree(*w, u->ru_RateBytes, 13);
        *w = nullptr;
    }
    u->ru_RateCarry = 0;
}

// Handles one fill buffer of the unit that came back done.
void HandleBuffer(AudioInUnit* u, int32_t index) {
    WaveHeader* h = u->ru_Headers[index];
    RecordBufferInfo* info = u->ru_BufferInfo[index];
    --u->ru_Outstanding;
    if (u->ru_State == AOU_STOPPED) {
        const int32_t recorded = static_cast<int32_t>(h->dwBytesRecorded);
        if (recorded <= 0) {
            h->dwFlags &= ~pa::WHDR_DONE;
            return;
        }
        if (recorded < u->ru_BufferBytes)
            std::memset(u->ru_Data[index] + recorded, 0, static_cast<size_t>(u->ru_BufferBytes - recorded));
    }
    {
        plat::os::CsLock lk(DeviceLayerLock());
        h->dwFlags &= ~pa::WHDR_DONE;
    }
    RecordUnitData(info, h);
}

// Read under the device layer's lock: the wave-in thread marks buffers done.
bool Done(const AudioInUnit* u, int32_t i) {
    plat::os::CsLock lk(DeviceLayerLock());
    return u->ru_Headers[i] && u->ru_BufferInfo[i] && (u->ru_Headers[i]->dwFlags & pa::WHDR_DONE);
}

}  // namespace

RecordUnitHooks& GetRecordUnitHooks() {
    static RecordUnitHooks h;
    return h;
}

const std::string& LastRecordStatusText() { return g_status; }

void PostRecordStatusText(const std::string& text) { StatusText(text); }

void SetRecordCloseSleep(RecordCloseSleep fn) { g_closeSleep = fn ? fn : SystemSleep; }

int AnyInputUnitOpen() {
    const int32_t n = std::min<int32_t>(DLLwaveInGetNumDevs(), kMaxUnits);
    AudioInUnit* units = GetAudioInUnits();
    for (int32_t i = 0; i < n; ++i)
        if (units[i].ru_DeviceHandle) return 1;
    return 0;
}

int NoRecordBuffersOutstanding() {
    AudioInUnit* units = GetAudioInUnits();
    for (int32_t i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_Outstanding > 0) return 0;
    return 1;
}

int OpenAIU(AudioInUnit* u, int32_t rate, int32_t bits, uint32_t formatFlags, int32_t channelMode, int32_t inputDevice,
            void* window, int32_t framesPerBuffer, int32_t bufferCount, int showErrors) {
    if (!u || framesPerBuffer <= 0) return 0;
    const EngineSettings& s = GetEngineSettings();
    // Rate factors: recording with varispeed follows the playback speed; otherwise,
    // and when recording at 44.1 kHz, playback runs at normal speed.
    const double speed = GetPlaybackSpeed();
    RecordRateFactor = (s.Flags & 0x400000u) && speed != 0.0 ? 1.0 / speed : 1.0;
    RecordResampleFactor = 1.0;
    if (!(s.Flags & 0x400000u) || (s.Flags & 0x800000u)) SetPlaybackSpeed(1.0);
    if (s.Flags & 0x800000u) RecordResampleFactor = rate * (1.0 / 44100.0);
    if (u->ru_DeviceHandle && !(u->ru_Flags & AIU_SHARED_OPEN)) {
        StatusText("OpenAIU: Unit is open");
        return 0;
    }
    u->ru_Flags &= ~0x40FFu;
    u->ru_Rate = rate;
    SetBits(u, bits);
    u->ru_DeviceNumber = MapRecordDevice(inputDevice < 0 ? 0 : inputDevice);
    u->ru_ChannelMode = u->ru_ChannelCount = channelMode;
    u->ru_Format = formatFlags;
    u->ru_Channels = channelMode >= 2 || (formatFlags & 0x80u) ? 2 : 1;
    u->ru_DataMode = 0;
    if (!MonitorOpening) StatusText("16 Bit Recording");
    CdDatTo16Bit = 0;
    // CD/DAT subcode markers come with 32-bit stereo device data.
    if (CdDatMarkerReader && !MonitorOpening) {
        if (u->ru_Channels != 2) {
            ShowMessage("Reading CD/DAT Marker is only possible in Stereo Record Mode !\nPlease select Stereo in Record "
                        "Options and try again.",
                        0);
            return 0;
        }
        SetBits(u, 32);
        if (!RecordQueryFormat || Query(u) != pa::MMSYSERR_NOERROR) {
            if (showErrors)
                ShowMessage("Can't read CD/DAT Marker from this Wave Device !\n\nFor ASIO mode you should select 32 bit "
                            "resolution in your audio card control panel !",
                            0);
            CdDatMarkerReader = 0;
            SetBits(u, 16);
            return 0;
        }
        u->ru_DataMode = 5;
        StatusText("32 Bit Recording");
        CdDatTo16Bit = (s.Flags & 0x1000000u) || (s.Flags4 & 0x40u) ? 0 : 1;
        CdDatFirstBuffer = 1;
        ResetSubcodeDecoder();
    }
    // Higher resolution for 24-bit or float files: 32-bit device data when asked for, else 24, else 16.
    if (u->ru_DataMode != 5 && ((s.Flags & 0x1000000u) || (s.Flags4 & 0x40u))) {
        if ((s.Flags2 & 0x100u) || (s.Flags4 & 0x20000u)) {
            SetBits(u, 32);
            if (RecordQueryFormat && Query(u) == pa::MMSYSERR_NOERROR) {
                u->ru_DataMode = 5;
                StatusText("32 Bit Recording");
            }
        }
        if (!(s.Flags2 & 0x200u) && u->ru_DataMode != 5) {
            SetBits(u, 24);
            if (RecordQueryFormat && Query(u) == pa::MMSYSERR_NOERROR) {
                u->ru_DataMode = 4;
                StatusText("24 Bit Recording");
            } else {
                SetBits(u, 16);
            }
        } else if (u->ru_DataMode != 5) {
            SetBits(u, 16);
            u->ru_DataMode = 0;
        }
    }
    u->ru_Window = window;
    u->ru_ErrorMarkerCounter = 1;
    u->ru_ErrorCount = 0;
    u->ru_Outstanding = 0;
    u->ru_BufferCount = std::clamp(bufferCount, 1, 9);
    // The device: queried, then opened; for monitoring a refused rate is tried once with 44100/48000.
    for (int attempt = 0;; ++attempt) {
        MMRESULT r = RecordQueryFormat ? Query(u) : pa::MMSYSERR_NOERROR;
        const bool queryFailed = r != pa::MMSYSERR_NOERROR;
        if (!queryFailed) {
            const WaveFormat f = UnitFormat(u);
            uint32_t handle = 0;
            r = DLLwaveInOpen(u, &handle, u->ru_DeviceNumber, &f, 0);
            if (r == pa::MMSYSERR_NOERROR) u->ru_DeviceHandle = handle;
        }
        if (r == pa::MMSYSERR_NOERROR) break;
        if (MonitorOpening && attempt == 0) {
            u->ru_Rate = u->ru_Rate == 44100 ? 48000 : 44100;
            continue;
        }
        if (showErrors) {
            char text[1200];
            if (queryFailed)
                std::snprintf(text, sizeof text,
                              "The Waveform Input Device '%s' can't record this format!\nReason:\n%s%s",
                              DeviceName(u->ru_DeviceNumber).c_str(), pa::WaveGetErrorText(r).c_str(),
                              RefusedFormatAdvice(u).c_str());
            else
                std::snprintf(text, sizeof text,
                              "Can't open waveform input device '%s' !\n(%s)\n\nChange driver bit resolution to 16 "
                              "Bit or switch the driver system to ALSA (Multichannel) or JACK in system options.",
                              DeviceName(u->ru_DeviceNumber).c_str(), pa::WaveGetErrorText(r).c_str());
            ShowMessage(text, 0);
        }
        CloseAIU(u);
        return 0;
    }
    // Fill buffers: header, companion and data of each.
    u->ru_BufferBytes = (u->ru_Bits / 8) * framesPerBuffer * u->ru_Channels;
    if (!u->ru_BuffersOwned)
        for (int i = 0; i < kMaxUnitBuffers; ++i) u->ru_Headers[i] = nullptr, u->ru_BufferInfo[i] = nullptr, u->ru_Data[i] = nullptr;
    u->ru_BuffersOwned = 1;
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        auto* h = static_cast<WaveHeader*>(MyGlobalAlloc(sizeof(WaveHeader), 14));
        auto* info = static_cast<RecordBufferInfo*>(MyGlobalAlloc(sizeof(RecordBufferInfo), 14));
        auto* data = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(u->ru_BufferBytes) + kFillSlack, 13));
        u->ru_Headers[i] = h;
        u->ru_BufferInfo[i] = info;
        u->ru_Data[i] = data;
        if (!h || !info || !data) {
            CloseAIU(u);
            return 0;
        }
        *h = WaveHeader{};
        *info = RecordBufferInfo{};
        info->rb_Size = sizeof(RecordBufferInfo);
        info->rb_Unit = u;
        info->rb_Header = h;
        info->rb_Index = i;
        h->dwUser = reinterpret_cast<uintptr_t>(info);
        h->lpData = reinterpret_cast<char*>(data);
        h->dwBufferLength = static_cast<uint32_t>(u->ru_BufferBytes);
    }
    // Live input keeps a copy of each recorded block for the render to play.
    if (!OpenLiveRing(u)) {
        CloseAIU(u);
        return 0;
    }
    // Conversion buffers of the record writer: four bytes for every byte of a fill
    // buffer (floats of 16-bit data), one per target.
    FreeWorkBuffers(u);
    u->ru_WorkBytes = static_cast<int64_t>(u->ru_BufferBytes) * 4 + kFillSlack;
    for (int k = 0; k < (u->ru_ChannelMode >= 2 ? 2 : 1); ++k) {
        u->ru_Work[k] = static_cast<uint8_t*>(MyGlobalAlloc(u->ru_WorkBytes, 13));
        if (!u->ru_Work[k]) {
            CloseAIU(u);
            return 0;
        }
    }
    // Rate conversion: a block and a few carried frames in, at most twice that out
    // (factors below 0.5 are not converted).
    u->ru_RateBytes = static_cast<int64_t>(u->ru_BufferBytes) * 2 + 64 + kFillSlack;
    u->ru_RateInput = static_cast<uint8_t*>(MyGlobalAlloc(u->ru_RateBytes, 13));
    u->ru_RateOutput = static_cast<uint8_t*>(MyGlobalAlloc(u->ru_RateBytes, 13));
    if (!u->ru_RateInput || !u->ru_RateOutput) {
        CloseAIU(u);
        return 0;
    }
    u->ru_RateCarry = 0;
    u->ru_RateState = VarispeedState{};
    OpenRecordConverter(u);
    u->ru_Expected = 1;
    // Both channels start idle, without pending punch points.
    for (RecordPunch& p : u->ru_Punch) p = RecordPunch{0, -1, -1, -1, -1, 1};
    u->ru_PunchCount = u->ru_BlocksSeen = 0;
    u->ru_RecordTime = 0;
    u->ru_State = AOU_OPENED;
    return 1;
}

int RequeueRecordBuffer(WaveHeader* header, int32_t bytes, int32_t mode) {
    auto* info = header ? reinterpret_cast<RecordBufferInfo*>(header->dwUser) : nullptr;
    AudioInUnit* u = info ? info->rb_Unit : nullptr;
    const int32_t index = u ? BufferIndex(u, header) : -1;
    if (index < 0 || !u->ru_DeviceHandle) {
        ShowMessage("Failed to waveInAddBuffer from device !", 0);
        return 0;
    }
    info->rb_Mode = mode;
    info->rb_Header = header;
    header->lpData = reinterpret_cast<char*>(u->ru_Data[index]);
    header->dwBufferLength = static_cast<uint32_t>(bytes);
    header->dwBytesRecorded = 0;
    header->dwFlags = 0;
    header->dwLoops = 0;
    // Counted before the transfer layer may post it back at once (from a waiting overflow buffer).
    ++u->ru_Outstanding;
    if (DLLwaveInAddBuffer(u, u->ru_DeviceHandle, header) != pa::MMSYSERR_NOERROR) {
        --u->ru_Outstanding;
        ShowMessage("Failed to waveInAddBuffer from device !", 0);
        return 0;
    }
    return 1;
}

int PreLoadAIU(AudioInUnit* u, int32_t mode) {
    if (!u) return 0;
    u->ru_LevelMax = 0;
    u->ru_LevelMin = 0x7FFFFFFF;
    u->ru_Silence = -1;
    u->ru_Outstanding = 0;
    {
        plat::os::CsLock lk(DeviceLayerLock());
        u->ru_Expected = u->ru_Sequence + 1;
    }
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        WaveHeader* h = u->ru_Headers[i];
        RecordBufferInfo* info = u->ru_BufferInfo[i];
        if (!h || !info || !u->ru_Data[i]) {
            StopAIU(u);
            CloseAIU(u);
            return 0;
        }
        h->dwUser = reinterpret_cast<uintptr_t>(info);
        info->rb_Unit = u;
        info->rb_Index = i;
        if (!RequeueRecordBuffer(h, u->ru_BufferBytes, mode)) {
            StopAIU(u);
            CloseAIU(u);
            return 0;
        }
        u->ru_State = AOU_PRELOADED;
    }
    return 1;
}

int StartAIU(AudioInUnit* u, int startArgument) {
    if (!u) return 0;
    if (u->ru_State != AOU_PRELOADED) {
        StatusText("StartAIU: Unit is not PreLoaded");
        return 0;
    }
    u->ru_Frames = 0;
    RecordHandlerTime = 0;
    // An Escape pressed before the start (closing a dialog) does not end the new run.
    if (GetProgressHooks().escapePressedSince) GetProgressHooks().escapePressedSince();
    // Started before the device runs, so that its first buffers are taken, not dropped.
    u->ru_Flags &= ~(AIU_STOPPED | AIU_RESET);
    u->ru_State = AOU_STARTED;
    if (DLLwaveInStart(u, startArgument) != pa::MMSYSERR_NOERROR) {
        u->ru_State = AOU_PRELOADED;
        return 0;
    }
    RecordAbortRequest = RecordAborted = StoppedDiskFull = 0;
    return 1;
}

void StopAIU(AudioInUnit* u) {
    if (!u) return;
    if (u->ru_DeviceHandle) {
        DLLwaveInStop(u);
        DLLwaveInReset(u);
    }
    u->ru_State = AOU_STOPPED;
    u->ru_Flags &= ~(AIU_STOPPED | AIU_RESET);
}

void WaitForRecordBuffers() {
    // At most 1000 passes of dispatching and a 1 ms sleep, and at most 2000 ms.
    if (NoRecordBuffersOutstanding()) return;
    RecordWaitingForBuffers = 1;
    const uint32_t start = plat::os::GetTickCount();
    for (int pass = 0; pass < kRecordCloseWaitPasses && !NoRecordBuffersOutstanding() &&
                       plat::os::GetTickCount() - start < static_cast<uint32_t>(kRecordCloseWaitMs);
         ++pass) {
        if (GetRecordUnitHooks().pumpWaveMessages) GetRecordUnitHooks().pumpWaveMessages();
        if (!NoRecordBuffersOutstanding()) g_closeSleep(1);
    }
    RecordWaitingForBuffers = 0;
}

void CloseAIU(AudioInUnit* u) {
    if (!u) return;
    if (u->ru_DeviceHandle) DLLwaveInReset(u);
    // Buffers posted back but not yet handled are taken in while the main thread waits.
    WaitForRecordBuffers();
    bool deviceKept = false;
    if (u->ru_DeviceHandle) {
        Recording = 0;
        const MMRESULT r = DLLwaveInClose(u);
        if (r != pa::MMSYSERR_NOERROR) {
            char text[300];
            std::snprintf(text, sizeof text, "Can't close waveform input device!\nReason:\n%s",
                          pa::WaveGetErrorText(r).c_str());
            ShowMessage(text, 0);
            deviceKept = true;
        } else {
            u->ru_DeviceHandle = 0;
        }
    }
    FreeWorkBuffers(u);  // the main thread's alone
    CloseLiveRing(u);
    if (deviceKept) return;  // the driver may still write into the buffers
    ReleaseFillBuffers(u, u->ru_Outstanding > 0);
    u->ru_Outstanding = 0;
}

void MeterRecordBuffer(AudioInUnit* u, const uint8_t* data, int32_t bytes) {
    if (!u || !data || bytes <= 0) return;
    int32_t left = 0, right = 0;
    PeakPairOfUnit(u, data, bytes, &left, &right);
    u->ru_LevelMax = std::max({u->ru_LevelMax, left, right});
    u->ru_LevelMin = std::min({u->ru_LevelMin, left, right});
    u->ru_Level[0] = left;
    u->ru_Level[1] = right;
    u->ru_Peak[0] = left;
    u->ru_Peak[1] = right;
}

int WimDataKernel(uint32_t, WaveHeader* header) {
    if (!header) return 0;
    auto* info = reinterpret_cast<RecordBufferInfo*>(header->dwUser);
    if (!info) {
        InternalFailure("No WaveInstance while WimData", "RECORD", 3403, 0);
        return 1;
    }
    if (info->rb_Size != static_cast<int32_t>(sizeof(RecordBufferInfo))) return 0;
    AudioInUnit* u = info->rb_Unit;
    if (!u) return 1;
    if (!IsAudioInUnit(u)) return 0;
    const int32_t posted = BufferIndex(u, header);
    if (posted < 0) return 1;  // a buffer the unit let go of at close
    // Every done buffer whose turn has come is handled, in sequence order; one that
    // arrives early waits in its done state.
    for (;;) {
        int32_t next = -1;
        for (int32_t i = 0; i < u->ru_BufferCount; ++i)
            if (Done(u, i) && u->ru_BufferInfo[i]->rb_Sequence == u->ru_Expected) next = i;
        if (next < 0) {
            // The expected buffer is lost when every buffer still out is waiting here: go on with the oldest.
            int32_t waiting = 0, oldest = -1;
            for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
                if (!Done(u, i) || u->ru_BufferInfo[i]->rb_Sequence <= u->ru_Expected) continue;
                ++waiting;
                if (oldest < 0 || u->ru_BufferInfo[i]->rb_Sequence < u->ru_BufferInfo[oldest]->rb_Sequence) oldest = i;
            }
            if (oldest < 0 || waiting < u->ru_Outstanding) break;
            u->ru_Expected = u->ru_BufferInfo[oldest]->rb_Sequence;
            continue;
        }
        ++u->ru_Expected;
        HandleBuffer(u, next);
    }
    // A buffer outside the sequence (never filled, or left from before) is handled on its own.
    if (Done(u, posted) && u->ru_BufferInfo[posted]->rb_Sequence < u->ru_Expected) HandleBuffer(u, posted);
    return 1;
}

void RecordUnitData(RecordBufferInfo* info, WaveHeader* header) {
    const uint32_t start = plat::os::GetTickCount();
    AudioInUnit* u = info ? info->rb_Unit : nullptr;
    struct Timer {
        uint32_t start;
        ~Timer() { RecordHandlerTime += static_cast<int32_t>(plat::os::GetTickCount() - start); }
    } timer{start};
    // The analysis windows see the recorded blocks: the input windows those of unit 0, while
    // it records and while it monitors; the output windows those of the track they show.
    if (u && header && header->dwBytesRecorded > 0 && (Recording || MonitorRunning) &&
        GetRecordUnitHooks().feedInputVisualisation)
        GetRecordUnitHooks().feedInputVisualisation(u, reinterpret_cast<const uint8_t*>(header->lpData),
                                                    static_cast<int32_t>(header->dwBytesRecorded));
    if (!Recording || !info || !(info->rb_Mode & 2)) {
        if (MonitorRunning && u) {
            // The record dialog's monitoring: the block is heard before the unit takes the buffer back.
            if (!Recording && header->dwBytesRecorded > 0)
                FeedMonitorOutput(u, reinterpret_cast<const uint8_t*>(header->lpData),
                                  static_cast<int32_t>(header->dwBytesRecorded));
            RequeueRecordBuffer(header, u->ru_BufferBytes, 1);
        }
        return;
    }
    if (!u) {
        InternalFailure("No RU while WimData", "RECORD", 3171, 0);
        return;
    }
    if (RecordAbortRequest || RecordAbortRequested || EscapeAbortsRun()) {
        RecordAbortRequest = 0;
        RecordAbortRequested = 0;
        StopRun(u);
        return;
    }
    const int32_t bytes = static_cast<int32_t>(header->dwBytesRecorded);
    RecordUnitHooks& h = GetRecordUnitHooks();
    if (h.writeRecordData && !h.writeRecordData(u, reinterpret_cast<const uint8_t*>(header->lpData), bytes)) {
        StopRun(u);
        if (u->ru_Samples[0] > kRecordSampleLimit || u->ru_Samples[1] > kRecordSampleLimit)
            ShowMessage("The size of a  wave file must not be larger than 2.000.000.000 Samples. Processing is stopped. "
                        "Please copy your audio data to several smaller files!",
                        0);
        return;
    }
    if (u->ru_State == AOU_STARTED || u->ru_OverflowCount != 0) RequeueRecordBuffer(header, u->ru_BufferBytes, 2);
    if (!Recording) return;
    if (!RecordPaused && u->ru_Channels > 0 && u->ru_Bits > 0)
        u->ru_Frames += static_cast<int32_t>(static_cast<int64_t>(bytes) * 8 / (u->ru_Channels * u->ru_Bits));
    if (!RecordPaused && ((u->ru_Record[0] && u->ru_Samples[0] >= kRecordSampleLimit) ||
                          (u->ru_Record[1] && u->ru_Samples[1] >= kRecordSampleLimit)))
        StopRun(u);
}

void InstallRecordUnitHooks() {
    GetDeviceLayerHooks().meterRecordBuffer = MeterRecordBuffer;
    GetAudioEngineHooks().recordingActive = [] { return Recording != 0; };
}
