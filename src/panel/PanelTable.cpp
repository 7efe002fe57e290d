// The controller function table: the fixed list of functions with their profile keys
// and labels, the lookups by id and track, the normalisation and matching of incoming
// messages, and the legacy setup switch.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "panel/PanelCore.h"

namespace qpanel {

namespace {

// One row expands into count consecutive table slots. A plain row numbers its ids upward from
// firstId and takes name i for entry i, so keys and labels must each hold at least count names;
// extra names are ignored. A family row keeps one id, counts the track from 0 to 31 and uses only
// the first name.
struct TableGroup {
    int32_t firstId;
    int32_t count;        // functions (ids firstId, firstId + 1, ...); or a family's tracks
    bool family;          // one id over 32 tracks
    const char* keys;    // '|' between names
    const char* labels;  // null: the label is the key
};

const char* const kTaster = "Taster 1|Taster 2|Taster 3|Taster 4|Taster 5|Taster 6|Taster 7|Taster 8|Taster 9|Taster 10|Taster 11|Taster 12|Taster 13|Taster 14|Taster 15|Taster 16";
// Paired with kTaster by position: the key "Taster 9" gets the label "Link Master Volume".
// Inserting a name in one list without the other shifts every later pair.
const char* const kTasterLabels = "Taster 1|Taster 2|Taster 3|Taster 4|Taster 5|Taster 6|Taster 7|Taster 8|Link Master Volume|Normalize Master|Shift Mode 1|Shift Mode 2|Shift Mode 3|Shift Mode 4|Stop at position|Play/Stop";
const char* const kFader = "Fader 1|Fader 2|Fader 3|Fader 4|Fader 5|Fader 6|Fader 7|Fader 8|Fader 9|Fader 10|Fader 11|Fader 12|Fader 13|Fader 14|Fader 15|Fader 16";
const char* const kFaderLabels = "Fader 1|Fader 2|Fader 3|Fader 4|Fader 5|Fader 6|Fader 7|Fader 8|Master Volume left|Master Volume right|Master Eq LO Gain/Freq.|Master Eq LM Gain/Freq.|Master Eq HM Gain/Freq.|Master Eq HI Gain/Freq.|Master Stereo Enhancer|Pitch Faktor";
// Shared by rows of different length: the four TRACKGROUP entries and the seven HWC_GV entries
// each read only as many names as they need.
const char* const kUndefined8 = "undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined";
const char* const kUndefined14 = "undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined";

// Row order fixes the slot numbers, and FindLearnedMessage returns the first hit in slot order, so
// moving a row can change which function wins a shared message. The counts add up to 499, which
// fills slots 1 to 499 exactly; a further row would push the last entries past the limit in
// BuildFunctionTable, where they are dropped without an error.
const TableGroup kGroups[] = {
    {1, 16, false, kTaster, kTasterLabels},
    {410, 32, true, "TrackVolumeFader", nullptr},
    {411, 32, true, "TrackVolumeFaderTouch", nullptr},
    {414, 32, true, "TrackMute", nullptr},
    {415, 32, true, "TrackSolo", nullptr},
    {416, 32, true, "TrackRecRdy", nullptr},
    {417, 32, true, "TrackSelect", nullptr},
    {412, 32, true, "TrackVPot", nullptr},
    {420, 32, true, "TrackVPot_Controller", nullptr},
    {413, 32, true, "TrackVPotTouch", nullptr},
    {419, 32, true, "TrackAutomation", nullptr},
    {17, 16, false, kFader, kFaderLabels},
    {251, 5, false, "PLAY|STOP|FFWD|REW|REC", "Play|Stop|Fast FWD|Rewind|Record"},
    {226, 4, false, "TRACKGROUP_1|TRACKGROUP_2|TRACKGROUP_3|TRACKGROUP_4", kUndefined8},
    {257, 4, false, "HWC_MIXERTRACK_1UP|HWC_MIXERTRACK_1DOWN|HWC_MIXERTRACK_8UP|HWC_MIXERTRACK_8DOWN",
     "Mixertrack 1UP|Mixertrack 1DOWN|Mixertrack 8UP|Mixertrack 8DOWN"},
    {182, 1, false, "SCRUB", "Scrub"},
    {184, 2, false, "SHUTTLEWHEEL_FWD|SHUTTLEWHEEL_REW", "Scrubwheel FWD|Scrubwheel REW"},
    {261, 5, false, "HWC_ZOOM|HWC_ZOOM_LEFT|HWC_ZOOM_RIGHT|HWC_ZOOM_UP|HWC_ZOOM_DOWN",
     "Zoom|Zoom left|Zoom right|Zoom up|Zoom down"},
    {33, 8, false, "MUTE_1|MUTE_2|MUTE_3|MUTE_4|Mute_5|MUTE_6|MUTE_7|MUTE_8",
     "Mute 1|Mute 2|Mute 3|Mute 4|Mute 5|Mute 6|Mute 7|Mute 8"},
    {49, 8, false, "SOLO_1|SOLO_2|SOLO_3|SOLO_4|SOLO_5|SOLO_6|SOLO_7|SOLO_8",
     "Solo 1|Solo 2|Solo 3|Solo 4|Solo 5|Solo 6|Solo 7|Solo 8"},
    {113, 8, false, "SELECT_1|SELECT_2|SELECT_3|SELECT_4|SELECT_5|SELECT_6|SELECT_7|SELECT_8",
     "Select 1|Select 2|Select 3|Select 4|Select 5|Select 6|Select 7|Select 8"},
    {97, 8, false, "VPOT_1|VPOT_2|VPOT_3|VPOT_4|VPOT_5|VPOT_6|VPOT_7|VPOT_8",
     "Poti 1|Poti 2|Poti 3|Poti 4|Poti 5|Poti 6|Poti 7|Poti 8"},
    {174, 1, false, "FADER_MASTER", "Fader Master"},
    {266, 6, false, "HWC_ASSIG_TRACK|HWC_ASSIG_PANSURR|HWC_ASSIG_EQ|HWC_ASSIG_AUXSEND|HWC_ASSIG_PLUGIN|FUNKTION_1",
     "undefined|Assig. Pan|Assig. Eq|Assig. Aux|undefined|Marker 1"},
    {271, 1, false, "HWC_ASSIG_INSTR", "undefined"},
    {186, 8, false,
     "VPOT_PUSH_1|VPOT_PUSH_2|VPOT_PUSH_3|VPOT_PUSH_4|VPOT_PUSH_5|VPOT_PUSH_6|VPOT_PUSH_7|VPOT_PUSH_8",
     "Poti Touch 1|Poti Touch 2|Poti Touch 3|Poti Touch 4|Poti Touch 5|Poti Touch 6|Poti Touch 7|Poti Touch 8"},
    {81, 8, false, "RECRDY_1|RECRDY_2|RECRDY_3|RECRDY_4|RECRDY_5|RECRDY_6|RECRDY_7|RECRDY_8",
     "Record Ready 1|Record Ready 2|Record Ready 3|Record Ready 4|Record Ready 5|Record Ready 6|Record Ready 7|Record Ready 8"},
    {146, 1, false, "SHIFT", "Shift"},
    {272, 21, false,
     "FUNKTION_2|FUNKTION_3|FUNKTION_4|FUNKTION_5|FUNKTION_6|FUNKTION_7|FUNKTION_8|HWC_MARKER|HWC_NUDGE|HWC_CYCLE|HWC_DROP|HWC_REPLACE|HWC_CLICK|HWC_SOLO|HWC_NEXT_MARKER|HWC_PREV_MARKER|HWC_UTIL_ENTER|HWC_UTIL_CANCEL|HWC_UTIL_SAVE|HWC_UTIL_UNDO|HWC_ACTIV_METER",
     "Marker 2|Marker 3|Marker 4|Marker 5|Marker 6|Marker 7|Marker 8|Marker Mode|undefined|Loop Mode|undefined|undefined|undefined|Solo|Next Marker|Prev. Marker|Enter|Cancel|Save|Undo/Redo|Activate Lcd Meter"},
    {129, 8, false,
     "FADERTOUCH_1|FADERTOUCH_2|FADERTOUCH_3|FADERTOUCH_4|FADERTOUCH_5|FADERTOUCH_6|FADERTOUCH_7|FADERTOUCH_8",
     "Fadertouch 1|Fadertouch 2|Fadertouch 3|Fadertouch 4|Fadertouch 5|Fadertouch 6|Fadertouch 7|Fadertouch 8"},
    {243, 1, false, "FADERTOUCH_MASTER", "Fadertouch Master"},
    {293, 11, false,
     "HWC_AUTO_READ|HWC_AUTO_WRITE|HWC_AUTO_TRIM|HWC_AUTO_TOUCH|HWC_AUTO_LATCH|HWC_AUTO_GROUP|HWC_CURSOR_LEFT|HWC_CURSOR_RIGHT|HWC_CURSOR_UP|HWC_CURSOR_DOWN|HWC_GLOBAL_VIEW",
     "Automation Read|Automation|undefined|Automation Pan Touch|undefined|undefined|Cursor left|Cursor right|Track selection up|Track selection down|Mixer"},
    {311, 1, false, "HWC_GV_USER", "Crossfade Editor Mode"},
    {371, 5, false, "HWC_MODI_ALT|HWC_MODI_OPTION|HWC_MODI_CONTROL|HWC_NEXT_OBJECT|HWC_PREV_OBJECT",
     "Cut|Option|Control|Next Object|Prev. Object"},
    {304, 7, false,
     "HWC_GV_MIDITRACKS|HWC_GV_INPUTS|HWC_GV_AUDIOTRACKS|HWC_GV_AUDIOINSTR|HWC_GV_AUX|HWC_GV_BUSSES|HWC_GV_OUTPUTS",
     kUndefined8},
    {320, 14, false,
     "HWC_CF_LENGTH_OUT|HWC_CF_LENGTH_IN|HWC_CF_OVERLAP_OUT|HWC_CF_OVERLAP_IN|HWC_CF_LINLOG_OUT|HWC_CF_LINLOG_IN|HWC_CF_PEGEL_OUT|HWC_CF_RIGHTPEGEL|HWC_CF_POSPLUS_OUT|HWC_CF_POSPLUS_IN|HWC_CF_POSMINUS_OUT|HWC_CF_POSMINUS_IN|HWC_CF_POSGET_OUT|HWC_CF_POSGET_IN",
     kUndefined14},
    {376, 1, false, "HWC_SNAPSHOT", "undefined"},
};

// The names of one group, split once; the table entries point into them.
const std::vector<std::string>& Names(const char* joined) {
    // Keyed by the address of the joined string, not its text, so callers must pass strings that
    // live as long as the program. Map nodes do not move and a filled vector is not changed again,
    // which keeps the c_str() pointers held by table entries valid while other lists are added.
    static std::map<const char*, std::vector<std::string>> cache;
    std::vector<std::string>& v = cache[joined];
    // A split yields at least one name, even for an empty string, so an empty vector can only mean
    // the list has not been split yet.
    if (v.empty()) {
        std::string cur;
        for (const char* p = joined;; ++p) {
            // The terminator closes a name just as '|' does; otherwise the last name, which has no
            // separator after it, would be lost.
            if (*p == '|' || *p == 0) {
                v.push_back(cur);
                cur.clear();
                if (!*p) break;
            } else {
                cur += *p;
            }
        }
    }
    return v;
}

// Tells the two shuttle directions apart when both arrive as the same controller and differ only
// in value. The learned data2 picks the half: learned 1 accepts 0 to 64, learned 127 accepts 64 to
// 127, and learned 64 accepts anything. With data2 at 0 the id decides, 184 taking the lower half
// and 185 the upper. Other ids pass unchecked.
bool ShuttleMatches(const ControllerFunction& f, int32_t v) {
    if (f.id != 184 && f.id != 185) return true;
    if (f.data2 == 0) return f.id == 184 ? v <= 64 : v >= 64;
    if (f.data2 < 64) return v <= 64;
    if (f.data2 > 64) return v >= 64;
    return true;
}

}  // namespace

// Must list the same ids as the family rows in kGroups; 418 is left out because no row uses it.
bool IsPerTrackFamily(int32_t id) { return (id >= 410 && id <= 417) || id == 419 || id == 420; }

// Writes id, track, key, label and setup but leaves status and data fields alone, so learned
// messages are not touched. Slot 0 gets no function, which is why the lookups by id start at 1.
void BuildFunctionTable(ControllerSetup& s, int32_t setupIndex) {
    int slot = 1;
    for (const TableGroup& g : kGroups) {
        for (int i = 0; i < g.count && slot < 500; ++i, ++slot) {
            ControllerFunction& f = s.table[slot];
            // For the row starting at 251, i = 2 gives id 253 with key "FFWD" and label "Fast
            // FWD". For family 410, i = 2 keeps id 410 and sets track 2.
            f.id = g.family ? g.firstId : g.firstId + i;
            f.track = g.family ? i : 0;
            const std::vector<std::string>& keys = Names(g.keys);
            f.key = keys[g.family ? 0 : i].c_str();
            f.label = g.labels ? Names(g.labels)[g.family ? 0 : i].c_str() : f.key;
        }
    }
    for (int n = 0; n < 500; ++n) s.table[n].setup = setupIndex;
}

// A status of 0 marks an entry as unlearned, so FindLearnedMessage skips it afterwards. Ids,
// tracks, keys and labels stay, and lookups by id keep working.
void ClearFunctionTable(ControllerSetup& s) {
    for (ControllerFunction& f : s.table) {
        f.status = f.data1 = f.data2 = 0;
        f.setup = 0;
        f.alt = 0;
    }
}

// Functions outside the families are stored with track 0 and are found only with that track. The
// result points into the setup's own table, so changes through it alter the setup.
ControllerFunction* GetFunctionEntryIn(ControllerSetup& s, int32_t id, int32_t track) {
    for (int n = 1; n < kSlots; ++n)
        if (s.table[n].id == id && s.table[n].track == track) return &s.table[n];
    return nullptr;
}

ControllerFunction* GetFunctionEntry(int32_t id, int32_t track, int32_t setup) {
    // Setups count from 0 here, unlike the 1 to 4 used by SetupSwitchTarget.
    if (setup < 0 || setup > 3) return nullptr;
    return GetFunctionEntryIn(S().setups[setup], id, track);
}

// Each active setup covers a window of host tracks, and the first one that holds both the track
// and the id wins. With offset 8 and count 8 the window is 8 to 15, and host track 10 finds the
// entry with track 2. If the table has no such entry, the search goes on to the next setup.
ControllerFunction* FindFunctionForTrack(int32_t id, int32_t hostTrack) {
    PanelState& st = S();
    for (int s = 0; s < 4; ++s) {
        if (!st.options[s].active) continue;
        const int32_t off = st.options[s].trackOffset, count = st.options[s].trackCount;
        if (hostTrack < off || hostTrack > off + count - 1) continue;
        for (int n = 1; n < kSlots; ++n) {
            ControllerFunction& f = st.setups[s].table[n];
            if (f.id == id && off + f.track == hostTrack) return &f;
        }
    }
    return nullptr;
}

// Brings messages into one form so that learned and incoming ones can be compared field by field.
// Statuses outside 0x80 to 0xEF carry no channel and pass through unchanged, as do 0xA0 and 0xB0
// messages.
ShortKey NormalizeLearnedMessage(int32_t status, int32_t data1, int32_t data2) {
    ShortKey k{status, data1, data2, 0};
    if (status >= 0x80 && status <= 0xEF) {
        const int32_t c = status & 0x0F;
        switch (status & 0xF0) {
        // Note off becomes note on with value 0, keeping the channel: 0x83 turns into 0x93. Press
        // and release of a key then share status and data1.
        case 0x80: k.status = 0x90 + c; k.value = 0; break;
        // Any velocity counts as a full press, so how hard a key is struck does not affect
        // matching; 0 stays 0 because it means release.
        case 0x90: if (data2 != 0) k.value = 127; break;
        case 0xC0:
        // These messages carry a single data byte, which becomes the value, and the channel fills
        // data1: 0xC2 with 5 gives data1 2 and value 5.
        case 0xD0: k.value = data1; k.data1 = c; break;
        // The low seven bits of a pitch bend change with nearly every movement, so they are
        // dropped; value keeps the high seven.
        case 0xE0: k.data1 = 0; break;
        default: break;
        }
    }
    return k;
}

// FindLearnedMessage can return this marker in place of an entry. Test for it before dereferencing
// the result, as it points to no object.
bool IsNeedsSecond(const ControllerFunction* f) { return reinterpret_cast<intptr_t>(f) == kNeedsSecond; }

// Returns the first entry in slot order that fits, the needs-second marker, or null. Both keys
// should have gone through the same normalisation as the learned data.
ControllerFunction* FindLearnedMessage(ControllerSetup& s, const ShortKey& first, const ShortKey* second) {
    const bool bend = first.status >= 0xE0 && first.status <= 0xEF;
    for (ControllerFunction& f : s.table) {
        if (f.status == 0) continue;
        // A bend is a position on its channel, so status alone identifies it and the value is not
        // compared.
        if (bend) {
            if (f.status != first.status) continue;
        } else {
            if (f.status != first.status || f.data1 != first.data1) continue;
            // Only bits set in mask1 have to agree. With mask 0x40 and learned 127, value 65
            // matches and value 1 does not; a mask of 0 accepts every value.
            if ((static_cast<uint32_t>(first.value) & f.mask1) != (f.mask1 & static_cast<uint32_t>(f.data2))) continue;
        }
        // An entry learned as a pair stops the search when no second message is given, even if a
        // later entry would match the first alone. When the second is given but differs, the entry
        // is passed over and never matches on its first half.
        if (f.status2 > 0) {
            if (!second) return reinterpret_cast<ControllerFunction*>(kNeedsSecond);
            if (second->status == f.status2 && second->data1 == f.data1b &&
                (static_cast<uint32_t>(second->value) & f.mask2) == (f.mask2 & static_cast<uint32_t>(f.data2b)))
                return &f;
            continue;
        }
        if (!ShuttleMatches(f, first.value)) continue;
        return &f;
    }
    return nullptr;
}

// Lets one button step through several setups that share a switch message. matched and c count
// from 1, while sw starts at 0, hence the x - 1. If all four share a message and matched is 1,
// current setups 1, 2, 3 and 4 lead to 2, 3, 4 and 1. A message shared with no other setup selects
// its own setup directly.
int32_t SetupSwitchTarget(int32_t matched, int32_t c, const ShortKey* sw) {
    auto shares = [&](int x) {
        return sw[x - 1].status == sw[matched - 1].status && sw[x - 1].data1 == sw[matched - 1].data1;
    };
    switch (matched) {
    case 1:
        if (shares(2) && c < 2) return 2;
        if (shares(3) && c < 3) return 3;
        if (shares(4) && c < 4) return 4;
        return 1;
    case 2:
        if (shares(1) && c <= 1) return 2;
        if (shares(3) && c < 3) return 3;
        if (shares(4) && c < 4) return 4;
        return shares(1) ? 1 : 2;
    case 3:
        if (shares(4) && c == 3) return 4;
        if (shares(2) && c == 2) return 3;
        if (shares(1) && c > 2) return 1;
        return shares(2) ? 2 : 3;
    case 4:
        if (shares(3) && c == 3) return 4;
        if (shares(1) && c == 4) return 1;
        if (shares(2) && (c < 2 || c == 4)) return 2;
        return shares(3) ? 3 : 4;
    // An out-of-range match keeps the current setup, and sw is not read.
    default: return c;
    }
}

void HandleSetupSwitchMessage(int32_t setup, int32_t value) {
    // Reacts to the press only; a release arrives as 0 and would otherwise step a shared button a
    // second time.
    if (value != 127) return;
    PanelState& st = S();
    const int32_t next = SetupSwitchTarget(setup, st.currentSetup, st.activeRecord.switchMsg);
    st.currentSetup = next;
    SwitchSetup(next);
    // Set again so that currentSetup ends as the chosen target whatever SwitchSetup leaves in it.
    st.currentSetup = next;
}

}  // namespace qpanel
