// The combined fader: one fader serving several numeric edits of the same
// dialog, each item pairing an edit with a fader range; and the fader group that
// couples several combined faders and a row of labels by item index.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Fader.h"
#include "ui/controls/display/BK_Static.h"

// Sent to the parent (or to an item's converter) to convert between position and value.
constexpr UINT kMsgFaderLink = 36904;  // 0x9028, wParam = MAKEWPARAM(faderId, 100), lParam = &FaderLinkRequest

// The conversion request, 24 bytes as its receivers read it.
struct FaderLinkRequest {
    int32_t handled = 0;
    int32_t faderId = 0;
    int16_t direction = 0;  // 1: edit value -> fader position; 0: position -> edit value
    int16_t unused = 0;
    int32_t editId = 0;
    int32_t pos = 0;
    float value = 0.0f;
};
static_assert(sizeof(FaderLinkRequest) == 24, "the fader link request is 24 bytes");

using FaderLinkConverter = LRESULT (*)(HWND parent, UINT msg, WPARAM w, LPARAM l);

struct CombiFaderItem {
    int editId = 0;
    int minimum = 0, maximum = 0;
    int reference = 0;
    int remembered = 0;
    FaderLinkConverter converter = nullptr;
};

class CBK_CombiFader : public CBK_Fader, public CBK_EditListener {
public:
    CBK_CombiFader() = default;
    ~CBK_CombiFader() override;

    bool AddItem(int editId, int minimum, int maximum, int reference, FaderLinkConverter converter);
    void SelectItem(int editId);
    int GetCurrentEditId() const;
    CombiFaderItem* GetItem(int index) const;
    CombiFaderItem* FindItem(int editId, int* index) const;
    int ItemCount() const { return static_cast<int>(items.size()); }
    CBK_Edit* GetEdit(int editId) const;
    int GetEditText(int editId, char* buffer, int size) const;
    void EnableItem(int editId, bool enable);
    void SetDragCursors(short plain, short withCtrl, short withShift);
    void RemoveAllItems();
    void UpdateLink(int editId, int direction);

    void OnEditText(CBK_ControlEvent& event) override;
    void OnEditFocus(CBK_ControlEvent& event) override;
    void OnEditEnable(CBK_ControlEvent& event, bool enabled) override;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

protected:
    void OnSetPos(int p) override;

private:
    std::vector<CombiFaderItem*> items;
    int currentIndex = -1;
    int linking = 0;
};

class CBK_CombiFaderGroup : public CBaseCtrl, public CBK_EditListener {
public:
    CBK_CombiFaderGroup() = default;
    ~CBK_CombiFaderGroup() override;

    bool AddFader(int faderId);
    bool AddLabel(int staticId);
    void SetDragCursors(short plain, short withCtrl, short withShift);
    void RemoveAll();
    void OnEditFocus(CBK_ControlEvent& event) override;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
    // The window the members are looked up in (the group's parent; set by the dialog
    // when the group has no window of its own).
    void SetParentWindow(HWND parent) { parentWindow = parent; }

private:
    HWND Parent() const;
    CBK_CombiFader* Member(int id) const;
    std::vector<int*> faders;
    std::vector<int*> labels;
    HWND parentWindow = nullptr;
};
