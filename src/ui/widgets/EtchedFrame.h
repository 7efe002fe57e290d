// Two small pieces dialogs share: a static control painted as an etched group
// frame whose top edge sits 5 pixels below the control's top, and a locked list
// of strings that remembers a selection or, bound to a dialog, reads and sets the
// selection of a combo box there.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ui/controls/BK_Library.h"

class CMBProperty : public CBaseCtrl {
public:
    bool Create(int id, HWND dialog, int value);
    // The six frame lines on the client rectangle.
    static void PaintFrame(HDC dc, const RECT& client);
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
    int Value() const { return value_; }

private:
    HWND dialog_ = nullptr;
    int value_ = 0;
};

class CComboBoxList {
public:
    void Clear();
    void AddString(const char* s);
    // String number n (from 0); null past the last. The pointer stays valid until
    // the list is cleared.
    const char* GetString(int n) const;
    void CopyFrom(const CComboBoxList& other);
    int GetCurSel(int comboId) const;
    // Bound: the combo box's answer. Unbound: the index when 0 <= index <= count, else -1.
    int SetCurSel(int comboId, int index);
    void BindDialog(HWND dialog) { dialog_ = dialog; }
    int Count() const;

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::string> strings_;
    int current_ = 0;
    HWND dialog_ = nullptr;
};
