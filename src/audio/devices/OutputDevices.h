// The ordered list of output devices (wave devices with the stereo pairs of
// split multichannel cards, or the channel pairs of the low-latency driver):
// device descriptions, the user's order, hidden flags and display names with
// their settings storage, positions mapped to driver devices, device names,
// the output unit of a device or track, and the small play-state and track
// routing operations beside them.
#pragma once

#include <cstddef>

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct AudioOutUnit;

struct AudioDeviceInfo {
    uint32_t adi_Hidden;   // bit 0: not listed
    int32_t adi_Position;  // the user's 1-based place; 0 or less = at the end
    char adi_Name[128];    // display name; empty = the driver's name
    uint32_t adi_Split;    // 1 multichannel device with pairs, 2 a pair device, 4 opened shared
    int32_t adi_ExtraPairs;
    int32_t adi_Linked;  // multichannel device: its first pair; pair: its real device
};
constexpr uint32_t ADI_MULTICHANNEL = 1, ADI_PAIR = 2, ADI_SHARED = 4;

constexpr int kMaxDevices = 128;
struct DeviceTable {
    AudioDeviceInfo dt_Devices[kMaxDevices];
    int32_t dt_Order[kMaxDevices];  // device numbers by list position, -1 free
    int32_t dt_Count;               // listed devices
    int32_t dt_PairCount;           // low-latency tables: the driver's channel pairs
};
enum DeviceTableType { kWaveOutTable = 0, kWaveInTable = 1, kAsioOutTable = 2, kAsioInTable = 3 };
DeviceTable* GetDeviceTable(int type);
void ClearDeviceTables();

// Real and pair device counts of the wave layer (kept in GlobalInfo when it exists).
int32_t RealOutputDeviceCount();
int32_t PairOutputDeviceCount();
int32_t RealInputDeviceCount();
int32_t PairInputDeviceCount();
void SetPairDeviceCounts(int32_t outPairs, int32_t inPairs);
// Counts the real devices of both directions afresh (engine start-up).
void CountAudioDevices(int32_t* waveIn, int32_t* waveOut);

// Whether the low-latency driver is the audio system (Flags4 bit 0x20000) and its name.
bool IsAsioMode();
std::string& AsioDriverName();

void BuildOutputDeviceList();
// An ASIO table of `pairs` channel pairs: at most 128 kept, only the first 4 listed
// when there are more (the rest hidden), the order the pairs' own.
void ListAsioDevicePairs(DeviceTable& t, int32_t pairs);
int GetNumOutputDevices();
int GetNumAudioOutDevices();
int GetNumAudioInDevices();
int MapOutputDevice(int position);
AudioDeviceInfo* GetOutputDeviceInfo(int device);
int IsInList(int32_t key, const int32_t* list, int32_t count);
int IndexInList(int32_t key, const int32_t* list, int32_t count);
// Writes the name of a listed position (flags 1: with the driver's channel
// name, 2: left channel, 4: right channel); returns the stored display name
// when there is one, else null.
const char* GetAudioOutDeviceName(int position, char* out, int size, uint32_t flags);
// Turns a pair name ("... (3+4)") into the name of one channel.
void FormatMonoChannelName(char* name, int size, int right);
int OrderDeviceList(int32_t* order, AudioDeviceInfo* table, int32_t count, int includeHidden);
int CopyOrderedDeviceTable(AudioDeviceInfo* table, int32_t* order, int32_t count, int asio);
void ApplyOrderedDeviceTable(const AudioDeviceInfo* table, const int32_t* order, int32_t count, int asio);

// Settings storage (sections "AudioOut", "AudioIn", "AsioOut <driver>", "AsioIn <driver>").
void SetDeviceSettingsFile(const std::string& localPath);
void SaveDeviceTable(int type, const AudioDeviceInfo* table, int32_t count);
void LoadDeviceTable(int type, AudioDeviceInfo* table);
void SaveOutputDeviceTables(int asioOnly);
void LoadOutputDeviceTables();

// Units.
extern int32_t MultiDeviceMode;
AudioOutUnit* UnitAtPosition(int position);
AudioOutUnit* UnitOfOutputDevice(int device);  // the unit whose position lists the device
AudioOutUnit* GetOutputUnitForDevice(int device);
AudioOutUnit* GetOutputUnit(ProjektInfo* pi);
AudioOutUnit* GetOpenUnitForOutput(int position);
int IsOutputOpen(int position);
int IsOutputUsed(ProjektInfo* pi, int position, int fromUnits);
AudioOutUnit* GetTrackOutputUnit(ProjektInfo* pi, SampleInfo* track);
int TrackPlaysOnUnit(ProjektInfo* pi, SampleInfo* track, int position);
int SetPlaybackDevice(int position, ProjektInfo* pi, BusRecord* bus);
void SetMultiDeviceMode(ProjektInfo* pi);

// What following the play cursor depends on (view state).
struct FollowState {
    uint32_t ScrollOptions = 1;   // bit 0: following is on
    uint32_t ScrollOptions2 = 0;  // 0x8000: also when zoomed in below one second
    bool (*mouseHeldInView)() = nullptr;
    uint32_t (*msSinceManualViewChange)() = nullptr;
};
FollowState& GetFollowState();
int ShouldFollowPlayback(ProjektInfo* pi);
int SelectPlayBufferSize(ProjektInfo* pi);
void SetProjektSampleRate(ProjektInfo* pi, int32_t rate);
int32_t GetProjektSampleRate(ProjektInfo* pi);

// Track routing (si_BusFlags: 0x1 feeds a bus, 0x2 bus, 0x4 AUX return, 0x400
// cached surround answer, 0x800 surround master bus).
constexpr uint32_t ROUTE_TO_BUS = 0x1, ROUTE_BUS = 0x2, ROUTE_AUX = 0x4, ROUTE_SURROUND_CACHED = 0x400,
                   ROUTE_SURROUND_MASTER = 0x800;
// An extra mixer channel of a track (one per surround speaker beyond the first),
// a node of si_ChannelList.
// It has the layout of the project records' TrackChannel, which is what the list holds.
struct ExtraChannel {
    EngineNode node;
    int32_t ec_Index;  // 1 for the first further channel
    MixChannel ec_Channel;
};
static_assert(offsetof(ExtraChannel, ec_Channel) == offsetof(TrackChannel, tch_Channel));
int32_t GetTrackSubmixNumber(ProjektInfo* pi, SampleInfo* track);
int32_t GetTrackOutputTarget(SampleInfo* track);
int TrackIsBusOrAux(SampleInfo* track);
int32_t CountFlaggedTracksAfter(ProjektInfo* pi, int32_t index);
int32_t CountTracksWithFlags(ProjektInfo* pi, uint32_t mask);
int32_t NextAuxNumber(ProjektInfo* pi, SampleInfo* track);
int32_t NextBusNumber(ProjektInfo* pi, SampleInfo* track);
int TrackSendsToBus(SampleInfo* track, SampleInfo* busTrack);
int HasExtraChannels(SampleInfo* track);
MixChannel* GetTrackChannel(ProjektInfo* pi, SampleInfo* track, int32_t n);
SampleInfo* FindSurroundAuxBus(ProjektInfo* pi);
int IsSurroundTrack(ProjektInfo* pi, SampleInfo* track, int useCache);
int RenumberBusTargets(ProjektInfo* pi, int32_t a, int32_t b, uint32_t flags);
