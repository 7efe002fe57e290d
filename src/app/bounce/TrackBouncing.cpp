// The bounce command and the track bounce with the dialog's settings.
#include "app/bounce/TrackBouncing.h"

#include <cstdio>

#include "app/bounce/BounceDialog.h"
#include "app/dialogs/FileDialogs.h"
#include "audio/kernels/BounceKernels.h"
#include "audio/render/ChannelEffects.h"
#include "audio/play/PlayControl.h"
#include "edit/bounce/BounceMarks.h"
#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "edit/bounce/Freeze.h"
#include "app/settings/Settings.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/EditRules.h"

// Turns the engine's option words into dialog choices, runs the mixdown they ask for and writes
// the choices back. TrackBouncingCommand drives the sequence: fill, modal dialog, store after OK,
// then object freeze or glue, one file per track, or a single mixdown. The last two both end in
// RunTrackBounce, which hands the choices to BouncingIntern. Part of the input travels through
// shared state (resolution bits in Flags4, NoMasterEffects, bounce marks on the tracks), so it is
// set before a mixdown and reset after it. RangeBouncing bypasses the dialog and borrows the
// project's marked range for one bounce.
int32_t BounceDialogActive = 0;

namespace {

// Equal ends mean no range wherever they lie, so a bare cursor position at 5000..5000 does not
// count as marked.
bool HasRange(const ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right; }

// Passes 1 to 3 through and turns anything else into 0, so an unexpected choice bounces like
// choice 0.
int32_t MonoMode(int32_t stereo) { return stereo == 1 ? 1 : stereo == 2 ? 2 : stereo == 3 ? 3 : 0; }

}  // namespace

// The stored choices are decoded first and the overrides for saving in a new format come last, so
// they win over whatever the option words held.
void FillBounceDialog(CBouncing* d, ProjektInfo* pi, bool newFormat) {
    const EngineSettings& s = GetEngineSettings();
    BounceChoices& c = d->c;
    c.range = (s.Flags & 0x20u) ? 2 : (s.Flags2 & 0x400000u) ? 1 : 0;
    // The project's range outranks the stored choice: with a range the result is 0 even if 2 was
    // stored. Without one a stored 0 becomes 1, while 1 and 2 stay.
    if (!HasRange(pi) && c.range == 0) c.range = 1;
    if (HasRange(pi)) c.range = 0;
    c.calcDb = (s.Flags & 0x10u) != 0;
    c.stereo = (s.Flags3 & 0x800000u) ? 3 : (s.Flags3 & 0x1000000u) ? 1 : (s.Flags3 & 0x2000000u) ? 2 : 0;
    c.onlySelectedTracks = (s.Flags3 & 0x4000000u) != 0;
    c.bit8 = (s.Flags4 & 0x1u) != 0;
    c.bit24 = (s.Flags4 & 0x2u) != 0;
    c.float32 = (s.Flags4 & 0x4u) != 0;
    c.multiTrackBounce = (s.Flags4 & 0x8000u) != 0;
    c.generate = (s.Flags2 & 0x40u) ? 1 : (s.Flags2 & 0x4000u) ? 2 : (s.Flags2 & 0x80u) ? 3 : 0;
    c.surroundTracks = (s.Flags2 & 0x10u) ? 1 : 0;
    c.ac3Encoder = (s.Flags2 & 0x1000u) != 0;
    // Neither exclusion has a stored bit of its own; both start out set when generate was kept as
    // 1 or 2.
    c.excludeMasterEffects = c.excludeTrackEffects = (s.Flags2 & (0x40u | 0x4000u)) != 0;
    c.sampleRate = pi->pi_SampleRate;
    // The format of the last OK, with its encoder's settings.
    const KeptBounceFormat& format = LastBounceFormat();
    c.formatType = format.kind;
    c.formatSettings = format.settings;
    c.formatOptions = BounceFormatRadioIndex(format.kind, format.ram != 0, newFormat);
    if (newFormat) {
        // With the fallback above, a project without a range ends at 2 here, so this mode starts
        // with either 0 or 2.
        if (c.range == 1) c.range = 2;
        c.generate = 0;
        c.excludeMasterEffects = c.excludeTrackEffects = c.onlySelectedTracks = 0;
    }
    d->project = pi;
    d->newFormatMode = newFormat;
}

void StoreBounceDialog(const CBouncing& d, ProjektInfo* pi) {
    EngineSettings& s = GetEngineSettings();
    const BounceChoices& c = d.c;
    // Each word has its dialog bits cleared before the new ones are set, so an earlier choice
    // cannot linger beside the new one. Ranges 3 and 4 have no bit and are read back as 0 next
    // time.
    s.Flags = (s.Flags & ~0x30u) | (c.range == 2 ? 0x20u : 0u) | (c.calcDb ? 0x10u : 0u);
    s.Flags2 = (s.Flags2 & ~(0x400000u | 0x40u | 0x4000u | 0x80u | 0x10u | 0x1000u | 0x20u)) |
               (c.range == 1 ? 0x400000u : 0u) | (c.generate == 1 ? 0x40u : 0u) | (c.generate == 2 ? 0x4000u : 0u) |
               (c.generate == 3 ? 0x80u : 0u) | (c.surroundTracks ? 0x10u : 0u) | (c.ac3Encoder ? 0x1000u : 0u) |
               (c.surroundMode ? 0x20u : 0u);
    s.Flags3 = (s.Flags3 & ~0x7800000u) | (c.stereo == 3 ? 0x800000u : 0u) | (c.stereo == 1 ? 0x1000000u : 0u) |
               (c.stereo == 2 ? 0x2000000u : 0u) | (c.onlySelectedTracks ? 0x4000000u : 0u);
    // The resolution kept is the one chosen, also where the format greyed it.
    const int32_t bits = d.ResolutionToKeep();
    s.Flags4 = (s.Flags4 & ~0x8007u) | (bits == 8 ? 0x1u : 0u) | (bits == 24 ? 0x2u : 0u) | (bits == 32 ? 0x4u : 0u) |
               (c.multiTrackBounce ? 0x8000u : 0u);
    KeptBounceFormat& format = LastBounceFormat();
    format.kind = d.chosenFormat;
    format.ram = d.ramResult;
    // Encoder settings only fit their own kind. The dialog's encoder supplies them if it belongs
    // to the chosen kind; otherwise the settings the dialog started with survive if the kind did
    // not change, and are dropped if it did.
    if (d.encoder && d.encoderKind == d.chosenFormat) format.settings = d.encoder->GetSettings();
    else if (c.formatType == d.chosenFormat) format.settings = c.formatSettings;
    else format.settings.clear();
    if (d.chosenFormat == 0) format.settings.clear();
    // The settings keep the dialog's choices for the next start.
    SettingsRecord& kept = GetSettings();
    // Copies just the masked bits and leaves the rest of the saved word alone: word 0x41, engine
    // 0x30 and mask 0x30 give 0x71. The masks below must match those cleared above, or a choice
    // would be lost at the next start.
    auto keep = [](uint32_t& word, uint32_t engine, uint32_t bits) { word = (word & ~bits) | (engine & bits); };
    keep(kept.Flags, s.Flags, 0x30u);
    keep(kept.Flags2, s.Flags2, 0x400000u | 0x40u | 0x4000u | 0x80u | 0x10u | 0x1000u | 0x20u);
    keep(kept.Flags3, s.Flags3, 0x7800000u);
    keep(kept.Flags4, s.Flags4, 0x8007u);
    (void)pi;
}

int32_t TrackBounceOptions(const CBouncing& d, bool newFormat, bool perTrack) {
    const EngineSettings& s = GetEngineSettings();
    int32_t o = 0;
    if (newFormat) o |= BOUNCE_CAPTION_SAVE;
    if (d.c.bit8) o |= BOUNCE_8BIT;
    if (d.c.bit24) o |= BOUNCE_24BIT;
    // The sense is inverted: the option is set when track effects are kept, not when they are
    // excluded.
    if (!d.c.excludeTrackEffects) o |= BOUNCE_NO_TARGET_MARK;
    if (perTrack) o |= BOUNCE_NO_UNDO;
    // The quality options come from the engine settings, not from the dialog.
    if (s.Flags6 & 0x1000u) o |= BOUNCE_QUALITY_32;
    if (s.Flags6 & 0x2000u) o |= BOUNCE_QUALITY_256;
    return o;
}

ProjektInfo* RunTrackBounce(ProjektInfo* pi, std::string* path, CBouncing* d, bool newFormat, bool perTrack,
                            int32_t track) {
    (void)track;
    BounceDialogActive = 1;
    EngineSettings& s = GetEngineSettings();
    // While the mixdown runs, the resolution bits hold the dialog's current flags, which can
    // differ from the resolution to keep; they are replaced again after the bounce.
    s.Flags4 = (s.Flags4 & ~0x7u) | (d->c.bit8 ? 0x1u : 0u) | (d->c.bit24 ? 0x2u : 0u) | (d->c.float32 ? 0x4u : 0u);
    const int32_t options = TrackBounceOptions(*d, newFormat, perTrack);
    // Range choice 2 gives fromStart 1 and rangeKind 0, choice 0 gives 0 and 1, and choice 1 gives
    // 0 for both.
    const int fromStart = d->c.range == 2;
    const int rangeKind = d->c.range == 0 ? 1 : 0;
    const int open = d->c.generate == 0 && !(s.Flags7 & 0x3u);
    // A kind other than Wave is written through the dialog's encoder with its settings.
    AudioExporter* encoder = d->chosenFormat != EXPORT_WAV ? d->EncoderForChosenKind() : nullptr;
    // The last argument is 0 when the rate is unchanged: choosing 48000 in a 44100 project passes
    // 48000, choosing 44100 passes 0.
    ProjektInfo* r = BouncingIntern(pi, fromStart, 0, rangeKind, open, d->c.float32, path, 0, encoder, d->chosenFormat,
                                    nullptr, MonoMode(d->c.stereo), options,
                                    d->c.sampleRate != pi->pi_SampleRate ? d->c.sampleRate : 0);
    // The resolution the dialog keeps stays for the next bounce (a format without one
    // bounced at 16 bits).
    const int32_t kept = d->ResolutionToKeep();
    s.Flags4 = (s.Flags4 & ~0x7u) | (kept == 8 ? 0x1u : 0u) | (kept == 24 ? 0x2u : 0u) | (kept == 32 ? 0x4u : 0u);
    BounceDialogActive = 0;
    return r;
}

// Two counters run here: index follows the position in the track list, skipped tracks included,
// while counter follows the files written. With a bus between two tracks that hold objects, the
// files are still numbered 01 and 02.
int32_t MultitrackBounce(ProjektInfo* pi, CBouncing* d, const std::string& folder, const std::string& base,
                         int32_t first, int32_t last) {
    int32_t counter = 0, index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (index < first || index > last || (t->si_BusFlags & 0x6u)) continue;
        bool objects = false;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && !objects; o = NextOf(o))
            objects = o->ple_Kind == PLE_OBJECT;
        if (!objects) continue;
        char name[300];
        // The number is counter + 1, so base "Mix" starts with "Mix01.WAV". After a failed mixdown
        // counter stands still and the next track takes the same number.
        std::snprintf(name, sizeof name, "%s%02d%s", base.c_str(), static_cast<int>(counter + 1),
                      d->chosenFormat == 0 ? ".WAV" : GetExportKindExtension(d->chosenFormat));
        std::string path = folder + name;
        // The marks limit the mixdown to this one track and must be cleared before the next pass,
        // or the tracks would add up.
        MarkTracksForBounce(pi, index, index);
        ProjektInfo* r = RunTrackBounce(pi, &path, d, false, true, index);
        ClearTrackBounceFlags(pi);
        // The file is the product here, so the project returned for the track is deleted at once.
        if (r) DeleteProjekt(r);
        // A track whose mixdown fails has no file; the next one is bounced.
        if (!LastBounceReport().path.empty()) ++counter;
    }
    return counter;
}

ProjektInfo* TrackBouncingCommand(ProjektInfo* pi, bool newFormat) {
    if (!pi) return nullptr;
    StopPlay(1);
    // Saving an arrangement in a new format saves the wave project of its first selected
    // object (an arrangement that only views one wave project is saved itself).
    PlayListEntry* object = nullptr;
    // From here on pi may be the object's wave project, so the dialog, the range and the bounce
    // all work on that and not on the arrangement.
    if (newFormat && IsVirtualProject(pi) && !IsWaveView(pi)) {
        int32_t track = 0;
        object = FindFirstSelectedObject(pi, &track);
        if (!object || !object->ple_Source) return nullptr;
        pi = object->ple_Source;
    }
    CBouncing dialog(newFormat ? 2166 : 129);
    FillBounceDialog(&dialog, pi, newFormat);
    if (dialog.DoModal() != plat::win::IDOK) return nullptr;
    // Reached only after OK, so Cancel leaves the option words and the kept format untouched.
    StoreBounceDialog(dialog, pi);
    if (object && dialog.c.range == 0) {
        // "Only marked range" from an object: the part of the wave project it plays.
        pi->pi_RangeInfo.ri_Left = object->ple_SourceStart;
        pi->pi_RangeInfo.ri_Right = object->ple_SourceEnd;
    }
    // Tested after the object's part has been put into the range, so an object whose source start
    // and end are equal is refused too.
    if (dialog.c.range == 0 && !HasRange(pi)) {
        MsgNoRangeMarked();
        return nullptr;
    }
    // A global that stays set until the reset at the end. A return added in between would leave it
    // set after the command.
    NoMasterEffects = dialog.c.excludeMasterEffects;
    ProjektInfo* result = nullptr;
    if (dialog.c.range == 3 || dialog.c.range == 4) {
        // "bounce selected" / "glue selected (generate new file)": the selected objects.
        bool any = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !any; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && !any; o = NextOf(o))
                any = o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED);
        std::string folder = pi->pi_Folder, name = pi->pi_Name;
        if (!any) {
            ShowMessage(LoadResString(21250, "No objects selected"), 0);
        } else if (SelectFile(21271, &folder, &name, 21265, 0, nullptr)) {
            // Folder and name are simply joined, so the separator has to be there.
            if (!folder.empty() && folder.back() != '\\') folder += '\\';
            if (dialog.c.range == 3) FreezeObjects(pi, true, folder + name);
            else GlueObjects(pi, true, folder + name);
        }
    } else if (dialog.c.multiTrackBounce) {
        std::string folder = pi->pi_Folder, name = pi->pi_Name;
        if (SelectFile(21271, &folder, &name, 21265, 0, nullptr)) {
            const size_t dot = name.rfind('.');
            // MultitrackBounce appends the number and extension itself: "Mix.wav" is cut to "Mix"
            // and becomes "Mix01.WAV".
            if (dot != std::string::npos) name.resize(dot);
            if (!folder.empty() && folder.back() != '\\') folder += '\\';
            int32_t first = 0, last = 1 << 30;
            if (dialog.c.onlySelectedTracks) {
                const RangeInfo& r = pi->pi_RangeInfo;
                // With a marked range, channels 2 to 4 bounce tracks 2..4. Without one only the
                // start channel's track is taken, and a negative start channel counts as track 0.
                first = HasRange(pi) && r.ri_StartChannel >= 0 ? r.ri_StartChannel : std::max(0, r.ri_StartChannel);
                last = HasRange(pi) && r.ri_EndChannel >= 0 ? r.ri_EndChannel : first;
            }
            MultitrackBounce(pi, &dialog, folder, name, first, last);
        }
    } else {
        // Marking precedes the mixdown; the call after the branches clears the marks.
        if (dialog.c.onlySelectedTracks) MarkTracksForBounce(pi, -1, -1);
        result = RunTrackBounce(pi, nullptr, &dialog, newFormat, false, -1);
    }
    NoMasterEffects = 0;
    ClearTrackBounceFlags(pi);
    return result;
}

// Both ends are inclusive, so an object ending exactly at from still counts. Objects without a
// sample are passed over.
bool HasFloatObjectsInRange(ProjektInfo* pi, int32_t from, int32_t to) {
    if (!pi) return false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Sample && o->ple_Sample->si_Bits == 32 && o->ple_StartZeit <= to &&
                o->ple_EndZeit >= from)
                return true;
    return false;
}

ProjektInfo* RangeBouncing(ProjektInfo* pi, int32_t kind, int32_t track, uint32_t options) {
    if (!pi) return nullptr;
    // The range may be widened below, so each exit after this point puts the saved one back.
    const RangeInfo saved = pi->pi_RangeInfo;
    RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        r.ri_Left = 0;
        r.ri_Right = pi->pi_Length;
    }
    // Looked up after the widening, so without a marked range the objects of the whole project are
    // checked.
    const bool floats = HasFloatObjectsInRange(pi, r.ri_Left, r.ri_Right);
    if (kind == 1 && !floats) {
        if (TwoChoiceRequesterRes(289, 21247, 21368, nullptr, 0) != 1) {
            pi->pi_RangeInfo = saved;
            return nullptr;
        }
    } else if (kind == 0 && floats) {
        // "16 Bit" 1, "&Cancel" 2 or "32 Bit Float" (the third caption) 5.
        const int choice = ThreeChoiceRequesterRes(290, 291, 21368, 292);
        if (choice != 1 && choice != 5) {
            pi->pi_RangeInfo = saved;
            return nullptr;
        }
        // Choice 5 turns the 16-bit request into a float one; choice 1 goes on with kind 0.
        if (choice == 5) kind = 1;
    }
    int32_t index = track >= 0 ? track : GetCurrentTrackIndex(pi);
    SampleInfo* target = nullptr;
    // Counts index down to 0: for track 2 it passes 2 and 1 and stops at the third track. A
    // negative index stops at the first.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), --index) {
        target = t;  // an index past the last track takes the last one
        if (index <= 0) break;
    }
    // The mark lasts for this one bounce and is taken off right after it.
    if (target && !(options & 0x1000u)) target->si_TrackFlags |= TF_BOUNCE_TARGET;
    std::string path;
    ProjektInfo* result = BounceWithPlainOptions(pi, &path, 0, 1, 1, nullptr, EXPORT_WAV, kind, 0, 0);
    if (target) target->si_TrackFlags &= ~TF_BOUNCE_TARGET;
    pi->pi_RangeInfo = saved;
    // Comes after the range is restored, so the redraw does not show the temporary one.
    if (!(options & 0x800u)) UpdateProjectWindow(pi, 0);
    return result;
}
