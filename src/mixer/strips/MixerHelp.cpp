// The mixer's help texts: built from the control's kind, its row of the mixer's
// control table and, for strip controls, the track and its sends and output.
#include "mixer/strips/MixerHelp.h"

#include <cmath>
#include <cstdio>

#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/MixerWindow.h"
#include "mixer/TransportConsole.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/strips/StripLevels.h"
#include "storage/project/SendLists.h"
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

// `format` with its "%d" replaced by `number` and its "%s" by `name`.
std::string FillHelp(std::string format, int32_t number, const std::string& name) {
    if (size_t at = format.find("%d"); at != std::string::npos) format.replace(at, 2, std::to_string(number));
    if (size_t at = format.find("%s"); at != std::string::npos) format.replace(at, 2, name);
    return format;
}

// The name of the device a track plays on: its bus's name when routed to one.
std::string OutputNameOf(ProjektInfo* pi, SampleInfo* track) {
    if (track->si_BusFlags & 0x1u) {
        SampleInfo* bus = GetStripTrack(pi, track->si_OutputTarget);
        return bus ? bus->si_TrackName : "";
    }
    char name[128] = "";
    const char* n = GetAudioOutDeviceName(track->si_OutputDevice, name, sizeof name, 0);
    return n ? n : name;
}

// A slider's value in the units its row names: the units its in-place edit shows.
double HelpDisplayValue(SctrlControl* c) {
    if (c->groupId == kVolumeFader || c->groupId == kMasterVolumeFader)
        return FaderPositionToDb(c->value, MixerFaderMinDb());
    if (c->groupId == kAuxKnob) return c->value <= 0 ? -100.0 : 20.0 * std::log10(2.0 * c->value);  // 0.5 is 0 dB
    if (c->groupId == kEqFreqKnob) return EqKnobFrequency(c->value);
    if (c->groupId == kGainFader) return TrimPositionToDb(c->value);
    if (c->groupId == kPanKnob) return PanPositionToDb(c->value);
    if (c->toOwner) return c->toOwner(c, c->value);
    return c->value;
}
}  // namespace

std::string BuildControlHelpText(ProjektInfo* pi, SctrlControl* c) {
    if (!c) return "";
    SctrlWindow* w = SctrlWindowOfControl(c->root);
    // The window's tables in turn: the mixer's and its strips', then the transport's
    // when the skin puts the transport's controls in the mixer.
    const SkinNameTable* table = nullptr;
    int32_t row = 0;
    for (int32_t i = 0; w && i < 3 && !row; ++i) {
        if (!w->tables[i] || (i == 2 && !GetSkinMixerGeometry().transport)) continue;
        table = w->tables[i];
        row = SkinTableIndexById(table, c->groupId);
    }
    // The snapshot buttons, their name fields and the view slot buttons say how a
    // click, a Shift+click and a right click use them: their help as it stands.
    if (row && (c->groupId == kSnapshotButton || c->groupId == kSnapshotName || c->groupId == kSnapshotScreen)) {
        const std::string help = HelpResText(table[row].tooltipStringId);
        if (!help.empty()) return help;
    }
    const char* kind = HelpKindName(c->kind);
    if (!kind) return "";
    if (!row) return kind;
    const SkinNameTable& r = table[row];
    std::string text = kind;
    SampleInfo* track = nullptr;
    if (c->channel != 0xffff && c->channel >= 0) {
        track = GetStripTrack(pi, c->channel);
        char head[64];
        std::snprintf(head, sizeof head, "%s", FillHelp(LoadResString(747, "Track %d "), (c->channel & ~0xF000) + 1, "").c_str());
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
            // The send of the strip's own channel (an extra channel's strip: that channel's).
            bool pre = false;
            int32_t target = -1;
            if (MixChannel* mc = track ? GetStripChannel(pi, c->channel, nullptr) : nullptr) {
                if (const SendEntry* e = SendEntryAt(mc->mc_Sends, c->column)) {
                    target = e->se_Target;
                    pre = (e->se_Flags & kSendEntryPreFader) != 0;
                }
            }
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
            text += " -> ";
            text += track ? OutputNameOf(pi, track) : std::string("no actSI");
            if (!HelpResText(r.tooltipStringId).empty()) text += "\n\n" + HelpResText(r.tooltipStringId);
            break;
        }
        case kTrackInfoButton:
        case kTrackInfo2Button:
            text += ": ";
            if (track) text += track->si_TrackName;
            text += "\n\n" + HelpResText(897);
            break;
        case kTrackInputButton:
        case kTrackInput2Button: {
            // The record help of an audio or a MIDI track, its first line, with the
            // track's number and input device.
            if (!track) break;
            const bool midi = (track->si_Flags & SF_MIDI) || (track->si_TrackFlags & TF_MIDI);
            std::string line = HelpResText(midi ? 646 : 641);
            line = line.substr(0, line.find('\n'));
            char device[128] = "";
            if (midi) {
                FormatStripInputLabel(track, device, sizeof device);
            } else if (const char* n = GetAudioInDeviceName(track->si_InputDevice, device, sizeof device, 0); n && n != device) {
                std::snprintf(device, sizeof device, "%s", n);
            }
            text += FillHelp(line, (c->channel & ~0xF000) + 1, device).substr(0, 200);
            break;
        }
        case kMuteButton: {
            const std::string help = HelpResText(r.tooltipStringId);
            if (track && help.find("%d") != std::string::npos && help.find("%s") != std::string::npos)
                text += FillHelp(help, (c->channel & ~0xF000) + 1, OutputNameOf(pi, track));
            else
                text += help.empty() ? r.tooltip : help;
            break;
        }
        case kSoloButton: {
            const std::string help = HelpResText(r.tooltipStringId);
            text += track ? FillHelp(help, (c->channel & ~0xF000) + 1, "") : help;
            break;
        }
        case kMasterDestination: {
            char name[128] = "";
            const char* n = GetAudioOutDeviceName(MasterBusOf(pi).bus_Output, name, sizeof name, 0);
            text += std::string("Master -> ") + (n ? n : name) + "\n\n" + HelpResText(899) + HelpResText(r.tooltipStringId);
            break;
        }
        case kMasterPluginSlot:
        case kMasterPluginSlotMenu: {
            // The slot's number in place of the help's "%s".
            std::string help = HelpResText(r.tooltipStringId);
            if (help.empty()) help = r.tooltip;
            if (size_t at = help.find("%s"); at != std::string::npos) help.replace(at, 2, std::to_string(c->column + 1));
            text += help;
            break;
        }
        default: {
            // The row's help (its string, else its tooltip) with the control's value text
            // in place of its "%s".
            std::string help = HelpResText(r.tooltipStringId);
            if (help.empty()) help = r.tooltip;
            if (size_t at = help.find("%s"); at != std::string::npos) {
                char value[64] = "";
                if (c->formatValue) c->formatValue(c, c->value, value);
                help.replace(at, 2, value);
            }
            text += help;
            break;
        }
    }
    static const char* const kBands[4] = {"Low", "MidLow", "High", "MidHigh"};
    const int32_t id = c->groupId;
    if ((id == kEqKnob || id == kMasterEqKnob || id == kMasterEqFreqKnob) && c->column >= 0 && c->column < 4) {
        text += std::string(" (") + kBands[c->column] + ")";
    } else if (id == kSurroundEqKnob && c->column >= 0) {
        // The speaker of the column and the band.
        static const char* const kSpeakers[8] = {"FL", "C", "FR", "RL", "RR", "LFE", "", ""};
        text += std::string(" (") + kSpeakers[c->column % 8] + " " + kBands[std::min(c->column / 8, 3)] + ")";
    } else if (id == kSurroundDirxButton && c->column >= 0 && c->column < 4) {
        static const char* const kGroups[4] = {" front left+right", " rear left+right", " LFE", " front center"};
        text += kGroups[c->column];
        if (!HelpResText(902).empty()) text += "\n\n" + HelpResText(902);
    } else if (id == kMasterPluginSlot || id == kMasterPluginSlotMenu || id == 202 || id == 272) {
        // No column suffix (the slots carry their number in their help).
    } else if (r.columns > 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " (%d)", c->column + 1);
        text += suffix;
    }
    if (id == kMasterAuxDirxButton)
        text += "\n\nDirectX effects do not exist on Linux: the switch shows the project's setting and cannot be "
                "changed here.";
    return text;
}

std::string SkinnedWindowHelpText(int32_t key) {
    SctrlWindow* w = SctrlWindowByKey(key);
    if (!w || !w->root || !w->root->rf || !w->root->rf->hover) return "";
    SctrlControl* c = w->root->rf->hover;
    if (key == 1) return BuildControlHelpText(GetMixerProject(), c);
    if (key == 2) return TransportTooltipText(c);  // the Transport Console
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
