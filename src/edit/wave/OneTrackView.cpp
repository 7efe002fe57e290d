// One-track views of wave projects (see OneTrackView.h): lookups, making and ending
// views, writing a view back into its wave file.
#include "edit/wave/OneTrackView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "edit/wave/OneTrackViewIo.h"
#include "edit/wave/UndoHist.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/WaveMarkers.h"

// Shows a wave project through a virtual project of one track and renders the edited result back
// into a wave file. CreateVirtualProjektFromWave copies the markers, places the wave as one object
// and ties the two by pi_ShownWave; GetShownWaveProjekt checks that tie before the wave is used.
// WriteViewBack mixes the view to a file, empties it, replaces the old file if the target is the
// same, and reopens the result as the new source. When a view is deleted, EndViewForDelete has to
// run before ReleaseViewFiles, because the latter clears the tie.
int32_t WaveMouseMode = 1;

namespace {

OneTrackViewHooks g_hooks;
// Rows 0 and 1 are the ordinary modes. Rows 2 and 3 belong to views and are computed from them
// each time a view is made, which overwrites direct changes to them.
int32_t g_drawModes[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

SampleInfo* FirstTrackOf(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

std::string FullPath(ProjektInfo* pi) {
    std::string p;
    JoinPath(pi->pi_Folder, pi->pi_Name, &p);
    return p;
}

void SetNameAndFolder(ProjektInfo* pi, const std::string& path) {
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name.c_str());
}

// Takes copies, because SamePath works on pointers to its strings; it reports equality with 0, as
// strcmp does.
bool SameFile(std::string a, std::string b) { return SamePath(&a, &b) == 0; }

// The wave's name with its own extension (a WAV opened as "take.HDP" gives "take.wav").
std::string NameWithOwnExtension(ProjektInfo* w) {
    std::string name = w->pi_Name;
    if (w->pi_Extension[0]) SetFileExtension(&name, w->pi_Extension, 1);
    return name;
}

void CaptionOf(ProjektInfo* pi) {
    if (g_hooks.refreshCaption) g_hooks.refreshCaption(pi);
}

// The view's draw modes follow the ordinary ones.
void DeriveViewDrawModes() {
    for (int k = 0; k < 2; ++k) {
        g_drawModes[2 + k][0] = (g_drawModes[k][0] & 0x1244B400) | 0x60014001;
        g_drawModes[2 + k][1] = g_drawModes[k][1] & 0x2;
        g_drawModes[2 + k][2] = g_drawModes[k][2];
    }
}

// Replaces the markers and ranges of `to` by those of `from`.
void ReplaceMarkers(ProjektInfo* from, ProjektInfo* to) {
    // The old entries are freed before the copy, so the two projects must differ, or the markers
    // to be copied would be gone.
    FreeProjektMarkers(to);
    CopyCursorEntries(from, to, 0, INT32_MAX, 0, 0, -1.0);
    CopyRangeEntries(from, to, 0, INT32_MAX);
}

// Places the whole wave as one object at 0 on track 0 of the view: through the
// object insertion of the document layer when installed, else directly.
PlayListEntry* PlaceWave(ProjektInfo* view, ProjektInfo* wave) {
    // The installed insertion reads its wave from the current project and not from its argument
    // list, so this is set for both ways.
    if (GI) GI->gi_CurrentProject = wave;
    if (PlayListEntry* (*insert)(ProjektInfo*, ProjektInfo*, int32_t, int32_t, uint32_t) =
            GetAudioFileHooks().insertWaveObject)
        return insert(view, wave, 0, 0, 0);
    SampleInfo* track = FirstTrackOf(view);
    SampleInfo* src = FirstTrackOf(wave);
    if (!track || !src) return nullptr;
    // The list lock is had before the first change: without it nothing is touched.
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    PlayListEntry* o = CreatePlayListEntry("OneTrackView", __LINE__, PLE_OBJECT);
    if (!o) return nullptr;
    // The span is the wave's selection, not its length. Callers therefore set the selection to 0
    // up to pi_Length first in order to place the whole wave.
    const int32_t from = std::min(wave->pi_RangeInfo.ri_Left, wave->pi_RangeInfo.ri_Right);
    const int32_t to = std::max(wave->pi_RangeInfo.ri_Left, wave->pi_RangeInfo.ri_Right);
    o->ple_Sample = src;
    o->ple_Source = wave;
    o->ple_SourceStart = from;
    o->ple_SourceEnd = to;
    o->ple_StartZeit = 0;
    o->ple_EndZeit = to - from;
    o->ple_EdgeStart = o->ple_EdgeSourceStart = from;
    o->ple_EdgeEnd = o->ple_EdgeSourceEnd = to;
    o->ple_FadeInEndSource = from;
    o->ple_FadeOutStartSource = to;
    o->ple_FadeInShape = o->ple_FadeOutShape = 0.5;
    o->ple_Flags2 = 0x100000;
    o->ple_Words7[1] = o->ple_Words7[2] = -1;
    // The object now counts as a user of the source sample, which keeps checks such as
    // AnySampleLocked from letting the wave be closed under it.
    LockSample(src);
    AddHead(&track->si_ObjectList, &o->node, &track->si_Objects);
    la.Release();
    view->pi_ChangeCount++;
    if (o->ple_EndZeit > view->pi_Length) view->pi_Length = o->ple_EndZeit;
    return o;
}

// --- the built-in mixdown of a view's first track -------------------------------

struct SourceFormat {
    int32_t bits;      // 8, 16 or 32 (float)
    int32_t channels;  // 1 or 2
};

// Anything other than 8 or 16 bits counts as 4 bytes a sample, so a 16-bit stereo frame has 4
// bytes and a 32-bit stereo frame 8.
int32_t FrameBytes(const SourceFormat& f) { return (f.bits == 8 ? 1 : f.bits == 16 ? 2 : 4) * f.channels; }

// Brings samples to the range -1 to 1. Stored 8-bit values are unsigned around 128, so 192 gives
// 64 / 128 = 0.5; in 16 bits 16384 gives the same.
float ToFloat(const uint8_t* p, int32_t bits) {
    if (bits == 8) return static_cast<float>(static_cast<int32_t>(*p) - 128) / 128.0f;
    if (bits == 16) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) / 32768.0f;
    }
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void FromFloat(float v, uint8_t* p, int32_t bits) {
    if (bits == 8) {
        // The clamp comes before the conversion to integer: 1.0 times 128 is 128, one more than
        // fits, and would wrap to the opposite end. Float output below is not clamped and keeps
        // values beyond full level.
        const long q = std::lrint(std::clamp(v * 128.0f, -128.0f, 127.0f));
        *p = static_cast<uint8_t>(q + 128);
    } else if (bits == 16) {
        const int16_t q = static_cast<int16_t>(std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
        std::memcpy(p, &q, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// The object's level at frame k of its span (volume word, gain, linear fades).
float ObjectLevel(const PlayListEntry* o, int32_t k) {
    // A volume word of 65535 means unchanged level. A gain of zero or less is ignored instead of
    // silencing the object.
    double level = o->ple_Word3 / 65535.0;
    if (o->ple_Gain > 0) level *= o->ple_Gain / 32767.0;
    const int32_t span = o->ple_EndZeit - o->ple_StartZeit;
    // With a fade-in of 100 frames, frame 25 has the factor 0.25. With a span of 1000 and a
    // fade-out of 200, frame 900 has 100 / 200 = 0.5. Overlapping fades multiply.
    if (o->ple_FadeIn > 0 && k < o->ple_FadeIn) level *= static_cast<double>(k) / o->ple_FadeIn;
    if (o->ple_FadeOut > 0 && k >= span - o->ple_FadeOut) level *= static_cast<double>(span - k) / o->ple_FadeOut;
    return static_cast<float>(level);
}

// Mixes the objects of the first track block by block into a newly created wave project. On
// success that project is returned open, and the caller has to close it; on failure it and its
// file are deleted and the result is null.
ProjektInfo* RenderFirstTrack(ProjektInfo* vip, const char* path, uint32_t options) {
    SampleInfo* track = FirstTrackOf(vip);
    if (!track || !path) return nullptr;
    // The output has 8, 16 or 32 bits, and a request for 24 bits is written as 32-bit float too.
    // The 8-bit option wins if several are set.
    const SourceFormat out{(options & MIX_8BIT) ? 8 : (options & (MIX_FLOAT | MIX_24BIT | MIX_32BIT)) ? 32 : 16,
                           (options & MIX_STEREO) ? 2 : 1};
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    ProjektRequest r{};
    // A range render covers [left, right) of the project, a full one [0, length).
    const RangeInfo& ri = vip->pi_RangeInfo;
    // A range that begins before 0 is cut there: -50 to 100 gives base 0 and length 100. Swapped
    // ends are put in order.
    const int32_t base = (options & MIX_RANGE) ? std::max(0, std::min(ri.ri_Left, ri.ri_Right)) : 0;
    const int32_t length = (options & MIX_RANGE) ? std::max(0, std::max(ri.ri_Left, ri.ri_Right) - base)
                                                 : std::max(0, vip->pi_Length);
    r.pr_Sample.sr_Length = length;
    r.pr_Sample.sr_Bits = out.bits;
    r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | (out.channels == 2 ? SF_STEREO : 0);
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", path);
    r.pr_SampleRate = vip->pi_SampleRate;
    r.pr_Tempo = vip->pi_Tempo;
    r.pr_Resolution = vip->pi_Resolution;
    r.pr_VisibleTracks = 1;
    r.pr_Options = 0x20;
    ProjektInfo* n = CreateProjekt(&r);
    if (!n) return nullptr;
    SampleInfo* dst = FirstTrackOf(n);
    // Working in blocks keeps the buffers at a fixed size, however long the project is.
    constexpr int32_t kBlock = 32768;
    std::vector<float> mix;
    std::vector<uint8_t> in, bytes;
    bool ok = dst != nullptr;
    for (int32_t at = base; ok && at < base + length; at += kBlock) {
        const int32_t frames = std::min(kBlock, base + length - at);
        mix.assign(static_cast<size_t>(frames) * out.channels, 0.0f);
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o && ok; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !o->ple_Sample || o->ple_EndZeit <= at || o->ple_StartZeit >= at + frames)
                continue;
            SampleInfo* s = o->ple_Sample;
            const SourceFormat sf{s->si_Bits <= 8 ? 8 : s->si_Bits <= 16 && s->si_ElementBytes <= 2 ? 16 : 32,
                                  std::clamp(s->si_Channels, 1, 2)};
            // Cuts the object to the current block. For a block at 32768 and an object starting at
            // 30000 with source start 1000, a is 32768 and the first source frame is 1000 + 2768 =
            // 3768.
            const int32_t a = std::max(at, o->ple_StartZeit), b = std::min(at + frames, o->ple_EndZeit);
            const int64_t first = static_cast<int64_t>(o->ple_SourceStart) + (a - o->ple_StartZeit);
            const int64_t available = SampleDataBytes(s) / FrameBytes(sf);
            // If the source ends before the object does, just the frames that exist are read. The
            // remainder stays at the zeros the mix buffer was filled with.
            const int64_t count = std::clamp<int64_t>(std::min<int64_t>(b - a, available - first), 0, b - a);
            if (count <= 0) continue;
            in.resize(static_cast<size_t>(count * FrameBytes(sf)));
            if (!ReadSampleBytes(s, first * FrameBytes(sf), in.data(), static_cast<int64_t>(in.size()))) {
                ok = false;
                break;
            }
            // Bytes of one channel's sample; the right sample of a stereo frame lies this far
            // behind the left.
            const int32_t width = FrameBytes(sf) / sf.channels;
            for (int64_t k = 0; k < count; ++k) {
                // The level is looked up by the distance from the object's start, not from the
                // block's, so that a fade runs on smoothly across a block border.
                const float level = ObjectLevel(o, static_cast<int32_t>(a - o->ple_StartZeit + k));
                const uint8_t* f = in.data() + k * FrameBytes(sf);
                const float l = ToFloat(f, sf.bits), rr = sf.channels == 2 ? ToFloat(f + width, sf.bits) : l;
                // Objects are added to the buffer, so overlapping ones sound together. A mono
                // source feeds both output sides, and a stereo source is averaged for mono output:
                // 0.8 and 0.4 give 0.6.
                float* m = mix.data() + (a - at + k) * out.channels;
                if (out.channels == 2) {
                    m[0] += l * level;
                    m[1] += rr * level;
                } else {
                    m[0] += (sf.channels == 2 ? (l + rr) * 0.5f : l) * level;
                }
            }
        }
        const int32_t width = FrameBytes(out) / out.channels;
        bytes.resize(mix.size() * width);
        for (size_t k = 0; k < mix.size(); ++k) FromFloat(mix[k], bytes.data() + k * width, out.bits);
        // File positions count from the start of the range: with base 5000, the block at 37768 is
        // written from frame 32768 on.
        if (ok && !WriteSampleBytes(dst, static_cast<int64_t>(at - base) * FrameBytes(out), bytes.data(),
                                    static_cast<int64_t>(bytes.size())))
            ok = false;
    }
    if (!ok) {
        // The file name is copied first, because it belongs to the project that is deleted next,
        // and the file itself can go only after that.
        const std::string file = dst && dst->si_Extension ? dst->si_Extension->se_FileName : "";
        DeleteProjekt(n);
        if (!file.empty()) DeleteWaveFile(file, 0);
        return nullptr;
    }
    return n;
}

// The installed mixdown is used for range renders alone; a full render goes through
// RenderFirstTrack, also when the hook is present.
ProjektInfo* Mixdown(ProjektInfo* vip, const std::string& path, uint32_t options) {
    return (options & MIX_RANGE) && g_hooks.mixdownToFile ? g_hooks.mixdownToFile(vip, path.c_str(), options)
                                                          : RenderFirstTrack(vip, path.c_str(), options);
}

ProjektInfo* OpenWaveFileHidden(const std::string& path) {
    if (g_hooks.openWaveFile) return g_hooks.openWaveFile(path.c_str());
    ProjektInfo* p = OpenAudioFileAsProjekt(path);
    // The mark is set after opening, so the project is already registered without a window when
    // the caller receives it.
    if (p) p->pi_State |= PS_NOWINDOW;
    return p;
}

int SaveVirtual(ProjektInfo* vip) {
    if (g_hooks.saveVirtualProject) return g_hooks.saveVirtualProject(vip);
    return SaveProjektFile(vip, FullPath(vip), 0, 0) ? 1 : 0;
}

void SaveWaveWhenChanged(ProjektInfo* w) {
    // Does nothing for an unchanged wave, so a caller that altered it directly has to raise
    // pi_ChangeCount before the call.
    if (w && w->pi_ChangeCount && GetProjektHooks().saveProject) GetProjektHooks().saveProject(w);
}

// Removes every object of the view's first track; sources other than the shown wave
// that no virtual project uses any more (and that are not in use) are closed and
// their files deleted.
void ClearViewObjects(ProjektInfo* view, ProjektInfo* wave) {
    SampleInfo* track = FirstTrackOf(view);
    if (!track) return;
    // Sources are collected during the deletion and closed afterwards, once the track no longer
    // holds objects that use them. Each is listed once, since several objects may share it.
    std::vector<ProjektInfo*> sources;
    while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) {
        if (o->ple_Kind == PLE_OBJECT && o->ple_Source && o->ple_Source != wave &&
            std::find(sources.begin(), sources.end(), o->ple_Source) == sources.end())
            sources.push_back(o->ple_Source);
        DeleteTrackObject(track, o);
    }
    for (ProjektInfo* s : sources) {
        // Validity is tested first, because the pointer may belong to a project that is gone and
        // must not be read in that case.
        if (!IsProjektValid(s) || AnySampleLocked(s) || FindVirtualProjektUsingWave(s)) continue;
        std::vector<std::string> files;
        for (SampleInfo* t = FirstTrackOf(s); t; t = NextOf(t))
            if (t->si_Extension && (t->si_Flags & SF_FILE) && t->si_Extension->se_FileName[0])
                files.emplace_back(t->si_Extension->se_FileName);
        // The path and the sample file names are taken before DeleteProjekt, since they are stored
        // in the project; the files are removed after it has let go of them.
        const std::string path = FullPath(s);
        DeleteProjekt(s);
        for (const std::string& f : files) DeleteWaveFile(f, 0);
        DeleteWaveFiles(path.c_str());
    }
}

void DeleteEffectFiles(ProjektInfo* wave) {
    for (int n = 0; n < 10; ++n) {
        const std::string f = GetEffectFileName(wave, n);
        // Checks the names _FX0 to _FX9 one by one; gaps in the numbering do not end the search.
        if (!f.empty() && plat::os::FileExistsWin(f)) DeleteWaveFiles(f.c_str());
    }
}

void DeleteViewFile(ProjektInfo* view) {
    std::string f;
    if (GetViewFileName(view, &f)) plat::os::DeleteFileWin(f);
}

void CloseUnlessInUse(ProjektInfo* wave) {
    if (wave && IsProjektValid(wave) && !AnySampleLocked(wave) && !wave->pi_Window) CloseProjekt(wave, 0);
}

// The result goes to CloseProjekt as its second argument in WriteViewBack. One filled item is
// enough, be it a marker, range, info text, extra block or Broadcast Wave data.
bool HasChunkData(ProjektInfo* pi) {
    SampleInfo* t = FirstTrackOf(pi);
    return pi->pi_MarkerCounts[0] || pi->pi_MarkerCounts[1] || pi->pi_RangeCount || pi->pi_InfoTexts ||
           GetVrekRecord(pi, 0) || pi->pi_Extra[0] || pi->pi_Extra[1] || pi->pi_Extra[2] ||
           (t && (t->si_TrackFlags2 & TF2_BWF));
}

// The curve of a slot is flattened to one value over the whole length.
void FlattenCurve(SampleInfo* track, int slot, int32_t length, float value) {
    TrackCurve& c = track->si_Curves[slot];
    // A curve without points is left empty and does not receive new ones.
    if (!c.tc_PointCount) return;
    // The list lock before the old points go: without it the curve stays as it was.
    ListAccess la(1);
    if (la.Failed()) return;
    FreeRubberBandPoints(&c);
    // Two points of equal value, at 0 and at the length, replace the old ones and make a level
    // line.
    for (int32_t at : {0, length}) {
        RubberListEntry* p = CreateRubberListEntry("OneTrackView", __LINE__);
        if (!p) return;
        p->rle_Position = at;
        p->rle_Value = value;
        AddTail(&c.tc_Points, &p->node, &c.tc_PointCount);
    }
}

}  // namespace

OneTrackViewHooks& GetOneTrackViewHooks() { return g_hooks; }

ProjektInfo* MixdownViewToFile(ProjektInfo* vip, const char* path, uint32_t options) {
    return path ? Mixdown(vip, path, options) : nullptr;
}

// Hands out the array itself, not a copy, so writing through the reference changes the modes in
// use.
int32_t (&DrawModeDefinitions())[4][3] { return g_drawModes; }

// --- lookups ----------------------------------------------------------------------

ProjektInfo* GetShownWaveProjekt(ProjektInfo* view) {
    // The flag alone is not enough, because CreateVirtualProjektFromWave sets it on the wave as
    // well; the kind tells the view apart. The wave can be closed independently, so the stored
    // pointer is checked before anyone uses it.
    if (!view || !(view->pi_Flags & PF_ONEWAVEVIEW) || view->pi_Kind != 2) return nullptr;
    ProjektInfo* w = view->pi_ShownWave;
    return w && IsProjektValid(w) ? w : nullptr;
}

namespace {
// True when `view` is a view showing `wave` (a project already known to be valid): the
// test of GetShownWaveProjekt without looking for the wave among all projects again.
bool ShowsValidWave(const ProjektInfo* view, const ProjektInfo* wave) {
    return (view->pi_Flags & PF_ONEWAVEVIEW) && view->pi_Kind == 2 && view->pi_ShownWave == wave;
}
}  // namespace

ProjektInfo* FindShowingVirtualProjekt(ProjektInfo* wave) {
    // The wave's validity is tested once here, so the walk compares pointers only. The first view
    // in list order wins.
    if (!wave || !GI || !IsProjektValid(wave)) return nullptr;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (ShowsValidWave(v, wave)) return v;
    return nullptr;
}

std::string MakeSubstituteName(const std::string& path) {
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    std::string flat;
    for (char c : folder) {
        if (c == ':') continue;
        flat += (c == '\\' || c == '/') ? '_' : c;
    }
    // The last 64 characters are kept, because the folders nearest the file say more about it than
    // the drive and the upper levels. The file name itself is not shortened.
    if (flat.size() > 64) flat = flat.substr(flat.size() - 64);
    return flat + name;
}

int GetViewFileName(ProjektInfo* view, std::string* out) {
    // The name is built from the shown wave's path, so this works only while the view is still
    // tied to a valid wave.
    ProjektInfo* w = GetShownWaveProjekt(view);
    if (!w || !out) return 0;
    std::string name = MakeSubstituteName(GetProjektFileName(w));
    SetExtensionVIP(&name, 1);
    std::string folder = plat::os::ToWindowsPath(plat::os::ToLocalPath(GetTempFolder()));
    const std::string& vf = GetEngineSettings().VipDirectory;
    // A set VipDirectory takes the place of the temporary folder; either way the file lies in the
    // subfolder Views.
    if (!vf.empty()) folder = vf;
    AddBackslash(&folder);
    *out = folder + "Views\\" + name;
    return 1;
}

std::string GetEffectFileName(ProjektInfo* wave, int n) {
    if (!wave) return std::string();
    std::string base = GetProjektFileName(wave);
    // Trailing dots are stripped as well, so take.wav with n = 3 gives take_FX3.WAV and not a name
    // with a dot before the suffix.
    SetFileExtension(&base, "", 1);
    while (!base.empty() && base.back() == '.') base.pop_back();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_FX%d.WAV", n);
    return base + suffix;
}

int GetShownWaveFormat(ProjektInfo* view, ViewWaveFormat* format) {
    ProjektInfo* w = GetShownWaveProjekt(view);
    SampleInfo* t = FirstTrackOf(w);
    // This test covers a missing wave too, because FirstTrackOf returns null for null; w is read
    // only after it.
    if (!t || !format) return 0;
    format->nChannels = static_cast<uint16_t>(std::clamp(t->si_Channels, 1, 2));
    format->nSamplesPerSec = static_cast<uint32_t>(w->pi_SampleRate);
    format->wBitsPerSample = static_cast<uint16_t>(t->si_Bits);
    return 1;
}

int IsProjektReadOnly(ProjektInfo* pi) {
    if (!pi) return 0;
    if ((pi->pi_Flags & PF_ONEWAVEVIEW) && pi->pi_Kind == 2) {
        ProjektInfo* w = GetShownWaveProjekt(pi);
        // For a view the file's attribute is asked anew on each call, so a change made on disk
        // shows at once. Other projects answer from their flag.
        return w && plat::os::IsReadOnlyWin(GetProjektFileName(w)) ? 1 : 0;
    }
    return (pi->pi_Flags & PF_READONLY) ? 1 : 0;
}

int OpenWavesInOwnWindow() {
    if (g_hooks.conversionSwitch && g_hooks.conversionSwitch()) return 1;
    if (GetEngineSettings().Flags4 & 0x40000000u) return 1;
    const uint32_t ws = g_hooks.workspaceFlags ? g_hooks.workspaceFlags() : 0;
    // Both bits of the workspace flags have to be set; one of them alone gives 0.
    return (ws & 0x1) && (ws & 0x10) ? 1 : 0;
}

int32_t GetMouseMode(ProjektInfo* pi) {
    const int32_t vipMode = GetEngineSettings().MouseMode;
    if (!pi) return vipMode;
    // The held key overrides the stored modes, except when no project is given.
    if (g_hooks.forceKeyDown && g_hooks.forceKeyDown()) return 512;
    if (pi->pi_Kind == 1) return vipMode == 512 ? 512 : (WaveMouseMode & ~0x80) | (vipMode & 0x80);
    if (!(pi->pi_Flags & PF_ONEWAVEVIEW)) return vipMode;
    // These three modes apply to a view unchanged. A plain wave project takes over just 512 from
    // them.
    if (vipMode == 32 || vipMode == 64 || vipMode == 512) return vipMode;
    // Bit 0x80 follows the engine setting, the rest the wave mode: WaveMouseMode 1 with a setting
    // of 0x82 gives 0x81.
    return (WaveMouseMode & ~0x80) | (vipMode & 0x80);
}

// --- objects --------------------------------------------------------------------

void DeleteTrackObject(SampleInfo* track, PlayListEntry* o) {
    if (!track || !o) return;
    {
        ListAccess la(1);
        // Without the lock the object stays linked and is not freed, so it remains usable.
        if (la.Failed()) return;
        RemoveNode(&o->node, &track->si_Objects);
    }
    // The user count is given back only if the sample still belongs to a project; otherwise the
    // pointer may be stale. This must precede the freeing of the object, which holds the pointer.
    if (o->ple_Kind == PLE_OBJECT && o->ple_Sample && FindProjektOfSample(o->ple_Sample)) UnLockSample(o->ple_Sample);
    FreePlayListEntry(o);
}

PlayListEntry* SplitObjectAt(SampleInfo* track, PlayListEntry* o, int32_t x) {
    // The cut has to lie strictly inside the object, so neither part can be empty. On a null
    // result the object is unchanged.
    if (!track || !o || o->ple_Kind != PLE_OBJECT || x <= o->ple_StartZeit || x >= o->ple_EndZeit) return nullptr;
    // The list lock is had before the first change: without it nothing is touched.
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    PlayListEntry* right = DuplicateObject(o);
    if (!right) return nullptr;
    // Example at stretch 1: an object starting at 1000 with source start 200, cut at 1500, gives
    // source position 700. The left part ends there and the right part begins there.
    const int32_t cut = o->ple_SourceStart + static_cast<int32_t>((x - o->ple_StartZeit) * o->ple_Stretch);
    right->ple_StartZeit = x;
    right->ple_SourceStart = cut;
    // The two sides of the cut lose their fades, so the parts join without a dip. The outer fades
    // stay with their own part.
    right->ple_FadeIn = 0;
    right->ple_EdgeStart = x;
    right->ple_EdgeSourceStart = cut;
    // Keeps the fade position inside the right part; the left part gets the matching limit with
    // std::min.
    right->ple_FadeInEndSource = std::max(right->ple_FadeInEndSource, cut);
    o->ple_EndZeit = x;
    o->ple_SourceEnd = cut;
    o->ple_FadeOut = 0;
    o->ple_EdgeEnd = x;
    o->ple_EdgeSourceEnd = cut;
    o->ple_FadeOutStartSource = std::min(o->ple_FadeOutStartSource, cut);
    // Linking the right part directly behind the left keeps the list sorted by start.
    InsertNode(&track->si_ObjectList, &right->node, &o->node, &track->si_Objects);
    return right;
}

void TrimObjectsToSource(ProjektInfo* vip, ProjektInfo* source) {
    if (!vip || !source) return;
    bool used = false;
    for (SampleInfo* t = FirstTrackOf(vip); t; t = NextOf(t)) {
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o;) {
            // The successor is read first, because the object may be freed below.
            PlayListEntry* next = NextOf(o);
            if (o->ple_Kind == PLE_OBJECT && o->ple_Source == source) {
                used = true;
                const float stretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0f;
                // The source length is converted to the units of the object's source positions:
                // 96000 frames at stretch 2 give a limit of 48000. A stretch of zero or less
                // counts as 1, which avoids the division.
                const int32_t limit = static_cast<int32_t>(source->pi_Length / stretch);
                if (limit < o->ple_SourceEnd) {
                    if (o->ple_SourceStart < limit) {
                        // Cuts where the source runs out and drops the right part. With limit
                        // 48000, object start 5000 and source start 10000 the cut is at 43000. An
                        // object starting at or past the limit is deleted whole.
                        if (PlayListEntry* right = SplitObjectAt(t, o, limit + o->ple_StartZeit - o->ple_SourceStart)) {
                            next = NextOf(right);
                            DeleteTrackObject(t, right);
                        }
                    } else {
                        DeleteTrackObject(t, o);
                    }
                }
            }
            o = next;
        }
    }
    if (used && g_hooks.redraw) g_hooks.redraw(vip);
}

void TrimObjectsToSourceEverywhere(ProjektInfo* source, int flag) {
    (void)flag;
    if (!GI) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) TrimObjectsToSource(v, source);
}

// --- making views ---------------------------------------------------------------

ProjektInfo* CreateVirtualProjektFromWave(ProjektInfo* w, ProjektInfo* existing, int show) {
    // With an existing project, only names, texts, flags and the tie to the wave are renewed, and
    // it returns before objects, markers and undo. Without one, a new project is opened and filled
    // with the wave.
    if (!w || w->pi_Kind != 1 || (w->pi_SampleFlags & SF_MIDI)) return nullptr;
    const std::string viewName = NameWithOwnExtension(w);
    ProjektInfo* v = existing;
    if (!v) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = w->pi_Length;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Kind = 2;
        r.pr_Sample.sr_Folder = w->pi_Folder;
        // The request holds a pointer into viewName, so that string has to live until the project
        // has been opened.
        r.pr_Sample.sr_Name = viewName.c_str();
        r.pr_SampleRate = w->pi_SampleRate;
        r.pr_VisibleTracks = 1;
        r.pr_RequestWord = show;
        const uint32_t sys = g_hooks.systemOptions ? g_hooks.systemOptions() : 0;
        r.pr_Options = (!show && !(sys & 0x400)) ? 10 : 2;
        v = OpenRequestedProject(&r);
        if (!v) return nullptr;
        if (w->pi_Window) ShowProjektWindow(w, 0);
    }
    std::snprintf(v->pi_Name, sizeof v->pi_Name, "%s", viewName.c_str());
    std::snprintf(v->pi_Extension, sizeof v->pi_Extension, "%s", w->pi_Extension);
    std::snprintf(v->pi_Folder, sizeof v->pi_Folder, "%s", w->pi_Folder);
    std::memcpy(v->pi_CdTitle, w->pi_CdTitle, sizeof v->pi_CdTitle);
    std::memcpy(v->pi_CdTexts, w->pi_CdTexts, sizeof v->pi_CdTexts);
    SampleInfo* wt = FirstTrackOf(w);
    if (wt && (wt->si_TrackFlags2 & TF2_BWF)) CopyBwfInfo(w, v);
    w->pi_Flags |= PF_ONEWAVEVIEW;
    DeriveViewDrawModes();
    v->pi_ShownWave = w;
    v->pi_DrawMode = 2;
    v->pi_Flags = (v->pi_Flags & ~0x12001u) | 0x4001000u;
    v->pi_Changed = 1;
    v->pi_Displays = 1;
    v->pi_CurrentDisplay = 0;
    if (g_hooks.resetViews) g_hooks.resetViews(v);
    if (existing) return v;

    // PlaceWave takes the wave's selection as its span. The user's selection is therefore saved,
    // widened to the whole wave for the call, and put back afterwards.
    const RangeInfo range = w->pi_RangeInfo;
    CopyCursorEntries(w, v, 0, w->pi_Length, 0, 0, -1.0);
    CopyRangeEntries(w, v, 0, w->pi_Length);
    if (GI) GI->gi_CurrentProject = w;
    w->pi_RangeInfo.ri_Left = 0;
    w->pi_RangeInfo.ri_Right = w->pi_Length;
    PlaceWave(v, w);
    w->pi_RangeInfo = range;
    // Placing the object raises the change count, so both marks are cleared after it; otherwise a
    // fresh view would count as changed.
    v->pi_Changed = 0;
    v->pi_ChangeCount = 0;
    CaptionOf(v);
    // The first undo state is taken last, when markers and object are in place, so that undoing
    // leads back to the complete view.
    CreateUndoProjekt(v, 508, 1, 0);
    return v;
}

int AskSaveChangedView(ProjektInfo* view, int mustSave) {
    if (!view) return 0;
    std::string text;
    if (mustSave) {
        text = LoadResString(1103, "The project must saved before this action.");
    } else {
        char buf[1024];
        std::snprintf(buf, sizeof buf, LoadResString(21280, "Project \n%s\nwas changed and not saved!\nSave project now?"),
                      view->pi_Name);
        text = buf;
    }
    const int answer = ThreeChoiceRequester(text, 21281, 21368, 1104);
    if (answer == 2) return 0;
    // Answer 2 cancels and 5 goes to the save-as hook, giving 0 if none is installed; other
    // answers write the view back. A result of 1 means the view was saved.
    if (answer == 5) return g_hooks.saveProjectAs && g_hooks.saveProjectAs(view) ? 1 : 0;
    return WriteViewBack(view, nullptr, 0) ? 1 : 0;
}

int SaveViewFile(ProjektInfo* view) {
    std::string file;
    if (!GetViewFileName(view, &file)) return 0;
    std::string folder;
    GetFolderPart(file, &folder);
    CreateFolderPath(folder);
    // SaveVirtual may build the path from the project's name and folder. These are swapped for the
    // view file during the save and restored whether it succeeds or not.
    char oldName[260], oldFolder[260];
    std::memcpy(oldName, view->pi_Name, sizeof oldName);
    std::memcpy(oldFolder, view->pi_Folder, sizeof oldFolder);
    // Has to be set before saving, while the flags are still to be stored; WriteViewBack clears it
    // once the wave file is up to date.
    if (view->pi_ChangeCount) view->pi_Flags |= 0x8000000u;
    SetNameAndFolder(view, file);
    const int ok = SaveVirtual(view);
    std::memcpy(view->pi_Name, oldName, sizeof oldName);
    std::memcpy(view->pi_Folder, oldFolder, sizeof oldFolder);
    return ok ? 1 : 0;
}

void SaveViewMarkers(ProjektInfo* view) {
    ProjektInfo* w = GetShownWaveProjekt(view);
    if (!w) return;
    ReplaceMarkers(view, w);
    CopyInfoStrings(view, w);
    w->pi_RangeInfo = view->pi_RangeInfo;
    // SaveWaveWhenChanged skips a wave whose count is zero, so the count is raised for the marker
    // change.
    w->pi_ChangeCount++;
    SampleInfo* t = FirstTrackOf(w);
    // The marker chunks of a plain WAV file of one track are rewritten behind its data
    // when its file is closed; a reader-based source keeps its file untouched.
    if (t && w->pi_Mode == 1 && !(t->si_Flags & SF_READER)) w->pi_State |= PS_WRITECHUNKS;
    SaveWaveWhenChanged(w);
}

void EndViewForDelete(ProjektInfo* view) {
    ProjektInfo* w = GetShownWaveProjekt(view);
    if (w) {
        ProjektInfo* other = nullptr;
        for (ProjektInfo* v = GI ? HeadOf<ProjektInfo>(&GI->gi_VirtualProjects) : nullptr; v; v = NextOf(v))
            if (v != view && v->pi_Window && ShowsValidWave(v, w)) other = v;
        // Markers and info texts go back to the wave only when no other view with a window shows
        // it, because that view will bring its own later.
        if (!other) {
            ReplaceMarkers(view, w);
            CopyInfoStrings(view, w);
        }
        w->pi_Flags &= ~(PF_READONLY | PF_READER);
        SaveWaveWhenChanged(w);
    }
    DeleteUndoCopies(view, 1, 0);
    // If the wave is no longer valid, w is null and no source is spared as the shown one; the
    // usual tests for use still apply.
    ClearViewObjects(view, w);
}

void ReleaseViewFiles(ProjektInfo* view) {
    ProjektInfo* w = GetShownWaveProjekt(view);
    if (!w) return;
    w->pi_Flags &= ~(PF_READONLY | PF_READER);
    // The view file's name is derived from the tie to the wave, so the file is deleted before
    // pi_ShownWave is cleared below.
    DeleteViewFile(view);
    DeleteEffectFiles(w);
    view->pi_ShownWave = nullptr;
    w->pi_Flags &= ~PF_ONEWAVEVIEW;
    // Comes last, because w may be gone after this call. A wave with its own window or a sample in
    // use stays open.
    CloseUnlessInUse(w);
}

namespace {
void ReleaseViewOnDelete(ProjektInfo* pi) {
    // Undo copies of a view are passed over; ending them like a view would delete the files that
    // the real view still uses.
    if (!pi || pi->pi_Kind != 2 || !(pi->pi_Flags & PF_ONEWAVEVIEW) || (pi->pi_State & PS_UNDOCOPY)) return;
    if (!GetShownWaveProjekt(pi)) return;
    EndViewForDelete(pi);
    ReleaseViewFiles(pi);
}
}  // namespace

void InstallOneTrackViewHooks() { AddProjektReleaser(ReleaseViewOnDelete); }

// --- writing a view back ----------------------------------------------------------

int WriteViewBack(ProjektInfo* v, const char* target, int copyOnly) {
    // Returns 1 when the file is written and, for an open view, loaded again as its source.
    // Without a target, the view's own name and folder decide the path.
    ProjektInfo* w = GetShownWaveProjekt(v);
    if (!w) return 0;
    const std::string targetPath = target && target[0] ? std::string(target) : FullPath(v);
    const std::string waveFile = GetProjektFileName(w);
    const bool own = SameFile(targetPath, waveFile);
    std::string writePath = targetPath;
    if (own) {
        if (IsProjektReadOnly(v)) {
            ShowMessage(LoadResString(21369, "This project is read-only!"), MB_OK);
            return 0;
        }
        const std::string ext = GetExtension(targetPath);
        // The new audio first goes to a file with a ~ in its name in the same folder. The old file
        // is still the source of the mixdown and must not be overwritten while it is read.
        writePath = targetPath.substr(0, targetPath.size() - ext.size()) + "~" + ext;
    }
    SampleInfo* wt = FirstTrackOf(w);
    uint32_t options = 0;
    if (wt) {
        if (wt->si_Channels == 2) options |= MIX_STEREO;
        if (wt->si_Bits <= 8) options |= MIX_8BIT;
        else if (wt->si_Bits == 24) options |= MIX_24BIT;
        else if (wt->si_Bits >= 32 || wt->si_ElementBytes == 4) options |= MIX_FLOAT | MIX_32BIT;
    }
    // The old audio's peak file goes stale when the file is replaced.
    std::string peakFile = targetPath;
    // Worked out now, because it needs w, which may be closed before the peak file is deleted.
    SetPeakFileExtension(&peakFile, wt ? wt->si_Flags : 0, w);
    ProjektInfo* n = Mixdown(v, writePath, options);
    // Applies just to the temporary file; a different target is not touched. The continuation
    // files are deleted up to the first number that does not exist.
    auto dropTemp = [&]() {
        if (!own) return;
        DeleteWaveFile(writePath, 0);
        for (int k = 1; k < kLargeWaveParts; ++k) {
            const std::string c = ContinuationFileName(writePath, k);
            if (!plat::os::FileExistsWin(c)) break;
            DeleteWaveFile(c, 0);
        }
        DeleteWaveFiles(writePath.c_str());
    };
    // Nothing in the view or its wave has been changed up to here, so a failed mixdown leaves both
    // usable.
    if (!n) {
        dropTemp();
        return 0;
    }
    // The written file carries the view's Broadcast Wave data, not a new description.
    if (!v->pi_BwfInfo)
        for (SampleInfo* t = FirstTrackOf(n); t; t = NextOf(t)) t->si_TrackFlags2 &= ~TF2_BWF;
    // A copy ends here: the view keeps its objects, its undo states and its old source.
    if (copyOnly) {
        CloseProjekt(n, HasChunkData(v) ? 1 : 0);
        return 1;
    }
    for (SampleInfo* t = FirstTrackOf(n); t; t = NextOf(t)) t->si_TrackFlags &= ~TF_READONLY;
    n->pi_Flags &= ~(PF_READONLY | PF_READER);
    const bool viewOpen = IsVirtualProjekt(v) != 0;
    if (viewOpen) {
        if (v->pi_BwfInfo) CopyBwfInfo(v, n);
        CopyInfoStrings(v, n);
        if (const VrekRecord* rec = GetVrekRecord(w, 0))
            if (VrekRecord* to = GetVrekRecord(n, 1)) *to = *rec;
        // The rendered file holds audio alone, so markers, texts and selection are handed over
        // from the view before it is closed.
        ReplaceMarkers(v, n);
        n->pi_RangeInfo = v->pi_RangeInfo;
        DeleteUndoCopies(v, 1, 0);
        DeleteViewFile(v);
        // Removing the objects gives back their user counts on w. Without that, AnySampleLocked
        // would keep the old wave from being closed below.
        ClearViewObjects(v, w);
        DeleteEffectFiles(w);
        SampleInfo* vt = FirstTrackOf(v);
        if (vt) {
            if (vt->si_TrackFlags & TF_VOLUMECURVE) FlattenCurve(vt, 0, v->pi_Length, 32767.0f);
            if (vt->si_TrackFlags & TF_PANCURVE) FlattenCurve(vt, 1, v->pi_Length, 0.0f);
        }
    }
    // Length and number of parts are read before n is closed, since they are needed for the file
    // replacement afterwards.
    const int32_t newLength = n->pi_Length;
    const int32_t parts = [&] {
        SampleInfo* t = FirstTrackOf(n);
        return t && t->si_Extension ? std::max(1, t->si_Extension->LargeWaveCount) : 1;
    }();
    // The marker chunks are written when there is something to keep in them, so that
    // an unchanged view of a plain WAV file gives back the very same file.
    CloseProjekt(n, HasChunkData(n) ? 1 : 0);
    // Closing may or may not remove the project, so its validity is asked again after each step
    // and w is touched only while waveOpen holds.
    bool waveOpen = IsProjektValid(w) != 0;
    if (waveOpen && !AnySampleLocked(w) && !w->pi_Window) {
        CloseProjekt(w, 0);
        waveOpen = IsProjektValid(w) != 0;
        // The view no longer shows a project that is gone.
        if (!waveOpen && v->pi_ShownWave == w) v->pi_ShownWave = nullptr;
    }
    if (own) {
        // The wave is still in use elsewhere, so its file handles are closed first: Windows does
        // not normally replace a file that is held open.
        if (waveOpen) {
            for (SampleInfo* t = FirstTrackOf(w); t; t = NextOf(t)) {
                if (!t->si_Extension) continue;
                CloseContinuationFiles(t);
                if (t->si_Extension->se_File) {
                    CloseWaveFile(t->si_Extension->se_File);
                    t->si_Extension->se_File = nullptr;
                }
            }
        }
        // The new file replaces the old one only once it is complete: a failed rename
        // leaves the old file as it was.
        if (!plat::os::RenameWin(writePath, targetPath, true)) {
            ShowMessage(std::string(LoadResString(61401, "Can't replace the file")) + "\n" + targetPath, MB_OK);
            dropTemp();
            // The old file is still in place, so the samples that were closed above are connected
            // to it again.
            if (waveOpen)
                for (SampleInfo* t = FirstTrackOf(w); t; t = NextOf(t)) ReOpenSampleFile(t);
            return 0;
        }
        // Moves the continuation files and removes leftovers of a longer old recording: with 2 new
        // parts, part 1 is renamed and target parts from 2 on are deleted.
        for (int k = 1; k < std::max(parts, kLargeWaveParts); ++k) {
            const std::string c = ContinuationFileName(writePath, k);
            if (plat::os::FileExistsWin(c)) plat::os::RenameWin(c, ContinuationFileName(targetPath, k), true);
            else if (k >= parts) plat::os::DeleteFileWin(ContinuationFileName(targetPath, k));
        }
        // Peak files of the old audio are stale.
        DeleteWaveFiles(writePath.c_str());
        DeletePeakFile(peakFile);
        // Other projects go on using this wave, now with the new audio. Its length is updated
        // before trimming, because TrimObjectsToSource reads pi_Length to find the objects that
        // reach past the end.
        if (waveOpen) {
            for (SampleInfo* t = FirstTrackOf(w); t; t = NextOf(t)) ReOpenSampleFile(t);
            w->pi_Length = newLength;
            TrimObjectsToSourceEverywhere(w, 0);
        }
    }
    // The written file becomes the view's source.
    if (!viewOpen) return 1;
    ProjektInfo* fresh = OpenWaveFileHidden(targetPath);
    // A result of 0 here comes after the file was already written; only loading it again failed.
    if (!fresh) return 0;
    if (g_hooks.addRecentFile) g_hooks.addRecentFile(targetPath.c_str());
    SetNameAndFolder(v, targetPath);
    ReplaceMarkers(v, fresh);
    // The selection is set to the whole file, because PlaceWave takes its span from there.
    fresh->pi_RangeInfo.ri_Left = 0;
    fresh->pi_RangeInfo.ri_Right = fresh->pi_Length;
    fresh->pi_Flags |= PF_ONEWAVEVIEW;
    if (GI) GI->gi_CurrentProject = fresh;
    v->pi_ShownWave = fresh;
    PlaceWave(v, fresh);
    ActivateProjekt(v, 0);
    // Reset after PlaceWave, which raises the count; the view now matches its file.
    v->pi_ChangeCount = 0;
    v->pi_Flags &= ~0x8000000u;
    CaptionOf(v);
    // The former undo copies were deleted before the old source was closed, so a new starting
    // state is made.
    CreateUndoProjekt(v, 508, 1, 0);
    return 1;
}

// --- editing through views ----------------------------------------------------------

void ScaleObjectGainInRange(ProjektInfo* view, int32_t from, int32_t to, double factor) {
    // Works in two passes: the first cuts objects at the borders, the second scales those that lie
    // within. For an object from 0 to 1000 with fades of 100 and the range 300 to 600, the parts
    // are 0 to 300, 300 to 600 and 600 to 1000, and only the middle one is scaled.
    SampleInfo* track = FirstTrackOf(view);
    if (!track) return;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        // A border inside a fade does not cut, so that the fade stays whole. The right part of a
        // cut is the next node of the list, so the loop then tests it against the other border.
        if (from > o->ple_StartZeit + o->ple_FadeIn && from < o->ple_EndZeit) SplitObjectAt(track, o, from);
        if (to > o->ple_StartZeit && to < o->ple_EndZeit - o->ple_FadeOut) SplitObjectAt(track, o, to);
    }
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        // Fades are left out of the comparison: with a fade-in of 100 from 0, a range starting at
        // 50 still takes in the object.
        if (o->ple_StartZeit + o->ple_FadeIn >= from && o->ple_EndZeit - o->ple_FadeOut <= to)
            o->ple_Word3 = static_cast<int32_t>(o->ple_Word3 * factor);
    }
}

void SyncViewMarkers(ProjektInfo* wave, ProjektInfo* view, int32_t from, int32_t to) {
    SampleInfo* track = FirstTrackOf(view);
    if (!wave || !track) return;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        // The object has to contain the complete source span; one that shows just part of it is
        // passed over.
        if (o->ple_Kind != PLE_OBJECT || o->ple_Source != wave || o->ple_SourceStart > from || o->ple_SourceEnd < to)
            continue;
        // Translates the source position into the view: an object at 1000 with source start 200
        // shows source frame 500 at 1300.
        const int32_t at = o->ple_StartZeit + from - o->ple_SourceStart;
        ListAccess la(1);
        if (la.Failed()) return;
        for (int k = 0; k < 2; ++k) {
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&view->pi_MarkerLists[k]); m;) {
                MarkerListEntry* next = NextOf(m);
                // Old markers in the span go first, both borders included, so that the copy below
                // does not double them.
                if (m->mle_Start >= at && m->mle_Start <= at + (to - from)) {
                    if (RemoveNode(&m->node, &view->pi_MarkerCounts[k])) FreeMarkerListEntry(m);
                }
                m = next;
            }
        }
        // The offset moves wave positions to view positions; in the example above at - from is
        // 800. It is repeated for each object that shows the span.
        CopyCursorEntries(wave, view, from, to, at - from, 0, -1.0);
    }
}
