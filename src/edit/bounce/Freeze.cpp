// Track freeze and unfreeze.
#include "edit/bounce/Freeze.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <strings.h>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/kernels/BounceKernels.h"
#include "audio/render/ObjectRender.h"
#include "edit/bounce/BounceMarks.h"
#include "edit/bounce/Bouncing.h"
#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/signal/Surround.h"
#include "edit/objects/ObjectLookup.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "engine/files/WaveFile.h"
#include "engine/files/Paths.h"
#include "audio/devices/WaveOpen.h"

namespace {

constexpr uint32_t kObjectRenderMute = kObj3Muted;

SampleInfo* TrackAt(ProjektInfo* pi, int32_t index) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}

std::string WithExtension(const std::string& path, const char* ext) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of('\\');
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has ? path.substr(0, dot) : path) + ext;
}

std::string SourcePath(PlayListEntry* o) {
    ProjektInfo* w = o ? o->ple_Source : nullptr;
    if (!w) return "";
    std::string folder = w->pi_Folder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + w->pi_Name;
}

// The track's mixer settings that a freeze sets to neutral and an unfreeze restores.
void CopyLevels(const SampleInfo* from, SampleInfo* to) {
    to->si_MixChannel.mc_Volume = from->si_MixChannel.mc_Volume;
    to->si_MixChannel.mc_Gain = from->si_MixChannel.mc_Gain;
    to->si_MixChannel.mc_Pan = from->si_MixChannel.mc_Pan;
    to->si_MixChannel.mc_PanCentreAttenuation = from->si_MixChannel.mc_PanCentreAttenuation;
    to->si_TrackFlags = (to->si_TrackFlags & ~(TF_VOLUMECURVE | TF_PANCURVE)) |
                        (from->si_TrackFlags & (TF_VOLUMECURVE | TF_PANCURVE));
}

// The levels of each freeze of this run by freeze project: the project file
// format keeps the track's volume but not its pan and gain words, so those are
// taken from here while the program runs.
struct KeptLevels {
    int32_t gain, pan, centre;
    uint32_t mixerState;  // the channel's dynamics and surround bits (0x44000)
    int32_t surroundOn;
};
std::map<std::string, KeptLevels>& FreezeLevels() {
    static std::map<std::string, KeptLevels> levels;
    return levels;
}

// The open project (wave or virtual) of a file, none when it is not open.
ProjektInfo* FindOpenProjectOfFile(const std::string& path) {
    if (!GI) return nullptr;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    for (EngineList* list : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p; p = NextOf(p)) {
            std::string f = p->pi_Folder;
            if (!f.empty() && f.back() != '\\') f += '\\';
            if (strcasecmp(f.c_str(), folder.c_str()) == 0 && strcasecmp(p->pi_Name, name.c_str()) == 0) return p;
        }
    return nullptr;
}

// The frozen file's range "Take1" names the freeze project.
void LinkFreezeProject(ProjektInfo* frozen, const std::string& vip) {
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&frozen->pi_RangeList); r; r = NextOf(r))
        if (r->mle_Name && std::strcmp(r->mle_Name, "Take1") == 0) SetBounceSourcePath(r, vip);
}

// Whether unfreezing changes what the user set on the frozen track: an effect
// switched on, automation points, or the channel's dynamics or surround states.
bool TrackHasEffectsOrAutomation(SampleInfo* track) {
    if (EffectSlotArray* slots = GetTrackEffectSlots(track, false))
        for (int32_t i = 0; i < slots->es_Count; ++i) {
            auto* chain = dynamic_cast<CAudioEffChain*>(slots->es_Slots[i]);
            for (int32_t k = 0; chain && k < chain->GetChildCount(); ++k)
                if (CAudioEffect* e = chain->GetChildAt(k); e && e->IsOn()) return true;
        }
    for (const TrackCurve& c : track->si_Curves)
        if (c.tc_PointCount > 0) return true;
    return (track->si_MixChannel.mc_Flags & 0x44000u) != 0;
}

// An active send in a list (pre-fader ones only when preOnly).
bool HasActiveSend(const SendList* l, bool preOnly) {
    for (int32_t i = 0; l && i < l->sl_Count; ++i) {
        const uint32_t f = l->sl_Entries[i].se_Flags;
        if ((f & 0x4u) && !(f & 0x1u) && (!preOnly || (f & 0x2u))) return true;
    }
    return false;
}

// Object AUX sends (over more than one object or a whole track) and pre-fader
// track sends cannot be rendered into the frozen file as they sound: the user is
// told and may cancel. False when cancelled.
bool ConfirmSendsForFreeze(SampleInfo* track, const std::vector<PlayListEntry*>& span, bool trackMode) {
    if (span.size() > 1 || trackMode) {
        bool sends = false;
        for (PlayListEntry* o : span) sends = sends || HasActiveSend(o->ple_Sends, false);
        if (sends && TwoChoiceRequesterRes(1714, 21247, 21368, nullptr, 0) != 1) return false;
    }
    if (trackMode && HasActiveSend(track->si_MixChannel.mc_Sends, true) &&
        TwoChoiceRequesterRes(1715, 21247, 21368, nullptr, 0) != 1)
        return false;
    return true;
}

double PanDb(int32_t pan) {
    if (pan >= 0) return 20.0 * std::log10(32768.0 / std::max(1.0, 32768.0 - pan));
    return -20.0 * std::log10(32768.0 / std::max(1.0, 32768.0 + pan));
}

}  // namespace

bool IsFreezeDataPath(const std::string& path) {
    std::string p = path;
    if (p.empty() || p.back() != '\\') p += '\\';
    const std::string tail = "\\FreezeData\\";
    return p.size() >= tail.size() && strcasecmp(p.c_str() + p.size() - tail.size(), tail.c_str()) == 0;
}

std::string FreezeFolder(ProjektInfo* pi, bool create) {
    std::string folder = pi->pi_Folder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    folder += "FreezeData\\";
    if (create) plat::os::CreateFolderWin(folder);
    return folder;
}

std::string MakeFreezeFileName(const std::string& projectFileName, int32_t track, int32_t id, bool objectFreeze,
                               const std::tm& t, bool dayFirst) {
    std::string base = projectFileName;
    const size_t slash = base.find_last_of('\\');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
    const int a = dayFirst ? t.tm_mday : t.tm_mon + 1, b = dayFirst ? t.tm_mon + 1 : t.tm_mday;
    char name[400];
    if (objectFreeze)
        std::snprintf(name, sizeof name, "%s%02d_%04d_%02d-%02d-%04d_%02d-%02d-%02d", base.c_str(), track + 1, id, a, b,
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    else
        std::snprintf(name, sizeof name, "%s%02d_%02d-%02d-%04d_%02d-%02d-%02d", base.c_str(), track + 1, a, b,
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string FindFreezeProject(PlayListEntry* o) {
    const std::string wave = SourcePath(o);
    if (wave.empty()) return "";
    // The range of the frozen file that names its freeze project and holds the object's window.
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&o->ple_Source->pi_RangeList); r; r = NextOf(r))
        if (r->mle_Comment && r->mle_Comment[0] && r->mle_Start <= o->ple_SourceStart &&
            r->mle_End >= o->ple_SourceStart + (o->ple_EndZeit - o->ple_StartZeit) &&
            plat::os::FileExistsWin(r->mle_Comment))
            return r->mle_Comment;
    // A frozen file opened again: its freeze project beside it.
    const std::string vip = WithExtension(wave, ".VIP");
    return plat::os::FileExistsWin(vip) ? vip : "";
}

int32_t CombineFreezeVolume(int32_t restored, int32_t now) {
    const double v = (restored + 32768.0) / 65535.0 * ((now + 32768.0) / 65535.0);
    return static_cast<int32_t>(std::clamp<double>(std::llround(v * 65535.0 - 32768.0), -32768.0, 32767.0));
}

int32_t CombineFreezePan(int32_t restored, int32_t now) {
    const double sum = PanDb(restored) + PanDb(now);
    const double f = sum > 0 ? 1.0 - std::pow(10.0, -sum / 20.0) / 2.0 : std::pow(10.0, sum / 20.0) / 2.0;
    return static_cast<int32_t>(std::clamp<double>(std::floor(f * 65535.0 - 32768.0 + 0.5), -32768.0, 32767.0));
}

namespace {

// Saves the objects of `track` overlapping [start, end) (moved so that the window
// starts at 0) and the track's levels as a one-track virtual project.
bool SaveFreezeProject(ProjektInfo* pi, SampleInfo* track, int32_t start, int32_t end, const std::string& folder,
                       const std::string& vip) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = std::max(1, end - start);
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_VisibleTracks = 1;  // a hidden track would not be heard when the freeze project plays
    r.pr_Sample.sr_Kind = 2;
    const std::string vipName = vip.substr(folder.size());
    r.pr_Sample.sr_Name = vipName.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = pi->pi_SampleRate;
    ProjektInfo* keep = CreateProjekt(&r);
    if (!keep) return false;
    SampleInfo* kept = HeadOf<SampleInfo>(&keep->pi_TrackList);
    bool ok = kept && CopyTrackObjectsInRange(pi, track, kept, start, end, 0);
    if (ok) {
        kept->si_Flags = track->si_Flags;
        kept->si_Channels = track->si_Channels;
        CopyLevels(track, kept);
        CopyTrackCurvePoints(track, kept);
        keep->pi_Length = std::max(1, end - start);
        AudioFileHooks& fh = GetAudioFileHooks();
        ok = fh.saveProjektFile && fh.saveProjektFile(keep, vip.c_str()) == 1;
    }
    DeleteProjekt(keep);
    if (!ok) plat::os::DeleteFileWin(vip);
    return ok;
}

// Inserts the whole of a wave project as one object on a track at a position.
PlayListEntry* InsertWhole(ProjektInfo* pi, ProjektInfo* wave, int32_t trackIndex, int32_t position) {
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    ProjektInfo* current = GI ? GI->gi_CurrentProject : nullptr;
    if (GI) GI->gi_CurrentProject = wave;
    PlayListEntry* o =
        InsertWaveObject(pi, position, trackIndex, kFrozenColour1, kFrozenColour2, 0, nullptr, 0, nullptr, 1, 0);
    if (GI) GI->gi_CurrentProject = current;
    // The render holds the fades: the frozen object has none of its own.
    if (o) o->ple_FadeIn = o->ple_FadeOut = o->ple_FadeIn2 = o->ple_FadeOut2 = 0;
    return o;
}

}  // namespace

namespace {

// Renders the given objects of a track alone over their span into one new object
// in their place. keep: the freeze project is saved and the object marked as an
// object freeze; else neither (a bounce from the track bouncing dialog).
PlayListEntry* FreezeSpan(ProjektInfo* pi, int32_t trackIndex, const std::vector<PlayListEntry*>& span, bool keep,
                          std::string wave) {
    SampleInfo* track = pi ? TrackAt(pi, trackIndex) : nullptr;
    if (!track || span.empty() || pi->pi_Kind != 2) return nullptr;
    if (!ConfirmSendsForFreeze(track, span, false)) return nullptr;
    int32_t start = span[0]->ple_StartZeit, end = span[0]->ple_EndZeit;
    for (PlayListEntry* o : span) {
        start = std::min(start, o->ple_StartZeit);
        end = std::max(end, o->ple_EndZeit);
    }
    const std::string folder = FreezeFolder(pi, true);
    if (wave.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm when{};
        localtime_r(&now, &when);
        const char* lang = LoadResString(96, "E");
        wave = folder + MakeFreezeFileName(pi->pi_Name, trackIndex, span[0]->ple_Id, true, when,
                                           lang && (lang[0] == 'D' || lang[0] == 'd')) + ".WAV";
    }
    const std::string vip = WithExtension(wave, ".VIP");
    if (keep && !SaveFreezeProject(pi, track, start, end, folder, vip)) return nullptr;
    // The other objects of the track are left out of the render.
    std::vector<PlayListEntry*> muted;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (std::find(span.begin(), span.end(), o) == span.end() && o->ple_Kind == PLE_OBJECT &&
            !(o->ple_Flags3 & kObjectRenderMute)) {
            o->ple_Flags3 |= kObjectRenderMute;
            muted.push_back(o);
        }
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags & 0x1030u, flags2 = s.Flags2 & 0xE0u;
    s.Flags &= ~0x1030u;
    s.Flags2 &= ~0xE0u;
    MarkTracksForBounce(pi, trackIndex, trackIndex);
    const RangeInfo range = pi->pi_RangeInfo;
    pi->pi_RangeInfo.ri_Left = start;
    pi->pi_RangeInfo.ri_Right = end;
    ProjektInfo* frozen = BouncingIntern(pi, 0, 0, 1, 1, 1, &wave, 0, nullptr, 0, nullptr, 0, 0xCA00 | 0x200000, 0);
    ClearTrackBounceFlags(pi);
    pi->pi_RangeInfo = range;
    s.Flags |= flags;
    s.Flags2 |= flags2;
    for (PlayListEntry* o : muted) o->ple_Flags3 &= ~kObjectRenderMute;
    if (!frozen) {
        if (keep) plat::os::DeleteFileWin(vip);
        return nullptr;
    }
    if (keep) LinkFreezeProject(frozen, vip);
    for (PlayListEntry* o : span) DeleteTrackObject(track, o);
    PlayListEntry* o = InsertWhole(pi, frozen, trackIndex, start);
    if (o && keep) {
        o->ple_Flags2 |= kObjectObjectFrozen;
        o->ple_Colour = kFrozenColour1;
        o->ple_ColourWord = kFrozenColour2;
    }
    return o;
}

// Puts the freeze project's track settings back on the frozen track: its levels
// (scaled by what the frozen track plays at now), automation, mixer states and
// effect chain (taken from the freeze project's track).
void RestoreTrackLevels(SampleInfo* track, SampleInfo* kept, const std::string& vip) {
    // The levels: the kept ones, scaled by what the frozen track plays at now.
    const int32_t volumeNow = track->si_MixChannel.mc_Volume, panNow = track->si_MixChannel.mc_Pan;
    const auto levels = FreezeLevels().find(vip);
    if (levels != FreezeLevels().end()) {
        kept->si_MixChannel.mc_Gain = levels->second.gain;
        kept->si_MixChannel.mc_Pan = levels->second.pan;
        kept->si_MixChannel.mc_PanCentreAttenuation = levels->second.centre;
    }
    CopyLevels(kept, track);
    // The kept automation replaces what was drawn on the frozen track.
    for (TrackCurve& c : track->si_Curves) {
        FreeCurvePoints(&c.tc_Points, &c.tc_PointCount);
        c.tc_Cursor = c.tc_Cursor2 = nullptr;
    }
    CopyTrackCurvePoints(kept, track);
    if (levels != FreezeLevels().end()) {
        track->si_MixChannel.mc_Flags = (track->si_MixChannel.mc_Flags & ~0x44000u) | levels->second.mixerState;
        if (track->si_TrackExt) track->si_TrackExt->te_SurroundOn = levels->second.surroundOn;
    }
    // The effect chain comes back from the freeze project.
    if (kept->si_MixChannel.mc_EffectChain) {
        ClearTrackEffects(track);
        track->si_MixChannel.mc_EffectChain = kept->si_MixChannel.mc_EffectChain;
        kept->si_MixChannel.mc_EffectChain = nullptr;
    }
    track->si_MixChannel.mc_Volume = CombineFreezeVolume(kept->si_MixChannel.mc_Volume, volumeNow);
    track->si_MixChannel.mc_Pan = CombineFreezePan(kept->si_MixChannel.mc_Pan, panNow);
}

std::vector<PlayListEntry*> SelectedObjects(SampleInfo* track) {
    std::vector<PlayListEntry*> v;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_Source &&
            !(o->ple_Source->pi_SampleFlags & SF_MIDI))
            v.push_back(o);
    return v;
}

}  // namespace

int FreezeObject(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* object) {
    return FreezeSpan(pi, trackIndex, {object}, true, "") ? 1 : 0;
}

int FreezeObjects(ProjektInfo* pi, bool fromDialog, const std::string& file) {
    if (!pi) return 0;
    int32_t done = 0, index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o : SelectedObjects(t)) {
            std::string name;
            if (!file.empty()) {
                char number[16];
                std::snprintf(number, sizeof number, "%02d", static_cast<int>(done + 1));
                name = WithExtension(file, "") + number + ".WAV";
            }
            if (FreezeSpan(pi, index, {o}, !fromDialog, name)) ++done;
        }
    if (done) CreateUndoProjekt(pi, fromDialog ? 575 : 595, 0, 0);
    return done;
}

int GlueObjects(ProjektInfo* pi, bool fromDialog, const std::string& file) {
    if (!pi) return 0;
    int32_t done = 0, index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        const std::vector<PlayListEntry*> span = SelectedObjects(t);
        if (span.empty()) continue;
        std::string name;
        if (!file.empty()) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", static_cast<int>(done + 1));
            name = WithExtension(file, "") + number + ".WAV";
        }
        if (FreezeSpan(pi, index, span, !fromDialog, name)) ++done;
    }
    return done;
}

int UnfreezeObject(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* object) {
    SampleInfo* track = pi ? TrackAt(pi, trackIndex) : nullptr;
    if (!track || !object || !(object->ple_Flags2 & kObjectObjectFrozen)) return 0;
    const std::string vip = FindFreezeProject(object);
    ProjektInfo* keep = vip.empty() ? nullptr : LoadProjektFile(vip, 0, 0, 1, 0);
    SampleInfo* kept = keep ? HeadOf<SampleInfo>(&keep->pi_TrackList) : nullptr;
    if (!kept || NextOf(kept)) {
        if (keep) DeleteProjekt(keep);
        return 0;
    }
    const int32_t at = object->ple_StartZeit;
    DeleteTrackObject(track, object);
    PlayListEntry* before = TailOf<PlayListEntry>(&track->si_ObjectList);
    CopyTrackObjectsInRange(keep, kept, track, 0, std::max(keep->pi_Length, 1), 0);
    // The pasted objects go to the frozen object's place.
    for (PlayListEntry* o = before ? NextOf(before) : HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        o->ple_StartZeit += at;
        o->ple_EndZeit += at;
    }
    DeleteProjekt(keep);
    return 1;
}

int FreezeTrack(ProjektInfo* pi, int32_t trackIndex) {
    if (!pi || pi->pi_Kind != 2) return 0;
    SampleInfo* track = TrackAt(pi, trackIndex);
    if (!track) return 0;
    const bool bus = (track->si_BusFlags & 0x6u) != 0;
    int32_t objects = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT) ++objects;
    if (objects == 0 && !bus) return 0;
    {
        std::vector<PlayListEntry*> all;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) all.push_back(o);
        if (!ConfirmSendsForFreeze(track, all, true)) return 0;
    }
    // The frozen file and its freeze project.
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    const char* lang = LoadResString(96, "E");
    const std::string folder = FreezeFolder(pi, true);
    const std::string base =
        folder + MakeFreezeFileName(pi->pi_Name, trackIndex, 0, false, when, lang && (lang[0] == 'D' || lang[0] == 'd'));
    std::string wave = base + ".WAV";
    const std::string vip = base + ".VIP";
    // The freeze project: the track's objects and levels in a one-track virtual project.
    ProjektRequest r{};
    r.pr_Sample.sr_Length = pi->pi_Length;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_VisibleTracks = 1;  // a hidden track would not be heard when the freeze project plays
    r.pr_Sample.sr_Kind = 2;
    const std::string vipName = vip.substr(folder.size());
    r.pr_Sample.sr_Name = vipName.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = pi->pi_SampleRate;
    ProjektInfo* keep = CreateProjekt(&r);
    if (!keep) return 0;
    SampleInfo* kept = HeadOf<SampleInfo>(&keep->pi_TrackList);
    const int32_t end = std::max(GetObjectsEnd(pi, 16), 1);
    bool ok = kept && CopyTrackObjectsInRange(pi, track, kept, 0, std::max(end, pi->pi_Length), 0);
    if (ok) {
        kept->si_Flags = track->si_Flags;
        kept->si_Channels = track->si_Channels;
        CopyLevels(track, kept);
        CopyTrackCurvePoints(track, kept);
        keep->pi_Length = pi->pi_Length;
        // The track's effect chain is saved with the freeze project (lent for the
        // save: the render below still plays it on the track).
        kept->si_MixChannel.mc_EffectChain = track->si_MixChannel.mc_EffectChain;
        AudioFileHooks& fh = GetAudioFileHooks();
        ok = fh.saveProjektFile && fh.saveProjektFile(keep, vip.c_str()) == 1;
        kept->si_MixChannel.mc_EffectChain = nullptr;
    }
    DeleteProjekt(keep);
    if (!ok) {
        plat::os::DeleteFileWin(vip);
        return 0;
    }
    FreezeLevels()[vip] = {track->si_MixChannel.mc_Gain, track->si_MixChannel.mc_Pan,
                           track->si_MixChannel.mc_PanCentreAttenuation, track->si_MixChannel.mc_Flags & 0x44000u,
                           track->si_TrackExt ? track->si_TrackExt->te_SurroundOn : 0};
    // Render the track alone, with its effects and levels, from 0 to the end of the last object.
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags & 0x1030u, flags2 = s.Flags2 & 0xE0u;
    s.Flags &= ~0x1030u;
    s.Flags2 &= ~0xE0u;
    MarkTracksForBounce(pi, trackIndex, trackIndex);
    const RangeInfo range = pi->pi_RangeInfo;
    ProjektInfo* frozen = BouncingIntern(pi, 0, 0, 0, 1, 1, &wave, 0, nullptr, 0, nullptr, 0,
                                         0xCA00 | (bus ? 0x201000 : 0x1000), 0);
    ClearTrackBounceFlags(pi);
    pi->pi_RangeInfo = range;
    s.Flags |= flags;
    s.Flags2 |= flags2;
    if (!frozen) {
        plat::os::DeleteFileWin(vip);
        return 0;
    }
    LinkFreezeProject(frozen, vip);
    // The track's objects go; one object of the frozen file takes their place.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o;) {
        PlayListEntry* next = NextOf(o);
        if (o->ple_Kind == PLE_OBJECT) DeleteTrackObject(track, o);
        o = next;
    }
    // The whole frozen file becomes the object.
    frozen->pi_CurrentRange = nullptr;
    frozen->pi_RangeInfo.ri_Left = 0;
    frozen->pi_RangeInfo.ri_Right = frozen->pi_Length;
    ProjektInfo* current = GI ? GI->gi_CurrentProject : nullptr;
    if (GI) GI->gi_CurrentProject = frozen;
    PlayListEntry* object = InsertWaveObject(pi, 0, trackIndex, kFrozenColour1, kFrozenColour2, 0, nullptr, 0, nullptr, 1, 0);
    if (GI) GI->gi_CurrentProject = current;
    if (!object) {
        ShowMessage("Could not insert the frozen file " + wave, 0);
        return 0;
    }
    // The render holds the fades: the frozen object has none of its own.
    object->ple_FadeIn = object->ple_FadeOut = object->ple_FadeIn2 = object->ple_FadeOut2 = 0;
    object->ple_Flags2 |= kObjectTrackFrozen;
    object->ple_Colour = kFrozenColour1;
    object->ple_ColourWord = kFrozenColour2;
    // The track plays the frozen file at unity, centred, without automation, and
    // without the effects that are in the frozen file and the freeze project.
    ClearTrackEffects(track);
    track->si_MixChannel.mc_Volume = 32767;
    track->si_MixChannel.mc_Gain = 32767;
    track->si_MixChannel.mc_Pan = 0;
    track->si_MixChannel.mc_PanCentreAttenuation = 0;
    track->si_TrackFlags &= ~(TF_VOLUMECURVE | TF_PANCURVE);
    // The automation points and the surround panner are in the frozen file as well.
    for (TrackCurve& c : track->si_Curves) {
        FreeCurvePoints(&c.tc_Points, &c.tc_PointCount);
        c.tc_Cursor = c.tc_Cursor2 = nullptr;
    }
    FreeTrackSurroundPanMeters(track);
    std::memset(&track->si_MixChannel.mc_SurroundPan, 0, sizeof track->si_MixChannel.mc_SurroundPan);
    track->si_MixChannel.mc_Flags &= ~0x44000u;
    if (track->si_TrackExt) track->si_TrackExt->te_SurroundOn = 0;
    if (bus) track->si_BusFlags |= 0x200u;
    ++pi->pi_ChangeCount;
    CreateUndoProjekt(pi, 593, 0, 0);
    return 1;
}

int IsTrackFrozen(ProjektInfo* pi, int32_t trackIndex) {
    SampleInfo* track = pi ? TrackAt(pi, trackIndex) : nullptr;
    if (!track) return 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags2 & kObjectTrackFrozen) && !FindFreezeProject(o).empty()) return 1;
    return 0;
}

int UnfreezeTrack(ProjektInfo* pi, int32_t trackIndex) {
    SampleInfo* track = pi ? TrackAt(pi, trackIndex) : nullptr;
    if (!track) return 0;
    // Effects and automation set on the frozen track are replaced by the kept ones.
    if (TrackHasEffectsOrAutomation(track) && TwoChoiceRequesterRes(395, 21247, 21368, nullptr, 0) != 1) return 0;
    int restored = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o;) {
        PlayListEntry* next = NextOf(o);
        if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags2 & kObjectTrackFrozen)) {
            o = next;
            continue;
        }
        const std::string vip = FindFreezeProject(o);
        ProjektInfo* keep = vip.empty() ? nullptr : LoadProjektFile(vip, 0, 0, 1, 0);
        SampleInfo* kept = keep ? HeadOf<SampleInfo>(&keep->pi_TrackList) : nullptr;
        if (!kept || NextOf(kept)) {
            // A freeze project that is missing or not of one track leaves the object frozen.
            if (keep) DeleteProjekt(keep);
            o = next;
            continue;
        }
        const int32_t from = o->ple_StartZeit, to = o->ple_EndZeit;
        DeleteTrackObject(track, o);
        CopyTrackObjectsInRange(keep, kept, track, 0, std::max(keep->pi_Length, to - from), 0);
        RestoreTrackLevels(track, kept, vip);
        if (track->si_BusFlags & 0x6u) track->si_BusFlags &= ~0x200u;
        DeleteProjekt(keep);
        ++restored;
        o = next;
    }
    if (restored) {
        ++pi->pi_ChangeCount;
        CreateUndoProjekt(pi, 594, 0, 0);
    }
    return restored ? 1 : 0;
}

int DeleteFreezeData(ProjektInfo* pi, int testOnly) {
    if (!pi || pi->pi_Kind != 2) return 0;
    const std::string folder = FreezeFolder(pi, false);
    std::error_code e;
    int found = 0;
    for (const auto& f : std::filesystem::directory_iterator(plat::os::ToLocalPath(folder), e)) {
        const std::string n = f.path().filename().string();
        if (n.size() < 4 || strcasecmp(n.c_str() + n.size() - 4, ".wav") != 0) continue;
        ++found;
        if (!testOnly) plat::os::DeleteFileWin(folder + n);
    }
    // The folder goes only when nothing else is left in it: the freeze projects stay,
    // so that a frozen file can be bounced again or its freeze undone.
    if (found && !testOnly) std::filesystem::remove(plat::os::ToLocalPath(folder), e);
    return found ? 1 : 0;
}

ProjektInfo* EditFreeze(ProjektInfo* pi, int32_t trackIndex, int objectsMode) {
    SampleInfo* track = pi ? TrackAt(pi, trackIndex) : nullptr;
    if (!track) return nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        const bool frozen = objectsMode ? (o->ple_Flags & PLE_SELECTED) && (o->ple_Flags2 & kObjectObjectFrozen)
                                        : (o->ple_Flags2 & kObjectTrackFrozen) != 0;
        if (o->ple_Kind != PLE_OBJECT || !frozen) continue;
        const std::string vip = FindFreezeProject(o);
        if (vip.empty()) continue;
        ProjektInfo* keep = FindOpenProjectOfFile(vip);
        const bool loaded = !keep;
        if (!keep) keep = LoadProjektFile(vip, 0, 0, 1, 0);
        if (!keep) continue;
        SampleInfo* kept = HeadOf<SampleInfo>(&keep->pi_TrackList);
        if (!kept || NextOf(kept)) {
            ShowMessage("The freeze project " + vip + " does not hold one track", 0);
            return nullptr;
        }
        const auto levels = FreezeLevels().find(vip);
        if (loaded && levels != FreezeLevels().end()) {
            kept->si_MixChannel.mc_Gain = levels->second.gain;
            kept->si_MixChannel.mc_Pan = levels->second.pan;
            kept->si_MixChannel.mc_PanCentreAttenuation = levels->second.centre;
        }
        // The frozen window: the freeze project starts where the frozen object does.
        keep->pi_CurrentRange = nullptr;
        keep->pi_RangeInfo.ri_Left = 0;
        keep->pi_RangeInfo.ri_Right = o->ple_EndZeit - o->ple_StartZeit;
        // The freeze project is shown in its window for the edit.
        ShowProjektWindow(keep, 1);  // SW_SHOWNORMAL
        ActivateProjekt(keep, 1);
        return keep;
    }
    return nullptr;
}

int WriteBackFreezeEdit(ProjektInfo* keep) {
    if (!keep || keep->pi_Kind != 2) return 0;
    std::string folder = keep->pi_Folder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const std::string file = WithExtension(folder + keep->pi_Name, ".WAV");
    // The open wave project that plays the file (named by its own project name).
    ProjektInfo* wave = nullptr;
    for (ProjektInfo* p = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; p && !wave; p = NextOf(p)) {
        SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
        if (t && t->si_Extension && strcasecmp(t->si_Extension->se_FileName, file.c_str()) == 0) wave = p;
    }
    if (!wave) wave = OpenWaveAsProjekt(file);
    SampleInfo* first = wave ? HeadOf<SampleInfo>(&wave->pi_TrackList) : nullptr;
    if (!first || wave->pi_Kind != 1) return 0;
    // The frozen file is the program's own: opened for writing for the write-back.
    const uint32_t readOnly = first->si_TrackFlags & TF_READONLY;
    if (readOnly) {
        first->si_TrackFlags &= ~TF_READONLY;
        if (!ReOpenSampleFile(first)) {
            first->si_TrackFlags |= readOnly;
            ReOpenSampleFile(first);
            ShowMessage("Cannot write the frozen file " + file, 0);
            return 0;
        }
    }
    keep->pi_CurrentRange = nullptr;
    keep->pi_RangeInfo.ri_Left = 0;
    keep->pi_RangeInfo.ri_Right = static_cast<int32_t>(wave->pi_Length);
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags & 0x10u, flags2 = s.Flags2 & 0x40C0u;
    s.Flags &= ~0x10u;
    s.Flags2 &= ~0x40C0u;
    ProjektInfo* done = BouncingIntern(keep, 0, 0, 1, 0, 1, nullptr, 0, nullptr, 0, wave, 0,
                                       BOUNCE_OVERWRITE_TARGET | BOUNCE_NO_REDRAW, 0);
    s.Flags |= flags;
    s.Flags2 |= flags2;
    if (readOnly) {
        first->si_TrackFlags |= readOnly;
        ReOpenSampleFile(first);
    }
    return done ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Loading a project whose frozen files are missing

namespace {

struct PendingFreeze {
    std::string vip, name, key;
};
std::vector<PendingFreeze>& PendingFreezes() {
    static std::vector<PendingFreeze> pending;
    return pending;
}

std::string FreezeLoadKey(const ProjectLoad& load, int32_t fileIndex) {
    return load.path + "|" + std::to_string(fileIndex);
}

// A freeze project read during a load: without a window, its file only read.
ProjektInfo* LoadFreezeProject(const std::string& vip) {
    ProjektInfo* keep = plat::os::FileExistsWin(vip) ? LoadProjektFile(vip, 0, 0, 1, LF_NOWAIT) : nullptr;
    if (!keep) ShowMessage("Could not open Freeze Project:\n" + vip + " !", 0);
    return keep;
}

// While a freeze project is read, bounced and closed in the middle of a load, the
// wave projects that the load has found for its entries (their objects are not
// read yet) stay open, although nothing uses them yet, and keep their file
// indexes; so does the frozen file made for the load.
class LoadEntriesHeld {
public:
    LoadEntriesHeld() {
        for (ProjektInfo* w = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; w; w = NextOf(w))
            if (w->pi_ProjectId >= 0) Hold(w);
    }
    void Hold(ProjektInfo* w) {
        if (!w) return;
        held_.push_back({w, w->pi_ProjectId, (w->pi_State & PS_KEEPOPEN) != 0});
        w->pi_State |= PS_KEEPOPEN;
    }
    ~LoadEntriesHeld() {
        for (ProjektInfo* w = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; w; w = NextOf(w)) {
            w->pi_ProjectId = -1;
            for (const Held& h : held_)
                if (h.project == w) {
                    w->pi_ProjectId = h.id;
                    if (!h.keptOpen) w->pi_State &= ~PS_KEEPOPEN;
                }
        }
    }
    LoadEntriesHeld(const LoadEntriesHeld&) = delete;
    LoadEntriesHeld& operator=(const LoadEntriesHeld&) = delete;

private:
    struct Held {
        ProjektInfo* project;
        int32_t id;
        bool keptOpen;
    };
    std::vector<Held> held_;
};

// The frozen file bounced again from its freeze project: over the existing file
// when there is one, else into a new file of that name linked to the freeze project.
ProjektInfo* RebounceFrozenFile(ProjektInfo* keep, const std::string& vip, const std::string& wave) {
    if (plat::os::FileExistsWin(wave)) {
        if (!WriteBackFreezeEdit(keep)) return nullptr;
        ProjektInfo* open = FindOpenProjectOfFile(wave);
        return open ? open : OpenWaveAsProjekt(wave);
    }
    keep->pi_CurrentRange = nullptr;
    keep->pi_RangeInfo.ri_Left = 0;
    keep->pi_RangeInfo.ri_Right = std::max(keep->pi_Length, 1);
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags & 0x1030u, flags2 = s.Flags2 & 0x40E0u;
    s.Flags &= ~0x1030u;
    s.Flags2 &= ~0x40E0u;
    std::string path = wave;
    ProjektInfo* frozen = BouncingIntern(keep, 0, 0, 1, 1, 1, &path, 0, nullptr, 0, nullptr, 0, 0xCA00, 0);
    s.Flags |= flags;
    s.Flags2 |= flags2;
    if (frozen) LinkFreezeProject(frozen, vip);
    return frozen;
}

}  // namespace

void AddPendingFreezeRestore(const std::string& vip, const std::string& name, const std::string& key) {
    PendingFreezes().push_back({vip, name, key});
}

size_t PendingFreezeRestoreCount() { return PendingFreezes().size(); }

ProjektInfo* OpenFreezeDataProject(const std::string& vip, const std::string& wave, uint32_t* loadFlags,
                                   const std::string& key, int* settled) {
    *settled = 0;
    // One question per load: the answer holds for every freeze of the project.
    if (!(*loadFlags & LF_FREEZEASKED)) {
        *loadFlags |= LF_FREEZEASKED;
        if (TwoChoiceRequesterRes(398, 1156, 1157, nullptr, 0) == 1) *loadFlags |= LF_FREEZEYES;
    }
    if (!(*loadFlags & LF_FREEZEYES)) {
        std::string folder, name;
        SplitFolderAndName(wave, &folder, &name);
        AddPendingFreezeRestore(vip, name, key);
        *settled = 1;
        return nullptr;
    }
    // The open arrangements stay off the outputs while the freeze is bounced.
    std::vector<std::pair<ProjektInfo*, int32_t>> modes;
    for (ProjektInfo* p = GI ? HeadOf<ProjektInfo>(&GI->gi_VirtualProjects) : nullptr; p; p = NextOf(p)) {
        modes.emplace_back(p, p->pi_OutputMode);
        p->pi_OutputMode = -1;
        LockSample(HeadOf<SampleInfo>(&p->pi_TrackList));
    }
    ProjektInfo* frozen = nullptr;
    LoadEntriesHeld held;
    if (ProjektInfo* keep = LoadFreezeProject(vip)) {
        SampleInfo* first = HeadOf<SampleInfo>(&keep->pi_TrackList);
        LockSample(first);
        frozen = RebounceFrozenFile(keep, vip, wave);
        UnLockSample(first);
        held.Hold(frozen);
        DeleteProjekt(keep);
    }
    for (auto& [p, mode] : modes) {
        p->pi_OutputMode = mode;
        UnLockSample(HeadOf<SampleInfo>(&p->pi_TrackList));
    }
    return frozen;
}

ProjektInfo* TakeFrozenFile(ProjectLoad& load, const std::string& folder, const std::string& name, int32_t fileIndex,
                            int* settled) {
    *settled = 0;
    // The freeze folder as stored, or the one beside the project when it was moved.
    std::vector<std::string> folders;
    if (IsFreezeDataPath(folder)) folders.push_back(folder);
    if (ProjektInfo* pi = load.pi ? load.pi : load.target) {
        const std::string beside = FreezeFolder(pi, false);
        if (folders.empty() || strcasecmp(beside.c_str(), folders[0].c_str()) != 0) folders.push_back(beside);
    }
    for (std::string f : folders) {
        if (!f.empty() && f.back() != '\\') f += '\\';
        // The entry names the frozen file or the wave project file beside it.
        const std::string vip = WithExtension(f + name, ".VIP");
        if (!plat::os::FileExistsWin(vip)) continue;
        return OpenFreezeDataProject(vip, WithExtension(f + name, ".WAV"), &load.flags, FreezeLoadKey(load, fileIndex),
                                     settled);
    }
    return nullptr;
}

int RestorePendingFreeze(ProjektInfo* pi, const std::string& key, SampleInfo* track, int32_t position, int32_t end,
                         uint32_t flags2) {
    auto& pending = PendingFreezes();
    const auto entry = std::find_if(pending.begin(), pending.end(), [&](const PendingFreeze& p) { return p.key == key; });
    if (entry == pending.end() || !pi || !track) return 0;
    const std::string vip = entry->vip;
    pending.erase(entry);
    LoadEntriesHeld held;
    ProjektInfo* keep = LoadFreezeProject(vip);
    SampleInfo* kept = keep ? HeadOf<SampleInfo>(&keep->pi_TrackList) : nullptr;
    if (!kept || NextOf(kept)) {
        if (keep) DeleteProjekt(keep);
        return 0;
    }
    // The freeze project's objects over the frozen window (cut at its edges) go to
    // the frozen object's place.
    PlayListEntry* before = TailOf<PlayListEntry>(&track->si_ObjectList);
    CopyTrackObjectsInRange(keep, kept, track, 0, std::max(end - position, 1), 0);
    for (PlayListEntry* o = before ? NextOf(before) : HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        o->ple_StartZeit += position;
        o->ple_EndZeit += position;
    }
    if (flags2 & kObjectTrackFrozen) RestoreTrackLevels(track, kept, vip);
    DeleteProjekt(keep);
    return 1;
}

int TakeFrozenObject(ProjectLoad& load, SampleInfo* track, int32_t fileIndex, int32_t position, int32_t end,
                     uint32_t flags2) {
    return RestorePendingFreeze(load.pi ? load.pi : load.target, FreezeLoadKey(load, fileIndex), track, position, end,
                                flags2);
}
