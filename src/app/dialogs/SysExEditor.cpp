// The SysEx text editor.
#include "app/dialogs/SysExEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/MainFrame.h"
#include "engine/base/Locks.h"
#include "engine/Records.h"
#include "midi/SmfFile.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {
// Lets the user edit a SysEx block as hexadecimal text. FormatSysExText turns the bytes into text,
// CHelp edits that text in a string owned by its caller, and ParseHexBytes turns it back into
// bytes. ShowSysExEditor works on a copy of the block and swaps in the result under the play lock.
// The dialog's last position is shared by all its runs.
constexpr int kSxText = 4100, kSxCut = 4101, kSxCopy = 4102, kSxPaste = 4103, kSxSendOnStartup = 4104;
// The bytes of a block shown at most, where the text stops growing, and how much of
// the edited text is taken back.
constexpr size_t kSxShownBytes = 1024, kSxTextStop = 30000, kSxTakenBack = 32000;
// Where OK last closed the dialog (left, top); the screen's corner before the first use.
int32_t g_left = 0, g_top = 0;
// Sent to itself once the dialog is shown: it goes to the remembered place there,
// after the creation has kept new dialogs off the main window's menu bar.
constexpr pw::UINT kSxPlace = pw::WM_APP + 0x5E;

void PlaceAtRemembered(pw::HWND dlg) {
    pw::RECT r{};
    pw::GetWindowRect(dlg, &r);
    if (r.left != g_left || r.top != g_top)
        pw::MoveWindow(dlg, g_left, g_top, r.right - r.left, r.bottom - r.top, true);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// The bytes F0 43 7F become "F0, 43, 7F". A full 1024 bytes give 4094 characters.
std::string FormatSysExText(const std::vector<uint8_t>& bytes) {
    std::string text;
    const size_t n = std::min(bytes.size(), kSxShownBytes);
    text.reserve(n * 4);
    char two[4];
    for (size_t i = 0; i < n && text.size() < kSxTextStop; ++i) {
        if (i) text += ", ";
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        text += two;
    }
    return text;
}

// Separators are free: whatever is not a hex digit is skipped, and two adjacent digits make one
// byte. A digit standing alone is a byte of its own, so "F0, 7, 43" gives F0 07 43 and "123" gives
// 12 03. Letters in ordinary words count too: "Data" gives DA 0A.
std::vector<uint8_t> ParseHexBytes(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const int hi = HexValue(text[i]);
        if (hi < 0) continue;
        const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (lo >= 0) {
            out.push_back(static_cast<uint8_t>(hi * 16 + lo));
            ++i;
        } else {
            out.push_back(static_cast<uint8_t>(hi));
        }
    }
    return out;
}

CHelp::CHelp(int templateId, std::string* buffer, pw::HWND parent) : DialogWindow(templateId, parent), buffer_(buffer) {}

bool CHelp::OnInitDialog() {
    DialogWindow::OnInitDialog();
    PlaceAtRemembered(Handle());
    pw::PostMessage(Handle(), kSxPlace, 0, 0);
    // A limit of 0 asks the edit for its largest capacity, not for zero characters.
    pw::SendMessage(Item(kSxText), pw::EM_LIMITTEXT, 0, 0);
    pw::SetWindowText(Item(kSxText), buffer_ ? buffer_->c_str() : "");
    pw::CheckDlgButton(Handle(), kSxSendOnStartup, sendOnStartup ? 1 : 0);
    return true;
}

void CHelp::OnOK() {
    pw::RECT r{};
    pw::GetWindowRect(Handle(), &r);
    g_left = r.left, g_top = r.top;
    sendOnStartup = pw::IsDlgButtonChecked(Handle(), kSxSendOnStartup) != 0;
    if (buffer_) {
        const int n = pw::GetWindowTextLength(Item(kSxText));
        // The extra character is room for the terminator, which the resize below cuts off again.
        std::string text(static_cast<size_t>(n) + 1, '\0');
        pw::GetWindowText(Item(kSxText), text.data(), n + 1);
        text.resize(std::min(static_cast<size_t>(n), kSxTakenBack));
        *buffer_ = text;
    }
    DialogWindow::OnOK();
}

intptr_t CHelp::OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM, bool* handled) {
    if (msg != kSxPlace) return 0;
    PlaceAtRemembered(Handle());
    *handled = true;
    return 0;
}

bool CHelp::OnCommand(int id, int code, pw::HWND) {
    // Other notifications and other buttons, OK and Cancel among them, stay unclaimed.
    if (code != pw::BN_CLICKED) return false;
    const pw::UINT msg = id == kSxCut ? pw::WM_CUT : id == kSxCopy ? pw::WM_COPY : id == kSxPaste ? pw::WM_PASTE : 0;
    if (!msg) return false;
    pw::SendMessage(Item(kSxText), msg, 0, 0);
    return true;
}

// True only when the block really changed. Cancel, or text without a single hex digit, leaves the
// block untouched.
bool EditSysExAsText(std::vector<uint8_t>* block) {
    if (!block) return false;
    std::string text = FormatSysExText(*block);
    CHelp dlg(2211, &text, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    if (dlg.DoModal() != pw::IDOK) return false;
    std::vector<uint8_t> bytes = ParseHexBytes(text);
    if (bytes.empty()) return false;
    // The comparison has to come before the move, which overwrites the old bytes.
    const bool changed = bytes != *block;
    *block = std::move(bytes);
    return changed;
}

void ShowSysExEditor(ProjektInfo* midiProject, int32_t id) {
    SysExBlock* b = midiProject ? FindSysExBlock(&midiProject->pi_SysEx, id) : nullptr;
    if (!b) return;
    // A negative length is treated as an empty block.
    std::vector<uint8_t> bytes(b->sx_Data, b->sx_Data + std::max(0, b->sx_Bytes));
    if (!EditSysExAsText(&bytes)) return;
    // The new buffer is allocated and filled before the lock is taken, so playback is held up only
    // for the swap. It comes from malloc because the block's data is released with free. If there
    // is no memory, the old data stays.
    auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!data) return;
    std::memcpy(data, bytes.data(), bytes.size());
    uint8_t* old = nullptr;
    {
        // Pointer and length change under one lock, so code holding the same lock never pairs the
        // new data with the old length.
        PlayLock lock(kLockNoGiveUp);
        old = b->sx_Data;
        b->sx_Data = data;
        b->sx_Bytes = static_cast<int32_t>(bytes.size());
    }
    // Freed only after the swap, when the block no longer points to it.
    std::free(old);
}
