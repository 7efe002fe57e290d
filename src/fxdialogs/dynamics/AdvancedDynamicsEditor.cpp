// The advanced dynamics effect's editor: the transfer graph with its handle rules,
// the faders, edits, detector and knee switches, the ".dy2" preset list, meters,
// level dots, Play / Stop and the editor entry.
#include "fxdialogs/dynamics/AdvancedDynamicsEditor.h"

#include <algorithm>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/dynamics/Compr.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/AdvancedDynamicsSetup.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DialogText.h"
#include "mixer/MixerWindow.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/widgets/PointValueCtrl.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/BK_PointCurve.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Lives outside the dialog object, so the position in the preset list outlasts one opening. 0 is
// the entry that brings back the opening values. FillPresetList limits the index to the present
// list before selecting it, since preset files can come and go between two openings.
int32_t AdvancedDynamicsPresetIndex = 0;
// PresetFile hands the address of one of the two to the path dialog, so loading and saving keep
// folders of their own.
std::string AdvancedDynamicsLoadFolder, AdvancedDynamicsSaveFolder;

namespace {

constexpr int kAdTemplate = 568;
// The control ids below have to match the dialog template. Some of them stand again as plain
// numbers in the group arrays and in the skin tables further down, so a changed id has to be
// changed there too.
constexpr int kAdPresetList = 504, kAdModeList = 935, kAdSave = 191, kAdLoad = 190, kAdDelete = 194;
constexpr int kAdPlay = 189, kAdExtOptions = 4144, kAdBypass = 301, kAdHelp = 57670;
constexpr int kAdGateFader = 932, kAdCenterFader = 1034, kAdRatioFader = 1033, kAdExpThreshFader = 1035,
              kAdExpRatioFader = 1036, kAdAttackFader = 964, kAdReleaseFader = 943, kAdGainFader = 944,
              kAdReduction = 1037, kAdSoftKnob = 1038;
constexpr int kAdGateEdit = 277, kAdLimitEdit = 278, kAdCenterEdit = 271, kAdRatioEdit = 274, kAdExpThreshEdit = 288,
              kAdExpRatioEdit = 1872, kAdAttackEdit = 283, kAdReleaseEdit = 286, kAdGainEdit = 289, kAdSoftEdit = 767,
              kAdPrevLenEdit = 4031, kAdPrevLenUnit = 3942;
constexpr int kAdLinear1 = 142, kAdLinear2 = 143, kAdResetGain = 237, kAdResetPeak = 236;
constexpr int kAdPeak = 772, kAdRms = 771, kAdFast = 770, kAdLookAhead = 304, kAdHard = 1052;
constexpr int kAdMeter = 835, kAdGraph = 768, kAdGeometry = 508;
constexpr int kAdTimer = 1;
// Both editor entries at the end of the file pass this same bit together with the same slot, and
// they have to stay in step.
constexpr uint32_t kAdOptionBit = 1u << 25;
// The order is bound to kAdvancedModeOfEntry: OnCommand uses the list position as its subscript,
// and SelectModeEntry goes the other way from "typ" to the position.
const char* const kAdModeTexts[5] = {"Compressor", "Compressor 2", "Expander", "Gate && Limiter", "Limiter"};

// The controls of each group the mode shows or hides.
constexpr int kAdGroup1[] = {1030, 1043, 1034, 271, 1042, 1033, 274, 1012, 142};
// Holds the faders and edits of "expan_thres" and "expan_ratio" with their labels and the second
// linear button, the counterpart of the group above for "center" and "ratio".
constexpr int kAdGroup2[] = {1031, 1045, 1035, 288, 1044, 1036, 1872, 1013, 143};
constexpr int kAdGateGroup[] = {898, 2929, 277, 4484, 932};
// Unlike the other groups this one stays visible in all modes; 1052 in it is the hard-knee switch.
constexpr int kAdLimiterGroup[] = {899, 1040, 278, 4485, 1052};

// Mode 2 counts as shown although it expands: there the controls of this group set the expansion
// through "center" and "ratio", and the heading changes to "Expander".
bool AdGroup1Shown(int32_t typ) { return typ != 3 && typ != 4 && typ != 5; }
// True for 6, 7 and a value outside 1..7, which leaves 1 to 5 hidden. A missing engine link reads
// as mode 0 and therefore shows the group.
bool AdGroup2Shown(int32_t typ) { return typ == 6 || typ == 7 || typ < 1 || typ > 5; }
// Also decides whether handle 0 of the graph is enabled, so the gate's controls and its handle
// appear and vanish together.
bool AdGateShown(int32_t typ) { return typ != 3 && typ != 5; }

// The format has to hold exactly one conversion for a double, because the value is passed as one;
// whole numbers are therefore written with "%.0f". Text beyond 63 characters is cut.
std::string AdFormat(const char* fmt, double v) {
    char t[64];
    std::snprintf(t, sizeof t, fmt, v);
    return t;
}

// The skin ini's value of a key of the editor's section, or its default.
pg::RECT AdSkinRect(const char* key, const char* def) {
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    std::string text;
    // Folder and file name are joined without a separator, so one of the two has to bring it.
    plat::os::GetPrivateProfileString("Qor-AvancedDynamics", key, def, text, 256,
                                      plat::os::ToLocalPath(std::string(folder) + kDialogSkinIni));
    int a = 0, b = 0, c = 0, d = 0;
    // The four numbers are taken together or not at all: a text such as "10 20" yields two of
    // them, and the whole default is then scanned over the result. The default itself must hold
    // four numbers.
    if (std::sscanf(text.c_str(), "%d %d %d %d", &a, &b, &c, &d) != 4) std::sscanf(def, "%d %d %d %d", &a, &b, &c, &d);
    return pg::RECT{a, b, c, d};
}

// The compression slope (input difference over output difference) and the expansion
// slope (output over input); 11 when the divisor is below 0.01 in size.
double AdCompSlope(double ax, double ay, double bx, double by) {
    const double dy = by - ay;
    // From (-40, -30) to (0, -20) the input rises 40 dB and the output 10, which gives 4. The 11
    // for a nearly level line lies above the callers' limit of 10, so they treat it as too flat
    // and bring it back to 10 without a division by zero.
    return std::fabs(dy) < 0.01 ? 11.0 : (bx - ax) / dy;
}
// The reciprocal view of AdCompSlope: from (-60, -80) to (-50, -60) the output rises 20 dB over
// 10, which gives 2. A nearly upright line gives 11, which the callers' upper limit of 10 catches.
double AdExpSlope(double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    return std::fabs(dx) < 0.01 ? 11.0 : (by - ay) / dx;
}

}  // namespace

// ---- the transfer graph ----

// How much of the curve colour the fill under curve 2 shows over the graph (of 255).
constexpr uint8_t kAdCurveFillAlpha = 100;
// The background layer's constant alpha and the limited zone's over it.
constexpr uint8_t kAdBackgroundLayerAlpha = 160, kAdZoneAlpha = 100;

// Whether layers are used is settled here once, before CreateField picks its way of attaching. The
// two drawing methods still test the function pointer again before they call it.
CPunktFeldTemp::CPunktFeldTemp(HWND notifyWindow, DSPA_Engine* engine)
    : CBK_PointField(notifyWindow, nullptr, nullptr), layered(pg::GetAlphaBlendProc() != nullptr), engine_(engine) {}

// `source` is measured in the skin bitmap, `plot` in the coordinates AttachToRect takes; the
// dialog passes screen pixels. A missing or empty skin leaves the field without a background
// image, and `layerValue` counts only on the layered path.
void CPunktFeldTemp::CreateField(const CBK_DIB* skin, const RECT& source, const RECT& plot, int flags, int layerValue) {
    if (skin && !skin->IsEmpty()) {
        background.CopyFrom(skin, &source);
        SetBackgroundImage(&background, nullptr);
    }
    // No system this program runs on is one without layers (Windows 95 or 98).
    if (layered) {
        AttachToRect(plot.left, plot.top, plot.right, plot.bottom, 1, flags | 0x800, layerValue);
        // The handles above the area under curve 2.
        SetLayerOrder(1, 2, 4, 16, 8);
    } else {
        AttachToRect(plot.left, plot.top, plot.right, plot.bottom, 1, (flags | 0x800) & ~0x1000, 254);
    }
}

// Without a link the answer is 0, so callers that turn "typ" into a number see mode 0 and take the
// branches for a value outside 1..7.
float CPunktFeldTemp::Get(const char* name) const {
    return engine_ && engine_->Link() ? GetAdvancedDynamicsParameter(engine_->Link(), name) : 0.0f;
}

// Stores one parameter without notification. ApplyHandleMove sets all values of a drag this way
// and then synchronizes once.
void CPunktFeldTemp::Set(const char* name, double v) {
    if (engine_ && engine_->Link()) SetAdvancedDynamicsParameter(engine_->Link(), name, static_cast<float>(v), false);
}

// Takes over the tables and positions but moves no handle; UpdatePoints has to follow. The gain
// table becomes curve 2, which is drawn thick with the filled area, and the hard table becomes the
// thin curve 1.
void CPunktFeldTemp::Load(const DynamicsCurveState& curve, const bool enabled[5]) {
    std::copy(std::begin(curve.gainTable), std::end(curve.gainTable), curve2_);
    std::copy(std::begin(curve.hardTable), std::end(curve.hardTable), curve1_);
    for (int i = 0; i < 5; ++i) {
        pos_[i][0] = curve.points[i][0], pos_[i][1] = curve.points[i][1];
        enabled_[i] = enabled[i];
    }
}

void CPunktFeldTemp::UpdatePoints() {
    // The count is tested as well, since the field has no handles until OnInitDialog has added
    // them.
    for (int i = 0; i < 5 && i < PointCount(); ++i) {
        const PointFieldValue v{pos_[i][0], pos_[i][1]};
        SetPoint(i, &v);
    }
    if (PointCount() < 5) return;
    const double x0 = GetPoint(0).x, x3 = GetPoint(3).x, x4 = GetPoint(4).x;
    // A set flag hides the handle, so the condition for showing it is negated here and below.
    SetPointFlag(0, !enabled_[0]);
    for (int i = 1; i <= 2; ++i) {
        const double x = GetPoint(i).x;
        // The two middle handles show only from the gate up to just before the limiter's knee.
        // With the gate at -60 and handle 3 at -10, a handle at -70 or at -10 is hidden and one at
        // -60 is shown. FindNeighbour then works on what is visible.
        SetPointFlag(i, !(enabled_[i] && x0 <= x && x < x3));
    }
    SetPointFlag(3, !(enabled_[3] && x3 > x0));
    // Closer than 0.5 dB the two limiter handles would lie on top of each other, so handle 4 gives
    // way to handle 3.
    SetPointFlag(4, !(enabled_[4] && std::fabs(x4 - x3) >= 0.5));
}

// Maps -80..0 dB onto the plot, with 0.0125 standing for 1/80. In a plot 238 pixels square, -40 dB
// lies 119 pixels from the left and 119 above the bottom. Nothing is limited here: a level above 0
// dB lands outside the plot.
POINT CPunktFeldTemp::LevelToPixel(double inDb, double outDb) const {
    const RECT& p = PlotRect();
    const double w = p.right - p.left, h = p.bottom - p.top;
    return POINT{p.left + static_cast<int32_t>((inDb + 80.0) / 80.0 * w),
                 p.bottom - static_cast<int32_t>(std::trunc((outDb + 80.0) * h * 0.0125))};
}

// Dragging and the typed entry in EditPoint go through the same rules. The value has to be a
// writable object in spite of its const, because the corrected position is written back into it.
bool CPunktFeldTemp::CanMove(int index, const PointFieldValue* value) {
    // The drag hands its own candidate, which the rules may move.
    return ApplyHandleMove(index, const_cast<PointFieldValue*>(value));
}

// Turns the wanted position of handle k (input dB in x, output dB in y) into parameter values and
// returns the corrected position in `v`. Neighbours keep their order and slopes stay within
// 0.1..10. A refused move returns false before a parameter is set, so both the parameters and `v`
// are then as before.
bool CPunktFeldTemp::ApplyHandleMove(int k, PointFieldValue* v) {
    if (k < 0 || k > 4 || PointCount() < 5 || !v) return false;
    double x = v->x, y = v->y;
    const int32_t typ = static_cast<int32_t>(Get("typ"));
    auto X = [&](int i) { return GetPoint(i).x; };
    auto Y = [&](int i) { return GetPoint(i).y; };
    // The left neighbour of handle 3 or 4 is looked for with handle 4 left out.
    auto leftOfLimiter = [&]() {
        const bool hidden = IsPointHidden(4);
        SetPointFlag(4, true);
        const int l = FindNeighbour(3, 0);
        // The flag goes back at once, since the search must not change what the graph shows.
        SetPointFlag(4, hidden);
        return l;
    };
    // Handle k between its left neighbour n and the handle R on its right: x is kept
    // inside, and both slopes are brought into 0.1..10 in at most two passes.
    auto settleBetween = [&](int n, int R, double* right, double* left) {
        const double xn = X(n), yn = Y(n);
        // At least 0.5 dB right of the gate, 1 dB right of the neighbour and 1 dB left of handle
        // 3. The limit towards handle 3 is applied last, so it wins where there is not enough room
        // for all of them.
        x = std::min(std::max(std::max(x, X(0) + 0.5), xn + 1.0), X(3) - 1.0);
        // Correcting the left slope can push the right one out of range again, hence the second
        // pass. If the left slope still needs correcting there, the position cannot be settled and
        // the move is refused.
        for (int pass = 0; pass < 2; ++pass) {
            x = std::min(x, X(R) - 1.0);
            *right = AdCompSlope(x, y, X(R), Y(R));
            // Too flat or falling: y is moved until the slope is exactly 10. With the right handle
            // at (0, 0), a position of (-20, -1) has slope 20 and becomes (-20, -2).
            if (*right > 10.0 || *right < 0.0) *right = 10.0, y = Y(R) + (x - X(R)) * 0.1;
            // Too steep: here x gives way. With the right handle at (0, 0), (-2, -40) has slope
            // 0.05 and becomes (-4, -40), which is 0.1.
            if (*right < 0.1) *right = 0.1, x = X(R) + (y - Y(R)) * 0.1;
            *left = AdExpSlope(xn, yn, x, y);
            // The left section is limited the same way: too steep moves x, too flat moves y. From
            // (-60, -60) to (-59, -30) the slope is 30, so x becomes -57.
            if (*left > 10.0)
                x = xn + (y - yn) * 0.1;
            else if (*left < 0.1)
                y = yn + (x - xn) * 0.1;
            else
                return true;
        }
        return false;
    };
    switch (k) {
        case 0:
            // The gate handle slides along the bottom edge; only its x means something, and y is
            // put back to -80.
            Set("threshold", x);
            // Within the last dB before the left end of the axis the gate goes to -100, the lower
            // end that the gate fader and edit use as well. Reading it back gives the handle the
            // value the parameter really holds.
            if (x < -79.0) Set("threshold", -100.0);
            x = Get("threshold");
            y = -80.0;
            break;
        case 1: {
            // With no visible handle to the right, handle 3 serves as the right end of the
            // section.
            const int L = FindNeighbour(1, 0), Rn = FindNeighbour(1, 1), R = Rn >= 0 ? Rn : 3;
            const double x0 = X(0), x3 = X(3);
            if (typ == 2) {
                const double x2 = X(2), y2 = Y(2);
                // In mode 2 handle 2 lies to the left of handle 1. The 0.5 dB distance from it is
                // applied last and so outranks the other two limits.
                x = std::max(std::min(std::max(x, x0 + 0.5), x3 - 1.0), x2 + 0.5);
                double q = AdExpSlope(x2, y2, x, y);
                if (q > 10.0) q = 10.0, x = x2 + (y - y2) * 0.1;
                else if (q < 0.1) q = 0.1, y = y2 + (x - x2) * 0.1;
                // In this mode "ratio" holds output over input, where the branches below store
                // input over output. The make-up gain is the height of the handle over the 1:1
                // line: at (-30, -24) it is 6 dB.
                Set("comp_gain", y - x), Set("center", x), Set("ratio", q);
            } else if (L == 0) {
                // With only the gate to the left, the section to the right alone fixes the ratio.
                // A handle at (-40, -30) with its right neighbour at (0, -20) gives ratio 4, gain
                // 10 and centre -40.
                x = std::min(std::min(std::max(x, x0 + 0.5), x3 - 1.0), X(R) - 1.0);
                double r = AdCompSlope(x, y, X(R), Y(R));
                if (r > 10.0 || r < 0.0) r = 10.0, y = Y(R) + (x - X(R)) * 0.1;
                if (r < 0.1) r = 0.1, x = X(R) + (y - Y(R)) * 0.1;
                Set("ratio", r), Set("comp_gain", y - x), Set("center", x);
            } else if (L == 2) {
                double r = 1.0, q = 1.0;
                if (!settleBetween(2, R, &r, &q)) return false;
                // The left slope is output over input, as "expan_ratio" is stored, and the right
                // one is input over output, as "ratio" is stored, so both go in unchanged. The
                // gain is left alone here.
                Set("ratio", r), Set("expan_ratio", q), Set("center", x);
            }
            break;
        }
        case 2: {
            const int L = FindNeighbour(2, 0), Rn = FindNeighbour(2, 1), R = Rn >= 0 ? Rn : 3;
            const double x0 = X(0), x3 = X(3);
            if (typ == 2) {
                const double x1 = X(1), y1 = Y(1);
                // Mirrors handle 1 in mode 2: this handle has to stay at least 1 dB to the left of
                // it.
                x = std::min(std::min(std::max(x, x0 + 0.5), x3 - 1.0), x1 - 1.0);
                double q = AdExpSlope(x1, y1, x, y);
                if (q > 10.0) q = 10.0, x = x1 + (y - y1) * 0.1;
                else if (q < 0.1) q = 0.1, y = y1 + (x - x1) * 0.1;
                // Both handles of mode 2 share one slope, so moving either of them rewrites
                // "ratio"; this one adds its own threshold but leaves gain and centre alone.
                Set("ratio", q), Set("expan_thres", x);
            } else if (L == 0) {
                x = std::min(std::min(std::max(x, x0 + 0.5), x3 - 1.0), X(R) - 1.0);
                double i = AdCompSlope(x, y, X(R), Y(R));
                if (i > 10.0 || i < 0.0) y = Y(R) + (x - X(R)) * 0.1, i = 10.0;
                if (i < 0.1) x = X(R) + (y - Y(R)) * 0.1, i = 0.1;
                // The slope was measured as input over output while "expan_ratio" is output over
                // input, hence the reciprocal: a slope of 4 is stored as 0.25.
                Set("expan_ratio", 1.0 / i), Set("comp_gain", y - x), Set("expan_thres", x);
            } else if (L == 1) {
                double r = 1.0, h = 1.0;
                if (!settleBetween(1, R, &r, &h)) return false;
                // With handle 1 on the left the roles are swapped: the left section belongs to
                // "ratio" and the right one to "expan_ratio". Both slopes are the inverse of what
                // is stored: a left section rising 1 dB over 4 has h = 0.25 and sets ratio 4.
                Set("ratio", 1.0 / h), Set("expan_thres", x), Set("expan_ratio", 1.0 / r);
            }
            break;
        }
        case 3: {
            // Handle 4 must not be found as the neighbour, since it belongs to the limiter as well
            // and tells nothing about the section before the knee.
            const int L = leftOfLimiter();
            x = std::min(x, 0.0);
            if (L == 0) x = std::max(x, X(0) + 0.5);
            // With no section between gate and knee the curve runs parallel to the 1:1 line, so
            // its shift is the gain. At (-10, -4) the limit becomes -4 and the gain 6. The limit
            // is read back first, so that the gain fits the stored value.
            if (L < 0 || L == 0) {
                y = std::min(y, 0.0);
                Set("limit_thres", y);
                y = Get("limit_thres");
                Set("comp_gain", y - x);
            } else if (L == 1) {
                const double x1 = X(1), y1 = Y(1);
                y = std::min(y, 0.0);
                // In mode 2 the slope belongs to handles 1 and 2, so moving the knee changes
                // nothing but the limit.
                if (typ == 2) {
                    Set("limit_thres", y);
                } else {
                    // Handle 1 stays where it is and the section between the two is measured anew:
                    // from (-40, -30) to (-10, -20) the ratio is 30 / 10 = 3. A knee dragged below
                    // or left of handle 1 is put on the flattest or steepest line through it.
                    double r = AdCompSlope(x1, y1, x, y);
                    if (r > 10.0 || y < y1) r = 10.0, y = y1 + (x - x1) * 0.1;
                    if (r < 0.1 || x < x1) r = 0.1, x = x1 + (y - y1) * 0.1;
                    Set("ratio", r), Set("limit_thres", y);
                }
            } else if (L == 2) {
                const double x2 = X(2), y2 = Y(2);
                y = std::min(y, 0.0);
                // The same as for handle 1, but the section belongs to "expan_ratio", so the
                // reciprocal is stored: a slope of 3 becomes 0.333.
                double g = AdCompSlope(x2, y2, x, y);
                if (g > 10.0 || y < y2) y = y2 + (x - x2) * 0.1, g = 10.0;
                if (g < 0.1 || x < x2) x = x2 + (y - y2) * 0.1, g = 0.1;
                Set("expan_ratio", 1.0 / g), Set("limit_thres", y);
            }
            break;
        }
        case 4: {
            if (y < -80.0) return false;
            const int L = leftOfLimiter();
            // With handle 3 at exactly -1 dB input, dragging handle 4 also carries the gain or the
            // slope of the section below along. At other positions it changes the limit alone.
            const bool kneeAtMinus1 = X(3) == -1.0;
            // Handle 4 stands at the right edge, at 0 dB input; a sideways drag is ignored.
            x = 0.0;
            y = std::min(y, 0.0);
            if (L == 0) {
                // The input is 0 dB here, so the output level equals the gain.
                if (kneeAtMinus1) Set("comp_gain", y);
                Set("limit_thres", y);
                y = Get("limit_thres");
            } else if (L == 1) {
                const double x1 = X(1), y1 = Y(1);
                // A level line would divide by zero in the slope below, so the move is refused.
                if (x > x1 && std::fabs(y - y1) < 1e-9) return false;
                if (x > x1) {
                    const double r = (x - x1) / (y - y1);
                    // Unlike the other handles, this one refuses a slope outside the range instead
                    // of correcting the position.
                    if (r > 10.0 || r < 0.1) return false;
                    Set("limit_thres", y);
                    y = Get("limit_thres");
                    // The ratio is only ever lowered here. From handle 1 at (-40, -30) to an
                    // output of -10 the slope is 40 / 20 = 2, so a ratio of 4 drops to 2 while one
                    // of 1.5 stays.
                    if (kneeAtMinus1 && Get("ratio") > r) Set("ratio", r);
                    // Gives 0 again when the limit was taken unchanged (-40 + 20 * 2); otherwise
                    // the handle keeps to the line through handle 1.
                    x = x1 + (y - y1) * r;
                } else {
                    Set("limit_thres", y);
                    y = Get("limit_thres");
                }
            } else if (L == 2) {
                const double x2 = X(2), y2 = Y(2);
                if (x > x2) {
                    // Output over input, as "expan_ratio" is stored. From handle 2 at (-40, -30)
                    // to -10 it is 20 / 40 = 0.5, and a smaller stored value is raised to it. This
                    // mirrors the lowering of "ratio" above, since the two are reciprocal.
                    const double s = (y - y2) / (x - x2);
                    if (s > 10.0 || s < 0.1) return false;
                    Set("limit_thres", y);
                    y = Get("limit_thres");
                    if (kneeAtMinus1 && Get("expan_ratio") < s) Set("expan_ratio", s);
                    x = x2 + (y - y2) / s;
                } else {
                    Set("limit_thres", y);
                    y = Get("limit_thres");
                }
            } else {
                Set("limit_thres", y);
                y = Get("limit_thres");
            }
            break;
        }
        default: return false;
    }
    // One synchronization covers all values the branch has set. Refused moves have returned before
    // this point.
    SyncAdvancedDynamicsParameters(engine_);
    v->x = x, v->y = y;
    return true;
}

// A null pointer changes only whether dots are shown and keeps the old ones. Otherwise the source
// must hold kMeasuredLevelPoints entries; OnTimer holds the DSP lock while they are copied.
void CPunktFeldTemp::SetLevelDots(const MeasuredLevelPoint* points, bool shown) {
    dotsShown = shown;
    if (points) std::copy(points, points + kMeasuredLevelPoints, dots);
}

bool CPunktFeldTemp::DrawBackground(pg::HDC dc) {
    const RECT& p = PlotRect();
    // The 10 dB grid of both axes and their scales.
    pg::Pen grid(pg::PS_SOLID, 1, pg::RGB(44, 52, 64));
    dc->SelectObject(&grid);
    // The ends of the scale, -80 and 0, are left to the frame drawn afterwards.
    for (int db = -70; db <= -10; db += 10) {
        const POINT a = LevelToPixel(db, -80), b = LevelToPixel(db, 0);
        dc->MoveTo(a.x, p.top), dc->LineTo(a.x, p.bottom);
        const POINT c = LevelToPixel(-80, db);
        dc->MoveTo(p.left, c.y), dc->LineTo(p.right, c.y);
        (void)b;
    }
    pg::Pen frame(pg::PS_SOLID, 1, pg::RGB(90, 100, 116));
    dc->SelectObject(&frame);
    dc->MoveTo(p.left, p.top), dc->LineTo(p.right, p.top), dc->LineTo(p.right, p.bottom);
    dc->LineTo(p.left, p.bottom), dc->LineTo(p.left, p.top);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::RGB(170, 180, 196));
    dc->TextOut(p.right - 86, p.bottom - 16, "INPUT : [dB]");
    dc->TextOut(p.left + 4, p.top + 2, "OUTPUT: [dB]");
    auto blend = pg::GetAlphaBlendProc();
    const bool layeredNow = layered && blend;
    // Layered: the plot area as drawn so far becomes the field's background layer.
    const RECT area{0, 0, p.right + 1, p.bottom + 1};
    // Taken after grid, frame and captions, so these are part of the layer that the zone is
    // blended onto below.
    if (layeredNow) SnapshotBackgroundLayer(dc, area, kAdBackgroundLayerAlpha);
    // The limited zone of the hard knee, from the top down to the limiter threshold.
    if (static_cast<int32_t>(Get("comp_mode")) != 3) return true;
    const double limit = Get("limit_thres");
    // Scales the limit like LevelToPixel, measured from the top edge: -20 dB in a plot 238 pixels
    // high gives 59 pixels.
    const int depth = static_cast<int>(std::trunc(-limit * (p.bottom - p.top) * 0.0125));
    if (layeredNow) {
        // The zone's blue goes onto the plot area, which is taken into a layer of
        // alpha 100 of 255, blended onto the background layer; the background layer
        // then goes back onto the plot area.
        const int w = p.right - (p.left + 7);
        if (w > 0 && depth > 0) {
            // The fill has to come before the zone layer is built, because the layer takes its
            // pixels from this device context. The blended result then replaces the plain blue.
            dc->FillSolidRect(p.left + 7, p.top, w, depth, pg::RGB(78, 105, 196));
            CBKDCLayer zone(dc, area);
            zone.alpha = kAdZoneAlpha;
            CBKDCLayer& background = BackgroundLayer();
            background.BlendLayer(zone);
            background.CopyToDC(dc, area);
        }
        // The caption starts 30 pixels below the top. At -8 dB the zone of a 238 pixel plot is
        // only 23 pixels deep, so shallow zones go without it.
        if (limit < -8.0) {
            dc->SetBkMode(pg::TRANSPARENT);
            dc->SetTextColor(pg::RGB(255, 255, 255));
            dc->TextOut(p.left + 100, p.top + 30, " LIMITED ZONE ");
        }
        return true;
    }
    // The way without layers: a hatch inset from the frame, so that the frame lines stay visible.
    if (depth > 1) {
        pg::HBRUSH hatch = pg::CreateHatchBrush(pg::HS_FDIAGONAL, pg::RGB(255, 0, 0));
        const RECT zone{p.left + 5, p.top + 1, p.right - 2, p.top + depth};
        dc->FillRect(&zone, hatch);
        // The brush was created here and is not selected into the device context, so it can be
        // deleted right after the fill.
        pg::DeleteObject(hatch);
    }
    if (limit < -8.0) {
        dc->SetBkMode(pg::OPAQUE);
        dc->SetBkColor(pg::RGB(192, 0, 0));
        dc->SetTextColor(pg::RGB(0, 0, 0));
        dc->TextOut(p.left + 100, p.top + 30, " LIMITED ZONE ");
        // The captions and curves drawn later on this device context expect a transparent
        // background.
        dc->SetBkMode(pg::TRANSPARENT);
    }
    return true;
}

// Turns a table of 201 gains into plot positions. Entry 0 is 0 dB input at the right edge, and
// each further entry lies 0.4 dB lower, down to -80 dB. The positions therefore run from right to
// left. The line and the filled area both use them and so cannot drift apart.
std::vector<POINT> CPunktFeldTemp::TablePoints(const float* g) const {
    const RECT& p = PlotRect();
    std::vector<POINT> points;
    for (int i = 0; i <= 200; ++i) {
        const int x = p.left + (200 - i) * (p.right - p.left) / 200;
        // The output is counted in dB above the -80 dB floor. Entry 50 is an input of -20 dB, 60
        // above the floor; a gain of 0.5 takes off 6.02, and 53.98 dB become 160 pixels of 238. A
        // gain of 0 has no logarithm and goes far below the floor instead.
        const double out = g[i] > 0.0f ? 20.0 * std::log10(g[i]) + 0.4 * (200 - i) : -1e9;
        double yy = p.bottom - std::trunc(out * (p.bottom - p.top) * 0.0125);
        const bool floor = yy >= p.bottom;
        // A gain that lifts the output above 0 dB runs along the top edge instead of leaving the
        // plot.
        yy = std::clamp(yy, static_cast<double>(p.top), static_cast<double>(p.bottom));
        points.push_back(POINT{x, static_cast<int>(yy)});
        if (floor) break;  // the curve ends where it reaches the bottom edge
    }
    return points;
}

// Works on finished positions, so the width and colour are all that set the two curves apart.
void CPunktFeldTemp::DrawTable(pg::HDC dc, const float* g, int width, pg::COLORREF colour) {
    pg::Pen pen(pg::PS_SOLID, width, colour);
    dc->SelectObject(&pen);
    const std::vector<POINT> points = TablePoints(g);
    for (size_t i = 0; i < points.size(); ++i)
        i == 0 ? (void)dc->MoveTo(points[i].x, points[i].y) : (void)dc->LineTo(points[i].x, points[i].y);
}

// Paints from back to front: the filled area, the thin curve, the thick curve, and the measured
// dots last so that nothing covers them.
bool CPunktFeldTemp::DrawCurve(pg::HDC dc) {
    auto blend = pg::GetAlphaBlendProc();
    if (layered && blend) {
        // The area under curve 2: one column a pixel from the curve down to the bottom
        // edge in the curve's colour, blended over the graph.
        const RECT& p = PlotRect();
        // Spreads the 201 positions over the pixel columns, so the fill has no gaps where two
        // positions lie further apart than a pixel. Negative x values are raised to 0 because the
        // index is unsigned.
        CBK_PointCurve curve;
        for (const POINT& q : TablePoints(curve2_))
            curve.AddPoint(static_cast<unsigned>(std::max<int>(q.x, 0)), static_cast<float>(q.y));
        const int w = p.right - p.left + 1, h = p.bottom - p.top + 1;
        if (curve.BuildTable() && w > 0 && h > 0) {
            pg::HDC layer = pg::CreateCompatibleDC(dc);
            pg::HBITMAP bits = pg::CreateCompatibleBitmap(dc, w, h);
            pg::HBITMAP old = layer->SelectObject(bits);
            // The layer starts as a copy of the graph, so pixels above the curve are blended with
            // themselves and keep their look. Only the filled columns change.
            layer->BitBlt(0, 0, w, h, dc, p.left, p.top, pg::SRCCOPY);
            for (const CBK_PointCurve::Entry& e : curve.entries) {
                const int x = static_cast<int>(e.index) - p.left, y = static_cast<int>(e.value) - p.top;
                if (p.bottom - static_cast<int>(e.value) > 0)
                    layer->FillSolidRect(x, y, 1, p.bottom - static_cast<int>(e.value), pg::RGB(255, 12, 11));
            }
            pg::BLENDFUNCTION f;
            f.BlendOp = pg::AC_SRC_OVER;
            // 100 of 255 lets about 39 percent of the red show and leaves the grid readable
            // beneath it.
            f.SourceConstantAlpha = kAdCurveFillAlpha;
            blend(dc, p.left, p.top, w, h, layer, 0, 0, w, h, f);
            // The first bitmap goes back in before the new one is deleted, since GDI does not
            // delete a bitmap that is still selected into a device context.
            layer->SelectObject(old);
            pg::DeleteObject(bits);
            pg::DeleteDC(layer);
        }
    }
    DrawTable(dc, curve1_, 1, pg::RGB(102, 64, 80));
    DrawTable(dc, curve2_, 2, pg::RGB(255, 12, 11));
    // The dots carry finished pixel positions, reckoned from the plot rectangle that
    // UpdateAdvancedDynamicsGeometry records. Their colours hold red in bits 16 to 23, the reverse
    // of a COLORREF, so the bytes are taken apart.
    if (dotsShown)
        for (const MeasuredLevelPoint& d : dots)
            if (d.drawn)
                dc->SetPixel(d.x, d.y, pg::RGB((d.colour >> 16) & 255, (d.colour >> 8) & 255, d.colour & 255));
    return true;
}

// ---- the dialog ----

CCOMPRQOR::CCOMPRQOR(DSPA_Engine* engine, AdvancedDynamicsEditorObject* editor, HWND parent)
    : CBK_BeautyDialog(kAdTemplate, parent), engine_(engine), editor_(editor) {}

// EndEditor removes the monitor in the ordinary course. This catches a dialog that ends another
// way, while the engine still points into this object. The comparison keeps the monitor of another
// editor in place.
CCOMPRQOR::~CCOMPRQOR() {
    if (AdvancedDynamicsMonitor(engine_) == &monitor_) {
        DSPLock lock(kLockNoGiveUp, "DSP\\DSPA_CompAdv_QorDlg", __LINE__);
        SetAdvancedDynamicsMonitor(engine_, nullptr);
    }
}

float CCOMPRQOR::Get(const char* name) const {
    return engine_ && engine_->Link() ? GetAdvancedDynamicsParameter(engine_->Link(), name) : 0.0f;
}

// The calls that ask for notification are those for "attack", "release", "time_mode" and
// "PrevLen". Without a link nothing happens.
void CCOMPRQOR::Set(const char* name, float value, bool notify) {
    if (engine_ && engine_->Link()) SetAdvancedDynamicsParameter(engine_->Link(), name, value, notify);
}

void CCOMPRQOR::SetText(int id, const char* fmt, double v) {
    // Setting an edit's text sends notifications to the dialog, and OnCommand drops them while
    // filling_ is set. The old value is put back instead of false, so the call can stand inside a
    // longer fill.
    const bool was = filling_;
    filling_ = true;
    pw::SetDlgItemText(Handle(), id, AdFormat(fmt, v).c_str());
    filling_ = was;
}

// Vertical faders have their largest value at the top; the gate and the soft-knee
// control run from left to right.
// The level dots' rectangle (the graph's plot area) and the window of the engine's
// display record.
void CCOMPRQOR::UpdateAdvancedDynamicsGeometry() {
    if (!field_) return;
    const RECT& plot = field_->PlotRect();
    // The record keeps 16-bit coordinates. They go stale when the graph moves, which is why
    // OnInitDialog calls this again after the channel strip has shifted the controls.
    monitor_.left = static_cast<int16_t>(plot.left), monitor_.top = static_cast<int16_t>(plot.top);
    monitor_.right = static_cast<int16_t>(plot.right), monitor_.bottom = static_cast<int16_t>(plot.bottom);
    monitor_.window = Handle();
}

// The position is limited to the control's own range, so callers may pass what the value yields: a
// gain of 30 dB asks for 500 and stops at 400. The soft-knee knob is an object of its own and
// takes no trackbar messages.
void CCOMPRQOR::SetFader(int id, int pos) {
    if (id == kAdSoftKnob) {
        if (softKnob_.Handle()) softKnob_.SetPos(std::clamp(pos, 0, 200), true);
        return;
    }
    HWND f = Item(id);
    if (!f) return;
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    pw::SendMessage(f, pw::TBM_SETPOS, 1, std::clamp(pos, 0, range));
}

int CCOMPRQOR::FaderPos(HWND f) const { return static_cast<int>(pw::SendMessage(f, pw::TBM_GETPOS, 0, 0)); }

void CCOMPRQOR::SelectModeEntry() {
    // Selecting by message sends no CBN_SELCHANGE, so showing the mode does not apply it again.
    const int32_t entry = AdvancedModeEntry(static_cast<int32_t>(Get("typ")));
    pw::SendMessage(Item(kAdModeList), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
}

// Binds the template's controls to the skin objects held as members. The objects are handed out in
// table order, so the member arrays need at least as many elements as their tables have rows.
void CCOMPRQOR::SkinControls(CBK_DialogSkin& skin) {
    static const std::pair<int, const char*> kLabels[] = {
        {4365, "IDC_STATIC_PRESET"}, {4487, "IDC_STATIC4"},        {2929, "IDC_S_GATE"},        {4484, "IDC_STATIC1"},
        {1040, "IDC_S_LIMITER"},     {4485, "IDC_STATIC2"},        {946, "IDC_S_LINE3"},        {1049, "IDC_STATIC_ATTACK"},
        {900, "IDC_S_LINE4"},        {1048, "IDC_STATIC_RELEASE"}, {1011, "IDC_S_LINE5"},       {1030, "IDC_S_KOMPRESSOR"},
        {1042, "IDC_STATIC_RATIO"},  {1043, "IDC_STATIC_TRESH"},   {1012, "IDC_S_LINE6"},       {1031, "IDC_S_EXPANDER"},
        {1044, "IDC_STATIC_RATIO2"}, {1045, "IDC_STATIC_TRESH2"},  {1013, "IDC_S_LINE8"},       {1047, "IDC_STATIC_SOFT"},
        {1169, "IDC_STATIC_GAIN"},   {4486, "IDC_STATIC3"},        {1046, "IDC_STATIC_MODUS"},  {3942, "IDC_PREVLEN_UNIT"},
        {1014, "IDC_S_LINE9"},       {4488, "IDC_STATIC5"},        {4489, "IDC_STATIC6"}};
    int n = 0;
    for (const auto& [id, name] : kLabels) {
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        CBK_Static& label = statics_[n++];
        skin.SkinStatic(name, &label, id, 1, 0, 0, 0, &t);
        // "Mode:" shows in the alternate text style.
        if (id == 1046) label.UseAlternate(true);
    }
    // The rows take frames_[0] to frames_[8]; frames_[9] is the common frame of the edits. A
    // further row here would need that element moved.
    static const std::pair<int, const char*> kFrames[] = {
        {898, "IDC_S_LINE1"},          {899, "IDC_S_LINE2"},   {968, "IDC_S_FRAME_GRAPH"}, {850, "IDC_S_FRAME_PRESETS"},
        {844, "IDC_S_FRAME_BIG"},      {4409, "IDC_S_FRAME_DLGBUTTONS"}, {1029, "IDC_S_FRAME_PROP"},
        {1032, "IDC_S_MAKEUP"},        {1041, "IDC_S_FRAME_PEAK"}};
    n = 0;
    for (const auto& [id, name] : kFrames) skin.SkinColorFrame(name, &frames_[n++], id, id == 844 ? 1 : 2, 0, 0, 0, nullptr);
    static const std::tuple<int, const char*, int> kButtons[] = {
        {191, "IDC_SAVE_SETUP", 2},  {190, "IDC_LOAD_SETUP", 2},         {194, "IDC_DEL_SETUP", 2},
        {pw::IDOK, "IDOK", 2},       {pw::IDCANCEL, "IDCANCEL", 2},      {57670, "ID_HELP", 2},
        {189, "IDC_TEST", 2},        {4144, "IDC_DESTRUCTIVE_OPTIONS", 2}, {302, "IDC_ENABLE_UNDO", 6},
        {4054, "IDC_ENABLE_CROSSFADE", 6}, {301, "IDC_BYPASS", 6},       {142, "IDC_Linear", 2},
        {143, "IDC_Linear3", 2},     {237, "IDC_RESET_GAIN", 2},         {236, "IDC_RESET_PEAK", 2},
        {772, "IDC_TIME1", 6},       {771, "IDC_TIME2", 6},              {770, "IDC_TIME3", 6},
        {304, "IDC_LAH", 6},         {1052, "IDC_HARD", 6}};
    n = 0;
    for (const auto& [id, name, style] : kButtons) skin.SkinUniButton(name, &buttons_[n++], id, style, 0, 0, 0, nullptr);
    // The value edits: step, maximum, minimum and display format; the look-ahead
    // length is a plain number entry.
    skin.SkinEditFrame(&frames_[9]);
    struct EditRow {
        int id;
        const char* name;
        float step, minimum, maximum;
        const char* format;
    };
    // These limits serve the edit control. Typed text is limited separately in OnValueEdited, so a
    // change of range touches both places.
    static const EditRow kEdits[] = {{277, "IDC_THRESHOLD", 1, -100, 0, "%.0f"},   {278, "IDC_LIMIT_THRES", 0.1f, -80, 0, "%.1f"},
                                     {271, "IDC_CENTER", 0.1f, -60, 0, "%.1f"},    {274, "IDC_RATIO", 0.1f, 0.1f, 10, nullptr},
                                     {288, "IDC_CENTER2", 0.1f, -60, 0, "%.1f"},   {1872, "IDC_RATIO3", 0.1f, 0.1f, 10, nullptr},
                                     {283, "IDC_ATTACK", 1, 0.1f, 10000, "%.1f"},  {286, "IDC_RELEASE", 1, 0.1f, 10000, "%.1f"},
                                     {289, "IDC_GAIN", 1, -100, 100, nullptr},     {767, "IDC_COMPQOR_SOFT_TXT", 1, 1, 20, "%.0f"},
                                     {4031, "IDC_PREVLEN", 0, 0, 0, nullptr}};
    n = 0;
    for (const EditRow& r : kEdits) {
        EditSetup t;
        t.frame = &frames_[9];
        // A row with step 0 passes no step or range to the control and remains a plain entry.
        if (r.step > 0.0f) {
            t.mask = 0x200;
            t.step = r.step, t.minimum = r.minimum, t.maximum = r.maximum;
            t.format = r.format;
        }
        skin.SkinEdit(r.name, &edits_[n++], r.id, 1, 0, 0, 0, &t);
    }
    // The faders: the gate fader lies across (its minimum at the left), the others stand
    // upright with their maximum at the top; range and rest position of each.
    struct FaderRow {
        int id;
        const char* name;
        int range, reference;
    };
    // The ranges are bound to the formulas in OnFader and RefreshAdvancedDynamicsFaders and are
    // repeated in OnInitDialog. Position 540 of 600 is -6 dB, 45 of 90 is ratio 1, 200 of 400 is 0
    // dB gain, and 230 and 270 are about 20 and 50 ms.
    static const FaderRow kFaders[] = {{kAdGateFader, "IDC_FAD_GATE", 100, 0},
                                       {kAdCenterFader, "IDC_FAD_COMP_TRESH", 600, 540},
                                       {kAdRatioFader, "IDC_FAD_COMP_RATIO", 90, 45},
                                       {kAdExpThreshFader, "IDC_FAD_EXP_TRESH", 600, 540},
                                       {kAdExpRatioFader, "IDC_FAD_EXP_RATIO", 90, 45},
                                       {kAdAttackFader, "IDC_FAD_ATTACK", 500, 230},
                                       {kAdReleaseFader, "IDC_FAD_RELEASE", 500, 270},
                                       {kAdGainFader, "IDC_FAD_GAIN", 400, 200}};
    n = 0;
    for (const FaderRow& r : kFaders) {
        FaderSetup t;
        t.mask = 0x10;
        t.maximum = r.range, t.reference = r.reference, t.pos = r.reference;
        skin.SkinFader(r.name, &faders_[n++], r.id, r.id == kAdGateFader ? 2 : 1, 0, 0, 0, &t);
    }
    // The In / Out meter and the reduction display, drawn from the levels the timer keeps.
    meter_.paint = [this](pg::HDC dc, const pg::RECT& r) { PaintInOutMeters(dc, r, inDb_, outDb_); };
    skin.SkinPeakMeter("IDC_SCALE_PEAK", &meter_, kAdMeter, 1, 0, 0, 0, nullptr);
    {
        FaderSetup t;
        t.mask = 0x10;
        t.style = 0x10;  // a display: no hand moves it
        // Matches the 0..50 dB to which OnTimer limits the position.
        t.maximum = 50;
        // The level is read when painting takes place, so the timer just stores reduction_ and
        // invalidates the control.
        reductionBar_.paint = [this](pg::HDC dc, const pg::RECT& r) { PaintLevelBar(dc, r, reduction_, true); };
        skin.SkinFader("IDC_DBRED", &reductionBar_, kAdReduction, 0, 0, 0, 0, &t);
    }
    skin.SkinComboBox("IDC_COMP_PRESET", &combos_[0], kAdPresetList, FindFreeControlId(Handle()), 1, 0, 0, 0, nullptr);
    skin.SkinComboBox("IDC_CB_MODE", &combos_[1], kAdModeList, FindFreeControlId(Handle()), 1, 0, 0, 0, nullptr);
}

// Cuts the handle pictures out of the dialog bitmap. Their order gives the image numbers 1 to 4
// used when OnInitDialog adds the handles.
void CCOMPRQOR::MakeHandleImages(CBK_DialogSkin& skin) {
    const char* keys[4] = {"gateRect", "compressorRect", "expanderRect", "limiterRect"};
    const char* defs[4] = {"275 4 297 27", "275 34 297 57", "305 34 327 57", "305 4 327 27"};
    const CBK_DIB* picture = skin.DialogBitmap(0);
    for (int i = 0; i < 4; ++i) {
        const pg::RECT r = AdSkinRect(keys[i], defs[i]);
        if (picture && !picture->IsEmpty()) handles_[i].CopyFrom(picture, &r);
        // No picture, or nothing cut from it: a light grey rectangle of the same size stands in,
        // so the handle can still be seen. The default gate rectangle gives 22 by 23 pixels, and
        // the lower limit of 1 covers an empty rectangle from the skin ini.
        if (handles_[i].IsEmpty()) {
            handles_[i].Create(std::max<int32_t>(1, r.Width()), std::max<int32_t>(1, r.Height()), 24, 0);
            handles_[i].FillRectColor(pg::RECT{0, 0, r.Width(), r.Height()}, pg::RGB(220, 220, 220));
        }
    }
}

bool CCOMPRQOR::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    DSPA_ParamLink* link = engine_ ? engine_->Link() : nullptr;
    // Must come before this method changes a parameter, because the first preset entry brings back
    // what is recorded here.
    RecordAdvancedDynamicsOpeningValues(link);
    if (!editor_->editedEffect) Set("bypass", 0.0f);
    editor_->window = Handle();
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-AvancedDynamics", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_advanced_dynamics.bmp", "v8_style_advanced_dynamics_down.bmp", "", "") != 0;
    // Without its graphics the dialog cannot go on: the window entry is taken back and the dialog
    // ends as cancelled. No monitor or timer has been set up at this point.
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        editor_->window = nullptr;
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    SkinControls(skin);
    // The transfer graph over control 768, sized to the skin's background; the plot
    // 18 pixels right and 15 down inside it, 238 pixels square.
    MakeHandleImages(skin);
    // The size comes from the skin, so another skin can bring a graph of another size; the plot
    // inside it stays fixed.
    const pg::RECT back = AdSkinRect("backgroundRect", "0  0 268 264");
    field_ = std::make_unique<CPunktFeldTemp>(Handle(), engine_);
    CBK_DIB* const handleList[4] = {&handles_[0], &handles_[1], &handles_[2], &handles_[3]};
    PointFieldSetup pt;
    pt.mask = 0x40;
    pt.handleBitmaps = handleList;
    pt.handleCount = 4;
    skin.SkinPointField("IDC_ADV_GRAPH", field_.get(), kAdGraph, 1, 0, 0, 0, &pt);
    pg::RECT a{};
    pw::GetWindowRect(field_->Handle(), &a);
    pw::POINT tl{a.left, a.top};
    // The window rectangle is in screen pixels, but a child window is placed in its parent's
    // client pixels, so the corner is converted first.
    pw::ScreenToClient(Handle(), &tl);
    pw::SetWindowPos(field_->Handle(), nullptr, tl.x, tl.y, back.Width(), back.Height(), pw::SWP_NOZORDER);
    // Read again after the resize, since the plot rectangle below is reckoned from the final
    // corner: 18 to 256 across and 15 to 253 down.
    pw::GetWindowRect(field_->Handle(), &a);
    // Right clicks reported, no coordinate box.
    field_->CreateField(skin.DialogBitmap(0), back, pg::RECT{a.left + 18, a.top + 15, a.left + 256, a.top + 253}, 0x22, 254);
    field_->AddListener(this);
    // The same -80..0 dB that LevelToPixel and the tables assume on both axes.
    field_->SetXRange(-80, 0, 1, false);
    field_->SetYRange(-80, 0, 1, false);
    const PointFieldValue zero{0, 0};
    // Five handles share four pictures: gate, compressor and expander have their own, and the knee
    // and the ceiling of the limiter both use the fourth. The handles start at 0 and are placed by
    // the Repaint further down.
    const int images[5] = {1, 2, 3, 4, 4};
    for (int i = 0; i < 5; ++i) {
        field_->AddPoint(images[i], &zero, 1, 666.0f);
        field_->MarkPoint(i, true);
    }
    // The soft-knee knob over its template place: a round face drawn once, the
    // pointer at ten steps a dB, its rest position at 1 dB.
    {
        pg::RECT k{};
        if (HWND place = Item(kAdSoftKnob)) pw::GetClientRect(place, &k);
        // At least one pixel, so the bitmap can be made even when the template place is missing
        // and its rectangle stays empty.
        const int side = std::max<int32_t>(1, std::min(k.Width(), k.Height()));
        knobFace_.Create(side, side, 24, 0);
        knobFace_.FillRectColor(pg::RECT{0, 0, side, side}, pg::RGB(255, 0, 255));
        const double radius = side / 2.0 - 1.0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0) <= radius)
                    knobFace_.FillRectColor(pg::RECT{x, y, x + 1, y + 1}, pg::RGB(58, 66, 84));
        KnobSetup t;
        t.mask = 0x1 | 0x8;
        t.style = 0x1;
        t.maximum = 200, t.reference = 10, t.pos = static_cast<int>(10 * Get("soft"));
        t.picture = &knobFace_;
        t.sourceRect = pg::RECT{0, 0, side, side};
        skin.SkinKnob("IDC_KNOB_SOFT", &softKnob_, kAdSoftKnob, 1, 0, 0, 0, &t);
    }
    // Recorded before the monitor is handed over, so the engine never sees it without its
    // rectangle and window.
    UpdateAdvancedDynamicsGeometry();
    {
        DSPLock lock(1, "DSP\\DSPA_CompAdv_QorDlg", __LINE__);
        // Without the lock the editor opens without the measured dots.
        if (!lock.Failed()) SetAdvancedDynamicsMonitor(engine_, &monitor_);
    }
    editor_->editorState[0] = 1;
    // Keeps the dialog from taking its own filling of lists and switches for input; OnCommand
    // drops what arrives until this is cleared.
    filling_ = true;
    HWND modes = Item(kAdModeList);
    pw::SendMessage(modes, pw::CB_RESETCONTENT, 0, 0);
    for (const char* t : kAdModeTexts) pw::SendMessage(modes, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    const std::pair<int, int> ranges[] = {{kAdGateFader, 100},     {kAdCenterFader, 600},  {kAdRatioFader, 90},
                                          {kAdExpThreshFader, 600}, {kAdExpRatioFader, 90}, {kAdAttackFader, 500},
                                          {kAdReleaseFader, 500},   {kAdGainFader, 400}};
    for (auto [id, range] : ranges) pw::SendMessage(Item(id), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, range));
    pw::CheckDlgButton(Handle(), kAdBypass, Get("bypass") != 0.0f ? 1 : 0);
    if (Get("Version") < 8000.0f && link) SetAdvancedDynamicsParameterById(link, 6, 7.0f, false);
    SelectModeEntry();
    pw::EnableWindow(Item(kAdPrevLenUnit), true);
    filling_ = false;
    // Starts the meters at -100 dB instead of whatever levels the monitor held.
    OnResetPeak();
    ShowDestructiveOptions(Handle(), *editor_);
    ShowAdvancedDynamicsModeControls();
    // An effect running once per surround channel: the channel strip at the top.
    if (editor_->editedEffect) {
        surround_.Create(Handle(), editor_, "dy2");
        // The strip moves the controls down: the geometry is recorded again.
        if (surround_.Form()) UpdateAdvancedDynamicsGeometry();
    }
    if (auto* chain = RealtimeSurroundHost::ChainOf(editor_)) chain->AttachEditor(Handle(), surround_.Form());
    // Brings handles, texts and faders in line with the parameters; until here the handles all lie
    // at 0.
    Repaint();
    // Opened near the end, when rectangle, handles and curve are in place. From then on the timer
    // keeps the flag up to date.
    monitor_.open.store(1);
    pw::SetTimer(Handle(), kAdTimer, 60, nullptr);
    return true;
}

// Hides whole groups by mode. The parameters of hidden controls keep their values.
void CCOMPRQOR::ShowAdvancedDynamicsModeControls() {
    const int32_t typ = static_cast<int32_t>(Get("typ"));
    auto show = [&](const int* ids, size_t n, bool on) {
        for (size_t i = 0; i < n; ++i) pw::ShowWindow(Item(ids[i]), on ? pw::SW_SHOW : pw::SW_HIDE);
    };
    show(kAdGroup1, std::size(kAdGroup1), AdGroup1Shown(typ));
    show(kAdGroup2, std::size(kAdGroup2), AdGroup2Shown(typ));
    show(kAdLimiterGroup, std::size(kAdLimiterGroup), true);
    show(kAdGateGroup, std::size(kAdGateGroup), AdGateShown(typ));
    // Group 1 serves several modes, so its heading is written anew with the mode; modes without a
    // name here get an empty one.
    const char* label = typ == 1 ? "Compressor" : typ == 2 ? "Expander" : typ == 7 ? "Compressor 1" : "";
    pw::SetDlgItemText(Handle(), 1030, label);
}

// Recomputes the tables and handle positions from the parameters and hands them to the graph. The
// curve therefore follows the stored values, not the place where a drag left the mouse.
void CCOMPRQOR::RefreshAdvancedDynamicsCurve() {
    if (Get("DisPrevFlag") != 1.0f) Set("DisPrevFlag", 3.0f);
    SyncAdvancedDynamicsParameters(engine_, &curve_);
    // The parameters are synchronized even when no graph exists yet; only the drawing is left out.
    if (!field_ || !field_->Handle()) return;
    const int32_t typ = static_cast<int32_t>(Get("typ"));
    const bool outside = typ < 1 || typ > 7;
    // Handle 1 is on in modes 1, 2, 6 and 7 and handle 2 in 2, 6 and 7, while the limiter's two
    // are always on. A mode outside 1..7 is treated like 6 and 7. UpdatePoints may still hide an
    // enabled handle for its position.
    const bool enabled[5] = {AdGateShown(typ), typ == 1 || typ == 2 || typ == 6 || typ == 7 || outside,
                             typ == 2 || typ == 6 || typ == 7 || outside, true, true};
    field_->Load(curve_, enabled);
    field_->UpdatePoints();
    pw::InvalidateRect(field_->Handle(), nullptr, true);
}

// Rewrites curve, switches, texts and faders from the parameters. Callers use it after changes
// that may reach beyond one control, or to replace typed text by the value that was really kept.
void CCOMPRQOR::Repaint() {
    RefreshAdvancedDynamicsCurve();
    reduction_ = 0.0f, inDb_ = outDb_ = -100.0f;
    monitor_.inputDb.store(-100.0f), monitor_.outputDb.store(-100.0f);
    pw::CheckDlgButton(Handle(), kAdHard, static_cast<int32_t>(Get("comp_mode")) == 3 ? 1 : 0);
    SetText(kAdCenterEdit, "%.1f", Get("center"));
    SetText(kAdRatioEdit, "%.2f", Get("ratio"));
    SetText(kAdGateEdit, "%.0f", Get("threshold"));
    SetText(kAdAttackEdit, "%.1f", Get("attack"));
    SetText(kAdReleaseEdit, "%.1f", Get("release"));
    const float er = Get("expan_ratio");
    // "expan_ratio" is stored as output over input and shown the other way round, so 0.25 reads as
    // 4.00; a stored 0 is shown as 0.
    SetText(kAdExpRatioEdit, "%.2f", er != 0.0f ? 1.0 / er : 0.0);
    SetText(kAdExpThreshEdit, "%.1f", Get("expan_thres"));
    SetText(kAdLimitEdit, "%.1f", Get("limit_thres"));
    SetText(kAdGainEdit, "%.1f", Get("comp_gain"));
    SetText(kAdSoftEdit, "%.0f", Get("soft"));
    RefreshAdvancedDynamicsFaders();
    // "time_mode" joins two settings: 1 to 3 are peak, RMS and fast with look-ahead, and 4 to 6
    // the same three without. Mode 5 thus checks RMS, clears look-ahead and locks the length edit.
    const int32_t tm = static_cast<int32_t>(Get("time_mode"));
    pw::CheckDlgButton(Handle(), kAdPeak, tm == 1 || tm == 4 ? 1 : 0);
    pw::CheckDlgButton(Handle(), kAdRms, tm == 2 || tm == 5 ? 1 : 0);
    pw::CheckDlgButton(Handle(), kAdFast, tm == 3 || tm == 6 ? 1 : 0);
    pw::CheckDlgButton(Handle(), kAdLookAhead, tm < 4 ? 1 : 0);
    pw::EnableWindow(Item(kAdPrevLenEdit), tm < 4);
    SetText(kAdPrevLenEdit, "%.0f", std::trunc(Get("PrevLen")));
    pw::InvalidateRect(Item(kAdMeter), nullptr, false);
    pw::InvalidateRect(Item(kAdReduction), nullptr, false);
}

void CCOMPRQOR::RefreshAdvancedDynamicsFaders() {
    // Spreads 0.1..10 logarithmically over 0..90: ratio 1 lands in the middle at 45 and 10 at the
    // top. Zero and negative ratios have no logarithm and go to the bottom.
    auto ratioPos = [](double r) {
        return r > 0.0 ? std::clamp(static_cast<int>(45.0 * std::log10(10.0 * r)), 0, 90) : 0;
    };
    // 100 steps a decade from 0.1 ms: 100 ms gives 300 and 10000 ms the upper end at 500. Shorter
    // times are raised to 0.1, so the logarithm does not go below 0.
    auto timePos = [](double ms) { return static_cast<int>(100.0 * std::log10(10.0 * std::max(ms, 0.1))); };
    SetFader(kAdGateFader, static_cast<int>(Get("threshold") + 100));
    // Ten steps a dB from -60, so -20 dB stands at 400.
    SetFader(kAdCenterFader, static_cast<int>(10 * Get("center") + 600));
    SetFader(kAdRatioFader, ratioPos(Get("ratio")));
    SetFader(kAdExpThreshFader, static_cast<int>(10 * Get("expan_thres") + 600));
    const float er = Get("expan_ratio");
    SetFader(kAdExpRatioFader, er > 0.0f ? ratioPos(1.0 / er) : 0);
    SetFader(kAdAttackFader, timePos(Get("attack")));
    SetFader(kAdReleaseFader, timePos(Get("release")));
    SetFader(kAdGainFader, static_cast<int>(10 * Get("comp_gain") + 200));
    SetFader(kAdSoftKnob, static_cast<int>(10 * Get("soft")));
}

// The inverse of RefreshAdvancedDynamicsFaders: position to value, then the parameter and the text
// beside it. The two have to change together, or a fader would jump at the next Repaint.
void CCOMPRQOR::OnFader(HWND fader) {
    const int id = pw::GetDlgCtrlID(fader);
    const double p = FaderPos(fader);
    ProjektInfo* pi = editor_->mixerProject;
    switch (id) {
        case kAdCenterFader:
        case kAdExpThreshFader: {
            const float v = static_cast<float>((p - 600) * 0.1);
            Set(id == kAdCenterFader ? "center" : "expan_thres", v);
            // The project is told the level in whole dB, with the fraction cut off; editors
            // without a mixer project skip this.
            if (pi) MarkLevelInRange(pi, static_cast<int32_t>(v));
            SetText(id == kAdCenterFader ? kAdCenterEdit : kAdExpThreshEdit, "%.1f", v);
            break;
        }
        case kAdGainFader: {
            const float v = static_cast<float>((p - 200) * 0.1);
            Set("comp_gain", v);
            if (pi) MarkLevelInRange(pi, static_cast<int32_t>(v));
            SetText(kAdGainEdit, "%.1f", v);
            break;
        }
        case kAdRatioFader: {
            // Position 45 gives 0.1 * 10 = 1 and 90 gives 10.
            const double r = 0.1 * std::pow(100.0, p / 90.0);
            Set("ratio", static_cast<float>(r));
            SetText(kAdRatioEdit, "%.2f", r);
            break;
        }
        case kAdExpRatioFader: {
            const double r = 0.1 * std::pow(100.0, p / 90.0);
            // The fader moves the displayed ratio, and its reciprocal is stored: the upper end
            // shows 10 and stores 0.1.
            Set("expan_ratio", static_cast<float>(1.0 / r));
            SetText(kAdExpRatioEdit, "%.2f", r);
            break;
        }
        case kAdAttackFader:
        case kAdReleaseFader: {
            // Position 300 gives 0.1 * 1000 = 100 ms; the lower bound holds the shortest time at
            // 0.1.
            const float v = std::max(0.1f, static_cast<float>(0.1 * std::pow(10.0, p / 100.0)));
            Set(id == kAdAttackFader ? "attack" : "release", v, true);
            SetText(id == kAdAttackFader ? kAdAttackEdit : kAdReleaseEdit, "%.1f", v);
            break;
        }
        case kAdGateFader:
            Set("threshold", static_cast<float>(p - 100));
            SetText(kAdGateEdit, "%.0f", p - 100);
            break;
        default: return;
    }
    // Only the curve is refreshed. Repaint would also set the faders from the stored values, and
    // with them the one that is just being moved.
    RefreshAdvancedDynamicsCurve();
}

void CCOMPRQOR::OnSoftKnob(int position) {
    // Whole dB only: knob position 57 becomes 5. The knob itself is not moved to the rounded value
    // here.
    const int soft = position / 10;
    Set("soft", static_cast<float>(soft));
    SetText(kAdSoftEdit, "%.0f", soft);
    RefreshAdvancedDynamicsCurve();
}

// Takes over an edit's text when it loses the focus, or when OK is pressed while it still has it.
// Other controls may be passed too; unknown ids leave through the default branch without effect.
void CCOMPRQOR::OnValueEdited(int id) {
    const size_t room = id == kAdAttackEdit || id == kAdReleaseEdit ? 18 : id == kAdSoftEdit ? 3 : 9;
    std::string text = pw::GetWindowString(Item(id));
    if (text.size() > room) text.resize(room);
    // Text that is no number reads as 0, which the range of each edit then limits in its turn.
    const double v = std::atof(text.c_str());
    bool repaint = false;
    switch (id) {
        case kAdGateEdit: {
            // The gate takes whole dB. A positive number counts as 0 and -150 as -100; the Repaint
            // at the end then writes the kept number into the edit.
            long g = std::atol(text.c_str());
            if (g > 0) {
                g = 0;
                filling_ = true;
                pw::SetDlgItemText(Handle(), kAdGateEdit, "");
                filling_ = false;
            }
            const long c = std::clamp<long>(g, -100, 0);
            Set("threshold", static_cast<float>(c));
            SetFader(kAdGateFader, static_cast<int>(c + 100));
            repaint = true;
            break;
        }
        case kAdLimitEdit: {
            const double c = std::clamp(v, -100.0, 0.0);
            Set("limit_thres", static_cast<float>(c));
            // Only a limited value is written back; otherwise the text stays as it was typed.
            repaint = c != v;
            break;
        }
        case kAdCenterEdit:
        case kAdExpThreshEdit: {
            const double c = std::clamp(v, -60.0, 0.0);
            Set(id == kAdCenterEdit ? "center" : "expan_thres", static_cast<float>(c));
            SetFader(id == kAdCenterEdit ? kAdCenterFader : kAdExpThreshFader, static_cast<int>(10 * c + 600));
            repaint = c != v;
            break;
        }
        case kAdRatioEdit: {
            // An empty edit leaves the stored ratio as it is instead of setting it to 0.
            if (text.empty()) return;
            // The ratio is kept as typed; only its fader stops at the ends of its travel.
            Set("ratio", static_cast<float>(v));
            SetFader(kAdRatioFader, v > 0.0 ? std::clamp(static_cast<int>(45.0 * std::log10(10.0 * v)), 0, 90) : 0);
            break;
        }
        case kAdExpRatioEdit: {
            if (text.empty()) return;
            // The edit shows the reciprocal of "expan_ratio"; the stored value keeps its
            // sign and is held to 0.1..10 in magnitude (0 stays 0).
            const double stored = v != 0.0 ? 1.0 / v : 0.0;
            // Typing 20 asks for 0.05, which is held to 0.1, and the Repaint then shows 10.00.
            // Typing 4 stores 0.25 and puts the fader at 72.
            const double c = stored != 0.0 ? std::copysign(std::clamp(std::fabs(stored), 0.1, 10.0), stored) : 0.0;
            Set("expan_ratio", static_cast<float>(c));
            SetFader(kAdExpRatioFader, c > 0.0 ? std::clamp(static_cast<int>(45.0 * std::log10(10.0 / c)), 0, 90) : 0);
            repaint = c != stored;
            break;
        }
        case kAdAttackEdit:
        case kAdReleaseEdit: {
            const double c = std::clamp(v, 0.1, 10000.0);
            if (c != v) SetText(id, "%.1f", c);
            Set(id == kAdAttackEdit ? "attack" : "release", static_cast<float>(c), true);
            // The same formula as for showing the faders; the limit of 0.1 ms above keeps the
            // logarithm from going below 0.
            SetFader(id == kAdAttackEdit ? kAdAttackFader : kAdReleaseFader,
                     static_cast<int>(100.0 * std::log10(10.0 * c)));
            repaint = c != v;
            break;
        }
        case kAdGainEdit:
            // The gain is stored as typed; only the fader stops at the ends of its travel, -20 and
            // +20 dB.
            Set("comp_gain", static_cast<float>(v));
            SetFader(kAdGainFader, static_cast<int>(10 * v + 200));
            break;
        case kAdSoftEdit: {
            const double c = std::clamp(v, 1.0, 20.0);
            Set("soft", static_cast<float>(c));
            SetFader(kAdSoftKnob, static_cast<int>(10 * c));
            repaint = c != v;
            break;
        }
        case kAdPrevLenEdit: {
            // Whole numbers from 0 to 12000. The text is rewritten only when it was empty or out
            // of range.
            const long n = std::clamp<long>(std::atol(text.c_str()), 0, 12000);
            if (text.empty() || n != std::atol(text.c_str())) SetText(kAdPrevLenEdit, "%.0f", static_cast<double>(n));
            // This set notifies, so it is left out when the length has not changed, for instance
            // when the focus merely passes through the edit. The curve does not need refreshing
            // for it.
            if (static_cast<float>(n) != Get("PrevLen")) Set("PrevLen", static_cast<float>(n), true);
            return;
        }
        default: return;
    }
    RefreshAdvancedDynamicsCurve();
    if (repaint) Repaint();
}

void CCOMPRQOR::OnDetector(int id) {
    int32_t tm = static_cast<int32_t>(Get("time_mode"));
    if (id == kAdPeak || id == kAdRms || id == kAdFast) {
        // The three detector switches exclude each other, and this has to be done by hand here.
        for (int other : {kAdPeak, kAdRms, kAdFast}) pw::CheckDlgButton(Handle(), other, other == id ? 1 : 0);
        const int32_t base = id == kAdPeak ? 1 : id == kAdRms ? 2 : 3;
        // Changing the detector keeps the look-ahead: peak chosen in mode 5 gives 4, fast chosen
        // in mode 2 gives 3.
        Set("time_mode", static_cast<float>(tm < 4 ? base : base + 3), true);
        if (id == kAdFast) {
            // The fast detector switches the hard knee off, both the check mark and "comp_mode",
            // which falls from 3 back to 2.
            pw::CheckDlgButton(Handle(), kAdHard, 0);
            if (static_cast<int32_t>(Get("comp_mode")) == 3) Set("comp_mode", 2.0f);
        }
    } else if (id == kAdLookAhead) {
        const bool on = pw::IsDlgButtonChecked(Handle(), kAdLookAhead) == 1;
        // Look-ahead moves the mode by 3 within the same detector, from 5 to 2 or from 2 to 5. The
        // range tests keep a mode already on the right side from being moved again.
        if (on && tm > 3) Set("time_mode", static_cast<float>(tm - 3), true);
        else if (!on && tm <= 3) Set("time_mode", static_cast<float>(tm + 3), true);
        tm = static_cast<int32_t>(Get("time_mode"));
        pw::EnableWindow(Item(kAdPrevLenEdit), tm < 4);
    } else if (id == kAdHard) {
        const bool on = pw::IsDlgButtonChecked(Handle(), kAdHard) == 1;
        const int32_t cm = static_cast<int32_t>(Get("comp_mode"));
        // The switch only goes between 2 and 3. With another "comp_mode" nothing is stored, and
        // the Repaint below clears the check mark again.
        if (on && cm == 2) Set("comp_mode", 3.0f);
        else if (!on && cm == 3) Set("comp_mode", 2.0f);
    }
    Repaint();
}

// Lets a handle be set by numbers. x and y place the entry window, not the handle.
void CCOMPRQOR::EditPoint(int index, int x, int y) {
    if (!field_ || index < 0 || index > 4) return;
    const PointFieldValue p = field_->GetPoint(index);
    const char* const captions[4] = {"INPUT:", "OUTPUT:", "[dB]", "[dB]"};
    CValueInputDialog entry(static_cast<float>(p.x), static_cast<float>(p.y), x, y, captions, Handle());
    PointFieldValue v{entry.first, entry.second};
    // The typed position obeys the rules of a drag and may come back corrected. After a refusal
    // the handle stays, and the Repaint loads all positions from the parameters in either case.
    if (field_->ApplyHandleMove(index, &v)) field_->SetPoint(index, &v);
    Repaint();
}

void CCOMPRQOR::OnResetPeak() {
    inDb_ = outDb_ = -100.0f;
    // The monitor's copies have to be cleared along with the dialog's, or the next timer tick
    // during playback would bring the old levels back.
    monitor_.inputDb.store(-100.0f), monitor_.outputDb.store(-100.0f);
    pw::InvalidateRect(Item(kAdMeter), nullptr, false);
}

void CCOMPRQOR::OnTimer() {
    // The processing draws dots only while the editor shows, enabled, with its graph.
    monitor_.open.store(pw::IsWindowVisible(Handle()) && pw::IsWindowEnabled(Handle()) && field_ && field_->Handle() ? 1 : 0);
    if (PlaybackRunning) {
        // Whole dB, cut towards zero: a gain of -3.7 dB becomes -3, and the bar below shows 3. A
        // positive gain shows no reduction.
        reduction_ = std::trunc(monitor_.gain.load());
        inDb_ = monitor_.inputDb.load(), outDb_ = monitor_.outputDb.load();
    } else {
        // Without playback the displays rest at zero reduction and -100 dB instead of freezing at
        // the last levels.
        reduction_ = 0.0f;
        inDb_ = outDb_ = -100.0f;
    }
    // The reduction display stands at the dB of reduction, 0..50.
    reductionBar_.SetPos(std::clamp(static_cast<int>(-reduction_), 0, 50), false, false);
    // New level dots of the processing.
    if (const uint32_t serial = monitor_.serial.load(); serial != dotsSerial_ && field_) {
        dotsSerial_ = serial;
        {
            DSPLock lock(1, "DSP\\DSPA_CompAdv_QorDlg", __LINE__);
            // Without the lock the points are not read, because the processing may be writing
            // them; the rest of this tick is left out as well.
            if (lock.Failed()) return;
            field_->SetLevelDots(monitor_.points, true);
        }
        pw::InvalidateRect(field_->Handle(), nullptr, false);
    }
    pw::InvalidateRect(Item(kAdMeter), nullptr, false);
    pw::InvalidateRect(Item(kAdReduction), nullptr, false);
}

void CCOMPRQOR::OnPlayStop() {
    pw::InvalidateRect(Handle(), nullptr, false);
    // The command goes to the current project, and only when there is one.
    if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) MySpace(pi, 0);
}

// The space bar does the same as the Play button and is reported as handled.
bool CCOMPRQOR::OnSpaceKey(int) {
    OnPlayStop();
    return true;
}

// ---- presets ----

void CCOMPRQOR::ReadSetupFile(const std::string& path) {
    if (!engine_ || !engine_->Link()) return;
    if (ReadAdvancedDynamicsSetup(engine_->Link(), plat::os::ToLocalPath(path)))
        ShowMessageRes(5330, pw::MB_OK | pw::MB_ICONINFORMATION);
    // Runs after a failed read too, so the dialog shows what the link holds now. The mode is
    // brought up to date as well, because a setup can change which groups are visible.
    SelectModeEntry();
    ShowAdvancedDynamicsModeControls();
    Repaint();
}

void CCOMPRQOR::FillPresetList() {
    HWND list = Item(kAdPresetList);
    if (!list) return;
    const std::string folder = dyndlg::PresetFolderFor(".dy2");
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    // The entry for the opening values has to come first: index 0 stands for it, and the Delete
    // button depends on that.
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(221)));
    const bool found = dyndlg::AddPresetFileEntries(list, folder, "*.dy2", IsAdvancedDynamicsSetupFile);
    const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    if (found) {
        // An index of 7 in a list of 5 entries becomes 4.
        AdvancedDynamicsPresetIndex = std::clamp(AdvancedDynamicsPresetIndex, 0, count - 1);
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(AdvancedDynamicsPresetIndex), 0);
        // Setting the selection by message sends no notification, so the preset is applied by
        // hand. Opening the editor thus loads the remembered preset as soon as preset files are
        // found.
        ApplySelectedPreset();
    } else {
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    }
    pw::EnableWindow(Item(kAdDelete), count > 0 && AdvancedDynamicsPresetIndex > 0);
}

// The entry is told by its text, not by its position: the opening values, a file from another
// folder, or else a file name in the preset folder.
void CCOMPRQOR::ApplySelectedPreset() {
    HWND list = Item(kAdPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;  // nothing selected (the last entry deleted): nothing applied
    AdvancedDynamicsPresetIndex = sel;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    if (text == dyndlg::ResText(221)) {
        pw::EnableWindow(Item(kAdDelete), false);
        AdvancedDynamicsPresetIndex = 0;
        // Brings back what OnInitDialog recorded. The mode may change with it, so the list entry
        // and the visible groups are renewed too.
        RestoreAdvancedDynamicsOpeningValues(engine_ ? engine_->Link() : nullptr);
        SelectModeEntry();
        Repaint();
        ShowAdvancedDynamicsModeControls();
    } else if (text.rfind("Preset from another directory", 0) == 0) {
        pw::EnableWindow(Item(kAdDelete), false);
        AdvancedDynamicsPresetIndex = 0;
        // PresetFile left the full path there when it added this entry, since the list shows only
        // a fixed text.
        ReadSetupFile(OtherFolderPresetPath);
    } else {
        // The list holds names without folder and extension, so both are added again here.
        ReadSetupFile(dyndlg::PresetFolderFor(".dy2") + text + ".dy2");
        pw::EnableWindow(Item(kAdDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
    }
    pw::InvalidateRect(Handle(), nullptr, false);
}

void CCOMPRQOR::PresetFile(bool save) {
    const std::string path = dyndlg::AskPresetPath(
        Handle(), save, save ? &AdvancedDynamicsSaveFolder : &AdvancedDynamicsLoadFolder, "Setup.dy2",
        save ? dyndlg::ResText(233, "Preset for Advanced-Dynamics-Parameter(*.dy2)|*.dy2|All Files (*.*)|*.*||")
             : dyndlg::ResText(232, "Preset for Advanced-Dynamics-Parameter(*.dy2)|*.dy2|All Files (*.*)|*.*||"),
        ".dy2");
    if (path.empty()) return;  // cancelled: nothing read or written
    HWND list = Item(kAdPresetList);
    // Folder names are compared without regard to case, as Windows file names are.
    const bool other = !plat::os::EqualNoCase1252(dyndlg::FolderOf(path), dyndlg::PresetFolderFor(".dy2"));
    if (other) {
        // A file from elsewhere gets the common entry and its path is kept, so it can be chosen
        // again from the list. It cannot be deleted from here.
        dyndlg::SelectComboEntry(list, dyndlg::ResText(149), true);
        OtherFolderPresetPath = path;
        AdvancedDynamicsPresetIndex = 0;
        pw::EnableWindow(Item(kAdDelete), false);
    } else if (const int at = dyndlg::SelectComboEntry(list, dyndlg::BaseName(path), save); at >= 0) {
        AdvancedDynamicsPresetIndex = at;
        pw::EnableWindow(Item(kAdDelete), true);
    }
    if (save) {
        // Saving writes the present parameters and ends here; only loading changes the dialog.
        if (engine_) WriteAdvancedDynamicsSetup(engine_->Link(), plat::os::ToLocalPath(path));
        return;
    }
    ReadSetupFile(path);
    RefreshAdvancedDynamicsFaders();
}

// ---- messages ----

bool CCOMPRQOR::OnCommand(int id, int code, HWND control) {
    // Drops the notifications caused by the dialog's own writing, which would otherwise come back
    // as input and overwrite the parameters with rounded text.
    if (filling_) return true;
    // Values are taken over on leaving an edit and not with each key, so half-typed numbers never
    // reach the engine.
    if (code == pw::EN_KILLFOCUS) {
        OnValueEdited(id);
        return true;
    }
    if (id == kAdModeList && code == pw::CBN_SELCHANGE) {
        const int entry = static_cast<int>(pw::SendMessage(Item(kAdModeList), pw::CB_GETCURSEL, 0, 0));
        // With nothing selected the list answers -1, which the range test keeps away from the
        // table.
        if (entry >= 0 && entry < 5) ApplyAdvancedDynamicsMode(engine_ ? engine_->Link() : nullptr, kAdvancedModeOfEntry[entry]);
        ShowAdvancedDynamicsModeControls();
        Repaint();
        return true;
    }
    if (id == kAdPresetList && code == pw::CBN_SELCHANGE) {
        ApplySelectedPreset();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kAdPlay: OnPlayStop(); return true;
        case kAdResetPeak: OnResetPeak(); return true;
        // A ratio of 1 makes the section run parallel to the 1:1 line.
        case kAdLinear1: Set("ratio", 1.0f); Repaint(); return true;
        case kAdLinear2: Set("expan_ratio", 1.0f); Repaint(); return true;
        case kAdResetGain: Set("comp_gain", 0.0f); Repaint(); return true;
        case kAdPeak: case kAdRms: case kAdFast: case kAdLookAhead: case kAdHard: OnDetector(id); return true;
        case kAdBypass:
            Set("bypass", pw::IsDlgButtonChecked(Handle(), kAdBypass) == 1 ? 1.0f : 0.0f);
            Repaint();
            // The channel strip has a view of the bypass too and is told here. The other direction
            // is handled in OnMessage.
            surround_.Refresh(kFormBypassChanged);
            return true;
        case kAdLoad: PresetFile(false); return true;
        case kAdSave: PresetFile(true); return true;
        case kAdDelete:
            dyndlg::DeletePresetFile(Item(kAdPresetList), ".dy2");
            // Deleting changes the selection, so whatever is selected now is applied; with nothing
            // selected this does nothing.
            ApplySelectedPreset();
            return true;
        case kAdExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kAdHelp:
            // Help belongs to the parent window, which gets the same command id.
            if (HWND main = pw::GetParent(Handle())) pw::SendMessage(main, pw::WM_COMMAND, kAdHelp, 0);
            return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CCOMPRQOR::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // `l` is the window of the fader; a window's own scroll bars send 0 there and are passed on to
    // the base class.
    if ((msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) && l) {
        if (!filling_) OnFader(reinterpret_cast<HWND>(l));
        *handled = true;
        return 0;
    }
    if (msg == kMsgKnobChanged && static_cast<int>(w) == kAdSoftKnob) {
        if (!filling_) OnSoftKnob(static_cast<int>(l));
        *handled = true;
        return 0;
    }
    // Runs once, at the first showing, and `shown` is set last. Until then the timer messages are
    // swallowed, so no levels are drawn before caption and presets are in place.
    if (msg == pw::WM_SHOWWINDOW && w && !editor_->shown) {
        SetEffectDialogCaption(Handle(), editor_->contextCode, editor_->contextNumber);
        dyndlg::SelectComboEntry(Item(kAdPresetList), dyndlg::ResText(221), true);
        pw::EnableWindow(Item(kAdDelete), false);
        FillPresetList();
        editor_->shown = 1;
    }
    if (msg == pw::WM_TIMER && w == kAdTimer) {
        if (editor_->shown) OnTimer();
        *handled = true;
        return 0;
    }
    if (msg == kMsgPointFieldChanged || msg == kMsgLevelDotsChanged) {
        // The drag has already set the parameters through ApplyHandleMove, so the dialog only has
        // to be rewritten from them.
        if (msg == kMsgPointFieldChanged) Repaint();
        else OnTimer();
        *handled = true;
        return 0;
    }
    if (msg == kSurroundFormMessage) {
        *handled = true;
        const int32_t code = surround_.OnMessage(Handle(), w, l, false);
        // A new grouping or a preset chosen in the strip closes the dialog as OK does, which also
        // takes over the edit still in use.
        if (code == kFormGroupingChanged || code == kFormPresetChosen) OnOK();
        else if (code == kFormBypassChanged) pw::CheckDlgButton(Handle(), kAdBypass, Get("bypass") != 0.0f ? 1 : 0);
        return 1;
    }
    // The strip goes before the base class handles the message.
    if (msg == pw::WM_DESTROY) surround_.Destroy();
    if (msg == pw::WM_ACTIVATE && field_ && field_->Handle()) field_->OnActivate(pw::LOWORD(w) != 0, nullptr, false);
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// A handle right-clicked: its value entry at the click (screen pixels).
void CCOMPRQOR::OnRightButtonDown(CBK_ControlEvent&, UINT, int x, int y, int point) { EditPoint(point, x, y); }

// The common way out for OK and Cancel.
void CCOMPRQOR::EndEditor(int result) {
    {
        // The engine holds a pointer into this dialog, so closing waits for the lock as long as it
        // takes. The inner block gives the lock back before the timer and the dialog are ended.
        DSPLock lock(kLockNoGiveUp, "DSP\\DSPA_CompAdv_QorDlg", __LINE__);
        monitor_.open.store(0);
        SetAdvancedDynamicsMonitor(engine_, nullptr);
        editor_->editorState[0] = 0;
        editor_->window = nullptr;
    }
    pw::KillTimer(Handle(), kAdTimer);
    EndDialog(result);
}

void CCOMPRQOR::OnOK() {
    // The focused edit may not have lost the focus yet, so its text is taken over here. If the
    // focus is on another control, OnValueEdited ignores the id.
    if (HWND focus = pw::GetFocus()) OnValueEdited(pw::GetDlgCtrlID(focus));
    StoreDestructiveOptions(Handle(), editor_);
    EndEditor(pw::IDOK);
}

// Changed parameters are not put back here; the result tells the caller that the dialog was
// cancelled.
void CCOMPRQOR::OnCancel() { EndEditor(pw::IDCANCEL); }

// ---- the editor entry ----

void PrepareAdvancedDynamicsEditor(DSPA_Engine* engine) {
    // The object is fetched or made first and then prepared, with the same slot and option bit
    // that ShowAdvancedDynamicsEditor uses, so both reach the same object.
    PrepareRealtimeEditorObject(
        EnsureEditorObject<AdvancedDynamicsEditorObject>(engine, kSlotAdvDynamicsEditor, kAdOptionBit));
}

// The template arguments tie the editor object to its dialog class; the result comes straight from
// the common opening routine.
int32_t ShowAdvancedDynamicsEditor(DSPA_Engine* engine, EditorRequest* request) {
    return OpenRealtimeEditor<AdvancedDynamicsEditorObject, CCOMPRQOR>(engine, request, kSlotAdvDynamicsEditor,
                                                                       kAdOptionBit);
}
