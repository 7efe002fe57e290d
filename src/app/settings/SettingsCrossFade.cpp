// Default crossfades and the editors' settings.
#include "app/settings/SettingsCrossFade.h"

#include <cstdio>

#include "app/settings/SettingsIo.h"

using namespace settings_io;

namespace {

// Moves the default crossfades and the editors' keys between a settings record and an ini file.
// CrossFadeKeys, PrefsKeys and EditorKeys list the keys with their defaults once, and the Io
// object passed in decides the direction: a load fills the first record, a save writes values of
// the first that differ from the second. The public functions choose the file, the section and the
// two records. InitCrossFadeDefaults needs Flags2 already in the record, because a crossfade
// default depends on it.
constexpr size_t kCurveFile = 29;

// Number 3 gives "CrossFade03" and 12 gives "CrossFade12"; 0 and negative numbers share the plain
// section.
std::string CrossFadeSection(int number) {
    if (number <= 0) return "CrossFade";
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", "CrossFade", number);
    return name;
}

// Both directions of one default crossfade; `fl` kAlways writes every key.
void CrossFadeKeys(Io& io, const char* sec, CrossFadeSettings& c, const CrossFadeSettings& o, int32_t flagsDefault,
                   unsigned fl) {
    io.LongString(sec, "TrackNumber", c.cfs_TrackNumber, o.cfs_TrackNumber, "0", fl);
    io.LongString(sec, "TrackOffset", c.cfs_TrackOffset, o.cfs_TrackOffset, "0", fl);
    io.LongString(sec, "CrossFadeTime", c.cfs_InTime, o.cfs_InTime, "35", fl);
    // A missing fade-out time takes the fade-in time just read.
    const std::string inTime = FormatProfileLong(c.cfs_InTime);
    // CrossFadeTime must be read before this: a file with CrossFadeTime=50 and no CrossFadeOutTime
    // loads 50 for both, and a file with neither key loads 35 for both.
    io.LongString(sec, "CrossFadeOutTime", c.cfs_OutTime, o.cfs_OutTime, inTime.c_str(), fl);
    io.LongString(sec, "CrossFadeOffset", c.cfs_Offset, o.cfs_Offset, "0", fl);
    io.Short(sec, "CrossFadeLinLogIn", c.cfs_InShape, o.cfs_InShape, 0, fl);
    io.Short(sec, "CrossFadeLinLogOut", c.cfs_OutShape, o.cfs_OutShape, 0, fl);
    io.Int(sec, "CrossFadeInFlags", c.cfs_InFlags, o.cfs_InFlags, 0u, fl);
    io.Int(sec, "CrossFadeOutFlags", c.cfs_OutFlags, o.cfs_OutFlags, 0u, fl);
    io.RealText(sec, "InRatio", c.cfs_InRatio, o.cfs_InRatio, "0.0", fl);
    io.RealText(sec, "OutRatio", c.cfs_OutRatio, o.cfs_OutRatio, "0.0", fl);
    io.IntText(sec, "CrossFadeFlags", c.cfs_Flags, o.cfs_Flags, static_cast<uint32_t>(flagsDefault), fl);
    // Names are cut to 29 characters at the load, and a save compares only that length, so a
    // difference beyond it is no change.
    io.String(sec, "CrossFadeInCurveFile", c.cfs_InCurveFile, o.cfs_InCurveFile, "", kCurveFile, fl);
    io.String(sec, "CrossFadeOutCurveFile", c.cfs_OutCurveFile, o.cfs_OutCurveFile, "", kCurveFile, fl);
}

// Expects locals io, s and o and pastes the member into both records, so an indexed member such as
// MidiCurveSlotId[i] works too. The trailing arguments are the default and, where needed, the key
// flags; without flags a save writes only a changed value.
#define K(fn, sec, key, m, ...) io.fn(sec, key, s.m, o.m, __VA_ARGS__)

void PrefsKeys(Io& io, SettingsRecord& s, const SettingsRecord& o) {
    constexpr const char* C = "CrossFadePrefs";
    K(RealText, C, "CrossFadePrefStep1", CrossFadePrefStep1, "1");
    K(RealText, C, "CrossFadePrefStep2", CrossFadePrefStep2, "10");
    K(RealText, C, "CrossFadePrefStep3", CrossFadePrefStep3, "100");
    K(LongString, C, "CrossFadePrefHZoom", CrossFadePrefHZoom, "30");
    K(RealText, C, "CrossFadePrefAbsHZoom", CrossFadePrefAbsHZoom, "10");
    K(LongString, C, "CrossFadePrefHMinZoom", CrossFadePrefHMinZoom, "5");
    K(LongString, C, "CrossFadePrefHMaxZoom", CrossFadePrefHMaxZoom, "70");
    K(LongString, C, "CrossFadePrefMoveMode", CrossFadePrefMoveMode, "0");
    K(LongString, C, "CrossFadePrefRippleMode", CrossFadePrefRippleMode, "2");
    K(LongString, C, "CrossFadePrefFlags", CrossFadePrefFlags, "13");
}

void EditorKeys(Io& io, SettingsRecord& s, const SettingsRecord& o) {
    constexpr const char* M = "Midi";
    K(Int, M, "StartQuant", StartQuant, 1536);
    K(Int, M, "LengthQuant", LengthQuant, 0);
    K(Int, M, "MidiDialogLeft", MidiDialogLeft, 0);
    K(Int, M, "MidiDialogTop", MidiDialogTop, 0);
    K(Int, M, "MidiDialogRight", MidiDialogRight, 1);
    K(Int, M, "MidiDialogBottom", MidiDialogBottom, 1);
    K(Int, M, "MidiDialogMaximized", MidiDialogMaximized, 0);
    K(Int, M, "MidiEditorRadix", MidiEditorRadix, 6);
    K(Real, M, "QuantStrength", QuantStrength, 1.0);
    K(Real, M, "QuantSwing", QuantSwing, 0.5);
    K(Real, M, "QuantWindow", QuantWindow, 1.0);
    K(Real, M, "QuantOffset", QuantOffset, 0.0);
    // A byte read as an int and written as a real ("3.000000" reads back as 3).
    if (io.load) {
        // Only the low eight bits are kept, so 300 in the file loads as 44.
        s.QuantNTole = static_cast<uint8_t>(io.App().GetProfileInt(M, "QuantNTole", 0, io.File()));
    } else if (s.QuantNTole != o.QuantNTole) {
        io.App().WriteProfileStringEx(M, "QuantNTole", FormatProfileDouble(s.QuantNTole).c_str(), io.File());
    }
    K(Int, M, "DefOnVelocity", DefOnVelocity, 64);
    K(Int, M, "DefOffRelease", DefOffRelease, 64);
    K(IntText, M, "MidiEditorFlags", MidiEditorFlags, 0x781);
    K(Int, M, "MidiEditorNoteLength", MidiEditorNoteLength, 4);
    K(Int, M, "MidiEditorTool", MidiEditorTool, 0);
    K(Int, M, "MidiCurveTool", MidiCurveTool, 0);
    static constexpr int32_t kSlotIds[4] = {0, 1, 4, 77};
    // Must hold the longest key built below, AdvPitchShifter_rcAPSWindowBottom: 33 characters and
    // the terminator.
    char key[40];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "MidiCurveSlotId%d", i);
        K(Int, M, key, MidiCurveSlotId[i], kSlotIds[i]);
        std::snprintf(key, sizeof key, "MidiCurveSlotState%d", i);
        K(Int, M, key, MidiCurveSlotState[i], i == 0 ? 1 : 0);
    }
    K(Real, M, "MidiEditorYZoom", MidiEditorYZoom, 49.0);
    K(Real, M, "MidiDrumEditorYZoom", MidiDrumEditorYZoom, 13.0);
    if (io.load) {
        // Below the lower limit becomes the lower limit, above 127 becomes 127.
        if (!(s.MidiEditorYZoom >= 13.0)) s.MidiEditorYZoom = 13.0;
        if (s.MidiEditorYZoom > 127.0) s.MidiEditorYZoom = 127.0;
        // The negated >= also catches a NaN, for which both < and > are false. A zoom of 0.5
        // becomes 2 and one of 200 becomes 127.
        if (!(s.MidiDrumEditorYZoom >= 2.0)) s.MidiDrumEditorYZoom = 2.0;
        if (s.MidiDrumEditorYZoom > 127.0) s.MidiDrumEditorYZoom = 127.0;
    }

    constexpr const char* A = "AdvPitchShifter";
    K(Int, A, "AdvPitchShifter_bDockVIP", AdvPitchShifter_bDockVIP, 0);
    K(Int, A, "AdvPitchShifter_bSyncVIP", AdvPitchShifter_bSyncVIP, 0);
    K(Int, A, "AdvPitchShifter_bObjectZoom", AdvPitchShifter_bObjectZoom, 1);
    K(Int, A, "AdvPitchShifter_bShowXGrid", AdvPitchShifter_bShowXGrid, 1);
    static constexpr const char* kEdges[4] = {"Left", "Top", "Right", "Bottom"};
    // Same order as kEdges: index 2 is Right with default 1. Both windows below share the two
    // tables.
    static constexpr int32_t kEdgeDefaults[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "AdvPitchShifter_rcAPSWindow%s", kEdges[i]);
        K(Int, A, key, AdvPitchShifter_rcAPSWindow[i], kEdgeDefaults[i]);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "AdvPitchShifter_rcVIPWindow%s", kEdges[i]);
        K(Int, A, key, AdvPitchShifter_rcVIPWindow[i], kEdgeDefaults[i]);
    }
    K(Real, "PitchAndFamily", "StandardPitch", StandardPitch, 440.0);
}

#undef K

}  // namespace

void LoadCrossFadeSettings(CQor4App& app, CrossFadeSettings& cf, const char* file, const SettingsRecord* settings,
                           int number) {
    Io io(true, app, file);
    const std::string sec = CrossFadeSection(number);
    // The condition is the whole && expression, so null settings give 0. This is only a default: a
    // CrossFadeFlags key in the file wins.
    const int32_t flagsDefault = settings && (settings->Flags2 & 0x4000000) ? 1 : 0;
    CrossFadeKeys(io, sec.c_str(), cf, cf, flagsDefault, 0);
}

void SaveCrossFadeSettings(CQor4App& app, const CrossFadeSettings& cf, const char* file,
                           const CrossFadeSettings* compare, int number) {
    Io io(false, app, file);
    const std::string sec = CrossFadeSection(number);
    // The key table takes a non-const record because a load writes to it, hence the copy.
    CrossFadeSettings c = cf;
    // Without compare the values are set against themselves and show no change, so kAlways is what
    // gets each key written.
    CrossFadeKeys(io, sec.c_str(), c, compare ? *compare : cf, 0, compare ? 0u : unsigned{kAlways});
}

void InitCrossFadeDefaults(CQor4App& app, SettingsRecord& s) {
    s.CrossFadeWord = 0;
    CrossFadeSettings& first = s.CrossFades[0];
    // CrossFadeKeys reads the curve file names but not the curves, so old curves would outlive the
    // load without this.
    first.cfs_InCurve.clear();
    first.cfs_OutCurve.clear();
    LoadCrossFadeSettings(app, first, nullptr, &s, 0);
    for (int i = 1; i < 5; ++i) {
        CrossFadeSettings& c = s.CrossFades[i];
        c = first;
        c.cfs_InCurve.clear();
        c.cfs_OutCurve.clear();
        // With a time of 35, records 1 and 2 get 70 while 3 and 4 keep 35. A time of 1610612736
        // wraps to -1073741824.
        if (i == 1 || i == 2) {
            // Doubled with 32-bit wrap-around, as hand-edited huge times would give.
            c.cfs_InTime = static_cast<int32_t>(static_cast<uint32_t>(c.cfs_InTime) * 2u);
            c.cfs_OutTime = static_cast<int32_t>(static_cast<uint32_t>(c.cfs_OutTime) * 2u);
        } else if (i == 4) {
            c.cfs_InShape = c.cfs_OutShape = 0;
            c.cfs_InFlags &= ~1u;
            c.cfs_OutFlags &= ~1u;
            c.cfs_Flags &= ~1u;
        }
    }
}

void LoadCrossFadePrefs(CQor4App& app, SettingsRecord& s) {
    Io io(true, app);
    PrefsKeys(io, s, s);
}

void LoadEditorSettings(CQor4App& app, SettingsRecord& s) {
    Io io(true, app);
    EditorKeys(io, s, s);
}

void SaveCrossFadeAndEditorSettings(CQor4App& app, const SettingsRecord& s, const SettingsRecord& asLoaded) {
    // Only record 0 is written, since InitCrossFadeDefaults derives the other four from it.
    SaveCrossFadeSettings(app, s.CrossFades[0], nullptr, &asLoaded.CrossFades[0], 0);
    Io io(false, app);
    SettingsRecord copy = s;
    PrefsKeys(io, copy, asLoaded);
    EditorKeys(io, copy, asLoaded);
}
