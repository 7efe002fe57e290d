// The buffer switch of the low-latency driver: on the driver's thread, once per
// buffer half, it records the driver's time, starts units waiting for a sample
// position, fills the record buffers of running input units, builds every
// output pair from its play unit and the monitoring matrix, detects lost
// buffers and wakes the playback thread once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/devices/AsioConverters.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/IO_Interface.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/MidiSync.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "platform/os/threads/Clock.h"

namespace pa = plat::audio;

namespace {

// Runs one buffer half of the driver, with AsioBufferSwitch driving the steps. It first stores the
// driver's time and starts waiting units, then takes the device-layer lock for the rest, so input,
// instruments, track buffers and outputs see one state of units and matrix. Instruments are
// rendered when a non-zero gain first asks for them, and a flag per slot keeps that to once per
// half. The steps share the scratch buffers held here. Recording and playing note whether they
// serviced a unit, which the timing check for lost buffers at the end depends on.
struct SwitchScratch {
    std::vector<float> mix;    // interleaved stereo, 2 x buffer size
    std::vector<float> conv;   // byte-swap scratch of big-endian inputs
    std::vector<float> tracks; // tracks x 2 x buffer size
    // Null until the track step stores a buffer; points into tracks, so tracks must not be resized
    // after that.
    std::vector<float*> trackPointers;
    std::vector<uint8_t> rendered;  // per instrument slot
};

SwitchScratch& S() {
    static SwitchScratch s;
    return s;
}

bool RecordingNow() {
    AudioEngineHooks& e = GetAudioEngineHooks();
    AsioHooks& h = GetAsioHooks();
    return e.recordingActive && e.recordingActive() && !(h.recordPaused && h.recordPaused());
}

// Index of the created input channel with that channel number, -1 none.
int32_t InputBufferOf(int32_t channel) {
    const AsioDriverState& d = GetAsioDriverState();
    for (int32_t i = 0; i < d.ads_InputBuffers; ++i)
        if (d.ads_BufferInfos[i].channelNum == channel) return i;
    return -1;
}

// The input channel buffer of matrix row j (input device j / 2, channel j mod 2).
int32_t InputBufferOfRow(int32_t j) {
    // Row 3 is the right channel of input device 1; if that device is pair 4, the driver channel
    // looked up is 9. A device without a pair gives -1.
    const int32_t pair = GetAsioInputDevicePair(j / 2);
    return pair < 0 ? -1 : InputBufferOf(2 * pair + (j % 2));
}

uint8_t* Half(int32_t buffer, int32_t index) {
    return static_cast<uint8_t*>(GetAsioDriverState().ads_BufferInfos[buffer].buffers[index & 1]);
}
int32_t TypeOf(int32_t buffer) { return GetAsioDriverState().ads_ChannelInfos[buffer].type; }

void ClearChannel(int32_t buffer, int32_t index, int32_t fromFrame, int32_t frames) {
    const int32_t bytes = pa::LlSampleBytes(TypeOf(buffer));
    uint8_t* p = Half(buffer, index);
    // Clearing from frame 100 of 256 with 4-byte samples zeroes 624 bytes at offset 400. Nothing
    // happens when the channel was filled to the end.
    if (p && frames > fromFrame) std::memset(p + static_cast<size_t>(fromFrame) * bytes, 0,
                                             static_cast<size_t>(frames - fromFrame) * bytes);
}

// Copies the current input half into the fill buffers of the running unit that belongs to the
// channel pair, going on to further buffers until size frames are stored. If a unit offers no
// buffer, the rest of the half is dropped for it.
void RecordInputs(int32_t index, int32_t size, bool* serviced) {
    AsioDriverState& d = GetAsioDriverState();
    AudioInUnit* units = GetAudioInUnits();
    DeviceLayerHooks& dh = GetDeviceLayerHooks();
    uint8_t* scratch = reinterpret_cast<uint8_t*>(S().conv.data());
    for (int32_t k = 0; k + 1 < d.ads_InputBuffers; k += 2) {
        if (!d.ads_BufferInfos[k].isInput || !d.ads_BufferInfos[k + 1].isInput) continue;
        const int32_t pair = d.ads_BufferInfos[k].channelNum / 2;
        AudioInUnit* u = nullptr;
        for (int32_t i = 0; i < std::min(kMaxUnits, d.ads_InputBuffers / 2); ++i)
            if (units[i].ru_State == 768 && units[i].ru_DeviceNumber == pair) {
                u = &units[i];
                break;
            }
        if (!u) continue;
        // Input that runs without recording does not by itself count as serviced, so it does not
        // feed the lost-buffer timing.
        if (RecordingNow()) *serviced = true;
        u->ru_ErrorCount = d.ads_LostBuffers;
        const int32_t bps = u->ru_BytesPerSample;
        const int32_t bits = u->ru_Bits;
        uint8_t* left = Half(k, index);
        uint8_t* right = Half(k + 1, index);
        int32_t f = size;
        while (f >= 1 && bps > 0) {
            int32_t free = 0;
            uint8_t* p = IO_GetRecordFillBuffer(u, &free);
            if (!p) break;
            int32_t n, length;
            if (u->ru_Channels == 2) {
                // Room is counted in whole frames: 1000 free bytes at 2 bytes per sample hold 1000
                // / 2 / 2 = 250 stereo frames. Without room for one frame the loop must end, as f
                // would no longer shrink.
                n = std::min(f, free / bps / 2);
                if (n <= 0) break;
                // Left and right are passed by address and live across passes, so the next fill
                // buffer continues where this one ended. The right samples start one sample into
                // the block to interleave.
                AsioInputToInt(TypeOf(k), &left, p, n, bits, 1, scratch);
                AsioInputToInt(TypeOf(k + 1), &right, p + bps, n, bits, 1, scratch);
                length = n * bps * 2;
            } else {
                n = std::min(f, free / bps);
                if (n <= 0) break;
                // Mono takes two steps in this order: the left channel is stored, then the right
                // is averaged into it.
                AsioInputToInt(TypeOf(k), &left, p, n, bits, 0, scratch);
                AsioInputAverageToInt(TypeOf(k + 1), &right, p, n, bits, 0, scratch);
                length = n * bps;
            }
            if (dh.meterRecordBuffer) dh.meterRecordBuffer(u, p, length);
            IO_ReturnRecordFillBuffer(u, p, length);
            f -= n;
        }
    }
}

// Adds one instrument output into a stereo float buffer side.
void AddInstrument(ProjektInfo* pi, int32_t v, float* target, float gain, int32_t size, int32_t* rendered) {
    int32_t local = 0;
    // v counts outputs over all instruments; the search turns it into a slot and the output within
    // it. An index without an owner adds nothing.
    const int32_t slot = FindInstrumentForOutput(pi, v, &local);
    if (slot < 0) return;
    RenderInstrumentForSwitch(pi, slot, size, rendered);
    AsioHooks& h = GetAsioHooks();
    const float* out = h.instrumentOutput ? h.instrumentOutput(pi, slot, local) : nullptr;
    if (!out) return;
    auto* p = reinterpret_cast<uint8_t*>(const_cast<float*>(out));
    AsioInputAddToFloat(pa::kLlFloat32LSB, &p, target, size, 1, gain, nullptr);
}

// Lost-buffer detection; true when this switch follows a lost one.
bool DetectLostBuffer(int32_t index, bool serviced, int32_t size) {
    AsioDriverState& d = GetAsioDriverState();
    AsioHooks& h = GetAsioHooks();
    if (!h.DisableDroppedASIOBufferHWDetection) {
        // Where the driver can answer the query, its word is final and the timing below is not
        // used. block[2] is compared with the half index of this switch.
        uint32_t block[3] = {0, 0, 0};
        if (pa::LlFuture(pa::kLlDroppedBufferQuery, block) == pa::kLlSuccess)
            return block[2] != static_cast<uint32_t>(index);
    }
    const int64_t now = h.performanceCounter ? h.performanceCounter() : plat::os::QueryPerformanceCounter();
    const int64_t freq = h.performanceFrequency ? h.performanceFrequency() : plat::os::QueryPerformanceFrequency();
    bool lost = false;
    // Timing needs a previous stamp and a half in which a unit was serviced; otherwise just the
    // stamp is renewed, so idle time is not taken for a loss.
    if (d.ads_CounterValid && serviced && freq > 0 && d.ads_SampleRate > 0) {
        // Multiplied before dividing to keep microseconds: 106667 ticks at 10 MHz give 10666.
        const uint32_t dt = static_cast<uint32_t>((now - d.ads_LastCounter) * 1000000 / freq);
        uint64_t sum = 0;
        // The sum stays 0 while the first eight intervals are being stored; from the ninth on the
        // oldest is shifted out and the window is added up.
        if (d.ads_IntervalCount < 8) {
            d.ads_Intervals[d.ads_IntervalCount++] = dt;
        } else {
            std::memmove(d.ads_Intervals, d.ads_Intervals + 1, 7 * sizeof(uint32_t));
            d.ads_Intervals[7] = dt;
            for (uint32_t v : d.ads_Intervals) sum += v;
        }
        const int64_t u = static_cast<int64_t>(static_cast<double>(size) * 1000000.0 / d.ads_SampleRate);
        // 512 frames at 48000 Hz make u = 10666. One interval of 21232 or more is taken as a
        // skipped buffer; eight together reaching 95994, nine buffers' worth, catch a loss spread
        // over the window.
        lost = static_cast<int64_t>(dt) >= 2 * u - 100 || (sum > 0 && static_cast<int64_t>(sum) >= 9 * u);
        // Starts a new window, so that the long interval is not counted as a loss again by the
        // next sums.
        if (lost) d.ads_IntervalCount = 0;
    }
    d.ads_LastCounter = now;
    d.ads_CounterValid = 1;
    return lost;
}

// Runs under the lock AsioBufferSwitch holds, so the status text and the notice are posted, not
// shown here. While recording, the loss is also marked in the project, once, at the first running
// primary unit that wants it.
void MarkLostBuffer(AudioOutUnit* lostUnit) {
    AsioDriverState& d = GetAsioDriverState();
    ++d.ads_LostBuffers;
    if (lostUnit) ++lostUnit->pu_LostBuffers;
    char text[64];
    std::snprintf(text, sizeof text, "Lost ASIO Buffer: %d", static_cast<int>(d.ads_LostBuffers));
    AppHooks& app = GetAppHooks();
    if (app.postToMainWindow) {
        // The message outlives this function, so it carries a heap copy. Once posted the copy
        // belongs to the receiver, who must delete[] it; it is deleted here just when posting
        // fails.
        char* copy = new char[std::strlen(text) + 1];
        std::memcpy(copy, text, std::strlen(text) + 1);
        if (!app.postToMainWindow(WM_STATUS_TEXT, 0x90002, reinterpret_cast<intptr_t>(copy))) delete[] copy;
    }
    if (!IsAsioMode() || !GetAsioPlayState().recordRunning || !RecordingNow()) return;
    DeviceLayerHooks& dh = GetDeviceLayerHooks();
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioInUnit* u = &units[i];
        if (!u->ru_Primary || u->ru_State != 768) continue;
        if (dh.errorMarkerWanted && !dh.errorMarkerWanted(u)) continue;
        char name[32];
        std::snprintf(name, sizeof name, "E%ld", static_cast<long>(u->ru_ErrorMarkerCounter++));
        if (dh.addErrorMarker) {
            if (u->ru_Project) dh.addErrorMarker(u->ru_Project, u->ru_RecordPosition, name, 0x40);
            // The same moment in the virtual project lies ru_VirtualOffset further on.
            if (u->ru_VirtualProject)
                dh.addErrorMarker(u->ru_VirtualProject, u->ru_RecordPosition + u->ru_VirtualOffset, name, 0x40);
        }
        PostMainFrameMessage(WM_SHOW_PENDING_MESSAGE, 0, 1);
        break;
    }
}

}  // namespace

void FreeAsioSwitchBuffers() {
    // Empties the scratch vectors; the next switch sees sizes that are too small and sets them up
    // again. No lock is taken here, so the switch must not be running.
    SwitchScratch& s = S();
    s.mix = {};
    s.conv = {};
    s.tracks = {};
    s.trackPointers = {};
}

// At most one rendering per slot and half, kept by the rendered flags that AsioBufferSwitch clears
// before use. count holds the number of instruments rendered so far in this half and may be null.
void RenderInstrumentForSwitch(ProjektInfo* pi, int32_t slot, int32_t frames, int32_t* count) {
    if (!pi || slot < 0) return;
    std::vector<uint8_t>& rendered = S().rendered;
    if (slot >= static_cast<int32_t>(rendered.size())) rendered.resize(static_cast<size_t>(slot) + 1, 0);
    if (rendered[static_cast<size_t>(slot)]) return;
    AsioHooks& h = GetAsioHooks();
    const AsioDriverState& d = GetAsioDriverState();
    // Value 1 is passed along with 2 just for the first instrument of the half. The closing call
    // with 4 follows in AsioBufferSwitch, once, after the outputs are written.
    if (h.collectMidiEvents) h.collectMidiEvents(pi, slot, (count && *count == 0 ? 1u : 0u) | 2u);
    const uint32_t now = d.ads_LastSwitchTime;
    // Unsigned subtraction survives the wrap of the tick count: start 0xFFFFFFFB and now 5 give
    // 10. A stopped clock reports -1.
    const int32_t elapsed =
        d.ads_InstrumentClockRunning ? static_cast<int32_t>(now - d.ads_InstrumentClockStart) : -1;
    if (h.renderInstrument) h.renderInstrument(pi, slot, frames, d.ads_SwitchPositionF, now, elapsed);
    rendered[static_cast<size_t>(slot)] = 1;
    if (count) ++*count;
}

// Moves units from 512, waiting, to 768, running, and then starts the driver side once for the
// lot. The pending flag is dropped even if no unit waited, so the test in AsioBufferSwitch does
// not fire again at the next half.
void StartWaitingRecordUnits(double position) {
    MidiSyncState& sync = GetMidiSyncState();
    MidiLayerServices& m = GetMidiLayerServices();
    if ((sync.flags & MSYNC_INPUTS_STARTED) || !(m.SyncModeFlags & SYNCMODE_RECORD_START_PENDING)) return;
    bool any = false;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        if (units[i].ru_State != 512) continue;
        DLLwaveInStart(&units[i], 0);
        units[i].ru_State = 768;
        sync.flags |= MSYNC_INPUTS_STARTED;
        sync.integral = 0;
        any = true;
    }
    if (any) AsioStartRecord(nullptr, 0);
    m.SyncModeFlags &= ~SYNCMODE_RECORD_START_PENDING;
    sync.lastPosition = static_cast<int32_t>(position);
}

// Play counterpart of StartWaitingRecordUnits, with the added demand that the unit has a device
// handle. videoClockStarted is told after the pending flag is gone.
void StartWaitingPlayUnits(double position) {
    MidiSyncState& sync = GetMidiSyncState();
    MidiLayerServices& m = GetMidiLayerServices();
    if ((sync.flags & MSYNC_RUNNING) || !(m.SyncModeFlags & SYNCMODE_PLAY_START_PENDING)) return;
    bool any = false;
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        if (!units[i].pu_DeviceHandle || units[i].pu_State != 512) continue;
        sync.integral = 0;
        DLLwaveOutRestart(&units[i]);
        units[i].pu_State = 768;
        sync.flags |= MSYNC_RUNNING;
        any = true;
    }
    if (any) AsioStartPlay(nullptr, 0);
    sync.lastPosition = static_cast<int32_t>(position);
    m.SyncModeFlags &= ~SYNCMODE_PLAY_START_PENDING;
    if (GetSyncUnitHooks().videoClockStarted) GetSyncUnitHooks().videoClockStarted();
}

int32_t AsioBufferSwitch(pa::LlTime* time, int32_t index, int32_t) {
    AsioDriverState& d = GetAsioDriverState();
    AsioHooks& h = GetAsioHooks();
    d.ads_InSwitch = 1;
    const uint32_t now = plat::os::GetTickCount();
    if (!d.ads_ThreadId) d.ads_ThreadId = plat::os::CurrentThreadId();
    // Asked for from the driver's own thread and just once; on the main thread the request stays
    // pending for a later call.
    if (d.ads_BoostPending && !IsMainThread()) {
        AsioBoostRequest('b');
        d.ads_BoostPending = 0;
    }
    // 2-3. The driver's time.
    pa::LlTime t = time ? *time : pa::LlTime{};
    d.ads_LastTime = t;
    d.ads_SystemTime = static_cast<double>(now) * 1000000.0;
    const int64_t position =
        (t.timeInfo.flags & pa::kLlSamplePositionValid) ? static_cast<int64_t>(t.timeInfo.samplePosition) : 0;
    const bool codeValid = (t.timeCode.flags & pa::kLlTimeCodeValid) != 0;
    d.ads_TimeCodePosition = codeValid ? static_cast<double>(t.timeCode.timeCodeSamples) : 0.0;
    d.ads_LastSwitchTime = now;
    d.ads_SwitchPosition = MakeAsioPosition(position);
    d.ads_SwitchPositionF = static_cast<double>(position);
    const double rate = d.ads_SampleRate > 0 ? d.ads_SampleRate : 44100.0;
    if (codeValid) {
        d.ads_TimeCodeFlag = 1;
        d.ads_TimeCodeSamples = t.timeCode.timeCodeSamples;
        if (GetMidiLayerServices().SyncModeFlags & SYNCMODE_ASIO_TIMECODE)
            AsioTimeCodeIn(static_cast<double>(t.timeCode.timeCodeSamples) * 1000.0 / rate,
                           static_cast<double>(t.timeCode.timeCodeSamples), now,
                           static_cast<double>(position) * 1000.0 / rate);
    }
    // 4. Units waiting for a sample position.
    const int32_t size = GetAsioBufferSize();
    // The end of the half being filled. With 256 frames, a play start pending at 1024 fires at
    // position 768, since 768 + 256 = 1024; a record start at 1024 fires at 1280, as the block
    // just captured began at 1280 - 256.
    const int64_t next = position + size;
    // Done before the steps below, so a unit started here can be serviced in this same half.
    if (IsAsioMode()) {
        const uint32_t mode = GetMidiLayerServices().SyncModeFlags;
        if ((mode & SYNCMODE_RECORD_START_PENDING) &&
            static_cast<double>(position - size) >= d.ads_PendingRecordStart)
            StartWaitingRecordUnits(0);
        if ((mode & SYNCMODE_PLAY_START_PENDING) && static_cast<double>(next) >= d.ads_PendingPlayStart)
            StartWaitingPlayUnits(0);
    }
    // 5. Everything else under the device-layer lock.
    plat::os::CsLock lock(DeviceLayerLock());
    SwitchScratch& s = S();
    const size_t stereo = static_cast<size_t>(2 * std::max(1, size));
    if (s.mix.size() < stereo) s.mix.assign(stereo, 0.0f);
    if (s.conv.size() < stereo) s.conv.assign(stereo, 0.0f);
    uint8_t* scratch = reinterpret_cast<uint8_t*>(s.conv.data());
    AsioPlayState& ps = GetAsioPlayState();
    bool serviced = false;
    // 6. Record.
    if (IsAsioMode() && ps.recordRunning) RecordInputs(index, size, &serviced);
    // 7. Instruments.
    ProjektInfo* pi = h.mixerProject ? h.mixerProject() : nullptr;
    int32_t nInst = 0;
    int32_t renderedCount = 0;
    if (pi && h.instrumentSlots && h.instrumentSlots(pi) > 0 && !(h.instrumentMonitoringOff && h.instrumentMonitoringOff())) {
        // Opens a new half for RenderInstrumentForSwitch. When the condition fails nInst stays 0,
        // so the loops over instrument outputs below do nothing and old flags are not consulted.
        std::fill(s.rendered.begin(), s.rendered.end(), 0);
        nInst = AssignInstrumentOutputs(pi);
    }
    const int32_t inputs = d.ads_InputBuffers, outputs = d.ads_OutputBuffers;
    const int32_t columns = outputs + nInst;
    int32_t tracks = 0;
    if (pi)
        for (SampleInfo* tr = HeadOf<SampleInfo>(&pi->pi_TrackList); tr; tr = NextOf(tr)) ++tracks;
    int32_t matrixSize = 0, matrixColumns = 0;
    const float* M = IsAsioMonitorMatrixActive() ? AsioMonitorMatrix(&matrixSize, &matrixColumns) : nullptr;
    // The matrix may have been built for another track or instrument count. With 4 inputs, 3
    // tracks, 2 instrument outputs and 4 columns it needs 48 floats; one more track needs 56, and
    // the mix then goes without the matrix instead of reading past its end.
    const bool matrixFits =
        M && matrixColumns == columns && matrixSize >= (inputs + 2 * tracks + nInst) * columns;
    // 8. Track monitoring buffers.
    bool trackBuffers = false;
    if (pi && h.trackMonitoringActive && h.trackMonitoringActive(nullptr)) {
        const size_t need = static_cast<size_t>(tracks) * stereo;
        if (s.tracks.size() < need) s.tracks.assign(need, 0.0f);
        if (s.trackPointers.size() < static_cast<size_t>(tracks)) s.trackPointers.resize(static_cast<size_t>(tracks));
        std::fill(s.trackPointers.begin(), s.trackPointers.end(), nullptr);
        trackBuffers = true;
        int32_t ti = 0;
        for (SampleInfo* tr = HeadOf<SampleInfo>(&pi->pi_TrackList); tr; tr = NextOf(tr), ++ti) {
            float* buf = s.tracks.data() + static_cast<size_t>(ti) * stereo;
            std::fill(buf, buf + stereo, 0.0f);
            const int32_t pair = GetAsioInputDevicePair(tr->si_InputDevice);
            const int32_t l = pair >= 0 ? InputBufferOf(2 * pair) : -1;
            const int32_t r = pair >= 0 ? InputBufferOf(2 * pair + 1) : -1;
            // A track without a usable input keeps a cleared buffer, yet still gets its
            // instruments and processTrackBlock.
            if (h.trackMonitoringActive(tr) && l >= 0 && r >= 0) {
                uint8_t* pl = Half(l, index);
                uint8_t* pr = Half(r, index);
                // The converters take the pointers by address, so the modes that read a channel
                // twice need a second, untouched pointer for the right side.
                uint8_t* pl2 = pl;
                uint8_t* pr2 = pr;
                // These cases must agree with ModeGains in the matrix code, which routes
                // instruments by the same si_InputMode.
                switch (tr->si_InputMode) {
                case 1:
                    AsioInputToFloat(TypeOf(l), &pl, buf, size, 1, scratch);
                    AsioInputToFloat(TypeOf(l), &pl2, buf + 1, size, 1, scratch);
                    break;
                case 2:
                    AsioInputToFloat(TypeOf(r), &pr, buf, size, 1, scratch);
                    AsioInputToFloat(TypeOf(r), &pr2, buf + 1, size, 1, scratch);
                    break;
                case 8:
                    AsioInputAddToFloat(TypeOf(l), &pl, buf, size, 1, 0.5f, scratch);
                    AsioInputAddToFloat(TypeOf(r), &pr, buf, size, 1, 0.5f, scratch);
                    AsioInputAddToFloat(TypeOf(l), &pl2, buf + 1, size, 1, 0.5f, scratch);
                    AsioInputAddToFloat(TypeOf(r), &pr2, buf + 1, size, 1, 0.5f, scratch);
                    break;
                default:
                    AsioInputToFloat(TypeOf(l), &pl, buf, size, 1, scratch);
                    AsioInputToFloat(TypeOf(r), &pr, buf + 1, size, 1, scratch);
                    break;
                }
            }
            if (matrixFits) {
                for (int32_t v = 0; v < nInst; ++v) {
                    const float gl = M[static_cast<size_t>(inputs + 2 * ti) * columns + outputs + v];
                    const float gr = M[static_cast<size_t>(inputs + 2 * ti + 1) * columns + outputs + v];
                    if (gl != 0.0f) AddInstrument(pi, v, buf, gl, size, &renderedCount);
                    if (gr != 0.0f) AddInstrument(pi, v, buf + 1, gr, size, &renderedCount);
                }
            }
            if (h.processTrackBlock) h.processTrackBlock(pi, ti, tr, buf, size);
            s.trackPointers[static_cast<size_t>(ti)] = buf;
        }
    }
    // 9. Outputs.
    int32_t outSel[4];
    const int32_t nOut = AsioOutputSelection(outSel);
    const bool driverMonitoring = (GetEngineSettings().Flags4 & kFlags4DriverMonitoring) != 0;
    AudioOutUnit* units = GetAudioOutUnits();
    AudioOutUnit* lostUnit = nullptr;
    bool completed = false;
    float* mix = s.mix.data();
    for (int32_t hc = inputs; hc + 1 < inputs + outputs; hc += 2) {
        if (d.ads_BufferInfos[hc].isInput || d.ads_BufferInfos[hc + 1].isInput) break;
        const int32_t pair = d.ads_BufferInfos[hc].channelNum / 2;
        AudioOutUnit* u = nullptr;
        // A pending fade still finds its unit after playRunning has gone off.
        if (ps.playRunning || ps.fadeOutRequest)
            for (int32_t i = 0; i < std::min(kMaxUnits, outputs / 2); ++i)
                if (units[i].pu_State == 768 && units[i].pu_DeviceNumber == pair) {
                    u = &units[i];
                    break;
                }
        const bool monitoring = IsAsioMonitorMatrixActive();
        if (monitoring) {
            std::fill(mix, mix + stereo, 0.0f);
            // Columns follow the selection order: a pair at index 1 uses columns 2 and 3. A
            // negative index means no monitoring for this pair.
            const int32_t c = 2 * IndexInList(pair, outSel, nOut);
            if (matrixFits && c >= 0) {
                // With track buffers the instruments are already inside them and would be heard
                // twice.
                if (!trackBuffers) {
                    for (int32_t v = 0; v < nInst; ++v) {
                        const float* r = &M[static_cast<size_t>(inputs + 2 * tracks + v) * columns];
                        if (r[c] != 0.0f) AddInstrument(pi, v, mix, r[c], size, &renderedCount);
                        if (r[c + 1] != 0.0f) AddInstrument(pi, v, mix + 1, r[c + 1], size, &renderedCount);
                    }
                }
                // With driver monitoring the driver mixes the inputs itself, from the gains that
                // SendDriverMonitors hands over.
                if (!driverMonitoring) {
                    if (trackBuffers) {
                        for (int32_t r = 0; r < 2 * tracks; ++r) {
                            const float gl = M[static_cast<size_t>(inputs + r) * columns + c];
                            const float gr = M[static_cast<size_t>(inputs + r) * columns + c + 1];
                            // Rows r = 4 and r = 5 both belong to track 2; the left column reads
                            // its left samples and the right column its right ones.
                            float* tb = s.trackPointers[static_cast<size_t>(r / 2)];
                            if (!tb) continue;
                            auto* pl = reinterpret_cast<uint8_t*>(tb);
                            auto* pr = reinterpret_cast<uint8_t*>(tb + 1);
                            if (gl != 0.0f) AsioInputAddToFloat(kAsioInterleavedFloat, &pl, mix, size, 1, gl, nullptr);
                            if (gr != 0.0f)
                                AsioInputAddToFloat(kAsioInterleavedFloat, &pr, mix + 1, size, 1, gr, nullptr);
                        }
                    } else {
                        for (int32_t j = 0; j < inputs; ++j) {
                            const float gl = M[static_cast<size_t>(j) * columns + c];
                            const float gr = M[static_cast<size_t>(j) * columns + c + 1];
                            const int32_t b = InputBufferOfRow(j);
                            if (b < 0 || (gl == 0.0f && gr == 0.0f)) continue;
                            uint8_t* p1 = Half(b, index);
                            uint8_t* p2 = p1;
                            if (gl != 0.0f) AsioInputAddToFloat(TypeOf(b), &p1, mix, size, 1, gl, scratch);
                            if (gr != 0.0f) AsioInputAddToFloat(TypeOf(b), &p2, mix + 1, size, 1, gr, scratch);
                        }
                    }
                }
            }
        }
        uint8_t* outL = Half(hc, index);
        uint8_t* outR = Half(hc + 1, index);
        const bool fade = ps.fadeOutRequest != 0;
        // Format 16 holds 4-byte floats and format 0 16-bit integers; a unit of another format is
        // left out, and the pair is then treated as if no unit played.
        const int32_t bps = u && u->pu_Format == 16 ? 4 : 2;
        const bool supported = u && (u->pu_Format == 0 || u->pu_Format == 16);
        if (monitoring && supported) {
            // d. The unit's data added to the mix.
            int32_t n = u->pu_Channels * size;
            float gain = 1.0f, step = 0.0f;
            if (fade) {
                // The fade covers 6 ms' worth of single samples: 44100 * 6 / 1000 = 264, which for
                // stereo is 132 frames. The gain falls by 1/264 per sample, and the rest of the
                // half gets no unit data.
                n = std::min(n, static_cast<int32_t>(rate) * 6 / 1000);
                step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
            }
            int32_t at = 0;
            while (n >= 1) {
                int32_t bytes = n * bps;
                // bytes goes in as the amount wanted and comes back as the amount given, which may
                // be less, so the loop asks again until the half is full or no data is left.
                uint8_t* p = AsioGetPlayData(u, &bytes);
                if (!p || bytes <= 0) break;
                const int32_t samples = bytes / bps;
                // at runs on across blocks, so the next block continues in the mix behind this
                // one; mono samples go to both sides.
                for (int32_t i = 0; i < samples; ++i, ++at) {
                    float x;
                    if (bps == 2) {
                        int16_t v;
                        std::memcpy(&v, p + 2 * i, 2);
                        x = static_cast<float>(v) * (1.0f / 32768.0f);
                    } else {
                        std::memcpy(&x, p + 4 * i, 4);
                    }
                    if (fade) {
                        x *= gain;
                        gain -= step;
                    }
                    if (u->pu_Channels == 2) {
                        if (at < 2 * size) mix[at] += x;
                    } else if (at < size) {
                        mix[2 * at] += x;
                        mix[2 * at + 1] += x;
                    }
                }
                // Each block is handed back once with the bytes used. completed is gathered over
                // blocks and pairs, so one finished buffer is enough to wake the playback side.
                completed |= AsioPlayBufferDone(u, p, samples * bps) != 0;
                n -= samples;
            }
            serviced = true;
        }
        if (monitoring) {
            // e. The mix to the channels.
            FloatToAsio(TypeOf(hc), &outL, mix, size, 1, supported ? u->pu_Dither[0] : nullptr);
            FloatToAsio(TypeOf(hc + 1), &outR, mix + 1, size, 1, supported ? u->pu_Dither[1] : nullptr);
        } else if (supported) {
            // f. The unit's data straight to the channels.
            int32_t n = u->pu_Channels * size;
            float gain = 1.0f, step = 0.0f;
            if (fade) {
                n = std::min(n, static_cast<int32_t>(rate) * 6 / 1000);
                step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
            }
            int32_t frames = 0;
            while (n >= 1) {
                int32_t bytes = n * bps;
                uint8_t* p = AsioGetPlayData(u, &bytes);
                if (!p || bytes <= 0) break;
                const int32_t samples = bytes / bps;
                if (fade) {
                    // The fade is written into the unit's own data, as the converters below read
                    // straight from it.
                    for (int32_t i = 0; i < samples; ++i, gain -= step) {
                        if (bps == 2) {
                            int16_t v;
                            std::memcpy(&v, p + 2 * i, 2);
                            v = static_cast<int16_t>(static_cast<float>(v) * gain);
                            std::memcpy(p + 2 * i, &v, 2);
                        } else {
                            float x;
                            std::memcpy(&x, p + 4 * i, 4);
                            x *= gain;
                            std::memcpy(p + 4 * i, &x, 4);
                        }
                    }
                }
                const int32_t f = u->pu_Channels == 2 ? samples / 2 : samples;
                // frames counts what has reached the channels, so a unit that gives more than
                // asked cannot write past the half.
                const int32_t take = std::min(f, size - frames);
                if (take > 0) {
                    // Mono passes stride 0 and the same start for both channels; stereo steps over
                    // the other side's samples, with the right side one sample in.
                    const int32_t stride = u->pu_Channels == 2 ? 1 : 0;
                    if (bps == 2) {
                        IntToAsio(TypeOf(hc), &outL, p, take, 16, stride);
                        IntToAsio(TypeOf(hc + 1), &outR, stride ? p + 2 : p, take, 16, stride);
                    } else {
                        const auto* fp = reinterpret_cast<const float*>(p);
                        FloatToAsio(TypeOf(hc), &outL, fp, take, stride, stride ? u->pu_Dither[0] : nullptr);
                        FloatToAsio(TypeOf(hc + 1), &outR, stride ? fp + 1 : fp, take, stride,
                                    stride ? u->pu_Dither[1] : nullptr);
                    }
                    frames += take;
                }
                completed |= AsioPlayBufferDone(u, p, samples * bps) != 0;
                n -= samples;
            }
            // What the unit did not fill stays silent.
            ClearChannel(hc, index, frames, size);
            ClearChannel(hc + 1, index, frames, size);
            serviced = true;
        } else {
            // g. Nothing plays here.
            ClearChannel(hc, index, 0, size);
            ClearChannel(hc + 1, index, 0, size);
        }
        // h. The sync-source unit.
        if (supported && u->pu_SyncSource) {
            lostUnit = u;
            DeviceLayerHooks& dh = GetDeviceLayerHooks();
            if (completed && dh.syncModeSet && dh.syncModeSet() && dh.syncOutputBlockDone) {
                MmTime mt{pa::TIME_SAMPLES, 0};
                DLLwaveOutGetPosition(u, &mt);
                dh.syncOutputBlockDone(u, mt.value, static_cast<uint32_t>(size));
            }
        }
    }
    // 10.
    if (d.ads_PostOutput) pa::LlOutputReady();
    if (renderedCount > 0 && h.collectMidiEvents) h.collectMidiEvents(pi, -1, 4);
    if (ps.fadeOutRequest) {
        // Set once the faded half is written, so a waiter does not go on before it.
        ps.fadeDone.Set();
        ps.fadeOutRequest = 0;
    }
    // 11.
    if (DetectLostBuffer(index, serviced, size)) MarkLostBuffer(lostUnit);
    // 12.
    d.ads_FramesProcessed += size;
    if (completed && h.setPlaybackWorkEvent) h.setPlaybackWorkEvent();
    d.ads_InSwitch = 0;
    return 0;
}
