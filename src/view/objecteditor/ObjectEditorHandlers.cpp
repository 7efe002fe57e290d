// The object editor's routing of control notifications and private messages to
// the field and command handlers: time, loop, nudge and file fields act when the
// user leaves them, fade lengths on every change, buttons when clicked, knobs by
// message 1247 and the time format of all time fields by message 1168.
#include "ui/time/SmpteEdit.h"
#include "ui/custom/SmallControls.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"

namespace pw = plat::win;

// The hook set is built on the first call and then shared: a hook stored through the returned
// reference is what OnMidiOption later finds. It tests each hook before calling it, so an unset
// one is skipped.
ObjectEditorFieldHooks& GetObjectEditorFieldHooks() {
    static ObjectEditorFieldHooks hooks;
    return hooks;
}

// The result tells the caller whether this id and code pair was taken here. Without an object
// nothing is taken, so the handlers below start with one present.
bool CFadeObject::RouteFieldCommand(int id, int code, HWND) {
    if (!object) return false;
    // The MIDI ids count only under these two templates; under any other, the same id is reported
    // as not handled.
    const bool midi = templateId_ == kOeMidi || templateId_ == kOeMidiBig;
    if (code == pw::EN_KILLFOCUS) {
        switch (id) {
            case 681: OnStartField(); return true;
            case 682: OnLengthField(); return true;
            case 683: OnEndField(); return true;
            case 4204: OnWaveStartField(); return true;
            // The three loop ids become field indexes 0 to 2, so 685 reaches OnLoopField as 1.
            case 684: case 685: case 686: OnLoopField(id - 684); return true;
            case 726: OnNudgeField(); return true;
            case 4205: OnSourceFileField(); return true;
            case 1010: OnVolumeEdit(); return true;
            case 357: OnEqEdit(0); return true;
            case 358: OnEqEdit(1); return true;
            case 232: OnEqEdit(2); return true;
            case 359: OnEqEdit(3); return true;
            case 360: OnRatioEdit(); return true;
            case 1407: if (midi) OnMidiTrackNumber(); return midi;
            default: break;
        }
        // Each MIDI column has sixteen consecutive ids, one per channel: 2105 becomes channel 4.
        // The comma form calls the handler and then returns true.
        if (midi && id >= 2101 && id <= 2116) return OnMidiTranspose(id - 2101), true;
        if (midi && id >= 2301 && id <= 2316) return OnMidiBank(id - 2301, true), true;
        if (midi && id >= 2401 && id <= 2416) return OnMidiBank(id - 2401, false), true;
        return false;
    }
    if (code == pw::EN_CHANGE) {
        switch (id) {
            case 156: OnFadeLengthField(0); return true;
            case 154: OnFadeLengthField(1); return true;
            // These act when the user leaves them.
            case 1010: case 357: case 358: case 232: case 359: case 360: return true;
            default: return false;
        }
    }
    // Without a MIDI template a list change falls through to the BN_CLICKED test below and is not
    // handled.
    if (code == pw::CBN_SELCHANGE && midi) {
        if (id >= 1101 && id <= 1116) return OnMidiOutputList(id - 1101), true;
        if (id >= 2201 && id <= 2216) return OnMidiProgram(id - 2201), true;
        if (id == 1401) return OnMidiOption(id), true;
        return false;
    }
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case 200: OnVolumeReset(); return true;
        case 3: OnColourButton(false); return true;
        case 4: OnColourButton(true); return true;
        case 101: OnPlayStop(); return true;
        case 116: OnPlaySolo(); return true;
        case 906: OnFreeze(); return true;
        case 304: OnLoopCheck(); return true;
        case 4382: OnNormalize(); return true;
        default: break;
    }
    // The buttons above work under every template; those from here on need a MIDI one.
    if (!midi) return false;
    switch (id) {
        case 1405: OnMidiTrackChoice(false); return true;
        case 1406: OnMidiTrackChoice(true); return true;
        case 700: case 1478: case 1479: case 587: case 590: case 610: case 542: case 611: OnMidiOption(id); return true;
        case 1408: ShowMidiChannels(); return true;
        default: break;
    }
    if (id >= 1501 && id <= 1516) return OnMidiChannelCheck(id - 1501), true;
    return false;
}

// The result is written only for the two messages handled here; on false the caller's value is
// untouched.
bool CFadeObject::RouteFieldMessage(UINT msg, WPARAM w, LPARAM l, intptr_t* result) {
    switch (msg) {
        case kMsgVekKnobChanged:
            *result = 0;
            // The redraw timer is restarted here only when OnKnobPosition returns false. The
            // message counts as handled either way.
            if (!OnKnobPosition(static_cast<int>(w), static_cast<int>(l))) RestartRedrawTimer();
            return true;
        case WM_SMPTE_FORMAT_CHANGED:
            *result = 0;
            OnTimeFormat(static_cast<int32_t>(w));
            return true;
        default: return false;
    }
}
