// The MIDI editor's text widgets: a menu button that opens a popup of items and shows
// the chosen one (and its drum map variant), a text field and a number field edited
// through an edit box the owner opens over them, and a static text. The widgets open
// no windows: their owner shows the popup or the edit box and writes the result back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/editor/widgets/DrumWidgets.h"
#include "platform/win/frame/Menu.h"

class KelButtonMenu;
class KelTextEdit;
class KelNumEdit;

// What the widgets ask of the editor that hosts them (points and rectangles in the
// editor window's coordinates).
class CWidgetOwner {
public:
    virtual void ShowWidgetMenu(KelButtonMenu* menu, pg::POINT at) = 0;
    virtual void BeginTextEdit(KelTextEdit* field, pg::RECT r) = 0;
    virtual void BeginNumberEdit(KelNumEdit* field, pg::RECT r) = 0;
    // The output menu and instrument editor of the edited track (the device text).
    virtual void ShowOutputMenu(pg::POINT) {}
    virtual void OpenInstrumentEditor() {}
    virtual ~CWidgetOwner() = default;
};

// Text of the widgets: "Arial" 14, semibold unless normal weight, transparent, at the
// second rectangle's top-left corner and clipped to it.
void DrawWidgetText(CDrumBitmap* target, const pg::RECT& r, const std::string& text, pg::COLORREF colour,
                    bool normalWeight);

class KelButtonMenu : public CDrumControl {
public:
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override { return OnLButtonDown(flags, x, y); }
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
    int OnRButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnLButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;

    void AddNumberItems(int from, int to);
    void AddItem(const std::string& text, const std::string& shortText = std::string(), int flags = 0);
    void SetSelection(int index, bool notifyValue);
    void SetSelectionByValue(int value, bool notifyValue) { SetSelection(value - firstValue, notifyValue); }
    void SetCustomText(bool on, const std::string& text);
    int Selection() const { return selection_; }
    int Value() const { return selection_ + firstValue; }
    // The text the widget shows ("" when it shows none).
    std::string ShownText() const;
    // The popup point (box.left, box.bottom) in editor window coordinates.
    pg::POINT PopupPoint() const;

    std::vector<std::string> items, shortTexts;
    std::vector<int> itemFlags;  // bit 0 separator after, bit 1 new column before
    int firstValue = 0;
    bool drawText = true;
    bool customTextOn = false;
    std::string customText;
    pg::COLORREF textColour = 0;
    bool normalWeight = false;
    CWidgetOwner* owner = nullptr;

private:
    int selection_ = -1;
};

// The drum map menu: one drum map id per item.
class DrumMapMenu : public KelButtonMenu {
public:
    std::vector<int32_t> mapIds;
};

// The popup menu of a menu button: item i has command id 34600 + i, the selection a
// check mark (none while the custom text shows), flag bit 1 a new column, bit 0 a
// separator after. The caller destroys it.
constexpr uint32_t kWidgetMenuFirstId = 34600, kWidgetMenuLastId = 35399;
plat::win::HMENU BuildWidgetPopup(const KelButtonMenu& menu);

class KelTextEdit : public CDrumControl {
public:
    int OnLButtonDblClk(uint32_t, int32_t, int32_t) override { return 0; }
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
    int OnRButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnLButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SetText(const std::string& t, bool notifyValue);
    // The edit box: the box at least 18 high and 40 wide, in editor window coordinates.
    pg::RECT EditRect() const;

    std::string text;
    pg::COLORREF textColour = 0;
    bool normalWeight = false;
    CWidgetOwner* owner = nullptr;

protected:
    int OpenEditBox(int32_t x, int32_t y);
};

// The drum panel's instrument name: the edit box opens on a double click.
class DrumInfoNameEdit : public KelTextEdit {
public:
    int OnLButtonDblClk(uint32_t, int32_t x, int32_t y) override { return OpenEditBox(x, y); }
    int OnLButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
};

class KelTextDisplay : public KelTextEdit {
public:
    int OnLButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
};

// The track's output device text: a press opens the output menu, a right press the
// instrument's editor.
class CDeviceOutputMenu : public KelTextDisplay {
public:
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t flags, int32_t x, int32_t y) override;
};

class KelNumEdit : public CDrumControl {
public:
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    // A press in the box is claimed (also while the field is hidden).
    int OnLButtonDown(uint32_t, int32_t x, int32_t y) override { return Inside(x, y) ? 1 : 0; }
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
    int OnRButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnLButtonUp(uint32_t, int32_t, int32_t) override { return 0; }
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SetValue(int v, bool notifyValue, bool hide);
    // The edit box: the box at least 18 high and 30 wide, in editor window coordinates.
    pg::RECT EditRect() const;
    int Value() const { return value_; }

    int minimum = 0, maximum = 127;
    bool hidden = false;
    pg::COLORREF textColour = 0;
    bool normalWeight = false;
    CWidgetOwner* owner = nullptr;

private:
    int value_ = 0;
};

// The items of a controller lane slot menu: "Velocity", "Pitchbend", "Aftertouch"
// (a separator after it), then "%3d %s" for the controllers 0..127, new columns
// before 30, 63 and 96.
void FillCurveSlotMenu(KelButtonMenu* menu);
