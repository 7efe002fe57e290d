// The global synchronisation state, project images, the sync ports and the
// configured / active predicates. All of it runs on the user-interface thread;
// the device layer reads the flags it needs through its own services word.
#include "audio/sync/SyncState.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "audio/sync/MachineControl.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/MidiSync.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "platform/midi/Midi.h"

namespace {
// Holds the live sync settings and moves them between here, per-project images and a 20-word form.
// LoadProjectSync copies an image into the live state and reopens ports when the port flags
// differ; StoreProjectSync copies back. ApplyProjectSyncSettings fills an image from words and
// then forces a load. Code that changes the live flags must call PublishSyncFlags afterwards,
// because the device layer and time displays read their own copies.
SyncState g_sync{};
SyncOptions g_options;
uint32_t g_runFlags = 0;
// Keyed by project address, so an entry must go with its project, or a later project at the same
// address would inherit its settings. Map nodes do not move, so pointers to images survive
// inserts.
std::map<const ProjektInfo*, ProjectSyncImage> g_images;
std::string g_lastStatus[3];

// A difference in one of these bits makes LoadProjectSync close and reopen the sync ports.
constexpr uint32_t kPortFlags = SYF_MTC_IN | SYF_MC_IN | SYF_MC_OUT | SYF_MTC_OUT | SYF_MEDIA_IN;  // 0x2903

// Clearing syncProject avoids a dangling pointer and keeps LoadProjectSync from skipping a new
// project at the same address. The live settings and open ports stay as they are.
void ReleaseImage(ProjektInfo* pi) {
    g_images.erase(pi);
    if (g_sync.syncProject == pi) g_sync.syncProject = nullptr;
}

// The top bit marks an input device, which makes the number negative: 0x80000002 is input 2, plain
// 2 is output 2.
void ReportDevice(int32_t device) {
    SyncHooks& h = GetSyncHooks();
    if (h.reportMidiDeviceError) {
        h.reportMidiDeviceError(device);
        return;
    }
    const bool input = device < 0;
    const uint32_t n = static_cast<uint32_t>(device) & 0x7FFFFFFF;
    std::string name = input ? plat::midi::InDeviceName(n) : plat::midi::OutDeviceName(n);
    char text[512];
    // The resource text is used as the format string, so translations must keep exactly the one
    // %s. Overlong text is cut to the buffer.
    std::snprintf(text, sizeof text,
                  LoadResString(19144, "Can't open MIDI device:   %s\n\nThe device is probably used by another application."),
                  name.c_str());
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
}

int32_t ChaseVelocity() { return (g_sync.flags & SYF_CHASE) ? g_sync.syncVelocity : 0; }

// The result is cut toward zero: -33 ms at 44100 Hz gives -1455.3, so -1455 samples. Calculating
// in double avoids 32-bit overflow, which 50000 ms at that rate would already cause.
int64_t OffsetSamples(const ProjektInfo* pi, int32_t offsetMs) {
    return static_cast<int64_t>(static_cast<double>(SyncRate(pi)) * offsetMs * 0.001);
}
}  // namespace

// The sample value depends on both the offset and the project's rate, so it must be recalculated
// when either changes.
void RefreshSyncOffsetSamples(const ProjektInfo* pi) {
    g_sync.offsetSamples = OffsetSamples(pi, g_sync.offsetMs);
    GetSmpteSyncSettings().SyncSMPTEOffsetSamples = g_sync.offsetSamples;
    GetSmpteSyncSettings().SyncSMPTEOffset = g_sync.offsetMs;
}

// One byte per field with hours on top, so 01:02:03:04 becomes 0x01020304 and packed values sort
// in time order. Frames are a wider field and are masked so they can't spill into the seconds.
PackedTimeCode PackTimeCode(const SmpteTime& t) {
    return static_cast<uint32_t>(t.hours) << 24 | static_cast<uint32_t>(t.minutes) << 16 |
           static_cast<uint32_t>(t.seconds) << 8 | (static_cast<uint32_t>(t.frames) & 0xFF);
}

SmpteTime UnpackTimeCode(PackedTimeCode c) {
    SmpteTime t;
    t.hours = static_cast<uint8_t>(c >> 24);
    t.minutes = static_cast<uint8_t>(c >> 16);
    t.seconds = static_cast<uint8_t>(c >> 8);
    t.frames = static_cast<uint16_t>(c & 0xFF);
    return t;
}

SyncState& Sync() { return g_sync; }
SyncOptions& GetSyncOptions() { return g_options; }
uint32_t& SyncRunFlags() { return g_runFlags; }

// Returns null for a null project, or for an unknown one when create is false. A new image is all
// zero; LoadProjectSync turns its zero tempo and factors into usable values. The pointer is valid
// until the project is released or ResetSyncState runs.
ProjectSyncImage* GetProjectSyncImage(ProjektInfo* pi, bool create) {
    if (!pi) return nullptr;
    auto it = g_images.find(pi);
    if (it != g_images.end()) return &it->second;
    if (!create) return nullptr;
    ProjectSyncImage& img = g_images[pi];
    std::memset(&img, 0, sizeof img);
    return &img;
}

void InstallSyncProjectReleaser() {
    // The once flag keeps repeated calls from registering the releaser again.
    static std::once_flag once;
    std::call_once(once, [] { AddProjektReleaser(ReleaseImage); });
}

int16_t EffectiveBpm(int16_t bpm) { return bpm > 0 ? bpm : 120; }
// The test is written so that NaN fails it too and yields 1.0, as zero and negative values do.
double EffectiveFx(double fx) { return fx > 0 ? fx : 1.0; }

SyncHooks& GetSyncHooks() {
    static SyncHooks hooks;
    return hooks;
}

std::string LastSyncStatus(int32_t kind) { return kind >= 0 && kind < 3 ? g_lastStatus[kind] : std::string(); }

// The text is remembered before it is shown, so LastSyncStatus works without a hook. Without one,
// kind 0 goes to the general status text, while other kinds are not displayed.
void SyncStatus(int32_t kind, const std::string& text, uint32_t flags) {
    if (kind >= 0 && kind < 3) g_lastStatus[kind] = text;
    SyncHooks& h = GetSyncHooks();
    if (h.statusText)
        h.statusText(kind, text, flags);
    else if (kind == 0)
        PostStatusText(text);
}

ProjektInfo* SyncCurrentProject() { return GI ? GI->gi_CurrentProject : nullptr; }
int32_t SyncRate(const ProjektInfo* pi) { return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100; }
bool IsVirtualProject(const ProjektInfo* pi) { return pi && (pi->pi_Kind == 2 || (pi->pi_Flags & PF_VIRTUAL)); }

bool IsSyncSuspended() { return GetEngineSettings().Flags5 & OPT_FLAGS5_SYNC_SUSPENDED; }

// The flag lives in the engine settings, so it must be published for the device layer to notice
// the change.
void SetSyncSuspended(bool on) {
    uint32_t& f5 = GetEngineSettings().Flags5;
    f5 = on ? (f5 | OPT_FLAGS5_SYNC_SUSPENDED) : (f5 & ~OPT_FLAGS5_SYNC_SUSPENDED);
    PublishSyncFlags();
}

// Counts incoming time code and MIDI clock; SYF_MEDIA_IN or sync outputs alone do not make this
// true.
bool IsExternalSyncActive() { return (g_sync.flags & (SYF_MTC_IN | SYF_MC_IN)) && !IsSyncSuspended(); }

// Run this after changing the flags, output devices, offset or frame rate type. Bits belonging to
// others in the shared words are kept.
void PublishSyncFlags() {
    MidiLayerServices& s = GetMidiLayerServices();
    uint32_t g = s.GlobalSettingsFlags.load();
    s.GlobalSettingsFlags = IsSyncSuspended() ? (g | GSF_SYNC_SUSPENDED) : (g & ~GSF_SYNC_SUSPENDED);
    uint32_t m = s.SyncModeFlags.load() & ~(SYNCMODE_RECORD_START_PENDING | SYNCMODE_PLAY_START_PENDING);
    // The state flags are merged in unshifted, so the two SYF_ASIO bits must have the same values
    // as the SYNCMODE bits cleared above.
    s.SyncModeFlags = m | (g_sync.flags & (SYF_ASIO_RECORD | SYF_ASIO_PLAY));
    // A device number of -1 tells the receiver that this output is off.
    s.ClockOutputDevice = (g_sync.flags & SYF_MC_OUT) ? g_sync.midiClockOutDevice : -1;
    s.MtcOutputDevice = (g_sync.flags & SYF_MTC_OUT) ? g_sync.mtcOutDevice : -1;
    // The time displays resolve SMPTE positions through the same type and offset.
    if (FrameRateOfSmpteType(g_sync.frameRateType) != 0) {
        // A type without a known frame rate leaves both settings at their previous value.
        GetSmpteSyncSettings().SyncSMPTEType = g_sync.frameRateType;
        GetEngineSettings().SyncSMPTEType = g_sync.frameRateType;
    }
    GetSmpteSyncSettings().SyncSMPTEOffset = g_sync.offsetMs;
}

namespace {

// The low half is masked so that a negative value does not overwrite the high half: low -1 and
// high 2 give 0x0002FFFF.
int32_t PackHalves(int32_t low, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) | (static_cast<uint32_t>(high) << 16));
}
void PutDouble(int32_t* words, double v) {
    // Copies the bit pattern, low word first: 1.0 is stored as 0 and 0x3FF00000. GetDouble relies
    // on this order.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    words[0] = static_cast<int32_t>(bits & 0xFFFFFFFFu);
    words[1] = static_cast<int32_t>(bits >> 32);
}
double GetDouble(const int32_t* words) {
    // Both words become unsigned before widening; otherwise a negative low word would sign-extend
    // and overwrite the high half.
    const uint64_t bits = static_cast<uint32_t>(words[0]) | (static_cast<uint64_t>(static_cast<uint32_t>(words[1])) << 32);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

}  // namespace

// Exports the live state, not a particular project's image. Words 2, 3 and 19 stay zero and are
// not read back. The layout must match ApplyProjectSyncSettings word for word.
void SyncSettingsToWords(int32_t w[20]) {
    const SyncState& s = Sync();
    for (int i = 0; i < 20; ++i) w[i] = 0;
    w[0] = static_cast<int32_t>(s.flags);
    w[1] = s.lastTimeCodeMs;
    w[4] = s.offsetMs;
    w[5] = s.offsetCorrectionMs;
    w[6] = s.clockCount;
    w[7] = s.preloadMs;
    w[8] = s.preloadClocks;
    w[9] = PackHalves(s.inputBpm, s.clockResolution);
    w[10] = s.frameRateType;
    PutDouble(&w[11], s.fx);
    PutDouble(&w[13], s.fx2);
    w[15] = s.startPositionSamples;
    w[16] = PackHalves(s.frameRateIndex, s.outputBpm);
    w[17] = PackHalves(s.preRollFrames, s.syncVelocity);
    w[18] = static_cast<int32_t>(s.lastNoticeTime);
}

void ApplyProjectSyncSettings(ProjektInfo* pi, const int32_t w[20]) {
    ProjectSyncImage* im = GetProjectSyncImage(pi, true);
    if (!im) return;
    im->flags = static_cast<uint32_t>(w[0]);
    im->lastTimeCodeMs = w[1];
    im->offsetMs = w[4];
    im->offsetCorrectionMs = w[5];
    im->clockCount = w[6];
    im->preloadMs = w[7];
    im->preloadClocks = w[8];
    // The narrowing cast restores the sign of the low half, undoing PackHalves.
    im->inputBpm = static_cast<int16_t>(w[9] & 0xFFFF);
    im->clockResolution = static_cast<uint16_t>((static_cast<uint32_t>(w[9]) >> 16) & 0xFFFFu);
    im->frameRateType = w[10];
    im->fx = GetDouble(&w[11]);
    im->fx2 = GetDouble(&w[13]);
    im->startPositionSamples = w[15];
    im->frameRateIndex = static_cast<uint16_t>(w[16] & 0xFFFF);
    im->outputBpm = static_cast<int16_t>((static_cast<uint32_t>(w[16]) >> 16) & 0xFFFFu);
    im->preRollFrames = static_cast<int16_t>(w[17] & 0xFFFF);
    im->syncVelocity = static_cast<int16_t>((static_cast<uint32_t>(w[17]) >> 16) & 0xFFFFu);
    im->lastNoticeTime = static_cast<uint32_t>(w[18]);
    // Forced, because a load for the project that is already current would otherwise return
    // without using the new values. As a result pi becomes the sync project.
    LoadProjectSync(pi, 1);
}

// Returns 0 when nothing was loaded, otherwise the result of OpenMmcPorts. Device numbers are not
// taken from the image, so they carry over from one project to the next.
int LoadProjectSync(ProjektInfo* pi, int force) {
    if (!pi) return 0;
    if (pi == g_sync.syncProject && !force) return 0;
    ProjectSyncImage* img = GetProjectSyncImage(pi, true);
    // Must be worked out while g_sync still holds the old flags; the XOR leaves the bits that
    // differ.
    const bool portsChanged = ((img->flags ^ g_sync.flags) & kPortFlags) != 0;
    // The old ports close before the new flags are copied in, and the new ones open only after the
    // whole state is set.
    if (portsChanged) CloseSyncPorts();
    // With no device present the flags are removed from the image itself, so they stay off in
    // later loads until set again.
    if ((img->flags & (SYF_MTC_IN | SYF_MC_IN | SYF_MEDIA_IN)) && MidiInDeviceCount() == 0)
        img->flags &= ~(SYF_MTC_IN | SYF_MC_IN | SYF_MEDIA_IN);
    if ((img->flags & (SYF_MC_OUT | SYF_MTC_OUT)) && MidiOutDeviceCount() == 0) img->flags &= ~(SYF_MC_OUT | SYF_MTC_OUT);
    SyncState& s = g_sync;
    s.syncProject = pi;
    s.flags = img->flags;
    s.lastTimeCodeMs = img->lastTimeCodeMs;
    // The start time code and chase start belong to a running chase, not to the stored settings,
    // so they start afresh.
    s.startTimeCode = 0;
    s.chaseStartMs = 0.0;
    s.offsetMs = img->offsetMs;
    s.offsetCorrectionMs = img->offsetCorrectionMs;
    s.clockCount = img->clockCount;
    s.reserved = img->reserved;
    s.preloadMs = img->preloadMs;
    s.preloadClocks = img->preloadClocks;
    // A stored tempo of 0 would divide the song position and preload arithmetic by
    // zero: it is taken as the 120 BPM the dialog shows for it.
    s.inputBpm = EffectiveBpm(img->inputBpm);
    s.clockResolution = img->clockResolution;
    // A zero type, as in a new image, keeps the type that was in force before.
    if (img->frameRateType != 0) s.frameRateType = img->frameRateType;
    s.fx = EffectiveFx(img->fx);
    s.fx2 = EffectiveFx(img->fx2);
    s.startPositionSamples = img->startPositionSamples;
    s.frameRateIndex = img->frameRateIndex;
    s.outputBpm = img->outputBpm;
    s.preRollFrames = img->preRollFrames;
    s.syncVelocity = img->syncVelocity;
    s.lastNoticeTime = img->lastNoticeTime;
    // Needs the new offsetMs from above; the image then receives the sample value for this
    // project's rate.
    RefreshSyncOffsetSamples(pi);
    img->offsetSamples = s.offsetSamples;
    PublishSyncFlags();
    if (portsChanged) OpenSyncPorts(pi);
    return OpenMmcPorts();
}

// Copies the live state into pi's image, whichever project it was loaded from, and does not change
// syncProject. A new stored field must be added here and in LoadProjectSync.
void StoreProjectSync(ProjektInfo* pi) {
    ProjectSyncImage* img = GetProjectSyncImage(pi, true);
    if (!img) return;
    const SyncState& s = g_sync;
    img->flags = s.flags;
    img->lastTimeCodeMs = s.lastTimeCodeMs;
    img->offsetMs = s.offsetMs;
    img->offsetCorrectionMs = s.offsetCorrectionMs;
    img->clockCount = s.clockCount;
    img->reserved = s.reserved;
    img->preloadMs = s.preloadMs;
    img->preloadClocks = s.preloadClocks;
    img->inputBpm = s.inputBpm;
    img->clockResolution = s.clockResolution;
    img->frameRateType = s.frameRateType;
    img->fx = s.fx;
    img->fx2 = s.fx2;
    img->startPositionSamples = s.startPositionSamples;
    img->frameRateIndex = s.frameRateIndex;
    img->outputBpm = s.outputBpm;
    img->preRollFrames = s.preRollFrames;
    img->syncVelocity = s.syncVelocity;
    img->lastNoticeTime = s.lastNoticeTime;
    RefreshSyncOffsetSamples(pi);
    img->offsetSamples = g_sync.offsetSamples;
}

// The running and armed marks are dropped and the timer is stopped before the devices close. The
// configuration flags remain, so OpenSyncPorts can open the same ports again.
void CloseSyncPorts() {
    SyncState& s = g_sync;
    s.flags &= ~(SYF_TC_RUNNING | SYF_TC_ARMED);
    StopSyncTimer();
    CloseSyncOutputs();
    CloseSyncInputs();
    CloseMmcPorts();
    PublishSyncFlags();
}

namespace {
int32_t g_clockInOpen = -1, g_mtcInOpen = -1;
// The output device opened in each sync output slot (-1 none): only what was opened
// here is closed here, so a device that other parts of the program use stays open.
int32_t g_outOpen[2] = {-1, -1};

// Slot 0 is MIDI clock, slot 1 time code. A device already open in the slot is kept; a different
// one is closed first. The slot is emptied before the attempt, so a failure leaves it at -1.
bool OpenOutputSlot(int32_t device, int32_t slot) {
    if (g_outOpen[slot] == device) return true;
    if (g_outOpen[slot] >= 0) CloseSyncOutput(g_outOpen[slot], slot);
    g_outOpen[slot] = -1;
    if (OpenSyncOutput(device, slot) != 0) {
        ReportDevice(device);
        return false;
    }
    g_outOpen[slot] = device;
    return true;
}

// The slot is written only after a successful open, so a failed device is not closed later. The
// top bit added to the number tells ReportDevice that it is an input.
bool OpenSyncInput(int32_t device, int32_t* slot) {
    if (OpenMidiInDevice(device, nullptr, MIDIIN_SYNC, nullptr) != 0) {
        ReportDevice(static_cast<int32_t>(static_cast<uint32_t>(device) | 0x80000000u));
        return false;
    }
    *slot = device;
    StartMidiInDevice(device, 0, 1);
    return true;
}
}  // namespace

void CloseSyncOutputs() {
    for (int32_t slot = 0; slot < 2; ++slot) {
        if (g_outOpen[slot] >= 0) CloseSyncOutput(g_outOpen[slot], slot);
        g_outOpen[slot] = -1;
    }
}

void CloseSyncInputs() {
    // Loops over pointers so that the slots themselves are reset. Clock and time code are closed
    // separately, matching their separate opens even when both use one device.
    for (int32_t* slot : {&g_clockInOpen, &g_mtcInOpen}) {
        if (*slot < 0) continue;
        StopMidiInDevice(*slot, 1);
        CloseMidiInDevice(*slot, MIDIIN_SYNC);
        *slot = -1;
    }
}

// Stops at the first device that fails and returns 0; ports opened before it stay open until
// CloseSyncPorts, and the MMC ports are not tried.
int OpenSyncPorts(ProjektInfo* pi) {
    SyncState& s = g_sync;
    const int32_t rate = pi ? SyncRate(pi) : 44100;
    PublishSyncFlags();
    if (s.flags & SYF_MC_OUT) {
        if (!OpenOutputSlot(s.midiClockOutDevice, 0)) return 0;
        StartSyncTimer(0, 4);
    }
    if (s.flags & SYF_MTC_OUT) {
        if (!OpenOutputSlot(s.mtcOutDevice, 1)) return 0;
        StartSyncTimer(0, 4);
    }
    if (s.flags & SYF_MC_IN) {
        // An input already open is kept even if the device number has changed; the inputs must be
        // closed first for a new number to take effect. The parameters below are still refreshed.
        if (g_clockInOpen < 0 && !OpenSyncInput(s.midiClockInDevice, &g_clockInOpen)) return 0;
        SetMidiSyncParams(MSYNC_FOLLOW_CLOCK, rate, EffectiveBpm(s.inputBpm), s.frameRateType, s.preloadClocks,
                          ChaseVelocity(), 0);
    }
    if (s.flags & SYF_MTC_IN) {
        // With SYF_APP_IN no MIDI device is opened, yet the follower is still set up for time
        // code, here with the offset and no preload.
        if (!(s.flags & SYF_APP_IN) && g_mtcInOpen < 0 && !OpenSyncInput(s.mtcInDevice, &g_mtcInOpen)) return 0;
        SetMidiSyncParams(MSYNC_FOLLOW_MTC, rate, EffectiveBpm(s.inputBpm), s.frameRateType, 0, ChaseVelocity(),
                          s.offsetMs);
    }
    OpenMmcPorts();
    return 1;
}

bool IsSyncConfigured(ProjektInfo* pi) {
    uint32_t f = g_sync.flags;
    // A virtual project is judged by its own image, and one without an image has no flags; other
    // projects use the live state.
    if (IsVirtualProject(pi)) {
        ProjectSyncImage* img = GetProjectSyncImage(pi, false);
        f = img ? img->flags : 0;
    }
    // This mask is not kPortFlags: it lacks 0x2000 and adds 0x78000.
    bool r = (f & 0x78903) != 0;
    const uint32_t f3 = GetEngineSettings().Flags3;
    // Machine control counts when the option is on and its port is really open, whatever the
    // project's own flags say.
    if ((f3 & OPT_FLAGS3_MMC_SLAVE) && (g_runFlags & RUN_MMC_IN_OPEN)) r = true;
    if ((f3 & (OPT_FLAGS3_MMC_MASTER | OPT_FLAGS3_MMC_REMOTE)) && (g_runFlags & RUN_MMC_OUT_OPEN)) r = true;
    return r;
}

void ResetSyncState() {
    // Closing comes first because it needs the state that is wiped next. Installed hooks are left
    // in place.
    CloseSyncPorts();
    std::memset(static_cast<void*>(&g_sync), 0, sizeof g_sync);
    // Zeroing would leave no frame rate type, and LoadProjectSync keeps the current one for images
    // that have none, so a usable default is set.
    g_sync.frameRateType = SMPTE_TYPE_25;
    g_images.clear();
    g_options = SyncOptions{};
    g_runFlags = 0;
    for (auto& t : g_lastStatus) t.clear();
    ResetMachineControl();
    PublishSyncFlags();
}
