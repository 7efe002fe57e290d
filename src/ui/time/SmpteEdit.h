// CSmpteEdit: the single-line edit through which positions and lengths are typed.
// It shows a 64-bit sample value in a TimeFormat and edits it field by field
// (digits shifting in from the right, cursor keys, wheel, vertical drags), takes
// relative entries with a leading sign, switches the format from its units menu and
// offers the last ten values entered in any such edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// Behaviour flags of CSmpteEdit::Init.
constexpr uint32_t SEF_LENGTH = 0x1, SEF_OWNER_KEYS = 0x2, SEF_EMPTY_IS_ZERO = 0x4, SEF_NO_ICON = 0x8,
                   SEF_NEGATIVE = 0x10, SEF_NOTIFY_KEYS = 0x20, SEF_PLAY_PROJECT = 0x40, SEF_TIME_OF_DAY = 0x80,
                   SEF_RELATIVE = 0x100, SEF_REAL_MS = 0x200, SEF_PLUS = 0x400, SEF_UP_KILLFOCUS = 0x800,
                   SEF_OWN_TEMPO = 0x1000, SEF_NO_DAY_WRAP = 0x2000, SEF_PARENT_CLICK = 0x4000,
                   SEF_ENTER_KILLFOCUS = 0x8000, SEF_ENTER_PRESSED = 0x10000, SEF_ESCAPE_PRESSED = 0x20000;

// Messages: the format changed (wParam: format, lParam: the control); a wheel turn
// forwarded by an owner (low word of wParam: signed delta).
constexpr plat::win::UINT WM_SMPTE_FORMAT_CHANGED = 1168, WM_SMPTE_WHEEL = 1248;
// Menus and the drag cursor.
constexpr int kPopupSmpteEdit = 7951, kPopupUnits = 7952, kSmpteDragCursor = 207;

class CSmpteEdit : public plat::win::WindowHook {
public:
    static constexpr int64_t kNoValue = INT64_MIN;

    CSmpteEdit();
    ~CSmpteEdit() override;

    void Init(ProjektInfo* project, int64_t value, uint32_t flags, plat::gfx::HFONT font);
    int64_t GetTime();
    void SetTime(int64_t value);
    void SetTimeFormat(int32_t format, int32_t numerator, int32_t denominator);
    int32_t GetTimeFormat() const { return format_; }
    void SetRate(int32_t rate) { rate_ = rate; }
    void SetTextColours(plat::gfx::COLORREF text, plat::gfx::COLORREF back);
    void SelectAll();
    void Revert();
    uint32_t Flags() const { return flags_; }
    bool Edited() const { return edited_ != 0; }
    ProjektInfo* GetProject() const;

    // The separator of a format, and the number of fields of a text.
    static char GetFieldSeparator(int32_t format);
    static int CountFields(const std::string& text, int32_t format);
    // Limits a field's value; *carry gets -1, 0 or 1 (times 5 for hundredths).
    int32_t ClampField(int32_t fieldIndex, int32_t value, int32_t* carry) const;

    // The recent values shared by every time-code edit, newest first.
    static const std::vector<int64_t>& RecentValues();
    static void ClearRecentValues();

    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

    // The handlers behind the pre-translation (true: handled).
    bool OnChar(uint32_t ch);
    bool OnKey(plat::win::UINT vk);
    bool OnUnitsCommand(plat::win::UINT id);

private:
    enum Step { kNoStep, kUp, kDown, kPageUp, kPageDown, kDrag };
    std::string FormatValue(int64_t value, bool unit = false) const;
    int64_t ParseText(const std::string& text) const;
    uint32_t FlagWord() const;
    std::string Text() const;
    void SetText(const std::string& text);
    void GetSel(int32_t* a, int32_t* b) const;
    void SetSel(int32_t a, int32_t b);
    void Notify(uint16_t code);
    void Changed();
    void ShowValue(int64_t value);
    int32_t StepField(Step step, int32_t amount);
    void SelectField(int which);  // 0 first, 1 last, 2 previous, 3 next
    void BeginDrag();
    void RememberValue(int64_t value);
    void ShowUnitsMenu(plat::win::POINT screen);
    void ShowContextMenu(plat::win::POINT screen);
    void PaintMargin();
    bool InMargin(int32_t x) const;
    int SignLength(const std::string& t) const;

    int32_t format_ = 17;
    ProjektInfo* project_ = nullptr;
    int32_t rate_ = 0;
    uint32_t flags_ = 0;
    int64_t value_ = 0, preEdit_ = 0;
    uint32_t relative_ = 0;
    uint8_t edited_ = 0, whole_ = 0, hasFocus_ = 0, firstClick_ = 0, minusPending_ = 0, dragging_ = 0;
    int32_t typedDigits_ = 0;
    int32_t dragStartValue_ = 0, dragAnchor_ = -1;
    plat::win::POINT lastClick_{-1, -1};
    int32_t margin_ = 19;
    MarkerListEntry ownTempo_{};
    plat::gfx::COLORREF textColour_ = static_cast<plat::gfx::COLORREF>(-1), backColour_ = static_cast<plat::gfx::COLORREF>(-1);
    plat::gfx::HBRUSH brush_ = nullptr;
    plat::gfx::HFONT font_ = nullptr;
};

// The shared recent list's capacity.
constexpr size_t kSmpteRecentValues = 10;
