// The mixer's control-state records (see MixerControlStates.h).
#include "mixer/strips/MixerControlStates.h"

#include <functional>
#include <map>

#include "engine/Lists.h"
#include "mixer/MixerWindow.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/MixerLayout.h"

namespace {

// Kept per track and per project for the program's run; a track's or a project's
// records go with it.
std::map<const SampleInfo*, std::vector<ControlStateRecord>>& McsStripStates() {
    // The pointers serve only as keys and are not followed. An entry has to be erased when its
    // track goes, or a new track at the same address would inherit the records.
    static std::map<const SampleInfo*, std::vector<ControlStateRecord>> states;
    return states;
}
std::map<const ProjektInfo*, std::vector<ControlStateRecord>>& McsMixerStates() {
    static std::map<const ProjektInfo*, std::vector<ControlStateRecord>> states;
    return states;
}

bool McsIsSlider(const SctrlControl* c) { return c->kind == SK_FADER || c->kind == SK_HFADER || c->kind == SK_KNOB; }

// A null project skips the loop and gives -1, as does a track that is not in the list.
int32_t McsTrackNumber(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

}  // namespace

// Walks the tree depth first, a parent before its children, and numbers the rows in that order.
void CollectControlStates(SctrlControl* tree, std::vector<ControlStateRecord>* out, int32_t capacity,
                          bool skipStrips) {
    // Cleared before the checks, so a null tree or a capacity of 0 leaves an empty list without an
    // end record.
    out->clear();
    if (!tree || capacity <= 0) return;
    out->reserve(static_cast<size_t>(capacity));
    // A std::function, because the lambda has to call itself by name.
    std::function<bool(SctrlControl*)> walk = [&](SctrlControl* c) {
        for (SctrlControl* k = c->firstChild; k; k = k->next) {
            // Skips the whole subtree, not just this control, so the strips' controls stay out of
            // the mixer's records.
            if (skipStrips && (k->kind == SK_STRIP || k->kind == SK_TRACKSECTION)) continue;
            if (k->groupId > 0) {
                // The false is handed up through each level and ends the entire walk.
                if (static_cast<int32_t>(out->size()) >= capacity) return false;
                ControlStateRecord r;
                r.row = static_cast<int32_t>(out->size());
                r.id = k->groupId;
                // Column 5 on channel 0x2003 becomes 0x2005: the kind bits stay and the track
                // number is dropped, so the records still fit after the track moves in the list.
                // Channel 0xffff (no strip) would otherwise read as kind 15.
                r.sub = k->column | ((k->channel != 0xffff ? (k->channel >> 12) & 0xF : 0) << 12);
                r.group = k->linkGroup;
                r.mode = k->linkFlags;
                r.reference = McsIsSlider(k) ? k->linkBase : 0.0;
                out->push_back(r);
            }
            if (!walk(k)) return false;
        }
        return true;
    };
    walk(tree);
    // The list's end: one more record of id -1 when there is room, else the last one marks it.
    if (static_cast<int32_t>(out->size()) < capacity) {
        ControlStateRecord end;
        end.row = static_cast<int32_t>(out->size());
        end.id = -1;
        out->push_back(end);
    } else {
        // A full list gives up its last record for the end mark, so with capacity 100 at most 99
        // controls can be restored. The capacity check above guarantees that back() exists.
        out->back().id = -1;
    }
}

void ApplyControlStates(SctrlControl* tree, const std::vector<ControlStateRecord>& records, int32_t channel) {
    if (!tree) return;
    for (const ControlStateRecord& r : records) {
        if (r.id == -1) break;
        if (r.id == 0) continue;
        const int32_t kindBits = (r.sub >> 12) & 0xF;
        // Rebuilds the channel from the track's present number and the saved kind: channel 3 with
        // sub 0x2005 looks for channel 0x2003, column 5. 0xffff is passed on unchanged for
        // controls outside the strips.
        const int32_t ch = channel == 0xffff ? 0xffff : (channel | (kindBits << 12));
        SctrlControl* c = SctrlFindControl(tree, r.id, ch, r.sub & 0xFFF);
        // The rebuilt tree may lack a control that was saved; the remaining records still apply.
        if (!c) continue;
        c->linkGroup = r.group;
        c->linkFlags = r.mode;
        if (McsIsSlider(c)) c->linkBase = r.reference;
    }
}

void SaveStripControlStates(ProjektInfo* pi, SampleInfo* track) {
    SctrlControl* strip = track ? GetSampleMixerControls(track, -1) : nullptr;
    if (!pi || !strip) return;
    // The map entry is created on the first save and overwritten by later ones. Without a strip
    // the function has already returned, so earlier records survive.
    CollectControlStates(strip, &McsStripStates()[track], kStripControlStates, false);
}

void RestoreStripControlStates(ProjektInfo* pi, SampleInfo* track) {
    auto it = McsStripStates().find(track);
    SctrlControl* strip = track ? GetSampleMixerControls(track, -1) : nullptr;
    if (it == McsStripStates().end() || !strip) return;
    // The number is looked up at restore time, since the track may have changed its place since
    // the save.
    ApplyControlStates(strip, it->second, McsTrackNumber(pi, track));
}

void SaveMixerControlStates(ProjektInfo* pi) {
    SctrlControl* root = pi ? GetProjectMixerWindow(pi) : nullptr;
    if (!root) return;
    // The strips are skipped because SaveStripControlStates keeps them per track.
    CollectControlStates(root, &McsMixerStates()[pi], kMixerControlStates, true);
}

void RestoreMixerControlStates(ProjektInfo* pi) {
    auto it = McsMixerStates().find(pi);
    SctrlControl* root = pi ? GetProjectMixerWindow(pi) : nullptr;
    if (it == McsMixerStates().end() || !root) return;
    // The master and global controls belong to no track, hence channel 0xffff.
    ApplyControlStates(root, it->second, 0xffff);
}

const std::vector<ControlStateRecord>* GetStripControlStates(const SampleInfo* track) {
    auto it = McsStripStates().find(track);
    // Points into the map: valid until the track's records are forgotten, and a later save changes
    // what it shows.
    return it == McsStripStates().end() ? nullptr : &it->second;
}
const std::vector<ControlStateRecord>* GetMixerControlStates(const ProjektInfo* pi) {
    auto it = McsMixerStates().find(pi);
    return it == McsMixerStates().end() ? nullptr : &it->second;
}
void ForgetStripControlStates(const SampleInfo* track) { McsStripStates().erase(track); }
void ForgetMixerControlStates(const ProjektInfo* pi) {
    McsMixerStates().erase(pi);
    if (!pi) return;
    // Follows the project's track list, so this must run while the project and its tracks still
    // exist. A track taken off the list earlier is not reached and needs ForgetStripControlStates.
    for (const SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) McsStripStates().erase(t);
}
