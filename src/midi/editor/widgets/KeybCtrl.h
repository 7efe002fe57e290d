// The MIDI editor's keyboard lane: a vertical lane of the 128 keys mapped onto a
// pitch range, drawn as a piano keyboard with note names, marking keys and the key
// under the mouse; in the editor it sets the velocity display filter, and in the drum
// editor it shows each row's instrument.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/widgets/DrumInfoPanel.h"
#include "midi/editor/widgets/DrumWidgets.h"

class MidiEditorManager;

// The key lane proper (the same geometry serves other keyboards of the program).
class KeyLaneCtrl : public CDrumControl {
public:
    KeyLaneCtrl();
    virtual void SetVisiblePitchRange(float top, float bottom);
    virtual void SetHoverKey(int32_t key);
    virtual void ClearHoverKey();
    virtual void OnKeyPressed(int32_t, uint32_t) {}
    virtual void OnKeyReleased(int32_t, uint32_t) {}
    virtual void OnKeyDoubleClicked(int32_t, uint32_t) {}
    virtual void DrawLabels(pg::HDC dc);
    virtual void DrawKey(CDrumBitmap* target, int32_t key, const pg::RECT& row, const pg::RECT& full);

    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
    int OnRButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnMouseMove(uint32_t, int32_t, int32_t) override { return 0; }
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SetRects(const pg::RECT* box, const pg::RECT* second) override;

    int32_t KeyFromY(int32_t y) const;
    const pg::RECT& RowRect(int32_t key) const { return rows_[key & 127]; }
    const pg::RECT& FullRect(int32_t key) const { return full_[key & 127]; }
    int32_t TopKey() const { return topKey_; }
    int32_t BottomKey() const { return bottomKey_; }
    int32_t KeyHeight() const { return keyHeight_; }
    int32_t HoverKey() const { return hoverKey_; }
    bool IsMarked(int32_t key) const { return key >= 0 && key < 128 && marks_[key] != 0; }
    static bool IsBlack(int32_t key) { return kBlack[((key % 12) + 12) % 12] != 0; }

protected:
    static const uint8_t kBlack[12];
    pg::RECT rows_[128]{};
    pg::RECT full_[128]{};
    uint8_t marks_[128]{};
    float topPitch_ = 41.0f, bottomPitch_ = 20.0f;
    int32_t keyHeight_ = 0;
    int32_t topKey_ = 40, bottomKey_ = 20;
    int32_t hoverKey_ = -1;
    pg::COLORREF markedClr_, markedBlackClr_, backClr_, blackClr_, frameClr_, separatorClr_, hoverClr_, nameClr_;
};

class KeybCtrl : public KeyLaneCtrl, public CGUIHandler, public f_C_l, public D_M_O {
public:
    // The drum info panels, one per key row (drum mode): read the shared skin, create
    // the 128 panels with the owner that opens their menus and edit boxes, refresh them.
    void LoadDrumInfoSkin(CWidgetOwner* owner);
    // Places the panels over the visible rows (the smallest full row's height each).
    void LayoutPanels();
    // Every panel shows its row's drum map entry (no value reports).
    void RefreshPanels();
    DrumInfoCtrl* Panel(int32_t row) const;
    // Drum mode with panels laid out over rows tall enough for them.
    bool PanelsShown() const;
    // The tooltip of the row under the point ("" outside).
    // The tooltip of a key row: the velocity display filter's help in piano mode, the
    // hovered field of the row's panel (or the instrument's name and pitches) in drum mode.
    std::string GetRowTooltip(int32_t key) const;
    // The drum map slot shown in a key row (-1 outside drum mode).
    int32_t InstrumentOfRow(int32_t key) const;
    void OnControlEvent(CDrumControl* sender, int kind, int value) override;
    void SetRects(const pg::RECT* box, const pg::RECT* second) override;
    void SetVisiblePitchRange(float top, float bottom) override;
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;

    void SetManager(MidiEditorManager* m) { manager_ = m; }
    void OnKeyPressed(int32_t key, uint32_t flags) override;
    void OnKeyDoubleClicked(int32_t key, uint32_t flags) override;
    void DrawLabels(pg::HDC dc) override;
    void DrawKey(CDrumBitmap* target, int32_t key, const pg::RECT& row, const pg::RECT& full) override;
    // Redraw on a key-filter change (mask 8).
    void OnChange(uint32_t flags) override {
        if (flags & 8) NotifyChanged();
    }
    // The panels follow every change of the drum map.
    void OnDrumMapChanged(uint32_t) override { RefreshPanels(); }
    // The row's note: the key, or with a drum map the input note of the slot shown there.
    int32_t NoteOfRow(int32_t key) const;
    bool DrumMode() const;

private:
    DrumMapEntry* EntryOfRow(int32_t row) const;
    std::vector<std::unique_ptr<DrumInfoCtrl>> panels_;
    CDrumBitmap infoPassive_, infoActive_, infoBack_;
    CDrumControl* panelCapture_ = nullptr;
    int32_t panelHeight_ = 0;
    MidiEditorManager* manager_ = nullptr;
    uint8_t lastKey_ = 255;
    bool busy_ = false;
};
