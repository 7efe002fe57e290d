// Opening and closing the low-latency driver, its messages, priorities,
// watchdog, rate, positions and the small queries of the other engine parts.
#include "audio/devices/AsioDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/devices/AsioConverters.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/IO_Interface.h"
#include "audio/sync/MidiSync.h"
#include "audio/devices/OutputDevices.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/os/threads/Clock.h"

namespace pa = plat::audio;

namespace {

constexpr uint32_t WM_COMMAND_MSG = 0x0111;

// Zero-initialised, which the functions below read as driver closed (ads_Open) and no switch seen
// yet (ads_LastSwitchTime).
AsioDriverState g_state{};
std::vector<int32_t> g_firstOutput;  // per instrument slot: index of its first output, -1 none

// A rate notification from the driver changes nothing; ads_SampleRate is set in ReadStaticData and
// SetAsioEngineRate.
void SampleRateDidChange(double) {}

// The driver gets the address of this table in LlCreateBuffers, so it needs static storage. The
// entries are positional and must keep the order of LlCallbacks.
const pa::LlCallbacks g_callbacks{AsioBufferSwitchCallback, SampleRateDidChange, AsioMessage,
                                  AsioBufferSwitchTimeInfo};

void ReportLoadFailure(const std::string& name, const char* error) {
    ShowMessage(name + " loading failed.\n\n" + error, MB_OK | MB_ICONEXCLAMATION);
}

// Reads the driver's static data; 0 or the failure code of the step that gave up.
int32_t ReadStaticData() {
    AsioDriverState& s = g_state;
    // Only a failing channel query is repeated, up to ten times without a pause; a failure of any
    // later step returns at once with its own code.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (pa::LlGetChannels(&s.ads_Inputs, &s.ads_Outputs) != pa::kLlOk) continue;
        if (pa::LlGetBufferSize(&s.ads_MinSize, &s.ads_MaxSize, &s.ads_PreferredSize, &s.ads_Granularity) !=
            pa::kLlOk)
            return -2;
        double rate = 0;
        if (pa::LlGetSampleRate(&rate) != pa::kLlOk) return -3;
        // Written as a negated comparison so that a NaN is caught as well as zero and negative
        // rates. The rate is then set to 44100 and read back, so the stored value is what the
        // driver reports, not what was asked for.
        if (!(rate > 0.0) || rate > 500000.0) {
            if (pa::LlSetSampleRate(44100.0) != pa::kLlOk) return -5;
            if (pa::LlGetSampleRate(&rate) != pa::kLlOk) return -6;
        }
        s.ads_SampleRate = rate;
        // The call serves as a probe here: its result is kept as whether the driver accepts the
        // output-ready notification.
        s.ads_PostOutput = pa::LlOutputReady() == pa::kLlOk ? 1 : 0;
        return 0;
    }
    return -1;
}

// Creates the buffers of the selected pairs and reads their channel infos; 0 on failure.
int CreateSelectedBuffers() {
    AsioDriverState& s = g_state;
    int32_t inSel[4], outSel[4];
    const int32_t nIn = AsioInputSelection(inSel);
    const int32_t nOut = AsioOutputSelection(outSel);
    const int32_t inputs = std::min(s.ads_Inputs, kAsioMaxChannels);
    const int32_t outputs = std::min(s.ads_Outputs, kAsioMaxChannels);
    int32_t n = 0;
    // A selection names channel pairs, so channel c belongs to pair c / 2. With input pair 0 and
    // output pair 1 selected, the list becomes inputs 0 and 1, then outputs 2 and 3. Inputs have
    // to come first, because ads_InputBuffers is also the index of the first output. The cap of
    // 256 per direction keeps n within the 512 entries.
    for (int32_t c = 0; c < inputs; ++c)
        if (IsInList(c / 2, inSel, nIn)) s.ads_BufferInfos[n++] = pa::LlBufferInfo{1, c, {nullptr, nullptr}};
    s.ads_InputBuffers = n;
    for (int32_t c = 0; c < outputs; ++c)
        if (IsInList(c / 2, outSel, nOut)) s.ads_BufferInfos[n++] = pa::LlBufferInfo{0, c, {nullptr, nullptr}};
    s.ads_OutputBuffers = n - s.ads_InputBuffers;
    const int32_t size = s.ads_PreferredSize;
    if (pa::LlCreateBuffers(s.ads_BufferInfos, n, size, &g_callbacks) != pa::kLlOk) return 0;
    // From here on the field holds the size in use instead of the driver's granularity, and
    // GetAsioBufferSize relies on that. The next ReadStaticData overwrites it again.
    s.ads_Granularity = size;
    for (int32_t i = 0; i < n; ++i) {
        pa::LlChannelInfo& ci = s.ads_ChannelInfos[i];
        ci = pa::LlChannelInfo{};
        ci.channel = s.ads_BufferInfos[i].channelNum;
        ci.isInput = s.ads_BufferInfos[i].isInput;
        // This failure leaves the buffers created; AsioInit disposes of them.
        if (pa::LlGetChannelInfo(&ci) != pa::kLlOk) return 0;
    }
    // Without reported latencies each direction counts as one buffer.
    if (pa::LlGetLatencies(&s.ads_InputLatency, &s.ads_OutputLatency) != pa::kLlOk)
        s.ads_InputLatency = s.ads_OutputLatency = size;
    return 1;
}

// Copies the non-negative entries among the first four of the table, closing the gaps: an order of
// 2, -1, 0 gives pairs 2 and 0 and returns 2. The caller must provide room for four; a missing
// table gives 0.
int32_t SelectionOf(int type, int32_t* pairs) {
    const DeviceTable* t = GetDeviceTable(type);
    int32_t n = 0;
    for (int32_t i = 0; t && i < std::min(t->dt_Count, 4); ++i)
        if (t->dt_Order[i] >= 0) pairs[n++] = t->dt_Order[i];
    return n;
}

void SetPriority(AsioThreadKind kind, plat::os::Priority p) {
    if (GetAsioHooks().setThreadPriority) GetAsioHooks().setThreadPriority(kind, p);
}

// Handles 0 and 1 do not count as an open device.
bool AnyMmeInputUnit() {
    const AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle > 1) return true;
    return false;
}

}  // namespace

AsioDriverState& GetAsioDriverState() { return g_state; }

AsioHooks& GetAsioHooks() {
    static AsioHooks hooks;
    return hooks;
}

int32_t AsioInputSelection(int32_t* pairs) { return SelectionOf(kAsioInTable, pairs); }
int32_t AsioOutputSelection(int32_t* pairs) { return SelectionOf(kAsioOutTable, pairs); }

// An index outside the selection falls back to the first pair, so -1 means that nothing is
// selected. With pairs 2 and 5, index 1 gives 5 and index 7 gives 2.
int32_t GetAsioInputDevicePair(int32_t index) {
    int32_t pairs[4];
    const int32_t n = AsioInputSelection(pairs);
    if (n == 0) return -1;
    return index >= 0 && index < n ? pairs[index] : pairs[0];
}

// Returns 1 when the driver runs or its panel call was made, else 0. Called on an open driver
// without panel it only closes it and returns 0, so a restart has to call AsioExit first. With
// panel the driver is loaded just for that call and unloaded again, and stays closed afterwards.
int AsioInit(int panel, int report) {
    AsioDriverState& s = g_state;
    if (s.ads_Open) {
        AsioExit();
        if (!panel) return 0;
        plat::os::Sleep(200);
    }
    const std::string name = AsioDriverName();
    // No driver name fails silently, even with report set.
    if (name.empty()) return 0;
    // Cleared so that a failure message cannot show the text of an earlier attempt.
    std::memset(s.ads_DriverInfo.errorMessage, 0, sizeof s.ads_DriverInfo.errorMessage);
    // Zero keeps AsioWatchdog quiet until the new driver has made its first switch.
    s.ads_LastSwitchTime = 0;
    s.ads_ThreadId = 0;
    s.ads_Initialising = 1;
    s.ads_HwDropDetection = 0;
    // These flags record how far the opening got, so that the clean-up at the end undoes just
    // those steps, in reverse order.
    bool loaded = false, initialised = false, buffers = false;
    if (pa::LoadLowLatencyDriver(name)) {
        loaded = true;
        s.ads_DriverInfo.hostVersion = 2;
        s.ads_DriverInfo.sysRef = GetAsioHooks().mainWindow;
        if (pa::LlInit(&s.ads_DriverInfo) == pa::kLlOk) {
            initialised = true;
            if (panel) {
                if (pa::LlControlPanel() != pa::kLlOk) {
                    char text[200];
                    std::snprintf(text, sizeof text, "No ASIO Control Panel for %s available !", name.c_str());
                    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
                }
                pa::LlExit();
                pa::RemoveCurrentLowLatencyDriver();
                s.ads_Initialising = 0;
                return 1;
            }
            if (ReadStaticData() == 0) {
                s.ads_InputBuffers = s.ads_OutputBuffers = 0;
                // Set before the call because CreateSelectedBuffers can still fail after the
                // driver has created the buffers.
                buffers = true;
                if (CreateSelectedBuffers()) {
                    s.ads_LostBuffers = 0;
                    if (pa::LlStart() == pa::kLlOk) {
                        s.ads_Open = 1;
                        // Resets the lost-buffer detection, so that the first reading is not
                        // compared with one from before the driver was closed.
                        s.ads_IntervalCount = 0;
                        s.ads_LastCounter = 0;
                        s.ads_CounterValid = 0;
                        SetAsioPriorities(1);
                        if (GetAsioHooks().clampTrackDevices) GetAsioHooks().clampTrackDevices();
                        SetAsioMonitorMatrixActive((GetEngineSettings().Flags4 & kFlags4AsioMonitoring) != 0);
                        // The result is ignored: a driver without time code still runs.
                        pa::LlFuture(pa::kLlEnableTimeCodeRead, nullptr);
                        if (!GetAsioHooks().DisableDroppedASIOBufferHWDetection) {
                            uint32_t block[3] = {0, 0, 0};
                            // Future calls report success with kLlSuccess, not with the kLlOk of
                            // the ordinary calls.
                            if (pa::LlFuture(pa::kLlDroppedBufferQuery, block) == pa::kLlSuccess)
                                s.ads_HwDropDetection = 1;
                        }
                        s.ads_Initialising = 0;
                        return 1;
                    }
                }
            }
        }
    }
    if (buffers) pa::LlDisposeBuffers();
    if (initialised) pa::LlExit();
    if (loaded) pa::RemoveCurrentLowLatencyDriver();
    s.ads_InputBuffers = s.ads_OutputBuffers = 0;
    s.ads_Initialising = 0;
    if (report) {
        // One byte longer than the driver's field, so the text stays terminated even when the
        // driver fills the whole field.
        char error[sizeof s.ads_DriverInfo.errorMessage + 1] = {};
        std::memcpy(error, s.ads_DriverInfo.errorMessage, sizeof s.ads_DriverInfo.errorMessage);
        ReportLoadFailure(name, error);
    }
    return 0;
}

// Returns 1 only if an open driver was closed, which RestartAsio uses to decide whether to open it
// again.
int AsioExit() {
    AsioDriverState& s = g_state;
    if (!s.ads_Open) return 0;
    // Has to come before the matrix is marked inactive, since the condition reads that mark.
    if ((GetEngineSettings().Flags4 & kFlags4DriverMonitoring) && IsAsioMonitorMatrixActive()) {
        ProjektInfo* pi = GetAsioHooks().mixerProject ? GetAsioHooks().mixerProject() : nullptr;
        if (pi) AsioUpdateMonitorMatrix(pi, 0);
    }
    SetAsioMonitorMatrixActive(false);
    // Gives a switch in progress up to about one second (100 times 10 ms) to finish, then goes on
    // regardless.
    for (int i = 0; i < 100 && s.ads_InSwitch; ++i) plat::os::Sleep(10);
    pa::LlStop();
    pa::LlDisposeBuffers();
    pa::LlExit();
    pa::RemoveCurrentLowLatencyDriver();
    // Freed only after the driver has been stopped and unloaded, because the buffer switch works
    // with these buffers.
    FreeAsioMonitorMatrix();
    FreeAsioSwitchBuffers();
    s.ads_Open = 0;
    s.ads_ThreadId = 0;
    s.ads_TimeCodeFlag = 0;
    s.ads_InputBuffers = s.ads_OutputBuffers = 0;
    SetAsioPriorities(0);
    return 1;
}

// Opens the driver on demand. On failure the engine falls back: monitoring is cleared if asked
// for, and RestoreBufferSizes drops the Flags4 bit of the low-latency driver.
int AsioCheckOpen(int clearMonitoring) {
    if (g_state.ads_Open || AsioInit(0, 1)) return 1;
    if (clearMonitoring) {
        SetAsioMonitorMatrixActive(false);
        GetEngineSettings().Flags4 &= ~kFlags4AsioMonitoring;
    }
    RestoreBufferSizes();
    return 0;
}

void RestoreBufferSizes() {
    AsioHooks& h = GetAsioHooks();
    // While the audio options are open nothing is touched, neither the sizes nor the Flags4 bit.
    if (h.audioOptionsOpen && h.audioOptionsOpen()) return;
    EngineSettings& s = GetEngineSettings();
    if (h.readProfileInt) {
        h.readProfileInt("SystemDialog", "BufferSizeBackup0", &s.StudioBuffer);
        h.readProfileInt("SystemDialog", "BufferSizeBackup2", &s.RealTimeBufferSize);
        h.readProfileInt("SystemDialog", "BufferSizeBackup4", &s.TestBuffer);
        h.readProfileInt("SystemDialog", "BufferSizeBackup6", &s.BufferNumber);
    }
    s.Flags4 &= ~kFlags4Asio;
}

void SetAsioPriorities(int raise) {
    using plat::os::Priority;
    // Set when lowering as well as when raising; AsioWatchdog clears it again after closing a
    // stalled driver.
    g_state.ads_BoostPending = 1;
    AsioHooks& h = GetAsioHooks();
    const bool option49 = h.LowRoderadodoPriority != 0;
    const bool highest = (GetEngineSettings().Flags4 & kFlags4HighestPriority) != 0;
    // Raising without the highest-priority flag takes the other branch and so gives the same
    // priorities as lowering.
    if (highest && raise) {
        if (h.setProcessPriorityHigh) h.setProcessPriorityHigh(true);
        // The process class goes up while each thread listed gets a lower level than in the other
        // branch, which keeps the engine's own threads behind the driver's.
        SetPriority(kAsioMainThread, Priority::Lowest);
        SetPriority(kAsioPlaybackThread, Priority::Normal);
        SetPriority(kAsioDiskThread, option49 ? Priority::Lowest : Priority::Normal);
        SetPriority(kAsioVideoThread1, Priority::Idle);
        SetPriority(kAsioVideoThread2, Priority::Lowest);
        SetPriority(kAsioPeakThread, Priority::Idle);
    } else {
        if (h.setProcessPriorityHigh) h.setProcessPriorityHigh(false);
        SetPriority(kAsioMainThread, Priority::Normal);
        SetPriority(kAsioPlaybackThread, Priority::Highest);
        SetPriority(kAsioDiskThread, option49 ? Priority::Normal : Priority::Highest);
        SetPriority(kAsioVideoThread1, Priority::BelowNormal);
        SetPriority(kAsioVideoThread2, Priority::Normal);
        SetPriority(kAsioPeakThread, Priority::Lowest);
    }
    // Recording goes through the switch now; the wave-in thread of the wave
    // devices is not needed (only stopped when wave devices are still open).
    if (raise && AnyMmeInputUnit()) StopWaveInThread();
}

bool IsAsioPriorityActive() {
    return (GetEngineSettings().Flags4 & kFlags4HighestPriority) && g_state.ads_Open;
}

// Returns 1 while there is nothing to do and 0 after a restart attempt, whether or not that
// succeeded.
int AsioWatchdog() {
    AsioDriverState& s = g_state;
    if (!s.ads_LastSwitchTime) return 1;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 gives
    // 512 ms.
    const uint32_t elapsed = plat::os::GetTickCount() - s.ads_LastSwitchTime;
    if (elapsed <= 2000) return 1;
    if (s.ads_Open) {
        // Needed before AsioInit, which would only close a driver that is still open.
        AsioExit();
        s.ads_BoostPending = 0;
    }
    // Past its name check AsioInit zeroes ads_LastSwitchTime, so after a failed restart the next
    // watchdog call does not try again.
    AsioInit(0, 1);
    char text[100];
    std::snprintf(text, sizeof text, "Restart ASIO Loop - Last ASIO Call since %d ms", static_cast<int>(elapsed));
    WriteCrashLog(text, false);
    return 0;
}

// A driver that was not open stays closed.
void RestartAsio() {
    if (AsioExit()) AsioInit(0, 1);
}

void AsioBoostRequest(char request) {
    if (request != 'b' || GetAsioHooks().NoASIOBoost) return;
    pa::RequestDriverThreadRealtime();
}

// Zero or a negative granularity falls back to the preferred size.
int32_t GetAsioBufferSize() { return g_state.ads_Granularity > 0 ? g_state.ads_Granularity : g_state.ads_PreferredSize; }

// Never less than two buffers: latencies of 300 and 400 with a buffer of 512 give 1024, not 700.
int32_t GetAsioTotalLatency() {
    return std::max(g_state.ads_InputLatency + g_state.ads_OutputLatency, 2 * GetAsioBufferSize());
}

int32_t GetAsioSampleRate() { return static_cast<int32_t>(g_state.ads_SampleRate); }

// Only records the rate and clears the warning; the driver itself is not told.
void SetAsioEngineRate(int32_t rate) {
    g_state.ads_SampleRate = rate;
    g_state.ads_ExternalRateWarning = 0;
}

// Asks the driver without storing the answer; 0 means the query failed.
int32_t ReadAsioDriverRate() {
    double rate = 0;
    if (pa::LlGetSampleRate(&rate) != pa::kLlOk) return 0;
    return static_cast<int32_t>(rate);
}

// The first created input stands for all of them; 32 is reported when there is none.
int32_t GetAsioInputBits() {
    return g_state.ads_InputBuffers > 0 ? AsioTypeWidth(g_state.ads_ChannelInfos[0].type) : 32;
}

int32_t GetAsioOutputBits() {
    // Outputs follow the inputs in the channel list, so the first output sits at index
    // ads_InputBuffers.
    return g_state.ads_OutputBuffers > 0 ? AsioTypeWidth(g_state.ads_ChannelInfos[g_state.ads_InputBuffers].type)
                                         : 32;
}

AsioPosition GetAsioPosition() { return g_state.ads_SwitchPosition; }
int64_t GetAsioPosition64() { return AsioPositionValue(g_state.ads_SwitchPosition); }
AsioPosition GetAsioNextBufferPosition() { return MakeAsioPosition(GetAsioPosition64() + GetAsioBufferSize()); }
AsioPosition GetAsioPreviousBufferPosition() { return MakeAsioPosition(GetAsioPosition64() - GetAsioBufferSize()); }

// Moves a time to the next buffer boundary, counted from the last switch, and can store that
// boundary as the pending start of recording or playback.
void QuantizeToAsioBuffer(int32_t offsetMs, int32_t, int32_t, int32_t* timeMs, int setRecordStart, int setPlayStart) {
    if (!timeMs) return;
    AsioDriverState& s = g_state;
    // The lower limits of 1 keep the divisions below from dividing by zero before a driver has
    // been read.
    const int64_t rate = std::max<int64_t>(1, GetAsioSampleRate());
    const int64_t size = std::max<int32_t>(1, GetAsioBufferSize());
    const int64_t last = s.ads_LastSwitchTime;
    int64_t samples = (static_cast<int64_t>(*timeMs) + offsetMs - last) * rate / 1000;
    // At 44100 Hz with 512-frame buffers, a time 100 ms after the last switch is 4410 samples and
    // becomes 4608, which is 104 ms. A count already on a boundary moves on by a whole buffer,
    // 4608 to 5120.
    samples += size - samples % size;
    *timeMs = static_cast<int32_t>(samples * 1000 / rate - offsetMs + last);
    plat::os::CsLock lk(DeviceLayerLock());
    // The count is relative to the last switch; adding the switch position makes it absolute, for
    // example 4608 + 88200 = 92808.
    const double start = static_cast<double>(samples + GetAsioPosition64());
    if (setRecordStart) s.ads_PendingRecordStart = start;
    if (setPlayStart) s.ads_PendingPlayStart = start;
}

void AsioStartPlay(ProjektInfo* pi, uint32_t flags) {
    if (!IsAsioMode()) return;
    AsioPlayState& ps = GetAsioPlayState();
    int64_t start;
    {
        plat::os::CsLock lk(DeviceLayerLock());
        // Playback starts one buffer after the current switch position, not inside the buffer
        // being handled.
        start = AsioPositionValue(GetAsioNextBufferPosition());
        ps.playStartPosition = start;
        g_state.ads_LostBuffers = 0;
        ps.playRunning = 1;
        if (flags & 0x100) ps.recordRunning = 1;
    }
    // The sync layer's hook passes no project; it then sets only the start state and does not
    // wait.
    if (!pi) return;
    // Waits until the driver has reached the start position, so that the output unit and MIDI
    // start with the audio. The limit of 500 ms ends the wait if the driver makes no progress.
    const uint32_t begin = plat::os::GetTickCount();
    while (GetAsioPosition64() < start && plat::os::GetTickCount() - begin < 500) plat::os::Sleep(1);
    DeviceLayerHooks& dh = GetDeviceLayerHooks();
    if (AudioOutUnit* unit = GetOutputUnit(pi); unit && dh.onSyncOutputUnitStart) dh.onSyncOutputUnitStart(unit);
    AsioHooks& h = GetAsioHooks();
    if (h.projectUsesMidi && h.projectUsesMidi(pi)) {
        // A missing hook counts the same as a timer that did not start.
        if (!h.startMidiTimer || !h.startMidiTimer(pi)) {
            if (h.stopMidiPart) h.stopMidiPart(pi);
            PostStatusText("MidiTimer is not available !");
        }
    }
    // Done after the wait, so the clock is anchored to the latest switch and not to the moment of
    // the call.
    SetAsioMidiAnchor(-1);
    if (h.midiPlaybackOnStart && h.midiPlaybackOnStart() && h.startMidiPlayback) h.startMidiPlayback(pi);
}

// A negative value starts the instrument clock at the time of the last switch; any other value
// just stops it, whatever its size.
void SetAsioMidiAnchor(int32_t value) {
    if (value < 0) {
        g_state.ads_InstrumentClockStart = g_state.ads_LastSwitchTime;
        g_state.ads_InstrumentClockRunning = 1;
    } else {
        g_state.ads_InstrumentClockRunning = 0;
    }
}

int32_t AssignInstrumentOutputs(ProjektInfo* pi) {
    AsioHooks& h = GetAsioHooks();
    const int32_t slots = pi && h.instrumentSlots ? std::max(0, h.instrumentSlots(pi)) : 0;
    // Starts again from -1 for each slot, so nothing remains from an earlier assignment.
    g_firstOutput.assign(static_cast<size_t>(slots), -1);
    int32_t total = 0;
    for (int32_t i = 0; i < slots; ++i) {
        const int32_t n = h.instrumentOutputs ? h.instrumentOutputs(pi, i) : 0;
        // Slots without outputs keep -1 and take no numbers: output counts of 2, 0 and 4 give
        // first outputs 0, -1 and 2 and a total of 6.
        if (n <= 0) continue;
        g_firstOutput[static_cast<size_t>(i)] = total;
        total += n;
    }
    return total;
}

int32_t InstrumentFirstOutput(int32_t slot) {
    return slot >= 0 && slot < static_cast<int32_t>(g_firstOutput.size()) ? g_firstOutput[static_cast<size_t>(slot)]
                                                                           : -1;
}

// The reverse of AssignInstrumentOutputs, which must have run before. With counts of 2, 0 and 4,
// output 3 belongs to slot 2 with local index 1. When no slot matches, localIndex is left as it
// was.
int32_t FindInstrumentForOutput(ProjektInfo* pi, int32_t output, int32_t* localIndex) {
    AsioHooks& h = GetAsioHooks();
    for (int32_t i = 0; i < static_cast<int32_t>(g_firstOutput.size()); ++i) {
        const int32_t first = g_firstOutput[static_cast<size_t>(i)];
        if (first < 0) continue;
        // The count is asked for again here, while the first output comes from the stored table;
        // after a change of outputs the table has to be assigned anew.
        const int32_t n = h.instrumentOutputs ? h.instrumentOutputs(pi, i) : 0;
        if (output >= first && output < first + n) {
            if (localIndex) *localIndex = output - first;
            return i;
        }
    }
    return -1;
}

int32_t AsioMessage(int32_t selector, int32_t value, void*, double*) {
    switch (selector) {
    case pa::kLlSelectorSupported:
        // These codes tell the driver which selectors it may send. A new case below needs its code
        // here as well, or a driver that asks first will not use it.
        switch (value) {
        case 2: case 3: case 5: case 6: case 7: case 8: case 9: return 1;
        default: return 0;
        }
    // The same version as hostVersion in AsioInit.
    case pa::kLlEngineVersion: return 2;
    case pa::kLlResetRequest:
        // The restart runs on the user-interface thread, never on the driver's.
        PostMainFrameMessage(WM_COMMAND_MSG, kCmdRestartAsio, 0);
        if (GetAsioHooks().postToAudioOptions) GetAsioHooks().postToAudioOptions(kMsgAsioResetToOptions);
        return 1;
    case pa::kLlResyncRequest:
    case pa::kLlLatenciesChanged:
    case pa::kLlSupportsTimeInfo:
    case pa::kLlMMCCommand: return 1;
    // Remembers that the driver asked about time code, until AsioExit clears the flag.
    case pa::kLlSupportsTimeCode: g_state.ads_TimeCodeFlag = 1; return 1;
    default: return 0;
    }
}

// Entry for drivers that call without time information: it builds the structure itself and then
// shares AsioBufferSwitch with the other callback.
void AsioBufferSwitchCallback(int32_t index, int32_t directProcess) {
    pa::LlTime t{};
    int64_t position = 0, system = 0;
    // If the query fails, flags stays 0, which marks position and time as not valid.
    if (pa::LlGetSamplePosition(&position, &system) == pa::kLlOk) {
        t.timeInfo.samplePosition = static_cast<uint64_t>(position);
        t.timeInfo.systemTime = static_cast<uint64_t>(system);
        t.timeInfo.flags = pa::kLlSystemTimeValid | pa::kLlSamplePositionValid;
    }
    AsioBufferSwitch(&t, index, directProcess);
}

pa::LlTime* AsioBufferSwitchTimeInfo(pa::LlTime* time, int32_t index, int32_t directProcess) {
    AsioBufferSwitch(time, index, directProcess);
    return nullptr;
}

void InstallAsioDeviceHooks() {
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    h.asioCheckOpen = [](int flag) { return AsioCheckOpen(flag); };
    // Also takes over the driver's rate as the engine's, unlike asioDriverRate below, which
    // returns the remembered rate without asking the driver.
    h.asioGetSampleRate = [] {
        const int32_t rate = ReadAsioDriverRate();
        if (rate > 0) SetAsioEngineRate(rate);
        return rate;
    };
    h.asioSetSampleRate = [](int32_t rate) {
        // The engine's rate changes only once the driver has accepted the new one.
        if (pa::LlSetSampleRate(rate) != pa::kLlOk) return 0;
        SetAsioEngineRate(rate);
        return 1;
    };
    h.asioOutputChannels = [] { return g_state.ads_Outputs; };
    h.asioInputChannels = [] { return g_state.ads_Inputs; };
    h.asioFirstInputWidth = [] { return GetAsioInputBits(); };
    h.asioSwitchPosition = [] { return GetAsioPosition64(); };
    h.asioBufferFrames = [] { return GetAsioBufferSize(); };
    // 0 can mean that no switch has happened yet as well as that one has just happened.
    h.msSinceSwitch = [] {
        return g_state.ads_LastSwitchTime ? plat::os::GetTickCount() - g_state.ads_LastSwitchTime : 0u;
    };
    h.asioDriverRate = [] { return GetAsioSampleRate(); };
    SyncUnitHooks& sync = GetSyncUnitHooks();
    sync.asioStartRecord = [] { AsioStartRecord(nullptr, 0); };
    sync.asioStartPlay = [] { AsioStartPlay(nullptr, 0); };
    // Gives 0 while the driver is not running; otherwise 512 frames at 44100 Hz are about 11.6 ms.
    sync.driverBufferMs = [] {
        if (!IsAsioMode() || !g_state.ads_Open || g_state.ads_SampleRate <= 0) return 0.0;
        return GetAsioBufferSize() * 1000.0 / g_state.ads_SampleRate;
    };
}
