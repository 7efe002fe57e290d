// MIDI clock and time code. The state record is shared by the timer thread, the MIDI
// callback, the device callbacks and the driver thread without a lock; results leave
// only through posts to the main frame.
#include "audio/sync/MidiSync.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/midi/MidiInput.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "platform/midi/MidiTimer.h"
#include "platform/os/threads/Clock.h"

namespace {

// PostSpeed hands out the address of the speed field inside this record, so the record has to stay
// in place for the whole run of the program.
MidiSyncState g_state;

double Now() { return static_cast<double>(plat::os::GetTickCount()); }

MidiLayerServices& Services() { return GetMidiLayerServices(); }

bool Suspended() { return Services().GlobalSettingsFlags & GSF_SYNC_SUSPENDED; }

// Without a hasMainWindow hook, an installed post hook counts as a window.
bool MainFrameExists() {
    AppHooks& h = GetAppHooks();
    return h.hasMainWindow ? h.hasMainWindow() : static_cast<bool>(h.postToMainWindow);
}

void Flash(int32_t light) {
    auto& f = Services().flashLight;
    if (f) f(light);
}

// The message carries the address of the speed, not its value, so the receiver reads whatever the
// speed is when it handles the post.
void PostSpeed() { PostMainFrameMessage(MM_MIM_DATA, 0, reinterpret_cast<intptr_t>(&g_state.speed)); }

// An unknown format gives 0, which switches off the frame carry in AdvanceTwoFrames.
int32_t FramesOfFormat(int32_t format) {
    switch (format) {
    case 2:
    case 3:
    case 6: return 30;
    case 4: return 25;
    case 5: return 24;
    default: return 0;
    }
}

// NaN and values beyond the 64-bit range are caught first, because casting them to an integer is
// undefined behaviour.
int64_t Trunc64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// Hours go in the top byte and frames in the bottom one, so 01:02:03:04 becomes 0x01020304 and two
// time codes can be compared as one number.
uint32_t Pack(int32_t h, int32_t m, int32_t s, int32_t f) {
    return (static_cast<uint32_t>(h & 0xFF) << 24) | (static_cast<uint32_t>(m & 0xFF) << 16) |
           (static_cast<uint32_t>(s & 0xFF) << 8) | static_cast<uint32_t>(f & 0xFF);
}

// Two frames on, with the carries; format 3 skips the dropped frame numbers.
template <class T, class H>
void AdvanceTwoFrames(H& hours, T& minutes, T& seconds, int32_t& frames, int32_t fps, int32_t format) {
    // Eight quarter frames last two frames, so both the sender and the receiver move by two per
    // complete time code. Hours are not wrapped at 24 here; PieceData does that when sending.
    frames += 2;
    for (;;) {
        if (fps > 0 && frames >= fps) {
            frames -= fps;
            ++seconds;
        }
        if (seconds > 59) {
            seconds = 0;
            ++minutes;
        }
        if (minutes > 59) {
            minutes = 0;
            ++hours;
        }
        // Drop-frame numbering leaves out frames 0 and 1 of each minute not divisible by ten. From
        // 00:00:59:28 at 30 fps the carries give 00:01:00:00, this step makes it 00:01:00:02, and
        // the second pass finds nothing more to carry.
        if (format == 3 && frames <= 1 && seconds == 0 && minutes % 10 != 0) {
            frames += 2;
            continue;
        }
        break;
    }
}

// Entries are reused in a circle of 64. A slot whose in-use bit is still set is passed over for
// the one after it, so the index can move by two in one call.
void WriteRingEntry(int32_t format, uint32_t packed, double ms, uint32_t stamp) {
    MidiSyncState& s = g_state;
    MtcTimeEntry* e = &s.ring[s.ringIndex];
    s.ringIndex = (s.ringIndex + 1) % 64;
    if (e->flags & 1) {
        e = &s.ring[s.ringIndex];
        s.ringIndex = (s.ringIndex + 1) % 64;
    }
    e->size = 32;
    e->format = static_cast<uint32_t>(format);
    e->packed = packed;
    e->time = ms;
    e->timeStamp = stamp;
    e->reserved = 0;
    e->flags = 1;
    // The receiver gets a pointer into the ring, not a copy, so the entry must keep its contents
    // until the message has been handled.
    if (MainFrameExists()) PostMainFrameMessage(WM_MTC_TIME_CODE, static_cast<uintptr_t>(format), reinterpret_cast<intptr_t>(e));
}

// One step of the speed control, with both times in milliseconds. A positive error means our own
// playback is behind and raises the speed above 1. With an error of 10 ms, a gain of 100 and an
// empty integral, the integral becomes 0.00005, the proportional part is 0.002 and the speed
// 1.00205.
void ControlStep(double external, double own) {
    MidiSyncState& s = g_state;
    // Steps are taken only while our own time lies between half and double the external time. This
    // also rejects an external time of zero or less, for which no own time can satisfy both tests.
    if (!(2.0 * external > own && own > external / 2.0)) return;
    double error = external - own;
    if (s.chaseGain > 99.0)
        s.integral += error * s.chaseGain * 5e-8;
    else
        s.integral = 0.0;
    double speed = 1.0 + error * s.chaseGain * 2e-6 + s.integral;
    s.speed = speed < -2.0 ? -2.0 : speed > 2.0 ? 2.0 : speed;
    PostSpeed();
}

// True while the received time code advances; after `limit` ms standing still it
// reports sync lost once, resets the chase and clears the key bit.
bool CheckSyncStall(uint32_t keyBit, uint32_t limit) {
    MidiSyncState& s = g_state;
    // A cleared key bit counts as advancing, so nothing is timed before the units have started.
    // Clearing the bit after a loss leads back here, which is why the loss is posted once.
    if (!(s.flags & keyBit) || s.packedTimeCode != s.lastCheckedTimeCode) {
        s.lastCheckedTimeCode = s.packedTimeCode;
        s.stallStart = 0;
        return true;
    }
    uint32_t now = plat::os::GetTickCount();
    // Zero means that no stall is being timed, so a tick count of exactly 0 is stored as 1. The
    // unsigned subtraction below stays right when the tick count wraps.
    if (s.stallStart == 0) s.stallStart = now ? now : 1;
    if (now - s.stallStart > limit) {
        PostMainFrameMessage(WM_SYNC_LOST, 0, 0);
        s.stallStart = 0;
        s.blockTime = 0;
        s.anchorPosition = 0;
        s.lastPosition = 0;
        s.pieceCounter = 0;
        s.packedTimeCode = 0;
        s.speed = 1.0;
        s.flags &= ~keyBit;
    }
    return false;
}

// Adds the samples since the last block to blockTime. In the follow modes blockTime is a sample
// count, whereas StartOutput and the sending branch of SyncOutputBlockDone store a tick time in
// it.
double Advance(uint32_t unitFlags, int32_t position) {
    MidiSyncState& s = g_state;
    double advance = static_cast<double>(position) - static_cast<double>(s.lastPosition);
    s.lastPosition = position;
    // Unless bit 0 of the unit flags is set, the device samples are scaled by the speed, rounded
    // down to a whole 65536th. A speed of 1.00205 counts as 65670/65536, about 1.002045.
    if (!(unitFlags & 1)) advance *= std::floor(s.speed * 65536.0) / 65536.0;
    s.blockTime += advance;
    return advance;
}

// Meaningful only while blockTime holds samples, that is, in the follow modes. The rate test
// avoids a division by zero.
double OwnMs() { return g_state.sampleRate > 0 ? g_state.blockTime / g_state.sampleRate * 1000.0 : 0.0; }

void StartOutput() {
    MidiSyncState& s = g_state;
    double now = Now();
    if (s.flags & MSYNC_SEND_CLOCK) {
        s.positionOffset = 0;
        s.lastPosition = 0;
        s.clockCount = 1;
        // MIDI clock runs at 24 ticks per quarter note, so 120 BPM gives 60000 / 2880 = 20.83 ms.
        s.tickLength = 60000.0 / (s.tempo * 24.0);
        s.nextTickTime = s.tickLength;
        s.timeAnchor = s.blockTime = now;
        SendMidiShortMessage(0xF8, Services().ClockOutputDevice, 0);
        Flash(1);
        // The first tick has just gone out at time 0 and the second is due after one tick length.
        // SyncTimerProc multiplies this count by the tick length to find the tick after that,
        // hence 2.
        s.clockCount = 2;
        s.flags |= MSYNC_RUNNING;
    }
    if (s.flags & MSYNC_SEND_MTC) {
        // rateBits already holds the rate shifted left by one, as it appears in the last
        // quarter-frame piece: 0 is 24, 2 is 25, and 4 and 6 are both 30 frames.
        s.framesPerSecond = s.rateBits == 0 ? 24 : s.rateBits == 2 ? 25 : 30;
        s.quarterFrameLength = 250.0 / s.framesPerSecond;
        s.positionOffset = 0;
        s.quarterFrameSum = 0;
        s.lastPosition = 0;
        s.pieceCounter = 0;
        s.outputTime = SyncMsToTimeCode(s.startOffset, s.frameFormat, 1);
        s.flags |= MSYNC_RUNNING;
        s.timeAnchor = s.blockTime = now;
    }
}

// Builds the data byte of a quarter-frame message: piece number in the high nibble, four bits of
// the time in the low one. For hour 23 at 25 fps, piece 6 is 0x67 and piece 7 is 0x70 + 1 + 2 =
// 0x73.
uint8_t PieceData(const MidiSyncState& s, int32_t piece) {
    const SyncTimeCode& t = s.outputTime;
    int32_t h = t.hours > 23 ? t.hours % 24 : t.hours;
    switch (piece) {
    case 0: return static_cast<uint8_t>(t.frames & 0xF);
    case 1: return static_cast<uint8_t>(0x10 | ((t.frames >> 4) & 1));
    case 2: return static_cast<uint8_t>(0x20 | (t.seconds & 0xF));
    case 3: return static_cast<uint8_t>(0x30 | ((t.seconds >> 4) & 3));
    case 4: return static_cast<uint8_t>(0x40 | (t.minutes & 0xF));
    case 5: return static_cast<uint8_t>(0x50 | ((t.minutes >> 4) & 3));
    case 6: return static_cast<uint8_t>(0x60 | (h & 0xF));
    default: return static_cast<uint8_t>(0x70 + ((h >> 4) & 1) + s.rateBits);
    }
}

// Milliseconds from the start of output to the next quarter frame. At 25 fps and start offset 0
// the eight pieces are due at 10, 20 and so on up to 80 ms; then outputTime moves on by 80 ms, the
// sum returns to 0 and the next is due at 90.
double MtcDue(const MidiSyncState& s) {
    return SyncTimeCodeToMs(s.outputTime, s.frameFormat) - s.startOffset + s.quarterFrameLength + s.quarterFrameSum;
}

}  // namespace

MidiSyncState& GetMidiSyncState() { return g_state; }

namespace {
// Start-up values before anything sets the modes.
const bool g_stateReady = [] {
    ResetMidiSyncState();
    return true;
}();
}  // namespace

void ResetMidiSyncState() {
    // The timer resolution is a setting that outlives the reset, so it is saved before the record
    // is wiped.
    uint32_t resolution = g_state.timerResolution;
    // The timer must be stopped while its id is still known; the memset below erases it.
    if (g_state.timerId) StopSyncTimer();
    std::memset(static_cast<void*>(&g_state), 0, sizeof g_state);
    g_state.tempo = 120.0;
    g_state.tickLength = 60000.0 / (120.0 * 24.0);
    // -1 means that no start at a given clock count is awaited.
    g_state.clockStartCount = -1;
    g_state.speed = 1.0;
    g_state.chaseGain = 100.0;
    g_state.frameFormat = 4;
    g_state.framesPerSecond = 25;
    g_state.rateBits = 2;
    g_state.quarterFrameLength = 10.0;
    g_state.timerResolution = resolution ? resolution : 1;
}

SyncUnitHooks& GetSyncUnitHooks() {
    static SyncUnitHooks hooks;
    return hooks;
}

SyncTimeCode SyncMsToTimeCode(double ms, int32_t format, int32_t nearest) {
    SyncTimeCode out;
    ConvertToSmpteTime(&out, ms, format, nearest);
    return out;
}

double SyncTimeCodeToMs(const SyncTimeCode& tc, int32_t format) { return SmpteTimeToMs(tc, format); }

void SetSyncInputStartTime(uint32_t t) { g_state.syncInputStartTime = t; }
void SetSyncTimerResolution(uint32_t ms) { g_state.timerResolution = ms; }

void SetMidiSyncParams(uint32_t modeFlags, int32_t sampleRate, double tempo, int32_t frameFormat, double startOffset,
                       int32_t chaseGain, int32_t mtcOffset) {
    if (!MainFrameExists()) return;
    MidiSyncState& s = g_state;
    // The chase bit is kept from the current state and ignored in modeFlags; the gain below
    // decides it. The other bits are replaced, so a running or started bit that modeFlags lacks is
    // dropped.
    s.flags = (modeFlags & ~(MSYNC_CHASE | MSYNC_2997_NONDROP)) | (s.flags & MSYNC_CHASE);
    s.tempo = tempo > 0 ? tempo : 120.0;
    s.sampleRate = sampleRate;
    s.timeAnchor = Now();
    s.frameFormat = frameFormat;
    s.tickLength = 60000.0 / (s.tempo * 24.0);
    // A positive gain switches the chase on, zero switches it off and restores the gain of 100,
    // and a negative value leaves both as they were.
    if (chaseGain > 0) {
        s.chaseGain = chaseGain;
        s.flags |= MSYNC_CHASE;
        PostMainFrameMessage(MM_MIM_DATA, 2, chaseGain);
    } else if (chaseGain == 0) {
        s.flags &= ~MSYNC_CHASE;
        s.chaseGain = 100.0;
        PostMainFrameMessage(MM_MIM_DATA, 2, 0);
    }
    switch (frameFormat) {
    case 2: s.framesPerSecond = 30, s.rateBits = 6; break;
    case 3: s.framesPerSecond = 30, s.rateBits = 4; break;
    case 4: s.framesPerSecond = 25, s.rateBits = 2; break;
    case 5: s.framesPerSecond = 24, s.rateBits = 0; break;
    case 6:
        s.framesPerSecond = 30, s.rateBits = 6;
        // Formats 2 and 6 share the same rate bits, so the receiver cannot tell them apart from
        // the time code alone. This flag makes MidiSyncReceive choose format 6.
        s.flags |= MSYNC_2997_NONDROP;
        break;
    default: break;
    }
    if (modeFlags & (MSYNC_SEND_MTC | MSYNC_TIMECODE_MODES)) {
        double offset = startOffset;
        auto& bufferMs = GetSyncUnitHooks().driverBufferMs;
        double b = bufferMs ? bufferMs() : 0.0;
        // Output is brought forward by the driver's buffer time: a start offset of 1000 ms with a
        // 20 ms buffer becomes 980. The MTC follow branch below overwrites this with the plain
        // offset.
        if (b > 0) offset -= b;
        s.startOffset = offset;
    }
    if (modeFlags & MSYNC_FOLLOW_MTC) {
        s.mtcOffset = mtcOffset;
        s.startOffset = startOffset;
        s.speed = 1.0;
        s.stallStart = 0;
        s.blockTime = 0;
        s.anchorPosition = 0;
        s.lastPosition = 0;
        // A minute before zero, so that for start offsets of zero or more the start test in
        // MidiSyncReceive cannot pass before a whole time code has arrived.
        s.receivedMtcTime = -60000.0;
        s.pieceCounter = 0;
        s.packedTimeCode = 0;
        s.quarterFrameLength = s.framesPerSecond > 0 ? 250.0 / s.framesPerSecond : 10.0;
        PostSpeed();
    }
    if (modeFlags & MSYNC_FOLLOW_CLOCK) {
        // In clock mode the start offset is a number of MIDI clocks, not milliseconds. A negative
        // one keeps the former count.
        if (startOffset >= 0) s.clockStartCount = static_cast<int32_t>(Trunc64(startOffset));
        s.speed = 1.0;
        PostSpeed();
    }
}

int32_t StartSyncTimer(uintptr_t user, uint32_t periodMs) {
    // A running timer keeps its period; a new one takes effect only after StopSyncTimer.
    if (g_state.timerId) return 1;
    uint32_t id = plat::midi::StartPeriodicTimer(periodMs, SyncTimerProc, user);
    if (!id) return 0;
    g_state.timerId = id;
    return 1;
}

int32_t StopSyncTimer() {
    if (g_state.timerId) plat::midi::StopPeriodicTimer(g_state.timerId);
    g_state.timerId = 0;
    return 1;
}

void SyncTimerProc(uint32_t /*id*/, uintptr_t /*user*/) {
    MidiSyncState& s = g_state;
    if (Suspended() || !(s.flags & MSYNC_RUNNING)) return;
    double now = Now();
    if (s.flags & MSYNC_SEND_CLOCK) {
        double e = now + s.positionOffset - s.timeAnchor;
        // A late timer call sends all overdue ticks at once, so the total count stays right.
        while (e >= s.nextTickTime) {
            // Multiplying from the start, instead of adding one tick length each time, keeps
            // rounding errors from piling up.
            s.nextTickTime = s.clockCount * s.tickLength;
            SendMidiShortMessage(0xF8, Services().ClockOutputDevice, 0);
            Flash(1);
            ++s.clockCount;
        }
    }
    if (s.flags & MSYNC_SEND_MTC) {
        double e = now + s.positionOffset - s.timeAnchor;
        double t = MtcDue(s);
        while (t <= e) {
            s.quarterFrameSum += s.quarterFrameLength;
            uint32_t msg = 0xF1u | (static_cast<uint32_t>(PieceData(s, s.pieceCounter)) << 8);
            SendMidiShortMessage(msg, Services().MtcOutputDevice, 0);
            Flash(1);
            // outputTime stays fixed until all eight pieces are out, because together they
            // describe one time. The sum restarts since the two frames are now part of outputTime.
            if (++s.pieceCounter >= 8) {
                s.pieceCounter = 0;
                int32_t frames = s.outputTime.frames;
                AdvanceTwoFrames(s.outputTime.hours, s.outputTime.minutes, s.outputTime.seconds, frames,
                                 s.framesPerSecond, s.frameFormat);
                s.outputTime.frames = static_cast<uint16_t>(frames);
                s.quarterFrameSum = 0;
            }
            t = MtcDue(s);
        }
    }
}

int32_t OpenSyncOutput(int32_t device, int32_t slot) {
    if (slot < 0 || slot > 1) return -1;
    int32_t r = OpenMidiOutDevice(device);
    // Stored as device + 1, so that 0 can mean an empty slot while device 0 stays usable.
    g_state.outputSlots[slot] = r == 0 ? device + 1 : 0;
    return r;
}

int32_t CloseSyncOutput(int32_t device, int32_t slot) {
    if (slot < 0 || slot > 1) return -1;
    CloseMidiOutDevice(device);
    g_state.outputSlots[slot] = 0;
    return 1;
}

int32_t SendSyncMessage(uint32_t message, int32_t slot) {
    if (slot < 0 || slot > 1) return -1;
    SendMidiShortMessage(message, g_state.outputSlots[slot] - 1, 0);
    return 1;
}

void OnSyncInputUnitStart(bool open, int32_t started) {
    if (!open || !started) return;
    StartOutput();
}

void OnSyncOutputUnitStart(bool open) {
    if (!open) return;
    StartOutput();
}

void SyncInputBlockDone(uint32_t unitFlags, int32_t position) {
    MidiSyncState& s = g_state;
    if (Suspended()) return;
    if ((s.flags & MSYNC_FOLLOW_CLOCK) && (s.flags & MSYNC_CHASE)) {
        if (!(s.flags & MSYNC_INPUTS_STARTED)) return;
        Advance(unitFlags, position);
        // The time of the clocks received plus the time since the last one. With 48 clocks at 120
        // BPM, the last 5 ms ago, this is 1000 + 5 = 1005 ms.
        double external = Now() + s.clockCount * s.tickLength - s.timeAnchor;
        ControlStep(external, OwnMs());
    }
    if ((s.flags & MSYNC_FOLLOW_MTC) && (s.flags & MSYNC_INPUTS_STARTED)) {
        bool advancing = CheckSyncStall(MSYNC_INPUTS_STARTED, 800);
        // Done even during a stall, because otherwise the next difference would include the blocks
        // left out.
        Advance(unitFlags, position);
        if (!advancing) return;
        double external = Now() + s.receivedMtcTime - s.timeAnchor;
        // Own time counts from the start of the unit; the start offset puts it on the scale of the
        // received time code.
        double own = OwnMs() + s.startOffset;
        if (s.flags & MSYNC_CHASE) ControlStep(external, own);
    }
}

void SyncOutputBlockDone(uint32_t unitFlags, int32_t position, int32_t blockLength) {
    MidiSyncState& s = g_state;
    if (Suspended()) return;
    int32_t pos = (s.flags & MSYNC_ADD_BLOCK_LENGTHS) ? s.lastPosition + blockLength : position;
    bool recording = s.flags & MSYNC_RECORDING;
    if (!recording && (s.flags & MSYNC_RUNNING) && (s.flags & (MSYNC_SEND_CLOCK | MSYNC_SEND_MTC)) &&
        (s.flags & MSYNC_CHASE)) {
        double now = Now();
        // After 120000 samples the sent clock is tied to the audio position instead of the tick
        // count alone. At 44100 Hz, position 132300 sets the elapsed time to 3000 ms, and
        // SyncTimerProc counts on from this moment.
        if (s.lastPosition > 120000 && s.sampleRate > 0) {
            s.anchorPosition = pos;
            s.positionOffset = pos * 1000.0 / s.sampleRate;
            s.timeAnchor = now;
        }
        s.lastPosition = pos;
        s.blockTime = now;
    }
    // Input and output blocks move the same lastPosition and blockTime, so during recording the
    // input side alone drives the chase.
    if (recording) return;
    if ((s.flags & MSYNC_FOLLOW_CLOCK) && (s.flags & MSYNC_CHASE)) {
        Advance(unitFlags, pos);
        double external = Now() + s.clockCount * s.tickLength - s.timeAnchor;
        ControlStep(external, OwnMs());
    }
    if ((s.flags & MSYNC_FOLLOW_MTC) && (s.flags & MSYNC_RUNNING)) {
        bool advancing = CheckSyncStall(MSYNC_RUNNING, 400);
        Advance(unitFlags, pos);
        if (!advancing) return;
        double external = Now() + s.receivedMtcTime - s.timeAnchor;
        double own = OwnMs() + s.startOffset;
        if (s.flags & MSYNC_CHASE) ControlStep(external, own);
    }
}

int32_t SetSyncPositionSource(int32_t usePositions) {
    if (usePositions == 0)
        g_state.flags |= MSYNC_ADD_BLOCK_LENGTHS;
    else
        g_state.flags &= ~MSYNC_ADD_BLOCK_LENGTHS;
    return usePositions;
}

int32_t SetSyncRecording(int32_t on) {
    if (on)
        g_state.flags |= MSYNC_RECORDING;
    else
        g_state.flags &= ~MSYNC_RECORDING;
    return 1;
}

// The same reset as after a stall, but at once. Clearing the started bit lets RunSyncStart start
// the input units again; the output's running bit is untouched.
void ResetSyncInput() {
    MidiSyncState& s = g_state;
    PostMainFrameMessage(WM_SYNC_LOST, 0, 0);
    s.stallStart = 0;
    s.lastPosition = 0;
    s.pieceCounter = 0;
    s.packedTimeCode = 0;
    s.blockTime = 0;
    s.anchorPosition = 0;
    s.speed = 1.0;
    s.flags &= ~MSYNC_INPUTS_STARTED;
}

// Starts the units waiting in state 512. It may be called on every quarter frame: once a unit has
// started, its side's flag blocks further starts, and while none was waiting the flag stays clear
// and the next call tries again. A non-zero clockForm ignores the pending-start modes and restarts
// the clock count.
void RunSyncStart(int32_t clockForm) {
    MidiSyncState& s = g_state;
    SyncUnitHooks& h = GetSyncUnitHooks();
    uint32_t mode = Services().SyncModeFlags;
    if (!(s.flags & MSYNC_INPUTS_STARTED) && (clockForm || !(mode & SYNCMODE_RECORD_START_PENDING)) &&
        h.inputUnitState && h.startInputUnit) {
        bool any = false;
        for (int32_t u = 0; u < 128; ++u) {
            if (h.inputUnitState(u) != 512) continue;
            h.startInputUnit(u);
            s.integral = 0;
            s.flags |= MSYNC_INPUTS_STARTED;
            if (clockForm) s.clockCount = 0;
            any = true;
        }
        // The ASIO side is started once, after the loop, and only if a unit was started.
        if (any && h.asioStartRecord) h.asioStartRecord();
    }
    if (!(s.flags & MSYNC_RUNNING) && (clockForm || !(mode & SYNCMODE_PLAY_START_PENDING)) && h.outputUnitState &&
        h.restartOutputUnit) {
        bool any = false;
        for (int32_t u = 0; u < 128; ++u) {
            if (h.outputUnitState(u) != 512) continue;
            h.restartOutputUnit(u);
            s.flags |= MSYNC_RUNNING;
            s.integral = 0;
            if (h.videoClockStarted) h.videoClockStarted();
            if (clockForm) s.clockCount = 0;
            any = true;
        }
        if (any && h.asioStartPlay) h.asioStartPlay();
    }
    if (MidiRecordStartPending()) {
        for (int32_t i = 0; i < MidiInDeviceCount(); ++i) {
            MidiInDevice* d = GetMidiInDevice(i);
            if (!d || !d->handle || !(d->flags & MIDIIN_RECORD) || (d->flags & MIDIIN_RECORD_RUNNING)) continue;
            // The device is stopped first, then given its SysEx buffers unless it is marked as
            // taking none, and only then started for recording.
            plat::midi::StopIn(d->handle);
            if (!(d->flags & MIDIIN_NOSYSEX)) QueueMidiInBuffers(i);
            if (plat::midi::StartIn(d->handle) == 0) {
                d->flags |= MIDIIN_RECORD_RUNNING | MIDIIN_STARTED;
                d->flags &= ~MIDIIN_STOPPED;
                d->startTime = plat::os::GetTickCount();
            } else {
                d->flags |= MIDIIN_STOPPED;
            }
        }
        // Cleared after one pass, even when a device failed to start, so a failed device is not
        // tried again by the next call.
        SetMidiRecordStartPending(false);
    }
}

void MidiSyncReceive(uint32_t message, uint32_t eventTime) {
    MidiSyncState& s = g_state;
    uint32_t status = message & 0xFF;
    uint32_t data = (message >> 8) & 0x7F;
    switch (status) {
    case 0xF1: {
        if (!(s.flags & MSYNC_FOLLOW_MTC)) return;
        int32_t piece = static_cast<int32_t>(data >> 4), value = static_cast<int32_t>(data & 0xF);
        // Pieces must come in the order 0 to 7. Any other piece is dropped and the assembly waits
        // for the next piece 0, so time code running backwards never completes.
        if (piece != s.pieceCounter) {
            s.pieceCounter = 0;
            s.packedTimeCode = 0;
            break;
        }
        // Between complete time codes the received time runs on by one quarter frame per piece;
        // the full value replaces it after the eighth.
        s.receivedMtcTime += s.quarterFrameLength;
        // Block handlers subtract this from Now(), so the event time has to be on the same tick
        // clock.
        s.timeAnchor = eventTime;
        if (s.startOffset <= s.receivedMtcTime + 1.0 && !(Services().SyncFlags & SYNCFLAG_INHIBIT_START)) RunSyncStart(0);
        switch (piece) {
        case 0: s.rxFrames = value; break;
        case 1: s.rxFrames += value * 16; break;
        case 2: s.rxSeconds = value; break;
        case 3: s.rxSeconds += value * 16; break;
        case 4: s.rxMinutes = value; break;
        case 5: s.rxMinutes += value * 16; break;
        case 6: s.rxHours = value; break;
        default: break;
        }
        if (piece < 7) {
            s.pieceCounter = piece + 1;
            break;
        }
        // In the last piece, bit 0 is the top bit of the hours and bits 1 and 2 are the rate. A
        // value of 3 adds 16 hours and selects format 4.
        s.rxHours += (value & 1) * 16;
        int32_t rate = value & 6;
        int32_t format = rate == 0 ? 5 : rate == 2 ? 4 : rate == 4 ? 3 : 2;
        if (s.flags & MSYNC_2997_NONDROP) format = 6;
        s.pieceCounter = 0;
        // The pieces describe the moment of piece 0, and nearly two frames have passed by the time
        // the eighth arrives.
        AdvanceTwoFrames(s.rxHours, s.rxMinutes, s.rxSeconds, s.rxFrames, FramesOfFormat(format), format);
        s.packedTimeCode = Pack(s.rxHours, s.rxMinutes, s.rxSeconds, s.rxFrames);
        SyncTimeCode tc{static_cast<uint8_t>(s.rxHours), static_cast<uint8_t>(s.rxMinutes),
                        static_cast<uint8_t>(s.rxSeconds), static_cast<uint16_t>(s.rxFrames)};
        double ms = SyncTimeCodeToMs(tc, format);
        // Handles a pass through midnight: a time more than 11 hours before the offset belongs to
        // the next day. With an offset of 23 h, a code of 00:30 lies 22.5 h before it, so 24 h are
        // added and the result is 1.5 h.
        if (ms - s.mtcOffset < -39600000.0) ms += 86400000.0;
        WriteRingEntry(format, s.packedTimeCode, ms, eventTime);
        s.receivedMtcTime = ms - s.mtcOffset;
        break;
    }
    case 0xF8:
        if (!(s.flags & MSYNC_FOLLOW_CLOCK)) return;
        s.timeAnchor = eventTime;
        ++s.clockCount;
        // RunSyncStart sets the count back to 0 if it starts a unit, so the external time then
        // counts from the start.
        if (s.clockStartCount != -1 && s.clockCount == s.clockStartCount) RunSyncStart(1);
        PostMainFrameMessage(MM_MIM_DATA, 0xF8, message);
        break;
    // Start and Continue are treated alike: both count from zero again and drop an awaited start
    // count, which SetMidiSyncParams can set anew.
    case 0xFA:
    case 0xFB:
        if (!(s.flags & MSYNC_FOLLOW_CLOCK)) return;
        s.tickLength = 60000.0 / (s.tempo * 24.0);
        s.clockCount = 0;
        s.clockStartCount = -1;
        s.blockTime = 0;
        s.anchorPosition = 0;
        s.lastPosition = 0;
        s.speed = 1.0;
        PostSpeed();
        PostMainFrameMessage(MM_MIM_DATA, status, message);
        break;
    case 0xF2:
        if (!(s.flags & MSYNC_FOLLOW_CLOCK)) return;
        s.speed = 1.0;
        PostSpeed();
        PostMainFrameMessage(MM_MIM_DATA, 0xF2, message);
        break;
    case 0xFC:
        if (!(s.flags & MSYNC_FOLLOW_CLOCK)) return;
        PostMainFrameMessage(MM_MIM_DATA, 0xFC, message);
        break;
    default: return;
    }
    // Reached only by messages that the current mode accepts; the others return earlier and do not
    // light the input lamp.
    Flash(0);
}

void AsioTimeCodeIn(double timeCodeMs, double /*ignored*/, uint32_t timeStamp, double systemTimeMs) {
    MidiSyncState& s = g_state;
    if (!(s.flags & MSYNC_FOLLOW_MTC)) return;
    double d = systemTimeMs - s.lastAsioSystemTime;
    if (d < 0 || d > 1000.0) {
        s.lastAsioTimeCode = timeCodeMs;
        // After a jump or a gap of more than a second, this large value keeps the sums below apart
        // until newer deltas push it out of the averaged range. With n = 4 that takes four deltas
        // of at least 100 ms each.
        s.asioSystemDeltas[0] = 10000.0f;
        s.lastAsioSystemTime = systemTimeMs;
        return;
    }
    if (d >= 100.0) {
        std::memmove(&s.asioSystemDeltas[1], &s.asioSystemDeltas[0], 15 * sizeof(float));
        std::memmove(&s.asioTimeCodeDeltas[1], &s.asioTimeCodeDeltas[0], 15 * sizeof(float));
        s.asioSystemDeltas[0] = static_cast<float>(d);
        s.asioTimeCodeDeltas[0] = static_cast<float>(timeCodeMs - s.lastAsioTimeCode);
        s.lastAsioTimeCode = timeCodeMs;
        s.lastAsioSystemTime = systemTimeMs;
    }
    int32_t n = GetEngineSettings().APP_PrerollTime;
    // The histories hold 16 deltas, so the setting is limited to 1 to 16.
    n = n < 1 ? 1 : n > 16 ? 16 : n;
    double sumSystem = 0, sumCode = 0;
    for (int32_t i = 0; i < n; ++i) {
        sumSystem += s.asioSystemDeltas[i];
        sumCode += s.asioTimeCodeDeltas[i];
    }
    // Time code is used only while it runs at the pace of the system clock. Four deltas summing to
    // 400 ms of system time and 397 ms of time code differ by 3 ms and are ignored.
    if (std::fabs(sumSystem - sumCode) > 2.0) return;
    s.receivedMtcTime = timeCodeMs - s.mtcOffset;
    s.timeAnchor = timeStamp;
    if (s.startOffset <= s.receivedMtcTime + 1.0 && !(Services().SyncFlags & SYNCFLAG_INHIBIT_START)) RunSyncStart(0);
    SyncTimeCode tc = SyncMsToTimeCode(timeCodeMs, s.frameFormat, 1);
    uint32_t packed = Pack(tc.hours, tc.minutes, tc.seconds, tc.frames);
    // Calls can come more often than frames change, so an entry is written only for a new frame
    // number.
    if (packed != s.packedTimeCode) {
        s.packedTimeCode = packed;
        WriteRingEntry(s.frameFormat, packed, timeCodeMs, timeStamp);
        s.receivedMtcTime = timeCodeMs - s.mtcOffset;
    }
}
