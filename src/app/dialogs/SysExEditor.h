// The SysEx text editor (`CHelp` on dialog 2211): a system-exclusive block's bytes as
// hexadecimal text ("F0, 43, 10, ..."), edited and turned back into bytes on OK.
// The dialog opens at the screen's corner and then where OK last closed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;

// The first 1024 bytes as two upper-case hexadecimal digits each, separated by ", "
// (a longer block shows only those; OK then keeps only what the text holds).
std::string FormatSysExText(const std::vector<uint8_t>& bytes);
// Non-hexadecimal characters are skipped; two adjacent digits give one byte, a single
// digit a byte of its own value.
std::vector<uint8_t> ParseHexBytes(const std::string& text);

// Edits a block as text; OK with at least one byte replaces it. True when it changed.
bool EditSysExAsText(std::vector<uint8_t>* block);
// The block with this id in a MIDI project's SysEx list, edited as text; nothing
// without one. An edit replaces the block's bytes (under the play lock: playback
// copies blocks while it plays).
void ShowSysExEditor(ProjektInfo* midiProject, int32_t id);

class CHelp : public plat::win::DialogWindow {
public:
    CHelp(int templateId, std::string* buffer, plat::win::HWND parent);
    // The "Send on Startup" check box (hidden in the SysEx editor), taken over on OK.
    bool sendOnStartup = false;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    std::string* buffer_;
};
