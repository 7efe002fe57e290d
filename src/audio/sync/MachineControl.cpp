// MIDI Machine Control. Every message goes out as one SysEx block on the MMC output
// device; received blocks arrive as copies posted by the MIDI input layer and are
// read only within their recorded length.
#include "audio/sync/MachineControl.h"

#include <cmath>
#include <cstdio>

#include "audio/midi/MidiOutLibrary.h"
#include "audio/sync/MidiSync.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Memory.h"
#include "platform/os/threads/Clock.h"

// Carries transport actions to other machines as SysEx blocks and applies the blocks they send to
// the sync project. OpenMmcPorts sets the run flags that the send functions check before they
// build anything. A received block goes from OnMmcMessage to HandleMmcMessage, which moves the
// cursor through Locate, drives the transport or replies through AnswerRead. Both directions share
// LastMmcTimeCode, so a position that came in is not sent straight back. A received play command
// is only noted, and CheckMmcDeferredPlay has to be called afterwards for it to take effect.
uint8_t MmcPlaySent = 0;
// While set, SendMmcStop still sends its command but leaves the local transport and cursor alone;
// that stop then clears it.
uint8_t MmcStopFromRecord = 0;
// One-shot flag set by rewind and variable play: the next locate that gets past the early checks
// in SendMmcLocate uses the longer interval and clears it, even if nothing is sent.
uint8_t MmcSlowLocate = 0;
SmpteTime LastMmcTimeCode{};
// Tick count at which a play command arrived, 0 when none is pending; a real tick of 0 is
// therefore stored as 1.
uint32_t DeferredPlayTime = 0;

namespace {

// The first limits how often locates go out (0 means none sent yet); the second is taken after
// both blocks of a locate and starts the window in which an echo is ignored.
uint32_t g_lastLocateSent = 0, g_lastLocatePair = 0;
bool g_lastCodeValid = false;  // LastMmcTimeCode holds a code sent or located
// The devices that were really opened, so that closing hits the same ones even if the options have
// changed since.
int32_t g_mmcInDevice = -1, g_mmcOutDevice = -1;

SyncHooks& H() { return GetSyncHooks(); }
// A hook that is not set counts as "no".
bool Ask(const std::function<bool()>& f) { return f && f(); }

bool SameCode(const SmpteTime& a, const SmpteTime& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
}

// Masked to 7 bits because a data byte inside a SysEx block must not have its top bit set.
uint8_t Id() { return static_cast<uint8_t>(GetSyncOptions().MMC_UnitID & 0x7F); }

bool RemoteSendAllowed(ProjektInfo* pi) {
    return pi && (GetEngineSettings().Flags3 & OPT_FLAGS3_MMC_REMOTE) && (SyncRunFlags() & RUN_MMC_OUT_OPEN) &&
           !IsSyncSuspended();
}

// Turns the zero that SendMmcBlock gives on success into 1, and every other result into 0.
int SendCommand(uint8_t command) {
    return SendMmcBlock({0xF0, 0x7F, Id(), 0x06, command, 0xF7}, GetMmcOutputDevice()) == 0 ? 1 : 0;
}

void ReportDevice(int32_t device) {
    if (GetSyncHooks().reportMidiDeviceError) GetSyncHooks().reportMidiDeviceError(device);
}

bool OpenProject(const ProjektInfo* pi) { return pi && pi->pi_Length >= 0 && (pi->pi_Kind == 1 || pi->pi_Kind == 2); }

// Converts the code to samples after taking off the sync offset: at 48000 Hz with an offset of
// 3600000 ms, 01:00:02:00 gives 3602000 ms, so 2000 ms or sample 96000. Codes before the offset
// land on 0.
void Locate(ProjektInfo* pi, const SmpteTime& tc) {
    const SyncState& s = Sync();
    const int32_t rate = SyncRate(pi);
    const double ms = SmpteTimeToMs(tc, s.frameRateType);
    double samples = (ms - s.offsetMs) * rate * 0.001;
    if (samples < 0) samples = 0;
    const uint32_t now = plat::os::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps. The same code arriving
    // later than this window is obeyed.
    if (now - g_lastLocatePair < 50 && g_lastCodeValid && SameCode(tc, LastMmcTimeCode)) return;  // our own locate came back
    ExternalPosition = static_cast<int64_t>(samples);
    // ExternalPosition has been updated by now in any case; the cursor follows only when not
    // recording or suspended, and during playback only if the option allows it.
    if ((!SyncTransportPlaying() || GetSyncOptions().MMCLocateDuringPlay) && !Ask(H().recording) && !IsSyncSuspended()) {
        // SendMmcLocate returns at once while this guard is set, so a locate raised by the cursor
        // move below does not go back out. It must be cleared again after the move.
        SyncStartGuard = 1;
        int64_t pos = static_cast<int64_t>(samples);
        // A target at or past the end asks for the project to grow a twelfth of the visible width
        // beyond it: position 480000 with width 120000 asks for 490000. If the project did not
        // grow far enough, the target is cut to its length.
        if (pos >= pi->pi_Length) {
            const int32_t width = H().visibleRangeWidth ? H().visibleRangeWidth(pi) : 0;
            if (H().resizeProject) H().resizeProject(pi, static_cast<int32_t>(std::min<int64_t>(pos + width / 12, INT32_MAX)));
            if (pos > pi->pi_Length) pos = pi->pi_Length;
        }
        SetCursorPosition(pi, static_cast<int32_t>(pos), 11, -1);
        LastMmcTimeCode = tc;
        g_lastCodeValid = true;
        SyncStartGuard = 0;
    }
    if (H().drawPositionMarkers) H().drawPositionMarkers(pi);
}

// The MMC bitmap of tracks: byte 0 holds tracks 1 and 2 in bits 5 and 6, every further
// byte the next 7 tracks in bits 0-6.
std::vector<uint8_t> TrackBitmap(ProjektInfo* pi, bool recordingState) {
    const int32_t tracks = H().trackCount ? H().trackCount(pi) : pi->pi_Mode;
    // Rounds the tracks after the second up to whole bytes: 10 tracks give 1 + (8 + 6) / 7 = 3
    // bytes. The cap of 45 bytes covers 2 + 44 * 7 = 310 tracks; the test before the write below
    // drops the rest.
    int32_t n = 1 + (tracks > 2 ? (tracks - 2 + 6) / 7 : 0);
    if (n > 45) n = 45;
    std::vector<uint8_t> bits(static_cast<size_t>(n), 0);
    for (int32_t t = 1; t <= tracks; ++t) {
        const bool on = H().trackRecordFlag && H().trackRecordFlag(pi, t, recordingState);
        if (!on) continue;
        // Track 2 lands in byte 0, bit 6; track 9 in byte 1, bit 6; track 10 in byte 2, bit 0.
        const int32_t byte = t <= 2 ? 0 : 1 + (t - 3) / 7;
        const int32_t bit = t <= 2 ? 4 + t : (t - 3) % 7;
        if (byte < n) bits[static_cast<size_t>(byte)] |= static_cast<uint8_t>(1 << bit);
    }
    return bits;
}

// Replies to a read request for one field; a field not handled here gets no reply.
void AnswerRead(ProjektInfo* pi, uint8_t field) {
    const SyncState& s = Sync();
    const int32_t dev = GetMmcOutputDevice();
    if (field == 0x4D) {
        SendMmcBlock({0xF0, 0x7F, Id(), 0x06, 0x40, 0x03, 0x4D, 0x01, static_cast<uint8_t>(Ask(H().recording) ? 1 : 0), 0xF7},
                     dev);
    } else if (field == 0x01) {
        // The range may have been drawn in either direction, so its smaller edge counts as the
        // position unless playback has a valid one.
        int32_t p = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        if (SyncTransportPlaying() && SyncPlayPosition() >= 0) p = SyncPlayPosition();
        const double t = static_cast<double>(p) / SyncRate(pi) * EffectiveFx(s.fx) * 1000.0 + s.offsetMs;
        SmpteTime tc;
        ConvertToSmpteTime(&tc, t, s.frameRateType, 0);
        SendMmcBlock({0xF0, 0x7F, Id(), 0x06, 0x40, 0x06, 0x01, tc.hours, tc.minutes, tc.seconds,
                      static_cast<uint8_t>(tc.frames), 0x00, 0xF7},
                     dev);
    } else if (field == 0x4E || field == 0x4F) {
        std::vector<uint8_t> bits = TrackBitmap(pi, field == 0x4E);
        const size_t n = bits.size();
        std::vector<uint8_t> m(n + 9, 0);
        // The length byte counts the field, the bitmap size and the bitmap itself: 3 bitmap bytes
        // give 5. With at most 45 bitmap bytes it reaches 47 and so stays a valid 7-bit value.
        const uint8_t head[8] = {0xF0, 0x7F, Id(), 0x06, 0x40, static_cast<uint8_t>(n + 2), field, static_cast<uint8_t>(n)};
        for (size_t i = 0; i < 8; ++i) m[i] = head[i];
        for (size_t i = 0; i < n; ++i) m[8 + i] = bits[i];
        m[n + 8] = 0xF7;
        SendMmcBlock(m, dev);
    }
}

}  // namespace

// The frame rate sits in bits 5 and 6 of the hours byte, above the hours 0-23 in bits 0-4; types
// not listed share the last value.
uint8_t MmcRateBits(int32_t type) {
    switch (type) {
    case SMPTE_TYPE_24: return 0x00;
    case SMPTE_TYPE_25: return 0x20;
    case SMPTE_TYPE_2997_DROP: return 0x40;
    default: return 0x60;
    }
}

// A setting of -1 means the device used for MIDI time code.
int32_t GetMmcOutputDevice() {
    const int32_t d = GetSyncOptions().MMC_MIDI_OutputDevice;
    return d == -1 ? Sync().mtcOutDevice : d;
}

int32_t GetMmcInputDevice() {
    const int32_t d = GetSyncOptions().MMC_MIDI_InputDevice;
    return d == -1 ? Sync().mtcInDevice : d;
}

// Returns the result of the MIDI library unchanged; the callers here take 0 as success.
int SendMmcBlock(const std::vector<uint8_t>& bytes, int32_t device) {
    std::vector<uint8_t> data = bytes;
    plat::midi::MidiHeader h;
    h.data = data.data();
    h.bufferLength = h.bytesRecorded = static_cast<uint32_t>(data.size());
    return mdllThruSysXBlock(&h, device, kSysExThru);
}

// Ports whose run flag is set are skipped, so a repeated call does not open them twice. Without
// any input device the slave option is switched off and the output is still tried, but an input
// that fails to open ends the call with 0.
int OpenMmcPorts() {
    MmcPlaySent = 0;
    MmcStopFromRecord = 0;
    uint32_t& f3 = GetEngineSettings().Flags3;
    uint32_t& run = SyncRunFlags();
    if ((f3 & OPT_FLAGS3_MMC_SLAVE) && !(run & RUN_MMC_IN_OPEN)) {
        if (MidiInDeviceCount() == 0) {
            f3 &= ~OPT_FLAGS3_MMC_SLAVE;
        } else {
            const int32_t device = GetMmcInputDevice();
            if (OpenMidiInDevice(device, nullptr, MIDIIN_MMC, nullptr) != 0) {
                // The top bit marks the number as an input device: input 2 is reported as
                // 0x80000002, while outputs are reported as they are.
                ReportDevice(static_cast<int32_t>(static_cast<uint32_t>(device) | 0x80000000u));
                return 0;
            }
            StartMidiInDevice(device, 0, MIDIIN_MMC);
            g_mmcInDevice = device;
            run |= RUN_MMC_IN_OPEN;
        }
    }
    if ((f3 & (OPT_FLAGS3_MMC_MASTER | OPT_FLAGS3_MMC_REMOTE)) && !(run & RUN_MMC_OUT_OPEN)) {
        if (MidiOutDeviceCount() == 0) {
            f3 &= ~(OPT_FLAGS3_MMC_MASTER | OPT_FLAGS3_MMC_REMOTE);
            return 0;
        }
        const int32_t device = GetMmcOutputDevice();
        if (OpenSyncOutput(device, 0) != 0) {
            ReportDevice(device);
        } else {
            g_mmcOutDevice = device;
            run |= RUN_MMC_OUT_OPEN;
        }
    }
    return 1;
}

// Works from the run flags, so calling it with nothing open does nothing. The input is stopped
// before it is closed.
void CloseMmcPorts() {
    uint32_t& run = SyncRunFlags();
    if (run & RUN_MMC_IN_OPEN) {
        StopMidiInDevice(g_mmcInDevice, MIDIIN_MMC);
        CloseMidiInDevice(g_mmcInDevice, MIDIIN_MMC);
        g_mmcInDevice = -1;
        run &= ~RUN_MMC_IN_OPEN;
    }
    if (run & RUN_MMC_OUT_OPEN) {
        CloseSyncOutput(g_mmcOutDevice, 0);
        g_mmcOutDevice = -1;
        run &= ~RUN_MMC_OUT_OPEN;
    }
}

// Sends `position` (in samples) as a locate and returns 1 only if the blocks were handed out; the
// many early returns keep it quiet while something else governs the position.
int SendMmcLocate(ProjektInfo* pi, int32_t position, int quiet) {
    if (!pi || quiet) return 0;
    // During playback only scrubbing or held wind buttons may send locates.
    const bool scrub = Ask(H().keyboardScrubbing) || Ask(H().windButtonsHeld);
    const bool playing = SyncTransportPlaying();
    if (playing && !scrub) return 0;
    // After a play command MmcPlaySent holds locates back until a stop, rewind or variable play
    // clears it.
    if (Ask(H().recording) || MmcPlaySent || SyncStartGuard) return 0;
    SyncState& s = Sync();
    if (playing && (s.flags & (SYF_TC_RUNNING | SYF_TC_ARMED))) return 0;
    const uint32_t f3 = GetEngineSettings().Flags3;
    if (!(f3 & (OPT_FLAGS3_MMC_MASTER | OPT_FLAGS3_MMC_REMOTE)) || !(SyncRunFlags() & RUN_MMC_OUT_OPEN) || IsSyncSuspended())
        return 0;
    const bool slow = MmcSlowLocate != 0;
    MmcSlowLocate = 0;
    if (playing) {
        // While playing, the running position replaces the one passed in.
        const int32_t p = SyncPlayPosition();
        if (p > 0) position = p;
    }
    const uint32_t interval = (slow || scrub) ? 500 : 250;
    const uint32_t now = plat::os::GetTickCount();
    // With the 250 ms interval, a locate sent at tick 1000 blocks one at 1200 and lets one at 1250
    // through; the first ever is not held back.
    if (g_lastLocateSent != 0 && now - g_lastLocateSent < interval) return 0;
    const double t = static_cast<double>(position) / SyncRate(pi) * EffectiveFx(s.fx) * 1000.0 + s.offsetMs;
    SmpteTime tc;
    ConvertToSmpteTime(&tc, t, s.frameRateType, 0);
    // Positions within the same frame give the same code, so small cursor moves send nothing new.
    if (g_lastCodeValid && SameCode(tc, LastMmcTimeCode)) return 0;
    // For 25 frames and hour 1 this is 0x20 | 1 = 0x21; hour 25 wraps to 1.
    const uint8_t hr = static_cast<uint8_t>(MmcRateBits(s.frameRateType) | (tc.hours % 24));
    const uint8_t mm = tc.minutes, ss = tc.seconds, ff = static_cast<uint8_t>(tc.frames);
    const int32_t dev = GetMmcOutputDevice();
    // The position goes out twice, first as a full time code message and then as an MMC locate;
    // HandleMmcMessage accepts both forms.
    SendMmcBlock({0xF0, 0x7F, Id(), 0x01, 0x01, hr, mm, ss, ff, 0xF7}, dev);
    g_lastLocateSent = now ? now : 1;
    LastMmcTimeCode = tc;
    g_lastCodeValid = true;
    SendMmcBlock({0xF0, 0x7F, Id(), 0x06, 0x44, 0x06, 0x01, hr, mm, ss, ff, 0x00, 0xF7}, dev);
    // Read again after the second block, so that the echo window runs from the end of the pair.
    g_lastLocatePair = plat::os::GetTickCount();
    return 1;
}

int SendMmcPlay(ProjektInfo* pi) {
    if (!RemoteSendAllowed(pi)) return 0;
    const int r = SendCommand(0x02);
    MmcPlaySent = 1;
    return r;
}

// The play state and position are read before anything stops, so the cursor can be put where
// playback had got to.
int SendMmcStop(ProjektInfo* pi) {
    if (!RemoteSendAllowed(pi)) return 0;
    const bool playing = SyncTransportPlaying();
    const int32_t p = SyncPlayPosition();
    const int r = SendCommand(0x01);
    MmcPlaySent = 0;
    if (playing && !MmcStopFromRecord) {
        StopPlay(1);
        if (p >= 0) SetCursorPosition(pi, p, 2, -1);
    }
    MmcStopFromRecord = 0;
    return r;
}

int SendMmcRewind(ProjektInfo* pi) {
    if (!RemoteSendAllowed(pi)) return 0;
    const int r = SendCommand(0x05);
    MmcPlaySent = 0;
    MmcSlowLocate = 1;
    return r;
}

// Packs a speed as sign, 3-bit whole part and 14-bit fraction, with the shift bits left at 0, for
// magnitudes below 8. For -1.5 the whole part is 1 and the fraction 8192, which gives 0x41, 0x40,
// 0x00.
void EncodeMmcSpeed(double speed, uint8_t out[3]) {
    const double a = std::fabs(speed);
    const int32_t n = static_cast<int32_t>(a);
    const int32_t f = static_cast<int32_t>((a - n) * 16384.0);
    out[0] = static_cast<uint8_t>((n & 7) | (speed < 0 ? 0x40 : 0));
    out[1] = static_cast<uint8_t>((f >> 7) & 0x7F);
    out[2] = static_cast<uint8_t>(f & 0x7F);
}

// Clearing MmcPlaySent lets locates flow again while the other machine runs at this speed, the
// next one at the slower interval.
int SendMmcVariablePlay(ProjektInfo* pi, float speed) {
    if (!RemoteSendAllowed(pi)) return 0;
    uint8_t b[3];
    EncodeMmcSpeed(speed, b);
    const int r = SendMmcBlock({0xF0, 0x7F, Id(), 0x06, 0x45, 0x03, b[0], b[1], b[2], 0xF7}, GetMmcOutputDevice()) == 0;
    MmcPlaySent = 0;
    MmcSlowLocate = 1;
    return r;
}

// Serves a master without remote control; with the remote option on it sends nothing, as
// SendMmcStop covers that case.
int SendMmcStopOnPlaybackEnd(ProjektInfo* pi) {
    const uint32_t f3 = GetEngineSettings().Flags3;
    if (!pi || !(f3 & OPT_FLAGS3_MMC_MASTER) || (f3 & OPT_FLAGS3_MMC_REMOTE) || !(SyncRunFlags() & RUN_MMC_OUT_OPEN) ||
        IsSyncSuspended())
        return 0;
    const int r = SendCommand(0x01);
    MmcPlaySent = 0;
    MmcStopFromRecord = 0;
    return r;
}

// Reads three bytes. Bits 3-5 of the first one shift the value left, so each step doubles the
// speed: 0x41, 0x40, 0x00 gives 24576 * 4 = 98304, or -1.5 with the sign, and 0x49 in front gives
// -3.
double DecodeMmcSpeed(const uint8_t* b) {
    const uint32_t m = static_cast<uint32_t>(b[0] & 7) << 14 | static_cast<uint32_t>(b[1] & 0x7F) << 7 | (b[2] & 0x7Fu);
    const uint64_t v = (static_cast<uint64_t>(m) * 4) << ((b[0] >> 3) & 7);
    const double speed = static_cast<double>(v >> 16) + static_cast<double>(v & 0xFFFF) / 65536.0;
    return (b[0] & 0x40) ? -speed : speed;
}

// Takes over the posted block and frees it once handled, so nothing may keep a pointer into its
// bytes. The freed size is the data plus 8 bytes.
int OnMmcMessage(MidiSysExCopy* block) {
    if (!block) return 0;
    const uint32_t count = block->length;
    HandleMmcMessage(MidiSysExCopyData(block), count);
    MyGlobalFree(block, static_cast<int64_t>(count) + 8, kMidiMemType);
    return 1;
}

void HandleMmcMessage(const uint8_t* b, uint32_t count) {
    ProjektInfo* pi = Sync().syncProject;
    const SyncOptions& o = GetSyncOptions();
    if (!b || !(GetEngineSettings().Flags3 & OPT_FLAGS3_MMC_SLAVE) || count < 5 || !OpenProject(pi)) return;
    // 127 addresses every unit, both as the ID in the message and as our own input ID.
    if (!(b[2] == o.MMC_InputID || b[2] == 127 || o.MMC_InputID == 127)) return;
    const bool extSync = IsExternalSyncActive();
    // Every byte read below lies inside the received count.
    auto at = [&](uint32_t i) -> uint8_t { return i < count ? b[i] : 0; };
    // Locates are taken before the suspend check below, because Locate still records the external
    // position while sync is suspended.
    if (count >= 10 && at(3) == 0x01 && at(4) == 0x01) {
        // The mask removes the frame rate bits from the hours: 0x21 becomes hour 1.
        Locate(pi, SmpteTime{static_cast<uint8_t>(at(5) & 0x1F), at(6), at(7), at(8)});
        return;
    }
    if (count >= 12 && at(3) == 0x06 && at(4) == 0x44 && at(6) == 0x01) {
        Locate(pi, SmpteTime{static_cast<uint8_t>(at(7) & 0x1F), at(8), at(9), at(10)});
        return;
    }
    if (IsSyncSuspended() || at(3) != 0x06) return;
    const uint32_t now = plat::os::GetTickCount();
    // Six bytes leave room for a command without data, between the header and F7.
    if (count == 6) {
        switch (at(4)) {
        case 0x02:
        case 0x03:
            // Under external sync, play and stop commands are ignored.
            if (extSync) return;
            if (Ask(H().keepDialogOpen)) {
                if (H().postOkToForeground) H().postOkToForeground();
            } else {
                // Playback does not start here: a record strobe that follows shortly can still
                // cancel it.
                DeferredPlayTime = now ? now : 1;
            }
            return;
        case 0x01:
            if (extSync) return;
            if (SyncTransportPlaying()) {
                StopPlay(1);
            } else if (Ask(H().keepDialogOpen)) {
                if (H().postOkToForeground) H().postOkToForeground();
            } else if (Ask(H().recording) && IsVirtualProject(pi) && H().stopRecord) {
                H().stopRecord(pi);
            }
            return;
        case 0x08:
            if (Ask(H().recording) && H().setRecordPause) H().setRecordPause(!Ask(H().recordPaused));
            return;
        case 0x09:
            if (SyncTransportPlaying() && !extSync && H().transportPause) H().transportPause(pi);
            return;
        case 0x06:
            // Drops a play command that is still waiting, so it cannot act on the recording
            // started here.
            DeferredPlayTime = 0;
            if (Ask(H().keepDialogOpen)) {
                if (H().postOkToForeground) H().postOkToForeground();
            } else {
                StopPlay(1);
                if (H().recordStrobe) H().recordStrobe();
            }
            return;
        case 0x05:
            if (H().remoteCursorLeft) H().remoteCursorLeft(pi);
            return;
        case 0x04:
            if (H().remoteCursorRight) H().remoteCursorRight(pi);
            return;
        default: return;
        }
    }
    if (count > 6) {
        const uint8_t cmd = at(4);
        // Commands with speed bytes need the whole field inside the message (bytes 6-8 and F7).
        if ((cmd == 0x47 || cmd == 0x45) && at(5) >= 3 && count >= 10) {
            const uint8_t speed[3] = {at(6), at(7), at(8)};
            const double s = DecodeMmcSpeed(speed);
            if (cmd == 0x47) {
                // Shuttle passes on only the direction; a speed of 0 counts as not forward.
                if (H().transportShuttle) H().transportShuttle(pi, s > 0);
            } else {
                // Playback is stopped before the speed changes, and starts again only if
                // preloading at the new speed succeeds.
                StopPlay(8);
                SetPlaybackSpeed(s);
                if (PreLoadPlay(pi, s, 0)) StartPlay(pi, 0);
            }
            return;
        }
        if (cmd == 0x42 && at(5) >= 1 && count >= 8) {
            // Only the first field named in the request is answered.
            AnswerRead(pi, at(6));
            return;
        }
        if (cmd == 0x40 && count >= 10 && at(6) == 0x4F && at(5) >= 3 && IsVirtualProject(pi)) {
            // Tracks 1 to 7 take their record-ready state from bits 0-6 of the first bitmap byte.
            const uint8_t bits = at(8);
            if (H().setTrackRecordReady)
                for (int32_t t = 1; t <= 7; ++t) H().setTrackRecordReady(pi, t, (bits >> (t - 1)) & 1);
        }
    }
}

// Needs regular calls with the current tick count. A play noted at tick 1000 is still held at 1200
// and acts from 1201 on.
void CheckMmcDeferredPlay(uint32_t now) {
    if (DeferredPlayTime == 0 || now - DeferredPlayTime <= 200) return;
    // Cleared before anything else, so the command acts once and is dropped when there is no
    // project.
    DeferredPlayTime = 0;
    ProjektInfo* pi = Sync().syncProject;
    if (!pi) return;
    if (!SyncTransportPlaying()) {
        if (H().transportPlay)
            H().transportPlay(pi);
        else if (PreLoadPlay(pi, 1.0, 0))
            StartPlay(pi, 0);
    } else if (!GetSyncOptions().SecondMMCPlayDontStop) {
        // A play command received during playback stops it, unless the option says otherwise.
        StopPlay(8);
    }
}

void ResetMachineControl() {
    // The ports go first, while the run flags and the remembered devices still describe them.
    CloseMmcPorts();
    MmcPlaySent = MmcStopFromRecord = MmcSlowLocate = 0;
    LastMmcTimeCode = SmpteTime{};
    g_lastCodeValid = false;
    DeferredPlayTime = 0;
    // With these at 0 and the last code invalid, the next locate is held back neither by the
    // interval nor as a repeat.
    g_lastLocateSent = g_lastLocatePair = 0;
}
