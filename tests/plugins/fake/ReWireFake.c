/* A ReWire library stand-in for the host tests: one device ("Fake Device", two
   channels) that writes 0.25 to the channels it is given. QOR_FAKE_REWIRE steers it:
   "other" another mixer is open, "play" / "stop" the device asks for play / stop on
   every drive, "busy" closing is never allowed, "nodevice" opening the device fails. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Answers the ReWire calls of a host with fixed results and keeps what the last drive was given.
   The host opens the library, asks for the device's info, opens the device for a handle and then
   drives it block by block; each drive fills the buffers and may hand back one transport event.
   The structs are shared with the host by pointer, so their layout must agree with the host's. The
   mode is read from the environment at each call, while the recorded values live in statics that
   nothing here resets. */
typedef struct { uint16_t type, reserved; int32_t values[5]; } RwEvent;
typedef struct { char name[32]; int32_t channels; char channelNames[64][32]; int32_t maxEvents; } RwDeviceInfo;
/* The 8 words of channelBits give 256 bits, as many as there are buffers. A null buffer is a
   channel to be left alone. */
typedef struct {
    RwEvent* events; int32_t eventCount; uint32_t channelBits[8]; float* buffers[256]; int32_t frames, playMode,
    songPosition, tempo, signatureNumerator, signatureDenominator, loopStart, loopEnd, loopOn;
} RwDriveIn;
/* The events array belongs to the host, with room for maxEvents entries. */
typedef struct { RwEvent* events; int32_t maxEvents, eventCount; uint32_t servedBits[8]; } RwDriveOut;

/* A match anywhere in the variable counts, so one value can switch on several modes; an unset
   variable switches on none. */
static int Mode(const char* m) {
    const char* v = getenv("QOR_FAKE_REWIRE");
    return v && strstr(v, m) != NULL;
}
/* Only its address is used, as the device handle. */
static int g_device = 1;
/* -1 tells that no drive has happened yet. */
static int32_t g_lastSongPosition = -1, g_drives = 0, g_lastEvents = 0;

/* 0 means opened; the host reports 7 as another mixer already running. */
int32_t RWM2OpenImp(int32_t rate, int32_t maxFrames) { (void)rate; (void)maxFrames; return Mode("other") ? 7 : 0; }
int32_t RWM2IsCloseOKImp(void) { return Mode("busy") ? 0 : 1; }
int32_t RWM2CloseImp(void) { return 0; }
int32_t RWM2GetDeviceCountImp(int32_t* count) { *count = 1; return 0; }
int32_t RWM2GetDeviceInfoImp(int32_t index, RwDeviceInfo* info) {
    (void)index;
    /* Leaves the unused channel names empty and every string terminated. */
    memset(info, 0, sizeof *info);
    strcpy(info->name, "Fake Device");
    info->channels = 2;
    strcpy(info->channelNames[0], "Left");
    strcpy(info->channelNames[1], "Right");
    info->maxEvents = 16;
    return 0;
}
int32_t RWM2GetDeviceInfoByHandleImp(void* handle, RwDeviceInfo* info) { (void)handle; return RWM2GetDeviceInfoImp(0, info); }
int32_t RWM2OpenDeviceImp(int32_t index, void** handle) {
    (void)index;
    /* On failure the handle is left unwritten. */
    if (Mode("nodevice")) return 1;
    *handle = &g_device;
    return 0;
}
int32_t RWM2IsCloseDeviceOKImp(void* handle) { (void)handle; return 1; }
int32_t RWM2CloseDeviceImp(void* handle) { (void)handle; return 0; }
int32_t RWM2DriveAudioImp(void* handle, const RwDriveIn* in, RwDriveOut* out) {
    (void)handle;
    ++g_drives;
    g_lastSongPosition = in->songPosition;
    g_lastEvents = in->eventCount;
    for (int c = 0; c < 2; ++c)
        if (in->buffers[c]) {
            for (int i = 0; i < in->frames; ++i) in->buffers[c][i] = 0.25f;
            /* Bits are only added, channel 0 giving 1 and channel 1 giving 2, so 3 when both are
               served; clearing them between drives is up to the host. */
            out->servedBits[0] |= 1u << c;
        }
    /* Without room for an event nothing is written, and eventCount stays as the host set it. */
    if ((Mode("play") || Mode("stop")) && out->maxEvents > 0) {
        memset(&out->events[0], 0, sizeof out->events[0]);
        /* Play wins if the mode names both. */
        out->events[0].type = Mode("play") ? 15 : 16;
        out->eventCount = 1;
    }
    /* A drive reports success with 1, where the open and info calls use 0. */
    return 1;
}
void RWM2IdleImp(void) {}
int32_t RWM2LaunchPanelAppImp(void* h) { (void)h; return 0; }
int32_t RWM2IsPanelAppLaunchedImp(void* h) { (void)h; return 0; }
int32_t RWM2QuitPanelAppImp(void* h) { (void)h; return 0; }
/* This call and the four info calls after it return 0 and leave the caller's struct unwritten. */
int32_t RWM2GetEventInfoImp(void* h, int32_t i, void* o) { (void)h; (void)i; (void)o; return 0; }
int32_t RWM2GetEventBusInfoImp(void* h, int32_t i, void* o) { (void)h; (void)i; (void)o; return 0; }
int32_t RWM2GetEventChannelInfoImp(void* h, int32_t i, void* o) { (void)h; (void)i; (void)o; return 0; }
int32_t RWM2GetControllerInfoImp(void* h, int32_t i, void* o) { (void)h; (void)i; (void)o; return 0; }
int32_t RWM2GetNoteInfoImp(void* h, int32_t i, void* o) { (void)h; (void)i; (void)o; return 0; }
int32_t RWM2SetAudioInfoImp(int32_t rate, int32_t maxFrames) { (void)rate; (void)maxFrames; return 0; }

/* What the last drive received, for the tests. */
int32_t FakeReWireLastSongPosition(void) { return g_lastSongPosition; }
/* Counts from the loading of the library, over all tests in the process that share it. */
int32_t FakeReWireDrives(void) { return g_drives; }
int32_t FakeReWireLastEvents(void) { return g_lastEvents; }
