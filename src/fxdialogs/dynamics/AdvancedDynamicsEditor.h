// The advanced dynamics effect's editor (effect 237) on template 568: one gain stage
// with two compressor curves, a gate, a limiter and make-up gain, edited on a transfer
// graph with five draggable handles, faders, value edits, a soft-knee control, the
// level detector and look-ahead, ".dy2" setups, meters and level dots. Every control
// writes its named parameter at once; the engine's sync makes the curve.
#pragma once

#include <cstdint>
#include <vector>
#include <memory>
#include <string>

#include "DSP/dynamics/AdvancedDynamicsSync.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/dynamics/DynamicsCurve.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Fader.h"
#include "fxdialogs/dynamics/PaintedControls.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/input/BK_UniButton.h"
#include "ui/controls/input/BK_PointField.h"

struct EditorRequest;
class CCOMPRQOR;

extern int32_t AdvancedDynamicsPresetIndex;
extern std::string AdvancedDynamicsLoadFolder, AdvancedDynamicsSaveFolder;

// The editor object the advanced dynamics engine keeps (option bit 25).
struct AdvancedDynamicsEditorObject : RealtimeEditorObject {
    using RealtimeEditorObject::RealtimeEditorObject;
};

// The transfer graph: input dB to the right, output dB upwards, -80..0 on both; the
// two curves of the processor, the limited zone in hard-knee mode, the level dots
// and five handles (0 gate threshold, 1 compressor knee, 2 expander knee, 3 limiter
// knee, 4 curve end) whose drags become effect parameters.
class CPunktFeldTemp : public CBK_PointField {
public:
    CPunktFeldTemp(HWND notifyWindow, DSPA_Engine* engine);
    // Creation over the plot rectangle (screen pixels): the background cut from the
    // skin bitmap, and the base attached with the given style plus 0x800 (the editor
    // hears the field through its listener, not by window messages). Layered, the
    // given layer value and the handles composed above the overlay (layers 1, 2, 4,
    // 16, 8); plain, without the layered style bit and layer value 254.
    void CreateField(const CBK_DIB* skin, const RECT& source, const RECT& plot, int flags, int layerValue);
    // The processor's tables and handle positions, then the handles placed and
    // enabled by the enable bytes.
    void Load(const DynamicsCurveState& curve, const bool enabled[5]);
    void UpdatePoints();
    // The handle rules for a move of handle `index` to (x, y) dB: the position may
    // change; false refuses the move (nothing written).
    bool ApplyHandleMove(int index, PointFieldValue* value);
    // The dots of the last block drawn over the curves (pixels of the plot).
    void SetLevelDots(const MeasuredLevelPoint* points, bool shown);
    // Pixel of an (input dB, output dB) pair, as the curves are drawn.
    POINT LevelToPixel(double inDb, double outDb) const;
    const float* Curve(int which) const { return which == 1 ? curve1_ : curve2_; }

    bool DrawBackground(plat::gfx::HDC dc) override;
    bool DrawCurve(plat::gfx::HDC dc) override;
    bool CanMove(int index, const PointFieldValue* value) override;
    // The field shows no coordinate box: the info box draws nothing.
    bool DrawPointInfo(plat::gfx::HDC dc) override { return DrawInfoBox(dc); }
    bool DrawInfoBox(plat::gfx::HDC) { return false; }

    CBK_DIB background;
    // Layered drawing (the blend entry exists): the limited zone blended over the
    // background and the area under curve 2 filled translucently; else the zone
    // hatched and only the two lines.
    bool layered = false;
    // Dots of the last block: pixel and colour, drawn flag.
    MeasuredLevelPoint dots[kMeasuredLevelPoints];
    bool dotsShown = false;

private:
    float Get(const char* name) const;
    void Set(const char* name, double v);
    void DrawTable(plat::gfx::HDC dc, const float* table, int width, plat::gfx::COLORREF colour);
    // The points of a gain table's curve, right edge first, up to where it meets the bottom.
    std::vector<POINT> TablePoints(const float* table) const;
    DSPA_Engine* engine_;
    float curve1_[256] = {}, curve2_[256] = {};
    float pos_[5][2] = {};
    bool enabled_[5] = {true, true, true, true, true};
};

class CCOMPRQOR : public CBK_BeautyDialog, public CBK_PointFieldListener {
public:
    CCOMPRQOR(DSPA_Engine* engine, AdvancedDynamicsEditorObject* editor, HWND parent);
    ~CCOMPRQOR() override;

    CPunktFeldTemp* Field() { return field_.get(); }
    // The curve, handles and dots from the effect's present parameters.
    void RefreshAdvancedDynamicsCurve();
    void Repaint();
    void RefreshAdvancedDynamicsFaders();
    void ShowAdvancedDynamicsModeControls();
    void UpdateAdvancedDynamicsGeometry();
    // The point value entry of handle `index` opened at (x, y) screen pixels.
    void EditPoint(int index, int x, int y);
    void FillPresetList();
    void ApplySelectedPreset();
    void ReadSetupFile(const std::string& windowsPath);
    const DynamicsMonitorRecord& Monitor() const { return monitor_; }
    float ReductionShown() const { return reduction_; }
    float MeterShown(int channel) const { return channel ? outDb_ : inDb_; }

    // The transfer graph's events: a right-clicked handle opens its value entry,
    // changed points repaint the editor; moves are always allowed here.
    void OnRightButtonDown(CBK_ControlEvent&, UINT, int x, int y, int point) override;
    void OnPointMoved(CBK_ControlEvent&, int, int, int) override { Repaint(); }
    bool OnCanMove(CBK_ControlEvent&, int, const PointFieldValue*) override { return true; }
    bool OnPointChanged(CBK_ControlEvent&, int) override { return true; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;

private:
    float Get(const char* name) const;
    void Set(const char* name, float value, bool notify = false);
    void SetText(int id, const char* fmt, double v);
    void SetFader(int id, int pos);
    int FaderPos(HWND fader) const;
    void OnFader(HWND fader);
    void OnSoftKnob(int position);
    void OnValueEdited(int id);
    void OnDetector(int id);
    void OnPlayStop();
    void OnResetPeak();
    void OnTimer();
    void PresetFile(bool save);
    void SelectModeEntry();
    void EndEditor(int result);
    void MakeHandleImages(class CBK_DialogSkin& skin);
    // The labels, frames, buttons, value edits and lists, each registered with the
    // skin under its own key.
    void SkinControls(class CBK_DialogSkin& skin);

    DSPA_Engine* engine_;
    AdvancedDynamicsEditorObject* editor_;
    RealtimeSurroundHost surround_;
    std::unique_ptr<CPunktFeldTemp> field_;
    CBK_DIB handles_[4];
    // The soft-knee knob (1038): 0..200, ten steps a dB.
    CBK_Knob softKnob_;
    CBK_DIB knobFace_;
    CBK_Static statics_[28];
    CBK_ColorFrame frames_[10];  // the last one frames the value edits
    CBK_UniButton buttons_[20];
    CBK_Edit edits_[11];
    CBK_ComboBox combos_[2];
    CBK_Fader faders_[8];
    DialogPaintedMeter meter_;          // 835, In and Out
    DialogPaintedFader reductionBar_;   // 1037, the gain reduction (a fader used as a display)
    DynamicsCurveState curve_{};
    DynamicsMonitorRecord monitor_;
    uint32_t dotsSerial_ = 0;
    bool filling_ = false;
    float inDb_ = -100.0f, outDb_ = -100.0f, reduction_ = 0.0f;
};

// The editor entry of the advanced dynamics engine: 2 without a current project
// (nothing shown; the editor object exists), else the dialog's answer (1 OK, 2 Cancel).
int32_t ShowAdvancedDynamicsEditor(DSPA_Engine* engine, EditorRequest* request);
// The preparation path: the editor object, bound to the current project.
void PrepareAdvancedDynamicsEditor(DSPA_Engine* engine);
