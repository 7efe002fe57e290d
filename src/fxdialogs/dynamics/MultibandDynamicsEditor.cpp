// The multiband dynamics editor: the band values with their limits and linking, the
// band faders, the crossover graph and its handles, the characteristics, ".mdy"
// presets, the band layout, output, look-ahead, meters, transport and closing, and
// the editor entry of the effect's engine.
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "DSP/dynamics/Compr.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/BandGraph.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DialogText.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "mixer/MixerWindow.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/input/BK_CombiFader.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// The band values as OnInitDialog found them, which the preset list's entry with resource text 221
// brings back in ApplyPresetSelection. This is one record for the whole program, so it holds the
// values of the editor that was set up last; the matching crossover values lie in `rec_->opening`
// of the engine's own records.
MultibandOpeningValuesRecord MultibandOpeningValues;
// The list entry chosen last. It outlives the dialog, so the next FillPresetList selects and
// applies it again; a preset from another folder and the opening values are both kept as 0.
int32_t MultibandPresetIndex = 0;
std::string MultibandLoadFolder, MultibandSaveFolder, MultibandOtherPresetPath;

namespace {

constexpr uint32_t kMbOptionBit = 0x100000;
constexpr uintptr_t kMbTimer = 1;
constexpr int kMbPresetList = 499, kMbSave = 191, kMbLoad = 190, kMbDelete = 194;
// The four-element control tables are indexed by band number minus one, while the effect and the
// methods of the dialog count bands from 1.
constexpr int kMbBandButton[4] = {474, 475, 476, 477};
constexpr int kMbCopy = 492, kMbField = 507, kMbTransfer = 508;
constexpr int kMbDbLog = 311, kMbDbLin = 309, kMbFreqLin = 312, kMbFreqLog = 313;
constexpr int kMbCutoff[3] = {4511, 4513, 4515};
constexpr int kMbCutoffText[3] = {4508, 4512, 4514}, kMbCutoffUnit[3] = {4509, 4510, 4516};
constexpr int kMbBands = 4507, kMbQuality = 4528, kMbLink = 491, kMbLookAhead = 493, kMbPrevLen = 4031;
constexpr int kMbBypassDyn = 489, kMbBypassAll = 301;
constexpr int kMbOutFader = 767, kMbOutEdit = 1010, kMbLimiter = 518, kMbLimiterEdit = 517;
constexpr int kMbInOut = 2417, kMbReduction = 1038, kMbReset = 236, kMbPlay = 189, kMbPreview = 498;
constexpr int kMbExtOptions = 4144, kMbHelp = 57670;
// The buttons kept off the visible area of the older layout: band buttons, band counts
// ("FilterType" 4, 1, 2, 3), band separations ("Quality" 1 to 4), the mute channels,
// the linked bands' "Reset", and command 310 (the band displays drawn again).
constexpr int kMbHiddenBandButton[4] = {955, 958, 959, 960};
// Button i sets "FilterType" to code i. Codes 1 to 3 are the number of crossovers, so they give
// two, three and four bands; code 4 stands for a single band without a crossover.
constexpr int kMbCountButton[4] = {486, 478, 487, 488}, kMbCountCode[4] = {4, 1, 2, 3};
constexpr int kMbQualityButton[4] = {468, 469, 470, 490};
constexpr int kMbMute1 = 472, kMbMute2 = 473, kMbSyncLinked = 308, kMbRedrawDisplays = 310;
// One line per value row in the order of MbRowName, one column per band. The first column also
// identifies a row between two openings of the editor: EndEditor stores that id and OnInitDialog
// looks it up.
constexpr int kMbEdit[kMbRows][4] = {{496, 497, 500, 501}, {274, 1871, 1872, 289}, {271, 288, 290, 291},
                                     {283, 292, 293, 294}, {286, 295, 296, 297}, {277, 298, 299, 300}};
constexpr int kMbRowLabel[kMbRows] = {930, 4518, 4519, 4521, 4523, 2929};
constexpr int kMbSlash[4] = {142, 148, 143, 145}, kMbSolo[4] = {4526, 4527, 4533, 4534};
constexpr int kMbMode[4] = {935, 947, 948, 950}, kMbFader[4] = {4529, 4530, 4531, 4532};
constexpr const char* kMbSection = "MultiDynamics";

// The six characteristics: center, ratio, threshold, thresgain, attack, release, typ.
struct MbCharacteristic {
    // The text is the same as the mode box's entry at this index, which OnInitDialog fills from
    // its own list.
    const char* name;
    // Mind the names, which follow the effect's parameters: `center` is the level the dialog shows
    // as the threshold, and `threshold` is the gate level. The preset file uses the dialog's words
    // instead.
    float center, ratio, threshold, thresgain, attack, release, typ;
};
// The index in this table is the index in the mode boxes, and `typ` is the code the effect keeps.
// Entry 3, "Gate", has code 4, for example. A change of the order has to be repeated in
// MbListIndexOfTyp and in the texts OnInitDialog fills in.
constexpr MbCharacteristic kMbCharacteristics[6] = {
    {"Compr. Max", -6, 2, -100, 100, 20, 100, 1}, {"Compressor", -20, 2, -100, 100, 20, 100, 7},
    {"Expander", -10, 4, -100, 100, 20, 100, 2},  {"Gate", 0, 1, -40, 0, 50, 50, 4},
    {"Limiter 100", -12, 10, -100, 100, 20, 100, 5}, {"Limiter", -12, 10, -100, 100, 20, 100, 3}};

// The list entry of a characteristic code, -1 for one without an entry.
int MbListIndexOfTyp(int32_t typ) {
    // The inverse of the table's last column. Code 6, which a preset file can hold, has no entry
    // and gives -1; ExchangeBandMode then leaves the selection of the box alone.
    switch (typ) {
        case 1: return 0;
        case 7: return 1;
        case 2: return 2;
        case 4: return 3;
        case 5: return 4;
        case 3: return 5;
        default: return -1;
    }
}

std::string MbFormat(const char* fmt, double v) {
    char t[64];
    std::snprintf(t, sizeof t, fmt, v);
    return t;
}

// The accessors below all go through this test, so without an engine or a parameter link a read
// gives 0 and a write does nothing. The free functions further down rely on that and do not check
// for themselves.
DSPA_ParamLink* MbLink(DSPA_Engine* e) { return e ? e->Link() : nullptr; }
float MbGetBand(DSPA_Engine* e, const char* n, int32_t b) {
    return MbLink(e) ? GetMultibandDynamicsParameter(e->Link(), n, b) : 0.0f;
}
void MbSetBand(DSPA_Engine* e, const char* n, int32_t b, float v) {
    if (MbLink(e)) SetMultibandDynamicsParameter(e->Link(), n, b, v, false);
}
float MbGetFilter(DSPA_Engine* e, const char* n) { return MbLink(e) ? GetMultibandFilterParameter(e->Link(), n) : 0.0f; }
// `notify` is handed on to the parameter setter. Within this editor MbSetBandCount alone passes
// true; the other filter values are stored with false.
void MbSetFilter(DSPA_Engine* e, const char* n, float v, bool notify = false) {
    if (MbLink(e)) SetMultibandFilterParameter(e->Link(), n, v, notify);
}
// The exact comparison works because the flag is stored as exactly 1 or 0, by the check box as
// well as by the preset reader.
bool MbLinked(DSPA_Engine* e) { return MbGetFilter(e, "LinkFlag") == 1.0f; }

// A key of the dialog's own skin section, or its default.
std::string MbSkinKey(const char* key, const char* def) {
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    std::string out;
    plat::os::GetPrivateProfileString("Qor-MultiBand", key, def, out, 256,
                                      plat::os::ToLocalPath(std::string(folder) + kDialogSkinIni));
    return out;
}
pg::RECT MbSkinRect(const char* key, const char* def) {
    int a = 0, b = 0, c = 0, d = 0;
    // A skin entry that yields fewer than four numbers may already have overwritten some of the
    // values, so the default text is scanned over all four and no mixture of both remains.
    if (std::sscanf(MbSkinKey(key, def).c_str(), "%d %d %d %d", &a, &b, &c, &d) != 4)
        std::sscanf(def, "%d %d %d %d", &a, &b, &c, &d);
    return pg::RECT{a, b, c, d};
}
pg::COLORREF MbSkinColour(const char* key, const char* def) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(MbSkinKey(key, def).c_str(), "%d %d %d", &r, &g, &b) != 3) std::sscanf(def, "%d %d %d", &r, &g, &b);
    return pg::RGB(r, g, b);
}

}  // namespace

// ---- values ----

const char* MbRowName(int32_t row) {
    static const char* const kNames[kMbRows] = {"volband", "ratio", "center", "attack", "release", "threshold"};
    // An unknown row gives an empty name instead of reading past the table.
    return row >= 0 && row < kMbRows ? kNames[row] : "";
}

int32_t MbFaderPosition(int32_t row, double v, int32_t typ) {
    // Positions count upwards from 0 at the lowest value; SyncFadersAndCrossovers turns them round
    // for the vertical trackbars. The ratio has steps of 0.1, or of 0.2 in characteristic 3: a
    // ratio of 2.5 gives 10 * 2.5 - 10 = 15, and a ratio of 19 in characteristic 3 gives 5 * 19 -
    // 5 = 90.
    switch (row) {
        case kMbGain: return static_cast<int32_t>(v + 10);
        case kMbRatio: return typ == 3 ? static_cast<int32_t>(5 * v) - 5 : static_cast<int32_t>(10 * v) - 10;
        case kMbThresh: return static_cast<int32_t>(v + 60);
        // Attack and release run on a logarithmic scale with 100 steps a decade: 0.1 ms gives 0,
        // 20 ms gives 100 * log10(200), cut to 230, and 10000 ms gives 500. The test for a
        // positive value keeps zero and below out of the logarithm.
        case kMbAttack:
        case kMbRelease: return v > 0 ? static_cast<int32_t>(100 * std::log10(10 * v)) : 0;
        case kMbGate: return static_cast<int32_t>(v + 100);
        default: return 0;
    }
}

double MbFaderValue(int32_t row, int32_t p, int32_t typ) {
    switch (row) {
        case kMbGain: return p - 10;
        // The small excess keeps the way back stable. MbFaderPosition cuts off decimals, and a
        // ratio that came out a trace too low would fall to the next lower step. Position 15 gives
        // 2.500001, which times 10 is cut to 25 and gives 15 again.
        case kMbRatio: return typ == 3 ? (p + 5.00001) * 0.2 : (p + 10.00001) * 0.1;
        case kMbThresh: return p - 60;
        // The inverse of the logarithmic scale, limited to the range of the two times. Since
        // positions are whole steps, a time moved on the fader takes the value of its step:
        // position 230 gives about 19.95 ms.
        case kMbAttack:
        case kMbRelease: return std::clamp(0.1 * std::pow(10.0, p / 100.0), 0.1, 10000.0);
        case kMbGate: return p - 100;
        default: return 0;
    }
}

void MbStoreLinked(DSPA_Engine* e, int32_t row, int32_t band, double value) {
    const char* name = MbRowName(row);
    float v = static_cast<float>(value);
    // Just the two times are limited here. The callers pass either a value computed from a fader
    // position, whose range bounds it, or the fixed ratio 1.
    if (row == kMbAttack || row == kMbRelease) v = std::clamp(v, 0.1f, 10000.0f);
    MbSetBand(e, name, band, v);
    if (!MbLinked(e)) return;
    // The copies take the value read back from the effect and not `value`, so the linked bands
    // agree with what the band itself really holds. The loop writes the source band once more,
    // which changes nothing.
    const float stored = MbGetBand(e, name, band);
    for (int32_t b = 1; b <= 4; ++b) MbSetBand(e, name, b, stored);
}

// Stores a typed value and returns the text the edit has to show instead of the typed one; an
// empty result means the typed text may stay. Gain, threshold, ratio and gate are stored first and
// then corrected from the value read back, while the two times are limited before they are stored.
std::string MbStoreBandValue(DSPA_Engine* e, int32_t row, int32_t band, double typed) {
    if (band < 1 || band > 4) return {};
    std::string shown;
    const char* name = MbRowName(row);
    auto clampTo = [&](float lo, float hi, const char* fmt) {
        // The limits are tested on what the effect holds after the store, so this has to be called
        // after MbSetBand. A gain of 25 is replaced by 20 and "20.0" is returned.
        const float v = MbGetBand(e, name, band);
        if (v < lo) MbSetBand(e, name, band, lo), shown = MbFormat(fmt, lo);
        else if (v > hi) MbSetBand(e, name, band, hi), shown = MbFormat(fmt, hi);
    };
    switch (row) {
        case kMbGain:
            MbSetBand(e, name, band, static_cast<float>(typed));
            clampTo(-20, 20, "%.1f");
            break;
        case kMbRatio: {
            MbSetBand(e, name, band, static_cast<float>(typed));
            if (MbGetBand(e, name, band) < 1.0f) MbSetBand(e, name, band, 1.0f);
            // The upper limit depends on the characteristic: 20 for code 3 and 10 for the others.
            // A typed 15 therefore becomes 10 in a band with code 7. Unlike the other rows this
            // one returns a text in each case, so the edit shows the stored ratio.
            const float top = static_cast<int32_t>(MbGetBand(e, "typ", band)) == 3 ? 20.0f : 10.0f;
            if (MbGetBand(e, name, band) > top) MbSetBand(e, name, band, top);
            shown = MbFormat("%.1f", MbGetBand(e, name, band));
            break;
        }
        case kMbThresh:
            MbSetBand(e, name, band, static_cast<float>(typed));
            clampTo(-60, 0, "%.1f");
            break;
        case kMbAttack:
        case kMbRelease: {
            double v = typed;
            // The limiting happens on the double before the single store, so the effect does not
            // see an invalid time even for a moment.
            if (v < 0.1) v = 0.1, shown = MbFormat("%.1f", v);
            else if (v > 10000) v = 10000, shown = MbFormat("%.1f", v);
            MbSetBand(e, name, band, static_cast<float>(v));
            break;
        }
        case kMbGate: {
            // The gate level is kept in whole decibels, cut towards zero: a typed -40.7 is stored
            // as -40.
            const int32_t whole = static_cast<int32_t>(typed);
            MbSetBand(e, name, band, static_cast<float>(whole));
            const float v = MbGetBand(e, name, band);
            if (v < -100) MbSetBand(e, name, band, -100), shown = "-100";
            else if (v > 0) MbSetBand(e, name, band, 0), shown = "0";
            break;
        }
        default: return {};
    }
    // With linking on, the corrected value goes to the four bands, including those the present
    // band count does not use, so they already agree when the count is raised.
    if (MbLinked(e)) {
        const float stored = MbGetBand(e, name, band);
        for (int32_t b = 1; b <= 4; ++b) MbSetBand(e, name, b, stored);
    }
    return shown;
}

// ---- crossovers ----

double MbClampCrossover(const CrossoverLimits& l, int32_t i, double f) {
    // An index that names no crossover passes the frequency through unchanged.
    if (i < 0 || i > 2) return f;
    // std::clamp requires that its lower limit does not exceed the upper one, so the upper limit
    // is raised to the lower one where a record holds them the other way round.
    return std::clamp(f, static_cast<double>(l.minimum[i]), static_cast<double>(std::max(l.maximum[i], l.minimum[i])));
}

void MbOrderCrossovers(DSPA_Engine* e, float k) {
    // `k` is the smallest allowed ratio between two neighbouring crossovers. Zero or less means
    // the record has none yet; 1 then just keeps the frequencies in rising order, and the division
    // by k below stays defined.
    if (k <= 0.0f) k = 1.0f;
    const int32_t n = static_cast<int32_t>(MbGetFilter(e, "FilterType"));
    // The lower frequency wins: with k = 1.5, 1000 and 1200 Hz, the upper one is raised to 1500.
    // The second test reads both values again and lowers the lower one if the upper one is still
    // too close after the first step.
    auto pair = [&](const char* lo, const char* hi) {
        if (MbGetFilter(e, lo) * k > MbGetFilter(e, hi)) MbSetFilter(e, hi, MbGetFilter(e, lo) * k);
        if (MbGetFilter(e, hi) < MbGetFilter(e, lo) * k) MbSetFilter(e, lo, MbGetFilter(e, hi) / k);
    };
    // With a single crossover there is nothing to order.
    if (n != 1) pair("freq1", "freq2");
    // The last pair has to come after the first one, because "freq2" may just have been raised and
    // can push "freq3" in turn.
    if (n == 3) pair("freq1", "freq3"), pair("freq2", "freq3");
}

bool MbCanMoveCrossover(const CrossoverLimits& l, int32_t i, double f) {
    // This only answers whether a frequency is allowed; CanMoveCrossoverPoint uses it to refuse a
    // drag, where MbClampCrossover would shift the value.
    if (i < 0 || i > 2) return true;
    return f >= l.minimum[i] && f <= l.maximum[i];
}

// Gives crossover `i` the frequency f and pushes its neighbours away where they come closer than
// the ratio k. Here the moved crossover wins, unlike in MbOrderCrossovers, where it is the lower
// one. The limits are not tested here, so a caller has to ask MbCanMoveCrossover first.
void MbMoveCrossover(DSPA_Engine* e, int32_t i, double f) {
    const int32_t T = static_cast<int32_t>(MbGetFilter(e, "FilterType"));
    EnhancerEditorRecords* g = EnhancerRecordsOf(e, true);
    const float k = g && g->limits.linkRatio > 0 ? g->limits.linkRatio : 1.0f;
    auto F = [&](const char* n) { return MbGetFilter(e, n); };
    if (i == 0) {
        MbSetFilter(e, "freq1", static_cast<float>(f));
        if (T != 1) {
            // The push travels outwards from the moved crossover, so "freq3" is compared with the
            // "freq2" just written. With k = 1 and 500, 2000 and 2500 Hz, moving the first to 3000
            // takes the second to 3000 and then the third to 3000.
            if (F("freq1") * k > F("freq2")) MbSetFilter(e, "freq2", F("freq1") * k);
            if (T == 3 && F("freq2") * k > F("freq3")) MbSetFilter(e, "freq3", F("freq2") * k);
        }
    } else if (i == 1) {
        MbSetFilter(e, "freq2", static_cast<float>(f));
        if (T != 1) {
            // The middle crossover can push both ways: the lower neighbour down by dividing by k,
            // the upper one up by multiplying.
            if (F("freq2") < F("freq1") * k) MbSetFilter(e, "freq1", F("freq2") / k);
            if (T == 3 && F("freq2") * k > F("freq3")) MbSetFilter(e, "freq3", F("freq2") * k);
        }
    } else if (i == 2) {
        MbSetFilter(e, "freq3", static_cast<float>(f));
        if (T == 3) {
            // Here the push travels downwards, so "freq2" has to be settled before "freq1" is
            // compared with it.
            if (F("freq3") < F("freq2") * k) MbSetFilter(e, "freq2", F("freq3") / k);
            if (F("freq2") < F("freq1") * k) MbSetFilter(e, "freq1", F("freq2") / k);
        }
    }
    // Parameter 140 is the one ReadMultibandPreset sets to 1 for files of a version below 602;
    // moving a crossover sets it back to 0.
    if (MbLink(e)) SetMultibandParameterById(e->Link(), 140, 0.0f, false);
}

void MbSetBandCount(DSPA_Engine* e, int32_t c) {
    MbSetFilter(e, "FilterType", static_cast<float>(c), true);
    const int32_t band = static_cast<int32_t>(MbGetFilter(e, "Band"));
    // The current band has to exist in the new layout, and the top band is band 4 in the layouts
    // with several bands. Two bands are 1 and 4, so 3 moves to 4 and 2 to 1; three bands are 1, 2
    // and 4, so 3 moves to 2; a single band is band 1.
    if (c == 1) {
        if (band == 3) MbSetFilter(e, "Band", 4.0f);
        if (static_cast<int32_t>(MbGetFilter(e, "Band")) == 2) MbSetFilter(e, "Band", 1.0f);
    } else if (c == 2) {
        if (band == 3) MbSetFilter(e, "Band", 2.0f);
    } else if (c == 4) {
        MbSetFilter(e, "Band", 1.0f);
    }
    // Ordering multiplies and divides the frequencies by a ratio, and from zero no ratio would
    // ever separate them, so each is first brought just above 1.
    for (const char* n : {"freq2", "freq1", "freq3"})
        if (MbGetFilter(e, n) < 1.0f) MbSetFilter(e, n, 1.0000001f);
    EnhancerEditorRecords* g = EnhancerRecordsOf(e, true);
    if (g) {
        // Limits of zero in a record not yet filled would hold the crossovers at the bottom or
        // switch the spacing off, so both get a usable value before the ordering reads the ratio.
        for (int i = 2; i >= 0; --i)
            if (g->limits.maximum[i] == 0) g->limits.maximum[i] = 1;
        if (g->limits.linkRatio == 0.0f) g->limits.linkRatio = 1.0f;
    }
    MbOrderCrossovers(e, g ? g->limits.linkRatio : 1.0f);
}

// ---- characteristics ----

void MbApplyCharacteristic(DSPA_Engine* e, int32_t index) {
    if (index < 0 || index > 5) return;
    // The values go to the effect's current band, not to one given by the caller; ExchangeBandMode
    // therefore selects the band before it calls this.
    const int32_t b = static_cast<int32_t>(MbGetFilter(e, "Band"));
    if (b < 1 || b > 4) return;
    const MbCharacteristic& c = kMbCharacteristics[index];
    MbSetBand(e, "center", b, c.center), MbSetBand(e, "ratio", b, c.ratio);
    MbSetBand(e, "threshold", b, c.threshold), MbSetBand(e, "thresgain", b, c.thresgain);
    MbSetBand(e, "attack", b, c.attack), MbSetBand(e, "release", b, c.release);
    MbSetBand(e, "typ", b, c.typ), MbSetBand(e, "volband", b, 0.0f);
    // With linking on, the whole set just written is spread from the current band to the others.
    if (MbLinked(e)) MbCopyBandToAll(e, false);
}

void MbCopyBandToAll(DSPA_Engine* e, bool onlyLinked) {
    // `onlyLinked` makes the copy depend on the link flag, as SyncLinkedBands wants it; the copy
    // button passes false and copies in either case.
    if (onlyLinked && !MbLinked(e)) return;
    const int32_t b = static_cast<int32_t>(MbGetFilter(e, "Band"));
    if (b < 1 || b > 4) return;
    for (const char* n : {"center", "ratio", "attack", "release", "threshold", "typ", "volband"}) {
        // Read once before the inner loop, so it does not matter that the loop also writes the
        // source band.
        const float v = MbGetBand(e, n, b);
        for (int32_t t = 1; t <= 4; ++t) MbSetBand(e, n, t, v);
    }
}

// ---- presets ----

bool ReadMultibandPreset(DSPA_Engine* e, const std::string& path) {
    // Reads a preset into the effect, not into the dialog's controls. The dialog callers refresh
    // the controls afterwards and clear `placed_` so that the crossover handles move to the new
    // frequencies.
    if (!MbLink(e)) return false;
    MultibandEditorRecords* rec = MultibandRecordsOf(e, true);
    const std::string file = plat::os::ToLocalPath(path);
    auto whole = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt(kMbSection, key, def, file); };
    auto real = [&](const char* key, const char* def) {
        std::string t;
        plat::os::GetPrivateProfileString(kMbSection, key, def, t, 100, file);
        // atof gives 0 for a text without a number, and a value that is not finite becomes 0 too.
        // The limits at each use then turn it into a valid one: a ratio of 0 ends at 1.0.
        const double v = std::atof(t.c_str());
        return std::isfinite(v) ? v : 0.0;
    };
    const int32_t version = whole("Version", 0);
    // Set from the file's version before anything else is stored; a file without the key counts as
    // version 0 and so as one below 602.
    SetMultibandParameterById(e->Link(), 140, version < 602 ? 1.0f : 0.0f, false);
    for (int32_t b = 1; b <= 4; ++b) {
        const int32_t typ = whole(("Type" + std::to_string(b)).c_str(), 1);
        // A code outside 1 to 7 leaves the band's characteristic as it was, while a missing key
        // counts as 1. The mode code in the editor's record has to change together with "typ".
        if (typ >= 1 && typ <= 7) {
            MbSetBand(e, "typ", b, static_cast<float>(typ));
            if (rec) rec->modeCode[b - 1] = MultibandModeCode(typ);
        }
    }
    for (int32_t b = 1; b <= 4; ++b) {
        const std::string n = std::to_string(b);
        // Every value within the effect's limits.
        MbSetBand(e, "center", b, static_cast<float>(std::clamp(real(("Threshold" + n).c_str(), "-6.0"), -60.0, 0.0)));
        MbSetBand(e, "ratio", b, static_cast<float>(std::clamp(real(("Ratio" + n).c_str(), "1.0"), 1.0, 20.0)));
        MbSetBand(e, "volband", b, static_cast<float>(std::clamp(real(("Volband" + n).c_str(), "0.0"), -20.0, 20.0)));
        MbSetBand(e, "attack", b, static_cast<float>(std::clamp(real(("Attack" + n).c_str(), "1.0"), 0.1, 10000.0)));
        MbSetBand(e, "release", b, static_cast<float>(std::clamp(real(("Release" + n).c_str(), "1.0"), 0.1, 10000.0)));
        // The file speaks the dialog's language: its "Gate" is the effect's "threshold", just as
        // its "Threshold" is the effect's "center".
        MbSetBand(e, "threshold", b, static_cast<float>(std::clamp(whole(("Gate" + n).c_str(), -100), -100, 0)));
    }
    // The limits come from a default record and not from the graph, so what a file gives does not
    // depend on the state of an open editor.
    const CrossoverLimits limits;
    const char* const kFreqKey[3] = {"Freq_1", "Freq_2", "Freq_3"};
    const int32_t kFreqDefault[3] = {500, 2000, 5000};
    int32_t freq[3];
    for (int i = 0; i < 3; ++i)
        freq[i] = static_cast<int32_t>(MbClampCrossover(limits, i, whole(kFreqKey[i], kFreqDefault[i])));
    const int32_t quality = std::clamp(whole("Quality", 2), 1, 4);
    const int32_t muteFlag = std::clamp(whole("MuteFlag", 0), 0, 1);
    const int32_t muteChannel = std::clamp(whole("MuteChannel", 1), 0, 4);
    // The three frequencies have been limited one by one, not against each other; their order is
    // restored by MbOrderCrossovers when the dialog refreshes its controls.
    MbSetFilter(e, "freq1", static_cast<float>(freq[0]));
    MbSetFilter(e, "freq2", static_cast<float>(freq[1]));
    MbSetFilter(e, "freq3", static_cast<float>(freq[2]));
    MbSetFilter(e, "Quality", static_cast<float>(quality));
    MbSetFilter(e, "MuteFlag", static_cast<float>(muteFlag));
    MbSetFilter(e, "MuteChannel", static_cast<float>(muteChannel));
    int32_t filterType = whole("Filtertype", 2);
    // An unknown layout falls back to 2, three bands, the same as a missing key, because the
    // nearest valid code would be an unrelated layout: 4 is a single band.
    if (filterType < 1 || filterType > 4) filterType = 2;
    const int32_t band = std::clamp(whole("Band", 1), 1, 4);
    MbSetFilter(e, "FilterType", static_cast<float>(filterType));
    MbSetFilter(e, "Band", static_cast<float>(band));
    if (rec) {
        // The record of the applied crossover gets the limited values, the same ones the effect
        // was given, and not the raw numbers of the file.
        CrossoverSnapshot& s = rec->appliedCrossover;
        s.freq1 = freq[0], s.freq2 = freq[1], s.freq3 = freq[2], s.quality = quality, s.muteFlag = muteFlag;
        s.muteChannel = muteChannel, s.scalex = whole("scalex", 2), s.scaley = whole("scaley", 1);
        s.filterType = filterType, s.band = band;
    }
    SetMultibandGlobalParameter(e->Link(), "vol", static_cast<float>(std::clamp(real("Vol", "0.0"), -20.0, 20.0)), false);
    MbSetFilter(e, "LinkFlag", whole("LinkFlag", 1) == 1 ? 1.0f : 0.0f);
    // Files below version 7000 are not asked for the look-ahead keys; they get the length 12000
    // with the disabling flag off, which are also the defaults of the newer files.
    // WriteMultibandPreset writes version 8000, so its files take the first branch.
    if (version >= 7000) {
        SetMultibandParameterById(e->Link(), 141, static_cast<float>(std::clamp(whole("PrevLen", 12000), 0, 12000)), false);
        SetMultibandParameterById(e->Link(), 14, whole("DisPrev", 0) ? 1.0f : 0.0f, true);
    } else {
        SetMultibandParameterById(e->Link(), 141, 12000.0f, false);
        SetMultibandParameterById(e->Link(), 14, 0.0f, true);
    }
    // Runs once after the last value is stored, so that the band dynamics are prepared from the
    // complete preset and not from a mixture of old and new values.
    PrepareBandDynamics(e);
    // The result tells whether the file was there. A missing file has still set the defaults in
    // the effect by now, so false does not mean that nothing changed.
    return plat::os::FileExists(file);
}

bool WriteMultibandPreset(DSPA_Engine* e, const std::string& path) {
    if (!MbLink(e)) return false;
    const std::string file = plat::os::ToLocalPath(path);
    // Whole keys are cut towards zero, so a crossover at 1234.7 Hz is saved as 1234 and comes back
    // as that.
    auto whole = [](double v) { return std::to_string(static_cast<long>(static_cast<int32_t>(v))); };
    auto real = [](double v) { return MbFormat("%lf", v); };
    // The pairs are collected first and written in one go afterwards. The version stands first and
    // decides in ReadMultibandPreset how the look-ahead keys are treated.
    std::vector<std::pair<std::string, std::string>> keys = {{"Version", "8000"}};
    for (int32_t b = 1; b <= 4; ++b) {
        const std::string n = std::to_string(b);
        keys.emplace_back("Type" + n, whole(MbGetBand(e, "typ", b)));
        keys.emplace_back("Threshold" + n, real(MbGetBand(e, "center", b)));
        keys.emplace_back("Ratio" + n, real(MbGetBand(e, "ratio", b)));
        keys.emplace_back("Attack" + n, real(MbGetBand(e, "attack", b)));
        keys.emplace_back("Release" + n, real(MbGetBand(e, "release", b)));
        keys.emplace_back("Gate" + n, real(MbGetBand(e, "threshold", b)));
        keys.emplace_back("Volband" + n, real(MbGetBand(e, "volband", b)));
    }
    const std::pair<const char*, const char*> filters[] = {
        {"Band", "Band"},         {"Freq_1", "freq1"},       {"Freq_2", "freq2"},          {"Freq_3", "freq3"},
        {"Filtertype", "FilterType"}, {"Quality", "Quality"}, {"MuteFlag", "MuteFlag"},   {"MuteChannel", "MuteChannel"},
        {"scalex", "scalex1"},    {"scaley", "scaley1"}};
    // The key in the file and the name in the effect differ for several entries, such as "scalex"
    // and "scalex1", so the table holds both.
    for (const auto& [key, name] : filters) keys.emplace_back(key, whole(MbGetFilter(e, name)));
    keys.emplace_back("Vol", real(GetMultibandGlobalParameter(e->Link(), "vol")));
    keys.emplace_back("LinkFlag", whole(MbGetFilter(e, "LinkFlag")));
    keys.emplace_back("DisPrev", whole(GetMultibandGlobalParameter(e->Link(), "DisPrevFlag")));
    keys.emplace_back("PrevLen", whole(GetMultibandParameterById(e->Link(), 141)));
    // One replacement of the file, through a temporary, when the batch ends.
    plat::os::ProfileBatch batch;
    // The first key that fails ends the writing with false, which PresetFile reports to the user.
    for (const auto& [key, value] : keys)
        if (!plat::os::WritePrivateProfileString(kMbSection, key.c_str(), value.c_str(), file)) return false;
    return true;
}

// ---- the dialog ----

CCOMPRMULTI::CCOMPRMULTI(DSPA_Engine* engine, MultibandEditorObject* editor, HWND parent)
    : CBK_BeautyDialog(1694, parent),
      engine_(engine),
      editor_(editor),
      graph_(EnhancerRecordsOf(engine, true)),
      rec_(MultibandRecordsOf(engine, true)),
      field_(nullptr, nullptr, this) {}

CCOMPRMULTI::~CCOMPRMULTI() = default;

namespace {
// A control's rectangle in its dialog's client coordinates.
pg::RECT MbDialogRect(HWND control) {
    // For a child window the normal position is given in the client coordinates of its parent, so
    // no conversion from the screen is needed. A missing control gives an empty rectangle.
    pw::WINDOWPLACEMENT wp;
    if (!control || !pw::GetWindowPlacement(control, &wp)) return pg::RECT{};
    return wp.rcNormalPosition;
}
}  // namespace

void SetupMultibandDisplay(DSPA_Engine* e, pw::HWND dialog, uint32_t flags) {
    // Gives the graph and the meters their places from the dialog's controls. OnInitDialog calls
    // it once, and ReinitEngineDisplay again when the engine asks for a new layout.
    EnhancerEditorRecords* graph = EnhancerRecordsOf(e, true);
    if (!graph) return;
    // The transfer graph's rectangle: control 508 in dialog coordinates.
    graph->transferGraph = pg::RECT{};
    if (HWND c = dialog ? pw::GetDlgItem(dialog, 508) : nullptr) graph->transferGraph = MbDialogRect(c);
    // The meters: input and output below the meter group 2417, the band meters by 1038.
    MeterLayout& m = graph->meters;
    // Cleared before the controls are looked up, so a missing control does not leave the place of
    // an earlier layout behind.
    m.input = m.output = MeterEntry{};
    for (MeterEntry& band : m.band) band.x = band.y = 0, band.level = 0.0f;
    if (HWND c = dialog ? pw::GetDlgItem(dialog, 2417) : nullptr) {
        const pg::RECT r = MbDialogRect(c);
        // The point is the lower left corner of a bar: the bars are 10 pixels wide and reach 200
        // pixels up from the control's bottom edge. The output bar stands 36 pixels to the right
        // of the input bar.
        m.input = MeterEntry{r.left - 1, r.bottom, -100.0f, 10, 200};
        m.output = MeterEntry{r.left + 35, r.bottom, -100.0f, 10, 200};
    }
    if (HWND c = dialog ? pw::GetDlgItem(dialog, 1038) : nullptr) {
        const pg::RECT r = MbDialogRect(c);
        // This entry carries a whole rectangle, right and bottom edge in its place and left and
        // top edge in its size fields; PaintReduction reads it that way and divides it among the
        // four bands.
        m.band[0] = MeterEntry{r.right, r.bottom, -100.0f, r.left, r.top};
        for (int b = 1; b < 4; ++b) m.band[b].x = r.right + 15, m.band[b].y = r.bottom, m.band[b].level = -100.0f;
    }
    // Comes last, when the rectangles of the transfer graph and the meters are settled.
    SetupMultibandGraph(graph, dialog, flags);
}

void DrawBandDisplay(DSPA_Engine* e, pw::HWND window, const MeterLayout& layout, float db, int32_t band, int32_t flags) {
    MultibandEditorRecords* rec = MultibandRecordsOf(e, false);
    HWND meter = window ? pw::GetDlgItem(window, 1038) : nullptr;
    (void)layout;  // the meter paints each band in the area the layout gives it
    if (!rec || !meter || band < 1 || band > 4) return;
    // With flag 16 a level of 0 or of -90 dB and below counts as "nothing to show" and is stored
    // as no reduction. That is how DrawBandDisplays(-90) empties the bars; without the flag the
    // level is stored as given.
    rec->bandDisplay[band - 1] = (flags & 16) && (db == 0.0f || db <= -90.0f) ? 0.0f : db;
    // Nothing is painted here. The value waits in the record until the meter control paints itself
    // through PaintReduction.
    pw::InvalidateRect(meter, nullptr, !(flags & 16));
}

void DrawMultibandGraph(DSPA_Engine* e, pw::HWND window, const float* const bands[4], int32_t sampleRate, pg::DC* dc) {
    EnhancerEditorRecords* graph = EnhancerRecordsOf(e, true);
    if (!graph) return;
    // The rate is kept in the record because the conversions between pixels and frequencies need
    // it outside of painting too.
    graph->values.sampleRate = sampleRate;
    // The level axis spans the band responses' range: about -40 dB up to their peak
    // of 920000 (-0.7 dB), whatever the design reached.
    if (DSPA_ParamLink* link = e->Link()) {
        SetSpectrumRange(link, "SpektrMin", 10000.0f);
        SetSpectrumRange(link, "SpektrMax", 920000.0f);
    }
    graph->values.spectrumMinSetting = 10000.0f, graph->values.spectrumMaxSetting = 920000.0f;
    // Without a window just the rate and the level range are updated. ApplyFilterSettings uses
    // this to measure the crossovers when it has no device context to draw into.
    if (!window) return;
    // A new layout asked for: the graph set up before it paints (the editor clears the request).
    if (graph->control.multibandLayoutPending == 1) SetupMultibandGraph(graph, window, 4);
    // Both solo words are read as whole numbers: a band is emphasised when "MuteFlag" is 0.
    const int32_t soloOn = static_cast<int32_t>(MbGetFilter(e, "MuteFlag"));
    const int32_t soloBand = static_cast<int32_t>(MbGetFilter(e, "Band"));
    PaintMultibandBands(graph, window, bands, soloOn, soloBand, dc);
}

namespace {

static_assert(kCrossoverResponsePoints == 1024, "the display arrays hold one response each");
constexpr int32_t kMbPoints = kCrossoverResponsePoints;

float MbPeak(const float* v) { return *std::max_element(v, v + kMbPoints); }

// Where v first crosses `level` (downwards when falling, else upwards), as a
// fractional index; the last index when it never does.
double MbFirstCrossing(const float* v, double level, bool falling) {
    for (int32_t i = 1; i < kMbPoints; ++i) {
        const bool past = falling ? v[i] < level : v[i] >= level;
        if (!past) continue;
        const double d = static_cast<double>(v[i]) - v[i - 1];
        // The crossing lies between two points and is interpolated: falling from 1.0 to 0.5 with
        // level 0.8 gives (0.8 - 1.0) / -0.5 = 0.4 of the way from i - 1 to i. Equal neighbours,
        // as at the start of a response that is already past the level, would divide by zero and
        // give i.
        return d != 0.0 ? (i - 1) + (level - v[i - 1]) / d : i;
    }
    return kMbPoints - 1;
}

// The edge finders' reference: "SpektrMax", or the array's own peak when larger.
double MbEdgeReference(DSPA_Engine* e, const float* v) {
    // A response that stays below the nominal maximum is still judged against that maximum; one
    // that exceeds it is judged against its own peak. With 920000 as the maximum the edge is
    // looked for at 0.707 * 920000 = 650440, about 3 dB below.
    return std::max(static_cast<double>(GetSpectrumRange(e->Link(), "SpektrMax")), static_cast<double>(MbPeak(v)));
}

// The low band's upper edge: where it falls below 0.707 of the reference.
double FindLowPassEdge(DSPA_Engine* e, const float* v) { return MbFirstCrossing(v, 0.707 * MbEdgeReference(e, v), true); }
// The top band's lower edge: where it rises to 0.707 of the reference.
double FindHighPassEdge(DSPA_Engine* e, const float* v) {
    return MbFirstCrossing(v, 0.707 * MbEdgeReference(e, v), false);
}
// A band's centre: the middle of its first run at or above 0.9 of its peak.
double FindBandCentre(const float* v) {
    // The level is taken from the band's own peak, so a band too narrow to reach the nominal
    // maximum still has a run. A run from index 100 to 140 gives 120 as the centre.
    const double level = 0.9 * MbPeak(v);
    int32_t a = 0;
    while (a < kMbPoints && v[a] < level) ++a;
    int32_t b = a;
    while (b + 1 < kMbPoints && v[b + 1] >= level) ++b;
    return 0.5 * (a + b);
}
// Where the upper band's response meets the lower band's, searched upwards from the
// lower band's peak.
double FindCrossing(const float* low, const float* high) {
    // The search starts at the lower band's peak, where the lower band dominates, so meetings of
    // the two responses further down are not taken for the crossover. It starts at 1 at the least
    // because each step reads the point before it.
    const int32_t from = static_cast<int32_t>(std::max_element(low, low + kMbPoints) - low);
    for (int32_t i = std::max(from, 1); i < kMbPoints; ++i) {
        const double d0 = static_cast<double>(low[i - 1]) - high[i - 1], d1 = static_cast<double>(low[i]) - high[i];
        // The difference changes sign between the two points, and the zero is interpolated:
        // differences of 3 and -1 put the crossing at i - 1 + 0.75. With d0 above 0 and d1 not
        // above 0 the divisor cannot be zero.
        if (d0 > 0.0 && d1 <= 0.0) return (i - 1) + d0 / (d0 - d1);
    }
    return kMbPoints - 1;
}

// A response copied for the graph with its pass-band ripple raised to its peak and
// its stop-band ripple lowered to its minimum: the run around the peak at or above
// 0.9 of it becomes the peak, and beyond the first point on either side that falls
// below 1 % of the peak every point becomes the minimum.
void FlattenBandResponse(const float* v, float* out) {
    std::copy(v, v + kMbPoints, out);
    const float peak = MbPeak(v), floor = *std::min_element(v, v + kMbPoints);
    const int32_t at = static_cast<int32_t>(std::max_element(v, v + kMbPoints) - v);
    int32_t a = at, b = at;
    while (a > 0 && v[a - 1] >= 0.9f * peak) --a;
    while (b + 1 < kMbPoints && v[b + 1] >= 0.9f * peak) ++b;
    std::fill(out + a, out + b + 1, peak);
    // The flank between the flattened run and the first point under 1 % keeps its copied shape.
    // `stop` is not taken back, so ripple that rises above 1 % again further out is lowered as
    // well.
    for (int32_t i = b + 1, stop = 0; i < kMbPoints; ++i) {
        if (v[i] < 0.01f * peak) stop = 1;
        if (stop) out[i] = floor;
    }
    for (int32_t i = a - 1, stop = 0; i >= 0; --i) {
        if (v[i] < 0.01f * peak) stop = 1;
        if (stop) out[i] = floor;
    }
}

// A fractional index of a response as millihertz at `rate`.
int32_t MbIndexToMilliHz(double index, int32_t rate) {
    // The points divide the range from 0 to half the sample rate evenly: index 512 of 1024 at
    // 44100 Hz is 11025 Hz, kept as 11025000. Thousandths let a whole number carry the
    // interpolated part; readers multiply by 0.001 for Hz or by 0.000001 for kHz.
    return static_cast<int32_t>(index / kMbPoints * rate * 0.5 * 1000.0);
}

}  // namespace

void UpdateMultibandDisplay(DSPA_Engine* e, pw::HWND window, int32_t sampleRate, pg::DC* dc) {
    MultibandEditorRecords* rec = e ? MultibandRecordsOf(e, true) : nullptr;
    EnhancerEditorRecords* graph = e ? EnhancerRecordsOf(e, true) : nullptr;
    // The rate is used for the design and for each conversion to a frequency, so nothing can be
    // computed before a valid one is known.
    if (!rec || !graph || sampleRate <= 0) return;
    const int32_t T = static_cast<int32_t>(MbGetFilter(e, "FilterType"));
    // The effect lock is held from before the design until after the drawing: the
    // processing takes the same lock, so it never meets the band arrays and the
    // design half rewritten. When another thread keeps it (refused as a wait that
    // would never end) the display stays as it was.
    CAudioEffect* fx = e->Effect(kSlotMultibandEffect);
    const EffectGuard effectLock(fx, 133);
    // Without an effect there is nothing to lock and the display goes on; with one, the lock has
    // to be really held.
    if (fx && !effectLock.Held()) return;
    static CrossoverDisplay shown;
    {
        // The design itself under the DSP lock as well, which the real-time
        // engine's buffers need.
        DSPLock lock(1, "DSP\\DSPA_Compmult_QorDlg", 295);
        if (lock.Failed()) return;
        // The design gets at least one channel, even while the engine reports none.
        DesignMultibandCrossover(e, sampleRate, false, std::max(1, e->ChannelCount()));
        const CrossoverDisplay* d = MultibandDisplay(e);
        if (!d) return;
        // The responses are copied while the DSP lock is held. The edge search, the flattening and
        // the drawing below work on the copy, so that lock can be released before them.
        shown = *d;
    }
    const float* const R[4] = {shown.response[0], shown.response[1], shown.response[2], shown.response[3]};
    auto hz = [&](double index) { return MbIndexToMilliHz(index, sampleRate); };
    // The edges, centres and crossovers of the layout; what a layout lacks stays.
    switch (T) {
        // Layout T has T crossovers and T + 1 responses: R[0] is the low band and R[T] the top
        // band. The bands between them have a centre instead of an edge.
        case 1:
            rec->lowUpperEdge = hz(FindLowPassEdge(e, R[0])), rec->topLowerEdge = hz(FindHighPassEdge(e, R[1]));
            rec->effective[0] = hz(FindCrossing(R[0], R[1]));
            break;
        case 2:
            rec->lowUpperEdge = hz(FindLowPassEdge(e, R[0])), rec->centre[0] = hz(FindBandCentre(R[1]));
            rec->topLowerEdge = hz(FindHighPassEdge(e, R[2]));
            rec->effective[0] = hz(FindCrossing(R[0], R[1])), rec->effective[1] = hz(FindCrossing(R[1], R[2]));
            break;
        case 3:
            rec->lowUpperEdge = hz(FindLowPassEdge(e, R[0])), rec->centre[0] = hz(FindBandCentre(R[1]));
            rec->centre[1] = hz(FindBandCentre(R[2])), rec->topLowerEdge = hz(FindHighPassEdge(e, R[3]));
            rec->effective[0] = hz(FindCrossing(R[0], R[1])), rec->effective[1] = hz(FindCrossing(R[1], R[2]));
            rec->effective[2] = hz(FindCrossing(R[2], R[3]));
            break;
        // A single band has no edges and no crossover. The zero in `effective` also keeps
        // DrawCrossoverLines from drawing a line.
        case 4: rec->lowUpperEdge = rec->topLowerEdge = rec->effective[0] = 0; break;
        default: return;
    }
    // The band arrays: the low band and the top band of two or three bands flattened;
    // the top band of a two- or three-band layout takes the fourth slot.
    const float* bands[4] = {nullptr, nullptr, nullptr, nullptr};
    switch (T) {
        case 1:
            FlattenBandResponse(R[0], rec->display[0]), FlattenBandResponse(R[1], rec->display[1]);
            // The top band is band 4 in the effect whatever the number of bands, see IsBandActive,
            // so its response goes to the fourth slot and the unused ones stay null.
            bands[0] = rec->display[0], bands[3] = rec->display[1];
            break;
        case 2:
            FlattenBandResponse(R[0], rec->display[0]), FlattenBandResponse(R[2], rec->display[2]);
            bands[0] = rec->display[0], bands[1] = R[1], bands[3] = rec->display[2];
            break;
        case 3:
            FlattenBandResponse(R[0], rec->display[0]);
            bands[0] = rec->display[0], bands[1] = R[1], bands[2] = R[2], bands[3] = R[3];
            break;
        default: bands[0] = R[0]; break;  // one band: the design's single (flat) response
    }
    // Anything but exactly 1 selects frequency mode 2, the one of the logarithmic button, and
    // anything but exactly 2 selects level mode 1. Values never set therefore still give a valid
    // pair of axes.
    graph->scale.freqMode = static_cast<int16_t>(MbGetFilter(e, "scalex1") == 1.0f ? 1 : 2);
    graph->scale.levelMode = static_cast<int16_t>(MbGetFilter(e, "scaley1") == 2.0f ? 2 : 1);
    DrawMultibandGraph(e, window, bands, sampleRate, dc);
}

float CCOMPRMULTI::Band(const char* name, int32_t band) const { return MbGetBand(engine_, name, band); }
float CCOMPRMULTI::Filter(const char* name) const { return MbGetFilter(engine_, name); }
void CCOMPRMULTI::SetFilter(const char* name, float v) { MbSetFilter(engine_, name, v); }
int32_t CCOMPRMULTI::CurrentBand() const {
    // The result is at least 1, so it can be used as a band number even while the effect still
    // holds 0.
    const int32_t b = static_cast<int32_t>(Filter("Band"));
    return b < 1 ? 1 : b;
}

bool CCOMPRMULTI::IsBandActive(int32_t band) const {
    // Also false without an engine or link, which disables the controls of the band wherever this
    // decides about them.
    if (band < 1 || band > 4 || !engine_ || !engine_->Link()) return false;
    // The top band is band 4 in the layouts with two to four bands, so the gap lies in the middle:
    // two bands are 1 and 4, three bands 1, 2 and 4.
    switch (static_cast<int32_t>(Filter("FilterType"))) {
        case 4: return band == 1;
        case 1: return band == 1 || band == 4;
        case 2: return band != 3;
        case 3: return true;
        default: return false;
    }
}

void CCOMPRMULTI::SetText(int id, const std::string& text) {
    HWND w = Item(id);
    // An unchanged text is not written again. OnPaint refreshes the controls at each paint, and
    // setting equal texts there would cause ever new painting.
    if (!w || pw::GetWindowString(w) == text) return;
    // While `quiet_` is above zero OnEditDone ignores what the edits report, so a text set by the
    // program is not stored as if it had been typed. It is a counter because RefreshBandEdits
    // raises it around calls of this method.
    ++quiet_;
    pw::SetWindowText(w, text.c_str());
    --quiet_;
}

void CCOMPRMULTI::CheckInGroup(int id, bool state) {
    // The buttons within one group exclude each other. Checking one clears the others of its
    // group; clearing one leaves them alone, and a button outside the groups is simply set.
    static const std::vector<std::vector<int>> kGroups = {
        {309, 311}, {312, 313}, {474, 475, 476, 477}, {468, 469, 490}, {478, 486, 487, 488}};
    if (state)
        for (const auto& g : kGroups)
            if (std::find(g.begin(), g.end(), id) != g.end())
                for (int other : g)
                    if (other != id) pw::CheckDlgButton(Handle(), other, 0);
    pw::CheckDlgButton(Handle(), id, state ? 1 : 0);
}

namespace {
ProjektInfo* MbMarkedProject(const RealtimeEditorObject* ed);
}  // namespace

// One method for both directions of the 24 band edits: with `toControl` the effect's value is
// shown and the edit enabled or disabled, otherwise the text is stored through MbStoreBandValue.
// The result is 0 for a band or row that does not exist.
int32_t CCOMPRMULTI::ExchangeBandValue(int32_t row, bool toControl, int32_t band, const char* text) {
    if (band < 1 || band > 4 || row < 0 || row >= kMbRows) return 0;
    const int id = kMbEdit[row][band - 1];
    if (toControl) {
        const bool on = IsBandActive(band);
        const int32_t typ = static_cast<int32_t>(Band("typ", band));
        // Some values are fixed by the characteristic and their edits stay disabled even in an
        // active band: the ratio for codes 3, 4 and 5, the two limiters and the gate, and the
        // threshold for code 4, the gate.
        bool enable = on;
        if (row == kMbRatio) enable = on && typ != 3 && typ != 4 && typ != 5;
        if (row == kMbThresh) enable = on && typ != 4;
        pw::EnableWindow(Item(id), enable);
        switch (row) {
            case kMbThresh: SetText(id, MbFormat("%.1f", Band("center", band))); break;
            case kMbRatio: SetText(id, MbFormat("%.2f", Band("ratio", band))); break;
            case kMbGate: SetText(id, std::to_string(static_cast<int32_t>(Band("threshold", band)))); break;
            case kMbAttack: SetText(id, MbFormat("%.1f", Band("attack", band))); break;
            case kMbRelease: SetText(id, MbFormat("%.1f", Band("release", band))); break;
            default: SetText(id, MbFormat("%.1f", Band("volband", band))); break;
        }
        return 1;
    }
    // A text passed in takes precedence over the one in the control. Just the first 20 characters
    // count, and a text without a number is stored as 0 and then limited.
    const std::string typed = text ? std::string(text) : pw::GetWindowString(Item(id));
    const std::string shown = MbStoreBandValue(engine_, row, band, std::atof(typed.substr(0, 20).c_str()));
    // Empty means the typed text was acceptable; writing it anew would reformat what the user
    // entered.
    if (!shown.empty()) SetText(id, shown);
    // A gate level typed in shows as the level range of the project's view.
    if (row == kMbGate)
        if (ProjektInfo* pi = MbMarkedProject(editor_)) {
            MarkLevelInRange(pi, static_cast<int32_t>(Band("threshold", band)));
            // Tells the RefreshBandEdits that follows to leave this mark alone once instead of
            // marking the current band's threshold over it.
            levelMarked_ = true;
        }
    return 1;
}

// This and the five methods after it just fix the row for ExchangeBandValue, so the rules for
// enabling, limiting and linking are in one place.
int32_t CCOMPRMULTI::ExchangeGain(bool toControl, int32_t band, const char* text) {
    return ExchangeBandValue(kMbGain, toControl, band, text);
}
int32_t CCOMPRMULTI::ExchangeRatio(bool toControl, int32_t band, const char* text) {
    return ExchangeBandValue(kMbRatio, toControl, band, text);
}
int32_t CCOMPRMULTI::ExchangeThreshold(bool toControl, int32_t band, const char* text) {
    return ExchangeBandValue(kMbThresh, toControl, band, text);
}
int32_t CCOMPRMULTI::ExchangeAttack(bool toControl, int32_t band, const char* text) {
    return ExchangeBandValue(kMbAttack, toControl, band, text);
}
int32_t CCOMPRMULTI::ExchangeRelease(bool toControl, int32_t band, const char* text) {
    return ExchangeBandValue(kMbRelease, toControl, band, text);
}
int32_t CCOMPRMULTI::ExchangeGate(bool toControl, int32_t band, const char* text) {
    return ExchangeBandValue(kMbGate, toControl, band, text);
}

// Towards the control this only enables the button. In the other direction it sets the band's
// ratio to 1, no compression, and with linking on MbStoreLinked does so for the four bands.
int32_t CCOMPRMULTI::ExchangeRatioReset(bool toControl, int32_t band) {
    if (band < 1 || band > 4) return 0;
    if (toControl) {
        pw::EnableWindow(Item(kMbSlash[band - 1]), IsBandActive(band));
        return 1;
    }
    MbStoreLinked(engine_, kMbRatio, band, 1.0);
    return 1;
}

int32_t CCOMPRMULTI::ExchangeSolo(bool toControl, int32_t band, bool withCheck) {
    if (band < 1 || band > 4) return 0;
    const int id = kMbSolo[band - 1];
    if (toControl) {
        pw::EnableWindow(Item(id), IsBandActive(band));
        // The flag is common to the bands and does not say which one is solo. RefreshBandEdits
        // therefore passes `withCheck` as false, or the four buttons would all appear pressed;
        // RefreshAllControls checks the one "MuteChannel" names.
        if (withCheck) pw::CheckDlgButton(Handle(), id, Filter("MuteFlag") > 0.5f ? 1 : 0);
        return 1;
    }
    // Just the on and off state is stored here; OnSolo stores the band in "MuteChannel" right
    // after this call.
    SetFilter("MuteFlag", pw::IsDlgButtonChecked(Handle(), id) == 1 ? 1.0f : 0.0f);
    RedrawCrossoverField();
    // The band displays drawn empty.
    DrawBandDisplays(-90.0f);
    return 1;
}

int32_t CCOMPRMULTI::EnableBandButton(bool toControl, int32_t band) {
    if (band < 1 || band > 4) return 0;
    // There is nothing to read back from a button or a fader here, so the other direction does
    // nothing and also returns 1.
    if (toControl) {
        pw::EnableWindow(Item(kMbBandButton[band - 1]), IsBandActive(band));
        pw::EnableWindow(Item(kMbFader[band - 1]), IsBandActive(band));
    }
    return 1;
}

int32_t CCOMPRMULTI::ExchangeBandMode(bool toControl, int32_t band, int32_t typ) {
    if (band < 1 || band > 4) return 0;
    HWND combo = Item(kMbMode[band - 1]);
    if (toControl) {
        const bool on = IsBandActive(band);
        pw::EnableWindow(combo, on);
        // The skinned box has a drop button that is a window of its own and has to be enabled
        // along with it. The first three entries of `combos_` are the preset, band count and
        // quality boxes, so the mode boxes begin at 3.
        if (combos_[3 + band - 1].GetDropButton()) pw::EnableWindow(combos_[3 + band - 1].GetDropButton()->Handle(), on);
        const int index = MbListIndexOfTyp(typ);
        if (index >= 0) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        return 1;
    }
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return 0;
    // The order matters: MbApplyCharacteristic writes to the effect's current band, so the band of
    // this box has to become the current one first.
    SelectBand(band);
    MbApplyCharacteristic(engine_, sel);
    return 1;
}

int32_t CCOMPRMULTI::ExchangeBandCount(bool toControl, int32_t) {
    HWND combo = Item(kMbBands);
    if (toControl) {
        const int32_t n = static_cast<int32_t>(Filter("FilterType"));
        // The box lists the number of bands, "1" to "4", while the effect counts crossovers and
        // uses 4 for a single band. Entry 0 is code 4 and the others equal their code: choosing
        // "3" is index 2 and sets "FilterType" 2. `kCodes` below is the way back.
        const int index = n == 4 ? 0 : (n >= 1 && n <= 3) ? n : -1;
        if (index >= 0) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        return 1;
    }
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0 || sel > 3) return 0;
    static const int32_t kCodes[4] = {4, 1, 2, 3};
    SetBandCount(kCodes[sel]);
    return 1;
}

int32_t CCOMPRMULTI::ExchangeQuality(bool toControl, int32_t) {
    HWND combo = Item(kMbQuality);
    if (toControl) {
        const int32_t quality = static_cast<int32_t>(Filter("Quality"));
        // The box has three entries for the qualities 1, 2 and 4. Quality 3, which a preset file
        // can hold, has no entry and leaves the selection as it is.
        const int index = quality == 1 ? 0 : quality == 2 ? 1 : quality == 4 ? 2 : -1;
        if (index >= 0) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        return 1;
    }
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0 || sel > 2) return 0;
    static const float kQuality[3] = {1, 2, 4};
    SetQuality(kQuality[sel]);
    return 1;
}

// Brings everything that belongs to the bands from the effect into the controls. The handlers call
// it after each change of a value, since linking may have changed the other bands and a new
// characteristic enables other edits.
void CCOMPRMULTI::RefreshBandEdits() {
    // Raised for the whole pass, so that reports from the edits while they are being filled are
    // not stored back into the effect.
    ++quiet_;
    for (int32_t b = 1; b <= 4; ++b) {
        ExchangeGain(true, b, nullptr);
        ExchangeRatio(true, b, nullptr);
        ExchangeThreshold(true, b, nullptr);
        ExchangeAttack(true, b, nullptr);
        ExchangeRelease(true, b, nullptr);
        ExchangeGate(true, b, nullptr);
        ExchangeRatioReset(true, b);
        ExchangeSolo(true, b, false);
        EnableBandButton(true, b);
        ExchangeBandMode(true, b, static_cast<int32_t>(Band("typ", b)));
    }
    pw::CheckDlgButton(Handle(), kMbLink, Filter("LinkFlag") > 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), kMbBypassDyn, rec_->bypassDynamics == 1 ? 1 : 0);
    // The effect keeps a flag that disables the look-ahead while the check box enables it, so the
    // state is turned round. The length edit is enabled just when the flag is off.
    const float disPrev = GetMultibandGlobalParameter(engine_->Link(), "DisPrevFlag");
    pw::CheckDlgButton(Handle(), kMbLookAhead, disPrev > 0.5f ? 0 : 1);
    pw::EnableWindow(Item(kMbPrevLen), disPrev < 0.5f);
    const int32_t prevLen = static_cast<int32_t>(GetMultibandParameterById(engine_->Link(), 141));
    // A length of 0 is shown as an empty edit, and OnLookAheadKillFocus reads an empty edit as 0.
    SetText(kMbPrevLen, prevLen ? std::to_string(prevLen) : std::string());
    --quiet_;
    pw::InvalidateRect(Item(kMbTransfer), nullptr, false);
    SyncFadersAndCrossovers();
    // The band graph redrawn, and the current band's threshold shown as the level
    // range of the project's view.
    RedrawCrossoverField();
    // A gate or threshold level the change just marked stays shown: marking the
    // threshold over it at once would hide a gate level as soon as it was set.
    const bool marked = levelMarked_;
    levelMarked_ = false;
    if (ProjektInfo* pi = marked ? nullptr : MbMarkedProject(editor_)) {
        // Only a changed level is marked again, so that refreshes do not pile up range history.
        const int32_t db = static_cast<int32_t>(Band("center", CurrentBand()));
        // The marked values are scaled by the first track's maximum, so they can be compared only
        // in a project of kind 1 with at least one track; otherwise nothing is marked here.
        const SampleInfo* first = pi->pi_Kind == 1 ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
        if (first && (pi->pi_RangeInfo.ri_Top != LevelMarkValue(db, first->si_MaxValue) ||
                      pi->pi_RangeInfo.ri_Bottom != -LevelMarkValue(db, first->si_MaxValue)))
            MarkLevelInRange(pi, db);
    }
}

void CCOMPRMULTI::SyncFadersAndCrossovers() {
    // The effect's crossovers are put in order before anything is shown, since a preset or
    // automation may have stored them too close together.
    MbOrderCrossovers(engine_, graph_->limits.linkRatio);
    // The number of fader steps for each row, matching MbFaderPosition: 20 steps for -10 to 10 dB
    // gain, 90 for the ratio, 60 for -60 to 0 dB threshold, 500 for each of the two times and 100
    // for the gate.
    const int32_t ranges[kMbRows] = {20, 90, 60, 500, 500, 100};
    for (int32_t b = 1; b <= 4; ++b) {
        HWND f = Item(kMbFader[b - 1]);
        if (!f) continue;
        const int32_t range = ranges[row_];
        const int32_t typ = static_cast<int32_t>(Band("typ", b));
        // The edits accept more than a fader can show. A gain of 15 dB would be position 25 and is
        // held at 20, so the knob stands at its end while the effect keeps the 15 dB.
        const int32_t p = std::clamp(MbFaderPosition(row_, Band(MbRowName(row_), b), typ), 0, range);
        pw::SendMessage(f, pw::TBM_SETRANGE, 1, pw::MAKELONG(0, range));
        // The top of a vertical trackbar is its minimum: high values stand high.
        pw::SendMessage(f, pw::TBM_SETPOS, 1, range - p);
    }
    if (HWND f = Item(kMbOutFader)) {
        pw::SendMessage(f, pw::TBM_SETRANGE, 1, pw::MAKELONG(0, 40));
        // The output gain of -20 to 20 dB is shifted to 0 to 40: 5 dB gives 25, which is sent as
        // 40 - 25 = 15 because the knob counts from the top.
        const int32_t p = std::clamp(static_cast<int32_t>(GetMultibandGlobalParameter(engine_->Link(), "vol") + 20), 0, 40);
        pw::SendMessage(f, pw::TBM_SETPOS, 1, 40 - p);
    }
    for (int r = 0; r < kMbRows; ++r) {
        pw::InvalidateRect(Item(kMbRowLabel[r]), nullptr, false);
    }
}

void CCOMPRMULTI::SelectRow(int32_t row) {
    if (row < 0 || row >= kMbRows) return;
    // The four band faders show one row at a time, the one selected here. The edits of the other
    // rows stay usable, and putting the focus into one of them selects its row.
    row_ = row;
    for (int r = 0; r < kMbRows; ++r) {
        // The row labels stand among the other skinned labels, so they are found by their control
        // id and not by their position. The chosen row's label gets the yellow colour and the
        // others the light one.
        for (int i = 0; i < staticCount_; ++i)
            if (pw::GetDlgCtrlID(statics_[i].Handle()) == kMbRowLabel[r])
                statics_[i].SetColor(r == row ? pg::RGB(254, 199, 0) : pg::RGB(200, 210, 230), 3);
    }
    SyncFadersAndCrossovers();
}

// Brings the complete dialog in step with the effect. It is used after a preset or a new layout
// and at each paint, so it has to give the same result however often it runs.
void CCOMPRMULTI::RefreshAllControls() {
    // The check boxes start cleared, and just those the effect's state asks for are set below; a
    // solo button of an earlier preset would otherwise stay pressed.
    for (int id : {312, 313, 311, 309, 4526, 4527, 4533, 4534, 491, 489}) pw::CheckDlgButton(Handle(), id, 0);
    pw::CheckDlgButton(Handle(), kMbLookAhead, 1);
    SetText(kMbOutEdit, MbFormat("%.1f", GetMultibandGlobalParameter(engine_->Link(), "vol")));
    MbOrderCrossovers(engine_, graph_->limits.linkRatio);
    CheckInGroup(Filter("scalex1") == 1.0f ? kMbFreqLin : kMbFreqLog, true);
    CheckInGroup(Filter("scaley1") == 2.0f ? kMbDbLin : kMbDbLog, true);
    ExchangeQuality(true, 0);
    ExchangeBandCount(true, 0);
    // "MuteChannel" keeps its band while solo is off, so it is read only when the flag is set.
    if (Filter("MuteFlag") > 0.5f) {
        const int32_t solo = static_cast<int32_t>(Filter("MuteChannel"));
        if (solo >= 1 && solo <= 4) pw::CheckDlgButton(Handle(), kMbSolo[solo - 1], 1);
    }
    pw::CheckDlgButton(Handle(), kMbBypassAll, GetMultibandGlobalParameter(engine_->Link(), "bypflag") != 0.0f);
    const int32_t b = CurrentBand();
    if (b >= 1 && b <= 4) CheckInGroup(kMbBandButton[b - 1], true);
    RefreshBandEdits();
    ShowCutoffFrequencies();
    RedrawCrossoverField();
}

// A new layout the engine asked for: the graph set up again, the editor's shared
// state and the last applied values reset. The graph is set up as at the editor's
// start (its own control's coordinates, the dark scheme): it is painted into that
// control, where the dialog's coordinates would move it off its place.
void CCOMPRMULTI::ReinitEngineDisplay() {
    // Runs at each paint and does nothing unless the engine has asked for a new layout; the
    // request is cleared below so that the setup happens once.
    if (graph_->control.multibandLayoutPending != 1) return;
    SetupMultibandDisplay(engine_, Handle(), 4);
    rec_->bypassDynamics = 0;
    SetMultibandGlobalParameter(engine_->Link(), "bypflag", 0.0f, false);
    // The window is entered in the record again because code outside the dialog's own methods may
    // have reset it; RedrawBandDisplays draws only when both are set.
    rec_->ready = 1, rec_->window = Handle();
    graph_->control.multibandLayoutPending = 0;
    for (int i = 0; i < 3; ++i) rec_->lastDrawn[i] = -999;
    graph_->scale.freqMode = 2, graph_->scale.levelMode = 1;
    InvalidateMultibandSnapshots(engine_);
    for (int32_t b = 1; b <= 4; ++b) {
        ExchangeBandMode(true, b, static_cast<int32_t>(Band("typ", b)));
        ExchangeGain(true, b, nullptr);
    }
}

// Every paint brings the controls in step with the effect, which others may have
// changed (presets, automation); the exchanges rewrite only texts that differ.
void CCOMPRMULTI::OnPaint() {
    // Refreshing changes and invalidates controls, which can lead to another paint message while
    // this one is still being handled. The flag keeps the second one from starting the refresh
    // again.
    if (painting_) return;
    painting_ = true;
    ReinitEngineDisplay();
    RefreshAllControls();
    rec_->ready = 1, rec_->window = Handle();
    DrawBandDisplays();
    for (int32_t b = 1; b <= 4; ++b) ExchangeGain(true, b, nullptr);
    painting_ = false;
}

void CCOMPRMULTI::ApplyBandLayout() {
    RefreshBandEdits();
    const int32_t b = CurrentBand();
    // The current band is read after the change of layout, because MbSetBandCount may have moved
    // it to one that still exists.
    if (b >= 1 && b <= 4) CheckInGroup(kMbBandButton[b - 1], true);
}

void CCOMPRMULTI::SelectBand(int32_t band) {
    if (band < 1 || band > 4) return;
    // The band is stored before the controls are refreshed: the transfer graph and the level shown
    // in the project's view take their values from the effect's current band.
    SetFilter("Band", static_cast<float>(band));
    CheckInGroup(kMbBandButton[band - 1], true);
    RefreshBandEdits();
}

// The engine's filters redesigned from the crossover settings and the effective
// crossover frequencies read from the band responses.
void CCOMPRMULTI::ApplyFilterSettings(pg::HDC dc) {
    if (!engine_) return;
    // A whole-number copy of the crossover settings for the record, made just before the design,
    // so it tells which settings the displayed design belongs to.
    MultibandCrossoverCopy& c = rec_->crossover;
    c.quality = static_cast<int32_t>(Filter("Quality"));
    c.freq1 = static_cast<int32_t>(Filter("freq1")), c.freq2 = static_cast<int32_t>(Filter("freq2"));
    c.freq3 = static_cast<int32_t>(Filter("freq3"));
    c.slope = Filter("Flankensteilheit"), c.twoChannel = static_cast<int32_t>(Filter("TwoChannelFlag"));
    c.filterType = static_cast<int32_t>(Filter("FilterType")), c.muteChannel = static_cast<int32_t>(Filter("MuteChannel"));
    c.scalex = static_cast<int32_t>(Filter("scalex1")), c.scaley = static_cast<int32_t>(Filter("scaley1"));
    c.vol = GetMultibandGlobalParameter(engine_->Link(), "vol");
    // Without a device context the window is left out as well, and the display is designed and
    // measured but not painted. OnInitDialog uses that to have the crossover frequencies ready
    // before the first paint.
    UpdateMultibandDisplay(engine_, dc ? Handle() : nullptr, graph_->values.sampleRate, dc);
    // Has to come after the update, which computes the measured frequencies shown here.
    ShowCutoffFrequencies();
}

void CCOMPRMULTI::ShowCutoffFrequencies() {
    const int32_t n = static_cast<int32_t>(Filter("FilterType"));
    // Code 4 is the single band, so it counts as no crossover and the three fields with their
    // labels and units are hidden.
    const int count = n >= 1 && n <= 3 ? n : 0;
    for (int i = 0; i < 3; ++i) {
        // The measured value is in thousandths of a hertz and is shown in kHz: 2000000 becomes
        // "2.000". These are the frequencies where the designed bands really meet, which can
        // differ from the ones that were set.
        SetText(kMbCutoff[i], i < count ? MbFormat("%.3f", rec_->effective[i] * 0.000001) : "---");
        pw::ShowWindow(Item(kMbCutoffText[i]), i < count ? pw::SW_SHOW : pw::SW_HIDE);
        pw::ShowWindow(Item(kMbCutoff[i]), i < count ? pw::SW_SHOW : pw::SW_HIDE);
        pw::ShowWindow(Item(kMbCutoffUnit[i]), i < count ? pw::SW_SHOW : pw::SW_HIDE);
    }
}

double CCOMPRMULTI::FrequencyFromX(int32_t x) const {
    // This and XFromFrequency are a pair and have to use the same axis setting; a handle would
    // otherwise jump when its position is turned into a frequency and back.
    return GraphPixelToFrequency(graph_, x, Filter("scalex1") == 1.0f);
}
int32_t CCOMPRMULTI::XFromFrequency(double hz) const {
    return GraphFrequencyToPixel(graph_, hz, Filter("scalex1") == 1.0f);
}

void CCOMPRMULTI::PlaceCrossoverPoints() {
    if (graph_->values.sampleRate <= 0) return;
    static const char* const kFreq[3] = {"freq1", "freq2", "freq3"};
    for (int i = 0; i < 3; ++i) {
        const double f = MbClampCrossover(graph_->limits, i, Filter(kFreq[i]));
        // A handle carries a value along x alone. The 6 is the middle of the 0 to 12 range
        // OnInitDialog gives the vertical axis.
        const PointFieldValue p{static_cast<double>(XFromFrequency(f)), 6};
        field_.SetPoint(i, &p);
    }
}

// This is also how a change of the crossover settings takes effect in the display: the callers
// store the values and invalidate, and the paint that follows redesigns the bands through
// DrawCrossoverLines and ApplyFilterSettings. Several changes in a row therefore cost one design.
void CCOMPRMULTI::RedrawCrossoverField() {
    if (HWND w = field_.Handle()) pw::InvalidateRect(w, nullptr, false);
    if (HWND w = Item(kMbField)) pw::InvalidateRect(w, nullptr, false);
}

void CCOMPRMULTI::DrawCrossoverLines(pg::HDC dc) {
    // The layout is read once for the whole paint, so the handles' flags and the dotted lines
    // agree.
    const int32_t T = static_cast<int32_t>(Filter("FilterType"));
    if (T >= 1 && T <= 4)
        for (int i = 0; i < 3; ++i) field_.SetPointFlag(i, T == 4 || i >= T);
    // The editor may run without a mixer project; 44100 Hz then stands in, as it does in
    // OnInitDialog.
    graph_->values.sampleRate = editor_->mixerProject && editor_->mixerProject->pi_SampleRate > 0
                                    ? editor_->mixerProject->pi_SampleRate
                                    : 44100;
    // Handles are moved to the effect's frequencies just after something other than dragging
    // changed them: a preset, the band count or the axis scale clears `placed_`. During a drag the
    // handle keeps the position the mouse gave it.
    if (!placed_) {
        PlaceCrossoverPoints();
        placed_ = true;
    }
    // The design, the measured crossovers and the band graph, then their dotted lines.
    // A new layout the engine asked for is set up by the graph's drawing; the request
    // ends with this paint.
    ApplyFilterSettings(dc);
    graph_->control.multibandLayoutPending = 0;
    if (T < 1 || T > 4 || graph_->values.sampleRate <= 0) return;
    pg::HPEN pen = pg::CreatePen(pg::PS_DOT, 1, pg::RGB(255, 230, 0));
    pg::HPEN old = dc->SelectObject(pen);
    for (int i = 0; i < 3; ++i) {
        // A crossover that was not found in the layout or has no frequency gets no line.
        if (T == 4 || i >= T || rec_->effective[i] <= 0) continue;
        // The line marks the measured crossover, converted from thousandths to Hz, and not the
        // handle's setting. XFromFrequency counts from the left edge of the plot, so that edge is
        // added.
        const int32_t x = graph_->layout.left + XFromFrequency(rec_->effective[i] * 0.001);
        dc->MoveTo(x, graph_->layout.top);
        dc->LineTo(x, graph_->layout.bottom);
    }
    // The old pen goes back first, because GDI cannot delete an object that is still selected into
    // a device context.
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

bool CCOMPRMULTI::CanMoveCrossoverPoint(int index, double x) {
    // Just the limits of this one crossover decide. Its neighbours do not block the drag, since
    // OnCrossoverPointMoved pushes them aside.
    return MbCanMoveCrossover(graph_->limits, index, FrequencyFromX(static_cast<int32_t>(x)));
}

void CCOMPRMULTI::OnCrossoverPointMoved(int index) {
    const PointFieldValue p = field_.GetPoint(index);
    static const char* const kFreq[3] = {"freq1", "freq2", "freq3"};
    // The frequencies before the move are kept to find out which neighbours MbMoveCrossover has
    // pushed; those handles alone are set again.
    float before[3];
    for (int i = 0; i < 3; ++i) before[i] = Filter(kFreq[i]);
    MbMoveCrossover(engine_, index, FrequencyFromX(static_cast<int32_t>(p.x)));
    // The handles the move pushed go to their new frequencies; the dragged one stays
    // where the mouse put it.
    for (int i = 0; i < 3; ++i)
        if (i != index && Filter(kFreq[i]) != before[i]) {
            const PointFieldValue q{static_cast<double>(XFromFrequency(Filter(kFreq[i]))), 6};
            field_.SetPoint(i, &q);
        }
    RedrawCrossoverField();
    RefreshBandEdits();
}

void CCOMPRMULTI::MakeHandleImages(CBK_DialogSkin& skin) {
    const char* keys[3] = {"slider1Rect", "slider2Rect", "slider3Rect"};
    const char* defs[3] = {"97  0 143 13", "97  13 143 26", "97  26 143 39"};
    pg::RECT c{};
    pw::GetClientRect(Item(kMbField), &c);
    const CBK_DIB* picture = skin.DialogBitmap(0);
    for (int i = 0; i < 3; ++i) {
        const pg::RECT r = MbSkinRect(keys[i], defs[i]);
        CBK_DIB part;
        if (picture && !picture->IsEmpty()) part.CopyFrom(picture, &r);
        // The picture is as tall as the field, so the handle can be taken at any height, with the
        // slider from the skin's bitmap at its lower edge. The lower limit of 1 keeps the bitmap
        // from having no size when the skin's rectangle or the field is empty.
        const int32_t w = std::max<int32_t>(1, r.Width()), h = std::max<int32_t>(1, c.Height());
        handles_[i].Create(w, h, 24, 0);
        handles_[i].FillRectColor(pg::RECT{0, 0, w, h}, pg::RGB(255, 0, 255));
        if (!part.IsEmpty()) part.PasteInto(&handles_[i], 0, h - r.Height());
    }
}

void CCOMPRMULTI::SkinControls(CBK_DialogSkin& skin) {
    static const std::pair<int, const char*> kLabels[] = {
        {4365, "IDC_STATIC_PRESET"}, {4484, "IDC_STATIC1"}, {4479, "IDC_STATIC_FILTERVIEWDB"},
        {4480, "IDC_STATIC_FILTERVIEWFREQ"}, {4508, "IDC_STATIC_FREQ1_TEXT"}, {4512, "IDC_STATIC_FREQ2_TEXT"},
        {4514, "IDC_STATIC_FREQ3_TEXT"}, {4511, "IDC_STATIC_FREQ1"}, {4513, "IDC_STATIC_FREQ2"},
        {4515, "IDC_STATIC_FREQ3"}, {4509, "IDC_STATIC_FREQ1_UNIT"}, {4510, "IDC_STATIC_FREQ2_UNIT"},
        {4516, "IDC_STATIC_FREQ3_UNIT"}, {929, "IDC_S_FILTER_SETTINGS"}, {939, "IDC_S_PEGEL"}, {1037, "IDC_DBRED"},
        {806, "IDC_S_OPTIONS"}, {936, "IDC_S_DYN_OPTIONS"}, {3942, "IDC_PREVLEN_UNIT"}, {930, "IDC_S_GAIN"},
        {4518, "IDC_S_RATIO"}, {4519, "IDC_S_THRESH"}, {4521, "IDC_S_ATTACK"}, {4523, "IDC_S_RELEASE"},
        {2929, "IDC_S_GATE"}, {3808, "IDC_S_MODE"}, {4517, "IDC_S_GAIN_DB"}, {4520, "IDC_S_THRESH_DB"},
        {4522, "IDC_S_ATTACK_MS"}, {4524, "IDC_S_RELEASE_MS"}, {4525, "IDC_S_GATE_DB"}, {945, "IDC_S_OUTALL"}};
    pg::LOGFONT lf;
    // The defaults remain when the skin's entry cannot be scanned; height and weight are the first
    // two numbers of the entry and the other two are not read.
    int height = 14, weight = 700;
    std::sscanf(MbSkinKey("lfFreqValue", "14 700 0 0").c_str(), "%d %d", &height, &weight);
    lf.lfHeight = height, lf.lfWeight = weight;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Arial");
    const pg::COLORREF freqColour = MbSkinColour("crFreqValue", "254 199 0");
    static const char* const kBandKeys[4][2] = {
        {"crBand1", "0 20 142"}, {"crBand2", "144 0 18"}, {"crBand3", "0 147 14"}, {"crBand4", "243 4 243"}};
    // The coloured reduction bars need both the meter control and alpha blending; without them
    // PaintReduction leaves the plain level bars.
    bandColoured_ = Item(kMbReduction) && pg::GetAlphaBlendProc();
    for (int b = 0; b < 4; ++b) bandColour_[b] = MbSkinColour(kBandKeys[b][0], kBandKeys[b][1]);
    for (const auto& [id, name] : kLabels) {
        // Keeps the count within 40 labels. SelectRow walks through the entries up to this count
        // when it recolours the row labels.
        if (staticCount_ >= 40) break;
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        CBK_Static& s = statics_[staticCount_++];
        skin.SkinStatic(name, &s, id, 1, 0, 0, 0, &t);
        if (id == 4511 || id == 4513 || id == 4515) {
            s.SetColor(freqColour, 3);
            s.SetFont(lf, 3);
        }
    }
    static const char* const kRowSkin[kMbRows] = {"IDC_COMPMULTI_VOLBAND", "IDC_RATIO", "IDC_CENTER",
                                                   "IDC_ATTACK", "IDC_RELEASE", "IDC_THRESHOLD"};
    static const float kStep[kMbRows] = {1.0f, 0.1f, 0.1f, 1.0f, 1.0f, 1.0f};
    static const float kMin[kMbRows] = {-10, 0.1f, -60, 0.1f, 0.1f, -100};
    static const float kMax[kMbRows] = {10, 10, 0, 10000, 10000, 0};
    static const char* const kFmt[kMbRows] = {"%.1f", "%.2f", "%.1f", "%.1f", "%.1f", "%.0f"};
    for (int r = 0; r < kMbRows; ++r)
        for (int b = 0; b < 4; ++b) {
            // The skin names the first band's edits without a number and the others with theirs:
            // "IDC_RATIO", "IDC_RATIO2" and so on.
            const std::string name = std::string(kRowSkin[r]) + (b ? std::to_string(b + 1) : "");
            skin.SkinEditFrame(&editFrames_[editCount_]);
            EditSetup t;
            t.mask = 0x200;
            t.step = kStep[r], t.minimum = kMin[r], t.maximum = kMax[r];
            // The setup points at the frame with the same index as the edit. Both are members and
            // stay alive with the dialog, and the index moves on only in the SkinEdit call, after
            // the frame has been used.
            t.frame = &editFrames_[editCount_];
            t.format = kFmt[r];
            skin.SkinEdit(name.c_str(), &edits_[editCount_++], kMbEdit[r][b], 1, 0, 0, 0, &t);
        }
    for (const auto& [id, name] : {std::pair<int, const char*>{kMbOutEdit, "IDC_VOL"}, {kMbPrevLen, "IDC_PREVLEN"}}) {
        skin.SkinEditFrame(&editFrames_[editCount_]);
        EditSetup t;
        t.mask = 0x200;
        // The two edits outside the band table follow the band edits in the same arrays. Their
        // ranges are the ones OnOutLevelKillFocus and OnLookAheadKillFocus enforce.
        t.step = 1.0f, t.minimum = id == kMbOutEdit ? -20.0f : 0.0f, t.maximum = id == kMbOutEdit ? 20.0f : 12000.0f;
        t.frame = &editFrames_[editCount_];
        t.format = id == kMbOutEdit ? "%.1f" : "%.0f";
        skin.SkinEdit(name, &edits_[editCount_++], id, 1, 0, 0, 0, &t);
    }
    HWND dlg = Handle();
    skin.SkinComboBox("IDC_COMPMULTI_PRESET", &combos_[0], kMbPresetList, FindFreeControlId(dlg), 1, 0, 0, 0, nullptr);
    skin.SkinComboBox("IDC_COMPMULTI_BANDS", &combos_[1], kMbBands, FindFreeControlId(dlg), 1, 0, 0, 0, nullptr);
    skin.SkinComboBox("IDC_COMPMULTI_QUALITY", &combos_[2], kMbQuality, FindFreeControlId(dlg), 1, 0, 0, 0, nullptr);
    static const char* const kModeSkin[4] = {"IDC_CB_MODE", "IDC_CB_MODE2", "IDC_CB_MODE3", "IDC_CB_MODE4"};
    for (int b = 0; b < 4; ++b)
        skin.SkinComboBox(kModeSkin[b], &combos_[3 + b], kMbMode[b], FindFreeControlId(dlg), 1, 0, 0, 0, nullptr);
    static const std::tuple<int, const char*, int> kButtons[] = {
        {kMbSave, "IDC_SAVE_SETUP", 2}, {kMbLoad, "IDC_LOAD_SETUP", 2}, {kMbDelete, "IDC_DEL_SETUP", 2},
        {474, "IDC_COMPR_BAND1", 11}, {475, "IDC_COMPR_BAND2", 11}, {476, "IDC_COMPR_BAND3", 11},
        {477, "IDC_COMPR_BAND4", 11}, {kMbCopy, "IDC_COMPR_COPY", 2}, {kMbDbLog, "IDC_FFTFILTER_SCALEY1", 11},
        {kMbDbLin, "IDC_FFTFILTER_SCALEY2", 11}, {kMbFreqLin, "IDC_FFTFILTER_SCALEX1", 11},
        {kMbFreqLog, "IDC_FFTFILTER_SCALEX2", 11}, {kMbLink, "IDC_COMPR_LINKPARA", 6},
        {kMbLookAhead, "IDC_COMPR_COMPENSATE", 6}, {kMbBypassDyn, "IDC_COMPR_BYPCOMP", 6},
        {kMbBypassAll, "IDC_BYPASS", 6}, {kMbLimiter, "IDC_COMPR_LIMIT_ON", 6}, {kMbLimiterEdit, "IDC_COMPR_SHOWLIM", 2},
        {kMbReset, "IDC_RESET_PEAK", 2}, {142, "IDC_Linear", 2}, {148, "IDC_Linear2", 2}, {143, "IDC_Linear3", 2},
        {145, "IDC_Linear4", 2}, {4526, "IDC_COMPR_SOLOPLAY1", 7}, {4527, "IDC_COMPR_SOLOPLAY2", 7},
        {4533, "IDC_COMPR_SOLOPLAY3", 7}, {4534, "IDC_COMPR_SOLOPLAY4", 7}, {kMbPlay, "IDC_TEST", 2},
        {kMbExtOptions, "IDC_DESTRUCTIVE_OPTIONS", 2}, {pw::IDOK, "IDOK", 2}, {pw::IDCANCEL, "IDCANCEL", 2},
        {kMbHelp, "ID_HELP", 2}};
    for (const auto& [id, name, style] : kButtons) {
        if (buttonCount_ >= 48) break;
        CBK_UniButton& b = buttons_[buttonCount_++];
        skin.SkinUniButton(name, &b, id, style, 0, 0, 0, nullptr);
        // A button may have no text, which is taken as an empty one. The ampersands that mark
        // access keys in dialog texts are then removed, so they do not show on the skinned button.
        std::string text = b.GetText() ? b.GetText() : "";
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        b.SetText(text.c_str());
    }
    static const std::pair<int, const char*> kFrames[] = {
        {850, "IDC_S_FRAME_PRESETS"}, {4409, "IDC_S_FRAME_DLGBUTTONS"}, {928, "IDC_S_FRAME_FILTER_SETTINGS"},
        {951, "IDC_SHEET"},           {1118, "IDC_S_FRAME_BANDS"},     {270, "IDC_COMPR_GROUP1"},
        {275, "IDC_COMPR_GROUP2"},    {278, "IDC_COMPR_GROUP3"},       {287, "IDC_COMPR_GROUP4"},
        {815, "IDC_S_FRAME_VOL"},     {844, "IDC_S_FRAME_BIG"}};
    int f = 0;
    for (const auto& [id, name] : kFrames) skin.SkinColorFrame(name, &frames_[f++], id, id == 844 ? 1 : 2, 0, 0, 0, nullptr);
}

bool CCOMPRMULTI::OnInitDialog() {
    // Returning false here happens before anything was changed or stopped, so an incomplete engine
    // leaves playback and records alone.
    if (!engine_ || !rec_ || !graph_ || !engine_->Link()) return false;
    DSPA_ParamLink* link = engine_->Link();
    // Playback through this effect stops while the editor sets up: decided under the
    // effect lock, stopped after it is released (the playback thread may wait for it).
    if (CAudioEffect* fx = engine_->Effect(kSlotMultibandEffect)) {
        const bool locked = fx->AcquireEffectLock(133, true);
        // The status is read before it is cleared further down; it decides both the stop here and
        // the restart at the end of this method.
        restart_ = PlaybackRunning && rec_->status != 0;
        if (locked) fx->ReleaseEffectLock(133);
    }
    if (restart_) StopPlay(1);
    CBK_BeautyDialog::OnInitDialog();
    MultibandOpeningValuesRecord& o = MultibandOpeningValues;
    // The opening values are taken before the defaults for a new layout are stored below and
    // before FillPresetList applies a remembered preset, so the list can bring back the state the
    // editor was opened with.
    for (int32_t b = 1; b <= 4; ++b) {
        o.center[b - 1] = Band("center", b), o.ratio[b - 1] = Band("ratio", b), o.attack[b - 1] = Band("attack", b);
        o.release[b - 1] = Band("release", b), o.threshold[b - 1] = Band("threshold", b);
        o.typ[b - 1] = static_cast<int32_t>(Band("typ", b)), o.volband[b - 1] = Band("volband", b);
    }
    // The crossover half of the opening state. The frequencies are kept as whole Hz, so restoring
    // them drops their decimals.
    MultibandCrossoverCopy& w = rec_->opening;
    w.twoChannel = static_cast<int32_t>(Filter("TwoChannelFlag")), w.filterType = static_cast<int32_t>(Filter("FilterType"));
    w.muteFlag = static_cast<int32_t>(Filter("MuteFlag")), w.muteChannel = static_cast<int32_t>(Filter("MuteChannel"));
    w.scalex = static_cast<int32_t>(Filter("scalex1")), w.scaley = static_cast<int32_t>(Filter("scaley1"));
    w.linkFlag = static_cast<int32_t>(Filter("LinkFlag"));
    w.disPrev = static_cast<int32_t>(GetMultibandGlobalParameter(link, "DisPrevFlag"));
    w.band = static_cast<int32_t>(Filter("Band")), w.vol = GetMultibandGlobalParameter(link, "vol");
    w.freq1 = static_cast<int32_t>(Filter("freq1")), w.freq2 = static_cast<int32_t>(Filter("freq2"));
    w.freq3 = static_cast<int32_t>(Filter("freq3")), w.slope = Filter("Flankensteilheit");
    w.quality = static_cast<int32_t>(Filter("Quality"));
    w.prevLen = static_cast<int32_t>(GetMultibandParameterById(link, 141));
    // A negative length is not a valid setting; it is replaced in the effect and in the opening
    // record, so going back to the opening values restores 12000.
    if (w.prevLen < 0) {
        SetMultibandParameterById(link, 141, 12000.0f, false);
        w.prevLen = 12000;
    }
    // At least 462 pixels high.
    pg::RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    if (wr.bottom - wr.top < 462) pw::SetWindowPos(Handle(), nullptr, 0, 0, wr.right - wr.left, 462, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    rec_->ready = 1, rec_->window = Handle();
    editor_->window = Handle();
    rec_->bypassDynamics = 0;
    for (int i = 0; i < 3; ++i) rec_->lastDrawn[i] = -999;
    SetupMultibandDisplay(engine_, Handle(), 4);
    // A layout still waiting at this point means the four bands are to start from the first
    // characteristic, "Compr. Max", with no gain. The request is cleared here, so the first paint
    // does not set the display up a second time.
    if (graph_->control.multibandLayoutPending) {
        for (int32_t b = 1; b <= 4; ++b) {
            const MbCharacteristic& c = kMbCharacteristics[0];
            MbSetBand(engine_, "center", b, c.center), MbSetBand(engine_, "ratio", b, c.ratio);
            MbSetBand(engine_, "threshold", b, c.threshold), MbSetBand(engine_, "thresgain", b, c.thresgain);
            MbSetBand(engine_, "attack", b, c.attack), MbSetBand(engine_, "release", b, c.release);
            MbSetBand(engine_, "typ", b, c.typ), MbSetBand(engine_, "volband", b, 0.0f);
        }
        graph_->control.multibandLayoutPending = 0;
    }
    InvalidateMultibandSnapshots(engine_);
    rec_->status = 0;
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-MultiBand", this, kEffectSkinMode, kDialogSkinIni, folder, "v8_style_multiband.bmp",
                                  "v8_style_multiband_down.bmp", "", "") != 0;
    // If this ends the setup, the steps below are left out, among them the filling of the boxes,
    // the timer and the restart of playback.
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) return true;
    skin.ApplyToDialog(this, kEffectSkinFlags);
    // The crossover handles over control 507, the plot 20 pixels to the right.
    MakeHandleImages(skin);
    // The field gets pointers to the three pictures, which are members; they have to exist for as
    // long as the field paints.
    CBK_DIB* const handleList[3] = {&handles_[0], &handles_[1], &handles_[2]};
    PointFieldSetup pt;
    pt.mask = 0x40;
    pt.handleBitmaps = handleList;
    pt.handleCount = 3;
    skin.SkinPointField("IDC_COMPMULTI_GRAPH", &field_, kMbField, 1, 0, 0, 0, &pt);
    pg::RECT a{};
    pw::GetWindowRect(Item(kMbField), &a);
    field_.AttachToRect(a.left + 20, a.top, a.right + 20, a.bottom, 1, 0x922, pg::GetAlphaBlendProc() ? 210 : 254);
    // Horizontally the field counts in pixels of the plot, so a handle's x goes straight into
    // FrequencyFromX. The vertical range has no meaning of its own and just gives the handles a
    // middle position.
    field_.SetXRange(0, graph_->layout.right, 1, false);
    field_.SetYRange(0, 12, 1, false);
    const PointFieldValue zero{0, 0};
    // The points are created at zero here and get their real places with the first paint, when
    // `placed_` is still false.
    for (int i = 0; i < 3; ++i) field_.AddPoint(i + 1, &zero, 1, 666.0f);
    SkinControls(skin);
    auto fill = [&](int id, std::initializer_list<const char*> texts) {
        HWND c = Item(id);
        pw::SendMessage(c, pw::CB_RESETCONTENT, 0, 0);
        for (const char* t : texts) pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    };
    // The order of the texts is part of the logic: the exchange methods work with the index in the
    // box. The band counts belong to `kCodes`, the qualities to `kQuality`, and the modes to
    // kMbCharacteristics.
    fill(kMbBands, {"1", "2", "3", "4"});
    fill(kMbQuality, {"Low", "Normal", "High"});
    for (int b = 0; b < 4; ++b)
        fill(kMbMode[b], {"Compr. Max", "Compressor", "Expander", "Gate", "Limiter 100", "Limiter"});
    graph_->values.sampleRate = editor_->mixerProject && editor_->mixerProject->pi_SampleRate > 0
                                    ? editor_->mixerProject->pi_SampleRate
                                    : 44100;
    // The controls are filled first, which also puts the crossovers in order; the design then runs
    // on valid frequencies, and the band is selected at the end.
    RefreshAllControls();
    ApplyFilterSettings();
    SelectBand(CurrentBand());
    // The record holds the id of the first edit of the row used last. An id that matches no row,
    // as on the first opening, leaves the gain row selected.
    const int remembered = editor_->rememberedRow;
    int row = kMbGain;
    for (int r = 0; r < kMbRows; ++r)
        if (kMbEdit[r][0] == remembered) row = r;
    SelectRow(row);
    ShowDestructiveOptions(Handle(), *editor_);
    // In contexts 1 and 7, which MbMarkedProject treats as the destructive uses, the limiter of
    // the chain is not offered.
    const bool limiterShown = editor_->contextCode != 1 && editor_->contextCode != 7;
    pw::EnableWindow(Item(kMbLimiter), limiterShown);
    pw::EnableWindow(Item(kMbLimiterEdit), limiterShown);
    pw::ShowWindow(Item(kMbPreview), pw::SW_HIDE);
    // An effect running once per surround channel: the channel strip at the top.
    if (editor_->editedEffect) surround_.Create(Handle(), editor_, "mdy??");
    // The main frame between the preset bar and the dialog-button bar, and the band
    // reduction meter under its "Band" label.
    AlignWindowTo(Item(844), Item(4409), 5, 9, false, nullptr);
    AlignWindowTo(Item(844), Item(850), 10, 6, true, nullptr);
    const pw::POINT underLabel{4, 2};
    AlignWindowTo(Item(kMbReduction), Item(1037), 9, 5, false, &underLabel);
    // The timer drives the level and reduction meters in OnMessage about 16 times a second. It is
    // started after the skin and the layout the meters paint with are ready, and EndEditor stops
    // it.
    pw::SetTimer(Handle(), kMbTimer, 60, nullptr);
    if (auto* chain = RealtimeSurroundHost::ChainOf(editor_)) chain->AttachEditor(Handle(), surround_.Form());
    // Playback stopped at the start of this method begins again at the very end, when the editor's
    // records and display are set up.
    if (restart_) OnPlayStop();
    return true;
}

// ---- edits, faders and buttons ----

namespace {
// The wave project whose view shows a level as its range: in the destructive uses
// the current wave, or the wave a one-wave view shows; else the mixer's project.
ProjektInfo* MbMarkedProject(const RealtimeEditorObject* ed) {
    if (!ed) return nullptr;
    ProjektInfo* pi = ed->contextCode == 1 || ed->contextCode == 7 ? (GI ? GI->gi_CurrentProject : nullptr)
                                                                   : ed->mixerProject;
    // A project of kind 2 that shows one wave stands for that wave: the first object with a source
    // found on its tracks leads to it. Without such an object the project itself is returned.
    if (pi && pi->pi_Kind == 2 && (pi->pi_Flags & PF_ONEWAVEVIEW))
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && o->ple_Source) return o->ple_Source;
    return pi;
}
}  // namespace

void CCOMPRMULTI::OnEditDone(int id) {
    // Reports that come while the program itself fills the edits are dropped, see SetText.
    if (quiet_) return;
    if (id == kMbOutEdit) return OnOutLevelKillFocus();
    if (id == kMbPrevLen) return OnLookAheadKillFocus();
    OnBandEditKillFocus(id);
}

void CCOMPRMULTI::OnBandFader(int32_t band, int32_t pos) {
    // The characteristic is needed because the ratio fader has a different step in code 3. `pos`
    // counts from the lowest value, as OnVScroll has already turned the trackbar's position round.
    const int32_t typ = static_cast<int32_t>(Band("typ", band));
    MbStoreLinked(engine_, row_, band, MbFaderValue(row_, pos, typ));
    // The threshold and the gate level moved on the fader show as the level range of
    // the project's view.
    if (row_ == kMbThresh || row_ == kMbGate)
        if (ProjektInfo* pi = MbMarkedProject(editor_))
        {
            MarkLevelInRange(pi, static_cast<int32_t>(Band(row_ == kMbThresh ? "center" : "threshold", band)));
            levelMarked_ = true;
        }
    RefreshBandEdits();
}

void CCOMPRMULTI::OnOutLevelKillFocus() {
    const std::string text = pw::GetWindowString(Item(kMbOutEdit)).substr(0, 10);
    float v = static_cast<float>(std::atof(text.c_str()));
    // A value within the range leaves the text as typed; one outside it is limited and shown
    // again, so 30 becomes "20.0".
    if (v < -20 || v > 20) {
        v = std::clamp(v, -20.0f, 20.0f);
        SetText(kMbOutEdit, MbFormat("%.1f", v));
    }
    SetMultibandGlobalParameter(engine_->Link(), "vol", v, false);
    RefreshBandEdits();
}

void CCOMPRMULTI::OnLookAheadKillFocus() {
    const std::string text = pw::GetWindowString(Item(kMbPrevLen)).substr(0, 10);
    const long typed = std::atol(text.c_str());
    const int32_t n = static_cast<int32_t>(std::clamp<long>(typed, 0, 12000));
    if (n != typed || text.empty()) SetText(kMbPrevLen, n ? std::to_string(n) : std::string());
    // Leaving the edit without a change sends nothing. Here the setter is called with true, unlike
    // in the restoring of the opening values, so an unneeded call would notify for no reason.
    if (n != static_cast<int32_t>(GetMultibandParameterById(engine_->Link(), 141)))
        SetMultibandParameterById(engine_->Link(), 141, static_cast<float>(n), true);
}

void CCOMPRMULTI::ResetMeters() {
    // While playback runs the next timer tick overwrites these levels again; without it they stay
    // at the floor of -100 dB.
    inDb_ = outDb_ = -100.0f;
    pw::InvalidateRect(Item(kMbInOut), nullptr, false);
    pw::InvalidateRect(Item(kMbReduction), nullptr, false);
}

void CCOMPRMULTI::OnPlayStop() {
    rec_->playStart = 1;
    // The band dynamics are prepared from the edited values before MySpace acts on the current
    // project, so playback that starts there begins with what the dialog shows.
    PrepareBandDynamics(engine_);
    rec_->restart = 0;
    pw::InvalidateRect(Item(kMbTransfer), nullptr, false);
    RedrawCrossoverField();
    if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) MySpace(pi, 0);
}

bool CCOMPRMULTI::OnSpaceKey(int) {
    OnPlayStop();
    return true;
}

// Builds the list anew and applies its selected entry. It runs at the first showing of the dialog,
// so a preset remembered from an earlier opening is loaded into the effect at that moment.
void CCOMPRMULTI::FillPresetList() {
    HWND list = Item(kMbPresetList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    // The first entry stands for the opening values, so the list has at least one entry and index
    // 0 does not mean a file.
    dyndlg::SelectComboEntry(list, dyndlg::ResText(221), true);
    // A file is listed only if the section name appears within its first 34 bytes, so another file
    // with the same ending stays out. The count read is used for the string, which also covers
    // shorter files.
    dyndlg::AddPresetFileEntries(list, dyndlg::PresetFolderFor(".mdy"), "*.mdy", [](const std::string& local) {
        FILE* f = std::fopen(local.c_str(), "rb");
        if (!f) return false;
        char head[35] = {};
        const size_t n = std::fread(head, 1, 34, f);
        std::fclose(f);
        return std::string(head, n).find("[MultiDynamics") != std::string::npos;
    });
    const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    // The remembered index can lie beyond the end when files have been removed since; the inner
    // maximum keeps the limits valid for an empty list.
    MultibandPresetIndex = std::clamp(MultibandPresetIndex, 0, std::max(0, count - 1));
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(MultibandPresetIndex), 0);
    ApplyPresetSelection();
    pw::EnableWindow(Item(kMbDelete), count > 0 && MultibandPresetIndex > 0);
}

void CCOMPRMULTI::ApplyPresetSelection() {
    HWND list = Item(kMbPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    MultibandPresetIndex = sel;
    // The entry is recognised by its text and not by its index: resource 149 is the preset from
    // another folder, resource 221 the opening values, and anything else the name of a file in the
    // preset folder without its ending.
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    if (text == dyndlg::ResText(149)) {
        ReadMultibandPreset(engine_, MultibandOtherPresetPath);
        pw::EnableWindow(Item(kMbDelete), false);
        // Neither of the two special entries is remembered, so the next opening starts with entry
        // 0. They have no file in the preset folder either, which is why deleting is disabled.
        MultibandPresetIndex = 0;
    } else if (text == dyndlg::ResText(221)) {
        pw::EnableWindow(Item(kMbDelete), false);
        MultibandPresetIndex = 0;
        const MultibandOpeningValuesRecord& o = MultibandOpeningValues;
        for (int32_t b = 1; b <= 4; ++b) {
            MbSetBand(engine_, "center", b, o.center[b - 1]);
            MbSetBand(engine_, "ratio", b, o.ratio[b - 1]);
            // The opening record has no field for this value, so it is set to 100, as in most of
            // the characteristics.
            MbSetBand(engine_, "thresgain", b, 100.0f);
            MbSetBand(engine_, "attack", b, o.attack[b - 1]);
            MbSetBand(engine_, "release", b, o.release[b - 1]);
            MbSetBand(engine_, "threshold", b, o.threshold[b - 1]);
            MbSetBand(engine_, "typ", b, static_cast<float>(o.typ[b - 1]));
            // The mode code in the record has to follow "typ" here too, as it does in
            // ReadMultibandPreset.
            rec_->modeCode[b - 1] = MultibandModeCode(o.typ[b - 1]);
            MbSetBand(engine_, "volband", b, o.volband[b - 1]);
        }
        const MultibandCrossoverCopy& w = rec_->opening;
        SetFilter("Quality", static_cast<float>(w.quality));
        SetFilter("freq1", static_cast<float>(w.freq1)), SetFilter("freq2", static_cast<float>(w.freq2));
        SetFilter("freq3", static_cast<float>(w.freq3)), SetFilter("Flankensteilheit", w.slope);
        SetFilter("TwoChannelFlag", static_cast<float>(w.twoChannel));
        SetFilter("FilterType", static_cast<float>(w.filterType));
        SetFilter("MuteFlag", static_cast<float>(w.muteFlag)), SetFilter("MuteChannel", static_cast<float>(w.muteChannel));
        SetFilter("scalex1", static_cast<float>(w.scalex)), SetFilter("scaley1", static_cast<float>(w.scaley));
        SetFilter("LinkFlag", static_cast<float>(w.linkFlag));
        SetMultibandParameterById(engine_->Link(), 141, static_cast<float>(w.prevLen), false);
        SetMultibandParameterById(engine_->Link(), 14, static_cast<float>(w.disPrev), true);
        SetFilter("Band", static_cast<float>(w.band));
        SetMultibandGlobalParameter(engine_->Link(), "vol", w.vol, false);
        // Needed in this branch because the values are stored one by one; the two other branches
        // get it from ReadMultibandPreset.
        PrepareBandDynamics(engine_);
    } else {
        ReadMultibandPreset(engine_, dyndlg::PresetFolderFor(".mdy") + text + ".mdy");
        pw::EnableWindow(Item(kMbDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
    }
    // The crossovers may have changed, so the next paint places the handles again.
    placed_ = false;
    RefreshAllControls();
}

void CCOMPRMULTI::PresetFile(bool save) {
    const std::string path = dyndlg::AskPresetPath(
        Handle(), save, save ? &MultibandSaveFolder : &MultibandLoadFolder, "Setup.mdy",
        dyndlg::ResText(214, "Preset for Multiband Dynamic Section  Parameters(*.mdy)|*.mdy|All Files (*.*)|*.*||"),
        ".mdy");
    if (path.empty()) return;
    // The folders are compared without regard to case, as the file names on Windows are. A file
    // elsewhere cannot be named by the list, so its full path is kept beside it and the list shows
    // the entry with resource text 149.
    const bool other = !plat::os::EqualNoCase1252(dyndlg::FolderOf(path), dyndlg::PresetFolderFor(".mdy"));
    HWND list = Item(kMbPresetList);
    if (other) {
        dyndlg::SelectComboEntry(list, dyndlg::ResText(149), true);
        MultibandOtherPresetPath = path;
        MultibandPresetIndex = 0;
        pw::EnableWindow(Item(kMbDelete), false);
    } else {
        // `save` is passed on so that a new name is added to the list on saving, and a name that
        // is not found does not leave a negative index behind.
        MultibandPresetIndex = std::max(0, dyndlg::SelectComboEntry(list, dyndlg::BaseName(path), save));
        pw::EnableWindow(Item(kMbDelete), true);
    }
    if (save) {
        if (!WriteMultibandPreset(engine_, path)) ShowMessage("Could not write " + path, pw::MB_OK | pw::MB_ICONERROR);
        // Saving changes nothing in the effect, so the refresh below is left to loading.
        return;
    }
    ReadMultibandPreset(engine_, path);
    placed_ = false;
    RefreshAllControls();
}

void CCOMPRMULTI::OnDeletePreset() {
    HWND list = Item(kMbPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    const std::string text = sel >= 0 ? dyndlg::ComboText(list, sel) : std::string();
    // The blank entry, the opening values and the preset from another folder have no file in the
    // preset folder, so there is nothing to delete.
    if (text.empty() || text == " " || text == dyndlg::ResText(221) || text == dyndlg::ResText(149)) return;
    dyndlg::DeletePresetFile(list, ".mdy");
    // The list has a new selection after the deletion, and applying it keeps the effect in
    // agreement with the entry shown.
    ApplyPresetSelection();
}

// ---- band selection and layout ----

void CCOMPRMULTI::OnBandEditKillFocus(int id) {
    for (int r = 0; r < kMbRows; ++r)
        for (int b = 0; b < 4; ++b) {
            if (kMbEdit[r][b] != id) continue;
            ExchangeBandValue(r, false, b + 1, nullptr);
            // A full refresh and not just this edit, because with linking on the store has changed
            // the other bands too.
            RefreshBandEdits();
            return;
        }
}

void CCOMPRMULTI::OnBandEditSetFocus(int32_t band) {
    // Selecting a band refreshes the whole dialog, so moving between edits of the same band skips
    // it.
    if (CurrentBand() != band) SelectBand(band);
}

void CCOMPRMULTI::OnBandRadio(int id) {
    for (int b = 0; b < 4; ++b)
        if (id == kMbBandButton[b]) {
            CheckInGroup(id, true);
            OnBandEditSetFocus(b + 1);
        }
}

void CCOMPRMULTI::OnRatioReset(int32_t band) {
    ExchangeRatioReset(false, band);
    OnBandEditSetFocus(band);
    RefreshBandEdits();
}

void CCOMPRMULTI::OnSolo(int32_t band) {
    // The solo buttons exclude each other, and the other three are cleared here because
    // CheckInGroup has no group for them. The pressed one keeps its state, which ExchangeSolo then
    // reads.
    for (int o = 0; o < 4; ++o)
        if (o != band - 1) pw::CheckDlgButton(Handle(), kMbSolo[o], 0);
    ExchangeSolo(false, band, false);
    // Stored after ExchangeSolo has already asked for the redraw. That is enough, since the
    // painting happens later, from the values held then.
    SetFilter("MuteChannel", static_cast<float>(band));
    OnBandEditSetFocus(band);
}

void CCOMPRMULTI::SetBandCount(int32_t filterType) {
    // This also moves the current band and orders the crossovers, so it comes before the controls
    // are enabled and filled for the new layout.
    MbSetBandCount(engine_, filterType);
    placed_ = false;
    ApplyBandLayout();
    RefreshAllControls();
    // A band that the new count removes shows no reduction at once.
    for (int32_t b = 0; b < 4; ++b)
        if (!IsBandActive(b + 1)) rec_->bandDisplay[b] = 0.0f;
    DrawBandDisplays();
}

void CCOMPRMULTI::SetQuality(float quality) {
    const int q = static_cast<int>(quality);
    if (q >= 1 && q <= 4) CheckInGroup(kMbQualityButton[q - 1], true);
    // Redesigning the crossovers takes a moment: the wait cursor meanwhile.
    const pw::HCURSOR before = pw::SetCursor(pw::LoadCursor(pw::IDC_WAIT));
    SetFilter("Quality", quality);
    RedrawCrossoverField();
    pw::SetCursor(before);
}

void CCOMPRMULTI::SetAxisScale(int id) {
    CheckInGroup(id, true);
    // Linear is 1 and logarithmic 2 for the frequency, but for the level it is the other way
    // round: logarithmic is 1 and linear 2.
    if (id == kMbFreqLin || id == kMbFreqLog) SetFilter("scalex1", id == kMbFreqLin ? 1.0f : 2.0f);
    else SetFilter("scaley1", id == kMbDbLog ? 1.0f : 2.0f);
    // The frequencies stay the same but their pixels move with the scale, so the handles have to
    // be placed again.
    placed_ = false;
    RedrawCrossoverField();
}

void CCOMPRMULTI::SetMuteChannel(int32_t channel) {
    SetFilter("MuteChannel", static_cast<float>(channel));
    RedrawCrossoverField();
}

// Translates between an edit's value and a fader position for the fader linked with a band edit,
// by the same two functions the band faders use, so both move in the same steps.
intptr_t CCOMPRMULTI::OnValueConversion(WPARAM w, LPARAM l) {
    auto* q = reinterpret_cast<FaderLinkRequest*>(l);
    if (pw::HIWORD(w) != 100 || !q) return 0;
    for (int r = 0; r < kMbRows; ++r)
        for (int b = 0; b < 4; ++b) {
            if (kMbEdit[r][b] != q->editId) continue;
            const int32_t typ = static_cast<int32_t>(Band("typ", b + 1));
            // A set `direction` asks for the position that belongs to a value, otherwise for the
            // value of a position. `handled` is set just for the edits of the band table, while
            // the result is 1 for others too.
            if (q->direction) q->pos = MbFaderPosition(r, q->value, typ);
            else q->value = static_cast<float>(MbFaderValue(r, q->pos, typ));
            q->handled = 1;
        }
    return 1;
}

// ---- output, transport and presets ----

// The four band displays drawn again at `db` without erasing, and the band graph.
void CCOMPRMULTI::DrawBandDisplays(float db) {
    for (int32_t b = 1; b <= 4; ++b) DrawBandDisplay(engine_, Handle(), graph_->meters, db, b, 16);
    pw::InvalidateRect(Item(kMbTransfer), nullptr, false);
}

void CCOMPRMULTI::RedrawBandDisplays() {
    RedrawCrossoverField();
    // The record is checked because the window is entered there only while the editor is open and
    // ready.
    if (rec_->ready && rec_->window) DrawBandDisplays();
    ResetMeters();
}

void CCOMPRMULTI::OnBypassDynamics() {
    // This bypass lives in the editor's record and not in the effect's parameters, and both ways
    // of closing the dialog reset it.
    rec_->bypassDynamics = pw::IsDlgButtonChecked(Handle(), kMbBypassDyn) == 1 ? 1 : 0;
    DrawBandDisplays();
}

void CCOMPRMULTI::OnLookAhead() {
    // The parameter disables the look-ahead, so a checked box stores 0.
    SetMultibandParameterById(engine_->Link(), 14, pw::IsDlgButtonChecked(Handle(), kMbLookAhead) == 1 ? 0.0f : 1.0f,
                              true);
    // The length edit follows the check box.
    RefreshBandEdits();
}

void CCOMPRMULTI::OnLinkBands() {
    // Switching the link on copies nothing by itself. The bands become equal with the next value
    // that is stored, value by value, or through SyncLinkedBands.
    SetFilter("LinkFlag", pw::IsDlgButtonChecked(Handle(), kMbLink) == 1 ? 1.0f : 0.0f);
}

void CCOMPRMULTI::OnPreview() {
    PrepareBandDynamics(engine_);
    // The snapshots are recorded only if the settings differ, after the band dynamics have been
    // prepared from the present values.
    if (engine_->MultibandSettingsChanged()) RecordMultibandSnapshots(engine_);
}

void CCOMPRMULTI::OnLimiter() {
    auto sw = GetRealtimeEditorHooks().switchChainLimiter;
    CAudioEffect* fx = engine_->Effect(kSlotMultibandEffect);
    const int32_t on = pw::IsDlgButtonChecked(Handle(), kMbLimiter) == 1 ? 1 : 0;
    // The box stays checked just when the hook exists, there is an effect and the hook reports the
    // limiter as on; in each other case it is cleared so that it does not promise a limiter.
    if (!sw || !fx || !sw(fx, on)) pw::CheckDlgButton(Handle(), kMbLimiter, 0);
}

void CCOMPRMULTI::OnEditLimiter() {
    auto edit = GetRealtimeEditorHooks().editChainLimiter;
    CAudioEffect* fx = engine_->Effect(kSlotMultibandEffect);
    // An effect run once per channel group hands its groups on to the limiter.
    ChannelGroupLayout groups{};
    CAEChannelGrouperChain* chain = RealtimeSurroundHost::ChainOf(editor_);
    const ChannelGroupLayout* grouping = chain && chain->GetGroupLayout(&groups) ? &groups : nullptr;
    // The limiter's own editor can switch it on or off, so the box takes the state the hook
    // returns. A null grouping says that the effect is not run in channel groups.
    if (edit && fx) pw::CheckDlgButton(Handle(), kMbLimiter, edit(fx, grouping) ? 1 : 0);
}

void CCOMPRMULTI::OnPresetSelChange() { ApplyPresetSelection(); }
void CCOMPRMULTI::OnLoadPreset() { PresetFile(false); }
void CCOMPRMULTI::OnSavePreset() { PresetFile(true); }

void CCOMPRMULTI::OnBandModeSelChange(int32_t band) {
    // The boxes can be left without a selection; the exchange then returns 0 and nothing is
    // refreshed.
    if (ExchangeBandMode(false, band, 0)) RefreshAllControls();
}

void CCOMPRMULTI::CopyBandToAll() {
    MbCopyBandToAll(engine_, false);
    RefreshBandEdits();
}

void CCOMPRMULTI::SyncLinkedBands() {
    MbCopyBandToAll(engine_, true);
    RefreshBandEdits();
}

bool CCOMPRMULTI::OnCommand(int id, int code, HWND control) {
    // Typed values are taken over when an edit loses the focus. OnEditDone sorts out which edit it
    // was and ignores ids that belong to none of them.
    if (code == pw::EN_KILLFOCUS) {
        OnEditDone(id);
        return true;
    }
    if (code == pw::EN_SETFOCUS) {
        // Putting the cursor into a band edit makes its band the current one and its row the one
        // on the faders, so the graph and the faders show what is being edited.
        for (int r = 0; r < kMbRows; ++r)
            for (int b = 0; b < 4; ++b)
                if (kMbEdit[r][b] == id) {
                    OnBandEditSetFocus(b + 1);
                    SelectRow(r);
                }
        return true;
    }
    // Single keystrokes are swallowed on purpose: a half-typed number such as "-" would otherwise
    // be stored and limited at once.
    if (code == pw::EN_CHANGE) return true;
    if (code == pw::CBN_SELCHANGE) {
        const int sel = static_cast<int>(pw::SendMessage(Item(id), pw::CB_GETCURSEL, 0, 0));
        if (id == kMbPresetList) {
            OnPresetSelChange();
        } else if (id == kMbBands) {
            ExchangeBandCount(false, sel);
        } else if (id == kMbQuality) {
            ExchangeQuality(false, sel);
        } else {
            for (int b = 0; b < 4; ++b)
                if (id == kMbMode[b]) OnBandModeSelChange(b + 1);
        }
        return true;
    }
    // Tested before the click code below, so this command works with other notification codes too.
    if (id == kMbRedrawDisplays) {
        RedrawBandDisplays();
        return true;
    }
    // From here on only clicks are handled; whatever else arrives goes to the base class.
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    // The row labels act as buttons that choose what the faders show.
    for (int r = 0; r < kMbRows; ++r)
        if (id == kMbRowLabel[r]) {
            SelectRow(r);
            return true;
        }
    for (int b = 0; b < 4; ++b) {
        if (id == kMbBandButton[b]) {
            OnBandRadio(id);
            return true;
        }
        if (id == kMbHiddenBandButton[b]) {
            SelectBand(b + 1);
            return true;
        }
        if (id == kMbSlash[b]) {
            OnRatioReset(b + 1);
            return true;
        }
        if (id == kMbSolo[b]) {
            OnSolo(b + 1);
            return true;
        }
        if (id == kMbCountButton[b]) {
            SetBandCount(kMbCountCode[b]);
            return true;
        }
        if (id == kMbQualityButton[b]) {
            SetQuality(static_cast<float>(b + 1));
            return true;
        }
    }
    switch (id) {
        case kMbDbLog:
        case kMbDbLin:
        case kMbFreqLin:
        case kMbFreqLog: SetAxisScale(id); return true;
        case kMbMute1: SetMuteChannel(1); return true;
        case kMbMute2: SetMuteChannel(2); return true;
        case kMbCopy: CopyBandToAll(); return true;
        case kMbSyncLinked: SyncLinkedBands(); return true;
        case kMbLink: OnLinkBands(); return true;
        case kMbLookAhead: OnLookAhead(); return true;
        case kMbBypassDyn: OnBypassDynamics(); return true;
        case kMbBypassAll: OnBypassAll(); return true;
        case kMbLimiter: OnLimiter(); return true;
        case kMbLimiterEdit: OnEditLimiter(); return true;
        case kMbReset: ResetMeters(); return true;
        case kMbPlay: OnPlayStop(); return true;
        case kMbPreview: OnPreview(); return true;
        case kMbLoad: OnLoadPreset(); return true;
        case kMbSave: OnSavePreset(); return true;
        case kMbDelete: OnDeletePreset(); return true;
        case kMbExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kMbHelp: return false;  // the dialog manager shows the program's help
        case 302: OnCreateCopy(); return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

void CCOMPRMULTI::OnStaticEvent(HWND control, pg::HDC dc, const pg::RECT& r) {
    // The check for a null control keeps a missing transfer graph, whose handle is null too, from
    // matching.
    if (control && control == Item(kMbTransfer)) DrawBandGraph(dc, r);
}

void CCOMPRMULTI::DrawBandGraph(pg::HDC dc, const pg::RECT& r) {
    const int32_t b = CurrentBand();
    DynamicsPreviewSettings s;
    // The settings speak the dialog's language again: their threshold is the effect's "center" and
    // their gate the effect's "threshold".
    s.threshold = Band("center", b), s.ratio = Band("ratio", b);
    s.gate = static_cast<int16_t>(Band("threshold", b)), s.mode = static_cast<int16_t>(Band("typ", b));
    s.attack = Band("attack", b), s.release = Band("release", b), s.outputGain = Band("volband", b);
    pg::RECT g = r;
    // With no further arguments the painter draws the curve from the points of the mode and not
    // from a processor or a block. It gets a copy of the rectangle because it changes the one it
    // is given.
    PaintCompressorGraph(dc, &g, s);
}

// The input and output bars where the meter layout places them (dialog coordinates
// moved into the meter control's own).
void CCOMPRMULTI::PaintInOut(pg::HDC dc, const pg::RECT& r) {
    dc->FillSolidRect(&r, pg::RGB(6, 7, 12));
    const pg::RECT c = MbDialogRect(Item(kMbInOut));
    const MeterEntry* bars[2] = {&graph_->meters.input, &graph_->meters.output};
    const float levels[2] = {inDb_, outDb_};
    for (int i = 0; i < 2; ++i) {
        const MeterEntry& m = *bars[i];
        // A bar without a size has no place in the present layout and is skipped.
        if (m.width <= 0 || m.height <= 0) continue;
        const int32_t bottom = m.y - c.top, left = m.x - c.left;
        // The bar is cut to the area being painted, as the layout's 200 pixels can be taller than
        // the control.
        const pg::RECT bar{std::max(left, r.left), std::max(bottom - m.height, r.top), std::min(left + m.width, r.right),
                           std::min(bottom, r.bottom)};
        if (bar.right > bar.left && bar.bottom > bar.top) PaintLevelBar(dc, bar, levels[i], false);
    }
}

void CCOMPRMULTI::PaintReduction(pg::HDC dc, const pg::RECT& item) {
    // The four bars share the area the meter layout's band 1 entry holds: its size
    // fields the left and top edge, its place the right and bottom edge (dialog
    // coordinates moved into the control's own); the whole control without one.
    pg::RECT r = item;
    const MeterEntry& first = graph_->meters.band[0];
    // The test tells whether the entry really holds a rectangle, with its right edge beyond the
    // left and its bottom below the top.
    if (first.x > first.width && first.y > first.height) {
        const pg::RECT c = MbDialogRect(Item(kMbReduction));
        r = pg::RECT{std::max(first.width - c.left, item.left), std::max(first.height - c.top, item.top),
                     std::min(first.x - c.left, item.right), std::min(first.y - c.top, item.bottom)};
    }
    const int w = (r.right - r.left) / 4;
    for (int b = 0; b < 4; ++b) {
        // Each bar takes a quarter of the width less one pixel, which leaves a gap to the next
        // one.
        const pg::RECT bar{r.left + b * w, r.top, r.left + (b + 1) * w - 1, r.bottom};
        PaintLevelBar(dc, bar, rec_->bandDisplay[b], true);
        if (!bandColoured_) continue;
        // The reduction from the top in the band's colour (0 to -60 dB over the bar).
        const int32_t h = bar.bottom - bar.top - 2;
        // Example: with 120 usable pixels a reduction of 15 dB fills 120 * 15 / 60 = 30 pixels
        // from the top. Levels beyond -60 dB fill the bar, and positive ones fill nothing.
        const int32_t n = static_cast<int32_t>(h * -std::clamp(rec_->bandDisplay[b], -60.0f, 0.0f) / 60.0f);
        if (n > 0) dc->FillSolidRect(bar.left + 1, bar.top + 1, bar.right - bar.left - 2, n, bandColour_[b]);
    }
}

void CCOMPRMULTI::OnBypassAll() {
    SetMultibandGlobalParameter(engine_->Link(), "bypflag", pw::IsDlgButtonChecked(Handle(), kMbBypassAll) == 1 ? 1.0f : 0.0f,
                                false);
    if (rec_->ready && rec_->window) DrawBandDisplays();
    ResetMeters();
    // The surround strip has its own view of the bypass and is told about the change; the way back
    // is in OnSubFormMessage.
    surround_.Refresh(kFormBypassChanged);
}

void CCOMPRMULTI::OnCreateCopy() { editor_->createCopy = pw::IsDlgButtonChecked(Handle(), 302) == 1 ? 1 : 0; }

int32_t CCOMPRMULTI::OnSubFormMessage(WPARAM w, LPARAM l) {
    // The surround strip or the grouper: a new group or preset closes as with OK,
    // a bypass change shows in "Bypass All".
    const int32_t code = surround_.OnMessage(Handle(), w, l, false);
    if (code == kFormGroupingChanged || code == kFormPresetChosen) OnOK();
    else if (code == kFormBypassChanged)
        pw::CheckDlgButton(Handle(), kMbBypassAll, GetMultibandGlobalParameter(engine_->Link(), "bypflag") != 0.0f ? 1 : 0);
    return 1;
}

void CCOMPRMULTI::OnVScroll(int32_t, int32_t, HWND source) {
    const int id = pw::GetDlgCtrlID(source);
    // The position is read from the control itself, so the scroll code and the position in the
    // message are not needed and the horizontal handler can share this method.
    const int32_t raw = static_cast<int32_t>(pw::SendMessage(source, pw::TBM_GETPOS, 0, 0));
    const int32_t top = static_cast<int32_t>(pw::SendMessage(source, pw::TBM_GETRANGEMAX, 0, 0));
    // Every scroll keeps the crossovers in order and redraws their field.
    MbOrderCrossovers(engine_, graph_->limits.linkRatio);
    RedrawCrossoverField();
    // A band fader sets its own band's value; the current band stays as it is.
    for (int b = 0; b < 4; ++b)
        if (id == kMbFader[b]) OnBandFader(b + 1, top - raw);
    if (id == kMbOutFader) {
        // The trackbar counts from the top: with a range of 40, position 15 is 40 - 15 - 20 = 5
        // dB. The edit then shows the value read back from the effect.
        SetMultibandGlobalParameter(engine_->Link(), "vol", static_cast<float>(top - raw - 20), false);
        SetText(kMbOutEdit, MbFormat("%.1f", GetMultibandGlobalParameter(engine_->Link(), "vol")));
        RefreshBandEdits();
    }
}

void CCOMPRMULTI::OnHScroll(int32_t code, int32_t position, HWND source) { OnVScroll(code, position, source); }

intptr_t CCOMPRMULTI::OnShowWindow(WPARAM w, LPARAM l, bool* handled) {
    SetEffectDialogCaption(Handle(), editor_->contextCode, editor_->contextNumber);
    // Set before the base class handles the message. OnMessage tests it, so this setup runs at the
    // first showing only and a later one does not fill the list and apply a preset again.
    editor_->shown = 1;
    intptr_t r = CBK_BeautyDialog::OnMessage(pw::WM_SHOWWINDOW, w, l, handled);
    // The list opens on the mixer's or object editor's values: nothing to delete yet.
    pw::EnableWindow(Item(kMbDelete), false);
    FillPresetList();
    auto sw = GetRealtimeEditorHooks().switchChainLimiter;
    CAudioEffect* fx = engine_->Effect(kSlotMultibandEffect);
    // Here the hook is called with -2 instead of 0 or 1, and its result is used to show the
    // limiter's present state.
    pw::CheckDlgButton(Handle(), kMbLimiter, sw && fx && sw(fx, -2) ? 1 : 0);
    return r;
}

intptr_t CCOMPRMULTI::OnSysCommand(WPARAM w, LPARAM l, bool* handled) {
    return CBK_BeautyDialog::OnMessage(pw::WM_SYSCOMMAND, w, l, handled);
}

intptr_t CCOMPRMULTI::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == pw::WM_SYSCOMMAND) return OnSysCommand(w, l, handled);
    if (msg == kSfMessage) {
        *handled = true;
        return OnSubFormMessage(w, l);
    }
    // The strip is destroyed first, and the message still goes on to the base class at the end.
    if (msg == pw::WM_DESTROY) surround_.Destroy();
    if (msg == kMsgFaderLink) {
        *handled = true;
        return OnValueConversion(w, l);
    }
    // Scroll messages with a null window come from the dialog's own scroll bars and not from a
    // fader, so they are left to the base class.
    if ((msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) && l) {
        const int32_t code = static_cast<int32_t>(pw::LOWORD(w)), position = static_cast<int32_t>(pw::HIWORD(w));
        if (msg == pw::WM_VSCROLL) OnVScroll(code, position, reinterpret_cast<HWND>(l));
        else OnHScroll(code, position, reinterpret_cast<HWND>(l));
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_TIMER && w == kMbTimer) {
        // Without playback the last peaks would stand still on the meters, so both bars drop to
        // the floor.
        if (!PlaybackRunning) inDb_ = outDb_ = -100.0f;
        else inDb_ = LastPeakLevelLeft.load(), outDb_ = LastPeakLevelRight.load();
        // Each band's reduction from the gain its own dynamics block applies now.
        {
            // The blocks belong to the processing, so they are looked up and read under the DSP
            // lock. If it cannot be had the bars keep their last values until the next tick, 60 ms
            // later.
            DSPLock lock(1, "DSP\\DSPA_CompMulti_Dlg", __LINE__);
            for (int32_t b = 0; b < 4 && !lock.Failed(); ++b) {
                const auto* d = engine_->Block<DynamicsBlock>(kSlotDynamicsBlocks + b);
                // The gain has to be above zero for the logarithm; an inactive band or a missing
                // block shows no reduction.
                const bool live = PlaybackRunning && d && IsBandActive(b + 1) && d->gain > 0.0f;
                // A gain of 0.5 gives about -6 dB. Gains above 1, as make-up can cause, are held
                // at 0 because the bars show reduction alone.
                rec_->bandDisplay[b] = live ? std::min(0.0f, 20.0f * std::log10(d->gain)) : 0.0f;
            }
        }
        pw::InvalidateRect(Item(kMbInOut), nullptr, false);
        pw::InvalidateRect(Item(kMbReduction), nullptr, false);
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_DRAWITEM) {
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        // The three meters and graphs are drawn by this dialog; other owner-drawn controls are
        // passed to the base class.
        if (w == kMbTransfer) OnStaticEvent(di->hwndItem ? di->hwndItem : Item(kMbTransfer), di->hDC, di->rcItem);
        else if (w == kMbInOut) PaintInOut(di->hDC, di->rcItem);
        else if (w == kMbReduction) PaintReduction(di->hDC, di->rcItem);
        else return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        *handled = true;
        return 1;
    }
    // Just the first showing is handled here; hiding and later showings go to the base class.
    if (msg == pw::WM_SHOWWINDOW && w && !editor_->shown) return OnShowWindow(w, l, handled);
    // The controls are brought in step before the base class paints, so the paint already shows
    // the present values.
    if (msg == pw::WM_PAINT) OnPaint();
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The common end of OK and Cancel. The timer is stopped and the window taken out of the records
// before the graph's resources are freed, so that nothing draws with them afterwards.
void CCOMPRMULTI::EndEditor(int result) {
    editor_->rememberedRow = kMbEdit[row_][0];
    pw::KillTimer(Handle(), kMbTimer);
    rec_->ready = 0, rec_->window = nullptr;
    editor_->window = nullptr;
    FreeGraphResources(graph_);
    EndDialog(result);
}

void CCOMPRMULTI::OnOK() {
    // Pressing Enter does not take the focus away from an edit, so a value still being typed has
    // not been stored yet and is taken over here.
    if (HWND focus = pw::GetFocus()) OnEditDone(pw::GetDlgCtrlID(focus));
    // A solo still switched on would stay in the effect after closing, so the user is asked; any
    // answer but 1 keeps the dialog open with the values as they are.
    if (Filter("MuteFlag") != 0.0f && TwoChoiceRequesterRes(223, 21247, 21368, nullptr, 0) != 1) return;
    // Prepared after the last edit was taken over and before the record says that the dialog was
    // closed with OK.
    PrepareBandDynamics(engine_);
    rec_->closedOk = 1, rec_->bypassDynamics = 0;
    StoreDestructiveOptions(Handle(), editor_);
    EndEditor(pw::IDOK);
}

void CCOMPRMULTI::OnCancel() {
    // Cancel writes no values back here; it records that the dialog was not closed with OK and
    // ends the editor.
    rec_->closedOk = 0, rec_->bypassDynamics = 0;
    EndEditor(pw::IDCANCEL);
}

// ---- the editor entry ----

void PrepareMultibandEditor(DSPA_Engine* engine) {
    // Uses the same slot and option bit as OpenMultibandEditor, so both work on the same editor
    // object of the engine.
    PrepareRealtimeEditorObject(EnsureEditorObject<MultibandEditorObject>(engine, kSlotMultibandEditor, kMbOptionBit));
}

int32_t OpenMultibandEditor(DSPA_Engine* engine, EditorRequest* request) {
    return OpenRealtimeEditor<MultibandEditorObject, CCOMPRMULTI>(engine, request, kSlotMultibandEditor, kMbOptionBit);
}
