// The mixer's help texts: built from the control's kind, its row of the mixer's
// control table and, for strip controls, the track and its sends and output.
#include "mixer/strips/MixerHelp.h"

#include <cmath>
#include <cstdio>

#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/strips/StripLevels.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"

namespace {
const char* HelpKindName(int32_t kind) {
    switch (kind) {
        case SK_BUTTON: return "Button";
        case SK_FADER: return "Fader";
        case SK_HFADER: return "HFader";
        case SK_KNOB: return "Knob";
        case SK_SCROLLBAR: return "Scrollbar";
        case SK_SURPAN: return "Surround Pan Display";
        case SK_MASTEREQ: return "Master Equalizer";
        default: return nullptr;
    }
}

std::string HelpResText(int32_t id) {
    const char* s = id ? LoadResString(id, "") : "";
    return s ? s : "";
}

// A slider's value in the units its row names.
double HelpDisplayValue(const SctrlControl* c) {
    if (c->groupId == kVolumeFader || c->groupId == kMasterVolumeFader)
        return FaderPositionToDb(c->value, MixerFaderMinDb());
    if (c->groupId == kAuxKnob) return c->value <= 0 ? -100.0 : 20.0 * std::log10(2.0 * c->value);  // 0.5 is 0 dB
    return c->value;
}
}  // namespace

std::string BuildControlHelpText(ProjektInfo* pi, SctrlControl* c) {
    const char* kind = c ? HelpKindName(c->kind) : nullptr;
    if (!kind) return "";
    SctrlWindow* w = SctrlWindowOfControl(c->root);
    const SkinNameTable* table = w ? w->tables[0] : nullptr;
    const int32_t row = table ? SkinTableIndexById(table, c->groupId) : 0;
    if (!row) return kind;
    const SkinNameTable& r = table[row];
    std::string text = kind;
    SampleInfo* track = nullptr;
    if (c->channel != 0xffff && c->channel >= 0) {
        track = GetStripTrack(pi, c->channel);
        char head[64];
        std::snprintf(head, sizeof head, "Track %d ", (c->channel & ~0xF000) + 1);
        text = std::string(head) + " ";
        if (SctrlIsSlider(c)) {
            char value[64];
            std::snprintf(value, sizeof value, ": %.3lf ", HelpDisplayValue(c));
            text += value;
            text += r.unit;
        }
    }
    switch (c->groupId) {
        case kAuxKnob:
        case kAuxDestButton: {
            bool pre = false;
            const int32_t target = track ? GetTrackSend(pi, track, c->column, &pre) : -1;
            SampleInfo* bus = target >= 0 ? GetStripTrack(pi, target) : nullptr;
            if (!bus) {
                text += " no AUX";
                break;
            }
            char level[32] = "";
            if (SctrlControl* knob = FindMixerControl(pi, kAuxKnob, c->channel, c->column))
                FormatSendKnobText(knob->value, level, sizeof level);
            text += level;
            text += " -> ";
            text += bus->si_TrackName;
            if (pre) text += " (Pre)";
            if (!HelpResText(902).empty()) text += "\n\n" + HelpResText(902);
            return text;  // the sends take no column suffix
        }
        case kTrackOutputButton: {
            char out[64] = "no actSI";
            int32_t look = 0;
            bool inactive = false;
            if (track) FormatStripOutputLabel(pi, track, out, sizeof out, &look, &inactive);
            text += " -> ";
            text += out;
            if (!HelpResText(r.tooltipStringId).empty()) text += "\n\n" + HelpResText(r.tooltipStringId);
            break;
        }
        case kTrackInfoButton:
        case kTrackInfo2Button:
            text += ": ";
            if (track) text += track->si_TrackName;
            break;
        default: {
            const std::string help = HelpResText(r.tooltipStringId);
            text += help.empty() ? r.tooltip : help;
            break;
        }
    }
    if (c->groupId == kEqKnob && c->column >= 0 && c->column < 4) {
        static const char* const kBands[4] = {"Low", "MidLow", "High", "MidHigh"};
        text += std::string(" (") + kBands[c->column] + ")";
    } else if (r.columns > 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " (%d)", c->column + 1);
        text += suffix;
    }
    return text;
}

std::string SkinnedWindowHelpText(int32_t key) {
    SctrlWindow* w = SctrlWindowByKey(key);
    if (!w || !w->root || !w->root->rf || !w->root->rf->hover) return "";
    SctrlControl* c = w->root->rf->hover;
    if (key == 1) return BuildControlHelpText(GetMixerProject(), c);
    std::string text;
    SctrlControl* remembered = c;
    return SctrlGetTooltipText(w, &remembered, &text) ? text : "";
}

bool QuerySkinnedWindowHelp(int32_t key, bool forWindow, std::string* text) {
    static const SctrlControl* lastSeen = nullptr;  // compared only, never followed
    SctrlWindow* w = SctrlWindowByKey(key);
    const SctrlControl* hover = w && w->root && w->root->rf ? w->root->rf->hover : nullptr;
    if (!forWindow && hover != lastSeen) {
        lastSeen = hover;
        return false;
    }
    const std::string help = SkinnedWindowHelpText(key);
    if (text) *text = help;
    return !help.empty();
}
