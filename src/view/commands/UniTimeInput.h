// CUniTimeInput: the small modal dialog that asks for one time value of a project
// in the project's time format (template 2124 "Value Input").
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"
#include "ui/time/SmpteEdit.h"

class CUniTimeInput : public plat::win::DialogWindow {
public:
    // prompt may be null: then m_PromptString's text, else the template's text.
    CUniTimeInput(int64_t value, ProjektInfo* project, const char* prompt, plat::win::HWND parent = nullptr);
    ~CUniTimeInput() override;

    int64_t m_Value;
    ProjektInfo* m_Project;
    int32_t m_PromptString = 0;
    int32_t m_TimeFormat = -1;
    uint32_t m_FieldMode = 3;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    bool hasPrompt_;
    std::string prompt_;
    std::string shown_;  // the field's text as the dialog opened
    CSmpteEdit field_;
    plat::gfx::HFONT font_ = nullptr;
};

// Runs the dialog; the value entered, or `value` when cancelled. flags are added to
// the field mode; format -1 keeps the project's time format.
int64_t AskUniTimeValue(ProjektInfo* pi, int64_t value, const std::string& prompt, int32_t format = -1,
                        uint32_t extraFlags = 0, bool* ok = nullptr);
