// The object editor's MIDI rows: which tracks and channels of the MIDI source play,
// where each channel goes, transposition, program and bank, quantize and the
// controller and SysEx mutes, all written into the object's channel map.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/projects/ChangeNotify.h"
#include "engine/signal/ChannelMapFields.h"
#include "midi/MidiJobs.h"
#include "engine/memory/Pools.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// The change code passed with every NotifyObjectChanged call in these handlers.
constexpr uint32_t kChangeMidiMap = 17;

// A missing control reads as unchecked, so callers need not test for it first.
bool Checked(HWND h) { return h && pw::SendMessage(h, pw::BM_GETCHECK, 0, 0) == 1; }
void Check(HWND h, bool on) {
    if (h) pw::SendMessage(h, pw::BM_SETCHECK, on ? 1 : 0, 0);
}
// Gives -1 both for a missing list and for one with nothing selected, so callers test a single
// value.
int Selection(HWND h) { return h ? static_cast<int>(pw::SendMessage(h, pw::CB_GETCURSEL, 0, 0)) : -1; }
void Select(HWND h, int i) {
    if (h) pw::SendMessage(h, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
}
// The format must take exactly one int; text beyond 31 characters would be cut off.
std::string Print(const char* format, int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}
// A whole number in the text (leading and trailing blanks allowed); false otherwise.
bool WholeNumber(const std::string& text, long* out) {
    // strtol skips leading blanks itself and leaves end at the start when it finds no digits,
    // which is how empty text is refused. "12 " passes as 12, while "12a" fails on the character
    // left over.
    const char* p = text.c_str();
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    *out = v;
    return true;
}
// At least 1 is returned, even without a source, because OnMidiTrackNumber uses it as the upper
// bound of a clamp that starts at 1.
int32_t SourceTrackCount(const PlayListEntry* o) {
    return o && o->ple_Source ? std::max<int32_t>(1, TrackCount(o->ple_Source)) : 1;
}
}  // namespace

// While linked, an edit in one row is written to all sixteen channels. The compact template is
// always linked, since its single row stands for them all; otherwise check box 1408 decides.
bool CFadeObject::MidiLinked() const {
    if (templateId_ == kOeMidi) return true;
    return Checked(Item(1408));
}

// Refills the controls from the channel map without making one. Without a map they show the
// defaults: all tracks, every channel on, each channel to itself, no transposition, program or
// bank.
void CFadeObject::ShowMidiChannels() {
    if (templateId_ != kOeMidi && templateId_ != kOeMidiBig) return;
    // The earlier value is put back at the end instead of false, so a caller that had already
    // raised the flag finds it still raised.
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    ObjectChannelMap* m = object ? object->ple_ChannelMap : nullptr;
    // 0xFFFF stands for all tracks. Any other value is a track counted from 0 and shown from 1, so
    // stored 2 appears as 3.
    const bool allTracks = !m || cm_Track(m) == 0xFFFF;
    Check(Item(1405), allTracks);
    Check(Item(1406), !allTracks);
    SetText(1407, allTracks ? "" : Print("%d", cm_Track(m) + 1).c_str());
    if (HWND h = Item(1407)) pw::EnableWindow(h, !allTracks);
    const int rows = templateId_ == kOeMidi ? 1 : 16;
    // identity holds when each channel goes to its own number, common when all sixteen go where
    // channel 0 goes. All channels are checked, even if only one row is shown.
    bool identity = true, common = true;
    for (int ch = 0; ch < 16; ++ch) {
        const int out = m ? cm_OutChannel(m, ch) & 15 : ch;
        identity &= out == ch;
        common &= out == (m ? cm_OutChannel(m, 0) & 15 : 0);
    }
    for (int ch = 0; ch < rows; ++ch) {
        Check(Item(1501 + ch), !m || (cm_ChannelMask(m) & (1u << ch)));
        const int out = m ? cm_OutChannel(m, ch) & 15 : ch;
        // List entries 0 and 1 are not channels, so output 0 is entry 2 and output 15 is entry 17.
        int shown = out + 2;
        // The compact row sums up all channels: entry 1 if each keeps its own number, entry 11 if
        // all go to output 9, and entry 0 if they are mixed.
        if (rows == 1) shown = identity ? 1 : common ? out + 2 : 0;
        Select(Item(1101 + ch), shown);
        const int transpose = m ? cm_Transpose(m, ch) : 0;
        SetText(2101 + ch, transpose ? Print("%+d", transpose).c_str() : "0");
        const int program = m ? cm_Program(m, ch) : 255;
        // Values above 127 mean no program and show as entry 0; program 0 is entry 1.
        // OnMidiProgram does the reverse.
        Select(Item(2201 + ch), program > 127 ? 0 : program + 1);
        const int high = m ? cm_BankHigh(m, ch) : 255, low = m ? cm_BankLow(m, ch) : 255;
        SetText(2301 + ch, high > 127 ? "" : Print("%d", high).c_str());
        SetText(2401 + ch, low > 127 ? "" : Print("%d", low).c_str());
    }
    const uint8_t flags = m ? cm_Flags(m) : 0;
    Check(Item(700), flags & CM_BYPASS);
    Check(Item(587), flags & CM_MUTE_CONTROLLERS);
    Check(Item(590), flags & CM_MUTE_SYSEX);
    Check(Item(1478), !(flags & CM_RELATIVE));
    Check(Item(1479), flags & CM_RELATIVE);
    // The map holds four times the list index: stored 8 selects entry 2.
    Select(Item(1401), m ? cm_Quantize(m) / 4 : 0);
    fieldUpdate = keep;
}

void CFadeObject::OnMidiTrackChoice(bool single) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (!m) return;
    if (!single) {
        // Going back to all tracks sets no dirty bits; only narrowing to a single track below
        // does.
        cm_SetTrack(m, 0xFFFF);
    } else if (cm_Track(m) == 0xFFFF) {
        // Narrowing from all tracks starts at the first one. A track already chosen is kept.
        cm_SetTrack(m, 0);
        cm_SetDirty(m, 0xFFFF);
    }
    // Either choice switches all sixteen channels back on, dropping earlier channel checks, so the
    // rows are refilled afterwards.
    cm_SetChannelMask(m, 0xFFFF);
    ShowMidiChannels();
    NotifyObjectChanged(project, object, kChangeMidiMap);
    RestartRedrawTimer();
}

void CFadeObject::OnMidiTrackNumber() {
    // Leaving the field of an object that plays all tracks without a map of its own
    // changes nothing: no map is made for it.
    if (object && !object->ple_ChannelMap && !Checked(Item(1406))) return;
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (!m || !Exists(1407)) return;
    // The number is kept within the tracks of the MIDI source.
    const long n = std::clamp<long>(std::strtol(GetText(1407, 16).c_str(), nullptr, 10), 1, SourceTrackCount(object));
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    // The corrected number goes back into the field: with four tracks, 9 becomes 4, and 0 or text
    // without a number becomes 1.
    SetText(1407, Print("%d", static_cast<int>(n)).c_str());
    fieldUpdate = keep;
    // Leaving the field with the same track must stop here, or the mask reset below would discard
    // the user's channel checks.
    if (n == cm_Track(m) + 1) return;
    cm_SetTrack(m, static_cast<uint16_t>(n - 1));
    cm_SetDirty(m, 0xFFFF);
    cm_SetChannelMask(m, 0xFFFF);
    ShowMidiChannels();
    NotifyObjectChanged(project, object, kChangeMidiMap);
    RestartRedrawTimer();
}

void CFadeObject::OnMidiChannelCheck(int channel) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (!m) return;
    const bool on = Checked(Item(1501 + channel));
    if (MidiLinked()) {
        // The box that was clicked sets the state of every row, and the mask becomes all ones or
        // zero to match.
        for (int ch = 0; ch < 16; ++ch) Check(Item(1501 + ch), on);
        cm_SetChannelMask(m, on ? 0xFFFF : 0);
        if (!on) cm_SetDirty(m, 0xFFFF);
    } else {
        const uint16_t bit = static_cast<uint16_t>(1u << channel);
        cm_SetChannelMask(m, on ? (cm_ChannelMask(m) | bit) : (cm_ChannelMask(m) & ~bit));
        // Dirty bits go by output channel, not by row: switching off channel 2 while it is routed
        // to 9 marks 9. Switching a channel on marks nothing.
        if (!on) cm_MarkDirty(m, cm_OutChannel(m, channel));
    }
    NotifyObjectChanged(project, object, kChangeMidiMap);
    RestartRedrawTimer();
}

void CFadeObject::OnMidiOutputList(int channel) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (!m) return;
    const int s = Selection(Item(1101 + channel));
    // Entry 0 and a missing selection name no output, so the rows are refilled from the unchanged
    // routing.
    if (s <= 0) {
        ShowMidiChannels();
        return;
    }
    const bool all = s == 1;
    // Entry 1 sends the channel to its own number; from entry 2 on the output is two less, so
    // entry 11 is output 9.
    const int d = all ? channel : s - 2;
    // The old output has to be marked before it is overwritten, since afterwards the map no longer
    // tells where the channel went. An unchanged route marks nothing.
    auto route = [&](int ch, int to) {
        if (cm_OutChannel(m, ch) == to) return;
        cm_MarkDirty(m, cm_OutChannel(m, ch));
        cm_OutChannel(m, ch) = static_cast<uint8_t>(to);
    };
    route(channel, d);
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    // The edited channel comes round again in this loop, but route finds it already in place and
    // does nothing.
    if (MidiLinked()) {
        for (int ch = 0; ch < 16; ++ch) {
            route(ch, all ? ch : d);
            // The one row of the compact layout shows "all"; rows show their channel.
            Select(Item(1101 + ch), all ? (templateId_ == kOeMidi ? 1 : ch + 2) : d + 2);
        }
    } else if (all) {
        // An unlinked row does not stay on "all" but shows its own channel: row 4 moves to entry
        // 6.
        Select(Item(1101 + channel), d + 2);
    }
    fieldUpdate = keep;
    RestartRedrawTimer();
}

void CFadeObject::OnMidiTranspose(int channel) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (!m) return;
    // The limits keep the value within the int8_t it is stored in. Text without a number counts as
    // 0.
    const int v = static_cast<int>(std::clamp<long>(std::strtol(GetText(2101 + channel, 16).c_str(), nullptr, 10), -127, 127));
    const std::string text = Print("%+d", v);
    const bool linked = MidiLinked();
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    for (int ch = 0; ch < 16; ++ch) {
        if (!linked && ch != channel) continue;
        SetText(2101 + ch, text.c_str());
        cm_Transpose(m, ch) = static_cast<int8_t>(v);
        // The mark goes to the output this channel plays on, which may differ from its row.
        cm_MarkDirty(m, cm_OutChannel(m, ch));
    }
    fieldUpdate = keep;
    MarkObjectForChase(object);
    RestartRedrawTimer();
}

void CFadeObject::OnMidiProgram(int channel) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (!m) return;
    const int s = Selection(Item(2201 + channel));
    // Without a selection the map stays as it is; entry 0 is a real choice and passes.
    if (s < 0) return;
    const bool linked = MidiLinked();
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    for (int ch = 0; ch < 16; ++ch) {
        if (!linked && ch != channel) continue;
        Select(Item(2201 + ch), s);
        // Entry 0 stores 255 for no program, and entry 1 stores program 0.
        cm_Program(m, ch) = static_cast<uint8_t>(s == 0 ? 255 : s - 1);
    }
    fieldUpdate = keep;
    MarkObjectForChase(object);
    RestartRedrawTimer();
}

void CFadeObject::OnMidiBank(int channel, bool high) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    const int base = high ? 2301 : 2401;
    if (!m) return;
    long v = 0;
    // WholeNumber keeps an empty field apart from a typed 0: empty text stores 255, "0" stores
    // bank 0, and "128" is refused and clears the field.
    const bool valid = WholeNumber(GetText(base + channel, 16), &v) && v >= 0 && v <= 127;
    // Anything but a number 0..127 means no bank select.
    const std::string text = valid ? Print("%d", static_cast<int>(v)) : std::string();
    const uint8_t stored = valid ? static_cast<uint8_t>(v) : 255;
    const bool linked = MidiLinked();
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    for (int ch = 0; ch < 16; ++ch) {
        if (!linked && ch != channel) continue;
        SetText(base + ch, text.c_str());
        (high ? cm_BankHigh(m, ch) : cm_BankLow(m, ch)) = stored;
    }
    fieldUpdate = keep;
    MarkObjectForChase(object);
    RestartRedrawTimer();
}

void CFadeObject::OnMidiOption(int id) {
    if (!object) return;
    const ObjectEditorFieldHooks& hooks = GetObjectEditorFieldHooks();
    // The three commands 610, 542 and 611 return before GetObjectChannelMap is reached, so using
    // them does not give the object a map.
    if (id == 610) {
        if (hooks.extractMidiControllerCurves) hooks.extractMidiControllerCurves(project, object);
        // Shown without making a map.
        Check(Item(587), object->ple_ChannelMap && (cm_Flags(object->ple_ChannelMap) & CM_MUTE_CONTROLLERS));
        UpdateProjectWindow(project, 0);
        return;
    }
    if (id == 542) {
        if (hooks.openMidiEditor) hooks.openMidiEditor(project, object, trackIndex);
        return;
    }
    if (id == 611) {
        if (hooks.reloadMidiFile && object->ple_Source) hooks.reloadMidiFile(object->ple_Source);
        UpdateProjectWindow(project, 0);
        return;
    }
    ObjectChannelMap* m = GetObjectChannelMap(object, 1);
    if (!m) return;
    // Changes the one bit and leaves the other flags in the map as they were.
    auto setFlag = [&](uint8_t bit, bool on) { cm_Flags(m) = on ? (cm_Flags(m) | bit) : (cm_Flags(m) & ~bit); };
    switch (id) {
        case 700:
            setFlag(CM_BYPASS, Checked(Item(700)));
            MarkObjectForChase(object);
            cm_SetDirty(m, 0xFFFF);
            break;
        // A missing selection (-1) is raised to 0 before the multiplication, so it stores 0; entry
        // 3 stores 12.
        case 1401: cm_Quantize(m) = static_cast<uint8_t>(std::max(0, Selection(Item(1401))) * 4); break;
        // Both buttons of the pair read the state of 1479, so it does not matter which of them
        // sent the click.
        case 1478: case 1479: setFlag(CM_RELATIVE, Checked(Item(1479))); break;
        case 587:
            setFlag(CM_MUTE_CONTROLLERS, Checked(Item(587)));
            NotifyObjectChanged(project, object, kChangeMidiMap);
            break;
        case 590:
            setFlag(CM_MUTE_SYSEX, Checked(Item(590)));
            NotifyObjectChanged(project, object, kChangeMidiMap);
            break;
        default: return;
    }
    RestartRedrawTimer();
}

// Copies the track choice from the controls into an existing map, and does so without dirty bits,
// notification or redraw.
void CFadeObject::TakeMidiTrackFilter() {
    if (templateId_ != kOeMidi && templateId_ != kOeMidiBig) return;
    // An object without a channel map plays every track: it gets none here.
    ObjectChannelMap* m = object ? object->ple_ChannelMap : nullptr;
    if (!m) return;
    const long n = std::strtol(GetText(1407, 16).c_str(), nullptr, 10);
    // A single track needs both the button and a number above 0; otherwise all tracks are stored.
    const bool single = Checked(Item(1406)) && n > 0;
    // With n above 0 only the upper limit is needed: 9 in a source of four tracks is stored as 3.
    cm_SetTrack(m, single ? static_cast<uint16_t>(std::min<long>(n, SourceTrackCount(object)) - 1) : 0xFFFF);
}
