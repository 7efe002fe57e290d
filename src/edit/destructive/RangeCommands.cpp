// Range commands of wave projects.
#include "edit/destructive/RangeCommands.h"

#include <algorithm>

#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "edit/objects/ProjectLength.h"
#include "edit/wave/SampleCopy.h"
#include "edit/wave/UndoHist.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"

namespace {
// Finds a track by walking the list from its head; null when `i` is past the last track. The clip
// commands call it with `i % clipTracks`, so a clip of fewer tracks is used again from its first:
// two clip tracks against five project tracks give 0, 1, 0, 1, 0.
SampleInfo* Track(ProjektInfo* pi, int32_t i) {
    int32_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k)
        if (k == i) return t;
    return nullptr;
}
int32_t Tracks(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}
// Sample data is addressed in values, not frames, so frame numbers are multiplied by this count.
// The 64-bit result also makes those products 64-bit, and a null track or a channel count below 1
// counts as one channel.
int64_t Channels(SampleInfo* t) { return t && t->si_Channels > 0 ? t->si_Channels : 1; }

// The start and end of every sample command: the in-progress and continue switches.
struct OperationScope {
    // Setting KeepRunning clears an abort left from before. The scope has to exist before the undo
    // entry is made, because the commands read KeepRunning right after that call to see whether
    // the user stopped it.
    OperationScope() {
        SampleOperationInProgress = 1;
        KeepRunning = 1;
    }
    // Runs on every way out of a command, early returns included, so an aborted command does not
    // leave the switch off for the next one.
    ~OperationScope() {
        SampleOperationInProgress = 0;
        KeepRunning = 1;
    }
};

void Changed(ProjektInfo* pi) { pi->pi_ChangeCount++; }
// The values an edit computed through the page cache reach the file as after the
// other destructive edits.
void SaveWhenModified(ProjektInfo* pi) {
    // The hook is optional; without one nothing is saved here.
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(pi);
}
// A wave project whose length an edit changed: the samples the edit wrote reach its
// files first, then the sizes in their headers, so that a file on disk states the
// length of the data it holds from here on, whatever happens to the program.
void WriteNewLength(ProjektInfo* pi) {
    // Only wave projects (kind 1) have their pages written. Callers come here after the tracks and
    // the project have been resized.
    if (pi->pi_Kind == 1) WriteAllPagesForProjekt(pi);
}
void Redraw(ProjektInfo* pi) {
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, 0);
}
// Copies one window between tracks, converting when their resolutions differ.
int CopyWindow(SampleInfo* from, SampleInfo* to, int64_t fromFrame, int64_t toFrame, int64_t frames) {
    // Turns frames into values, each position with its own track's channel count and the amount
    // with the source's: frame 100 of a two-channel track is value 200. Callers take 0 as failure.
    const int64_t ch = Channels(from);
    return CopyOrConvertSampleData(from, to, fromFrame * ch, toFrame * Channels(to), frames * ch, 0, 1);
}
}  // namespace

// Gives the clipboard project of the same kind as `pi`, or null after a message has been shown, so
// callers just return. A non-null result has a positive length and at least one track; callers
// rely on this when they divide by the track count and read the first track without a test.
ProjektInfo* CheckedClipProjekt(ProjektInfo* pi, int32_t selfMessage) {
    ProjektInfo* clip = pi ? GetClipProjekt(pi->pi_Kind) : nullptr;
    if (!clip) {
        MsgNoClip();
        return nullptr;
    }
    // The clipboard can itself be the project being edited; it would then be source and target at
    // once. Each command passes its own text for this case.
    if (clip == pi) {
        ShowMessageRes(selfMessage, 0);
        return nullptr;
    }
    if (clip->pi_Length <= 0 || !HeadOf<SampleInfo>(&clip->pi_TrackList)) {
        MsgClipEmpty();
        return nullptr;
    }
    return clip;
}

// The marked range in order; "no range marked" and false when it is empty.
static bool MarkedRangeOrMessage(const ProjektInfo* pi, int32_t* left, int32_t* right) {
    *left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    *right = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // Both ends are filled in even when the result is false; equal ends mean that nothing is
    // marked.
    if (*left != *right) return true;
    MsgNoRangeMarked();
    return false;
}

// Creates a clipboard as long as the marked range, copies the tracks pairwise, then takes over
// ranges and cursor entries, rebased so that the range's start becomes 0. Returns 1 only when all
// of the sample data was copied.
int CopyRangeToClip(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return 0;
    int32_t left = 0, right = 0;
    if (!MarkedRangeOrMessage(pi, &left, &right)) return 0;
    if (IsClipProjekt(pi)) {
        ShowMessageRes(21244, 0);
        return 0;
    }
    OperationScope scope;
    ProjektInfo* clip = CreateClipProjekt(pi, right - left, 0);
    if (!clip) {
        MsgNoClip();
        return 0;
    }
    int ok = 1;
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    // Both lists advance together, and a failed copy or an abort ends the loop through `ok`.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && c && ok; t = NextOf(t), c = NextOf(c))
        ok = CopyWindow(t, c, left, 0, right - left) && KeepRunning;
    if (!ok) {
        // An aborted copy leaves no half-filled clipboard behind.
        CloseAndDeleteProjekt(clip);
        return 0;
    }
    CopyRangeEntries(pi, clip, left, right);
    CopyCursorEntries(pi, clip, left, right, -left, 0, 1.0);
    // The range entries still carry the source's positions here and are moved to the clip's own
    // start: with left = 1000, a range 1200..1500 becomes 200..500. The cursor entries got the
    // same offset as an argument above.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&clip->pi_RangeList); m; m = NextOf(m)) {
        m->mle_Start -= left;
        m->mle_End -= left;
    }
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    return 1;
}

// Replaces samples from the left end of the marked range on, without changing the project's
// length. What reaches past the end is cut: in a project of 1000 frames with the range at 900, a
// clip of 300 frames writes 100.
int OverwriteWithClip(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return 0;
    ProjektInfo* clip = CheckedClipProjekt(pi, 21249);
    if (!clip) return 0;
    const int32_t left = pi->pi_RangeInfo.ri_Left;
    const int32_t n = std::min(clip->pi_Length, pi->pi_Length - left);
    if (n <= 0) return 0;
    OperationScope scope;
    // Saved before the first write, since the copy destroys the old samples. An abort up to here
    // returns with the samples untouched.
    CreateUndoHistEntry(pi, left, left + n, left, left + n, UNDO_EFFECT, '+', 0);
    if (!KeepRunning) return 0;
    const int32_t clipTracks = Tracks(clip);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i)
        if (!CopyWindow(Track(clip, i % clipTracks), t, 0, left, n)) break;
    Changed(pi);
    Redraw(pi);
    return 1;
}

// Blends the whole clip into the frames just before `left`, so that the clip's last frame falls at
// `left`: with left = 5000 and a clip of 2000 frames the window is 3000..5000. The project keeps
// its length.
int CrossfadeWithClip(ProjektInfo* pi, int32_t left, int32_t right) {
    if (!pi || pi->pi_Kind != 1) return 0;
    ProjektInfo* clip = CheckedClipProjekt(pi, 21253);
    if (!clip) return 0;
    const int32_t n = clip->pi_Length;
    const int32_t d = left - n;
    // The clip is longer than the material in front of `left`, so the fade has no room.
    if (d < 0) {
        ShowMessageRes(21241, 0);
        return 0;
    }
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* clipFirst = HeadOf<SampleInfo>(&clip->pi_TrackList);
    // Unlike CopyWindow, this path has no conversion step, so clip and project must have the same
    // resolution. The first track stands for all of them.
    if (first->si_Bits != clipFirst->si_Bits) {
        ShowMessageRes(21252, 0);
        return 0;
    }
    OperationScope scope;
    // The marked range is set to the given ends just while the undo entry is made. It is restored
    // before the abort test, so both ways out leave the user's range as it was.
    const RangeInfo saved = pi->pi_RangeInfo;
    pi->pi_RangeInfo.ri_Left = left;
    pi->pi_RangeInfo.ri_Right = right;
    CreateUndoHistEntry(pi, d, left, d, left, UNDO_EFFECT, '9', 0);
    pi->pi_RangeInfo = saved;
    if (!KeepRunning) return 0;
    const int32_t clipTracks = Tracks(clip);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i)
        CrossfadeIntoSample(Track(clip, i % clipTracks), t, d * Channels(t), static_cast<int64_t>(n) * Channels(t));
    Changed(pi);
    SaveWhenModified(pi);
    Redraw(pi);
    return 1;
}

// Moves the material behind the range down over it, then shortens tracks and project. With 1000
// frames and the range 200..300, 700 frames move from 300 to 200 and 900 remain. Bit 0 of `flags`
// asks for the redraw.
int DeleteRange(ProjektInfo* pi, int32_t progressText, int32_t flags) {
    (void)progressText;
    if (!pi || pi->pi_Kind != 1) return 0;
    int32_t left = 0, right = 0;
    if (!MarkedRangeOrMessage(pi, &left, &right)) return 0;
    // Objects that play from this stretch would lose their source, so the delete is refused before
    // anything changes.
    if (IsProjectRangeUsedByObjects(pi, left, right)) {
        ShowMessageRes(21396, 0);
        return 0;
    }
    OperationScope scope;
    CreateUndoHistEntry(pi, left, right, left, right, UNDO_DELETE, '(', 0);
    if (!KeepRunning) return 0;
    // Kept because ResizeProject changes the length, while the later steps still need the old one.
    const int32_t oldLength = pi->pi_Length;
    const int32_t len = right - left;
    // The loop does not test KeepRunning: once the first track has moved, the others must follow
    // or the tracks would no longer line up.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int64_t ch = Channels(t);
        // Source and target overlap when the tail is longer than the range. Copying upwards from
        // the start is right here because the target lies below the source. A range that ends at
        // the project's end gives a count of 0.
        CopySampleData(t, t, right * ch, left * ch, (oldLength - right) * ch, 0, 0);
        ShiftObjectSourcesOfSample(t, left, right, 1);
    }
    // Only after the move, since the tail still lies beyond the new length until then.
    ResizeAllTracks(pi, oldLength - len);
    ResizeProject(pi, oldLength - len);
    ShiftPositions(pi, -oldLength, left, right, SHIFT_DELETE, 1.0, 1, 1);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = left;
    Changed(pi);
    WriteNewLength(pi);
    if (flags & 1) Redraw(pi);
    return 1;
}

int ClearRange(ProjektInfo* pi, int channels) {
    if (!pi || pi->pi_Kind != 1) return 0;
    int32_t left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int32_t right = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // Without a marked range the whole project is cleared, where the other range commands show a
    // message and stop.
    if (left == right) left = 0, right = pi->pi_Length;
    OperationScope scope;
    CreateUndoHistEntry(pi, left, right, left, right, UNDO_EFFECT, '.', 0);
    if (!KeepRunning) return 0;
    int part = 0;
    const int parts = Tracks(pi);
    // `part` and `parts` tell ClearSampleData which track of how many it is working on; `channels`
    // is passed on unchanged.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ClearSampleData(t, left * Channels(t), (right - left) * Channels(t), part++, parts, channels);
    Changed(pi);
    Redraw(pi);
    return 1;
}

// The virtual-project side of InsertClipAtRange: every track opens the gap and the
// clip tracks' objects are pasted `times` times, track by track up to the smaller
// track count.
static int InsertClipObjectsAtRange(ProjektInfo* pi, ProjektInfo* clip, int32_t times, int redraw, int32_t flags) {
    const int32_t p = pi->pi_RangeInfo.ri_Left;
    const int32_t n = clip->pi_Length;
    // These 32-bit products rely on the caller's 64-bit check of the grown length against
    // kMaxProjectLength.
    const int32_t add = n * times;
    const int32_t oldLength = pi->pi_Length;
    // Tracks without a counterpart in the clip get the gap too, otherwise their objects would fall
    // out of step with the rest.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        OpenTrackGap(pi, t, p, p + add, flags & RANGE_SPLIT);
    MakeGroupIdsUnique(clip);
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    // Copy k starts at p + k * n: with p = 1000, n = 500 and three copies, at 1000, 1500 and 2000,
    // which fills the gap 1000..2500 exactly.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && c; t = NextOf(t), c = NextOf(c))
        for (int32_t k = 0; k < times; ++k) PasteTrackObjects(pi, c, t, 0, p + k * n, p + k * n, 0, nullptr, 1.0, 0);
    RenumberPastedGroups(pi);
    ResizeProject(pi, static_cast<int64_t>(oldLength) + add);
    ShiftPositions(pi, oldLength, p, p + add, SHIFT_INSERT, 1.0, 1, 1);
    // Comes after ShiftPositions, so that the new entries are not moved by the very insert they
    // belong to. They are added once, at the first copy, however many copies are pasted.
    CopyCursorEntries(clip, pi, 0, clip->pi_Length, p, 0, 1.0);
    pi->pi_RangeInfo.ri_Right = p + add;
    Changed(pi);
    // For a virtual project the undo step is made at the end, once objects, length and positions
    // all have their new state.
    CreateUndoProjekt(pi, UNDO_TEXT_PASTE, 0, 0);
    if (redraw) Redraw(pi);
    return 1;
}

// Inserts the clip `times` times at the left end of the marked range. Virtual projects get
// objects; wave projects grow their tracks, push the tail back and copy samples into the gap.
// Afterwards the marked range ends where the inserted material ends.
int InsertClipAtRange(ProjektInfo* pi, int32_t times, int redraw, int32_t flags) {
    if (!pi || (pi->pi_Kind != 1 && pi->pi_Kind != 2) || times < 1) return 0;
    ProjektInfo* clip = CheckedClipProjekt(pi, 21246);
    if (!clip) return 0;
    const int32_t p = pi->pi_RangeInfo.ri_Left;
    const int64_t n = clip->pi_Length;
    // Computed in 64 bits, because length times count can exceed 32 bits before it is compared.
    if (static_cast<int64_t>(pi->pi_Length) + n * times > kMaxProjectLength) {
        ShowMessageRes(183, 0);
        return 0;
    }
    if (pi->pi_Kind == 2) return InsertClipObjectsAtRange(pi, clip, times, redraw, flags);
    // Testing the single frame at `p` is enough: an object that plays across it would be torn
    // apart, while sources further back are only shifted along. At the project's end there is
    // nothing to split.
    if (p < pi->pi_Length && IsProjectRangeUsedByObjects(pi, p, p + 1)) {
        ShowMessageRes(21396, 0);
        return 0;
    }
    // The undo entry needs the list lock and is made after the tracks took the clip:
    // without the lock the paste gives up before its first change rather than end
    // without its undo step.
    if (!ListAccessCanBeHad()) return 0;
    OperationScope scope;
    const int32_t oldLength = pi->pi_Length;
    const int64_t add = n * times;
    // The tracks must be longer before the tail can move. If one cannot grow, those already
    // enlarged are set back to the old length.
    if (!ResizeAllTracks(pi, oldLength + add)) {
        ResizeAllTracks(pi, oldLength);
        return 0;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int64_t ch = Channels(t);
        // The target lies above the source and may overlap it, so the copy runs from the end. A
        // forward copy would overwrite tail samples before reading them.
        CopySampleDataBackward(t, t, p * ch, (p + add) * ch, (oldLength - p) * ch, 0, 0);
    }
    ShiftObjectSourcesOfProject(pi, p, p + add, 0);
    const int32_t clipTracks = Tracks(clip);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i)
        for (int32_t k = 0; k < times && KeepRunning; ++k) CopyWindow(Track(clip, i % clipTracks), t, 0, p + k * n, n);
    // Reached after an abort of the copying as well: the tracks have already grown, so undo entry,
    // project length and positions must still follow.
    CreateUndoHistEntry(pi, p, p + add, p, p + add, UNDO_PASTE, ')', 0);
    ResizeProject(pi, oldLength + add);
    ShiftPositions(pi, oldLength, p, static_cast<int32_t>(p + add), SHIFT_INSERT, 1.0, 1, 1);
    CopyCursorEntries(clip, pi, 0, clip->pi_Length, p, 0, 1.0);
    pi->pi_RangeInfo.ri_Right = static_cast<int32_t>(p + add);
    Changed(pi);
    WriteNewLength(pi);
    if (redraw) Redraw(pi);
    return 1;
}

// Adds the clip's samples to the project's from the left end of the marked range on, cut at the
// project's end. The length stays the same. An abort is rolled back through the undo entry, so the
// result is 1 only for a complete mix.
int MixWithClip(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return 0;
    ProjektInfo* clip = CheckedClipProjekt(pi, 21251);
    if (!clip) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // The values are added as they are read, without conversion, so both sides need the same
    // resolution.
    if (first->si_Bits != HeadOf<SampleInfo>(&clip->pi_TrackList)->si_Bits) {
        ShowMessageRes(21252, 0);
        return 0;
    }
    const int32_t left = pi->pi_RangeInfo.ri_Left;
    const int32_t n = std::min(clip->pi_Length, pi->pi_Length - left);
    if (n <= 0) return 0;
    OperationScope scope;
    ProjektInfo* entry = CreateUndoHistEntry(pi, left, left + n, left, left + n, UNDO_EFFECT, '8', 0);
    if (!KeepRunning) return 0;
    const int32_t clipTracks = Tracks(clip);
    // The abort poll runs once per chunk rather than once per value: 40000 values are done as
    // 16384, 16384 and 7232.
    constexpr int64_t kChunk = 16384;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i) {
        SampleInfo* c = Track(clip, i % clipTracks);
        const int64_t count = static_cast<int64_t>(n) * Channels(t);
        // The project's track gets separate read and write pointers that start at the same value
        // and advance in step, so each sum lands on the value it was read from.
        VPointer* tr = CreateSamplePointer(t, left * Channels(t), VP_READ, "MixWithClip", __LINE__, 0);
        VPointer* cr = CreateSamplePointer(c, 0, VP_READ, "MixWithClip", __LINE__, 0);
        VPointer* tw = CreateSamplePointer(t, left * Channels(t), VP_WRITE, "MixWithClip", __LINE__, 0);
        if (tr && cr && tw)
            for (int64_t done = 0; done < count && KeepRunning; done += kChunk) {
                const int64_t m = std::min(kChunk, count - done);
                for (int64_t k = 0; k < m; ++k) WritePointerValue(tw, ReadPointerValue(tr) + ReadPointerValue(cr));
                PollUserAbort();
            }
        // Tested one by one, because this is also reached when only some of the pointers could be
        // created.
        if (tw) DeleteVPointer(tw);
        if (cr) DeleteVPointer(cr);
        if (tr) DeleteVPointer(tr);
    }
    if (!KeepRunning) {
        // An aborted mix keeps the clipboard; the part already mixed goes back to what
        // the undo-history entry saved.
        if (entry) UndoWaveProjekt(pi);
        Redraw(pi);
        return 0;
    }
    Changed(pi);
    SaveWhenModified(pi);
    // The samples were written value by value through pointers, so the coarse peaks of the tracks
    // that have peak data are calculated again before the redraw.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_PeakSample) CalcCoarsePeaks(t, 0, 0, 0);
    Redraw(pi);
    return 1;
}

// Keeps the marked range and drops everything around it: with 1000 frames and the range 200..500,
// 300 frames move to the start and the project ends at 300.
int ExtractRange(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return 0;
    int32_t left = 0, right = 0;
    if (!MarkedRangeOrMessage(pi, &left, &right)) return 0;
    // Only the parts that vanish are checked, first the one before the range and then the one
    // behind it, each with its own message. Objects that play from inside the range do not prevent
    // the command.
    if (left > 0 && IsProjectRangeUsedByObjects(pi, 0, left)) {
        ShowMessageRes(21395, 0);
        return 0;
    }
    if (right < pi->pi_Length && IsProjectRangeUsedByObjects(pi, right, pi->pi_Length)) {
        ShowMessageRes(21394, 0);
        return 0;
    }
    OperationScope scope;
    const int32_t oldLength = pi->pi_Length;
    // The whole project is saved; afterwards the range's frames are all there is.
    CreateUndoHistEntry(pi, 0, oldLength, 0, right - left, UNDO_DELETE, '-', 0);
    if (!KeepRunning) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && KeepRunning; t = NextOf(t)) {
        const int64_t ch = Channels(t);
        if (!CopySampleData(t, t, left * ch, 0, static_cast<int64_t>(right - left) * ch, 0, 1)) break;
        // Sources inside the range move down by `left` along with the samples. Those behind the
        // range need no care, as the check above has ruled them out.
        ShiftObjectSourcesOfSample(t, 0, left, 1);
    }
    if (!KeepRunning) {
        // Aborted: the whole old project stays, as long as it was.
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = oldLength;
        Redraw(pi);
        return 0;
    }
    // The length changes only after all tracks have been handled; that is why the abort above can
    // still show the old length.
    ResizeAllTracks(pi, right - left);
    ResizeProject(pi, right - left);
    ShiftPositions(pi, oldLength, left, right, SHIFT_EXTRACT, 1.0, 1, 1);
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = right - left;
    Changed(pi);
    WriteNewLength(pi);
    Redraw(pi);
    return 1;
}

// A negative `position` means the left end of the marked range, and a negative `length` means
// asking the user. Returns 0 when nothing was inserted.
int InsertSilence(ProjektInfo* pi, int32_t position, int32_t length) {
    if (!pi || (pi->pi_Kind != 1 && pi->pi_Kind != 2)) return 0;
    const int32_t left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t right = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (position < 0) position = left;
    if (length < 0) {
        constexpr int32_t kTitleInsertSilence = 1112;  // "Insert silence with length:"
        // Proposes the length of the marked range or, without one, as many frames as the sample
        // rate, which is one second.
        const int32_t proposal = right > left ? right - left : pi->pi_SampleRate;
        auto ask = GetObjectEditHooks().askTimeLength;
        // Without a dialog hook the answer is -1, the same as a cancel.
        length = ask ? ask(pi, kTitleInsertSilence, proposal) : -1;
        if (length < 0) return 0;  // cancelled
    }
    if (length == 0 || position > pi->pi_Length) return 0;
    if (static_cast<int64_t>(pi->pi_Length) + length > kMaxProjectLength) {
        ShowMessageRes(183, 0);
        return 0;
    }
    const bool wave = pi->pi_Kind == 1;
    if (wave && position < pi->pi_Length && IsProjectRangeUsedByObjects(pi, position, position + 1)) {
        ShowMessageRes(21396, 0);
        return 0;
    }
    const int32_t oldLength = pi->pi_Length;
    // `position` is at most the project's length, so `end` never exceeds the grown length just
    // checked.
    const int32_t end = position + length;
    if (!wave) {
        // The objects at or after the position move right; one that covers it is split.
        if (pi->pi_Flags & PF_ONEWAVEVIEW) {
            // A one-track view plays its wave through one object: the silence comes
            // from a silence wave placed into the opened gap.
            if (!InsertSilenceInView(pi, position, length, 0, 0)) return 0;
            // Resized only after the insert has succeeded, so a failure leaves the project's
            // length alone.
            ResizeProject(pi, oldLength + static_cast<int64_t>(length));
        } else {
            ResizeProject(pi, oldLength + static_cast<int64_t>(length));
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                OpenTrackGap(pi, t, position, end, RANGE_SPLIT);
        }
        ShiftPositions(pi, oldLength, position, end, SHIFT_INSERT, 1.0, 1, 1);
        Changed(pi);
        CreateUndoProjekt(pi, UNDO_TEXT_PASTE, 0, 0);
        Redraw(pi);
        return 1;
    }
    // The undo entry needs the list lock and is made after the silence is in: without
    // the lock the insert gives up before its first change rather than end without
    // its undo step.
    if (!ListAccessCanBeHad()) return 0;
    OperationScope scope;
    if (!ResizeAllTracks(pi, oldLength + static_cast<int64_t>(length))) {
        ResizeAllTracks(pi, oldLength);
        return 0;
    }
    // Uses the positions from before the insert, so that objects playing from behind the position
    // find their samples at the new place.
    ShiftObjectSourcesOfProject(pi, position, end, 0);
    const int parts = Tracks(pi);
    int part = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int64_t ch = Channels(t);
        // The tail moves first, copied from its end because the target lies above the source. With
        // 1000 frames, position 400 and length 100, frames 400..1000 go to 500..1100.
        CopySampleDataBackward(t, t, position * ch, static_cast<int64_t>(end) * ch, (oldLength - position) * ch, 0, 0);
        // The gap still holds the old start of the tail after the move, so it has to be cleared,
        // and not before the tail has been copied.
        ClearSampleData(t, position * ch, static_cast<int64_t>(length) * ch, part++, parts, 0);
    }
    CreateUndoHistEntry(pi, position, end, position, end, UNDO_PASTE, '0', 0);
    ResizeProject(pi, oldLength + static_cast<int64_t>(length));
    Changed(pi);
    ShiftPositions(pi, oldLength, position, end, SHIFT_INSERT, 1.0, 1, 1);
    // Last of the data steps: tracks and project already have the new length when the pages go to
    // the files.
    WriteNewLength(pi);
    Redraw(pi);
    return 1;
}
