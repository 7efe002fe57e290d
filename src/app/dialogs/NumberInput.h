// The general number input (CNumber with AskForNumber, AskForDouble, AskForFloat)
// and the preroll time dialog (CSetCutPlayTime, EditPrerollTime, command 33228).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

// Template 1687: edit 305 holds the value, static 288 the prompt.
class CNumber : public plat::win::DialogWindow {
public:
    explicit CNumber(plat::win::HWND parent = nullptr);
    const char* title = nullptr;   // owned by the caller while the dialog runs
    const char* prompt = nullptr;
    double value = 0;

protected:
    void DoDataExchange(plat::win::DataExchange& dx) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
};

// Template 1668: edit 205, milliseconds 0 to 100000.
class CSetCutPlayTime : public plat::win::DialogWindow {
public:
    explicit CSetCutPlayTime(plat::win::HWND parent = nullptr);
    int32_t time = 0;

protected:
    void DoDataExchange(plat::win::DataExchange& dx) override;
};

// 1 when the user confirmed and *value was replaced; 0 on cancel or a null pointer.
// Title and prompt are string-table ids.
int AskForNumber(float* value, int titleId, int promptId);
// Title a string-table id, prompt a text; 1 on OK with *value replaced.
int AskForDouble(double* value, int titleId, const std::string& prompt);
// AskForDouble on a double copy; the float is written back in every case.
int AskForFloat(float* value, int titleId, const std::string& prompt);
// Runs CSetCutPlayTime on the preroll time (PreRollMillis); stores it on OK only.
// IDOK or IDCANCEL.
int EditPrerollTime();

// The command of the Options menu ("Set Preroll time...", 33228); true when claimed.
bool NumberInputCommand(unsigned id, int code);
