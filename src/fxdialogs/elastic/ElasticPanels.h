// The elastic audio editor's panels (template 737): View, Edit VIP-object, Edit
// slice-object and Pitch. Each is a small skinned dialog whose controls are made
// at start; actions go to the editor's operations and the editor pushes its
// values back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls/dialog/BK_DialogSkin.h"

class CDSP15;

class CAdvPSSubDlgBasisClass : public CBK_BeautyDialog {
public:
    CAdvPSSubDlgBasisClass(int32_t kind, CDSP15* editor);
    ~CAdvPSSubDlgBasisClass() override;

    int32_t kind = -1;
    CAdvPSSubDlgBasisClass** backPointer = nullptr;
    int32_t panelHeight = 200;
    int32_t x = 0, y = 0;
    int32_t rowHeight = 16, captionHeight = 20;
    int32_t nextControlId = 101;
    CDSP15* editor;
    CBK_DialogSkin skin;
    CBK_ColorFrame frame;
    bool docked = true;
    int32_t floatX = -1, floatY = -1;

    // The text of a control of the editor's template (kept from the last call).
    std::string GetEditorText(int id);
    int NextId();
    // Docked: a child at (x, y) in the editor; else a floating tool window.
    void Dock(bool dock, HWND editorWindow, int32_t px, int32_t py, int32_t width, int32_t height);
    virtual void LayoutPanel() {}
    virtual void UpdatePanel() {}
    // Re-creates the panel's tooltip control and registers each control with its text.
    void RefreshTooltips();
    HWND tooltip = nullptr;
    // The controls with a tooltip and the string-table id of its text.
    std::vector<std::pair<HWND, int>> tips;

    virtual void OnEditCommitted(int) {}
    virtual void OnKnobChanged(int, int) {}
    virtual void OnComboChanged(int) {}
    virtual void OnButtonClicked(int) {}
    virtual void OnButtonRightClicked(int) {}
    virtual void OnTimerTick() {}

protected:
    bool OnInitDialog() override;
    virtual void CreateControls() = 0;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void PostNcDestroy() override;
    // Skinned control makers at a rectangle; the control's id.
    int MakeButton(const char* skinKey, CBK_UniButton* b, const char* text, const RECT& r, bool toggle);
    int MakeStatic(const char* skinKey, CBK_Static* s, const char* text, const RECT& r);
    int MakeCombo(const char* skinKey, CBK_ComboBox* c, const RECT& r);
    int MakeKnob(const char* skinKey, CBK_Knob* k, const RECT& r, int maximum, int pos);
    int MakeEdit(const char* skinKey, CBK_Edit* e, const RECT& r, float minimum, float maximum, const char* format);
    int32_t Width() const;
    std::string kept_[8];
    CBK_ColorFrame editFrames_[2];
    int editFramesUsed_ = 0;
};

class CAdvPSSubDlgView : public CAdvPSSubDlgBasisClass {
public:
    explicit CAdvPSSubDlgView(CDSP15* e) : CAdvPSSubDlgBasisClass(0, e) {}
    CBK_UniButton buttons[8];
    int ids[8] = {};
    CBK_Static refreshFrame;
    int timerId = 0;
    uint8_t pulse[3] = {0, 0, 0};
    bool rising = true;
    void LayoutPanel() override;
    void UpdatePanel() override;
    void OnButtonClicked(int id) override;
    void OnButtonRightClicked(int id) override;
    void OnTimerTick() override;

protected:
    void CreateControls() override;
};

class CAdvPSSubDlgPL : public CAdvPSSubDlgBasisClass {
public:
    explicit CAdvPSSubDlgPL(CDSP15* e) : CAdvPSSubDlgBasisClass(1, e) {}
    CBK_Static labels[3];
    CBK_UniButton buttons[2];
    CBK_ComboBox combos[2];
    CBK_Knob knob;
    CBK_Edit edit;
    int ids[8] = {};
    bool tracks = false;
    // The knob's mapping: minimum, middle, maximum.
    double base = 1681.0, scale = 1.0, minimum = 0.0;
    void SetKnobMapping(double mn, double middle, double mx);
    double KnobToValue(int p) const;
    double ValueToKnob(double v) const;
    // The common smoothing time and algorithm of the selection, or the controls
    // disabled when there is none.
    void SetSmoothingKnob(float seconds);
    void SetSmoothingText(float seconds);
    void DisableSmoothingKnob();
    void DisableSmoothingText();
    void SelectAlgorithm(float value);
    void DisableAlgorithm();
    void LayoutPanel() override;
    void UpdatePanel() override;
    void OnEditCommitted(int id) override;
    void OnKnobChanged(int id, int pos) override;
    void OnComboChanged(int id) override;
    void OnButtonClicked(int id) override;

protected:
    void CreateControls() override;
};

class CAdvPSSubDlgTune : public CAdvPSSubDlgBasisClass {
public:
    explicit CAdvPSSubDlgTune(CDSP15* e) : CAdvPSSubDlgBasisClass(2, e) {}
    CBK_Static labels[8];
    CBK_ComboBox combos[2];
    CBK_Knob knob;
    CBK_Edit edit;
    CBK_UniButton buttons[3];
    int ids[16] = {};
    void SetTuneTimeKnob(float seconds);
    void SetTuneTimeText(float seconds);
    void DisableTuneTimeKnob();
    void DisableTuneTimeText();
    // Selects entry `value` of the key (0) or the scale (1) list; a negative value
    // (no common value) leaves the list as it is.
    void SelectComboEntry(int combo, float value);
    void LayoutPanel() override;
    void UpdatePanel() override;
    void OnEditCommitted(int id) override;
    void OnKnobChanged(int id, int pos) override;
    void OnComboChanged(int id) override;
    void OnButtonClicked(int id) override;

protected:
    void CreateControls() override;
};

class CAdvPSSubDlgPDA : public CAdvPSSubDlgBasisClass {
public:
    explicit CAdvPSSubDlgPDA(CDSP15* e) : CAdvPSSubDlgBasisClass(3, e) {}
    CBK_UniButton button;
    int id = 0;
    void LayoutPanel() override;
    void UpdatePanel() override;
    void OnButtonClicked(int id) override;

protected:
    void CreateControls() override;
};

CAdvPSSubDlgBasisClass* CreateElasticPanel(int32_t kind, CDSP15* editor);
// A number typed into a panel edit: false for an empty or non-numeric text.
bool ParsePanelNumber(const std::string& text, double* value);
