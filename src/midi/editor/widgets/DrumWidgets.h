// The MIDI editor's light-weight widgets: an off-screen surface, the widget base with
// its listener fan-out, compound widgets and skinned forms, and the stock switch,
// button and slider. Widgets own no windows: they draw into a surface and take
// pixel coordinates of the editor window (or of their form).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

// Mouse message key flags the widgets read.
constexpr uint32_t kMkLButton = 1, kMkRButton = 2, kMkShift = 4, kMkControl = 8, kMkMButton = 16;

// Cursor selectors a widget shows (the editor maps them to the application's cursors).
enum WidgetCursor : int32_t { kCursorNone = 0, kCursorNormal = 1, kCursorHover = 2, kCursorPressed = 3 };
// Further cursors a lane shows: the note grid's gestures (kCursorGesture + the gesture
// code) and the controller lane's value handle, cross and pencil.
constexpr int32_t kCursorGesture = 100, kCursorSizeNS = 200, kCursorCross = 201, kCursorPencil = 202;

class CDrumBitmap {
public:
    CDrumBitmap() = default;
    ~CDrumBitmap() { Release(); }
    CDrumBitmap(const CDrumBitmap&) = delete;
    CDrumBitmap& operator=(const CDrumBitmap&) = delete;

    // A memory surface compatible with dc (a fresh memory context when dc is the
    // "no device" placeholder); 0 for a null dc, a size that is not positive.
    int Create(pg::HDC dc, int32_t width, int32_t height);
    int CreateLike(const CDrumBitmap& other, int32_t width, int32_t height);
    // A surface that needs no compatible context (the editor's own and the tests').
    int CreateStandalone(int32_t width, int32_t height);
    bool IsCreated() const { return kind_ == 2; }
    int32_t Width() const { return kind_ == 2 ? width_ : 0; }
    int32_t Height() const { return kind_ == 2 ? height_ : 0; }
    int Blit(CDrumBitmap* target, const pg::POINT* dest, const pg::RECT* source) const;
    void Release();
    pg::HDC LockDC();
    void UnlockDC(pg::HDC dc);
    void FillRect(const pg::RECT& r, pg::COLORREF c);
    void FrameRect(const pg::RECT& r, pg::COLORREF c);
    void DrawEdges(const pg::RECT& r, uint32_t flags, pg::HPEN pen);
    void DrawLine(const pg::RECT& line, pg::HPEN pen);
    int Tile(const CDrumBitmap& source, const pg::RECT* rect, bool bottomUp);
    // Pixel probe for tests and screenshots.
    pg::COLORREF GetPixel(int32_t x, int32_t y) const;
    // The device context without lending (drawing code of this module).
    pg::HDC dc() const { return kind_ == 2 ? dc_ : nullptr; }
    const pg::Surface* SurfaceOf() const { return kind_ == 2 && dc_ ? dc_->Target() : nullptr; }

private:
    int kind_ = 0;
    pg::HDC dc_ = nullptr;
    pg::HBITMAP bitmap_ = nullptr, old_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    bool lent_ = false;
};

struct MidiEditorColours;

// Vertical lines over the lane's height: at every x of the beat lines (unless only bars
// are asked for) in the beat colour of the colour set, then at every bar line in its bar colour.
void DrawBeatGrid(const std::vector<int32_t>& beatLines, const std::vector<int32_t>& barLines, CDrumBitmap* surface,
                  const pg::RECT& lane, const MidiEditorColours* colours, int set, bool barsOnly);
// The text word-wrapped in the rectangle with the format, moved down by half the height
// it leaves free, drawn transparently; 0 without a text or a font.
int DrawCenteredText(CDrumBitmap* surface, pg::RECT r, const char* text, pg::HFONT font, pg::COLORREF colour,
                     uint32_t format);

class CDrumControl;

class CGUIHandler {
public:
    virtual void OnControlEvent(CDrumControl* sender, int kind, int value) = 0;
    virtual ~CGUIHandler() = default;
};

class CDrumControl {
public:
    CDrumControl() = default;
    virtual ~CDrumControl();
    CDrumControl(const CDrumControl&) = delete;
    CDrumControl& operator=(const CDrumControl&) = delete;

    virtual int Create(CDrumBitmap* passive, CDrumBitmap* active, int normalCursor, int hoverCursor,
                       int pressedCursor, const pg::RECT* box, const pg::RECT* second);
    virtual int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnRButtonDown(uint32_t flags, int32_t x, int32_t y) { return OnLButtonDown(flags, x, y); }
    virtual int OnRButtonUp(uint32_t flags, int32_t x, int32_t y) { return OnLButtonUp(flags, x, y); }
    virtual int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnMouseMove(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) = 0;
    virtual void Draw(CDrumBitmap* target, const pg::RECT* clip);
    virtual pg::RECT GetRect() const { return box_; }
    virtual void SetRects(const pg::RECT* box, const pg::RECT* second);
    virtual void Offset(int32_t dx, int32_t dy);
    virtual void SelectAll() {}

    void AddListener(CGUIHandler* l);
    void RemoveListener(CGUIHandler* l);
    void NotifyChanged();
    void NotifyValue(int value);

    bool visible = true;
    int id = -1;
    CDrumControl* parent = nullptr;
    // The cursor selector shown by the last mouse operation.
    int cursor = kCursorNone;

protected:
    bool Inside(int32_t x, int32_t y) const {
        return x >= box_.left && x < box_.right && y >= box_.top && y < box_.bottom;
    }
    void SetCursorOf(int which) { cursor = which; }
    // Copies the clip part of the box from an image to the same place of the target.
    void CopyFrom(const CDrumBitmap* image, CDrumBitmap* target, const pg::RECT* clip) const;

    CDrumBitmap* active_ = nullptr;
    CDrumBitmap* passive_ = nullptr;
    pg::RECT box_{-1, -1, -1, -1};
    pg::RECT second_{-1, -1, -1, -1};
    int normalCursor_ = 0, hoverCursor_ = 0, pressedCursor_ = 0;
    std::vector<CGUIHandler*> listeners_;
};

class CCompoundCtrl : public CDrumControl, public CGUIHandler {
public:
    ~CCompoundCtrl() override;
    virtual void AddControl(CDrumControl* child, int childId);
    void OnControlEvent(CDrumControl* sender, int kind, int value) override;
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    const std::vector<CDrumControl*>& Children() const { return children_; }

protected:
    std::vector<CDrumControl*> children_;
    CDrumBitmap* back_ = nullptr;
};

// A skinned panel: children in form coordinates drawn through the form's own buffer.
class CtrlForm : public CCompoundCtrl {
public:
    int Create(CDrumBitmap* passive, CDrumBitmap* active, int normalCursor, int hoverCursor, int pressedCursor,
               const pg::RECT* box, const pg::RECT* second) override;
    void AddControl(CDrumControl* child, int childId) override;
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    // Reads name + "_bbox" of section "MidiEditor" and the images Bitmaps\<name>Passive/Active/Back.bmp.
    virtual int LoadSkin(pg::HDC dc, const std::string& name);

    bool loaded = false;
    int hoveredChild = -1;

protected:
    CDrumBitmap buffer_, ownPassive_, ownActive_, ownBack_;
};

// Toggles on release, also when released outside.
class CDrumSwitch : public CDrumControl {
public:
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SetState(int s);
    int GetState() const { return state_; }
    bool IsPressed() const { return pressed_ != 0; }

private:
    int pressed_ = 0, state_ = 0;
};

// Clicks on a release inside.
class CDrumButton : public CDrumControl {
public:
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    bool IsLit() const { return lit_ != 0; }

private:
    int pressed_ = 0, lit_ = 0;
};

// A track (the box) with a thumb (the second rectangle's size, taken from the active image).
class CDrumSlider : public CDrumControl {
public:
    explicit CDrumSlider(bool horizontal, bool inverted = false) : horizontal_(horizontal), inverted_(inverted) {}
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override { return OnLButtonDown(flags, x, y); }
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SetRects(const pg::RECT* box, const pg::RECT* second) override;
    void SetRange(int minimum, int maximum);
    bool SetPos(int position);
    int GetPos() const { return pos_; }
    int GetMin() const { return min_; }
    int GetMax() const { return max_; }
    int ThumbLeft() const { return thumbLeft_; }
    int ThumbTop() const { return thumbTop_; }

protected:
    void PlaceThumb();
    void PositionFromThumb();
    int ThumbW() const { return second_.right - second_.left; }
    int ThumbH() const { return second_.bottom - second_.top; }
    int TrackLength() const {
        return horizontal_ ? (box_.right - box_.left) - ThumbW() : (box_.bottom - box_.top) - ThumbH();
    }
    bool horizontal_;
    bool inverted_;
    int pos_ = 0, min_ = 0, max_ = 1;
    int dragging_ = 0;
    int thumbLeft_ = 0, thumbTop_ = 0;
    int grab_ = 0;
};

// Reads "R,G,B,A" of a skin key: stores the colour and alpha when all four lie in 0..255.
// Returns 1 when the key exists.
int ReadSurfaceColourAlpha(const char* section, const char* key, pg::COLORREF* colour, int32_t* alpha);
// A bitmap file of the program's bitmaps folder ("Bitmaps\name" relative paths too)
// drawn at (0,0) into the surface; false when it does not load.
bool LoadBitmapInto(CDrumBitmap* target, const std::string& relativePath);
// The path of a file of the program's bitmaps folder given as "Bitmaps\name".
std::string MidiEditorBitmapPath(const std::string& relativePath);
// Another folder for the editor's bitmaps (tests read a skin of their own; empty restores).
void SetMidiEditorBitmapFolder(const std::string& folder);
