// Dialog objects in the framework style: a C++ object over a dialog from a
// resource or in-memory template, run modally (DoModal, nested loop, EndDialog
// result) or modeless (Create), with OnInitDialog, OnOK/OnCancel, command and
// message handlers, and data exchange between controls and fields with range
// validation (a failed validation shows its message, focuses the control and
// keeps the dialog open).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

namespace plat::win {

class DataExchange {
public:
    DataExchange(HWND dialog, bool save) : dialog_(dialog), save_(save) {}
    bool Saving() const { return save_; }
    bool Failed() const { return failed_; }
    HWND Dialog() const { return dialog_; }

    // Edit texts. Saving parses the text; a text that is not a number fails with
    // "Please enter an integer." / "Please enter a number.". At most maxChars
    // characters are taken from a text field when maxChars > 0.
    void Text(int id, int32_t& value);
    void Text(int id, int16_t& value);
    void Text(int id, uint32_t& value);
    void Text(int id, double& value);
    void Text(int id, float& value);
    void Text(int id, std::string& value, int maxChars = 0);
    // Range checks after a Text of the same control (only when saving).
    void MinMax(int id, int32_t value, int32_t lo, int32_t hi);
    void MinMax(int id, double value, double lo, double hi);
    void MaxChars(int id, const std::string& value, int maxChars);
    // Check box state (0, 1, 2), the index of the checked radio button of the group
    // that starts at firstId (-1 none), combo and list box selection, combo text.
    void Check(int id, int& value);
    void Radio(int firstId, int& index);
    void ComboIndex(int id, int& index);
    void ComboString(int id, std::string& value);
    void ListIndex(int id, int& index);

    // Stops the exchange: shows the message, focuses the control.
    void Fail(int id, const std::string& message);

private:
    bool Skip(int id) const;
    HWND dialog_;
    bool save_;
    bool failed_ = false;
};

// The caption of data-exchange messages (the program's name).
void SetDataExchangeCaption(const std::string& caption);
// "%d" / "%g" number formatting as the exchange writes it (doubles with up to 15 digits).
std::string FormatExchangeDouble(double v);

class DialogWindow {
public:
    explicit DialogWindow(int templateId, HWND parent = nullptr);
    explicit DialogWindow(const DialogTemplate& t, HWND parent = nullptr);
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Runs modally; the EndDialog result (IDOK / IDCANCEL / ...), -1 when the
    // template is missing.
    intptr_t DoModal();
    // Creates the modeless dialog (shown when the template says WS_VISIBLE).
    bool Create();
    void DestroyWindow();
    HWND Handle() const { return hwnd_; }
    HWND Parent() const { return parent_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    bool IsModal() const { return modal_; }
    // Moves data between the controls and the fields (save: controls to fields,
    // with validation); false when validation failed.
    bool UpdateData(bool save);
    void EndDialog(intptr_t result);

    // The dialog object of a dialog window, or null.
    static DialogWindow* FromHandle(HWND hwnd);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& dx) { (void)dx; }
    virtual void OnOK();
    virtual void OnCancel();
    // Commands from controls and menus; true when handled.
    virtual bool OnCommand(int id, int code, HWND control) {
        (void)id, (void)code, (void)control;
        return false;
    }
    // Any other message; set *handled and return the result (DWLP_MSGRESULT).
    virtual intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
        (void)msg, (void)w, (void)l, (void)handled;
        return 0;
    }
    // Messages for the dialog or its controls before dispatch; true consumes.
    virtual bool PreTranslateMessage(MSG* msg) {
        (void)msg;
        return false;
    }
    virtual void OnDestroy() {}
    // After the window is gone (a modeless dialog object may delete itself here).
    virtual void PostNcDestroy() {}

    DialogTemplate template_;
    bool haveTemplate_ = false;

private:
    static intptr_t Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    HWND parent_;
    HWND hwnd_ = nullptr;
    bool modal_ = false;
    int hook_ = 0;
};

}  // namespace plat::win
