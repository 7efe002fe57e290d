// The mixer window: its binding to a virtual project, the project's mixer record
// (a control tree built from the skin's layout values), the strips of the tracks,
// scrolling, and the strip controls' handlers.
#include "mixer/MixerWindow.h"

#include "mixer/effects/EffectRouting.h"
#include "mixer/strips/MixerControlStates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/devices/AsioMonitor.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "engine/signal/Surround.h"
#include "audio/render/RenderMeters.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/ChangeNotify.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/strips/MixerMeters.h"
#include "mixer/MixerHooks.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/routing/MatrixWindow.h"
#include "mixer/TransportConsole.h"
#include "mixer/routing/MixerSetup.h"
#include "mixer/routing/MixerSolo.h"
#include "mixer/strips/MixerSnapshots.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/strips/StripLevels.h"
#include "view/heads/TrackStateBits.h"
#include "mixer/surround/StereoPanner.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/os/files/Text.h"
#include "platform/os/threads/Clock.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "ui/skin/MixerLayout.h"
#include "ui/skin/SkinBitmap.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"
#include "storage/project/MixerImages.h"

namespace pw = plat::win;

// The six-channel surround master track of a project (project file code).
SampleInfo* FindSurroundMasterTrack(ProjektInfo* pi);

namespace {
constexpr const char* kMixerSkinFile = "mixer.ini";
constexpr int32_t kMixerKey = 1;
// The group id of a track's strip container.
constexpr int32_t kTrackStripContainer = 704;
// The option "Shift+click in the mixer behaves in the older way" (Shift alone is exclusive).
constexpr int32_t kOldShiftClickOption = 63;
constexpr int32_t kButtonText = pg::RGB(225, 228, 236);
// The visual groups the relayout shows by routing: the pan knob (plain tracks) and
// the surround pan display (surround-panned tracks).
constexpr int32_t kPanKnobGroup = 4, kSurroundDisplayGroup = 5;
// The pan knob's mark: plain, and while the track has stereo pan settings.
constexpr int32_t kPanKnobColour = pg::RGB(250, 200, 60), kPanKnobMarkedColour = pg::RGB(90, 190, 250);
constexpr int32_t kMeterUpperUnlit = pg::RGB(72, 64, 24);
constexpr int32_t kResetFxText = 31;  // "Reset FX": the button and its question's first choice
constexpr int32_t kSurroundPresetContext = 4, kMixerPresetContext = 3;
// The preset popups of the track presets (".trk") and, with the mixer-wide channel as
// its parameter, of the mixer presets (".mix").
constexpr int32_t kTrackPresetContext = 38, kMixerWideChannel = 0xffff;
// The hidden-section flag of each band and the band's visual group.
constexpr std::pair<uint32_t, int32_t> kBandFlags[] = {{0x2u, 1}, {0x4u, 2}, {0x2000u, 6},
                                                      {0x4000u, 7}, {0x8000u, 8}, {0x10000u, 9}};

// Stored mute and solo bits of the track state, working bits of the channel.
constexpr uint32_t kStoredMute = 0x1, kStoredSolo = 0x4;
constexpr uint32_t kWorkMute = 0x2, kWorkSolo = 0x4, kWorkAudible = 0x40;
// The keys of the knobs' film strips among the shared keyed images.
constexpr int32_t kFilmPan = 1, kFilmEqGain = 2, kFilmDynamics = 3, kFilmDelay = 4, kFilmAux = 5, kFilmEqFrequency = 6;

ProjektInfo* g_MixerProject = nullptr;
pw::HWND g_MixerHwnd = nullptr;
pw::RECT g_LastRect{-1, -1, -1, -1};
// The last client width the layout was made for, and whether the user is dragging or
// sizing the window by its frame.
int32_t g_LastClientWidth = -1;
bool g_SizeMoving = false;
SctrlWindow g_Entry;
bool g_Inited = false;
std::map<const ProjektInfo*, std::array<MixerViewSlot, kMixerViewSlots>> g_Views;
bool g_Building = false;
// A new project's mixer being set up: its changes make no undo copy.
bool g_NoUndo = false;

// The help texts and skin names of the controls built here.
const SkinNameTable kMixerTable[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},
    {kVolumeFader, 1, "VOLUME_FADER", "Volume", 748, "Vol", "dB", 0, nullptr},
    {kPanKnob, 1, "PAN_KNOB", "Pan", 749, "Pan", "dB", 0, nullptr},
    {kMuteButton, 1, "MUTE_BUTTON", "Mute", 640, "Mute", "", 0, nullptr},
    {kSoloButton, 1, "SOLO_BUTTON", "Solo", 636, "Solo", "", 0, nullptr},
    {kTrackLinkButton, 1, "TRACKLINK_BUTTON", "Link", 700, "Link", "", 0, nullptr},
    {kTrackInfoButton, 1, "TRACKINFO_BUTTON", "Info", 701, "", "", 0, nullptr},
    {kTrackInfo2Button, 1, "TRACKINFO2_BUTTON", "Info", 701, "", "", 0, nullptr},
    {kTrackInputButton, 1, "TRACKINPUT_BUTTON", "Input", 0, "", "", 0, nullptr},
    {kTrackInput2Button, 1, "TRACKINPUT2_BUTTON", "Input", 0, "", "", 0, nullptr},
    {kTrackOutputButton, 1, "TRACKDEST_BUTTON", "Info", 892, "", "", 0, nullptr},
    {kPlayButton, 1, "PLAY_BUTTON", "Play/Stop", 863, "", "", 0, nullptr},
    {kRecordAutoButton, 1, "RECORDAUTO_BUTTON", "Automation", 697, "", "", 0, nullptr},
    {kMuteStateButton, 1, "MUTESTATE_BUTTON", "Mute State", 894, "", "", 0, nullptr},
    {kSoloStateButton, 1, "SOLOSTATE_BUTTON", "Solo State", 895, "", "", 0, nullptr},
    {kScrollLeft, 1, "SCROLL_LEFT", "", 0, "", "", 0, nullptr},
    {kScrollRight, 1, "SCROLL_RIGHT", "", 0, "", "", 0, nullptr},
    {kStaticPan, 1, "STATICTEXT_PAN", "", 0, "", "", 0, nullptr},
    {kStaticVolume, 1, "STATICTEXT_VOLUME", "", 0, "", "", 0, nullptr},
    {kStaticMute, 1, "STATICTEXT_MUTE", "", 0, "", "", 0, nullptr},
    {kStaticSolo, 1, "STATICTEXT_SOLO", "", 0, "", "", 0, nullptr},
    {kStaticDirx, 1, "STATICTEXT_DIRX", "", 0, "", "", 0, nullptr},
    {kStaticAuto, 1, "STATICTEXT_AUTO", "", 0, "", "", 0, nullptr},
    {kStaticEq, 1, "STATICTEXT_EQ", "", 0, "", "", 0, nullptr},
    {kStaticDelay, 1, "STATICTEXT_DELAY", "", 0, "", "", 0, nullptr},
    {kEqKnob, 4, "EQ_KNOB", "Equalizer", 693, "EQ", "dB", 0, nullptr},
    {kEqFreqKnob, 4, "EQFREQ_KNOB", "Equalizer", 693, "EQ", "Hz", 0, nullptr},
    {kDelayKnob, 1, "DELAY_KNOB", "Delay", 694, "Delay", "%", 0, nullptr},
    {kDynKnob, 1, "DYN_KNOB", "Dynamics", 692, "Dyn", "", 0, nullptr},
    {kDistKnob, 1, "DIST_KNOB", "Distortion", 692, "Dist", "", 0, nullptr},
    {kAuxKnob, 4, "AUX_KNOB", "AUX", 691, "AUX", "dB", 0, nullptr},
    {kAuxDestButton, 4, "AUX_DEST", "AUX", 691, "", "dB", 0, nullptr},
    {kAuxRoutingButton, 1, "AUXROUTING_BUTTON", "Info", 891, "", "", 0, nullptr},
    {kMasterVolumeFader, 2, "MASTER_VOLUME_FADER", "Master Volume%s", 702, "Master", "dB", 0, nullptr},
    {kMasterLinkButton, 1, "MASTER_TRACKLINK_BUTTON", "Master Link", 0, "", "", 0, nullptr},
    {kFxMuteButton, 1, "FXMUTE_BUTTON", "FX Mute", 716, "", "", 0, nullptr},
    {kFxResetButton, 1, "FXRESET_BUTTON", "FX Reset", 718, "", "", 0, nullptr},
    {kEqResetButton, 1, "EQRESET_BUTTON", "EQ Reset", 900, "", "", 0, nullptr},
    {kMasterNormButton, 1, "MASTER_NORM_BUTTON", "Master Normalize", 0, "Norm", "", 0, nullptr},
    {kMasterFftButton, 1, "MASTER_FFT_BUTTON", "Master FFT Filter\n\nclick right to edit", 0, "FFT", "", 0, nullptr},
    {kMasterFftEdit, 1, "MASTER_FFT_EDIT", "Master FFT Filter\n\nclick right to edit", 0, "Edit", "", 0, nullptr},
    {kMasterEqButton, 1, "MASTER_EQ_BUTTON", "Master Equalizer%s\n\nclick right to edit", 0, "EQ", "", 0, nullptr},
    {kStaticMasterEq, 1, "STATICTEXT_MASTEREQ", "", 0, "", "", 0, nullptr},
    {kStaticMasterFft, 1, "STATICTEXT_MASTERFFT", "", 0, "", "", 0, nullptr},
    {kMixerSetupButton, 1, "MIXER_SETUP", "Mixer Setup", 0, "", "", 0, nullptr},
    {kClipButton, 1, "CLIP_BUTTON", "Clipping Display/Peak Reset", 699, "", "", 0, nullptr},
    {kPeakDisplay, 2, "PEAK_DISPLAY", "", 0, "", "dB", 0, nullptr},
    {kSnapshotButton, kVisibleSnapshots, "SNAPSHOT_BUTTON", "Snapshots", 888, "", "", 0, nullptr},
    {kEqButton, 1, "EQ_BUTTON", "EQ", 693, "EQ", "", 0, nullptr},
    {kDynButton, 1, "DYN_BUTTON", "Dynamics", 692, "Dyn", "", 0, nullptr},
    {kDistButton, 1, "DIST_BUTTON", "Distortion", 0, "Dist", "", 0, nullptr},
    {kDelayButton, 1, "DELAY_BUTTON", "Delay", 694, "Delay", "", 0, nullptr},
    {kDirxButton, 1, "DIRX_BUTTON", "DirectX PlugIn", 698, "DirX", "", 0, nullptr},
    {kTrackFxPageButton, 1, "TRACKFXPAGE_BUTTON", "Sound FX", 0, "FX", "", 0, nullptr},
    {kAutoButton, 1, "AUTO_BUTTON", "Automation", 697, "Auto", "", 0, nullptr},
    {kTrackRoutingButton, 1, "TRACKROUTING_BUTTON", "Info", 891, "", "", 0, nullptr},
    {kTrackMonitoringButton, 1, "TRACKMONITORING_BUTTON", "Monitoring", 0, "", "", 0, nullptr},
    {kGroupHead, 1, "GROUP_HEAD", "", 0, "", "", 0, nullptr},
    {kGroupTracks, 1, "GROUP_TRACKS", "", 0, "", "", 0, nullptr},
    {kGroupMaster, 1, "GROUP_MASTER", "", 0, "", "", 0, nullptr},
    {kGroupMasterStrip, 1, "GROUP_MASTER", "", 0, "", "", 0, nullptr},
    {kGroupTail, 1, "GROUP_TAIL", "", 0, "", "", 0, nullptr},
    {kSurroundVolumeFader, kSurroundColumns, "SURROUND_VOLUME_FADER", "Surround Volume", 0, "", "dB", 0, nullptr},
    {kSurroundLimiterKnob, kSurroundColumns, "SURROUND_LIMITER_KNOB", "Surround Limiter", 0, "", "", 0, nullptr},
    {kSurroundEqKnob, 24, "SURROUND_EQ_KNOB", "Surround EQ", 0, "", "dB", 0, nullptr},
    {kSurroundDelayKnob, kSurroundColumns, "SURROUND_DELAY_KNOB", "Surround Delay", 0, "", "", 0, nullptr},
    {kSurroundLinkButton, 1, "SURROUND_LINK_BUTTON", "Surround Link", 0, "Link", "", 0, nullptr},
    {kSurroundInfoButton, 1, "SURROUND_INFO_BUTTON", "Surround Info/Devices", 0, "?", "", 0, nullptr},
    {kSurroundNormButton, 1, "SURROUND_NORM_BUTTON", "Surround Normalize", 0, "Norm", "", 0, nullptr},
    {kSurroundFftButton, 1, "SURROUND_FFT_BUTTON", "Surround FFT Filter", 0, "FFT", "", 0, nullptr},
    {kSurroundDirxButton, 4, "SURROUND_DIRX_BUTTON", "Surround DirectX / VST PlugIn", 0, "DirX", "", 0, nullptr},
    {kSurroundSoloButton, kSurroundColumns, "SURROUND_SOLO_BUTTON", "Surround Solo", 0, "Solo", "", 0, nullptr},
    {kSurroundPeakMeter, kSurroundColumns, "SURROUND_PEAKMETER", "Surround Peak Meter", 0, "", "", 0, nullptr},
    {kStaticSurTrack, kSurroundColumns, "STATICTEXT_SURTRACK", "", 0, "", "", 0, nullptr},
    {kGroupSurround, 1, "GROUP_SURROUND", "", 0, "", "", 0, nullptr},
    // The strip controls placed by the skin by id (273 and 308 are skin entries only).
    {kDynThreshKnob, 1, "DYNTHRESH_KNOB", "Dynamics", 692, "", "dB", 0, nullptr},
    {kDelayLenKnob, 1, "DELAYLEN_KNOB", "Delay", 694, "", "ms", 0, nullptr},
    {207, 1, "GAIN_FADER", "Gain", 893, "", "dB", 0, nullptr},
    {273, 1, "TRACKBOUNCING_BUTTON", "Info", 701, "", "", 0, nullptr},
    {283, 8, "TRACK_PLUGINSLOT", "Track Plugin", 698, "", "", 0, nullptr},
    {284, 8, "TRACK_PLUGINSLOT_MENU", "Track Plugin", 698, "", "", 0, nullptr},
    {308, 1, "TRACKLINK2_BUTTON", "Crossfade", 700, "", "", 0, nullptr},
    {206, 1, "SURPAN_DISPLAY", "Surround Pan Display", 0, "", "", 0, nullptr},
    {220, 2, "TRACK_PEAKMETER", "Peakmeter", 0, "", "", 0, nullptr},
    {kTrackPeakMeterType, 1, "TRACK_PEAKMETER_TYPE", "Peakmeter", 0, "", "", 0, nullptr},
    {286, 1, "HIDE_SUBCHANNELS", "Surround Channels", 0, "", "", 0, nullptr},
    // The master, tail and caption controls placed by the skin by id.
    {211, 2, "MASTER_AUX_KNOB", "Master AUX%s", 0, "", "", 0, nullptr},
    {212, 4, "MASTER_EQ_KNOB", "Master Equalizer%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {217, 4, "MASTER_EQFREQ_KNOB", "Master Equalizer%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {213, 1, "MASTER_FFT_KNOB", "Master FFT Filter%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {214, 1, "MASTER_STE_KNOB", "Master Stereo Enhancer%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {311, 1, "MASTER_DIRX_BUTTON", "Master DirectX / VST PlugIn%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {330, 1, "MASTER_DEHISSER_BUTTON", "Master Dehisser%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {331, 1, "MASTER_DEHISSER_EDIT", "Master Dehisser%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {314, 1, "MASTER_STE_BUTTON", "Master Stereo Enh.\n\nclick right to edit", 0, "", "", 0, nullptr},
    {315, 1, "MASTER_INFO_BUTTON", "Master Info/Devices", 0, "", "", 0, nullptr},
    {316, 2, "MASTER_AUXDIRX_BUTTON", "Master AUX DirectX", 0, "", "", 0, nullptr},
    {317, 2, "MASTER_AUXEXT_BUTTON", "Master AUX Extern", 0, "", "", 0, nullptr},
    {325, 1, "MASTER_DESTINATION", "", 0, "", "", 0, nullptr},
    {326, 1, "MASTER_ROUTING", "", 0, "", "", 0, nullptr},
    {433, 1, "MIXER_PRESET", "Mixer Preset", 0, "", "", 0, nullptr},
    {327, 1, "MASTER_BOUNCING", "", 0, "", "", 0, nullptr},
    {328, 1, "MASTER_MONO", "", 0, "", "", 0, nullptr},
    {329, 8, "MASTER_PLUGINSLOT", "Master DirectX / VST PlugIn%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {336, 8, "MASTER_PLUGINSLOT_MENU", "Master DirectX / VST PlugIn%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {215, 1, "MASTER_COMPRESS_KNOB", "", 0, "", "", 0, nullptr},
    {216, 1, "MASTER_LIMITER_KNOB", "", 0, "", "", 0, nullptr},
    {318, 1, "MASTER_COMPRESSOR_BUTTON", "Master MB Dynamics%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {332, 1, "MASTER_COMPRESSOR_EDIT", "Master MB Dynamics%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {319, 1, "MASTER_LIMTER_BUTTON", "Master Adv. Dynamics%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {333, 1, "MASTER_LIMTER_EDIT", "Master Adv. Dynamics%s\n\nclick right to edit", 0, "", "", 0, nullptr},
    {218, 1, "MASTER_DISTORTION_KNOB", "", 0, "", "", 0, nullptr},
    {334, 1, "MASTER_DISTORTION_BUTTON", "", 0, "", "", 0, nullptr},
    {335, 1, "MASTER_DISTORTION_EDIT", "", 0, "", "", 0, nullptr},
    {337, 1, "MASTER_AMPSIM_BUTTON", "", 0, "", "", 0, nullptr},
    {339, 1, "MASTER_VOCODER_BUTTON", "", 0, "", "", 0, nullptr},
    {221, 2, "MASTER_PEAKMETER", "", 0, "", "", 0, nullptr},
    {412, 4, "INPUTDB_RADIOBUTTON", "Input Attenuation", 0, "", "", 0, nullptr},
    {421, 1, "HIDEAUX_BUTTON", "Hide AUX", 0, "", "", 0, nullptr},
    {438, 1, "HIDEAUX2_BUTTON", "Hide AUX 2", 0, "", "", 0, nullptr},
    {422, 1, "HIDEFX_BUTTON", "Hide FX", 0, "", "", 0, nullptr},
    {439, 1, "HIDEFX2_BUTTON", "Hide FX 2", 0, "", "", 0, nullptr},
    {423, 1, "HIDETRACKS_BUTTON", "Hide Tracks", 0, "", "", 0, nullptr},
    {429, 1, "HIDEEQ_BUTTON", "Hide EQ", 0, "", "", 0, nullptr},
    {432, 1, "HIDEMASTER_BUTTON", "Hide Master", 0, "", "", 0, nullptr},
    {434, 1, "HIDEINPUT_BUTTON", "Hide Inputs", 0, "", "", 0, nullptr},
    {401, 1, "AUXMUTE_BUTTON", "AUX Mute", 0, "", "", 0, nullptr},
    {403, 1, "AUXRESET_BUTTON2", "AUX Reset", 717, "", "", 0, nullptr},
    {405, 1, "STEREORESET_BUTTON", "Stereo Reset", 719, "", "", 0, nullptr},
    {406, 1, "MONORESET_BUTTON", "Mono Reset", 720, "", "", 0, nullptr},
    {407, 1, "LOADSETUP_BUTTON", "Load Setup", 0, "", "", 0, nullptr},
    {408, 1, "SAVESETUP_BUTTON", "Save Setup", 0, "", "", 0, nullptr},
    {409, 1, "AUXINFO", "AUX Info", 0, "", "", 0, nullptr},
    {410, 1, "PEAKRESET", "Peak Reset", 0, "", "", 0, nullptr},
    {411, 1, "OSCI", "Oszi", 0, "", "", 0, nullptr},
    {413, 1, "HELP", "Help", 0, "", "", 0, nullptr},
    {424, 1, "MULTICARD_BUTTON", "Multicard", 0, "", "", 0, nullptr},
    {425, 1, "SURROUND_BUTTON", "Surround", 0, "", "", 0, nullptr},
    {430, 1, "GROUP_BUTTON", "Group", 0, "", "", 0, nullptr},
    {431, 1, "UNGROUP_BUTTON", "Ungroup", 0, "", "", 0, nullptr},
    {608, kVisibleSnapshots, "SNAPSHOT_NAME", "Snapshot Name", 889, "", "", 0, nullptr},
    {609, 4, "SNAPSHOT_SCREEN", "Snapshots", 890, "", "", 0, nullptr},
    {502, 1, "SCROLL_BAR", "Scroll", 0, "", "", 0, nullptr},
    {650, 1, "STATICTEXT_AUX1", "", 0, "", "", 0, nullptr},
    {651, 1, "STATICTEXT_AUX2", "", 0, "", "", 0, nullptr},
    {653, 1, "STATICTEXT_DYN", "", 0, "", "", 0, nullptr},
    {657, 1, "STATICTEXT_MASTERAUX", "", 0, "", "", 0, nullptr},
    {665, 2, "STATICTEXT_MASTERAUXDIRX", "", 0, "", "", 0, nullptr},
    {666, 2, "STATICTEXT_MASTERAUXEXT", "", 0, "", "", 0, nullptr},
    {658, 1, "STATICTEXT_MASTERCOMP", "", 0, "", "", 0, nullptr},
    {669, 1, "STATICTEXT_MASTERLIMITER", "", 0, "", "", 0, nullptr},
    {671, 1, "STATICTEXT_MASTERDEHISS", "", 0, "", "", 0, nullptr},
    {670, 1, "STATICTEXT_MASTERSTEREO", "", 0, "", "", 0, nullptr},
    {661, 1, "STATICTEXT_SURFILTER", "", 0, "", "", 0, nullptr},
    {662, 1, "STATICTEXT_SURSOLO", "", 0, "", "", 0, nullptr},
    {663, 1, "STATICTEXT_SURDIRX", "", 0, "", "", 0, nullptr},
    {667, 3, "STATICLINE_MASTER", "", 0, "", "", 0, nullptr},
    {222, 2, "STATICTEXT_PEAK", "", 0, "", "", 0, nullptr},
    {668, 1, "STATICTEXT_MASTERDIRX", "", 0, "", "", 0, nullptr},
    {0, 0, "", "", 0, "", "", 0, nullptr},
};

// Strip layout (relative to the strip; the strip is half a column wide in pair mode).
struct StripPlace {
    int32_t id, x, y, w, h;
};
// The strip in the framework's band order, top to bottom: the input row (record arm,
// input menu and monitoring) in a band of its own; the trim knob; the AUX band (its
// routing button, one row a send: the knob and the destination button); the effect band
// (the dynamics, distortion and delay knobs, the effect-insert slots, the effect
// switches, the EQ rows (gain knob left, frequency knob right, bands Lo, ML, Hi, MH from
// the top) and the EQ switch); then what is always shown: the DirX switch with the
// strip's number, the automation and routing switches, the pan knob, mute and solo, the
// fader with its value, the name and the output at the foot. Hiding a band moves
// everything below it up by the band's height ("input_height", "aux_height",
// "fx_height" and "eq_height" of the default skin: 22, 95, 103 and 127; the EQ rows are
// a band of their own below the effect band). The master's, the surround section's and
// the tail's top rows stand below the input band too and move up with it.
constexpr int32_t kBandInputHeight = 22, kTopRows = kBandInputHeight, kBandAuxTop = kTopRows + 48,
                  kBandAuxHeight = 95, kBandFxTop = kBandAuxTop + kBandAuxHeight, kBandFxHeight = 103,
                  kBandEqTop = kBandFxTop + kBandFxHeight, kBandEqHeight = 127, kBandsEnd = kBandEqTop + kBandEqHeight;
constexpr int32_t kFxKnobSize = 18, kTrimY = kTopRows + 24, kAuxTop = kBandAuxTop + 12, kAuxRow = 20,
                  kAuxKnobSize = 20, kDelayY = kBandFxTop + 5, kSlotTop = kDelayY + 22, kSlotRow = 18, kSlotRows = 2,
                  kFxSwitchTop = kSlotTop + kSlotRows * kSlotRow + 2, kSwitchRow = 18, kEqTop = kFxSwitchTop + 38,
                  kEqRow = 26, kEqKnobSize = 24, kEqSwitchY = kEqTop + 4 * kEqRow, kBelow = kBandsEnd - 13,
                  kFaderTop = kBelow + 128, kFaderHeight = 148, kFaderEnd = kFaderTop + kFaderHeight;
static_assert(kEqSwitchY + 16 <= kBandsEnd && kAuxTop + 4 * kAuxRow <= kBandFxTop && kBandsEnd + 1 < kBelow + 16);
static_assert(kFxSwitchTop + 2 * kSwitchRow <= kBandEqTop && kBandEqTop <= kEqTop);
// The master section's plug-in slots stand below its equalizer switch.
constexpr int32_t kMasterSlotTop = kBandFxTop + 91, kMasterSlotRows = 8, kMasterSlotRow = 17;
static_assert(kMasterSlotTop + kMasterSlotRows * kMasterSlotRow <= kBandsEnd);
// The tail's snapshot rows: the button (its number, lit when stored) and the name field.
constexpr int32_t kSnapshotButtonWidth = 20;
// The head's view slot buttons stand below the fader row, beside the output labels.
constexpr int32_t kViewSlotsHeadY = kFaderEnd + 2;
constexpr StripPlace kStripPlaces[] = {
    {kTrackInfoButton, 2, kFaderEnd + 17, 56, 15},
    {kTrackInputButton, 2, 4, 56, 16},
    {kDelayKnob, 40, kDelayY, kFxKnobSize, kFxKnobSize},
    {kPanKnob, 14, kBelow + 52, 32, 32},
    {kMuteButton, 2, kBelow + 104, 27, 16},
    {kSoloButton, 31, kBelow + 104, 27, 16},
    {kVolumeFader, 15, kFaderTop, 30, kFaderHeight},
    {kTrackPeakMeter, 47, kFaderTop, 5, kFaderHeight},
    {kTrackInfo2Button, 31, kBandsEnd + 3, 27, 14},
    {kTrackOutputButton, 2, kFaderEnd + 34, 56, 16},
};
constexpr int32_t kPanTextY = kBelow + 86, kFaderTextY = kFaderEnd + 2;
// The built-in layout's full height: the output button at the foot and a margin.
constexpr int32_t kBuiltInMixerHeight = kFaderEnd + 54;
static_assert(kFaderEnd + 34 + 16 < kBuiltInMixerHeight);
// The switches: id, label, row and column. Rows 0 and 1 are the effect band's, row 2
// the EQ switch's; rows 3 and 4 stand above the pan knob.
struct StripSwitch {
    int32_t id;
    const char* label;
    int32_t row, column;
};
constexpr StripSwitch kStripSwitches[] = {
    {kDynButton, "Dyn", 0, 0},      {kDistButton, "Dist", 0, 1},         {kDelayButton, "Delay", 1, 0},
    {kTrackFxPageButton, "FX", 1, 1}, {kEqButton, "EQ", 2, 0},           {kDirxButton, "DirX", 3, 0},
    {kAutoButton, "Auto", 4, 0},    {kTrackRoutingButton, "Route", 4, 1},
};
constexpr int32_t SwitchY(int32_t row) {
    return row < 2 ? kFxSwitchTop + row * kSwitchRow : row == 2 ? kEqSwitchY : kBandsEnd + 1 + (row - 3) * kSwitchRow;
}
const char* const kBandNames[4] = {"Lo", "ML", "Hi", "MH"};

float WordFloatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool SingleStrips() { return GetSkinMixerGeometry().tracks_single != 0; }
int32_t StripWidth() {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    return SingleStrips() ? g.track_width : g.track_width / 2;
}
int32_t TrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}
int32_t TrackIndex(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

SctrlControl* Root(ProjektInfo* pi) { return GetProjectMixerWindow(pi); }

// The nth extra-channel strip (1 up) inside a track's strip container.
SctrlControl* SubStrip(SctrlControl* own, int32_t n) {
    int32_t k = 0;
    for (SctrlControl* c = own ? own->firstChild : nullptr; c; c = c->next)
        if (c->kind == SK_STRIP && ++k == n) return c;
    return nullptr;
}
int32_t SubStripCount(SctrlControl* own) {
    int32_t k = 0;
    for (SctrlControl* c = own ? own->firstChild : nullptr; c; c = c->next) k += c->kind == SK_STRIP ? 1 : 0;
    return k;
}

// A strip that takes a column of the tracks section: a track's own strip (n 0) or,
// for a track with extra channels, each of its extra-channel strips (n 1 up). With
// single strips the routing bits of the track hide some extra-channel strips.
struct StripColumn {
    SampleInfo* track;
    int32_t n;
    SctrlControl* strip;
};
std::vector<StripColumn> StripColumns(ProjektInfo* pi) {
    std::vector<StripColumn> cols;
    if (!pi) return cols;
    const bool single = GetSkinMixerGeometry().tracks_single != 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SctrlControl* own = GetSampleMixerControls(t, 0);
        if (!own) continue;
        const int32_t subs = SubStripCount(own);
        if (subs == 0) {
            // "Hide Mixer Track" takes a single strip out of the columns.
            if (!(single && (t->si_TrackFlags & TS_STRIP_HIDDEN))) cols.push_back({t, 0, own});
            continue;
        }
        for (int32_t n = 1; n <= subs; ++n) {
            const uint32_t hide = n == 1 ? 0x100000u : 0x300000u;
            if (single && (t->si_BusFlags & hide)) continue;
            cols.push_back({t, n, SubStrip(own, n)});
        }
    }
    return cols;
}
void MixerStripCountChanged(ProjektInfo* pi);
void ShowStripColumns(ProjektInfo* pi, int32_t n);
void EnableScrollControls(ProjektInfo* pi);
void FitWindowToRecord(ProjektInfo* pi);

void Redraw(SctrlControl* c) {
    if (c) SctrlInvalidateControl(c);
}

void ShowButton(ProjektInfo* pi, int32_t id, int32_t channel, int32_t state) {
    SctrlControl* c = FindMixerControl(pi, id, channel, 0);
    if (c && c->stateValue != state) {
        c->stateValue = state;
        Redraw(c);
    }
}

// The tail moved to `left`: the scroll controls of the root, which stand at its foot,
// move with it.
void MoveTail(SctrlControl* root, SctrlControl* tail, int32_t left) {
    if (!root || !tail) return;
    const int32_t dx = left - tail->left;
    SctrlSetPosition(tail, left, tail->top);
    for (int32_t id : {int32_t(kScrollLeft), int32_t(kScrollBar), int32_t(kScrollRight)})
        for (SctrlControl* c = root->firstChild; c; c = c->next)
            if (c->groupId == id) SctrlSetPosition(c, c->left + dx, c->top);
}

// ---- Handlers ----

// The track of a track's own strip; an extra-channel strip's number gives none here
// (its controls have handlers of their own).
SampleInfo* TrackOf(ProjektInfo* pi, int32_t channel) {
    if ((channel >> 12) & 0xF) return nullptr;
    return GetStripTrack(pi, channel);
}

// The strip number of a track's extra channel n (1 up): the track's index plus the
// extra channel's speaker channel + 1 in bits 12 to 15 (its list position when no
// speaker of the set-up stands for it).
int32_t ExtraStripKey(ProjektInfo* pi, int32_t index, int32_t n) {
    // The renderer meters the channel under this key: both take it from one place.
    const int32_t key = pi ? ExtraChannelKey(&SurroundOf(pi), index, n) : -1;
    return key >= 0 ? key : index + (n << 12);
}

// The extra channel an extra-channel strip's number stands for: its list position n
// (1 up) through `n`, and its mixing record; none when the track or channel is gone.
MixChannel* ExtraChannelOf(ProjektInfo* pi, int32_t key, SampleInfo** track, int32_t* n) {
    if (!((key >> 12) & 0xF)) return nullptr;
    SampleInfo* t = GetStripTrack(pi, key);
    if (!t) return nullptr;
    for (int32_t k = 1; k <= std::min(t->si_ChannelCount, 15); ++k)
        if (ExtraStripKey(pi, key & 0xFFF, k) == key) {
            if (track) *track = t;
            if (n) *n = k;
            return GetTrackChannel(pi, t, k);
        }
    return nullptr;
}

void OnVolume(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    if (t->si_MixChannel.mc_Flags & 0x100) {
        // The automation switch keeps the fader from writing: the recorder takes it while playing.
        ShowButton(pi, kRecordAutoButton, 0xffff, 1);
        if (PlaybackActive) MarkProjectModified(pi, t);
        return;
    }
    SetTrackVolume(pi, t, channel, FaderPositionToVolume(value, MixerFaderMinDb()));
    MarkProjectModified(pi, t);
}

// A track whose curve is shown in the arrangement is drawn again with its stereo partner.
void RedrawStripTrackAndPartner(ProjektInfo* pi, SampleInfo* t) {
    if (GetMixerHooks().redrawTrackAndPartner) GetMixerHooks().redrawTrackAndPartner(pi, t);
}

// While "Rec. Auto" going off gives every strip's level again, the strips' releases
// ask for their undo step here instead of making one each: the switch-off makes at
// most one step, the automation's when a strip ended its writing.
int32_t g_reissuedUndo = -1;

void StripReleaseUndo(ProjektInfo* pi, int32_t name) {
    if (g_reissuedUndo < 0) {
        CreateUndoProjekt(pi, name, 0, 0);
        return;
    }
    if (name == 505) g_reissuedUndo = 505;
}

void OnLevelRelease(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    if (t->si_TrackFlags & TF_VOLUMECURVE) RedrawStripTrackAndPartner(pi, t);
    if (t->si_MixChannel.mc_Flags & 0x100) {
        ShowButton(pi, kRecordAutoButton, 0xffff, 0);
        if (!PlaybackActive) return;
    }
    // A fader let go while playing is the automation's step, whether or not its
    // switch kept it from writing.
    StripReleaseUndo(pi, PlaybackActive ? 505 : 584);
}

// The pan knob let go: while playing with the automation switch on the recorder took
// the knob, so the automation-record switch goes off and the undo entry is the
// automation's; otherwise the entry of a moved control.
void OnPanRelease(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    // A two-channel track (its stereo flag) draws its pan curve again with its partner.
    if ((t->si_Flags & SF_STEREO) && (t->si_TrackFlags & TF_PANCURVE)) RedrawStripTrackAndPartner(pi, t);
    if (PlaybackActive && (t->si_MixChannel.mc_Flags & 0x100)) {
        ShowButton(pi, kRecordAutoButton, 0xffff, 0);
        StripReleaseUndo(pi, 505);
        return;
    }
    StripReleaseUndo(pi, 584);
}

// A right click on the pan knob opens the track's panner.
void OnPanRight(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) OpenSurroundPanner(pi, t, nullptr, false);
}

void OnPan(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    if (PlaybackActive && (t->si_MixChannel.mc_Flags & 0x100)) {
        ShowButton(pi, kRecordAutoButton, 0xffff, 1);
        return;
    }
    SetTrackPan(pi, t, channel, PanOfKnobPosition(value));
    MarkProjectModified(pi, t);
}

// The name and number labels: a click opens the track's information dialog (the
// document's "Track Information..." for the track made current); a right click
// opens the mixer's track menu.
void OnTrackInfoLabel(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    SampleInfo* t = GetStripTrack(pi, channel);
    if (!t) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel & 0xFFF);
    if (h.frameCommand) h.frameCommand(kTrackInformationCommand);
    MarkProjectModified(pi, t);
}
void OnTrackInfoMenu(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (!GetStripTrack(pi, channel)) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel & 0xFFF);
    if (h.showTrackPopup) h.showTrackPopup(pi, "POPUP_TRACKTYPEMIXER", 0, 0);
}
// The AUX routing button: the track becomes current and its AUX sends dialog opens.
void OnAuxRoutingButton(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (!GetStripTrack(pi, channel)) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel & 0xFFF);
    if (h.frameCommand) h.frameCommand(kAuxRoutingCommand);
}

// ---- Extra-channel strips ----

// The routing bits that hide extra-channel strips with single strips: bit 20 the first
// one, bits 20 or 21 the others (bit 21 is the "Surround Channels" switch).
constexpr uint32_t kHideFirstSubStrip = 0x100000u, kHideFurtherSubStrips = 0x200000u;
// The extra-channel strip's "Surround Channels" switch.
constexpr int32_t kHideSubChannels = 286;
// The remote-control action of the automation-record switch.
constexpr int32_t kRecordAutoRemoteAction = 89;
// The main frame's "Transport Control" command.
constexpr uint32_t kTransportControlCommand = 33158;

// The fader of an extra channel: its volume (snapped to unity like a track's); the
// engine reads the channel's volume as it renders.
void OnExtraVolume(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SampleInfo* t = nullptr;
    MixChannel* mc = ExtraChannelOf(pi, key, &t, nullptr);
    if (!mc) return;
    mc->mc_Volume = FaderPositionToVolume(value, MixerFaderMinDb());
    MarkProjectModified(pi, t);
}

void OnExtraRelease(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float) {
    if (ExtraChannelOf(pi, key, nullptr, nullptr)) CreateUndoProjekt(pi, 584, 0, 0);
}

// The trim of an extra channel: -12..+12 dB, never snapped.
void OnExtraGain(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SampleInfo* t = nullptr;
    MixChannel* mc = ExtraChannelOf(pi, key, &t, nullptr);
    if (!mc) return;
    mc->mc_Gain = TrimPositionToGain(value);
    AsioUpdateMonitorMatrix(pi, 1);
    MarkProjectModified(pi, t);
}

// Mute (bit 0x2) or solo (bit 0x4) of an extra channel; exclusive clears the bit on
// the track's other extra channels.
void SwitchExtraChannelBit(ProjektInfo* pi, int32_t key, uint32_t bit, bool on, bool exclusive) {
    SampleInfo* t = nullptr;
    int32_t n = 0;
    MixChannel* mc = ExtraChannelOf(pi, key, &t, &n);
    if (!mc) return;
    mc->mc_Flags = on ? (mc->mc_Flags | bit) : (mc->mc_Flags & ~bit);
    if (exclusive)
        for (int32_t k = 1; k <= t->si_ChannelCount; ++k)
            if (MixChannel* o = k != n ? GetTrackChannel(pi, t, k) : nullptr) o->mc_Flags &= ~bit;
    UpdateMixerButtons(pi);
    AsioUpdateMonitorMatrix(pi, 1);
    MarkProjectModified(pi, t);
}

void OnExtraMute(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SwitchExtraChannelBit(pi, key, kWorkMute, value > 0.5f, IsExclusiveModifierDown());
}

// A second click on the same strip within the double-click time acts exclusively
// and keeps the channel soloed.
void OnExtraSolo(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    static uint32_t lastTime = 0;
    static int32_t lastKey = -1;
    const uint32_t now = plat::os::GetTickCount();
    bool exclusive = IsExclusiveModifierDown(), on = value != 0;
    if (key == lastKey && now - lastTime <= pw::GetDoubleClickTime()) {
        exclusive = true;
        if (MixChannel* mc = ExtraChannelOf(pi, key, nullptr, nullptr); mc && (mc->mc_Flags & kWorkSolo)) on = true;
    }
    SwitchExtraChannelBit(pi, key, kWorkSolo, on, exclusive);
    lastTime = now, lastKey = key;
}

// "Surround Channels" (single strips only): hides or shows the track's extra-channel
// strips from the second one on; the strips after them close up or make room.
void OnHideSubChannels(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SampleInfo* t = GetStripTrack(pi, key);
    SctrlControl* root = Root(pi);
    if (!t || !root || !SingleStrips()) return;
    const bool hide = value > 0.5f;
    if (((t->si_BusFlags & kHideFurtherSubStrips) != 0) == hide) return;
    SctrlRootFields* rf = root->rf;
    const int32_t before = rf->stripCount, shown = rf->visibleStrips;
    t->si_BusFlags = hide ? (t->si_BusFlags | kHideFurtherSubStrips) : (t->si_BusFlags & ~kHideFurtherSubStrips);
    MixerStripCountChanged(pi);
    // The tracks section narrows by the columns of the strips that left it (those that
    // showed), and widens again by those that come back, as far as there are strips.
    const int32_t change = rf->stripCount - before;
    int32_t n = shown;
    if (change < 0) n = std::min(shown, rf->stripCount);
    else n = std::min(shown + change, rf->stripCount);
    if (n != shown) {
        ShowStripColumns(pi, n);
        FitWindowToRecord(pi);
    }
    MarkProjectModified(pi, t);
}

// The EQ, delay and link of an extra channel act on that channel's own record; the
// track's list position n (1 up) is the channel index of the effect functions.
SampleInfo* ExtraTrack(ProjektInfo* pi, int32_t key, int32_t* n) {
    SampleInfo* t = nullptr;
    return ExtraChannelOf(pi, key, &t, n) ? t : nullptr;
}
void OnExtraEqGain(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t column, float value) {
    int32_t n = 0;
    if (SampleInfo* t = ExtraTrack(pi, key, &n)) SetStripEqGain(pi, t, column, value, n), UpdateStripSwitches(pi, t);
}
void OnExtraEqFrequency(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t column, float value) {
    int32_t n = 0;
    if (SampleInfo* t = ExtraTrack(pi, key, &n)) SetStripEqFrequency(pi, t, column, value, n), UpdateStripSwitches(pi, t);
}
// A right click on an extra channel's EQ or delay knob opens that channel's editor.
void OnExtraEqEditor(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float) {
    int32_t n = 0;
    if (SampleInfo* t = ExtraTrack(pi, key, &n)) EditTrackEffectSlot(pi, t, 2, 3, n);
}
void OnExtraDelayEditor(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float) {
    int32_t n = 0;
    if (SampleInfo* t = ExtraTrack(pi, key, &n)) EditTrackEffectSlot(pi, t, 39, 3, n);
}
void OnExtraEqSwitch(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SampleInfo* t = nullptr;
    if (MixChannel* mc = ExtraChannelOf(pi, key, &t, nullptr)) {
        mc->mc_Flags = value > 0.5f ? (mc->mc_Flags & ~0x400000u) : (mc->mc_Flags | 0x400000u);
        MarkProjectModified(pi, t);
    }
}
// A non-zero delay knob switches the channel's delay on.
void OnExtraDelay(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    int32_t n = 0;
    if (SampleInfo* t = ExtraTrack(pi, key, &n)) SetStripDelay(pi, t, value, n), UpdateStripSwitches(pi, t);
}
void OnExtraDelaySwitch(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SampleInfo* t = nullptr;
    if (MixChannel* mc = ExtraChannelOf(pi, key, &t, nullptr)) {
        mc->mc_Flags = value >= 0.5f ? (mc->mc_Flags | 0x800000u) : (mc->mc_Flags & ~0x800000u);
        MarkProjectModified(pi, t);
    }
}
// The link of a track with extra channels: the track's own link bit, and all its
// extra-channel strips move together (grouped under the track's index).
void OnExtraLink(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    SampleInfo* t = ExtraTrack(pi, key, nullptr);
    if (!t) return;
    const bool on = value != 0;
    const int32_t index = key & 0xFFF;
    t->si_MixChannel.mc_Flags = on ? (t->si_MixChannel.mc_Flags | 0x1u) : (t->si_MixChannel.mc_Flags & ~0x1u);
    for (int32_t k = 1; k <= t->si_ChannelCount; ++k) {
        const int32_t strip = ExtraStripKey(pi, index, k);
        if (on) LinkStripControls(pi, strip, -1, index);
        else UnlinkStripControls(pi, strip, -1);
    }
    UpdateStripLinkButton(pi, t);
    MarkProjectModified(pi, t);
}

}  // namespace

// Shift alone with the option "older Shift+click behaviour in the mixer", else Shift+Alt.
bool IsExclusiveModifierDown() {
    const MixerHooks& h = GetMixerHooks();
    if (h.optionValue && h.optionValue(kOldShiftClickOption)) return SctrlShiftHeld();
    return SctrlShiftHeld() && SctrlAltHeld();
}

namespace {

void OnMute(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    bool exclusive = IsExclusiveModifierDown();
    if (exclusive && (t->si_TrackFlags & kStoredMute) && !(t->si_TrackFlags & 0x80000000u)) {
        // The second Shift+Alt click turns "mute" into "mute/inactive".
        t->si_TrackFlags |= 0x80000000u;
        exclusive = false;
        value = 1;
    }
    if (GetMixerHooks().setTrackMute) GetMixerHooks().setTrackMute(pi, channel, exclusive, value > 0.5f ? 1 : 0);
    MarkProjectModified(pi, t);
}

void OnSolo(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    static uint32_t lastTime = 0;
    static int32_t lastChannel = -1;
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    const uint32_t now = plat::os::GetTickCount();
    bool exclusive = IsExclusiveModifierDown();
    int32_t on = value != 0 ? 1 : 0;
    if (channel == lastChannel && now - lastTime <= pw::GetDoubleClickTime()) {
        // A double click acts exclusively and a soloed track stays soloed.
        exclusive = true;
        if (t->si_TrackFlags & kStoredSolo) on = 1;
    }
    if (GetMixerHooks().setTrackSolo) GetMixerHooks().setTrackSolo(pi, channel, exclusive, on);
    lastTime = now, lastChannel = channel;
}

// A right click on mute or solo: the track becomes current and its mute or solo menu
// opens at the cursor.
void OnMuteSoloMenu(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (!TrackOf(pi, channel)) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    if (h.showTrackSwitchMenu)
        h.showTrackSwitchMenu(pi, channel, c->groupId == kMuteButton ? "POPUP_TRACKMUTE" : "POPUP_TRACKSOLO");
}

// The input button: the track's record arm toggled as the head's record switch does
// (with its link group); with the exclusive keys held every track is armed or
// disarmed with it, those recording from other inputs too.
void OnRecordArm(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = GetStripTrack(pi, channel);  // also from an extra channel's strip
    if (!t) return;
    const MixerHooks& h = GetMixerHooks();
    const int32_t index = channel & 0xFFF;
    if (h.toggleTrackRecordArm) h.toggleTrackRecordArm(pi, index, IsExclusiveModifierDown());
    else if (h.setTrackRecordReady) h.setTrackRecordReady(pi, index, value > 0.5f ? 1 : 0);
    UpdateStripInputLabel(pi, t, -1);
}

// The pair's link: pairs link with the previous strip, single strips with the next.
void OnTrackLink(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    const int32_t partner = SingleStrips() ? channel + 1 : channel - 1;
    SampleInfo* p = partner >= 0 ? GetStripTrack(pi, partner) : nullptr;
    if (p) {
        SampleInfo* first = SingleStrips() ? t : p;
        const bool on = value != 0;
        // On a track with extra channels the bit links its own channels' strips: the
        // pair's link leaves it alone.
        if (!HasExtraChannels(first))
            first->si_MixChannel.mc_Flags = on ? (first->si_MixChannel.mc_Flags | 0x1u) : (first->si_MixChannel.mc_Flags & ~0x1u);
        if (on) LinkStripControls(pi, std::min(channel, partner), std::max(channel, partner), -1);
        else UnlinkStripControls(pi, std::min(channel, partner), std::max(channel, partner));
    }
    MarkProjectModified(pi, t);
}

void OnScroll(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (value < 0.5f) return;
    SctrlControl* root = Root(pi);
    if (!root) return;
    const int32_t step = SingleStrips() ? 1 : 2;
    ScrollMixerStrips(pi, root->rf->firstVisible + (c->groupId == kScrollLeft ? -step : step), 0);
    c->stateValue = 0;
}

// The scroll bar: a drag of its thumb takes its position times the strips in all as
// the first shown strip; a click beside the thumb pages by the shown strips (16, 17),
// a step moves by one strip step (18, 19).
void OnScrollBar(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    SctrlControl* root = Root(pi);
    if (!root || !root->rf) return;
    const SctrlRootFields* rf = root->rf;
    const int32_t step = SingleStrips() ? 1 : 2;
    int32_t first = rf->firstVisible;
    switch (value >= 15.5f ? static_cast<int32_t>(std::lround(value)) : 0) {
        case 16: first -= rf->visibleStrips; break;
        case 17: first += rf->visibleStrips; break;
        case 18: first -= step; break;
        case 19: first += step; break;
        default: first = static_cast<int32_t>(std::lround(value * rf->stripCount)); break;
    }
    ScrollMixerStrips(pi, first, 0);
}

// A right click on Play/Stop opens or closes the Transport Console.
void OnPlayRight(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(kTransportControlCommand);
}

void OnPlay(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (PlaybackActive) StopPlay(0);
    else if (PreLoadPlay(pi, 1.0, 0)) StartPlay(pi, 0);
    c->stateValue = PlaybackActive ? 1 : 0;
}

// "Mute State" and "Solo State".
void OnMuteState(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    SetMuteSoloFlag(pi, nullptr, 0, 0, kWorkMute, IsExclusiveModifierDown());
    MarkProjectModified(pi, nullptr);
}

void OnSoloState(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    SetMuteSoloFlag(pi, nullptr, 0, 0, kWorkSolo, false);
    MarkProjectModified(pi, nullptr);
}

// The knobs switch their effects on (the EQ also off again): the switches follow.
void OnEqGain(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float value) {
    if (SampleInfo* t = TrackOf(pi, channel)) SetStripEqGain(pi, t, column, value, 0), UpdateStripSwitches(pi, t);
}

void OnEqFrequency(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float value) {
    if (SampleInfo* t = TrackOf(pi, channel)) SetStripEqFrequency(pi, t, column, value, 0), UpdateStripSwitches(pi, t);
}

void OnDelay(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    if (SampleInfo* t = TrackOf(pi, channel)) SetStripDelay(pi, t, value, 0), UpdateStripSwitches(pi, t);
}

void OnDynamics(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    if (SampleInfo* t = TrackOf(pi, channel)) SetStripDynamics(pi, t, value, 0), UpdateStripSwitches(pi, t);
}

void OnDistortion(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    if (SampleInfo* t = TrackOf(pi, channel)) SetStripDistortion(pi, t, value, 0), UpdateStripSwitches(pi, t);
}

// A right click on the dynamics knob switches the dynamics on and opens its dialog;
// on the distortion knob it opens the distortion dialog, which switches it off
// again afterwards unless it does something.
void OnDynamicsEditor(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) {
        EditTrackEffectSlot(pi, t, 4, 1, 0);
        UpdateMixer(pi);
        MarkProjectModified(pi, t);
    }
}

void OnDistortionEditor(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) {
        EditTrackEffectSlot(pi, t, 69, 3, 0);
        MarkProjectModified(pi, t);
    }
}

// ---- The switch band ----

// The effect switches write the channel's flag word: EQ on clears its bypass bit,
// dynamics, distortion and delay set their on bits.
void SwitchChannelFlag(ProjektInfo* pi, int32_t channel, uint32_t bit, bool on) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    uint32_t& f = t->si_MixChannel.mc_Flags;
    f = on ? (f | bit) : (f & ~bit);
    MarkProjectModified(pi, t);
}
void OnEqSwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SwitchChannelFlag(pi, channel, 0x400000u, value <= 0.5f);
}
void OnDynSwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SwitchChannelFlag(pi, channel, 0x200000u, value >= 0.5f);
}
void OnDelaySwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SwitchChannelFlag(pi, channel, 0x800000u, value >= 0.5f);
}
void OnDistSwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SwitchChannelFlag(pi, channel, 0x8000000u, value >= 0.5f);
    if (SampleInfo* t = TrackOf(pi, channel)) {
        UpdateStripFxButton(pi, t);
        if (GetMixerHooks().redrawTrackFxSlots) GetMixerHooks().redrawTrackFxSlots(pi, t);
    }
}
// A right click on the EQ or the delay switch or knobs opens the slot's editor
// (switched on before, off again afterwards when it does nothing).
void OnEqEditor(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) EditTrackEffectSlot(pi, t, 2, 3, 0);
}
void OnDelayEditor(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) EditTrackEffectSlot(pi, t, 39, 3, 0);
}

// The plug-in chain switch: on and off of the channel's plug-ins; a channel without
// any plug-in keeps it on and opens its plug-in dialog. A right click switches the
// plug-ins on and opens the dialog.
void OpenStripPluginDialog(ProjektInfo* pi, SampleInfo* t) {
    t->si_MixChannel.mc_Flags |= 0x800u;
    UpdateStripSwitches(pi, t);
    if (GetMixerHooks().openTrackPluginDialog) GetMixerHooks().openTrackPluginDialog(pi, t, 0);
}
void OnDirxSwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    const MixerHooks& h = GetMixerHooks();
    if (!h.trackHasPlugins || !h.trackHasPlugins(pi, t)) {
        OpenStripPluginDialog(pi, t);
    } else {
        uint32_t& f = t->si_MixChannel.mc_Flags;
        f = value >= 0.5f ? (f | 0x800u) : (f & ~0x800u);
    }
    MarkProjectModified(pi, t);
}
void OnDirxRight(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) {
        OpenStripPluginDialog(pi, t);
        MarkProjectModified(pi, t);
    }
}
// An extra channel's plug-in chain switch: the channel's own flag; while the track has
// no plug-in at all the switch stays on and the plug-in dialog opens.
void OnExtraDirx(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float value) {
    int32_t n = 0;
    SampleInfo* t = ExtraTrack(pi, key, &n);
    MixChannel* mc = t ? GetTrackChannel(pi, t, n) : nullptr;
    if (!mc) return;
    const MixerHooks& h = GetMixerHooks();
    const bool none = !h.trackHasPlugins || !h.trackHasPlugins(pi, t);
    mc->mc_Flags = (value >= 0.5f || none) ? (mc->mc_Flags | 0x800u) : (mc->mc_Flags & ~0x800u);
    UpdateStripPluginButtons(pi, t);
    if (none && h.openTrackPluginDialog) h.openTrackPluginDialog(pi, t, n);
    MarkProjectModified(pi, t);
}
void OnExtraDirxRight(SctrlControl*, ProjektInfo* pi, int32_t key, int32_t, float) {
    int32_t n = 0;
    SampleInfo* t = ExtraTrack(pi, key, &n);
    MixChannel* mc = t ? GetTrackChannel(pi, t, n) : nullptr;
    if (!mc) return;
    mc->mc_Flags |= 0x800u;
    UpdateStripPluginButtons(pi, t);
    if (GetMixerHooks().openTrackPluginDialog) GetMixerHooks().openTrackPluginDialog(pi, t, n);
    MarkProjectModified(pi, t);
}

// The effect-insert page: the track becomes current and the insert menu ("FX
// Inserts") opens; the chosen effect's editor runs on the track through the
// document. The button then shows whether an insert effect plays.
void OnTrackFxPage(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    SampleInfo* t = GetStripTrack(pi, channel);  // also from an extra channel's strip
    if (!t) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel & 0xFFF);
    if (h.showTrackPopup) h.showTrackPopup(pi, "POPUP_TRACK_FXINSERT", 0, 0);
    UpdateStripFxButton(pi, t);
    MarkProjectModified(pi, t);
}

// Automation: the track's automation switch (exclusive with the exclusive keys: the
// other tracks' switches go off). Switched on, the track's volume curve (and the pan
// curve of a stereo track) plays; switched off, the fader and pan knob show the
// track's own levels again.
void OnAutoSwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    const bool on = value >= 0.5f;
    SetMuteSoloFlag(pi, t, channel, on ? 1 : 0, 0x100u, IsExclusiveModifierDown());
    if (on) {
        if (GetMixerHooks().activateTrackCurves) GetMixerHooks().activateTrackCurves(pi, t);
    } else {
        UpdateStripVolume(pi, t, 0);
        UpdateStripPan(pi, t, 0);
    }
    MarkProjectModified(pi, t);
}

// Routing: a click runs the track's effect order dialog; a right click makes the track
// current and opens the track routing menu (the routing dialog, the effect settings'
// copy, paste, reset, save and load, and the track's effect dialogs) with the track
// presets of the preset folder (".trk") after its entries, which load into the track.
void OnTrackRouting(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (SampleInfo* t = TrackOf(pi, channel)) {
        EditTrackEffectOrder(pi, t);
        UpdateMixerStrip(pi, t);
    }
}
void OnTrackRoutingMenu(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    if (!TrackOf(pi, channel)) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_TRACKROUTING");
    pw::HMENU menu = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
    if (menu && h.appendPresetMenu && h.showBuiltPopup) {
        pw::HMENU presets = pw::CreatePopupMenu();
        h.appendPresetMenu(presets, "trk");
        const int32_t n = pw::GetMenuItemCount(presets);
        if (n > 0) pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        for (int32_t k = 0; k < n; ++k) {
            const std::string text = pw::GetMenuString(presets, static_cast<pw::UINT>(k), pw::MF_BYPOSITION);
            pw::AppendMenu(menu, pw::MF_STRING, pw::GetMenuItemID(presets, k), text.c_str());
        }
        pw::DestroyMenu(presets);
        h.showBuiltPopup(pi, menu, kTrackPresetContext, -1);
    } else if (h.showTrackPopup) {
        h.showTrackPopup(pi, "POPUP_TRACKROUTING", kTrackPresetContext, -1);
    }
    if (loaded) pw::DestroyMenu(loaded);
}

// Input monitoring: a MIDI track's thru, an audio track's forced monitoring.
void OnMonitoringSwitch(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = GetStripTrack(pi, channel);  // also from an extra channel's strip
    if (!t) return;
    if (GetMixerHooks().trackMonitoring) GetMixerHooks().trackMonitoring(pi, t, value > 0.5f ? 1 : 0);
    UpdateStripSwitches(pi, t);
    UpdateStripInputLabel(pi, t, -1);
    MarkProjectModified(pi, t);
}

// The trim gain fader: -12..+12 dB into the track's trim, never snapped.
void OnGainFader(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float value) {
    SampleInfo* t = TrackOf(pi, channel);
    if (!t) return;
    SetTrackTrim(pi, t, TrimPositionToGain(value));
    MarkProjectModified(pi, t);
}

// An effect-insert slot: a click toggles the bypass of the effect in it; on an empty
// slot it switches the plug-ins of the strip's channel on (an extra channel's strip its
// own channel, not the track's) and opens the track's plug-in dialog. A right click
// opens the effect's editor (on an empty slot only the dialog, the switch left as it is).
void PluginSlotAction(ProjektInfo* pi, int32_t channel, int32_t slot, int32_t op) {
    SampleInfo* t = nullptr;
    MixChannel* mc = GetStripChannel(pi, channel, &t);
    MixerHooks& h = GetMixerHooks();
    if (!t || !mc || !h.trackPluginSlotName || !h.trackPluginSlotCommand) return;
    if (h.trackPluginSlotName(pi, t, slot, nullptr, 0)) {
        h.trackPluginSlotCommand(pi, t, slot, op);
    } else {
        if (op != 4) mc->mc_Flags |= 0x800u;
        int32_t n = 0;
        if ((channel >> 12) & 0xF) ExtraTrack(pi, channel, &n);
        if (h.openTrackPluginDialog) h.openTrackPluginDialog(pi, t, n);
    }
    if (Root(pi)) UpdateStripPluginSlots(pi, t), UpdateStripSwitches(pi, t);
    MarkProjectModified(pi, t);
}
void OnPluginSlot(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float) {
    PluginSlotAction(pi, channel, column, 2);
}
void OnPluginSlotRight(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float) {
    PluginSlotAction(pi, channel, column, 4);
}
// The slot's menu button: the track becomes current and the insert menu of the slot opens.
void OnPluginSlotMenu(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float) {
    SampleInfo* t = GetStripTrack(pi, channel);
    MixerHooks& h = GetMixerHooks();
    if (!t) return;
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel & 0xFFF);
    if (h.showTrackFxInsertMenu) h.showTrackFxInsertMenu(pi, t, column);
    if (Root(pi)) UpdateStripPluginSlots(pi, t), UpdateStripSwitches(pi, t);
}

// A master plug-in slot: a click toggles the plug-in's bypass (a bypassed one switches
// the master's plug-ins on first); a right click switches them on and opens the
// plug-in's editor. An empty slot switches the master's plug-ins on and opens the
// master's plug-in dialog.
void MasterPluginSlotAction(ProjektInfo* pi, int32_t slot, bool editor) {
    MixerHooks& h = GetMixerHooks();
    BusRecord* bus = pi ? ProjektMasterBus(pi) : nullptr;
    if (!bus || !h.masterPluginSlotName || !h.masterPluginSlotCommand) return;
    bool on = false;
    if (h.masterPluginSlotName(pi, slot, nullptr, 0)) {
        on = editor || h.masterPluginSlotCommand(pi, slot, 1);
        if (on) bus->bus_Channel.mc_Flags |= 0x800u;
        h.masterPluginSlotCommand(pi, slot, editor ? 4 : 2);
    } else {
        on = true;
        bus->bus_Channel.mc_Flags |= 0x800u;
        if (h.openMasterPluginDialog) h.openMasterPluginDialog(pi);
    }
    // The plug-ins' switch shows the bit it has just been given.
    if (on) ShowButton(pi, kMasterDirxButton, 0xffff, 1);
    UpdateMasterPluginSlots(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterPluginSlot(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    MasterPluginSlotAction(pi, column, false);
}
void OnMasterPluginSlotRight(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    MasterPluginSlotAction(pi, column, true);
}
void OnMasterPluginSlotMenu(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    if (GetMixerHooks().showMasterFxInsertMenu) GetMixerHooks().showMasterFxInsertMenu(pi, column);
    UpdateMasterPluginSlots(pi);
}

void OnMasterFader(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SetMasterFaderDb(pi, column, FaderPositionToDb(value, MixerFaderMinDb()));
    // The live monitoring matrix of a playing engine is refreshed with the new level.
    AsioUpdateMonitorMatrix(pi, 1);
    // Linked faders move together.
    UpdateMasterSection(pi);
}

// A master switch that is one bit of the master bus's flag word.
void SwitchMasterBusFlag(ProjektInfo* pi, uint32_t bit, float value) {
    BusRecord* bus = ProjektMasterBus(pi);
    if (!bus) return;
    if (value > 0.5f) bus->bus_Channel.mc_Flags |= bit;
    else bus->bus_Channel.mc_Flags &= ~bit;
    MarkProjectModified(pi, nullptr);
}

// The master faders move together, each keeping its distance, while they are linked.
constexpr int32_t kMasterLinkGroup = 64000;
void LinkMasterFaders(ProjektInfo* pi, bool on) {
    for (int32_t k = 0; k < 2; ++k)
        if (SctrlControl* f = FindMixerControl(pi, kMasterVolumeFader, 0xffff, k)) {
            // A group of the user's own (the Group button's) stays while unlinked.
            if (on && f->linkGroup != kMasterLinkGroup) SctrlSetLinkGroup(f, kMasterLinkGroup, 4);
            else if (!on && f->linkGroup == kMasterLinkGroup) SctrlSetLinkGroup(f, 0, 0);
        }
}
void OnMasterLink(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    BusRecord* bus = ProjektMasterBus(pi);
    if (!bus) return;
    const bool on = value > 0.5f;
    bus->bus_Channel.mc_Flags = on ? (bus->bus_Channel.mc_Flags | 0x1u) : (bus->bus_Channel.mc_Flags & ~0x1u);
    LinkMasterFaders(pi, on);
    if (pi->pi_Kind == 2) MarkProjectModified(pi, nullptr);
}

// "Norm": the master volumes brought to the peaks of the last playback; the meters and
// peak displays start again.
void OnMasterNorm(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (value < 0.5f) return;
    c->stateValue = 0;
    if (!NormalizeMasterVolume(pi, std::max(MasterMaxDb[0], -100.0), std::max(MasterMaxDb[1], -100.0))) return;
    ResetMasterMaximum();
    ResetAllMeters(pi, 1);
    UpdateMasterSection(pi);
    ShowMixerMeters(pi);
    MarkProjectModified(pi, nullptr);
}

// "FX": the master's effect order dialog.
void OnMasterFxOrder(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    c->stateValue = 0;
    EditMasterEffectOrder(pi, 0, false);
}

// "Help": the mixer's help page.
void OnMixerHelp(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (GetMixerHooks().openHelp) GetMixerHooks().openHelp(kMixerHelpContext);
}
void OnFxMute(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    SetMasterFxMute(pi, value > 0.5f ? 1 : 0);
    MarkProjectModified(pi, nullptr);
}

// "Reset FX": every channel's and the master's effects back to their initial state,
// after the reset question.
void OnFxReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi || !AskMixerReset(kResetFxText)) return;
    ResetMixerEffectsAndRefresh(pi, 0);
    MarkProjectModified(pi, nullptr);
}

// "EQ Reset": the initial bands, bypassed, on every track and the master.
void OnEqReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi) return;
    ResetMixerEqs(pi);
    MarkProjectModified(pi, nullptr);
}

// "Oszi": the output analysis windows. With the skin's `showoscistate` a switch that
// shows whether they are open (on opens, off closes them); else a push button that
// opens them when they are closed and closes them when they are open.
void OnOsci(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    if (!h.toggleOutputAnalysis || !h.outputAnalysisShown) return;
    const bool shown = h.outputAnalysisShown();
    const bool toggle = GetSkinMixerGeometry().showoscistate != 0;
    if (!toggle || (c->stateValue != 0) != shown) h.toggleOutputAnalysis();
    c->stateValue = toggle && h.outputAnalysisShown() ? 1 : 0;
    SctrlInvalidateControl(c);
}

// "Load Setup": a mixer file chosen in the project's folder replaces the mixer.
void OnLoadSetup(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    std::string path;
    if (!pi || !h.selectMixerFile || !h.selectMixerFile(false, "Load Mixer...", pi->pi_Folder, &path, false) || path.empty())
        return;
    int32_t ok;
    {
        PlayBufferLock lock(kLockNoGiveUp);
        ok = RecallMixerImage(pi, path, kSlotSetupWithSnapshots, nullptr);
        AsioUpdateMonitorMatrix(pi, 1);
    }
    if (!ok) {
        ShowWarningBox("The mixer setup \"%s\" cannot be loaded: the file cannot be read or is not a mixer file.",
                       path.c_str());
        return;
    }
    ApplyMixerImageMasterState(pi);
    FlagStartedOutputUnits(0);
    UpdateMixer(pi);
    MarkProjectModified(pi, nullptr);
}

// "Load Setup"'s right click: the mixer presets of the preset folder (".mix"); the one
// chosen replaces the mixer.
void OnLoadSetupMenu(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi || pi->pi_Kind != 2) return;
    const MixerHooks& h = GetMixerHooks();
    pw::HMENU menu = pw::CreatePopupMenu();
    if (h.appendPresetMenu) h.appendPresetMenu(menu, "mix");
    if (h.showBuiltPopup) h.showBuiltPopup(pi, menu, kTrackPresetContext, kMixerWideChannel);
    pw::DestroyMenu(menu);
}

// "Save Setup": the mixer written to a mixer file (".mix" added when missing).
// Saves the mixer as a setup file (".mix" added when missing), with the project's
// snapshots when asked.
void SaveMixerSetupFile(ProjektInfo* pi, bool withSnapshots) {
    const MixerHooks& h = GetMixerHooks();
    std::string path;
    if (!pi || !h.selectMixerFile || !h.selectMixerFile(true, "Save Mixer...", pi->pi_Folder, &path, false) || path.empty())
        return;
    if (path.size() < 4 || !plat::os::EqualsNoCase(path.substr(path.size() - 4), ".mix")) path += ".mix";
    if (!StoreMixerImage(pi, path, withSnapshots ? kSlotSetupWithSnapshots : kSlotSetupFile, nullptr))
        ShowWarningBox("The mixer setup \"%s\" cannot be saved: the file cannot be written.", path.c_str());
}

void OnSaveSetup(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { SaveMixerSetupFile(pi, false); }

}  // namespace

namespace {
// "Save Track Effect Settings..." and "Load Track Effect Settings...": the current
// track's mixing state written to or read from a track mixer file (".trk").
void TrackMixerFile(ProjektInfo* pi, bool save) {
    const MixerHooks& h = GetMixerHooks();
    SampleInfo* track = h.currentTrack ? h.currentTrack(pi) : nullptr;
    std::string path;
    if (!track || !h.selectMixerFile ||
        !h.selectMixerFile(save, save ? "Save Mixer..." : "Load Mixer...", pi->pi_Folder, &path, true) || path.empty())
        return;
    if (save) {
        if (path.size() < 4 || !plat::os::EqualsNoCase(path.substr(path.size() - 4), ".trk")) path += ".trk";
        if (!StoreMixerImage(pi, path, kSlotSetupFile, track))
            ShowWarningBox("The track mixer setup \"%s\" cannot be saved: the file cannot be written.", path.c_str());
        return;
    }
    int32_t ok;
    {
        // The engine reads the mixing state while playing: the image goes in under the lock.
        PlayBufferLock lock(kLockNoGiveUp);
        ok = RecallMixerImage(pi, path, kSlotSetupFile, track);
        AsioUpdateMonitorMatrix(pi, 1);
    }
    if (!ok) {
        ShowWarningBox("The track mixer setup \"%s\" cannot be loaded: the file cannot be read or is not a track "
                       "mixer file.",
                       path.c_str());
        return;
    }
    FlagStartedOutputUnits(0);
    UpdateMixer(pi);
    MarkProjectModified(pi, track);
}
}  // namespace

int32_t RunMixerSnapshotMenuCommand(ProjektInfo* pi, uint32_t command) {
    if (!pi || pi->pi_Kind != 2) return 0;
    switch (command) {
        case kSaveTrackMixerFileCommand: TrackMixerFile(pi, true); return 1;
        case kLoadTrackMixerFileCommand: TrackMixerFile(pi, false); return 1;
        case kNextBankCommand:
        case kPreviousBankCommand:
            SetSnapshotBank(pi, command == kNextBankCommand ? 1 : -1, MixerVisibleSnapshots());
            UpdateMixerButtons(pi);
            UpdateSnapshotButtons(pi);
            return 1;
        case kSaveMixerFileCommand: SaveMixerSetupFile(pi, false); return 1;
        case kSaveMixerWithSnapshotsCommand: SaveMixerSetupFile(pi, true); return 1;
        case kLoadMixerFileCommand: OnLoadSetup(nullptr, pi, 0, 0, 0.0f); return 1;
        default: return 0;
    }
}

namespace {
void OnSnapshot(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    ClickSnapshotButton(pi, GetSnapshotBank(pi) + column, SctrlShiftHeld());
    // A recalled snapshot changes every level and switch on screen.
    UpdateMixer(pi);
}

// A snapshot's name field: the edited text becomes the snapshot's name (29
// characters at most).
void OnSnapshotName(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t column, float) {
    const int32_t i = GetSnapshotBank(pi) + column;
    if (!pi || i < 0 || i >= 32) return;
    MixerSnapshot& m = pi->pi_Snapshots[i];
    std::memset(m.ms_Name, 0, sizeof m.ms_Name);
    std::snprintf(m.ms_Name, sizeof m.ms_Name, "%.29s", c->text);
    UpdateSnapshotButtons(pi);
    MarkProjectModified(pi, nullptr);
}
// An edit of a snapshot's name starts from the name alone (the field may show the
// snapshot's number before it).
void OfferSnapshotName(SctrlControl* c, char* out, size_t size) {
    ProjektInfo* pi = GetMixerProject();
    const int32_t i = pi ? GetSnapshotBank(pi) + c->column : -1;
    if (size == 0 || i < 0 || i >= 32) return;
    std::snprintf(out, size, "%.29s", pi->pi_Snapshots[i].ms_Name);
}
// A view slot button: recall when the slot holds a view and Shift is not held, else store.
void OnViewSlot(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    const MixerViewSlot* slot = GetMixerViewSlot(pi, column + 1);
    const bool stored = slot && (slot->flags & 1);
    StoreRecallViewSlot(pi, column, stored && !SctrlShiftHeld() ? 0 : 1);
}
void OnViewSlotMenu(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    if (GetMixerHooks().showTrackPopup) GetMixerHooks().showTrackPopup(pi, "POPUP_SNAPSHOT", 22, column);
}
// The snapshot button's and name's menu: load, save or delete this snapshot, the
// banks, the mixer files and the last mixer (document popup context 21, the index).
void OnSnapshotMenu(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    const int32_t i = GetSnapshotBank(pi) + column;
    if (!pi || i < 0 || i >= 32) return;
    if (GetMixerHooks().showTrackPopup) GetMixerHooks().showTrackPopup(pi, "POPUP_SNAPSHOT_MIXER", 21, i);
}

// The surround pan display: the track becomes current, and the resource menu offers
// its panner, followed by the panner presets of the preset folder (popup context 4
// loads one).
void OnSurroundDisplay(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    if (!GetStripTrack(pi, channel)) return;
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    (void)c;
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_SURROUND_PRESETS");
    pw::HMENU menu = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
    if (!menu) {
        InternalFailure("the menu POPUP_SURROUND_PRESETS is missing from the resources", __FILE__, __LINE__, 0);
        if (loaded) pw::DestroyMenu(loaded);
        return;
    }
    if (h.appendPresetMenu) h.appendPresetMenu(menu, "sur");
    if (h.showBuiltPopup) h.showBuiltPopup(pi, menu, kSurroundPresetContext, 0);
    pw::DestroyMenu(loaded);
}

// "Mixer Setup": the project's mixer setup dialog.
void OnMixerSetup(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    c->stateValue = 0;
    // With Shift held the plain routing matrix of the record inputs.
    if (SctrlShiftHeld()) {
        OpenInputMatrix();
        return;
    }
    RunMixerSetupDialog(pi);
}

// ---- Value texts ----

void FaderText(SctrlControl*, double v, char* out) { FormatFaderText(v, MixerFaderMinDb(), out, 52); }
void PanText(SctrlControl*, double v, char* out) { FormatPanText(v, out, 52); }
void EqGainText(SctrlControl* c, double v, char* out) { FormatEqGainText(v, c->column, out, 52); }
void SurroundEqGainText(SctrlControl* c, double v, char* out) { FormatEqGainText(v, c->column / 8, out, 52); }
void EqFrequencyText(SctrlControl*, double v, char* out) { FormatEqFrequencyText(v, out, 52); }
void DelayText(SctrlControl*, double v, char* out) { FormatDelayText(v, out, 52); }
void DynamicsText(SctrlControl*, double v, char* out) { FormatDynamicsText(v, out, 52); }
void DistortionText(SctrlControl*, double v, char* out) { FormatDistortionText(v, out, 52); }
void AuxText(SctrlControl*, double v, char* out) { FormatSendKnobText(v, out, 52); }
// A send knob's units are dB of the level 2p: -40 below a level of 0.01; back from dB,
// a level below 0.01 is the knob's bottom.
double AuxKnobToDb(SctrlControl*, double p) { return 200.0 * p >= 1.0 ? 20.0 * std::log10(2.0 * p) : -40.0; }
double AuxKnobFromDb(SctrlControl*, double u) {
    const double g = std::pow(10.0, u / 20.0);
    return 100.0 * g >= 1.0 ? std::min(g / 2.0, 1.0) : 0.0;
}
void TrimText(SctrlControl*, double v, char* out) { FormatTrimText(v, out, 52); }

// The units a knob or fader shows in its in-place edit and takes back from it.
double FaderToDb(SctrlControl*, double p) { return FaderPositionToDb(p, MixerFaderMinDb()); }
double FaderFromDb(SctrlControl*, double u) { return DbToFaderPosition(u, MixerFaderMinDb()); }
double EqKnobToDb(SctrlControl*, double p) { return EqKnobGain(p); }
double EqKnobFromDb(SctrlControl*, double u) { return (u / 0.2 + 100.0) / 200.0; }
// Dynamics ratio, multiband and limiter knobs: 1 + 10p.
double RatioKnobToUnits(SctrlControl*, double p) { return 1.0 + 10.0 * p; }
double RatioKnobFromUnits(SctrlControl*, double u) { return (u - 1.0) / 10.0; }
double DistKnobToUnits(SctrlControl*, double p) { return 200.0 * p - 100.0; }
double DistKnobFromUnits(SctrlControl*, double u) { return (u + 100.0) * 0.005; }
double FftKnobToUnits(SctrlControl*, double p) { return 0.0 - 30.0 * p; }  // +0 at rest
double FftKnobFromUnits(SctrlControl*, double u) { return -u / 30.0; }
double EnhancerKnobToUnits(SctrlControl*, double p) { return 200.0 * p; }
double EnhancerKnobFromUnits(SctrlControl*, double u) { return u * 0.005; }
// A delay knob's units are the percent it shows, 100p.
double DelayKnobToUnits(SctrlControl*, double p) { return 100.0 * p; }
double DelayKnobFromUnits(SctrlControl*, double u) { return u / 100.0; }
// An EQ frequency knob's units are Hz on its logarithmic scale.
double EqFreqKnobToHz(SctrlControl*, double p) { return EqKnobFrequency(p); }
double EqFreqKnobFromHz(SctrlControl*, double u) { return EqFrequencyKnobPosition(u); }
SctrlControl* WithUnits(SctrlControl* c, double (*to)(SctrlControl*, double), double (*from)(SctrlControl*, double)) {
    c->toOwner = to;
    c->fromOwner = from;
    return c;
}

// The film strip a strip's knob is drawn from: pan, EQ gain, dynamics, delay, AUX
// send and EQ frequency each have their own.
int32_t KnobFilmKey(int32_t id) {
    switch (id) {
        case kPanKnob: return kFilmPan;
        case kEqKnob: return kFilmEqGain;
        case kDynKnob: case kDynThreshKnob: return kFilmDynamics;
        case kDelayKnob: case kDelayLenKnob: return kFilmDelay;
        case kAuxKnob: return kFilmAux;
        case kEqFreqKnob: return kFilmEqFrequency;
        default: return 0;
    }
}

SctrlControl* AddKnob(SctrlControl* parent, int32_t id, int32_t channel, int32_t column, int32_t x, int32_t y,
                      int32_t size, double def, void (*format)(SctrlControl*, double, char*), SctrlCallback cb) {
    SctrlControl* c = SctrlAddChild(parent, SK_KNOB, x, y, size, size);
    SctrlSetIds(c, id, channel, column);
    SctrlLoadImage(c, 1, size == 32 ? "mixer_knob.bmp" : "mixer_knob_small.bmp");
    c->filmKey = KnobFilmKey(id);
    c->geom[0] = size / 2, c->geom[1] = size / 2, c->geom[2] = size / 2 - 2, c->geom[3] = size / 6;
    c->fillColor = pg::RGB(250, 200, 60), c->fillColorDefault = pg::RGB(170, 176, 190);
    c->defaultValue = def;
    c->value = def;
    c->formatValue = format;
    c->valueTextColor = kButtonText;
    c->onChange = cb;
    return c;
}

SctrlControl* AddAuxKnob(SctrlControl* strip, int32_t key, int32_t send, int32_t y, SctrlCallback cb) {
    SctrlControl* k = AddKnob(strip, kAuxKnob, key, send, 2, y, kAuxKnobSize, 0.0, &AuxText, cb);
    k->toOwner = &AuxKnobToDb;
    k->fromOwner = &AuxKnobFromDb;
    return k;
}

// ---- Building ----

// A strip's volume fader at its place, unity marked, its value shown in dB below it.
SctrlControl* AddStripFader(SctrlControl* strip, const StripPlace& p, int32_t channel, SctrlCallback onChange,
                            SctrlCallback onRelease) {
    SctrlControl* c = SctrlAddChild(strip, SK_FADER, p.x, p.y, p.w, p.h);
    SctrlSetIds(c, p.id, channel, 0);
    SctrlLoadImage(c, 0, "mixer_fader_track.bmp");
    SctrlLoadImage(c, 1, "mixer_fader_handle.bmp");
    // The handles of a submix or AUX bus and of the surround bus.
    SctrlLoadImage(c, 5, "mixer_fader_handle_bus.bmp");
    SctrlLoadImage(c, 7, "mixer_fader_handle_surbus.bmp");
    c->geom[0] = 0, c->geom[2] = 24;
    c->defaultValue = DbToFaderPosition(0.0, MixerFaderMinDb());
    c->formatValue = &FaderText;
    WithUnits(c, &FaderToDb, &FaderFromDb);
    c->valueTextColor = kButtonText;
    SctrlSetValueBox(c, -15, kFaderTextY - p.y, 60, 14);
    c->onChange = onChange;
    c->onRelease = onRelease;
    return c;
}

SctrlControl* AddButton(SctrlControl* parent, int32_t id, int32_t channel, int32_t x, int32_t y, int32_t w, int32_t h,
                        const char* text, const char* off, const char* on, SctrlCallback cb) {
    SctrlControl* c = SctrlAddChild(parent, SK_BUTTON, x, y, w, h);
    SctrlSetIds(c, id, channel, 0);
    c->buttonMode = 0x2;
    if (off) SctrlLoadImage(c, 1, off);
    if (on) SctrlLoadImage(c, 2, on);
    SctrlSetText(c, text, -1, -1);
    c->style |= SS_CENTER | SS_SMALLFONT;
    c->textColor = kButtonText;
    c->onChange = cb;
    return c;
}

// A strip's input place: the record arm, the input menu button and the input
// monitoring switch side by side, each opening the input menu on a right click.
void AddInputButtons(SctrlControl* strip, int32_t key, const StripPlace& p) {
    AddButton(strip, p.id, key, p.x, p.y, p.w - 32, p.h, "Rec", "mixer_rec.bmp", "mixer_rec_on.bmp", &OnRecordArm)
        ->onRightClick = &OnStripInputMenu;
    SctrlControl* menu = AddButton(strip, kTrackInput2Button, key, p.x + p.w - 31, p.y, 10, p.h, "v",
                                   "mixer_small.bmp", "mixer_rec_on.bmp", &OnStripInputMenu);
    menu->buttonMode = 0;
    menu->onRightClick = &OnStripInputMenu;
    AddButton(strip, kTrackMonitoringButton, key, p.x + p.w - 20, p.y, 20, p.h, "Mon", "mixer_small.bmp",
              "mixer_solo_on.bmp", &OnMonitoringSwitch)
        ->onRightClick = &OnStripInputMenu;
}

SctrlControl* AddLabel(SctrlControl* parent, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, const char* text) {
    SctrlControl* c = SctrlAddChild(parent, SK_IMAGE, x, y, w, h);
    SctrlSetIds(c, id, 0xffff, 0);
    SctrlSetText(c, text, -1, -1);
    c->style |= SS_CENTER | SS_SMALLFONT | SS_NOFOCUS;
    c->textColor = kButtonText;
    return c;
}

// Every strip's pan and then volume value given once more as the end of a change
// (linked controls follow with the end-of-change code): the strips' own levels take
// over from the recording again, and a strip that wrote automation ends its writing.
// The values go back to the remote-control surfaces only when more than one remote
// device is set up (a single one is the surface that just wrote them).
void ReissueStripLevels(ProjektInfo* pi) {
    const bool toSurfaces = GetMixerHooks().remoteDeviceCount && GetMixerHooks().remoteDeviceCount() > 1;
    const uint32_t feedback = toSurfaces ? 0u : SV_NOFEEDBACK;
    g_reissuedUndo = 0;
    for (const int32_t id : {static_cast<int32_t>(kPanKnob), static_cast<int32_t>(kVolumeFader)}) {
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
            if (SctrlControl* c = FindMixerControl(pi, id, i, 0))
                SctrlSetControlValue(c, c->value, SV_CALLBACK | SV_LINK | SV_RELEASE | feedback);
    }
    const int32_t undo = g_reissuedUndo;
    g_reissuedUndo = -1;
    if (undo == 505) CreateUndoProjekt(pi, 505, 0, 0);
}

// "Rec. Auto": the fader automation being recorded. The remote-control state of the
// automation-record action follows the switch (127 on, 0 off); switched off, the
// strips' levels are given again.
void OnRecordAuto(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (!pi) return;
    if (GetMixerHooks().setRemoteActionState)
        GetMixerHooks().setRemoteActionState(kRecordAutoRemoteAction, value > 0.5f ? 127 : 0);
    if (value <= 0.5f) ReissueStripLevels(pi);
}

// A peak meter, painted segment by segment; a press on one (or "Peak Reset") clears
// every meter, hold and clip mark and the master's peak values (the peak displays
// read -100.0 again, and a press on them has no peak to go to).
void OnMeterPress(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    ResetMasterMaximum();
    ResetAllMeters(pi, 1);
    ShowMixerMeters(pi);
}
void OnPeakDisplayPress(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) { PressPeakDisplay(pi, c->column); }
void OnClipButton(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t, float) {
    c->stateValue = 0;
    if (SampleInfo* t = TrackOf(pi, channel)) ResetStripMeters(pi, t);
    ShowMixerMeters(pi);
    Redraw(c);
}
void AddMeter(SctrlControl* parent, int32_t id, int32_t channel, int32_t column, int32_t x, int32_t y, int32_t w,
              int32_t h) {
    SctrlControl* c = SctrlAddChild(parent, SK_PEAKMETER, x, y, w, h);
    SctrlSetIds(c, id, channel, column);
    // The unlit colour of the meter's yellow upper half (a skin's fill colour replaces it).
    c->fillColor = kMeterUpperUnlit;
    c->onPress = &OnMeterPress;
}

// ---- The master section ----

// The master section's slot switches and the effect slot each one stands for; the
// limiter switch follows the project's limiter flavour.
int32_t MasterSlotOfControl(ProjektInfo* pi, int32_t id) {
    switch (id) {
        case kMasterFftButton: case kMasterFftEdit: case kMasterFftKnob: case kStaticMasterFft: return 32;
        case kMasterDehisserButton: case kMasterDehisserEdit: case kStaticMasterDehiss: return 35;
        case kMasterSteButton: case kMasterSteKnob: case kStaticMasterStereo: return 36;
        case kMasterCompressorButton: case kMasterCompressorEdit: case kMasterCompressKnob: case kStaticMasterComp:
            return 37;
        case kMasterLimiterButton: case kMasterLimiterEdit: case kMasterLimiterKnob: case kStaticMasterLimiter:
            return MasterLimiterKind(pi);
        case kMasterDistortionButton: return 69;
        case kMasterAmpSimButton: return 83;
        case kMasterVocoderButton: return 84;
        case kMasterEqButton: case kMasterEqKnob: case kMasterEqFreqKnob: case kStaticMasterEq: return 2;
        case kMasterDirxButton: return 38;
        default: return 0;
    }
}

// The edit action of a slot: its editor, switched on before and off again when it was
// left without content; then every control and the changed mark.
void MasterEditAction(ProjektInfo* pi, int32_t kind) {
    EditMasterEffectSlot(pi, kind, 3);
    UpdateMixer(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterSlotSwitch(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    GetMasterEffectSlotState(pi, MasterSlotOfControl(pi, c->groupId), value > 0.5f ? 1 : 0);
    UpdateMasterSection(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterSlotRight(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    MasterEditAction(pi, MasterSlotOfControl(pi, c->groupId));
}
// The edit pushes run the edit action on press.
void OnMasterSlotEdit(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (value < 0.5f) return;
    c->stateValue = 0;
    MasterEditAction(pi, MasterSlotOfControl(pi, c->groupId));
}
// The equalizer switch: on clears the equalizer's off bit; a right click (also on its
// knobs) opens the master equalizer's editor.
void OnMasterEq(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    GetMasterEffectSlotState(pi, 2, value > 0.5f ? 1 : 0);
    MarkProjectModified(pi, nullptr);
}
void OnMasterEqRight(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { MasterEditAction(pi, 2); }
void OnMasterEqGain(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SetMasterEqGain(pi, column, value);
    UpdateMasterSection(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterEqFrequency(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SetMasterEqFrequency(pi, column, value);
    UpdateMasterSection(pi);
    MarkProjectModified(pi, nullptr);
}
// The FFT filter's and the multiband dynamics' knobs only switch their slot on (the
// slot goes off again when it holds nothing) and return to 0.
void OnMasterSwitchKnob(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (value == 0.0f) return;
    const int32_t kind = MasterSlotOfControl(pi, c->groupId);
    GetMasterEffectSlotState(pi, kind, 1);
    SctrlSetControlValue(c, 0.0, 0);
    GetMasterEffectSlotState(pi, kind, 2);
    UpdateMasterSection(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterLimiterKnob(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (!SetMasterLimiterKnob(pi, value)) SctrlSetControlValue(c, 0.0, 0);
    UpdateMasterSection(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterEnhancerKnob(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (!SetMasterEnhancerKnob(pi, value)) SctrlSetControlValue(c, 0.0, 0);
    UpdateMasterSection(pi);
    MarkProjectModified(pi, nullptr);
}
void FftKnobText(SctrlControl*, double v, char* out) {
    const int32_t u = static_cast<int32_t>(std::lround(-30.0 * v));
    if (u == 0) std::snprintf(out, 52, "%d dB", u);
    else std::snprintf(out, 52, "%d", u);
}
void CompressKnobText(SctrlControl*, double v, char* out) { std::snprintf(out, 52, " %.0f", 1.0 + 10.0 * v); }
void LimiterKnobText(SctrlControl*, double v, char* out) { std::snprintf(out, 52, "%.1f", 1.0 + 10.0 * v); }
void EnhancerKnobText(SctrlControl*, double v, char* out) {
    std::snprintf(out, 52, "%d", static_cast<int32_t>(200.0 * v));
}
void MasterEqGainText(SctrlControl* c, double v, char* out) { FormatEqGainText(v, c->column, out, 52); }
void MasterEqFrequencyText(SctrlControl*, double v, char* out) { FormatEqFrequencyText(v, out, 52); }

// "DirX": the master's plug-ins on or off; without any plug-in the switch stays on and
// the master's plug-in dialog opens. A right click does the same as that.
void OpenMasterPlugins(ProjektInfo* pi) {
    BusRecord* bus = ProjektMasterBus(pi);
    if (!bus) return;
    bus->bus_Channel.mc_Flags |= 0x800u;
    ShowButton(pi, kMasterDirxButton, 0xffff, 1);
    if (GetMixerHooks().openMasterPluginDialog) GetMixerHooks().openMasterPluginDialog(pi);
    UpdateMasterPluginSlots(pi);
}
void OnMasterDirx(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (!ProjektMasterBus(pi)) return;
    if (GetMasterEffectSlotState(pi, 38, -3) > 0) return SwitchMasterBusFlag(pi, 0x800u, value);
    OpenMasterPlugins(pi);
    MarkProjectModified(pi, nullptr);
}
void OnMasterDirxRight(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    OpenMasterPlugins(pi);
    MarkProjectModified(pi, nullptr);
}
// The output button: the master's output menu.
void OnMasterDestination(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (GetMixerHooks().showMasterOutputMenu) GetMixerHooks().showMasterOutputMenu(pi);
    UpdateMasterSection(pi);
}
// "Bounce": Track Bouncing of the project, mono when the master plays mono.
void OnMasterBouncing(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    if (value < 0.5f) return;
    c->stateValue = 0;
    BusRecord* bus = ProjektMasterBus(pi);
    if (!bus) return;
    EngineSettings& s = GetEngineSettings();
    s.Flags3 &= ~0x7800000u;
    if (bus->bus_Channel.mc_Flags & 0x10000000u) s.Flags3 |= 0x800000u;
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(32960);
}
void OnMasterMono(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    SwitchMasterBusFlag(pi, 0x10000000u, value);
}
// "?": the play parameters window opens or closes.
void OnMasterInfo(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (GetMixerHooks().togglePlayParameters) GetMixerHooks().togglePlayParameters();
}

SctrlControl* AddMasterSwitch(SctrlControl* m, int32_t id, int32_t x, int32_t y, int32_t w, const char* text) {
    SctrlControl* b = AddButton(m, id, 0xffff, x, y, w, 16, text, "mixer_small.bmp", "mixer_solo_on.bmp", &OnMasterSlotSwitch);
    b->onRightClick = &OnMasterSlotRight;
    return b;
}
SctrlControl* AddMasterEdit(SctrlControl* m, int32_t id, int32_t x, int32_t y) {
    SctrlControl* b = AddButton(m, id, 0xffff, x, y, 14, 16, "E", "mixer_small.bmp", "mixer_small.bmp", &OnMasterSlotEdit);
    b->buttonMode = 0;
    b->onRightClick = &OnMasterSlotRight;
    return b;
}
SctrlControl* AddMasterCaption(SctrlControl* m, int32_t id, int32_t x, int32_t y, int32_t w, const char* text) {
    SctrlControl* c = AddLabel(m, id, x, y, w, 12, text);
    c->onRightClick = &OnMasterSlotRight;
    return c;
}
void AddMasterLine(SctrlControl* m, int32_t column, int32_t y, int32_t w) {
    SctrlControl* c = AddLabel(m, kStaticLineMaster, 4, y, w - 8, 1, "");
    SctrlSetIds(c, kStaticLineMaster, 0xffff, column);
    c->style |= SS_FRAME;
}

// The controls of the master strip, top to bottom: the multiband dynamics and limiter
// row with the distortion, amp and vocoder switches; the FFT filter, dehisser and
// stereo enhancer row; the four-band equalizer with its switch; the plug-ins with
// their switch and slots; effect order, output, "Norm", bounce, mono and info; the
// peak displays, the link and the two faders with their meters.
void OnHideMaster(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value);
void OnHideTracks(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value);
void OnGroupButton(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float);
void OnLevelReset(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float);

void AssignSectionBands(SctrlControl* section);

void BuildMasterStrip(SctrlControl* m) {
    const int32_t W = m->width, half = W / 2;
    // The top rows, below the strips' input band.
    const int32_t top = kTopRows;
    AddMasterCaption(m, kStaticMasterComp, 0, top + 2, half, "MB Dyn.");
    AddMasterCaption(m, kStaticMasterLimiter, half, top + 2, W - half, "Dyn./Limiter");
    AddMasterLine(m, 0, top + 13, W);
    // Each half: the knob, then its switch and edit push clear of the knob's picture
    // (which may be wider than the knob's rectangle), the edit push ending at the half.
    auto dynamicsRow = [&](int32_t x0, int32_t knobId, int32_t switchId, int32_t editId, const char* caption,
                           auto knobText, auto onKnob) {
        SctrlControl* k = WithUnits(AddKnob(m, knobId, 0xffff, 0, x0 + 2, top + 14, kFxKnobSize, 0.0, knobText, onKnob),
                                    &RatioKnobToUnits, &RatioKnobFromUnits);
        k->onRightClick = &OnMasterSlotRight;
        const int32_t picture = k->image[1] && k->image[1]->kind ? k->image[1]->width : 0;
        const int32_t start = x0 + 2 + std::max(kFxKnobSize, picture) + 1, editLeft = x0 + half - 14;
        AddMasterSwitch(m, switchId, start, top + 15, std::max(12, editLeft - 1 - start), caption);
        AddMasterEdit(m, editId, editLeft, top + 15);
    };
    dynamicsRow(0, kMasterCompressKnob, kMasterCompressorButton, kMasterCompressorEdit, "MB", &CompressKnobText,
                &OnMasterSwitchKnob);
    dynamicsRow(half, kMasterLimiterKnob, kMasterLimiterButton, kMasterLimiterEdit, "Lim", &LimiterKnobText,
                &OnMasterLimiterKnob);
    const int32_t third = (W - 4) / 3;
    AddMasterSwitch(m, kMasterDistortionButton, 2, top + 32, third - 2, "Dist");
    AddMasterSwitch(m, kMasterAmpSimButton, 2 + third, top + 32, third - 2, "Amp");
    AddMasterSwitch(m, kMasterVocoderButton, 2 + 2 * third, top + 32, third - 2, "Voc");
    // One row a slot: its caption, switch, edit push and knob.
    AddMasterLine(m, 1, kBandAuxTop + 2, W);
    const int32_t cap = W - 66;
    AddMasterCaption(m, kStaticMasterFft, 0, kBandAuxTop + 8, cap, "FFT Filter");
    AddMasterSwitch(m, kMasterFftButton, cap, kBandAuxTop + 6, 28, "FFT");
    AddMasterEdit(m, kMasterFftEdit, cap + 30, kBandAuxTop + 6);
    WithUnits(AddKnob(m, kMasterFftKnob, 0xffff, 0, W - 20, kBandAuxTop + 5, kFxKnobSize, 0.0, &FftKnobText,
                      &OnMasterSwitchKnob),
              &FftKnobToUnits, &FftKnobFromUnits)
        ->onRightClick = &OnMasterSlotRight;
    AddMasterCaption(m, kStaticMasterDehiss, 0, kBandAuxTop + 28, cap, "Dehisser");
    AddMasterSwitch(m, kMasterDehisserButton, cap, kBandAuxTop + 26, 28, "DeH");
    AddMasterEdit(m, kMasterDehisserEdit, cap + 30, kBandAuxTop + 26);
    AddMasterCaption(m, kStaticMasterStereo, 0, kBandAuxTop + 48, cap, "Stereo Enh.");
    AddMasterSwitch(m, kMasterSteButton, cap, kBandAuxTop + 46, 44, "StE");
    SctrlControl* ste =
        AddKnob(m, kMasterSteKnob, 0xffff, 0, W - 20, kBandAuxTop + 45, kFxKnobSize, 0.0, &EnhancerKnobText, &OnMasterEnhancerKnob);
    ste->defaultValue = 0.5;
    WithUnits(ste, &EnhancerKnobToUnits, &EnhancerKnobFromUnits);
    ste->onRightClick = &OnMasterSlotRight;
    // The AUX DirectX and AUX external switches of AUX 1 and 2: shown, not changed here.
    const int32_t quarterWidth = (W - 4) / 4;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t id = k < 2 ? kMasterAuxDirxButton : kMasterAuxExtButton, column = k % 2;
        static constexpr const char* kTexts[4] = {"DX1", "DX2", "Ext1", "Ext2"};
        SctrlControl* b = AddButton(m, id, 0xffff, 2 + k * quarterWidth, kBandAuxTop + 70, quarterWidth - 2, 16, kTexts[k],
                                    "mixer_small.bmp", "mixer_solo_on.bmp", nullptr);
        SctrlSetIds(b, id, 0xffff, column);
        b->style |= SS_NOFOCUS;
        b->buttonMode = 0x20;
    }
    AddMasterLine(m, 2, kBandFxTop, W);
    AddMasterCaption(m, kStaticMasterEq, 0, kBandFxTop + 2, W, "Master Equalizer");
    const int32_t quarter = (W - 4) / 4;
    for (int32_t band = 0; band < 4; ++band) {
        const int32_t x = 2 + band * quarter + (quarter - kFxKnobSize) / 2;
        WithUnits(AddKnob(m, kMasterEqKnob, 0xffff, band, x, kBandFxTop + 15, kFxKnobSize, 0.5, &MasterEqGainText,
                          &OnMasterEqGain),
                  &EqKnobToDb, &EqKnobFromDb)
            ->onRightClick = &OnMasterEqRight;
        WithUnits(AddKnob(m, kMasterEqFreqKnob, 0xffff, band, x, kBandFxTop + 34, kFxKnobSize,
                          EqFrequencyKnobPosition(1000.0), &MasterEqFrequencyText, &OnMasterEqFrequency),
                  &EqFreqKnobToHz, &EqFreqKnobFromHz)
            ->onRightClick = &OnMasterEqRight;
    }
    AddButton(m, kMasterEqButton, 0xffff, (W - 56) / 2, kBandFxTop + 54, 56, 16, "EQ", "mixer_rec.bmp", "mixer_name_on.bmp",
              &OnMasterEq)
        ->onRightClick = &OnMasterEqRight;
    // The plug-ins: their switch, and a slot button with its insert menu each.
    AddLabel(m, kStaticMasterDirx, 0, kBandFxTop + 74, half, 14, "DirX");
    SctrlControl* dirx = AddButton(m, kMasterDirxButton, 0xffff, half, kBandFxTop + 72, half - 4, 16, "On", "mixer_small.bmp",
                                   "mixer_solo_on.bmp", &OnMasterDirx);
    dirx->onRightClick = &OnMasterDirxRight;
    for (int32_t slot = 0; slot < VisibleMasterPluginSlots(); ++slot) {
        const int32_t y = kMasterSlotTop + slot * kMasterSlotRow;
        SctrlControl* b = AddButton(m, kMasterPluginSlot, 0xffff, 4, y, W - 24, 16, "", "mixer_mslot.bmp",
                                    "mixer_mslot_on.bmp", &OnMasterPluginSlot);
        SctrlSetIds(b, kMasterPluginSlot, 0xffff, slot);
        b->onRightClick = &OnMasterPluginSlotRight;
        SctrlControl* menu = AddButton(m, kMasterPluginSlotMenu, 0xffff, W - 18, y, 14, 16, "+", "mixer_slotmenu.bmp",
                                       "mixer_slotmenu.bmp", &OnMasterPluginSlotMenu);
        SctrlSetIds(menu, kMasterPluginSlotMenu, 0xffff, slot);
        // A push that opens the menu once the button is released.
        menu->buttonMode = 0x22;
        menu->onRightClick = &OnMasterPluginSlotMenu;
    }
    // Effect order, output, "Norm", bounce, mono and the play parameters.
    const int32_t row = kBandsEnd + 3, bw = half - 4;
    AddButton(m, kMasterFxOrderButton, 0xffff, 2, row, bw, 16, "FX", "mixer_rec.bmp", "mixer_rec.bmp", &OnMasterFxOrder)
        ->buttonMode = 0;
    SctrlControl* out = AddButton(m, kMasterDestination, 0xffff, half + 2, row, bw, 16, "StMast", "mixer_rec.bmp",
                                  "mixer_rec.bmp", &OnMasterDestination);
    out->buttonMode = 0;
    out->onRightClick = &OnMasterDestination;
    AddButton(m, kMasterNormButton, 0xffff, 2, row + 20, bw, 16, "Norm", "mixer_rec.bmp", "mixer_rec.bmp", &OnMasterNorm)
        ->buttonMode = 0;
    AddButton(m, kMasterBouncing, 0xffff, half + 2, row + 20, bw, 16, "Bounce", "mixer_rec.bmp", "mixer_rec.bmp",
              &OnMasterBouncing)
        ->buttonMode = 0;
    AddButton(m, kMasterMonoButton, 0xffff, 2, row + 40, bw, 16, "Mono", "mixer_small.bmp", "mixer_solo_on.bmp",
              &OnMasterMono);
    // The loudest level of the playback per side; a press while stopped goes there.
    for (int32_t k = 0; k < 2; ++k) {
        SctrlControl* label = AddLabel(m, kStaticPeak, 1 + half * k, row + 58, half - 2, 12, k ? "r.Peak" : "l.Peak");
        SctrlSetIds(label, kStaticPeak, 0xffff, k);
        SctrlControl* d = AddLabel(m, kPeakDisplay, 1 + half * k, row + 70, half - 2, 14, "-100.0");
        SctrlSetIds(d, kPeakDisplay, 0xffff, k);
        d->onPress = &OnPeakDisplayPress;
    }
    AddButton(m, kMasterLinkButton, 0xffff, (W - 56) / 2, row + 88, 56, 16, "Link", "mixer_rec.bmp", "mixer_name_on.bmp",
              &OnMasterLink);
    const int32_t faderTop = kFaderTop, faderHeight = kFaderHeight;
    for (int32_t k = 0; k < 2; ++k) {
        SctrlControl* c = SctrlAddChild(m, SK_FADER, half - 34 + 38 * k, faderTop, 30, faderHeight);
        SctrlSetIds(c, kMasterVolumeFader, 0xffff, k);
        SctrlLoadImage(c, 0, "mixer_fader_track.bmp");
        SctrlLoadImage(c, 1, "mixer_fader_handle.bmp");
        c->geom[0] = 0, c->geom[2] = 24;
        c->defaultValue = DbToFaderPosition(0.0, MixerFaderMinDb());
        c->formatValue = &FaderText;
        WithUnits(c, &FaderToDb, &FaderFromDb);
        c->valueTextColor = kButtonText;
        SctrlSetValueBox(c, -4 + 2 * k, kFaderTextY - faderTop, 34, 14);
        c->onChange = &OnMasterFader;
        AddMeter(m, kMasterPeakMeter, 0xffff, k, half - 3 + 4 * k, faderTop, 4, faderHeight);
    }
}

// One more master strip: a container in the master section with the key 8192 + n (n
// the strips so far). The first strip's controls keep the mixer-wide key the refreshes
// find the master's controls by; a further strip's controls take its container's key,
// its layout comes from the skin and it sits right of the strips before it. The
// master section, the surround section, the tail and the mixer widen by the strip.
SctrlControl* AddMasterStripTo(ProjektInfo* pi, SctrlControl* root) {
    SctrlControl* master = SctrlFindControl(root, kGroupMaster, -1, -1);
    if (!master) return nullptr;
    const int32_t w = GetSkinMixerGeometry().master_width;
    const int32_t n = MasterStripCount(pi);
    SctrlControl* strip = SctrlAddChild(master, SK_SECTION, 0, 0, w, master->height);
    if (!strip) return nullptr;
    const int32_t key = kMasterStripChannel + n;
    SctrlSetIds(strip, kGroupMasterStrip, key, 0);
    BuildMasterStrip(strip);
    AssignSectionBands(strip);
    if (n == 0) return strip;
    SctrlForEachChild(strip, true, [key](SctrlControl* c) {
        c->channel = key;
        return false;
    });
    if (SkinFileReadable(kMixerSkinFile, root)) LoadSkinText(strip, kMixerSkinFile, 0, kMixerTable, nullptr, 0);
    SctrlSetPosition(strip, strip->left + n * w, strip->top);
    SctrlSetSize(master, master->width + w, master->height);
    if (SctrlControl* section = SctrlFindControl(root, kGroupSurround, -1, -1))
        SctrlSetPosition(section, section->left + w, section->top);
    if (SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1)) MoveTail(root, tail, tail->left + w);
    SctrlSetSize(root, root->width + w, root->height);
    SctrlInvalidateControl(root);
    FitMixerWindow(pi, -1, -1, 1);
    return strip;
}

// The master section: its container below the tracks section and the first master strip.
void BuildMasterSection(ProjektInfo* pi, SctrlControl* root, int32_t left) {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    SctrlControl* master = SctrlAddChild(root, SK_SECTION, left, 0, g.master_width, g.mixer_height);
    SctrlSetIds(master, kGroupMaster, 0xffff, 0);
    AddMasterStripTo(pi, root);
}

// The speaker shown in column k of the surround section: the one on the device
// channel that feeds meter k (the pairs -2, -1, -3 feed meters 0 and 2, 1 and 5,
// 3 and 4), or -1.
int32_t SurroundColumnSpeaker(const SurroundSetup& setup, int32_t k) {
    static constexpr int32_t kMeterChannel[kSurroundColumns] = {2, 0, 3, 4, 5, 1};
    if (k < 0 || k >= kSurroundColumns) return -1;
    const int32_t speakers = std::clamp(setup.SpeakerCount + setup.LfeCount, 0, kMaxSurroundSpeakers);
    for (int32_t s = 0; s < speakers; ++s)
        if (setup.SpeakerOrder[s] == kMeterChannel[k]) return s;
    return -1;
}

// The channel of the surround master track that a surround section column stands for
// (the column's speaker + 1; EQ knobs carry the band in column / 8), or none.
// The surround master track: the one marked so, else (the mark is not kept in the
// project file) the first bus with extra channels that feeds no further bus.
SampleInfo* SurroundMasterTrackOf(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (SampleInfo* t = FindSurroundMasterTrack(pi)) return t;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if ((t->si_BusFlags & 0x2u) && !(t->si_BusFlags & 0x1u) && t->si_ChannelCount > 0) return t;
    return nullptr;
}

MixChannel* SurroundColumnChannel(ProjektInfo* pi, int32_t column, SampleInfo** track, int32_t* n) {
    SampleInfo* t = SurroundMasterTrackOf(pi);
    const int32_t speaker = t ? SurroundColumnSpeaker(SurroundOf(pi), column % 8) : -1;
    if (speaker < 0 || speaker >= t->si_ChannelCount) return nullptr;
    if (track) *track = t;
    if (n) *n = speaker + 1;
    return GetTrackChannel(pi, t, speaker + 1);
}

// A speaker's fader: the channel's volume, which the engine applies as it renders the
// surround master's channels.
void OnSurroundFader(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SampleInfo* t = nullptr;
    MixChannel* mc = SurroundColumnChannel(pi, column, &t, nullptr);
    if (!mc) return;
    mc->mc_Volume = FaderPositionToVolume(value, MixerFaderMinDb());
    MarkProjectModified(pi, t);
}
void OnSurroundFaderRelease(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    if (SurroundColumnChannel(pi, column, nullptr, nullptr)) CreateUndoProjekt(pi, 584, 0, 0);
}

// The limiter, EQ band and delay knobs of a speaker set that channel's own effects.
void OnSurroundLimiter(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SampleInfo* t = nullptr;
    int32_t n = 0;
    if (SurroundColumnChannel(pi, column, &t, &n)) SetStripDynamics(pi, t, value, n);
}
void OnSurroundEq(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SampleInfo* t = nullptr;
    int32_t n = 0;
    if (SurroundColumnChannel(pi, column, &t, &n)) SetStripEqGain(pi, t, column / 8, value, n);
}
void OnSurroundDelay(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SampleInfo* t = nullptr;
    int32_t n = 0;
    if (SurroundColumnChannel(pi, column, &t, &n)) SetStripDelay(pi, t, value, n);
}

// A speaker's solo: the channel's solo bit (a soloed channel silences the unsoloed
// ones of the surround master); exclusive clears it on the other speakers.
void OnSurroundSolo(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t column, float value) {
    SampleInfo* t = nullptr;
    int32_t n = 0;
    MixChannel* mc = SurroundColumnChannel(pi, column, &t, &n);
    if (!mc) return;
    const bool on = value > 0.5f;
    mc->mc_Flags = on ? (mc->mc_Flags | kWorkSolo) : (mc->mc_Flags & ~kWorkSolo);
    if (on && IsExclusiveModifierDown()) {
        for (int32_t k = 0; k < kSurroundColumns; ++k) {
            int32_t other = 0;
            MixChannel* o = k != column ? SurroundColumnChannel(pi, k, nullptr, &other) : nullptr;
            if (!o || other == n) continue;
            o->mc_Flags &= ~kWorkSolo;
            if (SctrlControl* b = SctrlFindControl(Root(pi), kSurroundSoloButton, 0xffff, k)) b->stateValue = 0, Redraw(b);
        }
    }
    c->stateValue = on ? 1 : 0;
    AsioUpdateMonitorMatrix(pi, 1);
    MarkProjectModified(pi, t);
}

// The speakers' faders move together while the link is on (the surround master
// track's link bit).
constexpr int32_t kSurroundLinkGroup = 64000;
void LinkSurroundFaders(ProjektInfo* pi, bool on) {
    SctrlControl* root = Root(pi);
    for (int32_t k = 0; root && k < kSurroundColumns; ++k)
        if (SctrlControl* f = SctrlFindControl(root, kSurroundVolumeFader, 0xffff, k))
            SctrlSetLinkGroup(f, on ? kSurroundLinkGroup : 0, on ? 4 : 0);
}
void OnSurroundLink(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    SampleInfo* t = SurroundMasterTrackOf(pi);
    const bool on = value > 0.5f;
    if (t) t->si_MixChannel.mc_Flags = on ? (t->si_MixChannel.mc_Flags | 0x1u) : (t->si_MixChannel.mc_Flags & ~0x1u);
    LinkSurroundFaders(pi, on);
    c->stateValue = on ? 1 : 0;
    if (t) MarkProjectModified(pi, t);
}

// "?": the play parameters window opens or closes.
void OnSurroundInfo(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (GetMixerHooks().togglePlayParameters) GetMixerHooks().togglePlayParameters();
}

// "Norm": every speaker's volume is raised or lowered so that the highest level its
// meter held in the playback comes to just under full scale (linked faders: the
// loudest speaker's level for all).
void OnSurroundNorm(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    c->stateValue = 0;
    SampleInfo* t = SurroundMasterTrackOf(pi);
    if (!t) return;
    double peaks[kSurroundColumns];
    double loudest = -100.0;
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        const MixerMeterState* m = GetMasterMeterState(pi, k);
        peaks[k] = m && m->peakHold > 0 ? 20.0 * std::log10(m->peakHold / 32767.0) : -100.0;
        if (SurroundColumnChannel(pi, k, nullptr, nullptr)) loudest = std::max(loudest, peaks[k]);
    }
    if (loudest <= -100.0) {
        ShowMessageRes(1051, 0);
        return;
    }
    const bool linked = (t->si_MixChannel.mc_Flags & 0x1u) != 0;
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        MixChannel* mc = SurroundColumnChannel(pi, k, nullptr, nullptr);
        const double peak = linked ? loudest : peaks[k];
        if (!mc || peak <= -100.0) continue;
        mc->mc_Volume = GainValueOfLinear(LinearOfGainValue(mc->mc_Volume) * std::pow(10.0, -peak / 20.0) * 0.99);
    }
    ResetAllMeters(pi, 1);
    UpdateMasterSurroundButtons(pi);
    MarkProjectModified(pi, t);
}

// "FFT": the surround bus's FFT filter on or off; a right click edits it.
constexpr int32_t kFftFilterSlot = 32;
void OnSurroundFft(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    SampleInfo* t = SurroundMasterTrackOf(pi);
    if (!t) return;
    c->stateValue = GetEffectSlotState(pi, t, kFftFilterSlot, value > 0.5f ? 1 : 0, 0) == 1 ? 1 : 0;
    MarkProjectModified(pi, t);
}
void OnSurroundFftRight(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    SampleInfo* t = SurroundMasterTrackOf(pi);
    if (!t) return;
    EditTrackEffectSlot(pi, t, kFftFilterSlot, 3, 0);
    c->stateValue = GetEffectSlotState(pi, t, kFftFilterSlot, -2, 0) == 1 ? 1 : 0;
    Redraw(c);
    MarkProjectModified(pi, t);
}

// The speaker columns of the four plug-in switches (column k shows the speaker on the
// device channel of meter k): front left and right, rear left and right, the LFE,
// the front centre (-1 ends a group).
constexpr int32_t kSurroundDirxColumns[4][2] = {{1, 5}, {3, 4}, {2, -1}, {0, -1}};
void OnSurroundDirx(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t column, float value) {
    if (column < 0 || column > 3) return;
    SampleInfo* t = nullptr;
    for (int32_t k : kSurroundDirxColumns[column])
        if (MixChannel* mc = k >= 0 ? SurroundColumnChannel(pi, k, &t, nullptr) : nullptr)
            mc->mc_Flags = value > 0.5f ? (mc->mc_Flags | 0x800u) : (mc->mc_Flags & ~0x800u);
    c->stateValue = value > 0.5f ? 1 : 0;
    if (t) MarkProjectModified(pi, t);
}

// The surround master section: one column per speaker of the setup (the LFE last),
// each with the speaker's name, its EQ, limiter and delay knobs, solo, fader and peak
// meter; the link below. It is built hidden at the master's place; surround mixing
// shows it.
void BuildSurroundSection(ProjektInfo* pi, SctrlControl* root, int32_t left) {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t column = std::max(20, g.master_width / kSurroundColumns);
    SctrlControl* sur = SctrlAddChild(root, SK_SECTION, left, 0, column * kSurroundColumns, g.mixer_height);
    SctrlSetIds(sur, kGroupSurround, 0xffff, 0);
    const SurroundSetup& setup = SurroundOf(pi);
    const int32_t knob = std::min(kFxKnobSize, column - 2);
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        const int32_t x = column * k;
        const int32_t speaker = SurroundColumnSpeaker(setup, k);
        const char* name = speaker >= 0 ? setup.SpeakerName[speaker] : "";
        for (int32_t b = 0; b < 3; ++b)
            AddKnob(sur, kSurroundEqKnob, 0xffff, k + 8 * b, x + (column - knob) / 2, kEqTop + kEqRow * b, knob,
                    0.5, &SurroundEqGainText, &OnSurroundEq);
        AddKnob(sur, kSurroundLimiterKnob, 0xffff, k, x + (column - knob) / 2, kEqTop + kEqRow * 3, knob, 0.0,
                &DynamicsText, &OnSurroundLimiter);
        AddKnob(sur, kSurroundDelayKnob, 0xffff, k, x + (column - knob) / 2, kDelayY, knob, 0.0, &DelayText,
                &OnSurroundDelay);
        SctrlSetIds(AddButton(sur, kSurroundSoloButton, 0xffff, x + 1, kFaderTop - 40, column - 2, 16, "S",
                              "mixer_small.bmp", "mixer_solo_on.bmp", &OnSurroundSolo),
                    kSurroundSoloButton, 0xffff, k);
        SctrlControl* label = AddLabel(sur, kStaticSurTrack, x, kFaderTop - 18, column, 14, name);
        SctrlSetIds(label, kStaticSurTrack, 0xffff, k);
        SctrlControl* f = SctrlAddChild(sur, SK_FADER, x + 1, kFaderTop, column - 10, kFaderHeight);
        SctrlSetIds(f, kSurroundVolumeFader, 0xffff, k);
        SctrlLoadImage(f, 0, "mixer_fader_track.bmp");
        SctrlLoadImage(f, 1, "mixer_fader_handle.bmp");
        f->geom[0] = 0, f->geom[2] = 24;
        f->defaultValue = DbToFaderPosition(0.0, MixerFaderMinDb());
        f->value = f->defaultValue;
        f->formatValue = &FaderText;
        f->onChange = &OnSurroundFader;
        f->onRelease = &OnSurroundFaderRelease;
        AddMeter(sur, kSurroundPeakMeter, 0xffff, k, x + column - 8, kFaderTop, 6, kFaderHeight);
    }
    AddButton(sur, kSurroundLinkButton, 0xffff, 2, kFaderTop - 60, column * kSurroundColumns - 4, 16, "Link",
              "mixer_rec.bmp", "mixer_name_on.bmp", &OnSurroundLink);
    // The top rows (below the strips' input band): "?", "Norm" and "FFT", then the
    // plug-in switches of the four groups.
    const int32_t width = column * kSurroundColumns, third = (width - 4) / 3, quarter = (width - 4) / 4;
    AddButton(sur, kSurroundInfoButton, 0xffff, 2, kTopRows + 4, third - 2, 16, "?", "mixer_rec.bmp", "mixer_rec.bmp",
              &OnSurroundInfo)
        ->buttonMode = 0;
    AddButton(sur, kSurroundNormButton, 0xffff, 2 + third, kTopRows + 4, third - 2, 16, "Norm", "mixer_rec.bmp",
              "mixer_rec.bmp", &OnSurroundNorm)
        ->buttonMode = 0;
    AddButton(sur, kSurroundFftButton, 0xffff, 2 + 2 * third, kTopRows + 4, third - 2, 16, "FFT", "mixer_small.bmp",
              "mixer_solo_on.bmp", &OnSurroundFft)
        ->onRightClick = &OnSurroundFftRight;
    static const char* const kDirxCaptions[4] = {"L/R", "Rear", "LFE", "C"};
    for (int32_t g = 0; g < 4; ++g) {
        SctrlControl* b = AddButton(sur, kSurroundDirxButton, 0xffff, 2 + g * quarter, kTopRows + 24, quarter - 2, 16,
                                    kDirxCaptions[g], "mixer_small.bmp", "mixer_solo_on.bmp", &OnSurroundDirx);
        SctrlSetIds(b, kSurroundDirxButton, 0xffff, g);
    }
    SctrlMoveBy(sur, 0, 0, 0, 0);
}

// The surround section's controls from the surround master track's channels; a column
// without a speaker (or channel) shows none of its controls.
void RefreshSurroundControls(ProjektInfo* pi, SctrlControl* sur) {
    SampleInfo* master = SurroundMasterTrackOf(pi);
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        MixChannel* mc = SurroundColumnChannel(pi, k, nullptr, nullptr);
        for (int32_t id : {static_cast<int32_t>(kSurroundVolumeFader), static_cast<int32_t>(kSurroundLimiterKnob),
                           static_cast<int32_t>(kSurroundDelayKnob), static_cast<int32_t>(kSurroundSoloButton)})
            if (SctrlControl* c = SctrlFindControl(sur, id, 0xffff, k)) SctrlMoveBy(c, 0, 0, mc ? 1 : 0, 0);
        for (int32_t b = 0; b < 3; ++b)
            if (SctrlControl* c = SctrlFindControl(sur, kSurroundEqKnob, 0xffff, k + 8 * b)) SctrlMoveBy(c, 0, 0, mc ? 1 : 0, 0);
        if (!mc) continue;
        if (SctrlControl* f = SctrlFindControl(sur, kSurroundVolumeFader, 0xffff, k))
            SctrlSetControlValue(f, GainToFaderPosition(mc->mc_Volume, MixerFaderMinDb()), 0);
        if (SctrlControl* s = SctrlFindControl(sur, kSurroundSoloButton, 0xffff, k))
            s->stateValue = (mc->mc_Flags & kWorkSolo) ? 1 : 0;
    }
    const bool linked = master && (master->si_MixChannel.mc_Flags & 0x1u);
    if (SctrlControl* l = SctrlFindControl(sur, kSurroundLinkButton, 0xffff, 0)) l->stateValue = linked ? 1 : 0;
    if (SctrlControl* f = SctrlFindControl(sur, kSurroundFftButton, 0xffff, 0))
        f->stateValue = master && GetEffectSlotState(pi, master, kFftFilterSlot, -2, 0) == 1 ? 1 : 0;
    for (int32_t g = 0; g < 4; ++g)
        if (SctrlControl* b = SctrlFindControl(sur, kSurroundDirxButton, 0xffff, g)) {
            const MixChannel* mc = SurroundColumnChannel(pi, kSurroundDirxColumns[g][0], nullptr, nullptr);
            b->stateValue = mc && (mc->mc_Flags & 0x800u) ? 1 : 0;
        }
    LinkSurroundFaders(pi, linked);
}

// The meters of a strip and the clip light over them (a click clears the track's meters).
void AddStripMeters(SctrlControl* strip, int32_t key) {
    for (const StripPlace& p : kStripPlaces) {
        if (p.id != kTrackPeakMeter) continue;
        for (int32_t k = 0; k < 2; ++k) AddMeter(strip, kTrackPeakMeter, key, k, p.x + 6 * k, p.y, p.w, p.h);
        const SkinMixerGeometry& g = GetSkinMixerGeometry();
        // The meter type where the skin asks for it (placed by the skin).
        if (g.peakMeterType) {
            SctrlControl* type = AddButton(strip, kTrackPeakMeterType, key, p.x, p.y + p.h + 1, 12, 7, "", "mixer_small.bmp",
                                           "mixer_small.bmp", nullptr);
            type->buttonMode = 0;
        }
        // The clip light: the built-in layout has it; a skin of its own places it or
        // leaves it out.
        if (g.controlSections && !g.clipButton) continue;
        SctrlControl* clip = AddButton(strip, kClipButton, key, p.x - 1, p.y - 8, 12, 7, "", "mixer_small.bmp",
                                       "mixer_mute_on.bmp", &OnClipButton);
        clip->buttonMode = 0;
        // Its pictures are the switches' larger ones: only the light's own corner is
        // drawn, so that nothing of them covers the top of the meters below it.
        for (int32_t slot : {1, 2}) clip->source[slot] = {0, 0, clip->width, clip->height};
    }
}

// The captions of an even strip's DirX, Mute and Solo switches (and of its Auto switch
// on a track's own strip), for a skin to place: the built-in layout keeps them
// without size at their switches, whose own texts name them.
void AddStripCaptions(SctrlControl* strip, int32_t key, bool withAuto) {
    struct Caption {
        int32_t id, of;
        const char* text;
    };
    static constexpr Caption kCaptions[] = {{kStaticDirx, kDirxButton, "DirX"},
                                            {kStaticMute, kMuteButton, "Mute"},
                                            {kStaticSolo, kSoloButton, "Solo"},
                                            {kStaticAuto, kAutoButton, "Auto"}};
    for (const Caption& c : kCaptions) {
        if (c.id == kStaticAuto && !withAuto) continue;
        SctrlControl* b = SctrlFindControl(strip, c.of, key, 0);
        SctrlControl* label =
            AddLabel(strip, c.id, b ? b->left - strip->left : 0, b ? b->top - strip->top : 0, 0, 0, c.text);
        SctrlSetIds(label, c.id, key, 0);
    }
}

// The surround master: the last track with extra channels, which the lookup marks
// with the surround master's routing bit.
static bool IsSurroundMasterTrack(ProjektInfo* pi, SampleInfo* t) {
    if (!t || t->si_ChannelCount == 0) return false;
    FindSurroundAuxBus(pi);
    return (t->si_BusFlags & ROUTE_SURROUND_MASTER) != 0;
}

// The strip of one extra channel (n 1 up): its name and speaker, meters, volume
// fader, trim, mute and solo, and on the first one the "Surround Channels" switch
// that hides the others with single strips. The first extra channel's strip is a
// small one, the further ones are big; the surround master's channels (they go to the
// speakers) have no AUX sends, and its big strips keep their output button, which a
// big strip of another track has not.
void BuildExtraChannelStrip(ProjektInfo* pi, SctrlControl* strip, SampleInfo* t, int32_t key, int32_t n) {
    const bool big = n > 1;
    const bool surroundMaster = IsSurroundMasterTrack(pi, t);
    const bool sends = !big && !surroundMaster;
    SctrlSetSize(strip, StripWidth(), GetSkinMixerGeometry().track_height);
    SctrlSetIds(strip, 704, key, 0);
    char text[51];
    for (const StripPlace& p : kStripPlaces) {
        switch (p.id) {
            case kTrackInfoButton: {
                SctrlControl* c = AddButton(strip, p.id, key, p.x, p.y, p.w, p.h, "", "mixer_name.bmp", "mixer_name_on.bmp",
                                            &OnTrackInfoLabel);
                c->buttonMode = 0;
                c->onRightClick = &OnTrackInfoMenu;
                std::snprintf(text, sizeof text, "%.7s", t->si_TrackName);
                SctrlSetText(c, text, -1, -1);
                break;
            }
            case kTrackInfo2Button: {
                // The speaker the channel plays on, else the track's number and the channel's.
                SctrlControl* c = AddButton(strip, p.id, key, p.x, p.y, p.w, p.h, "", nullptr, nullptr, &OnTrackInfoLabel);
                c->buttonMode = 0;
                c->onRightClick = &OnTrackInfoMenu;
                const SurroundSetup* setup = GetSurroundSetup(pi);
                const int32_t speaker = n - 1;
                char shortName[21] = "";
                if (setup && speaker < GetSpeakerCount(setup))
                    AbbreviateName(setup->SpeakerName[speaker], shortName, sizeof shortName);
                if (shortName[0])
                    std::snprintf(text, sizeof text, "%s", shortName);
                else
                    std::snprintf(text, sizeof text, "%d.%d", (key & 0xFFF) + 1, n);
                SctrlSetText(c, text, -1, -1);
                break;
            }
            case kPanKnob:
                if (n == 1) {
                    SctrlControl* c = AddButton(strip, kHideSubChannels, key, 2, p.y + 8, 56, 16, "Channels",
                                                "mixer_small.bmp", "mixer_solo_on.bmp", &OnHideSubChannels);
                    c->stateValue = (t->si_BusFlags & kHideFurtherSubStrips) ? 1 : 0;
                }
                break;
            case kTrackOutputButton: {
                if (big && !surroundMaster) break;
                SctrlControl* c = AddButton(strip, p.id, key, p.x, p.y, p.w, p.h, "", "mixer_rec.bmp",
                                            "mixer_name_on.bmp", &OnStripOutput);
                c->buttonMode = 0;
                c->onRightClick = &OnStripOutput;
                break;
            }
            case kMuteButton:
                AddButton(strip, p.id, key, p.x, p.y, p.w, p.h, "Mute", "mixer_small.bmp", "mixer_mute_on.bmp",
                          &OnExtraMute);
                break;
            case kSoloButton:
                AddButton(strip, p.id, key, p.x, p.y, p.w, p.h, "Solo", "mixer_small.bmp", "mixer_solo_on.bmp",
                          &OnExtraSolo);
                break;
            case kVolumeFader:
                AddStripFader(strip, p, key, &OnExtraVolume, &OnExtraRelease);
                break;
            default:
                break;
        }
    }
    AddStripMeters(strip, key);
    SctrlControl* trim = AddKnob(strip, kGainFader, key, 0, 4, kTrimY, kFxKnobSize, 0.5, &TrimText, &OnExtraGain);
    SctrlSetValueBox(trim, kFxKnobSize + 2, 3, 34, 12);
    // The channel's EQ bands, its delay and its AUX sends, as on a track's strip.
    MixChannel* mc = GetTrackChannel(pi, t, n);
    for (int32_t band = 0; band < 4; ++band) {
        const int32_t y = kEqTop + band * kEqRow;
        WithUnits(AddKnob(strip, kEqKnob, key, band, 4, y, kEqKnobSize, 0.5, &EqGainText, &OnExtraEqGain),
                  &EqKnobToDb, &EqKnobFromDb)
            ->onRightClick = &OnExtraEqEditor;
        const double f = mc ? WordFloatOf(mc->mc_Eq[band].eb_Words[1]) : 1000.0;
        WithUnits(AddKnob(strip, kEqFreqKnob, key, band, 32, y, kEqKnobSize, EqFrequencyKnobPosition(f), &EqFrequencyText,
                          &OnExtraEqFrequency),
                  &EqFreqKnobToHz, &EqFreqKnobFromHz)
            ->onRightClick = &OnExtraEqEditor;
    }
    for (const StripPlace& p : kStripPlaces)
        if (p.id == kDelayKnob) {
            WithUnits(AddKnob(strip, kDelayKnob, key, 0, p.x, p.y, p.w, 0.0, &DelayText, &OnExtraDelay),
                      &DelayKnobToUnits, &DelayKnobFromUnits)
                ->onRightClick = &OnExtraDelayEditor;
            if (GetSkinMixerGeometry().delayLenKnob)
                WithUnits(AddKnob(strip, kDelayLenKnob, key, 0, p.x, p.y, p.w, 0.0, &DelayText, &OnExtraDelay),
                          &DelayKnobToUnits, &DelayKnobFromUnits)
                    ->onRightClick = &OnExtraDelayEditor;
        }
    for (int32_t send = 0; sends && send < std::min(GetSkinMixerGeometry().visible_auxes, 4); ++send) {
        const int32_t y = kAuxTop + send * kAuxRow;
        SctrlControl* k = AddAuxKnob(strip, key, send, y, &OnAuxKnob);
        k->defaultValue = 0.5;
        SctrlControl* b =
            AddButton(strip, kAuxDestButton, key, 24, y + 2, 34, 16, "", "mixer_small.bmp", "mixer_name_on.bmp", &OnAuxDestination);
        SctrlSetIds(b, kAuxDestButton, key, send);
    }
    for (const StripSwitch& w : kStripSwitches) {
        if (w.id != kEqButton && w.id != kDelayButton && w.id != kDirxButton && w.id != kTrackFxPageButton) continue;
        SctrlControl* b = AddButton(strip, w.id, key, 2 + 29 * w.column, SwitchY(w.row), 27, 16, w.label,
                                    "mixer_small.bmp", "mixer_solo_on.bmp", nullptr);
        switch (w.id) {
            case kEqButton: b->onChange = &OnExtraEqSwitch; break;
            case kDelayButton: b->onChange = &OnExtraDelaySwitch; break;
            case kDirxButton: b->onChange = &OnExtraDirx, b->onRightClick = &OnExtraDirxRight; break;
            default:
                // The track's effect inserts, as on its own strip.
                b->buttonMode = 0x22;
                b->onChange = &OnTrackFxPage, b->onRightClick = &OnTrackFxPage;
                break;
        }
    }
    // The track's plug-in slots, shown on each of its strips.
    for (int32_t slot = 0; slot < VisibleTrackPluginSlots(); ++slot) {
        const int32_t y = kSlotTop + slot * kSlotRow;
        SctrlControl* b =
            AddButton(strip, kTrackPluginSlot, key, 2, y, 43, 16, "", "mixer_slot.bmp", "mixer_slot_on.bmp", &OnPluginSlot);
        SctrlSetIds(b, kTrackPluginSlot, key, slot);
        b->onRightClick = &OnPluginSlotRight;
        SctrlControl* m = AddButton(strip, kTrackPluginSlotMenu, key, 46, y, 12, 16, "+", "mixer_slotmenu.bmp",
                                    "mixer_slotmenu.bmp", &OnPluginSlotMenu);
        SctrlSetIds(m, kTrackPluginSlotMenu, key, slot);
        m->buttonMode = 0x22;
        m->onRightClick = &OnPluginSlotMenu;
    }
    // The first extra channel's strip (not a big one): the AUX routing over its sends
    // and the track's record arm, input menu and monitoring switch.
    if (sends) {
        SctrlControl* routing = AddButton(strip, kAuxRoutingButton, key, 2, kAuxTop - 11, 56, 10, "AUX", "mixer_small.bmp",
                                          "mixer_solo_on.bmp", &OnAuxRoutingButton);
        routing->buttonMode = 0;
        routing->onRightClick = &OnAuxRoutingButton;
    }
    if (!big) {
        for (const StripPlace& p : kStripPlaces) {
            if (p.id != kTrackInputButton) continue;
            AddInputButtons(strip, key, p);
        }
    }
    // The link button, as on a track's own strips: on the second strip of a pair or on
    // every strip with single strips, never on a big one.
    if (!big && (SingleStrips() || (key & 1)))
        AddButton(strip, kTrackLinkButton, key, 2, kBelow + 80, 56, 16, "Link", "mixer_small.bmp", "mixer_solo_on.bmp",
                  &OnExtraLink);
    if (!(key & 1)) AddStripCaptions(strip, key, false);
}

void BuildChannelStrip(SctrlControl* strip, SampleInfo* t, int32_t index) {
    const int32_t w = StripWidth();
    SctrlSetSize(strip, w, GetSkinMixerGeometry().track_height);
    SctrlSetIds(strip, 704, index, 0);
    if (HasExtraChannels(t)) {
        // A track with extra channels: its own strip holds only its meters; the extra
        // channels' strips follow inside it.
        AddStripMeters(strip, index);
        SetSampleMixerControlsBuilt(t, true);
        return;
    }
    for (const StripPlace& p : kStripPlaces) {
        switch (p.id) {
            case kTrackInfoButton: {
                SctrlControl* c = AddButton(strip, p.id, index, p.x, p.y, p.w, p.h, "", "mixer_name.bmp",
                                            "mixer_name_on.bmp", &OnTrackInfoLabel);
                c->buttonMode = 0;
                c->onRightClick = &OnTrackInfoMenu;
                char name[51];
                std::snprintf(name, sizeof name, "%.7s", t->si_TrackName);
                SctrlSetText(c, name, -1, -1);
                break;
            }
            case kTrackOutputButton: {
                SctrlControl* c = AddButton(strip, p.id, index, p.x, p.y, p.w, p.h, "", "mixer_rec.bmp",
                                            "mixer_name_on.bmp", &OnStripOutput);
                c->buttonMode = 0;
                c->onRightClick = &OnStripOutput;
                break;
            }
            case kTrackInfo2Button: {
                SctrlControl* c = AddButton(strip, p.id, index, p.x, p.y, p.w, p.h, "", nullptr, nullptr, &OnTrackInfoLabel);
                c->buttonMode = 0;
                c->onRightClick = &OnTrackInfoMenu;
                char number[16];
                std::snprintf(number, sizeof number, "%d", index + 1);
                SctrlSetText(c, number, -1, -1);
                break;
            }
            case kTrackInputButton: {
                AddInputButtons(strip, index, p);
                break;
            }
            case kMuteButton:
                AddButton(strip, p.id, index, p.x, p.y, p.w, p.h, "Mute", "mixer_small.bmp", "mixer_mute_on.bmp", &OnMute)
                    ->onRightClick = &OnMuteSoloMenu;
                SctrlLoadImage(SctrlFindControl(strip, kMuteButton, index, 0), 4, "mixer_mute_inactive.bmp");
                break;
            case kSoloButton:
                AddButton(strip, p.id, index, p.x, p.y, p.w, p.h, "Solo", "mixer_small.bmp", "mixer_solo_on.bmp", &OnSolo)
                    ->onRightClick = &OnMuteSoloMenu;
                break;
            case kDelayKnob: {
                for (int32_t band = 0; band < 4; ++band) {
                    const int32_t y = kEqTop + band * kEqRow;
                    // A right click on a gain or frequency knob opens the channel's EQ.
                    WithUnits(AddKnob(strip, kEqKnob, index, band, 4, y, kEqKnobSize, 0.5, &EqGainText, &OnEqGain),
                              &EqKnobToDb, &EqKnobFromDb)
                        ->onRightClick = &OnEqEditor;
                    const double f = WordFloatOf(t->si_MixChannel.mc_Eq[band].eb_Words[1]);
                    WithUnits(AddKnob(strip, kEqFreqKnob, index, band, 32, y, kEqKnobSize, EqFrequencyKnobPosition(f),
                                      &EqFrequencyText, &OnEqFrequency),
                              &EqFreqKnobToHz, &EqFreqKnobFromHz)
                        ->onRightClick = &OnEqEditor;
                }
                // The effect row: dynamics, distortion and delay.
                WithUnits(AddKnob(strip, kDynKnob, index, 0, 2, p.y, kFxKnobSize, 0.0, &DynamicsText, &OnDynamics),
                          &RatioKnobToUnits, &RatioKnobFromUnits)
                    ->onRightClick = &OnDynamicsEditor;
                // The skin's second dynamics knob: the same value and handlers (placed by the skin).
                if (GetSkinMixerGeometry().dynThreshKnob)
                    WithUnits(AddKnob(strip, kDynThreshKnob, index, 0, 2, p.y, kFxKnobSize, 0.0, &DynamicsText,
                                      &OnDynamics),
                              &RatioKnobToUnits, &RatioKnobFromUnits)
                        ->onRightClick = &OnDynamicsEditor;
                WithUnits(AddKnob(strip, kDistKnob, index, 0, 21, p.y, kFxKnobSize, 0.5, &DistortionText, &OnDistortion),
                          &DistKnobToUnits, &DistKnobFromUnits)
                    ->onRightClick = &OnDistortionEditor;
                WithUnits(AddKnob(strip, kDelayKnob, index, 0, p.x, p.y, p.w, 0.0, &DelayText, &OnDelay),
                          &DelayKnobToUnits, &DelayKnobFromUnits)
                    ->onRightClick = &OnDelayEditor;
                // The skin's second delay knob: the delay knob's handlers.
                if (GetSkinMixerGeometry().delayLenKnob)
                    WithUnits(AddKnob(strip, kDelayLenKnob, index, 0, p.x, p.y, p.w, 0.0, &DelayText, &OnDelay),
                              &DelayKnobToUnits, &DelayKnobFromUnits)
                        ->onRightClick = &OnDelayEditor;
                for (int32_t send = 0; send < std::min(GetSkinMixerGeometry().visible_auxes, 4); ++send) {
                    const int32_t y = kAuxTop + send * kAuxRow;
                    SctrlControl* k = AddAuxKnob(strip, index, send, y, &OnAuxKnob);
                    k->defaultValue = 0.5;
                    k->onRightClick = &OnAuxRightClick;
                    SctrlControl* b = AddButton(strip, kAuxDestButton, index, 24, y + 2, 34, 16, "", "mixer_small.bmp",
                                                "mixer_name_on.bmp", &OnAuxDestination);
                    SctrlSetIds(b, kAuxDestButton, index, send);
                    b->onRightClick = &OnAuxRightClick;
                }
                // The AUX routing button over the sends.
                SctrlControl* routing = AddButton(strip, kAuxRoutingButton, index, 2, kAuxTop - 11, 56, 10, "AUX",
                                                  "mixer_small.bmp", "mixer_solo_on.bmp", &OnAuxRoutingButton);
                routing->buttonMode = 0;
                routing->onRightClick = &OnAuxRoutingButton;
                // The insert band: the trim gain fader, then the effect-insert slots.
                SctrlControl* trim =
                    AddKnob(strip, kGainFader, index, 0, 4, kTrimY, kFxKnobSize, 0.5, &TrimText, &OnGainFader);
                SctrlSetValueBox(trim, kFxKnobSize + 2, 3, 34, 12);
                for (int32_t slot = 0; slot < VisibleTrackPluginSlots(); ++slot) {
                    const int32_t y = kSlotTop + slot * kSlotRow;
                    SctrlControl* b = AddButton(strip, kTrackPluginSlot, index, 2, y, 43, 16, "", "mixer_slot.bmp",
                                                "mixer_slot_on.bmp", &OnPluginSlot);
                    SctrlSetIds(b, kTrackPluginSlot, index, slot);
                    b->onRightClick = &OnPluginSlotRight;
                    SctrlControl* m = AddButton(strip, kTrackPluginSlotMenu, index, 46, y, 12, 16, "+",
                                                "mixer_slotmenu.bmp", "mixer_slotmenu.bmp", &OnPluginSlotMenu);
                    SctrlSetIds(m, kTrackPluginSlotMenu, index, slot);
                    // A push that opens the menu once the button is released.
                    m->buttonMode = 0x22;
                    m->onRightClick = &OnPluginSlotMenu;
                }
                break;
            }
            case kPanKnob: {
                SctrlControl* c = SctrlAddChild(strip, SK_KNOB, p.x, p.y, p.w, p.h);
                SctrlSetIds(c, p.id, index, 0);
                SctrlLoadImage(c, 1, "mixer_knob.bmp");
                c->filmKey = KnobFilmKey(kPanKnob);
                c->geom[0] = p.w / 2, c->geom[1] = p.h / 2, c->geom[2] = p.w / 2 - 2, c->geom[3] = 5;
                c->fillColor = kPanKnobColour, c->fillColorDefault = pg::RGB(170, 176, 190);
                c->defaultValue = 0.5;
                c->formatValue = &PanText;
                c->valueTextColor = kButtonText;
                SctrlSetValueBox(c, -14, kPanTextY - p.y, 60, 12);
                c->onChange = &OnPan;
                c->onRelease = &OnPanRelease;
                c->onRightClick = &OnPanRight;
                // A surround-panned track shows its source in the field instead of the knob.
                c->visualGroup = kPanKnobGroup;
                SctrlControl* d = SctrlAddChild(strip, SK_SURPAN, p.x - 8, p.y, p.w + 16, p.h);
                SctrlSetIds(d, kSurroundPanDisplay, index, 0);
                d->visualGroup = kSurroundDisplayGroup;
                d->pointColor = pg::RGB(228, 0, 0);
                d->textColor = kButtonText;
                d->style |= SS_SMALLFONT;
                d->onPress = &OnSurroundDisplay;
                d->state &= ~ST_SHOWN;
                break;
            }
            case kVolumeFader:
                AddStripFader(strip, p, index, &OnVolume, &OnLevelRelease);
                break;
            case kTrackPeakMeter:
                AddStripMeters(strip, index);
                break;
            default:
                break;
        }
    }
    // The switch band.
    for (const StripSwitch& w : kStripSwitches) {
        SctrlControl* b = AddButton(strip, w.id, index, 2 + 29 * w.column, SwitchY(w.row), 27, 16, w.label,
                                    "mixer_small.bmp", "mixer_solo_on.bmp", nullptr);
        switch (w.id) {
            case kEqButton: b->onChange = &OnEqSwitch, b->onRightClick = &OnEqEditor; break;
            case kDynButton: b->onChange = &OnDynSwitch, b->onRightClick = &OnDynamicsEditor; break;
            case kDistButton: b->onChange = &OnDistSwitch, b->onRightClick = &OnDistortionEditor; break;
            case kDelayButton: b->onChange = &OnDelaySwitch, b->onRightClick = &OnDelayEditor; break;
            case kDirxButton: b->onChange = &OnDirxSwitch, b->onRightClick = &OnDirxRight; break;
            case kTrackFxPageButton:
                // A push that shows the menu once released, then whether an insert plays.
                b->buttonMode = 0x22;
                b->onChange = &OnTrackFxPage, b->onRightClick = &OnTrackFxPage;
                break;
            case kAutoButton: b->onChange = &OnAutoSwitch; break;
            case kTrackRoutingButton:
                b->buttonMode = 0x22;
                b->onChange = &OnTrackRouting, b->onRightClick = &OnTrackRoutingMenu;
                break;
            default: break;
        }
    }
    // The link button: on the second strip of a pair, on every strip with single strips.
    if (SingleStrips() || (index & 1))
        AddButton(strip, kTrackLinkButton, index, 0, kBelow + 54, 12, 28, "Link", "mixer_link.bmp", "mixer_link_on.bmp",
                  &OnTrackLink);
    if (!(index & 1)) AddStripCaptions(strip, index, true);
    SetSampleMixerControlsBuilt(t, true);
}

void PlaceStrips(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    SctrlControl* ts = root ? SctrlFindControl(root, kGroupTracks, -1, -1) : nullptr;
    if (!ts) return;
    SctrlRootFields* rf = root->rf;
    const int32_t w = StripWidth();
    // Every strip put aside and hidden, then the shown columns placed from the left.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SctrlControl* s = GetSampleMixerControls(t, 0);
        if (!s) continue;
        SctrlPlaceStrip(ts, s, -10000, 0);
        SctrlMoveBy(s, 0, 0, 0, 0);
    }
    const std::vector<StripColumn> cols = StripColumns(pi);
    for (int32_t k = rf->firstVisible; k < static_cast<int32_t>(cols.size()) && k < rf->firstVisible + rf->visibleStrips;
         ++k) {
        const StripColumn& col = cols[static_cast<size_t>(k)];
        const int32_t x = (k - rf->firstVisible) * w;
        if (col.n == 0) {
            SctrlPlaceStrip(ts, col.strip, x, 0);
            SctrlMoveBy(col.strip, 0, 0, 1, 0);
            continue;
        }
        // A track with extra channels: its own container (the track's meters only, which
        // its extra-channel strips show per channel) stays hidden but passes paint and
        // clicks on to the extra-channel strips it holds.
        SctrlControl* own = GetSampleMixerControls(col.track, 0);
        if (!(own->state & ST_SHOWN)) {
            SctrlPlaceStrip(ts, own, x, 0);
            own->state |= ST_SHOWN;
        }
        SctrlSetPosition(col.strip, ts->left + x, ts->top);
        SctrlMoveBy(col.strip, 0, 0, 1, 0);
    }
    // A strip shown again keeps the bands the user hid and shows the pan knob or the
    // surround display by its track's routing.
    const uint32_t vf = rf->viewFlags;
    // With a skin whose effect band holds the EQ (no heights of their own), the EQ goes
    // with the effect band.
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const bool eqInFx = !g.eq_height && !g.fx_height2 && SkinFileReadable(kMixerSkinFile, root);
    for (int32_t k = rf->firstVisible; k < static_cast<int32_t>(cols.size()) && k < rf->firstVisible + rf->visibleStrips;
         ++k) {
        SctrlControl* strip = cols[static_cast<size_t>(k)].strip;
        for (const auto& [flag, group] : kBandFlags)
            if (vf & flag) SctrlMoveBy(strip, 0, 0, 0, group);
        if (eqInFx && (vf & 0x4u)) SctrlMoveBy(strip, 0, 0, 0, 6);
    }
    MixerRelayoutStrips(pi);
    SctrlInvalidateControl(root);
}

// The strip columns counted again (extra-channel strips hidden or shown) and laid out.
void MixerStripCountChanged(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    if (!root) return;
    root->rf->stripCount = static_cast<int32_t>(StripColumns(pi).size());
    ScrollMixerStrips(pi, root->rf->firstVisible, 0);
}

int32_t MixerWidth() {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    return g.head_width + 8 * StripWidth() + g.tail_width + g.master_width;
}

// The four view slot buttons (the mixer's whole view stored and recalled) under their
// caption, in rows of `perRow` buttons across the width w from (x, y).
void AddViewSlotButtons(SctrlControl* parent, int32_t x, int32_t y, int32_t w, int32_t perRow) {
    AddLabel(parent, kStaticViews, x, y, w, 14, "Views");
    const int32_t bw = (w + 2) / perRow - 2;
    for (int32_t k = 0; k < kViewSlotButtons; ++k) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", k + 1);
        SctrlControl* v = AddButton(parent, kSnapshotScreen, 0xffff, x + (k % perRow) * (bw + 2),
                                    y + 16 + (k / perRow) * 18, bw, 16, text, "mixer_view.bmp", "mixer_view_on.bmp",
                                    &OnViewSlot);
        SctrlSetIds(v, kSnapshotScreen, 0xffff, k);
        v->buttonMode = 0;
        v->onRightClick = &OnViewSlotMenu;
    }
}

// The head section: the row captions beside the strips, and the view slot buttons
// unless the skin puts them into the tail.
void BuildHeadSection(ProjektInfo*, SctrlControl* root) {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    SctrlControl* head = SctrlAddChild(root, SK_SECTION, 0, 0, g.head_width, g.mixer_height);
    SctrlSetIds(head, kGroupHead, 0xffff, 0);
    if (!g.snapshotScreen) AddViewSlotButtons(head, 2, kViewSlotsHeadY, g.head_width - 4, 2);
    AddLabel(head, kStaticEq, 0, kEqTop + 2 * kEqRow - 7, g.head_width, 14, "EQ");
    // The effect row: dynamics and distortion on the left, the delay beside them.
    AddLabel(head, kStaticDyn, 0, kDelayY - 5, g.head_width, 12, "Dyn");
    AddLabel(head, kStaticDelay, 0, kDelayY + 7, g.head_width, 12, "Delay");
    // The sends in two blocks of two rows.
    const int32_t sends = std::min(g.visible_auxes, 4);
    if (sends > 0) AddLabel(head, kStaticAux, 0, kAuxTop + kAuxRow - 7, g.head_width, 14, "AUX 1");
    if (sends > 2) AddLabel(head, kStaticAux2, 0, kAuxTop + 3 * kAuxRow - 7, g.head_width, 14, "AUX 2");
    AddLabel(head, kStaticGain, 0, kTrimY + 2, g.head_width, 14, "Gain");
    if (VisibleTrackPluginSlots() > 0)
        AddLabel(head, kStaticPlugins, 0, kSlotTop + (VisibleTrackPluginSlots() * kSlotRow) / 2 - 9, g.head_width, 14,
                 "Inserts");
    AddLabel(head, kStaticPan, 0, kBelow + 60, g.head_width, 14, "Pan");
    AddLabel(head, kStaticMute, 0, kBelow + 104, g.head_width, 16, "M/S");
    AddLabel(head, kStaticSwitches, 0, kFxSwitchTop + kSwitchRow - 8, g.head_width, 14, "On/Off");
    AddLabel(head, kStaticVolume, 0, kFaderTop + kFaderHeight / 2 - 7, g.head_width, 14, "Volume");
}

// The tracks section: the strips' columns (their strips are built per track).
void BuildTracksSection(ProjektInfo*, SctrlControl* root) {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    SctrlControl* ts = SctrlAddChild(root, SK_TRACKSECTION, g.head_width, 0, 8 * StripWidth(), g.track_height);
    SctrlSetIds(ts, kGroupTracks, 0xffff, 0);
}

// The scroll controls over the strips: "<<", the scroll bar, ">>", made in that order in
// the mixer root (the skin places them). The built-in layout puts them at the tail's
// foot; they move with the tail (MoveScrollControls) and the framework moves them with
// the mixer's lower edge.
void BuildScrollControls(ProjektInfo*, SctrlControl* root) {
    SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1);
    if (!tail) return;
    const int32_t tw = GetSkinMixerGeometry().tail_width - 10;
    const int32_t x = tail->left - root->left, y = tail->top - root->top + tail->height - 22;
    constexpr int32_t kArrow = 18;
    AddButton(root, kScrollLeft, 0xffff, x + 5, y, kArrow, 20, "<<", "mixer_scroll.bmp", "mixer_scroll.bmp", &OnScroll)
        ->buttonMode = 0;
    SctrlControl* bar = SctrlAddChild(root, SK_SCROLLBAR, x + 5 + kArrow + 2, y + 2, tw - 2 * kArrow - 4, 16);
    SctrlSetIds(bar, kScrollBar, 0xffff, 0);
    bar->onChange = &OnScrollBar;
    AddButton(root, kScrollRight, 0xffff, x + 5 + tw - kArrow, y, kArrow, 20, ">>", "mixer_small.bmp",
              "mixer_small.bmp", &OnScroll)
        ->buttonMode = 0;
}

void BuildTailSection(ProjektInfo* pi, SctrlControl* root);
void AssignBandGroups(SctrlControl* tree);
void AssignSectionBands(SctrlControl* section);

void BuildSections(ProjektInfo* pi, SctrlControl* root) {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t tracksW = 8 * StripWidth();
    root->rf->windowFlags |= WF_CAPTION;
    SctrlLoadImage(root, 0, "mixer_bg.bmp");
    BuildHeadSection(pi, root);
    AssignBandGroups(SctrlFindControl(root, kGroupHead, -1, -1));
    BuildTracksSection(pi, root);
    BuildMasterSection(pi, root, g.head_width + tracksW);
    BuildSurroundSection(pi, root, g.head_width + tracksW);
    AssignSectionBands(SctrlFindControl(root, kGroupMaster, -1, -1));
    AssignSectionBands(SctrlFindControl(root, kGroupSurround, -1, -1));
    BuildTailSection(pi, root);
    BuildScrollControls(pi, root);
}

// The controls of each band carry the band's visual group: AUX 1, effects 2,
// equalizer 6, inputs 7; what stands below the bands is group 3 (moved up when a band
// above is hidden), the pan knob and the surround display keep their groups 4 and 5.
// The head's row captions go with their band.
void AssignBandGroups(SctrlControl* tree) {
    for (SctrlControl* c = tree ? tree->firstChild : nullptr; c; c = c->next) {
        switch (c->groupId) {
            case kAuxKnob: case kAuxDestButton: case kStaticAux: case kStaticAux2: case kAuxRoutingButton:
            case kGainFader: case kStaticGain:
                c->visualGroup = 1;
                break;
            case kDelayKnob: case kDelayLenKnob: case kDynKnob: case kDynThreshKnob: case kDistKnob: case kStaticDelay:
            case kStaticDyn: case kDynButton:
            case kDistButton: case kDelayButton: case kTrackFxPageButton: case kTrackPluginSlot:
            case kTrackPluginSlotMenu: case kStaticPlugins: case kStaticSwitches:
                c->visualGroup = 2;
                break;
            case kEqKnob: case kEqFreqKnob: case kStaticEq: case kEqButton: c->visualGroup = 6; break;
            case kTrackInputButton: case kTrackInput2Button: case kTrackMonitoringButton: c->visualGroup = 7; break;
            default:
                if (c->kind != SK_STRIP && c->kind != SK_SECTION && c->visualGroup == 0 && c->top >= kBandsEnd)
                    c->visualGroup = 3;
                break;
        }
        AssignBandGroups(c);
    }
}

// A section without band captions of its own (the master's, the surround section's):
// what stands in a band's rows goes with that band, what stands below the bands is
// group 3; the rows above the bands stay.
void AssignSectionBands(SctrlControl* section) {
    if (!section) return;
    for (SctrlControl* c = section->firstChild; c; c = c->next) {
        if (c->kind == SK_SECTION || c->kind == SK_STRIP) {
            AssignSectionBands(c);
            continue;
        }
        if (c->visualGroup != 0) continue;
        // The master's plug-in slots stand in the EQ rows (the first just above them):
        // they go with that band as one block.
        if (c->groupId == kMasterPluginSlot || c->groupId == kMasterPluginSlotMenu) {
            c->visualGroup = 6;
            continue;
        }
        const int32_t y = c->top - section->top;
        c->visualGroup = y >= kBandsEnd ? 3 : y >= kBandEqTop ? 6 : y >= kBandFxTop ? 2 : y >= kBandAuxTop ? 1 : 0;
    }
}

void OnBandHide(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    SetMixerBandHidden(pi, c->groupId, value > 0.5f);
}

// "0 dB" to "-18 dB": one of the four is on.
std::map<ProjektInfo*, int32_t> g_InputDb;
void OnInputDb(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    if (!pi) return;
    g_InputDb[pi] = std::clamp(column, 0, kInputDbChoices - 1);
    for (int32_t k = 0; k < kInputDbChoices; ++k)
        if (SctrlControl* b = FindMixerControl(pi, kInputDbButton, 0xffff, k)) {
            b->stateValue = k == column ? 1 : 0;
            b->value = b->stateValue;
            Redraw(b);
        }
    MarkProjectModified(pi, nullptr);
}

// The mixer setup presets: a left press lists the preset folder's ".mis" files (the
// chosen one is applied through the document's popup context 3); a right click is
// the "Mixer Setup" button's.
void OnMixerPreset(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (!pi || pi->pi_Kind != 2 || (pi->pi_Flags & 0x4000000u)) return;
    const MixerHooks& h = GetMixerHooks();
    pw::HMENU menu = pw::CreatePopupMenu();
    if (h.appendPresetMenu) h.appendPresetMenu(menu, "mis");
    if (h.showBuiltPopup) h.showBuiltPopup(pi, menu, kMixerPresetContext, 0);
    pw::DestroyMenu(menu);
}
void OnMixerPresetRight(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value) {
    OnMixerSetup(c, pi, channel, column, value);
}

// The tail: the mixer-wide buttons.
void BuildTailSection(ProjektInfo* pi, SctrlControl* root) {
    (void)pi;
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    SctrlControl* tail = SctrlAddChild(root, SK_SECTION, g.head_width + 8 * StripWidth() + g.master_width, g.tail_top,
                                       g.tail_width, g.mixer_height);
    SctrlSetIds(tail, kGroupTail, 0xffff, 0);
    const int32_t tw = g.tail_width - 10;
    // The tail beside the strips' bands: above them Play/Stop and the section hide
    // switches; in the AUX band's rows the row-label groups (Help, Rec. Auto, Group and
    // Ungroup shown while either band is, the input attenuation while both are) and
    // "AUX Reset"; in the effect band's rows "Oszi" and the mixer files (shown while the
    // effect band is) and, at its foot, the effect and stereo resets; below the bands,
    // moving up with the strips, the rest. Everything but the scroll buttons at the foot
    // stands below the strips' input band and moves up when it is hidden.
    constexpr int32_t kFxRows = kBandsEnd - 93, kRowBelow = kBandsEnd + 3, kSnapshotTop = kRowBelow + 154;
    // A skin that carries the transport controls has their Play and Stop instead.
    if (!g.transport)
        AddButton(tail, kPlayButton, 0xffff, 5, kTopRows + 6, tw, 18, "Play/Stop", "mixer_wide.bmp", "mixer_wide_on.bmp",
                  &OnPlay)
            ->onRightClick = &OnPlayRight;
    AddButton(tail, kMuteStateButton, 0xffff, 5, kRowBelow + 22, tw / 2 - 1, 18, "Mute State", "mixer_wide.bmp", "mixer_wide_on.bmp",
              &OnMuteState);
    AddButton(tail, kSoloStateButton, 0xffff, 5 + tw / 2 + 1, kRowBelow + 22, tw / 2 - 1, 18, "Solo State", "mixer_wide.bmp", "mixer_wide_on.bmp",
              &OnSoloState);
    AddButton(tail, kPeakResetButton, 0xffff, 5, kRowBelow + 44, tw, 18, LoadResString(30, "Peak Reset"), "mixer_wide.bmp",
              "mixer_wide.bmp", &OnMeterPress)
        ->buttonMode = 0;
    // The snapshot buttons of one bank, the FX Mute switch.
    for (int32_t b = 0; b < MixerVisibleSnapshots(); ++b) {
        char text[16];
        std::snprintf(text, sizeof text, "Snap %d", b + 1);
        SctrlControl* c = AddButton(tail, kSnapshotButton, 0xffff, 5, kSnapshotTop + 17 * b, kSnapshotButtonWidth, 16, text,
                                    "mixer_snap.bmp", "mixer_snap_on.bmp", &OnSnapshot);
        SctrlSetIds(c, kSnapshotButton, 0xffff, b);
        c->buttonMode = 0;
        c->onRightClick = &OnSnapshotMenu;
        // Its name: a field edited in place.
        SctrlControl* n = AddLabel(tail, kSnapshotName, 7 + kSnapshotButtonWidth, kSnapshotTop + 17 * b,
                                   tw - 2 - kSnapshotButtonWidth, 16, "");
        SctrlSetIds(n, kSnapshotName, 0xffff, b);
        n->style &= ~(SS_CENTER | SS_NOFOCUS);
        n->style |= SS_EDITABLE | SS_FRAME;
        n->state |= ST_ACTIVE;
        n->onChange = &OnSnapshotName;
        n->onRightClick = &OnSnapshotMenu;
        n->editOffer = &OfferSnapshotName;
    }
    // The view slot buttons when the skin puts them here; else the Help button (the
    // mixer's help page).
    if (g.snapshotScreen) AddViewSlotButtons(tail, 5, kRowBelow + 42, tw, kViewSlotButtons);
    else AddButton(tail, kHelpButton, 0xffff, 5, kBandAuxTop + 2, tw / 2 - 1, 18, LoadResString(23, "Help"), "mixer_wide.bmp",
                   "mixer_wide.bmp", &OnMixerHelp)
             ->buttonMode = 0;
    // "Rec. Auto" after Help, beside it: drawn later, its picture is not covered by Help's.
    AddButton(tail, kRecordAutoButton, 0xffff, 5 + tw / 2 + 1, kBandAuxTop + 2, tw / 2 - 1, 18, LoadResString(27, "Rec. Auto"),
              "mixer_wide.bmp",
              "mixer_wide_on.bmp", &OnRecordAuto);
    AddButton(tail, kFxMuteButton, 0xffff, 5, kFxRows, tw, 18, "Mute FX", "mixer_wide.bmp", "mixer_wide_on.bmp",
              &OnFxMute);
    // The resets below it.
    AddButton(tail, kFxResetButton, 0xffff, 5, kFxRows + 20, tw, 18, LoadResString(kResetFxText, "Reset FX"), "mixer_wide.bmp",
              "mixer_wide.bmp", &OnFxReset)
        ->buttonMode = 0;
    AddButton(tail, kEqResetButton, 0xffff, 5, kFxRows + 40, tw, 18, "EQ Reset", "mixer_wide.bmp", "mixer_wide.bmp", &OnEqReset)
        ->buttonMode = 0;
    AddButton(tail, kAuxResetButton, 0xffff, 5, kBandAuxTop + 68, tw, 18, "AUX Reset", "mixer_wide.bmp", "mixer_wide.bmp",
              &OnAuxReset)
        ->buttonMode = 0;
    AddButton(tail, kMixerSetupButton, 0xffff, 5, kRowBelow, tw / 2 - 1, 18, "Mixer Setup", "mixer_wide.bmp",
              "mixer_wide.bmp", &OnMixerSetup)
        ->buttonMode = 0;
    // The level resets and the master section's hide switch.
    AddButton(tail, kStereoResetButton, 0xffff, 5, kFxRows + 60, tw, 18, "Stereo Reset", "mixer_wide.bmp", "mixer_wide.bmp",
              &OnLevelReset)
        ->buttonMode = 0;
    AddButton(tail, kMonoResetButton, 0xffff, 5, kRowBelow + 66, tw, 18, "Mono Reset", "mixer_wide.bmp", "mixer_wide.bmp",
              &OnLevelReset)
        ->buttonMode = 0;
    // Beside the band switches' two rows: "Hide Tracks" and "Hide Master".
    const int32_t thirdOfTail = (tw + 2) / 3;
    AddButton(tail, kHideMasterButton, 0xffff, 5 + thirdOfTail, kRowBelow + 132, thirdOfTail - 2, 18, "Hide Master",
              "mixer_wide.bmp", "mixer_wide_on.bmp", &OnHideMaster);
    AddButton(tail, kHideTracksButton, 0xffff, 5, kRowBelow + 132, thirdOfTail - 2, 18, LoadResString(22, "Hide Tracks"),
              "mixer_wide.bmp",
              "mixer_wide_on.bmp", &OnHideTracks);
    // Beside them the play parameters' "?".
    AddButton(tail, kMasterInfoButton, 0xffff, 5 + 2 * thirdOfTail, kRowBelow + 132, thirdOfTail - 2, 18, "?",
              "mixer_wide.bmp", "mixer_wide.bmp", &OnMasterInfo)
        ->buttonMode = 0;
    // The mixer files.
    for (const int32_t id : {static_cast<int32_t>(kLoadSetupButton), static_cast<int32_t>(kSaveSetupButton)}) {
        const bool load = id == kLoadSetupButton;
        SctrlControl* b = AddButton(tail, id, 0xffff, load ? 5 : 5 + tw / 2 + 1, kBandFxTop + 21, tw / 2 - 1, 18,
                                    load ? LoadResString(24, "Load Setup") : LoadResString(25, "Save Setup"),
                                    "mixer_wide.bmp", "mixer_wide.bmp",
                                    load ? &OnLoadSetup : &OnSaveSetup);
        b->buttonMode = 0;
        if (load) b->onRightClick = &OnLoadSetupMenu;
    }
    AddButton(tail, kOsciButton, 0xffff, 5, kBandFxTop + 2, tw, 18, "Oszi", "mixer_wide.bmp", "mixer_wide_on.bmp", &OnOsci)
        ->buttonMode = GetSkinMixerGeometry().showoscistate ? 0x2 : 0;
    // The mixer setup preset, its caption the preset the project took.
    SctrlControl* preset = AddButton(tail, kMixerPresetButton, 0xffff, 5 + tw / 2 + 1, kRowBelow, tw / 2 - 1, 18,
                                     pi && GetMixerPresetName(pi)[0] ? GetMixerPresetName(pi) : "Mixer Preset",
                                     "mixer_wide.bmp", "mixer_wide.bmp", &OnMixerPreset);
    preset->buttonMode = 0;
    preset->onRightClick = &OnMixerPresetRight;
    // The band hide switches: AUX and its second block, FX and its second block, EQ, inputs.
    struct BandHide {
        int32_t id, textId;
        const char* text;
    };
    static constexpr BandHide kBandHides[] = {{kHideAuxButton, 20, "Hide. AUX "}, {kHideAux2Button, 20, "Hide. AUX "},
                                              {kHideFxButton, 21, "Hide FX"},     {kHideFx2Button, 21, "Hide FX"},
                                              {kHideEqButton, 22, "Hide Tracks"}, {kHideInputButton, 22, "Hide Tracks"}};
    // Two rows of three: AUX, AUX 2 and FX, then FX 2, EQ and inputs.
    const int32_t third = (tw + 2) / 3;
    for (size_t k = 0; k < std::size(kBandHides); ++k) {
        const int32_t x = 5 + third * static_cast<int32_t>(k % 3), y = kRowBelow + 88 + 22 * static_cast<int32_t>(k / 3);
        AddButton(tail, kBandHides[k].id, 0xffff, x, y, third - 2, 18, LoadResString(kBandHides[k].textId, kBandHides[k].text),
                  "mixer_wide.bmp",
                  "mixer_wide_on.bmp", &OnBandHide);
    }
    // The input attenuation: four radio buttons.
    static const char* const kInputDbTexts[kInputDbChoices] = {"  0 dB", " -6 dB", "-12 dB", "-18 dB"};
    for (int32_t k = 0; k < kInputDbChoices; ++k) {
        const int32_t quarter = (tw + 2) / kInputDbChoices;
        SctrlControl* b = AddButton(tail, kInputDbButton, 0xffff, 5 + quarter * k, kBandAuxTop + 46, quarter - 2, 18,
                                    kInputDbTexts[k], "mixer_wide.bmp", "mixer_wide_on.bmp", &OnInputDb);
        SctrlSetIds(b, kInputDbButton, 0xffff, k);
        b->buttonMode = 0;
        b->stateValue = (pi && k == GetMixerInputAttenuation(pi)) ? 1 : 0;
        b->value = b->stateValue;
    }
    // The group buttons take no focus: a click keeps the selection they act on.
    for (const int32_t id : {static_cast<int32_t>(kGroupButton), static_cast<int32_t>(kUngroupButton)}) {
        const bool group = id == kGroupButton;
        SctrlControl* b = AddButton(tail, id, 0xffff, group ? 5 : 5 + tw / 2 + 1, kBandAuxTop + 24, tw / 2 - 1, 18,
                                    group ? LoadResString(26, "Group") : LoadResString(35, "Ungroup "), "mixer_wide.bmp",
                                    "mixer_wide.bmp", &OnGroupButton);
        b->buttonMode = 0;
        b->style |= SS_NOFOCUS;
    }
    for (SctrlControl* c = tail->firstChild; c; c = c->next) {
        switch (c->groupId) {
            case kHelpButton: case kRecordAutoButton: case kGroupButton: case kUngroupButton: c->visualGroup = 11; break;
            case kOsciButton: case kLoadSetupButton: case kSaveSetupButton: c->visualGroup = 12; break;
            case kInputDbButton: c->visualGroup = 13; break;
            case kAuxResetButton: c->visualGroup = 1; break;
            // The buttons in the rows beside the strips' EQ go with that band.
            case kFxMuteButton: case kFxResetButton: case kEqResetButton: case kStereoResetButton:
                c->visualGroup = c->top >= kBandEqTop ? 6 : 2;
                break;
            case kPlayButton: break;
            default: if (c->top >= kBandsEnd) c->visualGroup = 3; break;
        }
    }
    // The transport controls the skin asks for, placed by its sections of them.
    if (g.transport) BuildTransportControls(tail);
}

void OnMixerWindowClosed(SctrlWindow* w, uint32_t, uintptr_t, intptr_t) {
    // A window gone while its frame was dragged leaves no sizing behind.
    g_SizeMoving = false;
    // The live view stays in slot 0.
    if (g_MixerProject) StoreMixerView(g_MixerProject, 0);
    if (w && w->hwnd) {
        pw::RECT r;
        pw::GetWindowRect(w->hwnd, &r);
        g_LastRect = r;
    }
    if (SctrlControl* root = Root(g_MixerProject)) root->rf->hwnd = nullptr;
    g_MixerHwnd = nullptr;
    g_Entry.hwnd = nullptr;
    // However the window went (its close box, the View menu, a remote control).
    if (GetMixerHooks().reportMixerShown) GetMixerHooks().reportMixerShown(0);
}

bool g_Creating = false, g_Fitting = false;

void OnMixerResized(SctrlWindow*, uint32_t, uintptr_t, intptr_t lp) {
    // The first size of a new window is the record's own; later sizes come from the user.
    // A size the mixer fitted itself to is the last width seen all the same, so that a
    // later size (a recalled view's) is measured against what the window shows.
    if (g_Creating || g_Fitting || !g_MixerProject) {
        if (g_MixerProject) g_LastClientWidth = static_cast<int32_t>(lp & 0xFFFF);
        return;
    }
    LayoutMixerForSize(g_MixerProject, static_cast<int32_t>(lp & 0xFFFF), static_cast<int32_t>((lp >> 16) & 0xFFFF));
}

// While the user drags the window's frame the strips follow the width without the
// window snapping; the release snaps it to whole strip columns.
void OnMixerSizeMove(SctrlWindow* w, int32_t entering) {
    g_SizeMoving = entering != 0;
    if (entering || !g_MixerProject || !w || !w->hwnd) return;
    pw::RECT client{};
    pw::GetClientRect(w->hwnd, &client);
    g_LastClientWidth = -1;
    LayoutMixerForSize(g_MixerProject, client.right, client.bottom);
}

// A moved mixer keeps its place in the live view.
void OnMixerMove(SctrlWindow* w, uint32_t, uintptr_t, intptr_t) {
    if (g_Creating || g_Fitting || !g_MixerProject || !w || !w->hwnd) return;
    pw::RECT r;
    pw::GetWindowRect(w->hwnd, &r);
    g_LastRect = r;
    StoreMixerView(g_MixerProject, 0);
}

// The first selected control of the tree, or none.
SctrlControl* FirstSelected(SctrlControl* c) {
    if (!c) return nullptr;
    if (c->style & SS_SELECTED) return c;
    SctrlControl* found = nullptr;
    if (SctrlIsContainer(c))
        SctrlForEachChild(c, true, [&](SctrlControl* k) {
            found = FirstSelected(k);
            return found != nullptr;
        });
    return found;
}

// The mixer's keys: Space starts or stops playback of the mixer's project; "G" gives
// the selected controls a new link group of their own, "U" takes them out of theirs;
// F1 shows the mixer's help page.
bool OnMixerKey(SctrlWindow*, uint32_t msg, uintptr_t key, intptr_t) {
    ProjektInfo* pi = g_MixerProject;
    if (msg != pw::WM_KEYDOWN || !pi) return false;
    if (key == pw::VK_F1) {
        if (GetMixerHooks().openHelp) GetMixerHooks().openHelp(kMixerHelpContext);
        return true;
    }
    if (key == pw::VK_SPACE) {
        if (PlaybackActive) StopPlay(0);
        else if (PreLoadPlay(pi, 1.0, 0)) StartPlay(pi, 0);
        ShowButton(pi, kPlayButton, 0xffff, PlaybackActive ? 1 : 0);
        return true;
    }
    if (key == 'G' || key == 'g' || key == 'U' || key == 'u') {
        GroupSelectedStrips(pi, key == 'G' || key == 'g' ? 1 : 0);
        return true;
    }
    return false;
}

// A double click on the caption: a shrunk mixer goes to full size, remembering its
// zoom; at full size it goes back to the remembered zoom.
std::map<ProjektInfo*, double> g_ZoomBeforeFullSize;
void OnMixerCaptionDoubleClick(SctrlWindow*) {
    ProjektInfo* pi = g_MixerProject;
    SctrlControl* root = Root(pi);
    if (!root || !root->rf || !root->rf->hwnd) return;
    const double zoom = root->rf->paintMode == 3 ? root->rf->zoomY : 1.0;
    if (zoom < 0.99) {
        g_ZoomBeforeFullSize[pi] = zoom;
        FitMixerWindow(pi, root->width, root->height, 0);
    } else if (auto it = g_ZoomBeforeFullSize.find(pi); it != g_ZoomBeforeFullSize.end()) {
        FitMixerWindow(pi, static_cast<int32_t>(std::lround(root->width * it->second)),
                       static_cast<int32_t>(std::lround(root->height * it->second)), 0);
    }
}

// An arrow key in the mixer: from the focused control to its neighbour; with nothing
// focused, to the first control of the current track's strip.
SctrlControl* OnMixerNeighbour(SctrlWindow* w, SctrlControl* focus, int32_t dir) {
    if (focus) return SctrlFindNeighbour(w->root, focus, dir);
    ProjektInfo* pi = g_MixerProject;
    const auto current = GetMixerHooks().currentTrack;
    SampleInfo* track = pi && current ? current(pi) : nullptr;
    SctrlControl* root = Root(pi);
    if (!track || !root || !IsStripShown(pi, track)) return nullptr;
    // The track's first strip in the window: its own, or the first shown strip of its
    // extra channels.
    SctrlControl* strip = nullptr;
    for (int32_t n = root->rf->firstVisible; n < root->rf->firstVisible + root->rf->visibleStrips && !strip; ++n) {
        SctrlControl* s = nullptr;
        if (FindShownStrip(pi, n, &s) == track && s && (s->state & ST_SHOWN)) strip = s;
    }
    if (!strip) return nullptr;
    SctrlControl* first = nullptr;
    std::function<bool(SctrlControl*)> find = [&](SctrlControl* k) {
        if (!(k->state & ST_SHOWN)) return false;
        if (SctrlIsContainer(k)) return SctrlForEachChild(k, true, find);
        if (!(k->kind == SK_BUTTON || SctrlIsSlider(k) || k->kind == SK_SURPAN || (k->style & SS_EDITABLE))) return false;
        first = k;
        return true;
    };
    SctrlForEachChild(strip, true, find);
    return first;
}

// The mixer's window entry (key 1) bound to a root (none before a mixer is shown),
// with its handlers and its control table.
void RegisterEntry(SctrlControl* root) {
    SctrlUnregisterWindow(kMixerKey);
    g_Entry = SctrlWindow{};
    SctrlRegisterWindow(&g_Entry, kMixerKey, root);
    // The mixer's own controls and its strips' share one table; the transport's follow.
    g_Entry.tables[0] = kMixerTable;
    g_Entry.tables[2] = TransportControlTable();
    g_Entry.onDestroy = &OnMixerWindowClosed;
    g_Entry.onSize = &OnMixerResized;
    g_Entry.onMove = &OnMixerMove;
    g_Entry.onSizeMove = &OnMixerSizeMove;
    g_Entry.onKeyDown = &OnMixerKey;
    g_Entry.onNeighbour = &OnMixerNeighbour;
    g_Entry.onCaptionDoubleClick = &OnMixerCaptionDoubleClick;
    g_Entry.onSaveSkin = &WriteMixerSkin;
}
}  // namespace

// ---- Master section shown or hidden ----

namespace {
// Projects whose master section the user hid.
std::map<ProjektInfo*, bool> g_MasterHidden;
// Projects whose master section surround mixing hid.
std::map<ProjektInfo*, bool> g_MasterHiddenBySurround;

// The window sized to the record (its zoom applied), its top-left corner kept.
void FitWindowToRecord(ProjektInfo* pi);

// Sizes the window so that its client area is width x height (its frame added).
void SetClientSize(pw::HWND hwnd, int32_t width, int32_t height) {
    pw::RECT outer{}, client{};
    pw::GetWindowRect(hwnd, &outer);
    pw::GetClientRect(hwnd, &client);
    pw::SetWindowPos(hwnd, nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
                     height + (outer.bottom - outer.top) - client.bottom,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}
}  // namespace

namespace {
// With `keepCorner` a window whose size changes keeps its lower right corner, unless
// its caption strip would then lie outside the virtual screen: it keeps its top-left
// corner then, as it does without `keepCorner`.
void MoveToKeepCorner(pw::HWND hwnd, const pw::RECT& before) {
    pw::RECT now{};
    pw::GetWindowRect(hwnd, &now);
    const int32_t w = now.right - now.left, h = now.bottom - now.top;
    const pw::RECT caption{before.right - w, before.bottom - h, before.right, before.bottom - h + 15};
    const pw::RECT screen = GetVirtualScreenRect();
    const bool onScreen = caption.left < screen.right && caption.right > screen.left && caption.top < screen.bottom &&
                          caption.bottom > screen.top;
    if (!onScreen || (caption.left == now.left && caption.top == now.top)) return;
    pw::SetWindowPos(hwnd, nullptr, caption.left, caption.top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}
}  // namespace

void FitMixerWindow(ProjektInfo* pi, int32_t width, int32_t height, int32_t keepCorner) {
    SctrlControl* root = Root(pi);
    pw::HWND hwnd = root && root->rf ? root->rf->hwnd : nullptr;
    pw::RECT before{};
    if (hwnd) pw::GetWindowRect(hwnd, &before);
    if (width <= 0 || height <= 0) {
        FitWindowToRecord(pi);
    } else if (!hwnd) {
        return LayoutMixerForSize(pi, width, height);
    } else {
        // The window takes the client size (plus its frame); its size change lays the
        // mixer out (zoom and strip columns) and snaps it to whole columns.
        SetClientSize(hwnd, width, height);
    }
    if (hwnd && keepCorner && root->rf->hwnd == hwnd) MoveToKeepCorner(hwnd, before);
}

namespace {
void FitWindowToRecord(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    pw::HWND hwnd = root && root->rf ? root->rf->hwnd : nullptr;
    if (!hwnd) return;
    const double zx = root->rf->paintMode == 3 && root->rf->zoomX >= 0.01 ? root->rf->zoomX : 1.0;
    const double zy = root->rf->paintMode == 3 && root->rf->zoomY >= 0.01 ? root->rf->zoomY : 1.0;
    g_Fitting = true;
    SetClientSize(hwnd, static_cast<int32_t>(root->width * zx), static_cast<int32_t>(root->height * zy));
    g_Fitting = false;
    SctrlInvalidateControl(root);
}

void OnHideMaster(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    SetMasterSectionHidden(pi, value > 0.5f ? 1 : 0);
    // A refused hide (surround mixing decides then) leaves the switch as the section is.
    ShowButton(pi, kHideMasterButton, 0xffff, GetMasterSectionShown(pi) ? 0 : 1);
}
void OnHideTracks(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float value) {
    SetTracksSectionHidden(pi, value > 0.5f ? 1 : 0, 1);
}
void OnGroupButton(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    GroupSelectedStrips(pi, c->groupId == kGroupButton ? 1 : 0);
}
// The strip count shown before the tracks section was hidden, per project.
std::map<ProjektInfo*, int32_t> g_TracksShownBefore;

// "Stereo Reset" and "Mono Reset", after the reset question (its title the button's text).
void OnLevelReset(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    const bool stereo = c->groupId == kStereoResetButton;
    if (!pi || !AskMixerReset(stereo ? 29 : 28)) return;
    if (stereo) ResetMixerStereo(pi);
    else ResetMixerMono(pi);
}

// The reset of every track's levels: the flags but mute, solo and EQ bypass cleared,
// trim and volume at 0 dB, the tracks of the paired layout (1 for the stereo reset, 2
// for the mono reset) panned left and right by turns and linked, the others centred
// and unlinked; the master at 0 dB (not while it feeds several outputs) with its link
// as asked.
void ResetLevels(ProjektInfo* pi, int32_t pairedLayout, bool masterLinked) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        MixChannel& mc = t->si_MixChannel;
        mc.mc_Flags &= 0x400006u;
        const int32_t layout = (t->si_Flags & SF_STEREO) ? 2 : 1;
        const bool paired = layout == pairedLayout;
        if (paired && !(i & 1)) mc.mc_Flags |= 0x1u;
        // The levels are set through the strip's controls, so each one's own handler
        // writes its value (and tells the remote surfaces); a track without a strip
        // is written directly.
        const struct {
            int32_t id;
            double position;
        } levels[] = {{kGainFader, 0.5},
                      {kVolumeFader, DbToFaderPosition(0, MixerFaderMinDb())},
                      {kPanKnob, paired ? ((i & 1) ? 1.0 : 0.0) : 0.5}};
        for (const auto& l : levels) {
            if (SctrlControl* c = FindMixerControl(pi, l.id, i, 0)) {
                SctrlSetControlValue(c, l.position, SV_CALLBACK);
                continue;
            }
            if (l.id == kGainFader) SetTrackTrim(pi, t, TrimPositionToGain(l.position));
            else if (l.id == kVolumeFader) SetTrackVolume(pi, t, i, 32767);
            else SetTrackPan(pi, t, i, PanOfKnobPosition(l.position));
        }
        // The strip shows the reset values before its pair is grouped, so the group
        // takes its reference values from them.
        UpdateStripGain(pi, t);
        UpdateStripVolume(pi, t, 0);
        UpdateStripPan(pi, t, 0);
    }
    // Each pair's link switch follows its second track: on for the paired layout, off
    // otherwise. The pair's controls are grouped or ungrouped with it, as the switch
    // itself does, so a reset pair moves together and an unlinked one does not.
    std::vector<SampleInfo*> tracks;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) tracks.push_back(t);
    for (size_t second = 1; second < tracks.size(); second += 2) {
        SampleInfo* a = tracks[second - 1];
        SampleInfo* b = tracks[second];
        if (HasExtraChannels(a) || HasExtraChannels(b)) continue;
        const bool on = ((b->si_Flags & SF_STEREO) ? 2 : 1) == pairedLayout;
        MixChannel& mc = a->si_MixChannel;
        mc.mc_Flags = on ? (mc.mc_Flags | 0x1u) : (mc.mc_Flags & ~0x1u);
        const int32_t first = static_cast<int32_t>(second - 1);
        if (on) LinkStripControls(pi, first, first + 1, -1);
        else UnlinkStripControls(pi, first, first + 1);
    }
    // The engine takes the project's output mode (several outputs or one) before the
    // master's volume is set; a master mixing to several outputs keeps its volume.
    SetMultiDeviceMode(pi);
    NoteMultiOutputProject(pi);
    if (BusRecord* bus = ProjektMasterBus(pi)) {
        if (!IsNotedMultiOutputProject()) {
            SetMasterVolume(pi, 0, 1.0f);
            SetMasterVolume(pi, 1, 1.0f);
        }
        if (masterLinked) bus->bus_Channel.mc_Flags |= 0x1u;
        else bus->bus_Channel.mc_Flags &= ~0x1u;
    }
}
}  // namespace

int32_t GetMasterSectionShown(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || !Root(pi)) return 0;
    return g_MasterHidden[pi] ? 0 : 1;
}
int32_t IsMasterSectionShown(ProjektInfo* pi) { return GetMasterSectionShown(pi); }

namespace {
void HideMasterSection(ProjektInfo* pi, int32_t hide) {
    SctrlControl* root = Root(pi);
    if (!pi || pi->pi_Kind != 2 || !root) return;
    SctrlControl* master = SctrlFindControl(root, kGroupMaster, -1, -1);
    if (!master) return;
    const bool hidden = g_MasterHidden[pi];
    if (hide ? !hidden : hidden) {
        // The sections to its right move by its width.
        const int32_t delta = hide ? -master->width : master->width;
        SctrlMoveBy(master, 0, 0, hide ? 0 : 1, 0);
        if (SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1))
            MoveTail(root, tail, tail->left + delta);
        SctrlSetSize(root, root->width + delta, root->height);
        g_MasterHidden[pi] = hide != 0;
    }
    ShowButton(pi, kHideMasterButton, 0xffff, hide ? 1 : 0);
    UpdateMixerButtons(pi);
    FitMixerWindow(pi, -1, -1, 1);
}
}  // namespace

namespace {
// The master section hidden or shown again because surround mixing came or went
// (the user's hide switch refuses while surround mixes).
void SetMasterSectionHiddenForSurround(ProjektInfo* pi, bool hide) {
    HideMasterSection(pi, hide ? 1 : 0);
    g_MasterHiddenBySurround[pi] = hide;
}
}  // namespace

namespace {
// Projects whose surround section is shown.
std::map<ProjektInfo*, bool> g_SurroundShown;

// The surround section shown or hidden: it stands before the tail, which moves by its
// width, and the mixer grows or shrinks with it. Its speaker names follow the setup.
void ShowSurroundSection(ProjektInfo* pi, bool show) {
    SctrlControl* root = Root(pi);
    SctrlControl* sur = root ? SctrlFindControl(root, kGroupSurround, -1, -1) : nullptr;
    if (!sur) return;
    bool& shown = g_SurroundShown[pi];
    SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1);
    const int32_t delta = show ? sur->width : -sur->width;
    if (shown != show) {
        if (show && tail) SctrlSetPosition(sur, tail->left, sur->top);
        SctrlMoveBy(sur, 0, 0, show ? 1 : 0, 0);
    }
    if (show) {
        // A column without a speaker of the setup shows neither name nor meter.
        const SurroundSetup& setup = SurroundOf(pi);
        for (int32_t k = 0; k < kSurroundColumns; ++k) {
            const int32_t speaker = SurroundColumnSpeaker(setup, k);
            if (SctrlControl* label = SctrlFindControl(sur, kStaticSurTrack, 0xffff, k))
                SctrlSetText(label, speaker >= 0 ? setup.SpeakerName[speaker] : "", -1, -1);
            if (SctrlControl* meter = SctrlFindControl(sur, kSurroundPeakMeter, 0xffff, k))
                SctrlMoveBy(meter, 0, 0, speaker >= 0 ? 1 : 0, 0);
        }
        RefreshSurroundControls(pi, sur);
    }
    if (shown == show) return;
    if (tail) MoveTail(root, tail, tail->left + delta);
    SctrlSetSize(root, root->width + delta, root->height);
    shown = show;
}
}  // namespace

void SetMasterSectionHidden(ProjektInfo* pi, int32_t hide) {
    // Not while the project mixes in surround (the surround state decides then).
    if (!pi || SurroundOf(pi).SurroundOn != 0) return;
    // A surround master still shown goes with the master: its switch off, the tail
    // moving left by its width too.
    if (hide && g_SurroundShown[pi]) {
        ShowSurroundSection(pi, false);
        ShowButton(pi, kSurroundButton, 0xffff, 0);
    }
    HideMasterSection(pi, hide);
}

namespace {
// Per project: the second AUX (bit 0) and second FX (bit 1) blocks were hidden on their
// own when the first block was hidden, so showing the first leaves them hidden.
std::map<ProjektInfo*, uint32_t> g_BandMemory;
// Projects whose hidden bands stand shown again between closing and building strips.
std::set<ProjektInfo*> g_BandsShownAgain;
// The hideable bands top to bottom: hide flag and visual group.
struct MixerBand {
    uint32_t flag;
    int32_t group;
};
const std::vector<MixerBand>& MixerBands() {
    static const std::vector<MixerBand> bands = {{0x4000u, 7}, {0x2u, 1},      {0x8000u, 8},
                                                 {0x4u, 2},    {0x10000u, 9}, {0x2000u, 6}};
    return bands;
}
std::map<ProjektInfo*, std::string> g_PresetName;

// A window resized from `before` moved so that its lower right corner stays where it
// was, unless its caption strip (15 pixels high, right end less 20) would leave the
// virtual screen: then it keeps its top-left corner.
void KeepMixerLowerRight(pw::HWND hwnd, const pw::RECT& before) {
    pw::RECT now{};
    if (!hwnd || !pw::GetWindowRect(hwnd, &now)) return;
    const int32_t w = now.right - now.left, h = now.bottom - now.top;
    const int32_t left = before.right - w, top = before.bottom - h;
    const pw::RECT screen = GetVirtualScreenRect();
    const bool onScreen = top >= screen.top && top + 15 <= screen.bottom && left < screen.right &&
                          left + w - 20 > screen.left;
    if (!onScreen || (left == now.left && top == now.top)) return;
    pw::SetWindowPos(hwnd, nullptr, left, top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

// One band shown or hidden: its controls, the rows below it moved by the band's height
// and the mixer as high as what it shows. The built-in layout stands in the same rows
// as a skin's, so it goes the same way.
void ToggleBand(ProjektInfo* pi, SctrlControl* root, uint32_t flag, int32_t group, bool hide) {
    uint32_t& vf = root->rf->viewFlags;
    if (((vf & flag) != 0) == hide) return;
    vf = hide ? (vf | flag) : (vf & ~flag);
    MixerToggleSection(pi, group, hide);
    // The row labels (groups 10 to 13) follow the bands shown.
    MixerLayoutSections(pi);
}
}  // namespace

void SetMixerBandHidden(ProjektInfo* pi, int32_t button, bool hide) {
    SctrlControl* root = Root(pi);
    if (!root || !root->rf) return;
    // The window keeps its lower right corner while its height follows the bands.
    pw::RECT before{};
    const bool placed = root->rf->hwnd && pw::GetWindowRect(root->rf->hwnd, &before);
    const uint32_t vf = root->rf->viewFlags;
    uint32_t& memory = g_BandMemory[pi];
    // The first and second blocks of AUX and FX: the first takes the second with it.
    auto pair = [&](uint32_t first, int32_t firstGroup, uint32_t second, int32_t secondGroup, uint32_t bit,
                    bool isFirst) {
        if (isFirst) {
            if (hide) {
                ToggleBand(pi, root, first, firstGroup, true);
                if (vf & second) memory |= bit;
                else memory &= ~bit, ToggleBand(pi, root, second, secondGroup, true);
            } else {
                ToggleBand(pi, root, first, firstGroup, false);
                if ((vf & second) && !(memory & bit)) ToggleBand(pi, root, second, secondGroup, false);
                memory &= ~bit;
            }
        } else {
            ToggleBand(pi, root, second, secondGroup, hide);
            if (!hide && (vf & first)) ToggleBand(pi, root, first, firstGroup, false);
            memory &= ~bit;
        }
    };
    switch (button) {
        case kHideAuxButton: pair(0x2u, 1, 0x8000u, 8, 0x1u, true); break;
        case kHideAux2Button: pair(0x2u, 1, 0x8000u, 8, 0x1u, false); break;
        case kHideFxButton: pair(0x4u, 2, 0x10000u, 9, 0x2u, true); break;
        case kHideFx2Button: pair(0x4u, 2, 0x10000u, 9, 0x2u, false); break;
        case kHideEqButton: ToggleBand(pi, root, 0x2000u, 6, hide); break;
        case kHideInputButton: ToggleBand(pi, root, 0x4000u, 7, hide); break;
        default: return;
    }
    // The switches show the flags.
    const uint32_t now = root->rf->viewFlags;
    // The master's plug-in slots (in the EQ rows) are shown only with both the effect
    // and the EQ bands: with the effect band hidden they would rise into the master's
    // top rows.
    const int32_t slotsShown = (now & (0x4u | 0x2000u)) ? 0 : 1;
    for (int32_t id : {static_cast<int32_t>(kMasterPluginSlot), static_cast<int32_t>(kMasterPluginSlotMenu)})
        for (int32_t k = 0; k < kMasterSlotRows; ++k)
            if (SctrlControl* slot = FindMixerControl(pi, id, 0xffff, k)) SctrlMoveBy(slot, 0, 0, slotsShown, 0);
    const std::pair<int32_t, uint32_t> buttons[] = {{kHideAuxButton, 0x2u},    {kHideAux2Button, 0x8000u},
                                                    {kHideFxButton, 0x4u},     {kHideFx2Button, 0x10000u},
                                                    {kHideEqButton, 0x2000u},  {kHideInputButton, 0x4000u}};
    for (const auto& [id, flag] : buttons) ShowButton(pi, id, 0xffff, (now & flag) ? 1 : 0);
    SctrlInvalidateControl(root);
    FitMixerWindow(pi, -1, -1, 1);
    if (placed) KeepMixerLowerRight(root->rf->hwnd, before);
}

int32_t GetMixerInputAttenuation(ProjektInfo* pi) {
    auto it = g_InputDb.find(pi);
    return it == g_InputDb.end() ? 0 : it->second;
}

const char* GetMixerPresetName(ProjektInfo* pi) {
    auto it = g_PresetName.find(pi);
    return it == g_PresetName.end() ? "" : it->second.c_str();
}

void SetMixerPresetName(ProjektInfo* pi, const std::string& name) {
    if (!pi) return;
    g_PresetName[pi] = name.substr(0, 99);
    if (SctrlControl* b = FindMixerControl(pi, kMixerPresetButton, 0xffff, 0)) {
        SctrlSetText(b, name.empty() ? "Mixer Preset" : g_PresetName[pi].c_str(), -1, -1);
        Redraw(b);
    }
}

int32_t IsSurroundSectionShown(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || !Root(pi)) return 0;
    auto it = g_SurroundShown.find(pi);
    return it != g_SurroundShown.end() && it->second ? 1 : 0;
}

namespace {
// The tracks section shows n strip columns: it and the mixer change width by the
// columns, the sections right of it move with its edge.
// The scroll bar and buttons take input only while some strips are not shown.
void EnableScrollControls(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    if (!root || !root->rf) return;
    const bool scrolls = root->rf->stripCount > root->rf->visibleStrips;
    for (int32_t id : {static_cast<int32_t>(kScrollBar), static_cast<int32_t>(kScrollLeft), static_cast<int32_t>(kScrollRight)})
        if (SctrlControl* c = SctrlFindControl(root, id, 0xffff, 0)) {
            const uint32_t style = scrolls ? (c->style & ~SS_INACTIVE) : (c->style | SS_INACTIVE);
            if (style == c->style) continue;
            c->style = style;
            SctrlInvalidateControl(c);
        }
}

void ShowStripColumns(ProjektInfo* pi, int32_t n) {
    SctrlControl* root = Root(pi);
    SctrlControl* ts = root ? SctrlFindControl(root, kGroupTracks, -1, -1) : nullptr;
    if (!ts || n == root->rf->visibleStrips) return;
    SctrlRootFields* rf = root->rf;
    const int32_t delta = (n - rf->visibleStrips) * StripWidth();
    SctrlSetSize(ts, n * StripWidth(), ts->height);
    for (int32_t id : {static_cast<int32_t>(kGroupMaster), static_cast<int32_t>(kGroupSurround)})
        if (SctrlControl* section = SctrlFindControl(root, id, -1, -1))
            SctrlSetPosition(section, section->left + delta, section->top);
    if (SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1)) MoveTail(root, tail, tail->left + delta);
    SctrlSetSize(root, root->width + delta, root->height);
    rf->visibleStrips = n;
    ScrollMixerStrips(pi, rf->firstVisible, 0);
    EnableScrollControls(pi);
}
}  // namespace

void SetTracksSectionHidden(ProjektInfo* pi, int32_t hide, int32_t) {
    SctrlControl* root = Root(pi);
    if (!pi || pi->pi_Kind != 2 || !root) return;
    SctrlRootFields* rf = root->rf;
    SctrlControl* ts = SctrlFindControl(root, kGroupTracks, -1, -1);
    if (!ts) return;
    int32_t n = rf->visibleStrips;
    if (hide && n > 0) {
        g_TracksShownBefore[pi] = n;
        n = 0;
    } else if (!hide && n == 0) {
        const int32_t before = g_TracksShownBefore.count(pi) ? g_TracksShownBefore[pi] : 0;
        n = before > 0 && before <= rf->stripCount ? before : std::min(8, rf->stripCount);
        if (!SingleStrips() && (n & 1)) ++n;
    }
    ShowStripColumns(pi, n);
    ShowButton(pi, kHideTracksButton, 0xffff, rf->visibleStrips == 0 ? 1 : 0);
    FitWindowToRecord(pi);
}

void ResetLevelsStereo(ProjektInfo* pi) {
    if (pi) ResetLevels(pi, 1, true);
}
void ResetLevelsMono(ProjektInfo* pi) {
    if (pi) ResetLevels(pi, 2, false);
}

void ResetMixerStereo(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    ResetLevelsStereo(pi);
    ResetAllSends(pi);
    ResetMixerEffects(pi);
    UpdateMixer(pi);
    MarkProjectModified(pi, nullptr);
}

void ResetMixerMono(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    ResetAllSends(pi);
    ResetMixerEffects(pi);
    UpdateMixer(pi);
    ResetLevelsMono(pi);
    UpdateMixer(pi);
    MarkProjectModified(pi, nullptr);
}

// ---- Binding ----

ProjektInfo* GetMixerProject() { return g_MixerProject; }

void ShowMixerVisualisationButton(ProjektInfo* pi) {
    const MixerHooks& h = GetMixerHooks();
    if (!pi || !GetSkinMixerGeometry().showoscistate || !h.outputAnalysisShown) return;
    ShowButton(pi, kOsciButton, 0xffff, h.outputAnalysisShown() ? 1 : 0);
}

ProjektInfo* SetMixerProject(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind == 2) g_MixerProject = pi;
    return pi;
}

int32_t IsMixerOpen() { return g_MixerHwnd ? 1 : 0; }

pw::HWND GetMixerWindow(ProjektInfo* pi) {
    if (!pi) return g_MixerHwnd;
    SctrlControl* root = Root(pi);
    return root ? root->rf->hwnd : nullptr;
}

SampleInfo* GetStripTrack(ProjektInfo* pi, int32_t number) {
    if (!pi || pi->pi_Kind != 2 || number == 0xFFFF) return nullptr;
    const int32_t index = number & ~0xF000;
    if (index < 0) return nullptr;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}

MixChannel* GetStripChannel(ProjektInfo* pi, int32_t number, SampleInfo** track) {
    if (track) *track = nullptr;
    if ((number >> 12) & 0xF) return ExtraChannelOf(pi, number, track, nullptr);
    SampleInfo* t = GetStripTrack(pi, number);
    if (!t) return nullptr;
    if (track) *track = t;
    return &t->si_MixChannel;
}

int32_t GetExtraStripNumber(ProjektInfo* pi, int32_t index, int32_t n) { return ExtraStripKey(pi, index, n); }

SampleInfo* GetPartnerTrack(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track || TrackCount(pi) <= 1) return nullptr;
    const int32_t i = TrackIndex(pi, track);
    if (i < 0) return nullptr;
    return GetStripTrack(pi, (i & 1) ? i - 1 : i + 1);
}

int32_t MixerVisibleSnapshots() {
    const int32_t n = GetSkinMixerGeometry().visible_snapshots;
    return n >= 1 && n <= kMixerSnapshots ? n : kVisibleSnapshots;
}

int32_t MixerFaderMinDb() { return GetSkinMixerGeometry().fader_minDB == -90 ? -90 : -70; }

// The keyed images of the bitmaps folder the strips draw with: the knobs' film strips
// and the time display's digits.
constexpr struct {
    int32_t key;
    const char* file;
} kMixerKeyedImages[] = {{kFilmPan, "knob_pan.bmp"}, {kFilmEqGain, "knob_equ.bmp"}, {kFilmDynamics, "knob_dyn.bmp"},
                         {kFilmDelay, "knob_del.bmp"}, {kFilmAux, "knob_aux.bmp"},     {kFilmEqFrequency, "knob_eqd.bmp"},
                         {10, "qor_time.bmp"}};
constexpr int32_t kKnobFilmFrames = 20;

void InitMixer() {
    if (g_Inited) return;
    for (const auto& image : kMixerKeyedImages) LoadSharedBitmap(image.file, image.key);
    SctrlSetKnobFrameCount(kKnobFilmFrames);
    ResetSkinMixerGeometry();
    if (!LoadSkinText(nullptr, kMixerSkinFile, 0, nullptr, nullptr, 0)) {
        // No skin file: the heights are those of the built-in layout, whose foot (the
        // name and output buttons) would otherwise lie below the window.
        SkinMixerGeometry& g = GetSkinMixerGeometry();
        g.mixer_height = g.track_height = kBuiltInMixerHeight;
        g.input_height = kBandInputHeight, g.aux_height = kBandAuxHeight, g.fx_height = kBandFxHeight,
        g.eq_height = kBandEqHeight;
    }
    g_Inited = true;
}

void RegisterMixerHandlers() {
    InitMixer();
    // The entry is bound to the shown project's root when the window opens.
    SctrlControl* root = g_MixerHwnd ? Root(g_MixerProject) : nullptr;
    RegisterEntry(root);
}

void ExitMixer(int32_t full) {
    SctrlUnregisterWindow(kMixerKey);
    g_Entry = SctrlWindow{};
    g_Inited = false;
    if (full) {
        g_MixerHwnd = nullptr;
        g_MixerProject = nullptr;
        g_LastRect = pw::RECT{};
    }
}

// ---- The mixer record ----

void CreateProjectMixer(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || GetProjectMixerBlock(pi)) return;
    InitMixer();
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    auto* block = new SctrlMixerBlock;
    block->root = SctrlCreateRoot(SK_MIXERROOT, MixerWidth(), g.mixer_height);
    SetProjectMixerBlock(pi, block);
    BuildSections(pi, block->root);
    block->root->rf->visibleStrips = 8;
    BuildMixerStrips(pi);
    RestoreMixerControlStates(pi);
    UpdateMasterSurroundButtons(pi);
    // A new record starts at its first strip; the window's place stored with the
    // project is not taken over (the mixer opens at the corner it closed at last).
    ClampMixerScroll(pi);
    MixerLayoutSections(pi);
    UpdateMixer(pi);
    if (MixerViewSlot* view = GetMixerViewSlot(pi, 0)) view->placement.rcNormalPosition = pw::RECT{};
    ScrollMixerStrips(pi, 0, 0);
}

void DestroyProjectMixer(ProjektInfo* pi, int32_t unbind) {
    if (unbind && pi && g_MixerProject == pi) g_MixerProject = nullptr;
    SctrlMixerBlock* block = GetProjectMixerBlock(pi);
    if (!block) return;
    // The playback thread's automation follow sets these controls: not while they are freed.
    PlayBufferLock playing(kLockNoGiveUp);
    CloseProjectMixerWindow(pi);
    SaveMixerControlStates(pi);
    CloseMixerStrips(pi);
    if (SctrlWindowByKey(kMixerKey) && SctrlWindowByKey(kMixerKey)->root == block->root) SctrlUnregisterWindow(kMixerKey);
    SetProjectMixerBlock(pi, nullptr);
    g_MasterHidden.erase(pi);
    g_ZoomBeforeFullSize.erase(pi);
    g_MasterHiddenBySurround.erase(pi);
    g_SurroundShown.erase(pi);
    g_BandMemory.erase(pi);
    g_BandsShownAgain.erase(pi);
    g_InputDb.erase(pi);
    g_PresetName.erase(pi);
    g_TracksShownBefore.erase(pi);
    // The framework's free leaves the record's own parts (its sections and the mixer
    // root, which the record holds): they are deleted here after it.
    std::vector<SctrlControl*> sections;
    std::function<void(SctrlControl*)> collect = [&](SctrlControl* c) {
        for (SctrlControl* k = c->firstChild; k; k = k->next) {
            if (k->kind == SK_SECTION || k->kind == SK_TRACKSECTION) sections.push_back(k);
            if (k->kind != SK_STRIP) collect(k);
        }
    };
    SctrlControl* root = block->root;
    // Torn down from here: lookups in the tree find nothing.
    if (root->rf) root->rf->windowFlags |= WF_CLOSING;
    collect(root);
    SctrlFreeControl(root);
    for (SctrlControl* c : sections) delete c;
    if (root->rf) {
        FreeBitmapStore(root->rf->store);
        delete root->rf->store;
        delete root->rf;
    }
    delete root;
    delete block;
}

void CloseProjectMixerWindow(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    if (!root || !root->rf->hwnd) return;
    pw::DestroyWindow(root->rf->hwnd);
    root->rf->hwnd = nullptr;
}

void CloseMixerStrips(ProjektInfo* pi) {
    if (!pi) return;
    // Their link groups and reference values are kept for the strips built next.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) SaveStripControlStates(pi, t);
    SctrlControl* root = Root(pi);
    SctrlRootFields* rf = root ? root->rf : nullptr;
    // While the strips go the tree is being torn down: a lookup between two tracks'
    // strips (the playing engine's automation follow) finds nothing.
    if (rf) rf->windowFlags |= WF_CLOSING;
    // The playing engine waits for one track's strip at a time, never for them all.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        PlayBufferLock playing(kLockNoGiveUp);
        ReleaseSampleMixerControls(t);
    }
    if (!rf) return;
    rf->windowFlags &= ~WF_CLOSING;
    rf->stripCount = 0;
    // The next size of the window is laid out afresh.
    if (pi == g_MixerProject) g_LastClientWidth = -1;
    // The hidden bands are shown again (their flags kept), so that the strips built
    // next stand whole and are hidden with the rest of the mixer by band.
    if (g_BandsShownAgain.count(pi)) return;
    const bool fitting = g_Fitting;
    g_Fitting = true;
    for (const MixerBand& b : MixerBands())
        if (rf->viewFlags & b.flag) MixerToggleSection(pi, b.group, false);
    g_Fitting = fitting;
    g_BandsShownAgain.insert(pi);
}

void GroupSelectedStrips(ProjektInfo* pi, int32_t link) {
    SctrlControl* root = Root(pi);
    // With a strip's name button focused the selected name buttons stand for their
    // whole strips: those are linked in the focused strip's groups (or unlinked), as a
    // stereo pair is, instead of the selected controls getting a group of their own.
    SctrlControl* focus = root && root->rf ? root->rf->focus : nullptr;
    if (focus && focus->groupId == kTrackInfoButton && focus->channel != 0xffff) {
        std::vector<int32_t> strips{focus->channel};
        auto take = [&](int32_t key) {
            SctrlControl* c = FindMixerControl(pi, kTrackInfoButton, key, 0);
            if (c && (c->style & SS_SELECTED) && key != focus->channel) strips.push_back(key);
        };
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
            take(i);
            for (int32_t k = 1; k <= std::min(t->si_ChannelCount, 15); ++k) take(ExtraStripKey(pi, i, k));
        }
        const int32_t base = focus->channel & 0xfff;
        for (int32_t s : strips) {
            if (link) LinkStripControls(pi, s, -1, base);
            else UnlinkStripControls(pi, s, -1);
        }
        MarkProjectModified(pi, nullptr);
        return;
    }
    SctrlControl* first = FirstSelected(root);
    if (!first) return;
    SctrlAssignLinkGroup(root, first, link ? 1 : 0);
    MarkProjectModified(pi, nullptr);
}

// A strip built while bands of the mixer are hidden stands as the others do: each
// hidden band's controls hidden on it and what stands below the band moved up by the
// band's height; the strip (and each of its extra-channel strips) as high as the tracks
// section.
void FitStripToHiddenBands(ProjektInfo* pi, SctrlControl* root, SctrlControl* ts, SctrlControl* s) {
    if (!root->rf) return;
    // While the bands are shown again for a rebuild the strip stands whole: the bands
    // are hidden on all strips together afterwards.
    const uint32_t vf = g_BandsShownAgain.count(pi) ? 0u : root->rf->viewFlags;
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    // The rows top to bottom, as the framework moves them.
    const struct {
        uint32_t flag;
        int32_t group, height;
    } rows[] = {{0x4000u, 7, g.input_height}, {0x2u, 1, g.aux_height},  {0x8000u, 8, g.aux_height2},
                {0x4u, 2, g.fx_height},       {0x10000u, 9, g.fx_height2}, {0x2000u, 6, g.eq_height}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (!(vf & rows[i].flag)) continue;
        SctrlMoveBy(s, 0, 0, 0, rows[i].group);
        if (rows[i].group == 2 && !g.eq_height && !g.fx_height2) SctrlMoveBy(s, 0, 0, 0, 6);
        const int32_t d = -rows[i].height;
        if (!d) continue;
        for (size_t j = i + 1; j < std::size(rows); ++j) SctrlMoveBy(s, 0, d, -1, rows[j].group);
        for (int32_t group : {3, kPanKnobGroup, kSurroundDisplayGroup}) SctrlMoveBy(s, 0, d, -1, group);
    }
    if (!ts || ts->height == s->height) return;
    SctrlSetSize(s, s->width, ts->height);
    for (SctrlControl* k = s->firstChild; k; k = k->next)
        if (k->kind == SK_STRIP) SctrlSetSize(k, k->width, ts->height);
}

void BuildTrackStrips(ProjektInfo* pi, SampleInfo* t, int32_t i) {
    SctrlControl* root = Root(pi);
    SctrlControl* s = root && t ? GetSampleMixerControls(t, 1) : nullptr;
    if (!s) return;
    SctrlControl* ts = SctrlFindControl(root, kGroupTracks, -1, -1);
    SctrlPlaceStrip(ts, s, 0, 0);
    // A track whose extra channels came or went since its strip was built gets it anew,
    // as does one that became or stopped being the surround master (its first extra
    // channel's strip has AUX sends only when it is not).
    const int32_t extra = std::min(t->si_ChannelCount, 15);
    SctrlControl* first = extra > 0 && s->firstChild ? SubStrip(s, 1) : nullptr;
    const bool sendsChanged =
        first && (SctrlFindControl(first, kAuxRoutingButton, -1, -1) != nullptr) == IsSurroundMasterTrack(pi, t);
    if (s->firstChild && (SubStripCount(s) != extra || sendsChanged)) {
        SaveStripControlStates(pi, t);
        while (s->firstChild) SctrlFreeControl(s->firstChild);
    }
    if (!s->firstChild) {
        BuildChannelStrip(s, t, i);
        for (int32_t n = 1; n <= extra; ++n) {
            SctrlControl* sub = SctrlAddChild(s, SK_STRIP, 0, 0, StripWidth(), GetSkinMixerGeometry().track_height);
            BuildExtraChannelStrip(pi, sub, t, ExtraStripKey(pi, i, n), n);
            sub->state &= ~ST_SHOWN;
        }
        AssignBandGroups(s);
        FitStripToHiddenBands(pi, root, ts, s);
    }
    // A strip whose track moved takes its new channel number (an extra channel's keeps
    // its speaker bits).
    std::function<void(SctrlControl*, int32_t)> renumber = [&](SctrlControl* c, int32_t key) {
        if (c->channel != 0xffff) c->channel = key;
        for (SctrlControl* k = c->firstChild; k; k = k->next)
            if (k->kind != SK_STRIP) renumber(k, key);
    };
    renumber(s, i);
    for (int32_t n = 1; n <= extra; ++n)
        if (SctrlControl* sub = SubStrip(s, n)) renumber(sub, ExtraStripKey(pi, i, n));
}

SampleInfo* FindShownStrip(ProjektInfo* pi, int32_t n, SctrlControl** strip) {
    if (strip) *strip = nullptr;
    SctrlControl* root = Root(pi);
    if (!root || n < 0) return nullptr;
    // Counted over all tracks' strip columns (each shown extra-channel strip of a
    // track with extra channels is one), not only over those in the window.
    const std::vector<StripColumn> cols = StripColumns(pi);
    const size_t k = static_cast<size_t>(n);
    if (k >= cols.size()) return nullptr;
    if (strip) *strip = cols[k].strip;
    return cols[k].track;
}

int32_t SplitPointParameter(intptr_t packed, int32_t* high) {
    if (high) *high = static_cast<int16_t>((static_cast<uintptr_t>(packed) >> 16) & 0xFFFF);
    return static_cast<int16_t>(packed & 0xFFFF);
}

void BuildMixerStrips(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    if (!root) return;
    g_Building = true;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        // The playing engine's automation follow reads the strips: one track at a time.
        PlayBufferLock playing(kLockNoGiveUp);
        BuildTrackStrips(pi, t, i);
    }
    root->rf->stripCount = static_cast<int32_t>(StripColumns(pi).size());
    // Linked pairs link their strips again.
    i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (!(t->si_MixChannel.mc_Flags & 0x1u)) continue;
        if (HasExtraChannels(t)) {
            // A linked track with extra channels links its own channels' strips.
            for (int32_t k = 1; k <= t->si_ChannelCount; ++k) LinkStripControls(pi, ExtraStripKey(pi, i, k), -1, i);
        } else if ((SingleStrips() || !(i & 1)) && NextOf(t) && !HasExtraChannels(NextOf(t))) {
            LinkStripControls(pi, i, i + 1, -1);
        }
    }
    ApplyMixerSkin(pi, nullptr);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) RestoreStripControlStates(pi, t);
    // The bands shown again when the strips were closed are hidden again, the new
    // strips' with them.
    if (g_BandsShownAgain.erase(pi)) {
        const bool fitting = g_Fitting;
        g_Fitting = true;
        for (const MixerBand& b : MixerBands())
            if (root->rf->viewFlags & b.flag) MixerToggleSection(pi, b.group, true);
        g_Fitting = fitting;
        MixerLayoutSections(pi);
    }
    g_Building = false;
    ClampMixerScroll(pi);
    UpdateMixer(pi);
    // The pan knobs and surround displays by each track's routing.
    MixerRelayoutStrips(pi);
    UpdateStripSurroundDisplays(pi, pi->pi_RangeInfo.ri_Left, true);
    // An open window takes the record's new width.
    FitMixerWindow(pi, -1, -1, 0);
}

void ShowTrackStripInMixer(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || pi != g_MixerProject || !g_MixerHwnd || !track || !Root(pi)) return;
    const std::vector<StripColumn> cols = StripColumns(pi);
    for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k].track == track) return ScrollMixerStrips(pi, static_cast<int32_t>(k), 1);
}

int32_t GetMixerFirstVisible(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    return root && root->rf ? root->rf->firstVisible : 0;
}

void ScrollMixerStrips(ProjektInfo* pi, int32_t first, int32_t keepVisible) {
    SctrlControl* root = Root(pi);
    if (!root) return;
    SctrlRootFields* rf = root->rf;
    const bool single = SingleStrips();
    // To keep a strip in view: nothing when it is shown; one right of the shown strips
    // becomes the last shown (its pair's column with it).
    if (keepVisible) {
        if (first >= rf->firstVisible && first < rf->firstVisible + rf->visibleStrips) return;
        if (first >= rf->firstVisible + rf->visibleStrips) first = first - rf->visibleStrips + 1 + (single ? 0 : 1);
    }
    int32_t limit = std::max(0, rf->stripCount - rf->visibleStrips);
    if (!single) limit = (limit + 1) & ~1;
    first = std::clamp(first, 0, limit);
    if (!single) first &= ~1;
    rf->firstVisible = first;
    PlaceStrips(pi);
    // The scroll bar's value counts the first shown strip from 1.
    if (SctrlControl* bar = SctrlFindControl(root, kScrollBar, 0xffff, 0)) {
        bar->value = first + 1;
        SctrlInvalidateControl(bar);
    }
}

void LayoutMixerForSize(ProjektInfo* pi, int32_t width, int32_t height) {
    SctrlControl* root = Root(pi);
    if (!root || !root->rf || width <= 0 || height <= 0) return;
    SctrlRootFields* rf = root->rf;
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const bool single = SingleStrips();
    // The zoom follows the window's height over the mixer's (a zoom above 0.99 is
    // full size).
    if (root->height > 0) {
        double z = static_cast<double>(height) / root->height;
        if (z > 0.99) z = 1.0;
        if (z >= 0.01 && z != (rf->paintMode == 3 ? rf->zoomY : 1.0)) {
            rf->zoomX = rf->zoomY = z;
            rf->paintMode = z == 1.0 ? 0 : 3;
            RescaleFonts(z);
        }
    }
    const double zoom = rf->paintMode == 3 && rf->zoomX >= 0.01 ? rf->zoomX : 1.0;
    SctrlControl* sur = IsSurroundSectionShown(pi) ? SctrlFindControl(root, kGroupSurround, -1, -1) : nullptr;
    const int32_t fixed =
        g.head_width + g.tail_width + (sur ? sur->width : IsMasterSectionShown(pi) ? MasterStripCount(pi) * g.master_width : 0);
    // Whole strip columns that fit a changed width (one column at most for single
    // strips wider than 400); pairs stay together. A one-track view shows no strips.
    int32_t n = rf->visibleStrips;
    if (width != g_LastClientWidth) {
        n = static_cast<int32_t>(std::lround((width - zoom * fixed) / (zoom * g.track_width)));
        if (!single) n *= 2;
        else if (g.track_width > 400 && n > 1) n = 1;
    }
    g_LastClientWidth = width;
    n = std::clamp(n, 0, std::max(rf->stripCount, 0));
    if (!single && (n & 1)) ++n;
    if (pi->pi_Flags & 0x4000000u) n = 0;
    ShowStripColumns(pi, n);
    // The hide switches of the strips and the master show what is left.
    ShowButton(pi, kHideTracksButton, 0xffff, n == 0 ? 1 : 0);
    ShowButton(pi, kHideMasterButton, 0xffff, IsMasterSectionShown(pi) ? 0 : 1);
    // The window snaps to the columns it shows.
    pw::HWND hwnd = rf->hwnd;
    // While the user still sizes the window it keeps the size given.
    if (!hwnd || g_SizeMoving) return;
    const int32_t targetW = static_cast<int32_t>((fixed + n * StripWidth()) * zoom);
    const int32_t targetH = static_cast<int32_t>(root->height * (rf->paintMode == 3 ? rf->zoomY : 1.0));
    if (std::abs(width - targetW) <= 5 && std::abs(height - targetH) <= 5) {
        SctrlInvalidateControl(root);
        StoreMixerView(pi, 0);
        return;
    }
    pw::RECT outer{}, client{};
    pw::GetWindowRect(hwnd, &outer);
    pw::GetClientRect(hwnd, &client);
    g_Fitting = true;
    pw::SetWindowPos(hwnd, nullptr, 0, 0, targetW + (outer.right - outer.left) - client.right,
                     targetH + (outer.bottom - outer.top) - client.bottom,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    g_Fitting = false;
    SctrlInvalidateControl(root);
}

// ---- Window ----

int32_t ToggleMixerWindow(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return 0;
    const MixerHooks& h = GetMixerHooks();
    if (g_MixerHwnd) {
        pw::DestroyWindow(g_MixerHwnd);
        return 1;
    }
    SetMixerProject(pi);
    CreateProjectMixer(pi);
    SctrlControl* root = Root(pi);
    if (!root) return 0;
    BuildMixerStrips(pi);
    RegisterEntry(root);
    // At the corner it had when it closed last (a coordinate left of or above the
    // screen's origin taken as 0).
    if (g_LastRect.right > g_LastRect.left)
        root->rf->winX = std::max<int32_t>(0, g_LastRect.left), root->rf->winY = std::max<int32_t>(0, g_LastRect.top);
    else root->rf->winX = 60, root->rf->winY = 60;
    const double zx = root->rf->paintMode == 3 && root->rf->zoomX >= 0.01 ? root->rf->zoomX : 1.0;
    const double zy = root->rf->paintMode == 3 && root->rf->zoomY >= 0.01 ? root->rf->zoomY : 1.0;
    const int32_t createdWidth = static_cast<int32_t>(root->width * zx), createdHeight = static_cast<int32_t>(root->height * zy);
    pw::HWND parent = GetMixerHooks().frameWindow ? GetMixerHooks().frameWindow() : nullptr;
    g_Creating = true;
    // The zoomable window class: its wheel and page keys take fine steps.
    g_MixerHwnd = SctrlCreateWindow(root, true, false, "Mixer", parent);
    g_Creating = false;
    if (!g_MixerHwnd) return 0;
    g_Entry.hwnd = g_MixerHwnd;
    // The first paint draws the whole window, background included.
    SctrlInvalidateControl(root);
    RecallMixerView(pi, 0);
    // Without a stored placement the mixer is fitted to the screen's height: while it
    // stands too tall, the second effect block, the second AUX block, the inputs and the
    // AUX controls are hidden in this order.
    const MixerViewSlot* view = GetMixerViewSlot(pi, 0);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    if (!view || !(view->flags & 1) || view->placement.rcNormalPosition.right == 0 || view->mixerHeight != g.mixer_height) {
        const pw::RECT screen = GetVirtualScreenRect();
        const int32_t room = screen.bottom - screen.top - 25;
        const struct {
            int32_t button;
            uint32_t flag;
            int32_t height;
        } bands[] = {{kHideFx2Button, 0x10000u, g.fx_height2},
                     {kHideAux2Button, 0x8000u, g.aux_height2},
                     {kHideInputButton, 0x4000u, g.input_height},
                     {kHideAuxButton, 0x2u, g.aux_height}};
        int32_t tall = g.mixer_height;
        for (const auto& b : bands)
            if (root->rf->viewFlags & b.flag) tall -= b.height;
        for (const auto& b : bands) {
            if (tall + 25 <= room) break;
            if (root->rf->viewFlags & b.flag) continue;
            SetMixerBandHidden(pi, b.button, true);
            tall -= b.height;
        }
        // The size it was made with, laid out and snapped to what it shows now.
        FitMixerWindow(pi, createdWidth, createdHeight, 0);
    }
    // The opened window is laid out as each later size of it is: the strips that fit
    // its width (none in a one-track view), the window snapped to them.
    pw::RECT client{};
    pw::GetClientRect(g_MixerHwnd, &client);
    LayoutMixerForSize(pi, client.right, client.bottom);
    pw::ShowWindow(g_MixerHwnd, pw::SW_SHOW);
    pw::UpdateWindow(g_MixerHwnd);
    if (h.reportMixerShown) h.reportMixerShown(1);
    return 1;
}

void ShowProjectInMixer(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || pi == g_MixerProject || !g_MixerHwnd) {
        SetMixerProject(pi);
        // A virtual project made or loaded has its mixer from then on, whether or not
        // the window is open.
        CreateProjectMixer(pi);
        return;
    }
    // The open window stays and shows the other project's mixer: the record shown so
    // far lets the window go, the new one takes it over.
    if (SctrlControl* old = Root(g_MixerProject)) old->rf->hwnd = nullptr;
    SetMixerProject(pi);
    CreateProjectMixer(pi);
    SctrlControl* root = Root(pi);
    if (!root) {
        pw::DestroyWindow(g_MixerHwnd);
        return;
    }
    pw::HWND hwnd = g_MixerHwnd;
    RegisterEntry(root);
    g_Entry.hwnd = hwnd;
    root->rf->hwnd = hwnd;
    // View slot 0's placement when one is stored under this skin's height; otherwise
    // the window keeps its top-left corner and takes the record's size.
    const MixerViewSlot* view = GetMixerViewSlot(pi, 0);
    if (view && (view->flags & 1) && view->placement.rcNormalPosition.right != 0 &&
        view->mixerHeight == GetSkinMixerGeometry().mixer_height) {
        g_Fitting = true;
        RecallMixerView(pi, -1);
        g_Fitting = false;
    } else {
        const SctrlRootFields* rf = root->rf;
        const double zx = rf->paintMode == 3 ? rf->zoomX : 1.0, zy = rf->paintMode == 3 ? rf->zoomY : 1.0;
        g_Fitting = true;
        SetClientSize(hwnd, static_cast<int32_t>(root->width * zx), static_cast<int32_t>(root->height * zy));
        g_Fitting = false;
    }
    ShowMixerVisualisationButton(pi);
    SctrlInvalidateControl(root);
    pw::InvalidateRect(hwnd, nullptr, false);
}

void ReloadMixerSkins() {
    ProjektInfo* shown = g_MixerHwnd ? g_MixerProject : nullptr;
    std::vector<ProjektInfo*> rebuilt;
    {
        // The automation follow sets the old tree's controls from the playback
        // thread: the window and the trees go while it cannot run. Every project's
        // record goes (its control states kept), so none keeps the old skin's tree.
        PlayBufferLock playing(kLockNoGiveUp);
        if (g_MixerHwnd) pw::DestroyWindow(g_MixerHwnd);
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
            if (GetProjectMixerBlock(p)) rebuilt.push_back(p);
        if (g_MixerProject && GetProjectMixerBlock(g_MixerProject) &&
            std::find(rebuilt.begin(), rebuilt.end(), g_MixerProject) == rebuilt.end())
            rebuilt.push_back(g_MixerProject);
        for (ProjektInfo* p : rebuilt) DestroyProjectMixer(p, 0);
        g_Inited = false;
    }
    InitMixer();
    for (ProjektInfo* p : rebuilt) CreateProjectMixer(p);
    if (shown) ToggleMixerWindow(shown);
}

// ---- Refresh ----

SctrlControl* FindMixerControl(ProjektInfo* pi, int32_t id, int32_t channel, int32_t column) {
    SctrlControl* root = Root(pi);
    if (!root) return nullptr;
    if (channel != 0xffff) {
        SampleInfo* t = GetStripTrack(pi, channel);
        SctrlControl* s = t ? GetSampleMixerControls(t, -1) : nullptr;
        return s ? SctrlFindControl(s, id, channel, column) : nullptr;
    }
    return SctrlFindControl(root, id, channel, column);
}

int32_t StripFaderLook(const SampleInfo* track) {
    if (track->si_BusFlags & ROUTE_SURROUND_MASTER) return 2;
    return (track->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)) ? 1 : 0;
}

void UpdateStripVolume(ProjektInfo* pi, SampleInfo* track, int32_t flags) {
    if (!track) return;
    const int32_t i = TrackIndex(pi, track);
    // The fader's look follows the routing: a track, a submix or AUX bus, the surround bus.
    const int32_t look = StripFaderLook(track);
    const auto showLook = [look](SctrlControl* c) {
        if (c->stateValue != look) c->stateValue = look, SctrlInvalidateControl(c);
    };
    if (SctrlControl* c = FindMixerControl(pi, kVolumeFader, i, 0)) {
        showLook(c);
        SctrlSetControlValue(c, GainToFaderPosition(StripVolumeOf(track), MixerFaderMinDb()),
                             static_cast<uint32_t>(flags) & 0x32u);
        Redraw(c);
    }
    // Every extra channel's fader from its own volume.
    for (int32_t n = 1; n <= std::min(track->si_ChannelCount, 15); ++n) {
        const MixChannel* mc = GetTrackChannel(pi, track, n);
        SctrlControl* c = mc ? FindMixerControl(pi, kVolumeFader, ExtraStripKey(pi, i, n), 0) : nullptr;
        if (!c) continue;
        showLook(c);
        SctrlSetControlValue(c, GainToFaderPosition(mc->mc_Volume, MixerFaderMinDb()), static_cast<uint32_t>(flags) & 0x32u);
        Redraw(c);
    }
    // A level shown here from a change made elsewhere (undo, a loaded preset) is
    // taken by the playing engine as well.
    AsioUpdateMonitorMatrix(pi, 1);
}

void UpdateStripPan(ProjektInfo* pi, SampleInfo* track, int32_t flags) {
    SctrlControl* c = FindMixerControl(pi, kPanKnob, TrackIndex(pi, track), 0);
    if (!c) return;
    // The knob's mark shows in another colour while the track has stereo pan settings
    // (a channel mode, centre damping or width of its stereo panner).
    const int32_t colour = HasStereoPanSettings(track) ? kPanKnobMarkedColour : kPanKnobColour;
    if (c->fillColor != colour) c->fillColor = colour, SctrlInvalidateControl(c);
    SctrlSetControlValue(c, KnobPositionOfPan(track->si_MixChannel.mc_Pan), static_cast<uint32_t>(flags) & 0x32u);
    Redraw(c);
    AsioUpdateMonitorMatrix(pi, 1);
}

void UpdateAudibleFlags(ProjektInfo* pi) {
    if (!pi) return;
    bool anySolo = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        uint32_t& f = t->si_MixChannel.mc_Flags;
        f = (f & kWorkMute) ? (f & ~kWorkAudible) : (f | kWorkAudible);
        anySolo |= (f & kWorkSolo) != 0;
    }
    // While surround mixing is on the master bus carries its surround marks; a bounce
    // outside stereo mode takes them off again when it closes its units.
    if (SurroundOf(pi).SurroundOn == 1)
        if (BusRecord* master = ProjektMasterBus(pi)) master->bus_Channel.mc_Flags |= 0x600u;
    if (!anySolo) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        uint32_t& f = t->si_MixChannel.mc_Flags;
        f = (f & kWorkSolo) ? (f | kWorkAudible) : (f & ~kWorkAudible);
    }
}

void UpdateMasterSwitches(ProjektInfo* pi);

void UpdateMixerButtons(ProjektInfo* pi) {
    UpdateAudibleFlags(pi);
    if (!Root(pi) || !ProjektMasterBus(pi)) return;
    bool anyMute = false, anySolo = false;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        const uint32_t f = t->si_MixChannel.mc_Flags;
        const bool muted = UpdateStripMuteButton(pi, t) != 0;
        ShowButton(pi, kSoloButton, i, (f & kWorkSolo) ? 1 : 0);
        for (int32_t n = 1; n <= std::min(t->si_ChannelCount, 15); ++n)
            if (const MixChannel* mc = GetTrackChannel(pi, t, n)) {
                ShowButton(pi, kSoloButton, ExtraStripKey(pi, i, n), (mc->mc_Flags & kWorkSolo) ? 1 : 0);
                ShowButton(pi, kMuteButton, ExtraStripKey(pi, i, n), (mc->mc_Flags & kWorkMute) ? 1 : 0);
            }
        UpdateStripLinkButton(pi, t);
        UpdateStripPluginButtons(pi, t);
        ShowButton(pi, kAutoButton, i, (f & 0x100u) ? 1 : 0);
        UpdateStripInputLabel(pi, t, -1);
        anyMute |= muted, anySolo |= (f & kWorkSolo) != 0;
    }
    ShowButton(pi, kMuteStateButton, 0xffff, anyMute ? 1 : 0);
    ShowButton(pi, kSoloStateButton, 0xffff, anySolo ? 1 : 0);
    ShowButton(pi, kPlayButton, 0xffff, PlaybackActive ? 1 : 0);
    // The master's switches and plug-in slots, the input attenuation, the snapshot
    // buttons and the mixer preset's name.
    UpdateMasterSwitches(pi);
    UpdateMasterPluginSlots(pi);
    for (int32_t k = 0; k < kInputDbChoices; ++k)
        if (SctrlControl* b = FindMixerControl(pi, kInputDbButton, 0xffff, k)) {
            const int32_t on = k == GetMixerInputAttenuation(pi) ? 1 : 0;
            if (b->stateValue == on) continue;
            b->stateValue = on;
            b->value = on;
            SctrlInvalidateControl(b);
        }
    UpdateSnapshotButtons(pi);
    if (SctrlControl* b = FindMixerControl(pi, kMixerPresetButton, 0xffff, 0)) {
        const char* name = GetMixerPresetName(pi);
        const char* shown = *name ? name : "Mixer Preset";
        if (std::strncmp(b->text, shown, sizeof b->text - 1) != 0) {
            SctrlSetText(b, shown, -1, -1);
            Redraw(b);
        }
    }
    // The view slot buttons are lit by the views stored in their slots.
    for (int32_t k = 0; k < kViewSlotButtons; ++k)
        if (SctrlControl* c = FindMixerControl(pi, kSnapshotScreen, 0xffff, k)) {
            const MixerViewSlot* slot = GetMixerViewSlot(pi, k + 1);
            const int32_t lit = slot && (slot->flags & 1) ? 1 : 0;
            if (c->stateValue == lit) continue;
            c->stateValue = lit;
            SctrlInvalidateControl(c);
        }
    ShowMixerVisualisationButton(pi);
}

namespace {
void UpdateStripSwitchesOfAll(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) UpdateStripSwitches(pi, t);
}
}  // namespace

void SetMuteSoloFlag(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t on, uint32_t which, bool exclusive) {
    (void)number;
    if (!pi) return;
    // The working bit in the channel's flag word, and for mute and solo the stored bit
    // of the track's state.
    const uint32_t stored = which == kWorkMute ? kStoredMute : which == kWorkSolo ? kStoredSolo : 0;
    auto setBit = [&](SampleInfo* t, bool v) {
        uint32_t& f = t->si_MixChannel.mc_Flags;
        f = v ? (f | which) : (f & ~which);
        if (stored) t->si_TrackFlags = v ? (t->si_TrackFlags | stored) : (t->si_TrackFlags & ~stored);
    };
    bool undoable = false;
    if (track) {
        if (exclusive)
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) setBit(t, false);
        if (which == kWorkSolo) SetSoloWithRouting(pi, track, on != 0);
        else setBit(track, on != 0);
        undoable = stored != 0;
    } else {
        bool any = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            any = any || (t->si_MixChannel.mc_Flags & which) || (stored && (t->si_TrackFlags & stored));
        if (any && which == kWorkMute && exclusive) {
            // With the exclusive keys the muted tracks become inactive as well; nothing is cleared.
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackFlags |= 0x80000000u;
            undoable = true;
        } else if (stored && GetMixerHooks().switchAllMuteSolo) {
            // The states kept in their slot and cleared, or brought back from it (the
            // track commands apply them to playback and keep the undo copy).
            GetMixerHooks().switchAllMuteSolo(pi, which == kWorkSolo);
        } else if (any) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) setBit(t, false);
        }
    }
    UpdateMixerButtons(pi);
    UpdateStripSwitchesOfAll(pi);
    // Playback takes a changed mute or solo at once, also while strips are built or a
    // new project's mixer is set up; only the undo entry waits for the user's own change.
    if (undoable) AsioUpdateMonitorMatrix(pi, 1);
    if (undoable && !g_Building && !g_NoUndo) {
        CreateUndoProjekt(pi, 584, 0, 0);
        // The open managers show the track's new state.
        NotifyTrackChanged(pi, track, 20);
    }
}

void ApplyTrackMuteSolo(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        uint32_t& f = t->si_MixChannel.mc_Flags;
        f = (t->si_TrackFlags & kStoredMute) ? (f | kWorkMute) : (f & ~kWorkMute);
        f = (t->si_TrackFlags & kStoredSolo) ? (f | kWorkSolo) : (f & ~kWorkSolo);
    }
    UpdateMixerButtons(pi);
}

namespace {
// Every control of a track's strips from the track.
void UpdateStripControls(ProjektInfo* pi, SampleInfo* t) {
    UpdateStripVolume(pi, t, 0);
    UpdateStripPan(pi, t, 0);
    UpdateStripGain(pi, t);
    UpdateStripAuxControls(pi, t);
    UpdateStripEffects(pi, t);
    UpdateStripDynamics(pi, t);
    UpdateStripDistortion(pi, t);
    UpdateStripSwitches(pi, t);
    UpdateStripFxButton(pi, t);
    UpdateStripLinkButton(pi, t);
    UpdateStripInfoLabels(pi, t);
    UpdateStripOutputLabels(pi, t);
    UpdateStripInputLabel(pi, t, -1);
}
}  // namespace

void UpdateMixerStrip(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    UpdateStripControls(pi, track);
    UpdateMixerButtons(pi);
}

namespace {
// A strip knob set to a value when it differs by at least 0.000001, and repainted.
void SetStripKnob(ProjektInfo* pi, int32_t id, int32_t index, int32_t column, double v) {
    SctrlControl* c = FindMixerControl(pi, id, index, column);
    if (c && std::fabs(c->value - v) >= 1e-6) {
        SctrlSetControlValue(c, v, 0);
        Redraw(c);
    }
}
}  // namespace

namespace {
// The EQ switch is on when the equalizer is not bypassed; with the skin's bypass switch a
// bypassed equalizer without active settings shows on as well.
int32_t StripEqSwitchLook(const MixChannel& mc) {
    if (!(mc.mc_Flags & 0x400000u)) return 1;
    return GetSkinMixerGeometry().eq_bypassswitch && !HasActiveParameters(mc.mc_Eq, 4) &&
                   !(std::fabs(mc.mc_EqOutGain) > 0.0001f)
               ? 1
               : 0;
}
// The EQ knobs and switch of one strip from its channel's record: an active look while
// a band is of type 4 or 5 or the output gain is set; the frequency knobs when the skin has them.
void ShowStripEq(ProjektInfo* pi, int32_t strip, const MixChannel& mc) {
    const bool outGain = std::fabs(mc.mc_EqOutGain) > 0.0001f;
    for (int32_t band = 0; band < 4; ++band) {
        const uint32_t type = mc.mc_Eq[band].eb_Words[3];
        if (SctrlControl* c = FindMixerControl(pi, kEqKnob, strip, band)) {
            const bool active = type == 4 || type == 5 || outGain;
            const uint32_t style = active ? (c->style | SS_SELECTED) : (c->style & ~SS_SELECTED);
            if (style != c->style) c->style = style, Redraw(c);
        }
        SetStripKnob(pi, kEqKnob, strip, band, (WordFloatOf(mc.mc_Eq[band].eb_Words[0]) + 20.0) / 40.0);
        SetStripKnob(pi, kEqFreqKnob, strip, band, EqFrequencyKnobPosition(WordFloatOf(mc.mc_Eq[band].eb_Words[1])));
    }
    ShowButton(pi, kEqButton, strip, StripEqSwitchLook(mc));
}
void ShowStripDelay(ProjektInfo* pi, int32_t strip, const MixChannel& mc) {
    SetStripKnob(pi, kDelayKnob, strip, 0, mc.mc_Delay.dr_Level1 / 32767.0);
    SetStripKnob(pi, kDelayLenKnob, strip, 0, mc.mc_Delay.dr_Level1 / 32767.0);
    ShowButton(pi, kDelayButton, strip, (mc.mc_Flags & 0x800000u) ? 1 : 0);
}
}  // namespace

void UpdateStripEq(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!Root(pi) || !track) return;
    const int32_t i = TrackIndex(pi, track);
    if (channel <= 0) ShowStripEq(pi, i, track->si_MixChannel);
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k)
        if (channel < 0 || channel == k)
            if (const MixChannel* mc = GetTrackChannel(pi, track, k)) ShowStripEq(pi, ExtraStripKey(pi, i, k), *mc);
}

void UpdateStripDynamics(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    const MixChannel& mc = track->si_MixChannel;
    SetStripKnob(pi, kDynKnob, TrackIndex(pi, track), 0, std::clamp((mc.mc_Compressor.ratio - 1.0) / 10.0, 0.0, 1.0));
    ShowButton(pi, kDynButton, TrackIndex(pi, track), (mc.mc_Flags & 0x200000u) ? 1 : 0);
}

void UpdateStripDelay(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!Root(pi) || !track) return;
    const int32_t i = TrackIndex(pi, track);
    if (channel <= 0) ShowStripDelay(pi, i, track->si_MixChannel);
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k)
        if (channel < 0 || channel == k)
            if (const MixChannel* mc = GetTrackChannel(pi, track, k)) ShowStripDelay(pi, ExtraStripKey(pi, i, k), *mc);
}

void UpdateStripEffects(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    const int32_t i = TrackIndex(pi, track);
    const MixChannel& mc = track->si_MixChannel;
    UpdateStripEq(pi, track, -1);
    UpdateStripDelay(pi, track, -1);
    SetStripKnob(pi, kDynKnob, i, 0, std::clamp((mc.mc_Compressor.ratio - 1.0) / 10.0, 0.0, 1.0));
    SetStripKnob(pi, kDistKnob, i, 0, std::clamp((mc.mc_Compressor.distortionAmount + 100) * 0.005, 0.0, 1.0));
}

void UpdateStripDistortion(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    const MixChannel& mc = track->si_MixChannel;
    const int32_t i = TrackIndex(pi, track);
    SetStripKnob(pi, kDistKnob, i, 0, std::clamp((mc.mc_Compressor.distortionAmount + 100) * 0.005, 0.0, 1.0));
    ShowButton(pi, kDistButton, i, (mc.mc_Flags & 0x8000000u) ? 1 : 0);
}

void UpdateStripFxButton(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    ShowButton(pi, kTrackFxPageButton, TrackIndex(pi, track), HasActiveInsertEffect(track->si_MixChannel.mc_EffectChain));
    UpdateStripPluginSlots(pi, track);
}

bool IsStripShown(ProjektInfo* pi, SampleInfo* track) {
    if (!track || !Root(pi)) return false;
    if (HasExtraChannels(track)) return true;
    const SctrlControl* s = GetSampleMixerControls(track, 0);
    return s && (s->state & ST_SHOWN);
}

int32_t UpdateStripMuteButton(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return 0;
    const bool muted = track->si_MixChannel.mc_Flags & kWorkMute;
    // The third look: muted and inactive.
    ShowButton(pi, kMuteButton, TrackIndex(pi, track), muted ? ((track->si_TrackFlags & 0x80000000u) ? 3 : 1) : 0);
    return muted ? 1 : 0;
}

void UpdateStripPluginButtons(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    const int32_t i = TrackIndex(pi, track);
    ShowButton(pi, kDirxButton, i, (track->si_MixChannel.mc_Flags & 0x800u) ? 1 : 0);
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k)
        if (const MixChannel* mc = GetTrackChannel(pi, track, k))
            ShowButton(pi, kDirxButton, ExtraStripKey(pi, i, k), (mc->mc_Flags & 0x800u) ? 1 : 0);
}

void UpdateStripSwitches(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    const int32_t i = TrackIndex(pi, track);
    const uint32_t f = track->si_MixChannel.mc_Flags;
    const MixerHooks& h = GetMixerHooks();
    ShowButton(pi, kEqButton, i, StripEqSwitchLook(track->si_MixChannel));
    ShowButton(pi, kDynButton, i, (f & 0x200000u) ? 1 : 0);
    ShowButton(pi, kDistButton, i, (f & 0x8000000u) ? 1 : 0);
    ShowButton(pi, kDelayButton, i, (f & 0x800000u) ? 1 : 0);
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k)
        if (const MixChannel* mc = GetTrackChannel(pi, track, k)) {
            const int32_t strip = ExtraStripKey(pi, i, k);
            ShowButton(pi, kEqButton, strip, StripEqSwitchLook(*mc));
            ShowButton(pi, kDelayButton, strip, (mc->mc_Flags & 0x800000u) ? 1 : 0);
        }
    UpdateStripPluginButtons(pi, track);
    ShowButton(pi, kAutoButton, i, (f & 0x100u) ? 1 : 0);
    const int32_t inserts = HasActiveInsertEffect(track->si_MixChannel.mc_EffectChain);
    const int32_t monitoring = h.trackMonitoring && h.trackMonitoring(pi, track, -1) > 0 ? 1 : 0;
    ShowButton(pi, kTrackFxPageButton, i, inserts);
    ShowButton(pi, kTrackMonitoringButton, i, monitoring);
    // The extra channels' strips show the track's inserts and monitoring too.
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k) {
        ShowButton(pi, kTrackFxPageButton, ExtraStripKey(pi, i, k), inserts);
        ShowButton(pi, kTrackMonitoringButton, ExtraStripKey(pi, i, k), monitoring);
    }
}

void ShowStripEffectSwitch(ProjektInfo* pi, SampleInfo* track, int32_t kind, int32_t on, int32_t channel) {
    if (!Root(pi) || !track) return;
    int32_t id = 0;
    switch (kind) {
        case 2: id = kEqButton; break;
        case 4: id = kDynButton; break;
        case 38:
        case 70: id = kDirxButton; break;
        case 39: id = kDelayButton; break;
        case 69: id = kDistButton; break;
        default: return;
    }
    const int32_t i = TrackIndex(pi, track);
    ShowButton(pi, id, channel > 0 ? ExtraStripKey(pi, i, channel) : i, on ? 1 : 0);
}

void ShowMasterEffectSwitch(ProjektInfo* pi, int32_t kind, int32_t on) {
    SctrlControl* root = Root(pi);
    if (!root) return;
    int32_t id = 0;
    switch (kind) {
        case 2: id = kMasterEqButton; break;
        case 4:
        case 76: id = MasterLimiterKind(pi) == kind ? kMasterLimiterButton : 0; break;
        case 32: id = kMasterFftButton; break;
        case 35: id = kMasterDehisserButton; break;
        case 36: id = kMasterSteButton; break;
        case 37: id = kMasterCompressorButton; break;
        case 38:
        case 70: id = kMasterDirxButton; break;
        case 69: id = kMasterDistortionButton; break;
        case 83: id = kMasterAmpSimButton; break;
        case 84: id = kMasterVocoderButton; break;
        default: break;
    }
    if (!id) return;
    // Every master strip shows the switch: the first by the mixer-wide key, a further
    // one by its container's key.
    SctrlControl* master = SctrlFindControl(root, kGroupMaster, -1, -1);
    for (SctrlControl* c = master ? master->firstChild : nullptr; c; c = c->next)
        if (c->groupId == kGroupMasterStrip) {
            const int32_t key = c->channel > kMasterStripChannel ? c->channel : 0xffff;
            SctrlSetValueByIds(c, id, key, 0, 0, on ? 1.0 : 0.0, nullptr, 0);
        }
}

int32_t VisibleTrackPluginSlots() {
    // The built-in strip layout has room for two slot rows.
    return std::clamp(GetSkinMixerGeometry().visible_trackpluginslots, 0, static_cast<int32_t>(kSlotRows));
}

void StoreRecallViewSlot(ProjektInfo* pi, int32_t k, int32_t action) {
    if (!pi || k < 0 || k >= kViewSlotButtons) return;
    if (action == 1) {
        StoreMixerView(pi, k + 1);
    } else if (action == 0) {
        const MixerViewSlot* slot = GetMixerViewSlot(pi, k + 1);
        if (slot && (slot->flags & 1)) {
            // The button recalls where the strips start only: the hidden sections, the
            // master section and the window's place stay as the user left them.
            ScrollMixerStrips(pi, slot->firstStrip, 0);
            MarkProjectModified(pi, nullptr);
        }
    } else if (MixerViewSlot* slot = GetMixerViewSlot(pi, k + 1)) {
        slot->flags &= ~1;
    }
    if (SctrlControl* c = FindMixerControl(pi, kSnapshotScreen, 0xffff, k)) {
        c->stateValue = action >= 0 ? 1 : 0;
        Redraw(c);
    }
}

int32_t VisibleMasterPluginSlots() {
    return std::clamp(GetSkinMixerGeometry().visible_masterdirectxslots, 0, static_cast<int32_t>(kMasterSlotRows));
}

void UpdateMasterPluginSlots(ProjektInfo* pi) {
    if (!Root(pi)) return;
    MixerHooks& h = GetMixerHooks();
    bool empty = false;
    for (int32_t slot = 0; slot < VisibleMasterPluginSlots(); ++slot) {
        SctrlControl* c = FindMixerControl(pi, kMasterPluginSlot, 0xffff, slot);
        if (!c) continue;
        char name[128] = "";
        if (!empty) empty = !h.masterPluginSlotName || !h.masterPluginSlotName(pi, slot, name, sizeof name);
        if (empty) name[0] = 0;
        const int32_t on = !empty && h.masterPluginSlotCommand && h.masterPluginSlotCommand(pi, slot, 1) == 0;
        // The plug-in's name whole (up to 127 characters, as far as the caption holds).
        SctrlSetText(c, name, -1, -1);
        c->stateValue = on;
        c->value = on;
        Redraw(c);
    }
}

void UpdateStripGain(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return;
    const int32_t i = TrackIndex(pi, track);
    // An inactive bus shows its trim knobs disabled.
    const bool inactive = (track->si_BusFlags & 0x200u) != 0;
    auto show = [&](int32_t key, int32_t gain) {
        SctrlControl* c = FindMixerControl(pi, kGainFader, key, 0);
        if (!c) return;
        const uint32_t style = inactive ? (c->style | SS_INACTIVE) : (c->style & ~SS_INACTIVE);
        if (c->style != style) c->style = style, SctrlInvalidateControl(c);
        const double p = std::clamp(TrimGainToPosition(gain), 0.0, 1.0);
        if (std::fabs(c->value - p) >= 1e-6) {
            SctrlSetControlValue(c, p, 0);
            Redraw(c);
        }
    };
    show(i, track->si_MixChannel.mc_Gain);
    for (int32_t n = 1; n <= std::min(track->si_ChannelCount, 15); ++n)
        if (const MixChannel* mc = GetTrackChannel(pi, track, n)) show(ExtraStripKey(pi, i, n), mc->mc_Gain);
}

void UpdateStripPluginSlots(ProjektInfo* pi, SampleInfo* track) {
    if (!Root(pi) || !track) return;
    const int32_t i = TrackIndex(pi, track);
    MixerHooks& h = GetMixerHooks();
    bool empty = false;
    for (int32_t slot = 0; slot < VisibleTrackPluginSlots(); ++slot) {
        char name[128] = "";
        if (!empty) empty = !h.trackPluginSlotName || !h.trackPluginSlotName(pi, track, slot, name, sizeof name);
        if (empty) name[0] = 0;
        const int32_t on = !empty && h.trackPluginSlotCommand && h.trackPluginSlotCommand(pi, track, slot, 1) == 0;
        char shown[16];
        std::snprintf(shown, sizeof shown, "%.8s", name);
        // The track's strip and each of its extra channels' strips show the track's plug-ins.
        for (int32_t k = 0; k <= track->si_ChannelCount; ++k) {
            SctrlControl* c = FindMixerControl(pi, kTrackPluginSlot, k ? ExtraStripKey(pi, i, k) : i, slot);
            if (!c) continue;
            SctrlSetText(c, shown, -1, -1);
            c->stateValue = on;
            c->value = on;
            Redraw(c);
        }
    }
}

// The master's switches from the master bus flags and the master's effect slots.
void UpdateMasterSwitches(ProjektInfo* pi) {
    if (!Root(pi) || !ProjektMasterBus(pi)) return;
    const uint32_t flags = MasterBusOf(pi).bus_Channel.mc_Flags;
    ShowButton(pi, kMasterLinkButton, 0xffff, (flags & 0x1) ? 1 : 0);
    LinkMasterFaders(pi, flags & 0x1);
    ShowButton(pi, kFxMuteButton, 0xffff, (flags & 0x20) ? 1 : 0);
    ShowButton(pi, kMasterMonoButton, 0xffff, (flags & 0x10000000u) ? 1 : 0);
    ShowButton(pi, kMasterDirxButton, 0xffff, (flags & 0x800u) ? 1 : 0);
    // Bits 12 and 13: AUX 1 and 2 through DirectX; bits 14 and 15: AUX 1 and 2 external.
    for (int32_t k = 0; k < 2; ++k)
        for (const auto& [id, bit] : {std::pair{static_cast<int32_t>(kMasterAuxDirxButton), 12},
                                      std::pair{static_cast<int32_t>(kMasterAuxExtButton), 14}})
            if (SctrlControl* c = FindMixerControl(pi, id, 0xffff, k)) {
                const int32_t state = (flags >> (bit + k)) & 1u;
                if (c->stateValue != state) c->stateValue = state, Redraw(c);
            }
    for (int32_t id : {kMasterFftButton, kMasterDehisserButton, kMasterSteButton, kMasterCompressorButton,
                       kMasterLimiterButton, kMasterDistortionButton, kMasterAmpSimButton, kMasterVocoderButton})
        ShowButton(pi, id, 0xffff, GetMasterEffectSlotState(pi, MasterSlotOfControl(pi, id), -2) > 0 ? 1 : 0);
    // The equalizer's switch shows its bypass bit; with the bypass switch skin option a
    // flat equalizer shows on.
    ShowButton(pi, kMasterEqButton, 0xffff, StripEqSwitchLook(MasterBusOf(pi).bus_Channel));
}

void UpdateMasterSection(ProjektInfo* pi) {
    if (!Root(pi) || !ProjektMasterBus(pi)) return;
    for (int32_t k = 0; k < 2; ++k) {
        SctrlControl* c = FindMixerControl(pi, kMasterVolumeFader, 0xffff, k);
        const float g = GetMasterVolume(pi, k);
        const double pos = DbToFaderPosition(g > 0 ? 20.0 * std::log10(g) : -100.0, MixerFaderMinDb());
        if (c && std::fabs(c->value - pos) >= 1e-6) {
            SctrlSetControlValue(c, pos, 0);
            Redraw(c);
        }
    }
    UpdateMasterOutputLabel(pi, 0);
    UpdateMasterSwitches(pi);
    // The equalizer's knobs, lit while their band is active.
    const MixChannel& mc = MasterBusOf(pi).bus_Channel;
    for (int32_t band = 0; band < 4; ++band) {
        const float gain = WordFloatOf(mc.mc_Eq[band].eb_Words[0]), f = WordFloatOf(mc.mc_Eq[band].eb_Words[1]);
        const int32_t type = static_cast<int32_t>(mc.mc_Eq[band].eb_Words[3]);
        const bool active = gain != 0.0f || type == 4 || type == 5 || std::fabs(mc.mc_EqOutGain) > 0.0001f;
        if (SctrlControl* k = FindMixerControl(pi, kMasterEqKnob, 0xffff, band)) {
            SctrlSetControlValue(k, std::clamp((gain + 20.0) * 5 * 0.005, 0.0, 1.0), 0);
            k->fillColor = active ? pg::RGB(250, 200, 60) : pg::RGB(170, 176, 190);
            Redraw(k);
        }
        if (SctrlControl* k = FindMixerControl(pi, kMasterEqFreqKnob, 0xffff, band); k && f >= 1.0f) {
            SctrlSetControlValue(k, EqFrequencyKnobPosition(f), 0);
            Redraw(k);
        }
    }
    // The switching knobs rest at 0; the limiter and the enhancer show their effect.
    for (int32_t id : {kMasterFftKnob, kMasterCompressKnob})
        if (SctrlControl* k = FindMixerControl(pi, id, 0xffff, 0)) SctrlSetControlValue(k, 0.0, 0), Redraw(k);
    if (SctrlControl* k = FindMixerControl(pi, kMasterLimiterKnob, 0xffff, 0))
        SctrlSetControlValue(k, MasterLimiterKnobPosition(pi), 0), Redraw(k);
    if (SctrlControl* k = FindMixerControl(pi, kMasterSteKnob, 0xffff, 0))
        SctrlSetControlValue(k, MasterEnhancerKnobPosition(pi), 0), Redraw(k);
    UpdateMasterPluginSlots(pi);
}

void UpdateSnapshotButtons(ProjektInfo* pi) {
    if (!Root(pi)) return;
    const int32_t bank = GetSnapshotBank(pi);
    const bool numbered = GetSkinMixerGeometry().print_snapshot_numbers != 0;
    for (int32_t b = 0; b < MixerVisibleSnapshots(); ++b) {
        SctrlControl* c = FindMixerControl(pi, kSnapshotButton, 0xffff, b);
        if (!c) continue;
        const int32_t i = bank + b;
        const bool stored = i < 32 && (pi->pi_Snapshots[i].ms_Flags & 0x1);
        char text[64];
        if (i >= 32) text[0] = 0;
        else std::snprintf(text, sizeof text, "%d", i + 1);
        SctrlSetText(c, text, -1, -1);
        c->stateValue = stored ? 1 : 0;
        Redraw(c);
        // The name field, highlighted for the snapshot recalled last.
        if (SctrlControl* n = FindMixerControl(pi, kSnapshotName, 0xffff, b)) {
            char name[48] = "";
            // With the skin's `print_snapshot_numbers` the name follows the snapshot's number.
            if (i < 32 && numbered) std::snprintf(name, sizeof name, "%d  %.31s", i + 1, pi->pi_Snapshots[i].ms_Name);
            else if (i < 32) std::snprintf(name, sizeof name, "%.31s", pi->pi_Snapshots[i].ms_Name);
            SctrlSetText(n, name, -1, -1);
            n->textColor = i < 32 && GetLastRecalledSnapshot(pi) == i + 1 ? pg::RGB(250, 200, 60) : kButtonText;
            Redraw(n);
        }
    }
}

void UpdateMixer(ProjektInfo* pi) {
    if (!Root(pi)) return;
    UpdateMixerButtons(pi);
    // A full refresh never counts as a change of the project; an unchanged project's
    // caption is shown afresh (without the changed mark).
    const int32_t changed = pi->pi_Changed, count = pi->pi_ChangeCount;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) UpdateStripControls(pi, t);
    UpdateMasterSection(pi);
    if (IsSurroundSectionShown(pi))
        if (SctrlControl* sur = SctrlFindControl(Root(pi), kGroupSurround, -1, -1)) RefreshSurroundControls(pi, sur);
    UpdateSnapshotButtons(pi);
    pi->pi_Changed = changed, pi->pi_ChangeCount = count;
    if (count == 0 && GetMixerHooks().updateProjectCaption) GetMixerHooks().updateProjectCaption(pi);
    SctrlInvalidateControl(Root(pi));
}

void MarkProjectModified(ProjektInfo* pi, SampleInfo* track) {
    (void)track;
    if (g_Building || !pi) return;
    if (GetMixerHooks().markProjectChanged) GetMixerHooks().markProjectChanged(pi);
}

namespace {
// The controls a strip link groups and their offsets in the group number.
struct LinkedControl {
    int32_t id, column, offset;
};
std::vector<LinkedControl> LinkedControls() {
    std::vector<LinkedControl> v = {{kEqKnob, 0, 1},  {kEqKnob, 1, 2},     {kEqKnob, 2, 3},    {kDelayKnob, 0, 4},
                                    {205, 0, 5},      {kAuxKnob, 0, 7},    {kAuxKnob, 1, 8},   {kPanKnob, 0, 9},
                                    {kSoloButton, 0, 10}, {kMuteButton, 0, 11}, {305, 0, 12}, {kVolumeFader, 0, 13},
                                    {kEqKnob, 3, 14}, {197, 0, 25},        {207, 0, 26},       {kTrackInputButton, 0, 27}};
    const int32_t auxes = std::min(GetSkinMixerGeometry().visible_auxes, 8);
    for (int32_t c = 2; c < auxes; ++c) v.push_back({kAuxKnob, c, 13 + c});
    return v;
}

// The strip's linked controls grouped under `base` (the group number base plus each
// control's offset; base 0 is the first strip's and still a group) or, with `link`
// off, taken out of their groups.
void SetStripLinks(ProjektInfo* pi, int32_t strip, bool link, int32_t base, bool second) {
    for (const LinkedControl& l : LinkedControls()) {
        SctrlControl* c = FindMixerControl(pi, l.id, strip, l.column);
        if (!c) continue;
        const int32_t mode = !link ? 0 : (second && l.id == kPanKnob ? 6 : 4);
        SctrlSetLinkGroup(c, link ? base + l.offset : 0, mode);
    }
}
}  // namespace

void LinkStripControls(ProjektInfo* pi, int32_t a, int32_t b, int32_t base) {
    if (!Root(pi)) return;
    const int32_t group = (base == -1 ? a : base) * 64;
    SetStripLinks(pi, a, true, group, false);
    if (b >= 0) SetStripLinks(pi, b, true, group, true);
}

void UnlinkStripControls(ProjektInfo* pi, int32_t a, int32_t b) {
    if (!Root(pi)) return;
    SetStripLinks(pi, a, false, 0, false);
    if (b >= 0) SetStripLinks(pi, b, false, 0, true);
}

void UpdateStripLinkButton(ProjektInfo* pi, SampleInfo* track) {
    const int32_t i = pi && track ? TrackIndex(pi, track) : -1;
    if (i < 0) return;
    if (HasExtraChannels(track)) {
        // Every extra-channel strip shows the track's own link bit.
        for (int32_t k = 1; k <= track->si_ChannelCount; ++k)
            ShowButton(pi, kTrackLinkButton, ExtraStripKey(pi, i, k), (track->si_MixChannel.mc_Flags & 0x1u) ? 1 : 0);
        return;
    }
    const int32_t first = SingleStrips() ? i : (i & ~1);
    SampleInfo* f = GetStripTrack(pi, first);
    ShowButton(pi, kTrackLinkButton, SingleStrips() ? i : first + 1, f && (f->si_MixChannel.mc_Flags & 0x1u) ? 1 : 0);
}

int32_t GetControlLinkGroup(ProjektInfo* pi, SampleInfo* track, int32_t id) {
    const int32_t i = pi && track ? TrackIndex(pi, track) : -1;
    SctrlControl* c = i >= 0 ? FindMixerControl(pi, id, i, 0) : nullptr;
    if (!c) return 0;
    if (c->style & SS_SELECTED) {
        SctrlRootFields* rf = SctrlRoot(c);
        if (rf && (rf->viewFlags & VF_EDITMODE)) return -1;
    }
    return c->linkGroup;
}

void SyncMixerMasterSwitch(ProjektInfo* pi) {
    const BusRecord* bus = pi ? ProjektMasterBus(pi) : nullptr;
    if (bus) ShowButton(pi, kMasterLinkButton, 0xffff, (bus->bus_Channel.mc_Flags & 0x1u) ? 1 : 0);
}

void UpdateMasterSurroundButtons(ProjektInfo* pi) {
    BusRecord* bus = pi && pi->pi_Kind == 2 ? ProjektMasterBus(pi) : nullptr;
    if (!bus) return;
    const bool surround = SurroundOf(pi).SurroundOn == 1;
    uint32_t& f = bus->bus_Channel.mc_Flags;
    const bool multi = (f & 0x10000u) != 0;
    if (multi) f = (f | 0x10000u) & ~0x600u;
    // Surround mixing takes the master section's place; without it the section comes
    // back when the user did not hide it.
    if (Root(pi)) {
        if (surround && IsMasterSectionShown(pi)) {
            SetMasterSectionHiddenForSurround(pi, true);
        } else if (!surround && !IsMasterSectionShown(pi) && g_MasterHiddenBySurround[pi]) {
            SetMasterSectionHiddenForSurround(pi, false);
        }
        // The surround section stands in the master's place exactly while surround mixes.
        ShowSurroundSection(pi, surround);
        FitMixerWindow(pi, -1, -1, 1);
    }
    ShowButton(pi, kMultiCardButton, 0xffff, multi ? 1 : 0);
    ShowButton(pi, kSurroundButton, 0xffff, surround ? 1 : 0);
    UpdateMixerButtons(pi);
}

void SetMixerNoUndo(bool on) { g_NoUndo = on; }

void ApplySurroundMixMode(ProjektInfo* pi, int32_t multi) {
    SetSurroundMixMode(pi, multi);
    UpdateMasterSurroundButtons(pi);
}

void ClampMixerScroll(ProjektInfo* pi) {
    SctrlControl* root = Root(pi);
    if (!root || !root->rf) return;
    SctrlRootFields* rf = root->rf;
    // Fewer strips than shown columns: the empty columns go (whole columns, so a pair's
    // column stays whole), the sections right of the strips moving left with them. One
    // column is kept for a project without tracks, where the first track will stand.
    if (rf->stripCount < rf->visibleStrips) {
        const int32_t column = SingleStrips() ? 1 : 2;
        const int32_t n = std::max(column, (rf->stripCount + column - 1) / column * column);
        if (n < rf->visibleStrips) ShowStripColumns(pi, n);
    }
    ScrollMixerStrips(pi, rf->firstVisible, 0);
    EnableScrollControls(pi);
}

int32_t GetCommonTrackOutput(ProjektInfo* pi) {
    BusRecord* master = pi && pi->pi_Kind == 2 ? ProjektMasterBus(pi) : nullptr;
    if (!pi) return -1;
    if (SurroundOf(pi).SurroundOn == 1) return 0;
    // The tracks that feed a device (not a bus): their distinct devices; a track with
    // extra channels alone already plays to more than one.
    int32_t device = -1;
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (t->si_BusFlags & 0x1u) continue;
        bool many = HasExtraChannels(t);
        if (!many && !any) device = t->si_OutputDevice, any = true;
        else if (!many) many = t->si_OutputDevice != device;
        if (many) {
            if (master && !(master->bus_Channel.mc_Flags & 0x10000u)) ApplySurroundMixMode(pi, 1);
            return -1;
        }
    }
    if (device >= 0 && master && (master->bus_Channel.mc_Flags & 0x10000u)) ApplySurroundMixMode(pi, 0);
    return device;
}

void SetSurroundMixMode(ProjektInfo* pi, int32_t multi) {
    if (!pi) return;
    // The project's output mode (2 several outputs, 1 all through the master's device)
    // decides how playback opens its units; the master bus marks the multi-output mix.
    pi->pi_OutputMode = multi ? 2 : 1;
    BusRecord* master = ProjektMasterBus(pi);
    if (!master) return;
    uint32_t& f = master->bus_Channel.mc_Flags;
    f = multi ? ((f | 0x10000u) & ~0x600u) : (f & ~0x10000u);
    UpdateMixerButtons(pi);
}

void ApplyMixerSkin(ProjektInfo* pi, SampleInfo* track) {
    SctrlControl* root = Root(pi);
    if (!root || !SkinFileReadable(kMixerSkinFile, root)) return;
    if (!track) LoadSkinText(root, kMixerSkinFile, 0, kMixerTable, nullptr, 0);
    if (!track && GetSkinMixerGeometry().transport) LoadSkinText(root, kMixerSkinFile, 0, TransportControlTable(), nullptr, 0);
    // The strip descriptions: the track's strip and each of its extra-channel strips.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (track && t != track) continue;
        SctrlControl* own = GetSampleMixerControls(t, 0);
        if (!own) continue;
        if (track) LoadSkinText(own, kMixerSkinFile, 0, kMixerTable, nullptr, 0);
        for (int32_t n = 1; n <= SubStripCount(own); ++n)
            LoadSkinText(SubStrip(own, n), kMixerSkinFile, 0, kMixerTable, nullptr, 0);
    }
    // Every further master strip takes the master's layout inside its own container.
    if (SctrlControl* master = track ? nullptr : SctrlFindControl(root, kGroupMaster, -1, -1))
        for (SctrlControl* c = master->firstChild; c; c = c->next)
            if (c->groupId == kGroupMasterStrip && c->channel > kMasterStripChannel)
                LoadSkinText(c, kMixerSkinFile, 0, kMixerTable, nullptr, 0);
}

int32_t MasterStripCount(ProjektInfo* pi) {
    SctrlControl* master = SctrlFindControl(Root(pi), kGroupMaster, -1, -1);
    int32_t n = 0;
    for (SctrlControl* c = master ? master->firstChild : nullptr; c; c = c->next)
        if (c->groupId == kGroupMasterStrip) ++n;
    return n;
}

SctrlControl* AddMasterStrip(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || !Root(pi)) return nullptr;
    return AddMasterStripTo(pi, Root(pi));
}

int32_t WriteMixerSkin(SctrlWindow*) {
    ProjektInfo* pi = g_MixerProject;
    SctrlControl* root = Root(pi);
    if (!root) return 0;
    SkinWriter writer;
    bool missing = true;
    if (!OpenSkinForWriting(&writer, kMixerSkinFile, &missing)) return 0;
    if (missing) {
        // A new file: its header with the layout values the mixer was built with.
        const SkinMixerGeometry& g = GetSkinMixerGeometry();
        char line[96];
        writer.header = "[Header]\r\n";
        for (const auto& [key, value] :
             {std::pair{"head_width", g.head_width}, std::pair{"track_width", g.track_width},
              std::pair{"master_width", g.master_width}, std::pair{"tail_width", g.tail_width},
              std::pair{"mixer_height", g.mixer_height}, std::pair{"track_height", g.track_height},
              std::pair{"tracks_single", g.tracks_single}, std::pair{"visible_auxes", g.visible_auxes},
              std::pair{"fader_minDB", g.fader_minDB}}) {
            std::snprintf(line, sizeof line, "%s=%d\r\n", key, value);
            writer.header += line;
        }
        writer.header += "[END_OF_HEADER]\r\n";
    }
    // The head, the tracks section with its first two strips (the strip descriptions),
    // the master, the surround section and the tail.
    WriteSkinSection(SctrlFindControl(root, kGroupHead, -1, -1), &writer, kMixerTable, 0);
    WriteSkinSection(SctrlFindControl(root, kGroupTracks, -1, -1), &writer, kMixerTable, 0x1);
    int32_t written = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && written < 2; t = NextOf(t)) {
        SctrlControl* own = GetSampleMixerControls(t, 0);
        if (!own) continue;
        WriteSkinSection(SubStripCount(own) ? SubStrip(own, 1) : own, &writer, kMixerTable, 0);
        ++written;
    }
    // The master section and the controls of its first strip (a further strip takes
    // the same layout, placed right of the ones before it).
    SctrlControl* master = SctrlFindControl(root, kGroupMaster, -1, -1);
    WriteSkinSection(master, &writer, kMixerTable, 0x1);
    WriteSkinSection(SctrlFindControl(master, kGroupMasterStrip, kMasterStripChannel, -1), &writer, kMixerTable, 0x4);
    WriteSkinSection(SctrlFindControl(root, kGroupSurround, -1, -1), &writer, kMixerTable, 0);
    WriteSkinSection(SctrlFindControl(root, kGroupTail, -1, -1), &writer, kMixerTable, 0);
    // The scroll controls of the root after the tail at whose foot they stand.
    for (int32_t id : {int32_t(kScrollLeft), int32_t(kScrollBar), int32_t(kScrollRight)})
        for (SctrlControl* c = root->firstChild; c; c = c->next)
            if (c->groupId == id) WriteSkinSection(c, &writer, kMixerTable, 0);
    return CloseSkinWriter(&writer) ? 1 : 0;
}

void ApplyStripSkin(ProjektInfo*, SctrlControl* strip, int32_t) {
    // The skin reader tells the rows apart by the strip's channel (stacked layout).
    if (strip) LoadSkinText(strip, kMixerSkinFile, 0, kMixerTable, nullptr, 0);
}

namespace {
void PutViewWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t ViewWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

void EncodeMixerViewSlot(const MixerViewSlot& v, uint8_t out[kMixerViewSlotBytes]) {
    uint32_t zoom;
    std::memcpy(&zoom, &v.zoomY, 4);
    const pw::WINDOWPLACEMENT& w = v.placement;
    const uint32_t words[18] = {static_cast<uint32_t>(v.flags), static_cast<uint32_t>(v.firstStrip),
                                static_cast<uint32_t>(v.shownPlusOne), static_cast<uint32_t>(v.masterPlusOne),
                                static_cast<uint32_t>(v.hiddenFlags), static_cast<uint32_t>(v.mixerHeight), zoom,
                                44u, w.flags, w.showCmd,
                                static_cast<uint32_t>(w.ptMinPosition.x), static_cast<uint32_t>(w.ptMinPosition.y),
                                static_cast<uint32_t>(w.ptMaxPosition.x), static_cast<uint32_t>(w.ptMaxPosition.y),
                                static_cast<uint32_t>(w.rcNormalPosition.left), static_cast<uint32_t>(w.rcNormalPosition.top),
                                static_cast<uint32_t>(w.rcNormalPosition.right), static_cast<uint32_t>(w.rcNormalPosition.bottom)};
    for (int i = 0; i < 18; ++i) PutViewWord(out + 4 * i, words[i]);
}

MixerViewSlot DecodeMixerViewSlot(const uint8_t in[kMixerViewSlotBytes]) {
    MixerViewSlot v;
    auto word = [&](int i) { return static_cast<int32_t>(ViewWord(in + 4 * i)); };
    v.flags = word(0), v.firstStrip = word(1), v.shownPlusOne = word(2), v.masterPlusOne = word(3);
    v.hiddenFlags = word(4), v.mixerHeight = word(5);
    const uint32_t zoom = ViewWord(in + 24);
    std::memcpy(&v.zoomY, &zoom, 4);
    pw::WINDOWPLACEMENT& w = v.placement;
    w.flags = ViewWord(in + 32), w.showCmd = ViewWord(in + 36);
    w.ptMinPosition = {word(10), word(11)}, w.ptMaxPosition = {word(12), word(13)};
    w.rcNormalPosition = {word(14), word(15), word(16), word(17)};
    return v;
}

MixerViewSlot* GetMixerViewSlot(ProjektInfo* pi, int32_t slot) {
    if (!pi || pi->pi_Kind != 2 || slot < 0 || slot >= kMixerViewSlots) return nullptr;
    return &g_Views[pi][static_cast<size_t>(slot)];
}

bool HasMixerViews(ProjektInfo* pi) { return pi && (GetProjectMixerBlock(pi) || g_Views.count(pi)); }

void StoreMixerView(ProjektInfo* pi, int32_t slot) {
    MixerViewSlot* v = GetMixerViewSlot(pi, slot);
    SctrlControl* root = Root(pi);
    if (!v || !root) return;
    SctrlRootFields* rf = root->rf;
    v->firstStrip = rf->firstVisible;
    v->shownPlusOne = rf->visibleStrips + 1;
    v->masterPlusOne = IsMasterSectionShown(pi) + 1;
    v->hiddenFlags = static_cast<int32_t>(rf->viewFlags & 0x3E00Fu);
    v->mixerHeight = GetSkinMixerGeometry().mixer_height;
    v->zoomY = static_cast<float>(rf->zoomY);
    if (rf->hwnd) {
        pw::RECT r;
        pw::GetWindowRect(rf->hwnd, &r);
        v->placement = pw::WINDOWPLACEMENT{};
        v->placement.rcNormalPosition = r;
    }
    v->flags |= 1;
}

void RecallMixerView(ProjektInfo* pi, int32_t slot) {
    MixerViewSlot* v = GetMixerViewSlot(pi, slot < 0 ? 0 : slot);
    SctrlControl* root = Root(pi);
    if (!v || !root || !(v->flags & 1)) return;
    // The stored view as it was asked for: the switches below keep the live view
    // (slot 0) up to date, which would otherwise change what is being recalled.
    const MixerViewSlot stored = *v;
    if (slot >= 0) {
        // Each hidden section that differs is switched through its hide button, in this
        // order (a first AUX or effect block takes its second block with it), then the
        // stored bits are taken over.
        const std::pair<int32_t, uint32_t> bands[] = {{kHideInputButton, 0x4000u}, {kHideEqButton, 0x2000u},
                                                      {kHideFx2Button, 0x10000u}, {kHideFxButton, 0x4u},
                                                      {kHideAux2Button, 0x8000u}, {kHideAuxButton, 0x2u}};
        const uint32_t want = static_cast<uint32_t>(stored.hiddenFlags) & 0x3E00Fu;
        for (const auto& [button, bit] : bands)
            if ((root->rf->viewFlags & bit) != (want & bit)) SetMixerBandHidden(pi, button, (want & bit) != 0);
        root->rf->viewFlags = (root->rf->viewFlags & ~0x3E00Fu) | want;
    }
    // The master section as stored (not while the project mixes in surround).
    if (slot >= 0 && stored.masterPlusOne != 0 && SurroundOf(pi).SurroundOn == 0) {
        const bool shown = IsMasterSectionShown(pi) != 0;
        if (stored.masterPlusOne > 1 && !shown) SetMasterSectionHidden(pi, 0);
        else if (stored.masterPlusOne == 1 && shown) SetMasterSectionHidden(pi, 1);
    }
    ScrollMixerStrips(pi, stored.firstStrip, 0);
    // A placement stored under another skin height is dropped.
    const pw::RECT r = stored.placement.rcNormalPosition;
    if (r.right == 0) return;
    if (stored.mixerHeight != GetSkinMixerGeometry().mixer_height) {
        v->placement.rcNormalPosition = pw::RECT{};
        return;
    }
    if (pi != g_MixerProject || !root->rf->hwnd) return;
    // Off every screen: the window keeps its place.
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || r.right < 0 || r.bottom < 0 || r.left > 16384 || r.top > 16384) return;
    pw::SetWindowPos(root->rf->hwnd, nullptr, r.left, r.top, w, h, pw::SWP_NOZORDER);
}

void ForgetMixerViews(ProjektInfo* pi) { g_Views.erase(pi); }

MixChannel* GetSurroundColumnChannel(ProjektInfo* pi, int32_t column) {
    return SurroundColumnChannel(pi, column, nullptr, nullptr);
}
