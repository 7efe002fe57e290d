// Placing wave projects as objects in virtual projects (see InsertWave.h).
#include "edit/wave/InsertWave.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"

namespace {

// Turns the current wave project into objects of a virtual project, one per source track, each
// linked into its target track's list by start time. The two wrappers choose or make a track and
// then call InsertWaveObject, which reads the wave from gi_CurrentProject, so that must be set
// beforehand. Each object is filled from the wave's marked span, converted when the sample rates
// differ, and counted as a user of its sample. The project is lengthened once, after the loop,
// when an object reaches past its old end. Lists are changed under the list lock, and work that
// calls out further waits until it is released.
InsertWaveSettings g_settings;
InsertWaveHooks g_hooks;

// The index counts from 0. Zero or less gives the first track and an index past the end gives
// null, so callers check the range or the result.
SampleInfo* TrackAt(ProjektInfo* pi, int32_t index) {
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    while (si && index-- > 0) si = NextOf(si);
    return si;
}

// Without the hook the result is the largest group of the project's objects plus one: groups 0, 3
// and 7 give 8. The cap of 59999 keeps the number within the 16 bits the caller casts it to.
int32_t FreeGroupId(ProjektInfo* vip) {
    if (g_hooks.findFreeGroupId) return g_hooks.findFreeGroupId(vip);
    int32_t top = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) top = std::max<int32_t>(top, o->ple_Group);
    return std::min<int32_t>(top + 1, 59999);
}

// A file's name without folder and extension. Objects placed one after another
// mostly come from the same file: its title is kept for the next.
const std::string& FileTitle(const char* path) {
    // One title is kept per thread, so threads do not disturb each other. The returned reference
    // points into this cache and changes with the next different path; TakeSpan copies it at once.
    static thread_local std::string lastPath, lastTitle;
    static thread_local bool made = false;
    // The made switch is needed because lastPath starts empty: an empty path would otherwise look
    // like a hit before a title was ever formed.
    if (!made || lastPath != path) {
        lastPath = path;
        lastTitle.clear();
        GetNamePart(lastPath, &lastTitle);
        SetFileExtension(&lastTitle, "", 1);
        made = true;
    }
    return lastTitle;
}

// The source span, vertical values and name of what is taken from the wave project.
struct SourceSpan {
    int32_t start = 0, end = 0, valueMin = 0, valueMax = 0;
    std::string name;
};

// The span comes from the current entry if that is an object, else from a current range, else from
// the plain selection. The given name counts in the last case alone; an object or range brings its
// own name, even an empty one.
SourceSpan TakeSpan(ProjektInfo* wave, const char* givenName) {
    SourceSpan s;
    MarkerListEntry* current = wave->pi_CurrentRange;
    if (current && current->ple_Kind == PLE_OBJECT) {
        // Both entry types share the list of ranges, and the kind tested just before tells that
        // this entry is the larger object record.
        auto* o = reinterpret_cast<PlayListEntry*>(current);
        s.start = o->ple_SourceStart;
        s.end = o->ple_SourceEnd;
        s.valueMax = o->ple_ValueMax / 2;
        s.valueMin = o->ple_ValueMin / 2;
        s.name = o->ple_Name ? o->ple_Name : "";
    } else if (current && current->ple_Kind == PLE_RANGE) {
        s.start = current->mle_Start;
        s.end = current->mle_End;
        s.valueMax = current->mle_Top / 2;
        s.valueMin = current->mle_Bottom / 2;
        s.name = current->mle_Name ? current->mle_Name : "";
    } else {
        const RangeInfo& r = wave->pi_RangeInfo;
        // The two ends of a selection may stand in either order; 500 and 200 give the span 200 to
        // 500, so the length never turns negative here.
        s.start = std::min(r.ri_Left, r.ri_Right);
        s.end = std::max(r.ri_Left, r.ri_Right);
        s.valueMax = r.ri_Top / 2;
        s.valueMin = r.ri_Bottom / 2;
        if (givenName && *givenName) {
            s.name = givenName;
        } else {
            s.name = FileTitle(wave->pi_Name);
        }
    }
    return s;
}

// Peak data of a project opened without them are computed before it is used.
void CompletePendingPeaks(ProjektInfo* wave) {
    if (!(wave->pi_State & PS_PEAKSPENDING)) return;
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    if (first && first->si_PeakSample) {
        SampleInfo* peak = first->si_PeakSample;
        CalcPeaks(peak, 0, (first->si_TrackFlags2 & TF2_ASYMMETRIC) ? peak->si_Size / 2 : peak->si_Size, 0, nullptr);
    }
    // The bit is cleared even when there was no peak sample to compute, so the next insertion of
    // this wave does not try again.
    wave->pi_State &= ~PS_PEAKSPENDING;
    if (first && (wave->pi_Flags & PF_SIDEFILE) && GetProjektHooks().buildPeaksInBackground)
        GetProjektHooks().buildPeaksInBackground(wave, first);
}

// Makes count tracks so that the first stands at index at. A failure part-way returns 0 and leaves
// the tracks linked so far in place, so the caller must not go on to insert objects.
int InsertPlainTracks(ProjektInfo* vip, int32_t at, int32_t count) {
    if (g_hooks.insertNewTracks) return g_hooks.insertNewTracks(vip, at, count);
    // The tracks are linked under the list lock, had before the first: without it
    // the track list stays as it was.
    ListAccess la(1);
    if (la.Failed()) return 0;
    for (int32_t k = 0; k < count; ++k) {
        if (vip->pi_Mode >= kMaxTracks) return 0;
        SampleRequest r{};
        r.sr_Length = 10;
        r.sr_Bits = 16;
        r.sr_Flags = SF_RAM;
        r.sr_Kind = 2;
        r.sr_Tracks = 1;
        SampleInfo* si = CreateSample(vip, &r, nullptr, 0);
        if (!si) return 0;
        si->si_Rate = vip->pi_SampleRate;
        // Each new track follows the one made before it. With at 3 and two tracks, they go behind
        // indices 2 and 3 and so become 3 and 4; at 0 the first goes to the head.
        SampleInfo* before = at + k > 0 ? TrackAt(vip, at + k - 1) : nullptr;
        if (before)
            InsertNode(&vip->pi_TrackList, &si->node, &before->node, &vip->pi_Mode);
        else
            AddHead(&vip->pi_TrackList, &si->node, &vip->pi_Mode);
        int32_t n = 1;
        // Track numbers count from 1 without gaps. An insertion in the middle moves the later
        // tracks, so the whole list is numbered again before the new track is named.
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) t->si_TrackNumber = n++;
        NameTrack(vip, si, at + k, 1);
    }
    return 1;
}

}  // namespace

InsertWaveSettings& GetInsertWaveSettings() { return g_settings; }
InsertWaveHooks& GetInsertWaveHooks() { return g_hooks; }

// Counts over both marker lists together. The name must match exactly, including case, and unnamed
// markers are skipped.
int HasBeatMarkers(ProjektInfo* wave) {
    if (!wave) return 0;
    int n = 0;
    for (int list = 0; list < 2; ++list)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[list]); m; m = NextOf(m))
            if (m->mle_Name && std::strcmp(m->mle_Name, "Beat") == 0) ++n;
    return n >= 3;
}

// The end is exclusive on both sides: an object from 100 to 200 leaves a span starting at 200 free
// but blocks one starting at 150. A missing track is reported as not free, and trackOut receives
// the asked index in either case.
int IsTrackSpanFree(ProjektInfo* vip, int32_t track, int32_t start, int32_t length, int32_t* trackOut) {
    if (trackOut) *trackOut = track;
    SampleInfo* t = vip ? TrackAt(vip, track) : nullptr;
    if (!t) return 0;
    // The sum is taken in 64 bits, since a late start plus a long length can exceed the 32-bit
    // range.
    const int64_t end = static_cast<int64_t>(start) + length;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit < end && o->ple_EndZeit > start) return 0;
    return 1;
}

PlayListEntry* InsertWaveObject(ProjektInfo* vip, int32_t position, int32_t track, COLORREF colour, COLORREF fillColour,
                                uint32_t flags, const char* name, int redraw, int32_t* trackOut, int mode,
                                int showMessages) {
    if (trackOut) *trackOut = 0;
    if (!vip || vip->pi_Kind != 2) {
        if (showMessages) ShowMessage(LoadResString(21390, "This function is only available with virtual projects !"), 0);
        return nullptr;
    }
    ProjektInfo* wave = GI ? GI->gi_CurrentProject : nullptr;
    if (!wave) {
        if (showMessages) ShowMessage(LoadResString(21236, "No active project!"), 0);
        return nullptr;
    }
    // This refusal and the one for a track outside the project show no message even with
    // showMessages set; the caller sees just the null result.
    if (wave->pi_Kind != 1) return nullptr;
    if (IsClipProjekt(wave)) {
        if (showMessages)
            ShowMessage(LoadResString(1601, "You can't include the Clip into a VIP!\nPlease rename the Clip first (Menu "
                                            "File->Rename...)"),
                        0);
        if (g_hooks.redrawProject) g_hooks.redrawProject(vip);
        return nullptr;
    }
    if (track < 0 || track >= vip->pi_Mode) return nullptr;
    const InsertWaveSettings& set = g_settings;
    const bool midi = (wave->pi_SampleFlags & SF_MIDI) != 0;
    const bool view = (vip->pi_Flags & PF_ONEWAVEVIEW) != 0;
    // Objects from a wave of several tracks share one group number, while a single track stays at
    // 0. The number is taken once before the loop, because FreeGroupId would count the objects
    // linked meanwhile and give each its own.
    const uint16_t group = wave->pi_Mode > 1 ? static_cast<uint16_t>(FreeGroupId(vip)) : 0;
    // Taking over the rate here makes both rates equal, so the conversion branch in the loop is
    // then not entered.
    if (set.is_TakeOverSampleRate && wave->pi_SampleRate != vip->pi_SampleRate && !midi)
        vip->pi_SampleRate = wave->pi_SampleRate;
    CompletePendingPeaks(wave);

    const int32_t oldLength = vip->pi_Length;
    int64_t largestEnd = 0;
    bool grow = false;
    PlayListEntry* last = nullptr;
    SampleInfo* source = HeadOf<SampleInfo>(&wave->pi_TrackList);
    // Source tracks that find no target are left out: a wave of 4 tracks placed at track 6 of 8
    // stops at 8 and gives two objects.
    const int32_t stop = std::min(track + wave->pi_Mode, vip->pi_Mode);
    SampleInfo* target = TrackAt(vip, track);
    for (int32_t i = track; i < stop && source && target; ++i, source = NextOf(source), target = NextOf(target)) {
        // The object is made, set up and linked under one hold of the list lock: the
        // holds of the record pool, the fade curves, the source's user count and the
        // list nest inside it. It is given up before anything that calls out further
        // (stretching, instruments, redraws).
        ListAccess hold(1);
        if (hold.Failed()) return nullptr;
        PlayListEntry* obj = CreatePlayListEntry("InsertWave", __LINE__, PLE_OBJECT);
        if (!obj) return nullptr;  // the objects made so far stay; the change count is not raised
        const SourceSpan span = TakeSpan(wave, name);
        const int32_t length = span.end - span.start;
        SetObjectName(obj, span.name.c_str());
        COLORREF c = colour, f = fillColour;
        // The two scheme constants act as markers, not as colours, so passing exactly these values
        // always yields the scheme's colour. Bit 13 of Flags2 forces the scheme for every colour
        // argument.
        if (c == kSchemeObjectColour || (GetEngineSettings().Flags2 & (1u << 13))) c = set.is_SchemeColour;
        if (f == kSchemeObjectFillColour || (GetEngineSettings().Flags2 & (1u << 13))) f = set.is_SchemeFillColour;
        obj->ple_ColourWord = c;
        obj->ple_Colour = f;
        obj->ple_SourceStart = span.start;
        obj->ple_SourceEnd = span.end;
        obj->ple_ValueMin = span.valueMin;
        obj->ple_ValueMax = span.valueMax;
        obj->ple_StartZeit = position;
        obj->ple_EndZeit = position + length;
        obj->ple_Sample = source;
        obj->ple_Source = wave;
        obj->ple_Flags = flags;
        // The source's tempo and the two words that start at -1 (kept for object editing).
        const float tempo = static_cast<float>(wave->pi_Tempo);
        std::memcpy(&obj->ple_Words7[0], &tempo, sizeof tempo);
        obj->ple_Words7[1] = obj->ple_Words7[2] = -1;
        obj->ple_Group = group;
        if (view) {
            obj->ple_FadeInShape = obj->ple_FadeOutShape = 0.5;
        } else if (mode == 1) {
            obj->ple_FadeInShape = obj->ple_FadeOutShape = 0.0;
        } else {
            obj->ple_FadeInShape = set.is_FadeInFactor;
            obj->ple_FadeOutShape = set.is_FadeOutFactor;
        }
        if (vip->pi_CrossfadeOption && !midi) {
            // This is frames per millisecond: at 48000 it is 48, so a fade of 10 ms becomes 480
            // frames.
            const double rate = vip->pi_SampleRate * 0.001;
            obj->ple_FadeIn = static_cast<int32_t>(set.is_FadeInMs * rate);
            obj->ple_FadeOut = static_cast<int32_t>((mode == 2 ? set.is_FadeInMs : set.is_FadeOutMs) * rate);
            // Fades that would overlap are cut to half the object each. With 480 frames on both
            // sides and a length of 600, each becomes 300.
            if (static_cast<int64_t>(obj->ple_FadeIn) + obj->ple_FadeOut > length)
                obj->ple_FadeIn = obj->ple_FadeOut = std::max(0, length / 2);
        }
        if (g_hooks.applyFadePresets) g_hooks.applyFadePresets(obj);
        // Bit 31 is set or cleared explicitly, because the flags argument may already carry it and
        // the preference has to win.
        if (set.is_CrossfadeSwitch)
            obj->ple_Flags |= 0x80000000u;
        else
            obj->ple_Flags &= ~0x80000000u;
        // The fade positions and edges start at the span's own borders. They are set before the
        // rate conversion, which rescales the source ones among them.
        obj->ple_FadeInEndSource = obj->ple_SourceStart;
        obj->ple_FadeOutStartSource = obj->ple_SourceEnd;
        obj->ple_EdgeStart = obj->ple_StartZeit;
        obj->ple_EdgeEnd = obj->ple_EndZeit;
        obj->ple_EdgeSourceStart = obj->ple_SourceStart;
        obj->ple_EdgeSourceEnd = obj->ple_SourceEnd;
        if (set.is_HighQualityRateFlags & 4) obj->ple_Flags2 |= 0x80;
        const bool beats = HasBeatMarkers(wave);
        if (beats)
            obj->ple_Flags2 |= 0x40;
        else
            obj->ple_Flags2 &= ~0x40u;
        obj->ple_Flags2 |= 0x100000;
        obj->ple_Flags3 |= (beats ? 2u : 0u) | 4u;
        if (wave->pi_SampleRate != vip->pi_SampleRate && !midi && vip->pi_SampleRate > 0 && wave->pi_SampleRate > 0) {
            // The object plays the source at the project's rate. Its source
            // positions count project frames (file frame = position x ple_Stretch),
            // so the span, the derived fade positions and the edges are divided by r.
            hold.Release();
            // Example: a wave at 48000 in a project at 24000 gives r = 2. A source span of 200 to
            // 1200 becomes 100 to 600, and the object takes 500 project frames instead of 1000.
            const float r = static_cast<float>(wave->pi_SampleRate) / static_cast<float>(vip->pi_SampleRate);
            obj->ple_Stretch = r;
            obj->ple_EndZeit = static_cast<int32_t>(length / r + position);
            auto scale = [r](int32_t& v) { v = static_cast<int32_t>(v / r); };
            scale(obj->ple_SourceStart);
            scale(obj->ple_SourceEnd);
            scale(obj->ple_FadeInEndSource);
            scale(obj->ple_FadeOutStartSource);
            scale(obj->ple_EdgeSourceStart);
            scale(obj->ple_EdgeSourceEnd);
            // The edges in project time are not divided; the end edge is copied again because
            // ple_EndZeit has just changed.
            obj->ple_EdgeEnd = obj->ple_EndZeit;
            obj->ple_Flags2 |= 0x20;
            obj->ple_Flags2 &= ~0x10u;
            if (g_hooks.setupObjectStretch) g_hooks.setupObjectStretch(obj);
        }
        if (g_hooks.updateObjectGeometry) g_hooks.updateObjectGeometry(vip, obj);
        if (source->si_Flags & SF_MEMBLOCK) {
            hold.Release();
            // The instrument has to be made before the host callback, which passes ple_Instrument
            // on.
            if (g_hooks.createObjectInstrument) g_hooks.createObjectInstrument(vip, obj);
            if (g_hooks.isPlaying && g_hooks.isPlaying() && wave->pi_HostCallback)
                wave->pi_HostCallback(8, obj->ple_Instrument);
            // These two ends are set after the conversion, so that the large value is not divided
            // by r.
            obj->ple_EdgeEnd = 2080000000;
            obj->ple_FadeOutStartSource = 2080000000;
            obj->ple_Flags |= 0x40;
        }
        // Counts the object as a user of the sample. DeleteTrackObject gives this back, so a
        // linked object must hold it.
        LockSample(source);
        {
            // The outer hold may already be released by the conversion or instrument branch, so
            // linking takes the lock itself.
            ListAccess la(1);
            if (la.Failed()) return nullptr;
            // After the last object that starts before the position (or at the head).
            PlayListEntry* pred = TailOf<PlayListEntry>(&target->si_ObjectList);
            while (pred && pred->ple_StartZeit >= position) pred = PrevOf(pred);
            // An object with an equal start ends up behind the new one: with starts 0, 100 and
            // 200, position 100 goes directly after 0.
            if (pred)
                InsertNode(&target->si_ObjectList, &obj->node, &pred->node, &target->si_Objects);
            else
                AddHead(&target->si_ObjectList, &obj->node, &target->si_Objects);
        }
        hold.Release();
        // The comparison uses the length from before the loop. A track whose object fits is
        // redrawn alone; growth is collected and leads to one redraw of the project below.
        if (obj->ple_EndZeit > oldLength) {
            largestEnd = std::max<int64_t>(largestEnd, obj->ple_EndZeit);
            grow = true;
        } else if (redraw && g_hooks.redrawTrack) {
            g_hooks.redrawTrack(vip, i);
        }
        if (trackOut) *trackOut = i;
        last = obj;
    }
    ++vip->pi_ChangeCount;
    if (grow) {
        // An ordinary project gets a quarter more than needed, so an end at 1000000 gives 1250000,
        // while a one-wave view ends exactly with its object. The product is formed in 64 bits and
        // then limited to the 32-bit maximum.
        const int64_t length = view ? largestEnd : largestEnd * 5 / 4;
        const int32_t newLength = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
        if (g_hooks.resizeProject)
            g_hooks.resizeProject(vip, newLength);
        else
            vip->pi_Length = newLength;
        if (g_hooks.shiftPositions) g_hooks.shiftPositions(vip, oldLength, newLength);
        if (redraw && g_hooks.redrawProject) g_hooks.redrawProject(vip);
    }
    return last;
}

PlayListEntry* InsertWaveObjectOnTrack(ProjektInfo* vip, int32_t position, int32_t track, COLORREF colour,
                                       COLORREF fillColour, uint32_t flags, const char* name, int redraw,
                                       int rangeLength, int32_t* trackOut) {
    if (!vip) return nullptr;
    if (track < 0) track = 0;
    // An index beyond the last appends the tracks up to it: with 4 tracks and index 6, 6 - 4 + 1 =
    // 3 are added and become 4 to 6.
    if (track < vip->pi_Mode) {
        ProjektInfo* wave = GI ? GI->gi_CurrentProject : nullptr;
        if (!wave) return nullptr;
        const int32_t length = rangeLength ? std::abs(wave->pi_RangeInfo.ri_Right - wave->pi_RangeInfo.ri_Left)
                                           : vip->pi_Length;
        // Without rangeLength the test covers the project from 0 to its end, so one object within
        // it is enough to call for a new track. That track takes the same index and pushes the
        // occupied one down.
        const int32_t start = rangeLength ? position : 0;
        if (!IsTrackSpanFree(vip, track, start, length, nullptr)) {
            if (!InsertPlainTracks(vip, track, 1)) return nullptr;
        }
    } else if (!InsertPlainTracks(vip, vip->pi_Mode, track - vip->pi_Mode + 1)) {
        return nullptr;
    }
    return InsertWaveObject(vip, position, track, colour, fillColour, flags, name, redraw, trackOut, 1, 1);
}

PlayListEntry* InsertWaveObjectAfterLast(ProjektInfo* vip, int32_t position, int32_t track, COLORREF colour,
                                         COLORREF fillColour, uint32_t flags, const char* name, int redraw,
                                         int32_t* trackOut) {
    if (!vip || track < 0 || track >= vip->pi_Mode) return nullptr;
    if (position < 0) position = 0;
    ProjektInfo* wave = GI ? GI->gi_CurrentProject : nullptr;
    if (!wave) return nullptr;
    const int32_t bound =
        std::min(vip->pi_Mode, g_hooks.visibleTrackBound ? g_hooks.visibleTrackBound(vip) : vip->pi_Mode);
    // The test uses the wave's full length, even when a shorter marked span is what will be
    // inserted.
    for (int32_t i = track; i < bound; ++i)
        if (IsTrackSpanFree(vip, i, position, wave->pi_Length, nullptr))
            return InsertWaveObject(vip, position, i, colour, fillColour, flags, name, redraw, trackOut, 1, 1);
    // Starting from position keeps the object from moving earlier: with position 1000 and ends at
    // 800 and 2500 it goes to 2500.
    int32_t end = position;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(vip, track)->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT) end = std::max(end, o->ple_EndZeit);
    return InsertWaveObject(vip, end, track, colour, fillColour, flags, name, redraw, trackOut, 1, 1);
}

void InstallInsertWaveHooks() {
    GetAudioFileHooks().insertWaveObject = [](ProjektInfo* vip, ProjektInfo* wave, int32_t position, int32_t track,
                                              uint32_t flags) -> PlayListEntry* {
        // InsertWaveObject has no parameter for the wave, so it is handed over through the current
        // project, which stays set afterwards.
        if (GI) GI->gi_CurrentProject = wave;
        int32_t out = -1;
        return InsertWaveObject(vip, position, track, kSchemeObjectColour, kSchemeObjectFillColour, flags, nullptr, 1,
                                &out, 1, 1);
    };
}
