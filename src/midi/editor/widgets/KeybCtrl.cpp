// Key geometry, drawing and the velocity display filter clicks of the keyboard lane.
#include "midi/editor/widgets/KeybCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorManager.h"
#include "engine/base/Messages.h"
#include "ui/custom/SurfaceIni.h"

// Lays out a vertical lane of keys for a fractional pitch range, draws it as a piano or as the
// rows of a drum map, and turns clicks into pitch filter changes on the manager.
// SetVisiblePitchRange gives each shown key two rectangles: rows_ holds the visible part and
// serves hit testing, full_ holds the uncut key and serves piano drawing. KeyLaneCtrl does the
// geometry and mouse routing and calls hooks such as OnKeyPressed and DrawKey, which KeybCtrl
// supplies. In drum mode KeybCtrl can also lay panels over the rows; they get the mouse first and
// report edits through OnControlEvent. The box must be set before the pitch range.
const uint8_t KeyLaneCtrl::kBlack[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};

namespace {
const char* const kKeyLaneNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Passes of the remainder pixels over the pitch classes.
const int kKeyLaneSpreadOrder[12] = {0, 7, 4, 2, 9, 3, 6, 11, 1, 5, 8, 10};
}  // namespace

KeyLaneCtrl::KeyLaneCtrl()
    : markedClr_(pg::RGB(220, 100, 100)), markedBlackClr_(pg::RGB(180, 50, 50)), backClr_(pg::RGB(220, 220, 220)),
      blackClr_(pg::RGB(10, 10, 10)), frameClr_(pg::RGB(0, 0, 0)), separatorClr_(pg::RGB(30, 30, 30)),
      hoverClr_(pg::RGB(250, 250, 250)), nameClr_(pg::RGB(15, 15, 15)) {}

// Carries a new width over to the shown rows and leaves their left, top and bottom edges alone.
// After a move or a change of height SetVisiblePitchRange has to run again to place the rows.
void KeyLaneCtrl::SetRects(const pg::RECT* box, const pg::RECT* second) {
    CDrumControl::SetRects(box, second);
    const int32_t w = box_.right - box_.left;
    for (int32_t k = bottomKey_; k <= topKey_ && k >= 0 && k < 128; ++k) {
        rows_[k].right = rows_[k].left + w;
        full_[k].right = full_[k].left + w;
    }
}

// top is the exclusive upper edge and bottom the lower edge, both in keys. Range 60 to 72 shows
// keys 60 to 71. Range 59.25 to 72.5 in a box 265 high gives 20 pixels a key: 10 for the visible
// half of key 72, 15 for three quarters of key 59, and 240 for the 12 whole keys between them.
void KeyLaneCtrl::SetVisiblePitchRange(float top, float bottom) {
    // A box with top and bottom both -1 counts as not placed. The range is not stored in that
    // case, so it has to be passed again once the box is set.
    if (box_.bottom == -1 && box_.top == -1) return;
    topPitch_ = top;
    bottomPitch_ = bottom;
    const int32_t H = box_.bottom - box_.top;
    topKey_ = std::clamp(static_cast<int32_t>(std::ceil(top)) - 1, 0, 127);
    double topFrac = top - std::floor(top);
    if (topFrac > 1.0) topFrac = 1.0;
    const double bottomFrac = std::ceil(bottom) - bottom;
    bottomKey_ = std::clamp(static_cast<int32_t>(std::floor(bottom)), 0, 127);
    // n counts the whole keys in the requested range, while count below is the number of rows
    // after clamping to 0..127, cut ones included. The two differ when an edge falls inside a key.
    const int32_t n = std::max(0, static_cast<int32_t>(std::floor(top) - std::ceil(bottom)));
    const double scale = (top - bottom) > 0 ? H / static_cast<double>(top - bottom) : H;
    const auto wholeScale = static_cast<int32_t>(scale);
    const auto topPart = static_cast<int32_t>(std::ceil(scale * topFrac));
    const auto bottomPart = static_cast<int32_t>(std::ceil(scale * bottomFrac));
    // An empty range such as 60 to 60 puts topKey_ at 59, below bottomKey_. Raising it keeps count
    // at 1 or more, which the divisions and height[0] below rely on.
    if (topKey_ < bottomKey_) topKey_ = bottomKey_;
    const int32_t count = topKey_ - bottomKey_ + 1;
    std::vector<int32_t> height(static_cast<size_t>(count), 0);
    int32_t r = 0;
    // The second condition leaves at least one pixel for each whole key, so keyHeight_ cannot
    // become 0 here.
    if (n >= 1 && H - bottomPart - topPart >= n) {
        keyHeight_ = (H - bottomPart - topPart) / n;
        r = H - keyHeight_ * n - bottomPart - topPart;
        for (int32_t i = 0; i < count; ++i) height[static_cast<size_t>(i)] = keyHeight_;
        // Index 0 is the top row and count - 1 the bottom row, so the loops below turn an index
        // into a key with topKey_ - i.
        if (topPart > 0 && topFrac != 0.0) height[0] = topPart;
        if (bottomPart > 0 && bottomFrac != 0.0) height[static_cast<size_t>(count - 1)] = bottomPart;
    } else {
        // Too few whole keys: split the box evenly among the rows shown.
        keyHeight_ = std::max(1, wholeScale);
        for (int32_t i = 0; i < count; ++i) height[static_cast<size_t>(i)] = H / count;
        r = H - (H / count) * count;
    }
    // Spread the remainder one pixel at a time, C first, then G, E, D, A ...
    for (int pass = 0; r > 0; ++pass) {
        // Each pass widens the rows of one pitch class. With keys 60 to 71 in a box 125 high,
        // keyHeight_ is 10 and 5 pixels remain: keys 60, 67, 64, 62 and 69 become 11 high and the
        // rows exactly fill the box.
        const int pc = kKeyLaneSpreadOrder[pass % 12];
        for (int32_t i = 0; i < count && r > 0; ++i) {
            const int32_t key = topKey_ - i;
            if (key % 12 == pc) ++height[static_cast<size_t>(i)], --r;
        }
        // One round of 12 passes reaches every row once, which is enough while the remainder is
        // smaller than the row count. Clamping can leave fewer rows than n, and this exit then
        // ends the loop.
        if (pass > 24 && r > 0) {  // no key of any class: give the rest to the top row
            height[0] += r;
            r = 0;
        }
    }
    int32_t y = box_.top;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = topKey_ - i;
        const int32_t h = height[static_cast<size_t>(i)];
        rows_[key] = pg::RECT{box_.left, y, box_.right, y + h};
        full_[key] = rows_[key];
        y += h;
    }
    // A key cut by the box edge gets back its full height in full_, reaching beyond the box. In a
    // row showing 10 of 20 pixels the key is then drawn in its true shape and clipped, not
    // squeezed.
    if (topFrac != 0.0) full_[topKey_].top = full_[topKey_].bottom - keyHeight_;
    if (bottomFrac != 0.0) full_[bottomKey_].bottom = full_[bottomKey_].top + keyHeight_;
}

void KeyLaneCtrl::SetHoverKey(int32_t key) {
    if (key != hoverKey_) NotifyChanged();
    hoverKey_ = key;
}

void KeyLaneCtrl::ClearHoverKey() {
    if (hoverKey_ != -1) NotifyChanged();
    hoverKey_ = -1;
}

// Positions above or below the box map to the top or bottom key, so a caller that must ignore them
// has to test Inside first, as the click handlers do. Rows include their top pixel and exclude
// their bottom one, so neighbours never both match.
int32_t KeyLaneCtrl::KeyFromY(int32_t y) const {
    if (y < box_.top) return topKey_;
    if (y >= box_.bottom) return bottomKey_;
    for (int32_t k = bottomKey_; k <= topKey_; ++k)
        if (y >= rows_[k].top && y < rows_[k].bottom) return k;
    return bottomKey_;
}

int KeyLaneCtrl::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    if (!Inside(x, y)) return 0;
    OnKeyDoubleClicked(KeyFromY(y), flags);
    return 1;
}
int KeyLaneCtrl::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!Inside(x, y)) return 0;
    OnKeyPressed(KeyFromY(y), flags);
    return 1;
}
// A release outside the box returns 0 without reaching OnKeyReleased, so a press is not sure to be
// followed by a release hook.
int KeyLaneCtrl::OnLButtonUp(uint32_t flags, int32_t x, int32_t y) {
    if (!Inside(x, y)) return 0;
    OnKeyReleased(KeyFromY(y), flags);
    return 1;
}

// The clip rectangle merely decides whether to draw. Once it touches the box, the whole lane is
// repainted.
void KeyLaneCtrl::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (keyHeight_ <= 0 || !target || !target->IsCreated()) return;
    if (clip && (clip->right <= box_.left || clip->left >= box_.right || clip->bottom <= box_.top ||
                 clip->top >= box_.bottom))
        return;
    target->FillRect(box_, backClr_);
    target->FrameRect(box_, frameClr_);
    pg::HDC dc = target->dc();
    dc->SaveDC();
    // Keys cut by an edge have full_ rectangles that stick out of the box, and this clip keeps
    // them from painting over the surroundings. RestoreDC(-1) removes it again.
    dc->IntersectClipRect(box_.left, box_.top, box_.right, box_.bottom);
    for (int32_t k = topKey_; k >= bottomKey_ && rows_[k].top < box_.bottom; --k) DrawKey(target, k, rows_[k], full_[k]);
    DrawLabels(dc);
    dc->RestoreDC(-1);
}

// Works from the uncut rectangle and ignores the visible row. A black key covers the left 60
// percent of its row; to the right of it the upper half belongs to the white key above and the
// lower half to the one below. With a row from 20 to 40 the split is at 30 and the body runs from
// 22 to 38.
void KeyLaneCtrl::DrawKey(CDrumBitmap* target, int32_t key, const pg::RECT&, const pg::RECT& f) {
    const int32_t w = f.right - f.left;
    if (IsBlack(key)) {
        const int32_t x = f.left + static_cast<int32_t>(0.6 * w);
        const int32_t mid = f.top + (f.bottom - f.top) / 2;
        // The marked colour of the white neighbours is filled across the row first, and the black
        // body then covers the left part of it.
        if (key < 127 && marks_[key + 1]) target->FillRect({f.left + 1, f.top, f.right - 1, mid}, markedClr_);
        if (key > 0 && marks_[key - 1]) target->FillRect({f.left + 1, mid + 1, f.right - 1, f.bottom}, markedClr_);
        pg::RECT body = f;
        const int32_t h = f.bottom - f.top;
        if (h > 8) body.top += h / 8, body.bottom -= h / 8;
        body.left += 1;
        body.right = x;
        target->FillRect(body, blackClr_);
        pg::RECT inner{body.left + 1, body.top + 1, body.right - 1, body.bottom - 1};
        if (marks_[key]) target->FillRect(inner, markedBlackClr_);
        if (key == hoverKey_) target->FrameRect({inner.left, inner.top - 1, inner.right + 1, inner.bottom + 1}, hoverClr_);
        target->FillRect({x, mid, f.right, mid + 1}, separatorClr_);
    } else {
        if (marks_[key]) target->FillRect({f.left + 1, f.top, f.right - 1, f.bottom}, markedClr_);
        // A line on top is needed where two white keys touch, as between 64 and 65. Elsewhere the
        // border runs through the black key's row and is drawn with that key.
        if (key == 127 || !IsBlack(key + 1)) target->FillRect({f.left, f.top, f.right, f.top + 1}, separatorClr_);
        if (key == hoverKey_) target->FrameRect({f.left + 1, f.top, f.right - 1, f.bottom}, hoverClr_);
    }
}

void KeyLaneCtrl::DrawLabels(pg::HDC dc) {
    if (keyHeight_ <= 2 || !dc) return;
    // Keys under 8 pixels get font height 9, keys from 8 to 15 get half the key height plus 5, so
    // 12 gives 11, and taller ones get 20.
    const int32_t height = keyHeight_ / 2 < 4 ? 9 : keyHeight_ < 16 ? keyHeight_ / 2 + 5 : 20;
    pg::HFONT font = pg::CreateFont(height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    pg::HFONT oldFont = dc->SelectObject(font);
    const pg::COLORREF oldColour = dc->SetTextColor(nameClr_);
    const uint32_t oldAlign = dc->SetTextAlign(pg::TA_CENTER);
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    const pg::RECT& b = rows_[bottomKey_];
    const int32_t x = b.left + static_cast<int32_t>(0.8 * (b.right - b.left)) - std::min(keyHeight_ / 5, 10);
    char text[16];
    for (int32_t k = bottomKey_; k <= topKey_; ++k) {
        if (IsBlack(k)) continue;
        // Octaves count from -2, so key 0 reads C-2 and key 60 reads C3.
        std::snprintf(text, sizeof text, "%s%d", kKeyLaneNames[k % 12], k / 12 - 2);
        const pg::RECT& f = full_[k];
        // Above 16 pixels every shown white key is labelled at its middle. At 16 or less just the
        // C keys are, with the text raised when a key is under 8 pixels high.
        if (keyHeight_ > 16)
            dc->TextOut(x, f.top + (f.bottom - f.top) / 2 - 6, text);
        else if (k % 12 == 0)
            dc->TextOut(x, f.top - std::max(8 - keyHeight_, 0), text);
    }
    dc->SetBkMode(oldMode);
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldColour);
    // The old font goes back into the device context before the new one is deleted, since GDI does
    // not allow deleting an object that is still selected.
    dc->SelectObject(oldFont);
    pg::DeleteObject(font);
}

// ---------------------------------------------------------------- KeybCtrl

bool KeybCtrl::DrumMode() const { return manager_ && manager_->mode == 1 && manager_->drumMap; }

// Outside drum mode a row is its own note. In drum mode the slot placed on this row gives the
// pitch, and a row without a filled slot falls back to its own number.
int32_t KeybCtrl::NoteOfRow(int32_t key) const {
    if (!DrumMode()) return key;
    const DrumMap* map = manager_->drumMap;
    for (int32_t s = 0; s < 128; ++s)
        if (map->rowOrder[s] == key && map->entries[s]) return map->entries[s]->pitch;
    return key;
}

void KeybCtrl::OnKeyPressed(int32_t key, uint32_t flags) {
    if (!manager_ || key < 0 || key > 127) return;
    // busy_ is raised for the span of the manager calls. An early return added between here and
    // the reset would leave it set.
    busy_ = true;
    const int32_t note = NoteOfRow(key);
    const bool ctrl = flags & kMkControl, shift = flags & kMkShift;
    // lastKey_ is the anchor for Shift ranges, with 255 meaning none. Shift without an anchor
    // therefore acts like a plain click: it filters on this note alone, or clears the filter if
    // the key was already marked.
    if ((!ctrl && !shift) || (shift && !ctrl && lastKey_ == 255)) {
        const bool wasMarked = marks_[key] != 0;
        std::fill(std::begin(marks_), std::end(marks_), 0);
        if (wasMarked) {
            manager_->ClearPitchFilter();
            lastKey_ = 255;
        } else {
            manager_->SetPitchFilterOnly(note);
            marks_[key] = 1;
            lastKey_ = static_cast<uint8_t>(note);
        }
    } else if (shift && !ctrl) {
        // The range is added to the marks already there, and lastKey_ stays, so a further Shift
        // click starts from the same anchor. The filter calls are bracketed as one state change,
        // so both ends must stay paired.
        manager_->BeginStateChange(8);
        const int32_t from = std::min<int32_t>(lastKey_, key), to = std::max<int32_t>(lastKey_, key);
        for (int32_t k = from; k <= to; ++k) {
            marks_[k] = 1;
            manager_->AddPitchFilter(NoteOfRow(k));
        }
        manager_->EndStateChange();
    } else {
        // Ctrl, with or without Shift, toggles this one key and leaves the others. Unmarking also
        // drops the anchor, so the next Shift click starts afresh.
        marks_[key] = marks_[key] ? 0 : 1;
        lastKey_ = marks_[key] ? static_cast<uint8_t>(note) : 255;
        manager_->SetKeyHighlight(note, marks_[key] != 0);
    }
    busy_ = false;
    NotifyChanged();
}

void KeybCtrl::OnKeyDoubleClicked(int32_t key, uint32_t flags) {
    if (manager_) manager_->SelectNotesOfPitch(key, marks_[key & 127] != 0, !(flags & kMkControl));
}

// Drum rows carry instrument names drawn by DrawKey, so the note names are left out.
void KeybCtrl::DrawLabels(pg::HDC dc) {
    if (!DrumMode()) KeyLaneCtrl::DrawLabels(dc);
}

void KeybCtrl::DrawKey(CDrumBitmap* target, int32_t key, const pg::RECT& row, const pg::RECT& full) {
    if (!DrumMode()) {
        KeyLaneCtrl::DrawKey(target, key, row, full);
        return;
    }
    // Drum editor: the row of the slot shown here with its instrument name.
    target->FillRect(row, marks_[key] ? markedClr_ : (key & 1) ? pg::RGB(205, 205, 210) : pg::RGB(225, 225, 230));
    target->FrameRect(row, key == hoverKey_ ? hoverClr_ : separatorClr_);
    const DrumMap* map = manager_->drumMap;
    // The first filled slot placed on this row supplies the name. A row without one keeps its
    // plain band.
    for (int32_t s = 0; s < 128; ++s) {
        if (map->rowOrder[s] != key || !map->entries[s]) continue;
        pg::HDC dc = target->dc();
        pg::HFONT font = pg::CreateFont(std::clamp<int32_t>(row.bottom - row.top - 2, 8, 14), 0, 0, 0, 400, 0, 0, 0, 0,
                                        0, 0, 0, 0, "Arial");
        pg::HFONT old = dc->SelectObject(font);
        // Text mode and colour are not put back here, because the RestoreDC at the end of
        // KeyLaneCtrl::Draw does that.
        dc->SetBkMode(pg::TRANSPARENT);
        dc->SetTextColor(nameClr_);
        pg::RECT text{row.left + 4, row.top, row.right - 2, row.bottom};
        dc->DrawText(map->entries[s]->name, &text, pg::DT_LEFT | pg::DT_VCENTER | pg::DT_SINGLELINE);
        dc->SelectObject(old);
        pg::DeleteObject(font);
        break;
    }
}

// ---------------------------------------------------------------- drum info panels

namespace {
// Panels lower than this are neither drawn nor offered clicks; the name rows and key clicks of the
// lane take over.
constexpr int32_t kDrumPanelMinHeight = 14;
}  // namespace

void KeybCtrl::LoadDrumInfoSkin(CWidgetOwner* owner) {
    // The old panels were created with the images rebuilt below, and panelCapture_ may point at
    // one of them, so both are dropped first.
    panels_.clear();
    panelCapture_ = nullptr;
    pg::RECT box{0, 0, 1, 1};
    ReadSurfaceRectWithOffset("MidiEditor", "DrumInfo_bbox", &box);
    DrumInfoSkin skin;
    skin.Read();
    // The panels' images (and each panel's drawing buffer) are as tall as the fields
    // reach, not as tall as the lane: 128 panels share them.
    int32_t fields = 1;
    for (const pg::RECT& r : skin.layout) fields = std::max<int32_t>(fields, r.bottom);
    const int32_t w = std::max<int32_t>(1, box.right - box.left);
    // The image height is the lowest field edge, limited by the skin's box: fields reaching 24 in
    // a box 40 high give 24, in a box 18 high they give 18.
    const int32_t h = std::clamp<int32_t>(fields, 1, std::max<int32_t>(1, box.bottom - box.top));
    infoPassive_.CreateStandalone(w, h);
    infoActive_.CreateStandalone(w, h);
    infoBack_.CreateStandalone(w, h);
    infoPassive_.FillRect({0, 0, w, h}, skin.back);
    infoBack_.FillRect({0, 0, w, h}, skin.back);
    infoActive_.FillRect({0, 0, w, h}, pg::RGB(200, 120, 60));
    // Without the skin's images every field shows a frame on the back colour.
    if (!LoadBitmapInto(&infoPassive_, "Bitmaps\\DrumInfoPassive.bmp"))
        for (int i = 0; i < kDrumInfoLayoutCount; ++i)
            if (i != 4 && i != 5 && skin.layout[i].right - skin.layout[i].left > 2) infoPassive_.FrameRect(skin.layout[i], pg::RGB(80, 84, 100));
    LoadBitmapInto(&infoActive_, "Bitmaps\\DrumInfoActive.bmp");
    LoadBitmapInto(&infoBack_, "Bitmaps\\DrumInfoBack.bmp");
    for (int32_t k = 0; k < 128; ++k) {
        auto panel = std::make_unique<DrumInfoCtrl>();
        // A provisional place, replaced by LayoutPanels below before the function returns.
        const pg::RECT r{0, 10 * k, w, 10 * k + 10};
        panel->Create(&infoPassive_, &infoActive_, kCursorNormal, kCursorHover, kCursorPressed, &r, nullptr);
        panel->LayoutPanel(owner, skin, &infoBack_);
        // The id is the row number, which OnControlEvent uses to find the drum map entry to
        // change.
        panel->id = k;
        panel->AddListener(this);
        panels_.push_back(std::move(panel));
    }
    LayoutPanels();
    RefreshPanels();
}

DrumInfoCtrl* KeybCtrl::Panel(int32_t row) const {
    return row >= 0 && row < static_cast<int32_t>(panels_.size()) ? panels_[static_cast<size_t>(row)].get() : nullptr;
}

int32_t KeybCtrl::InstrumentOfRow(int32_t row) const {
    if (!DrumMode() || !manager_ || !manager_->drumMap) return -1;
    return DrumMapSlotOfRow(manager_->drumMap, row);
}

// A row without a valid slot yields entry 0 rather than null. Null means that there is no map or
// that the chosen entry is empty, so callers still have to test for it. Unlike InstrumentOfRow,
// this does not ask for drum mode.
DrumMapEntry* KeybCtrl::EntryOfRow(int32_t row) const {
    if (!manager_ || !manager_->drumMap) return nullptr;
    const int32_t slot = DrumMapSlotOfRow(manager_->drumMap, row);
    return manager_->drumMap->entries[slot >= 0 && slot < 128 ? slot : 0];
}

void KeybCtrl::LayoutPanels() {
    if (panels_.empty()) return;
    int32_t height = 1000;
    // Panels share the smallest uncut row height, so rows of 20 and 21 pixels give 20. Measuring
    // full_ keeps a row cut by the box edge from shrinking them all.
    for (int32_t k = bottomKey_; k <= topKey_; ++k) height = std::min(height, full_[k].bottom - full_[k].top);
    panelHeight_ = height;
    const pg::RECT unset{-1, -1, -1, -1};
    for (int32_t k = 0; k < 128; ++k) {
        DrumInfoCtrl* p = panels_[static_cast<size_t>(k)].get();
        if (k < bottomKey_ || k > topKey_) {
            p->SetRects(&unset, nullptr);
            continue;
        }
        pg::RECT r = rows_[k];
        // The sides come from the box, since KeyLaneCtrl::SetRects does not move the left edge of
        // the rows.
        r.left = box_.left, r.right = box_.right;
        r.top = full_[k].top, r.bottom = std::min(full_[k].top + height, box_.bottom);
        p->SetRects(&r, nullptr);
    }
}

void KeybCtrl::RefreshPanels() {
    if (!manager_ || !manager_->drumMap) return;
    for (int32_t k = 0; k < static_cast<int32_t>(panels_.size()); ++k)
        if (DrumMapEntry* e = EntryOfRow(k)) panels_[static_cast<size_t>(k)]->Refresh(*e);
}

bool KeybCtrl::PanelsShown() const { return DrumMode() && !panels_.empty() && panelHeight_ >= kDrumPanelMinHeight; }

// In drum mode the text comes from the row's panel, so it is empty until LoadDrumInfoSkin has run.
std::string KeybCtrl::GetRowTooltip(int32_t row) const {
    if (!DrumMode()) return LoadResString(63285, "");
    DrumInfoCtrl* p = Panel(row);
    DrumMapEntry* e = EntryOfRow(row);
    return p && e ? p->Tooltip(*e) : std::string();
}

void KeybCtrl::OnControlEvent(CDrumControl* sender, int kind, int value) {
    if (kind == 1 && sender && sender->id >= 0) {
        if (DrumMapEntry* e = EntryOfRow(sender->id)) {
            // The cast is unchecked. It holds because the panels register here with ids from 0 up;
            // another kind of control must not send kind 1 with such an id.
            static_cast<DrumInfoCtrl*>(sender)->ApplyReport(e, value, manager_);
            // A solo or mute change reloads every panel, not just the sender's.
            if (value == kDrumInfoSolo || value == kDrumInfoMute) RefreshPanels();
        }
    }
    NotifyChanged();
}

void KeybCtrl::SetRects(const pg::RECT* box, const pg::RECT* second) {
    // The base goes first, because LayoutPanels reads the box and rows it updates.
    KeyLaneCtrl::SetRects(box, second);
    LayoutPanels();
}

void KeybCtrl::SetVisiblePitchRange(float top, float bottom) {
    KeyLaneCtrl::SetVisiblePitchRange(top, bottom);
    LayoutPanels();
}

int KeybCtrl::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    if (PanelsShown())
        for (int32_t k = bottomKey_; k <= topKey_; ++k)
            if (panels_[static_cast<size_t>(k)]->OnLButtonDblClk(flags, x, y)) return 1;
    return KeyLaneCtrl::OnLButtonDblClk(flags, x, y);
}

int KeybCtrl::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    panelCapture_ = nullptr;
    if (PanelsShown())
        for (int32_t k = bottomKey_; k <= topKey_; ++k)
            if (panels_[static_cast<size_t>(k)]->OnLButtonDown(flags, x, y)) {
                // The pressed panel keeps the mouse until release, so moves and the release reach
                // it even outside its rectangle.
                panelCapture_ = panels_[static_cast<size_t>(k)].get();
                return 1;
            }
    return KeyLaneCtrl::OnLButtonDown(flags, x, y);
}

int KeybCtrl::OnLButtonUp(uint32_t flags, int32_t x, int32_t y) {
    if (CDrumControl* p = panelCapture_) {
        panelCapture_ = nullptr;
        p->OnLButtonUp(flags, x, y);
        return 1;
    }
    return KeyLaneCtrl::OnLButtonUp(flags, x, y);
}

int KeybCtrl::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    if (panelCapture_) return panelCapture_->OnMouseMove(flags, x, y);
    if (PanelsShown() && Inside(x, y)) {
        const int32_t row = KeyFromY(y);
        // The panel's answer is ignored, so the lane itself still gets the move.
        if (DrumInfoCtrl* p = Panel(row)) p->OnMouseMove(flags, x, y);
    }
    return KeyLaneCtrl::OnMouseMove(flags, x, y);
}

void KeybCtrl::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    KeyLaneCtrl::Draw(target, clip);
    if (!PanelsShown() || !target) return;
    for (int32_t k = bottomKey_; k <= topKey_; ++k) {
        // The base Draw has already removed its clip, and the top panel may start above the box,
        // so each panel gets the overlap of clip and box. An empty overlap draws nothing.
        pg::RECT c = clip ? *clip : box_;
        c.left = std::max(c.left, box_.left), c.top = std::max(c.top, box_.top);
        c.right = std::min(c.right, box_.right), c.bottom = std::min(c.bottom, box_.bottom);
        if (c.right > c.left && c.bottom > c.top) panels_[static_cast<size_t>(k)]->Draw(target, &c);
    }
}
