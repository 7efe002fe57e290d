// Track display, dynamics editor and play-position routines.
#include "midi/TrackRoutines.h"

#include <algorithm>
#include <cmath>

#include "audio/render/RenderBlock.h"
#include "engine/Lists.h"
#include "engine/signal/RUBBBAND.h"

namespace {

// Links track and mixer edits to the user interface through a table of optional hooks, so the
// routines change track and effect data here and leave drawing and dialogs to whoever fills the
// table. A hook that is not set is skipped, or for an editor ends the call with 0. The two editors
// share one pattern: copy the block into working values, run the dialog on them, then write them
// back on result 1 or restore the earlier settings.
TrackRoutineHooks& TH() { return GetTrackRoutineHooks(); }

// Walks the list from its head; an index past the end gives null, which callers must test.
SampleInfo* TrackByIndex(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

int32_t Channels(SampleInfo* t) { return TH().channelCount ? TH().channelCount(t) : TrackChannels(t); }

constexpr uint32_t kMixerAutomation = 0x100;
constexpr int32_t kDynamicsFlags = 0x01 | 0x40, kDistortionFlags = 0x02 | 0x04;

}  // namespace

// The table is created on first use, so hooks can be set during static initialisation too.
TrackRoutineHooks& GetTrackRoutineHooks() {
    static TrackRoutineHooks h;
    return h;
}

void RedrawTrackAndPartner(ProjektInfo* pi, SampleInfo* track, int32_t index) {
    if (!pi || !track) return;
    if (TH().drawTrackInAllSections) TH().drawTrackInAllSections(pi, track);
    SampleInfo* partner = nullptr;
    if (Channels(track) == 1) {
        partner = GetTrackCurveHooks().GetLinkedTrack ? GetTrackCurveHooks().GetLinkedTrack(pi, track) : nullptr;
    } else {
        // Tracks that are not mono pair up by index, 0 with 1 and 2 with 3, so 5 finds 4 and 4
        // finds 5.
        partner = TrackByIndex(pi, (index & 1) ? index - 1 : index + 1);
    }
    if (partner && TH().drawTrackInAllSections) TH().drawTrackInAllSections(pi, partner);
}

void SetTrackPanValue(ProjektInfo* pi, SampleInfo* track, int32_t pan, int32_t y) {
    if (!pi || !track) return;
    const bool stereo = Channels(track) == 2;
    const bool visible = TH().trackVisible && TH().trackVisible(pi, y);
    if (visible && stereo && TH().drawPanCurve) TH().drawPanCurve(pi, track);
    // The old pan is kept because the curve is scaled from it to the new one after the field has
    // changed.
    const int32_t old = track->si_MixChannel.mc_Pan;
    track->si_MixChannel.mc_Pan = pan;
    if (TH().updatePanDisplay) TH().updatePanDisplay(pi, track);
    if (visible && TH().redrawPanKnob) TH().redrawPanKnob(pi, track);
    if (stereo) {
        ScaleCurveValues(track, old, pan, kCurvePan);
        if (visible && TH().drawPanCurve) TH().drawPanCurve(pi, track);
    }
}

int RunDynamicsEditor(ProjektInfo* pi, DynamicsBlock* block, DynamicsBlock* partner, int32_t kind, int32_t index,
                      void* edited) {
    if (!block || !TH().runDynamicsDialog) return 0;
    // Whole copies are taken before the flags change, so a cancelled dialog also gets the former
    // flags back.
    const DynamicsBlock keep = *block;
    const DynamicsBlock keepPartner = partner ? *partner : DynamicsBlock{};
    DynamicsWorkingValues w;
    w.threshold = block->threshold;
    w.ratio = block->ratio;
    w.attack = block->attack;
    w.release = block->release;
    // The dialog works in whole steps from -100 to 100, so accepting it stores the rounded gain:
    // 3.6 becomes 4.
    w.gain = std::clamp(static_cast<int32_t>(std::lround(block->outputGain)), -100, 100);
    w.mode = block->mode;
    w.further = block->gateThreshold;
    block->flags |= kDynamicsFlags;
    w.live = true;
    const int result = TH().runDynamicsDialog(pi, kind, block, partner, index, edited, &w);
    if (result == 1) {
        block->threshold = w.threshold;
        block->ratio = w.ratio;
        block->attack = w.attack;
        block->release = w.release;
        block->outputGain = static_cast<float>(w.gain);
        block->mode = w.mode;
        block->gateThreshold = w.further;
    } else {
        // The distortion set elsewhere while the dialog ran stays.
        const int32_t amount = block->distortionAmount, level = block->distortionLevel;
        DistortionTable* table = block->shapingTable;
        *block = keep;
        block->distortionAmount = amount;
        block->distortionLevel = level;
        block->shapingTable = table;
        if (partner) {
            const int32_t pa = partner->distortionAmount, pl = partner->distortionLevel;
            DistortionTable* pt = partner->shapingTable;
            *partner = keepPartner;
            partner->distortionAmount = pa;
            partner->distortionLevel = pl;
            partner->shapingTable = pt;
        }
    }
    w.live = false;
    // Only bit 0x01 ends with the dialog; after an accepted edit 0x40 stays set.
    block->flags &= ~0x01;
    return result;
}

int RunDistortionEditor(ProjektInfo* pi, DynamicsBlock* block, int32_t kind, int32_t index, void* edited) {
    if (!block || !TH().runDistortionDialog) return 0;
    const int32_t amount = block->distortionAmount, level = block->distortionLevel;
    DynamicsWorkingValues w;
    w.distortionAmount = amount;
    w.distortionParameter = level;
    block->flags |= kDistortionFlags;
    w.live = true;
    const int result = TH().runDistortionDialog(pi, kind, block, nullptr, index, edited, &w);
    if (result == 1) {
        block->distortionAmount = w.distortionAmount;
        block->distortionLevel = w.distortionParameter;
    } else {
        block->distortionAmount = amount;
        block->distortionLevel = level;
    }
    // Runs after both outcomes, since the block's distortion values are final only now, and before
    // bit 0x02 is cleared.
    if (TH().prepareBlock) TH().prepareBlock(block);
    w.live = false;
    block->flags &= ~0x02;
    return result;
}

void ShowTrackAutomationCurves(ProjektInfo* mixer, int32_t index) {
    SampleInfo* t = TrackByIndex(mixer, index);
    // Without the automation flag nothing changes, neither the curve flags nor the display.
    if (!t || !(static_cast<uint32_t>(t->si_MixChannel.mc_Flags) & kMixerAutomation)) return;
    t->si_TrackFlags |= TF_VOLUMECURVE;
    if (Channels(t) == 2) t->si_TrackFlags |= TF_PANCURVE;
    if (TH().showCurveControls) TH().showCurveControls(mixer, index);
    RedrawTrackAndPartner(mixer, t, index);
}

void PlayBufferPositionHook(void* context, ProjektInfo* current, int32_t position) {
    // Mixer automation runs before the project test, so it gets the position even when no project
    // is current; the surround hooks need a project of kind 2.
    if (TH().mixerAutomation) TH().mixerAutomation(context, position);
    if (!current || current->pi_Kind != 2) return;
    if (TH().surroundDisplays) TH().surroundDisplays(current, position);
    if (TH().surroundPanners) TH().surroundPanners(current, position);
}
