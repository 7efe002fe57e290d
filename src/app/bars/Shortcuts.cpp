// Keyboard shortcuts: storage, key names, menu texts, and the shortcut editor
// with its menu-configuration part.
#include "app/bars/Shortcuts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "app/dialogs/FileDialogs.h"
#include "app/shell/MainFrame.h"
#include "app/bars/MenuConfig.h"
#include "app/settings/Options.h"
#include "app/shell/Qor4App.h"
#include "app/shell/Requesters.h"
#include "app/settings/Settings.h"
#include "app/bars/Workspaces.h"
#include "engine/base/Messages.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/ToolBar.h"

using namespace plat::win;

namespace {

// The fallback must not be null, because it becomes the std::string when the resource string is
// not found.
std::string Str(int id, const char* def) {
    const char* s = LoadResString(id, def);
    return s ? s : def;
}

// Tables this module created (the resource's own table is never destroyed).
HACCEL g_ownTable = nullptr;

std::string SettingsPath() { return GetQor4App().SettingsFilePath(); }

// Reads one number from pos and leaves pos just behind it, so ParseEntry can call it three times
// in a row. At most eight digits are taken, which keeps the value within 32 bits; a ninth digit is
// then neither blank nor end and fails the call.
bool ParseHex(const std::string& s, uint32_t& v, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    const size_t start = pos;
    uint64_t x = 0;
    while (pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[pos])) && pos - start < 8) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos])));
        x = x * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++pos;
    }
    if (pos == start) return false;
    if (pos < s.size() && s[pos] != ' ' && s[pos] != '\t') return false;
    v = static_cast<uint32_t>(x);
    return true;
}

// One stored entry "flags key command" in hex; false for anything else.
bool ParseEntry(const std::string& text, ACCEL& a) {
    uint32_t f = 0, k = 0, c = 0;
    size_t pos = 0;
    if (!ParseHex(text, f, pos) || !ParseHex(text, k, pos) || !ParseHex(text, c, pos)) return false;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos != text.size()) return false;
    // The limits match the ACCEL fields: a byte of flags and 16 bits each for key and command,
    // neither of them zero. "9 41 66" passes and gives FCONTROL with FVIRTKEY, the key A and
    // command 102.
    if (f > 0xFF || k == 0 || k > 0xFFFF || c == 0 || c > 0xFFFF) return false;
    a.fVirt = static_cast<uint8_t>(f), a.key = static_cast<uint16_t>(k), a.cmd = static_cast<uint16_t>(c);
    return true;
}

// Names that depend on the command alone, without a look at the accelerator table. Null means the
// command has none; AppendShortcutNames puts a name found here before those from the table.
const char* SpaceName(uint32_t command) {
    switch (command) {
        case 32956:
        case 102: return "<Space>";
        case 33689: return "<Shift+Space>";
        case 33690: return "<Ctrl+Space>";
        case 33695: return "<Ctrl+Alt+Space>";
        case 33697: return "<Shift+Alt+Space>";
        // The name is left out while option 60 is set, so the menu text of this command follows
        // that option.
        case 33924: return GetOptionValue(60) ? nullptr : "<Ctrl+Space>";
        default: return nullptr;
    }
}

// Cuts the shortcut part after the tab and removes the first ampersand: "&Save\tCtrl+S" becomes
// "Save". Text without a tab is kept whole, since find then returns npos.
std::string StripMenuText(const std::string& text) {
    std::string t = text.substr(0, text.find('\t'));
    if (size_t amp = t.find('&'); amp != std::string::npos) t.erase(amp, 1);
    return t;
}

// Depth-first search over at most four menu levels. A pop-up's name is pushed before the descent
// and popped when the command is not below it, so on success path holds the names from the top
// menu down to the item, and on failure it is as it was.
bool FindPath(HMENU menu, uint32_t command, int depth, std::vector<std::string>& path) {
    if (!menu || depth > 3) return false;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const std::string text = GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (HMENU sub = GetSubMenu(menu, i)) {
            path.push_back(StripMenuText(text));
            if (FindPath(sub, command, depth + 1, path)) return true;
            path.pop_back();
        } else if (GetMenuItemID(menu, i) == command) {
            path.push_back(StripMenuText(text));
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns the pairs in file order with repeated keys kept, so the caller decides which of them
// counts. A file that cannot be opened gives an empty list, the same as a missing section.
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& file, const std::string& section) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    std::string line;
    bool inside = false, seen = false;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the carriage return of a CRLF line end is still
        // there and would otherwise stay at the end of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        if (line[a] == '[') {
            const size_t b = line.find(']', a);
            const std::string name = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            // Any header that follows the wanted section sets seen, and from then on no header
            // matches. A second section of the same name is therefore ignored.
            if (inside) seen = true;
            inside = !seen && plat::os::EqualNoCase1252(name, section);
            continue;
        }
        if (!inside) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string s) {
            const size_t x = s.find_first_not_of(" \t"), y = s.find_last_not_of(" \t");
            return x == std::string::npos ? std::string() : s.substr(x, y - x + 1);
        };
        out.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return out;
}

// The frame holds the table that counts. The editing functions take this copy, change it and
// install it again as a whole; changing the returned vector alone has no effect.
std::vector<ACCEL> AcceleratorsInUse() {
    CMainFrame* f = GetMainFrame();
    return f && f->Accelerators() ? GetAcceleratorEntries(f->Accelerators()) : std::vector<ACCEL>{};
}

std::vector<ACCEL> ReadAcceleratorSection(const std::string& path) {
    const auto keys = ReadIniSection(path, "Accelerators");
    // The keys by their folded names, the first of equal names winning: each entry is
    // found at once, however many the section holds.
    auto fold = [](std::string k) {
        for (char& c : k) c = static_cast<char>(plat::os::FoldCase1252(static_cast<unsigned char>(c)));
        return k;
    };
    // The map points into keys, so keys must stay alive and unchanged for as long as find is used.
    std::unordered_map<std::string, const std::string*> byName;
    byName.reserve(keys.size());
    for (const auto& kv : keys) byName.emplace(fold(kv.first), &kv.second);
    auto find = [&](const std::string& k) -> const std::string* {
        const auto it = byName.find(fold(k));
        return it == byName.end() ? nullptr : it->second;
    };
    std::vector<ACCEL> table;
    const std::string* countText = find("AccelNumbers");
    int32_t count = 0;
    // A missing, unreadable or non-positive count gives an empty table, which LoadAccelerators
    // takes as nothing to load.
    if (!countText || !ScanProfileLong(*countText, count) || count <= 0) return table;
    // The count is bounded by the keys present; entries that do not parse are skipped.
    const int32_t bound = std::min<int32_t>(count, static_cast<int32_t>(keys.size()));
    for (int32_t i = 0; i < bound; ++i) {
        char key[16];
        // Three digits are the minimum width: index 7 gives "Acc007" and index 1000 gives
        // "Acc1000". SaveAccelerators must build its keys the same way.
        std::snprintf(key, sizeof key, "Acc%03ld", static_cast<long>(i));
        const std::string* v = find(key);
        ACCEL a;
        if (v && ParseEntry(*v, a)) table.push_back(a);
    }
    return table;
}

// An empty file name means the settings file. Returns the number of shortcuts installed, or 0 when
// none were read.
int LoadAccelerators(const std::string& file) {
    const std::vector<ACCEL> table = ReadAcceleratorSection(file.empty() ? SettingsPath() : file);
    // Leaves before anything is installed, so a file without usable entries keeps the shortcuts in
    // use. OpenShortcutEditor relies on this to keep the defaults when the settings hold no table.
    if (table.empty()) return 0;
    CMainFrame* f = GetMainFrame();
    InstallAcceleratorTable(f ? GetMenu(f->Handle()) : nullptr, table);
    // Shortcuts taken from another file are copied into the settings file, where a later call with
    // an empty name finds them.
    if (!file.empty()) SaveAccelerators(table, "");
    return static_cast<int>(table.size());
}

bool SaveAccelerators(const std::vector<ACCEL>& table, const std::string& file) {
    CQor4App& app = GetQor4App();
    // One pass over every key: the file is replaced once.
    plat::os::ProfileBatch pass;
    const std::string path = file.empty() ? SettingsPath() : file;
    // Keys above the new count may remain from a longer table; ReadAcceleratorSection never goes
    // past the count, so they have no effect.
    bool ok = app.WriteProfileStringEx("Accelerators", "AccelNumbers", std::to_string(table.size()).c_str(), path.c_str());
    for (size_t i = 0; i < table.size(); ++i) {
        char key[16], value[40];
        std::snprintf(key, sizeof key, "Acc%03ld", static_cast<long>(i));
        std::snprintf(value, sizeof value, "%lx %lx %lx", static_cast<unsigned long>(table[i].fVirt),
                      static_cast<unsigned long>(table[i].key), static_cast<unsigned long>(table[i].cmd));
        // The write stands left of the && so that it runs even after an earlier failure; ok then
        // reports whether every write succeeded.
        ok = app.WriteProfileStringEx("Accelerators", key, value, path.c_str()) && ok;
    }
    return ok;
}

void UpdateMenuItemShortcut(HMENU menu, int position, const std::vector<ACCEL>& table) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (state & MF_SEPARATOR) return;
    std::string text = GetMenuString(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (text.empty()) return;
    // The old shortcut part is cut before the new one is appended, so repeated calls do not pile
    // up names, and a command that lost its shortcut loses the text too.
    text = text.substr(0, text.find('\t'));
    if (HMENU sub = GetSubMenu(menu, position)) {
        // ModifyMenu replaces the whole item, so the pop-up handle and the grayed or disabled
        // state must be passed again or they would be lost.
        ModifyMenu(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP | (state & (MF_GRAYED | MF_DISABLED)),
                   reinterpret_cast<uintptr_t>(sub), text.c_str());
        return;
    }
    const UINT id = GetMenuItemID(menu, position);
    // Adds a tab and the names, or nothing when the command has no shortcut; the item then shows
    // its bare name.
    AppendShortcutNames(text, id, table, false);
    ModifyMenu(menu, static_cast<UINT>(position), MF_BYPOSITION | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), id,
               text.c_str());
}

namespace {
void UpdateMenuTree(HMENU menu, const std::vector<ACCEL>& table, int depth) {
    if (!menu || depth > 4) return;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) UpdateMenuTree(sub, table, depth + 1);
        // Depth 0 is the menu passed in, normally the menu bar, whose own titles are left alone;
        // only the items inside its pop-ups are rewritten.
        if (depth > 0) UpdateMenuItemShortcut(menu, i, table);
    }
}
}  // namespace

// Makes table the frame's shortcuts and rewrites the menu texts to match, without storing
// anything; callers that want the change kept call SaveAccelerators. The menu may be null, which
// UpdateMenuTree ignores.
void InstallAcceleratorTable(HMENU menu, const std::vector<ACCEL>& table) {
    CMainFrame* f = GetMainFrame();
    if (f) {
        HACCEL h = CreateAcceleratorTable(table.data(), static_cast<int>(table.size()));
        // A null handle is accepted only for an empty table, where it means that there are no
        // shortcuts. Returning here also leaves the menu texts alone, so they still fit the old
        // table.
        if (!h && !table.empty()) return;  // refused: the old table stays
        HACCEL old = g_ownTable;
        // The frame gets the new table before the old one is destroyed, so it never holds a
        // destroyed handle.
        f->SetAccelerators(h);
        g_ownTable = h;
        if (old) DestroyAcceleratorTable(old);
    }
    UpdateMenuTree(menu, table, 0);
    if (f) {
        // The menu given is often one of these two, as the frame shows one of its own; the
        // comparison saves rewriting it a second time.
        if (menu != f->DefaultMenu()) UpdateMenuTree(f->DefaultMenu(), table, 0);
        if (menu != f->ProjectMenu()) UpdateMenuTree(f->ProjectMenu(), table, 0);
        DrawMenuBar(f->Handle());
    }
}

void RefreshMenuShortcuts(HMENU menu) { UpdateMenuTree(menu, AcceleratorsInUse(), 0); }

void RestoreDefaultAccelerators() {
    HACCEL res = plat::res::LoadAcceleratorResource(179);
    // The resource's entries are copied into a table of this module's own, so
    // InstallAcceleratorTable can later destroy that table without touching the resource's.
    // Nothing is saved here.
    const std::vector<ACCEL> table = res ? GetAcceleratorEntries(res) : std::vector<ACCEL>{};
    CMainFrame* f = GetMainFrame();
    InstallAcceleratorTable(f ? GetMenu(f->Handle()) : nullptr, table);
}

void AppendKeyName(std::string& text, uint16_t vk) {
    static const struct {
        uint16_t vk;
        const char* name;
    } kNames[] = {{0x08, "Back"},        {0x09, "Tab"},          {0x0C, "Clear/Num5"},  {0x0D, "Return"},
                  {0x12, "Menu"},        {0x13, "Pause"},        {0x14, "Capital"},     {0x1B, "Escape"},
                  {0x20, "Space"},       {0x21, "Page Up"},      {0x22, "Page Down"},   {0x23, "End"},
                  {0x24, "Home"},        {0x25, "Cursor Left"},  {0x26, "Cursor Up"},   {0x27, "Cursor Right"},
                  {0x28, "Cursor Down"}, {0x29, "Select"},       {0x2A, "Print"},       {0x2B, "Execute"},
                  {0x2C, "Snapshot"},    {0x2D, "Insert"},       {0x2E, "Delete"},      {0x6A, "NumPad *"},
                  {0x6B, "NumPad +"},    {0x6C, "Separator"},    {0x6D, "NumPad -"},    {0x6E, "NumPad ,"},
                  {0x6F, "NumPad /"},    {0x91, "Scroll"}};
    // The virtual key codes of the digits and letters equal their characters, so the code itself
    // is appended: 0x41 gives "A".
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) {
        text += static_cast<char>(vk);
        return;
    }
    if (vk >= 0x60 && vk <= 0x69) {
        // The ten number pad digits are consecutive codes: 0x65 - 0x60 gives "NumPad 5".
        text += "NumPad " + std::to_string(vk - 0x60);
        return;
    }
    if (vk >= 0x70 && vk <= 0x7B) {
        // 0x6F is one below the code of F1, so 0x74 gives "F 5".
        text += "F " + std::to_string(vk - 0x6F);
        return;
    }
    for (const auto& k : kNames)
        if (k.vk == vk) {
            text += k.name;
            return;
        }
    // The unshifted character of a US keyboard whose key has this code.
    static const struct {
        uint16_t vk;
        char c;
    } kChars[] = {{0xBA, ';'}, {0xBB, '='}, {0xBC, ','}, {0xBD, '-'}, {0xBE, '.'}, {0xBF, '/'},
                  {0xC0, '`'}, {0xDB, '['}, {0xDC, '\\'}, {0xDD, ']'}, {0xDE, '\''}};
    for (const auto& k : kChars)
        if (k.vk == vk) {
            text += k.c;
            return;
        }
    // Text is added for every code, so a shortcut never ends in a bare "Ctrl+".
    text += "Unknown";
}

// The modifiers come in a fixed order, whatever was pressed first: FVIRTKEY, FCONTROL and FSHIFT
// with key 0x53 give "Ctrl+Shft+S". Without FVIRTKEY the key is a character code, not a virtual
// key, and is appended as it is.
std::string ShortcutText(const ACCEL& a) {
    std::string s;
    if (a.fVirt & FCONTROL) s += "Ctrl+";
    if (a.fVirt & FALT) s += "Alt+";
    if (a.fVirt & FSHIFT) s += "Shft+";
    if (a.fVirt & FVIRTKEY) AppendKeyName(s, a.key);
    else s += static_cast<char>(a.key);
    return s;
}

// Appends every shortcut of the command and returns how many there were; with none, text is
// unchanged. Two names give "\tCtrl+S, F 2", and noTab leaves out the leading tab.
// AppendShortcutListLine splits the result at ", ", so the separator must be the same in both.
int AppendShortcutNames(std::string& text, uint32_t command, const std::vector<ACCEL>& table, bool noTab) {
    int n = 0;
    auto add = [&](const std::string& name) {
        text += n == 0 ? (noTab ? "" : "\t") : ", ";
        text += name;
        ++n;
    };
    if (const char* space = SpaceName(command)) add(space);
    for (const ACCEL& a : table)
        if (a.cmd == command) add(ShortcutText(a));
    return n;
}

int GetShortcutText(std::string& text, uint32_t command) {
    text.clear();
    return AppendShortcutNames(text, command, AcceleratorsInUse(), true);
}

// The names of commandA go before the first line feed, those of commandB to the very end, so each
// part of a two-part string can get its own hint. "Save\nStore" with Ctrl+S for commandA becomes
// "Save [Ctrl+S]\nStore". A commandB of 0 adds nothing.
void AppendShortcutHint(std::string& text, uint32_t commandA, uint32_t commandB) {
    std::string names;
    if (GetShortcutText(names, commandA) > 0) {
        const size_t lf = text.find('\n');
        text.insert(lf == std::string::npos ? text.size() : lf, " [" + names + "]");
    }
    if (commandB && GetShortcutText(names, commandB) > 0) text += " [" + names + "]";
}

// With a menuResource the search runs over a freshly loaded menu, otherwise over the frame's
// current one. When the command is not found the result is 0 and text keeps its old content.
int GetMenuItemText(std::string& text, uint32_t command, bool nameOnly, int menuResource) {
    HMENU menu = nullptr;
    bool own = false;
    if (menuResource) menu = plat::res::LoadMenuResource(menuResource), own = true;
    else if (CMainFrame* f = GetMainFrame()) menu = GetMenu(f->Handle());
    std::vector<std::string> path;
    const bool found = FindPath(menu, command, 0, path);
    // Only the menu loaded here is destroyed; the frame's menu belongs to the frame. The names in
    // path are copies and stay valid.
    if (own && menu) DestroyMenu(menu);
    if (!found) return 0;
    text.clear();
    if (nameOnly) text = path.back();
    else
        for (size_t i = 0; i < path.size(); ++i) text += (i ? " -> " : "") + path[i];
    return 1;
}

// ---- The shortcut editor ----
namespace {

constexpr int kTree = 112, kDescription = 101, kHotKey = kShortcutKeyField, kAssign = 3, kShortcutList = 448, kDelete = 7,
              kRestore = 4, kLoad = 95, kSave = 6, kShowList = 8, kMenuRestore = 11, kMenuLoad = 9, kMenuSave = 10,
              kMenuShow = 12, kMenuHide = 13, kModifier = 14, kWheel = 15;
// The item data of a tree line packs its whole state: the top bit marks a pop-up, the next one a
// hidden line, bits 16 and 17 hold the depth. The low 16 bits are the command id, or for a pop-up
// the number of lines below it. 0x80010005 is a shown pop-up at depth 1 with five lines below.
constexpr uint32_t kPopupBit = 0x80000000u, kHiddenBit = 0x40000000u;
constexpr uint32_t kEditorCommand = 33311;

// Set when the editor dialog is initialised and cleared when it is destroyed; null means that no
// editor is open. CaptureKey needs it to recognise the hot key field.
HWND g_editor = nullptr;

uintptr_t Data(HWND list, int i) { return static_cast<uintptr_t>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)); }
void SetData(HWND list, int i, uintptr_t d) { SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)); }
int Count(HWND list) { return static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0)); }
bool IsPopup(uintptr_t d) { return (d & kPopupBit) != 0; }

// Adds the entries of one menu and everything below them, and returns the number of lines added.
// The lines must stay in the order they were added, because a pop-up's count refers to the lines
// directly after it.
int AddMenuTreeEntry(HWND list, HMENU menu, int depth) {
    int added = 0;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const std::string raw = GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (raw.empty()) continue;
        HMENU sub = GetSubMenu(menu, i);
        const UINT id = sub ? 0 : GetMenuItemID(menu, i);
        if (!sub && !IsListableCommand(id)) continue;
        // One leading tab per level; DrawTreeLine turns the tabs into an indent.
        std::string line(static_cast<size_t>(depth), '\t');
        line += StripMenuText(raw);
        // The raw text is tested because StripMenuText has already removed the ampersand from
        // line.
        if (sub && raw.find('&') != std::string::npos) line += std::string(100, '-');
        const int at = static_cast<int>(SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())));
        ++added;
        if (sub) {
            const int below = depth < 3 ? AddMenuTreeEntry(list, sub, depth + 1) : 0;
            // Set only after the recursion, when the number of lines below is known. It includes
            // nested lines: two commands and a pop-up holding three more make six. A pop-up at
            // depth 3 is listed but not opened, so its count is 0.
            SetData(list, at, kPopupBit | (static_cast<uintptr_t>(depth & 3) << 16) | static_cast<uintptr_t>(below & 0xFFFF));
            added += below;
        } else {
            SetData(list, at, (static_cast<uintptr_t>(depth & 3) << 16) | id);
        }
    }
    return added;
}

// A command can stand in several menus, but it is hidden by its id, so all its lines must carry
// the same mark. The given line decides, and its mark is copied to the others. Pop-up lines have
// no id of their own and are left alone.
void PropagateHiddenMark(HWND list, int line) {
    uintptr_t d = Data(list, line);
    if (IsPopup(d)) return;
    const uint32_t cmd = static_cast<uint32_t>(d & 0xFFFF);
    // This command cannot be hidden: its mark is taken off first, and the cleared state then goes
    // to its other lines.
    if (cmd == kEditorCommand) {
        SetData(list, line, d & ~static_cast<uintptr_t>(kHiddenBit));
        d &= ~static_cast<uintptr_t>(kHiddenBit);
    }
    const uintptr_t mark = d & kHiddenBit;
    for (int i = 0; i < Count(list); ++i) {
        const uintptr_t e = Data(list, i);
        if (!IsPopup(e) && (e & 0xFFFF) == cmd) SetData(list, i, (e & ~static_cast<uintptr_t>(kHiddenBit)) | mark);
    }
}

void UpdatePopupHiddenMarks(HWND list) {
    const int n = Count(list);
    for (int i = 0; i < n; ++i) {
        const uintptr_t d = Data(list, i);
        if (!IsPopup(d)) continue;
        const int below = static_cast<int>(d & 0xFFFF);
        bool shownCommand = false;
        for (int k = i + 1; k <= i + below && k < n; ++k) {
            const uintptr_t e = Data(list, k);
            if (!IsPopup(e) && !(e & kHiddenBit)) shownCommand = true;
        }
        SetData(list, i, shownCommand ? (d & ~static_cast<uintptr_t>(kHiddenBit)) : (d | kHiddenBit));
    }
}

void MarkConfiguredHidden(HWND list) {
    for (int i = 0; i < Count(list); ++i) {
        const uintptr_t d = Data(list, i);
        if (!IsPopup(d) && !IsMenuCommandShown(static_cast<int32_t>(d & 0xFFFF))) SetData(list, i, d | kHiddenBit);
    }
    // Besides levelling lines with equal commands, this pass takes the mark off kEditorCommand
    // even when the configured list names it. The pop-ups come last, since their marks follow from
    // the commands.
    for (int i = 0; i < Count(list); ++i) PropagateHiddenMark(list, i);
    UpdatePopupHiddenMarks(list);
}

void SetHidden(HWND list, int line, bool hidden) {
    const uintptr_t d = Data(list, line);
    SetData(list, line, hidden ? (d | kHiddenBit) : (d & ~static_cast<uintptr_t>(kHiddenBit)));
    PropagateHiddenMark(list, line);
}

// Hides or shows a command, or everything below a pop-up. Commands go through SetHidden, so their
// other lines change too, perhaps under other pop-ups; callers therefore run
// UpdatePopupHiddenMarks afterwards.
void ShowOrHideLine(HWND list, int line, bool hidden) {
    const uintptr_t d = Data(list, line);
    if (IsPopup(d)) {
        const int below = static_cast<int>(d & 0xFFFF);
        SetData(list, line, hidden ? (d | kHiddenBit) : (d & ~static_cast<uintptr_t>(kHiddenBit)));
        for (int k = line + 1; k <= line + below && k < Count(list); ++k)
            if (IsPopup(Data(list, k))) SetData(list, k, hidden ? (Data(list, k) | kHiddenBit) : (Data(list, k) & ~static_cast<uintptr_t>(kHiddenBit)));
            else SetHidden(list, k, hidden);
    } else {
        SetHidden(list, line, hidden);
    }
}

void FillMenuTree(HWND dlg) {
    HWND list = GetDlgItem(dlg, kTree);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    // Built from the resource and not from the frame's menu, because hidden entries have been
    // deleted there and could not be shown again.
    HMENU menu = plat::res::LoadMenuResource(3);
    if (!menu) return;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (!sub) continue;
        HMENU owner = nullptr;
        int pos = 0;
        // While MIDI is disabled, a pop-up holding this command is left out of the tree, in line
        // with RemoveHiddenItemsRecursive, which has such a pop-up deleted from the menus.
        if (GetSettings().MidiDisable && FindMenuCommand(sub, 39722, &owner, &pos)) continue;
        const std::string raw = GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION);
        std::string line = StripMenuText(raw);
        if (raw.find('&') != std::string::npos) line += std::string(100, '-');
        const int at = static_cast<int>(SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())));
        const int below = AddMenuTreeEntry(list, sub, 1);
        SetData(list, at, kPopupBit | static_cast<uintptr_t>(below & 0xFFFF));
    }
    DestroyMenu(menu);
    MarkConfiguredHidden(list);
}

std::vector<int> SelectedLines(HWND list) {
    const int n = static_cast<int>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
    // The count is negative when the list box reports an error; max turns that into an empty
    // vector instead of a huge size.
    std::vector<int> v(static_cast<size_t>(std::max(n, 0)));
    if (n > 0) SendMessage(list, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(v.data()));
    return v;
}

// Brings the description, the shortcut list and the buttons in line with the selected lines. It
// must run after every change of the selection or the table, since DeleteShortcut relies on the
// list matching the table.
void ShowSelectionShortcuts(HWND dlg) {
    HWND list = GetDlgItem(dlg, kTree);
    const std::vector<int> sel = SelectedLines(list);
    HWND shortcuts = GetDlgItem(dlg, kShortcutList);
    SendMessage(shortcuts, LB_RESETCONTENT, 0, 0);
    // Several lines cannot share an edit, so both buttons are off from two lines on. With nothing
    // selected they stay on, and SelectedCommand then shows a message.
    EnableWindow(GetDlgItem(dlg, kDelete), sel.size() < 2);
    EnableWindow(GetDlgItem(dlg, kAssign), sel.size() < 2);
    if (sel.size() >= 2 || sel.empty()) {
        SetDlgItemText(dlg, kDescription, "");
        return;
    }
    const uintptr_t d = Data(list, sel[0]);
    if (IsPopup(d)) {
        SetDlgItemText(dlg, kDescription, "Popup");
        return;
    }
    const uint32_t cmd = static_cast<uint32_t>(d & 0xFFFF);
    std::string desc = Str(static_cast<int>(cmd), "");
    // Only the text before the first line feed is shown; what follows it in the string is not part
    // of the description.
    SetDlgItemText(dlg, kDescription, desc.substr(0, desc.find('\n')).c_str());
    const std::vector<ACCEL> table = AcceleratorsInUse();
    // Added in table order, the order by which DeleteShortcut finds the entry again.
    for (const ACCEL& a : table)
        if (a.cmd == cmd) SendMessage(shortcuts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShortcutText(a).c_str()));
    if (Count(shortcuts) > 0) SendMessage(shortcuts, LB_SETCURSEL, 0, 0);
    SaveAccelerators(table, "");
}

// Gives the command of the first selected line. On false the user has already seen a message and
// cmd is not set, so callers just return.
bool SelectedCommand(HWND dlg, uint32_t& cmd) {
    HWND list = GetDlgItem(dlg, kTree);
    const std::vector<int> sel = SelectedLines(list);
    if (sel.empty()) {
        MessageBox(dlg, Str(331, "There is no item for this shortcut marked!").c_str(), Str(47, "").c_str(), MB_OK);
        return false;
    }
    const uintptr_t d = Data(list, sel[0]);
    if (IsPopup(d)) {
        MessageBox(dlg, Str(332, "The marked item is a popup menu and can't be assigned to a shortcut.").c_str(),
                   Str(47, "").c_str(), MB_OK);
        return false;
    }
    cmd = static_cast<uint32_t>(d & 0xFFFF);
    return true;
}

// Puts an edited table to use and stores it in the settings file at once. Closing the editor with
// Cancel therefore does not take shortcut changes back; only the hidden commands are restored
// then.
void Install(const std::vector<ACCEL>& table) {
    CMainFrame* f = GetMainFrame();
    InstallAcceleratorTable(f ? GetMenu(f->Handle()) : nullptr, table);
    SaveAccelerators(table, "");
}

void AssignShortcut(HWND dlg) {
    uint32_t cmd = 0;
    if (!SelectedCommand(dlg, cmd)) return;
    // The hot key control packs the key into the low byte and the modifiers into the next one.
    // Ctrl+Shift+A arrives as 0x0341: key 0x41 and modifiers 3, HOTKEYF_CONTROL with
    // HOTKEYF_SHIFT.
    const uint32_t hk = static_cast<uint32_t>(SendDlgItemMessage(dlg, kHotKey, HKM_GETHOTKEY, 0, 0));
    const uint16_t vk = static_cast<uint16_t>(hk & 0xFF);
    const uint8_t mods = static_cast<uint8_t>(hk >> 8);
    if (!vk) return;  // nothing captured
    ACCEL a;
    a.fVirt = FVIRTKEY | FNOINVERT;
    // The HOTKEYF bits differ in value from the accelerator flags, so each one is translated on
    // its own. HOTKEYF_EXT has no counterpart and is dropped.
    if (mods & HOTKEYF_ALT) a.fVirt |= FALT;
    if (mods & HOTKEYF_CONTROL) a.fVirt |= FCONTROL;
    if (mods & HOTKEYF_SHIFT) a.fVirt |= FSHIFT;
    a.key = vk;
    a.cmd = static_cast<uint16_t>(cmd);
    std::vector<ACCEL> table = AcceleratorsInUse();
    // Key and flags must both match: Ctrl+S and Ctrl+Shift+S are two different combinations.
    auto same = std::find_if(table.begin(), table.end(), [&](const ACCEL& e) { return e.key == a.key && e.fVirt == a.fVirt; });
    if (same != table.end()) {
        std::string path;
        // Looks the name up in the menu resource, where commands hidden from the frame's menu are
        // still found. If the command is not there either, path stays empty.
        GetMenuItemText(path, same->cmd, false, 3);
        std::string fmt = Str(329, "This key combination is already used for the menu item:\n'%s'\nDo you want to replace this existing Shortcut?");
        std::string question;
        // The placeholder is replaced by hand, so percent signs in the menu path stay plain text,
        // and a resource string without "%s" is shown as it is.
        if (size_t p = fmt.find("%s"); p != std::string::npos) question = fmt.substr(0, p) + path + fmt.substr(p + 2);
        else question = fmt;
        CTwoReq req(question, Str(330, "Replace"), Str(21368, "&Cancel"), 0, dlg);
        if (req.DoModal() != 1) return;
        // The existing entry changes its command in place, so the combination is not entered a
        // second time.
        same->cmd = a.cmd;
    } else {
        table.push_back(a);
    }
    Install(table);
    ShowSelectionShortcuts(dlg);
}

void DeleteShortcut(HWND dlg) {
    uint32_t cmd = 0;
    if (!SelectedCommand(dlg, cmd)) return;
    const int k = static_cast<int>(SendDlgItemMessage(dlg, kShortcutList, LB_GETCURSEL, 0, 0));
    if (k < 0) {
        MessageBox(dlg, Str(331, "There is no item for this shortcut marked!").c_str(), Str(47, "").c_str(), MB_OK);
        return;
    }
    std::vector<ACCEL> table = AcceleratorsInUse();
    // Counts only the entries of this command, because the && skips seen++ for the others. With k
    // = 1 and table commands 7, 5, 7, deleting for command 7 erases the third entry.
    int seen = 0;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].cmd == cmd && seen++ == k) {
            table.erase(table.begin() + static_cast<long>(i));
            break;
        }
    Install(table);
    ShowSelectionShortcuts(dlg);
}

// Returns the chosen path in local form, or an empty string when the dialog is cancelled. A null
// ext keeps the name as chosen, which the load commands use; the save commands pass an extension
// to force.
std::string ChooseFile(int titleId, int filterId, const char* pattern, const char* ext) {
    std::string folder = plat::os::ProgramFolderWin(), name = pattern;
    if (!SelectFile(titleId, &folder, &name, static_cast<uintptr_t>(filterId), 0, nullptr)) return {};
    std::string path = LastSelectedPath();
    if (path.empty()) path = folder + "\\" + name;
    if (ext) {
        const size_t slash = path.find_last_of("/\\"), dot = path.find_last_of('.');
        // A dot before the last slash belongs to a folder name and is no extension: "a.b\keys"
        // becomes "a.b\keys.ssc", while "keys.txt" becomes "keys.ssc".
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += std::string(".") + ext;
        else path = path.substr(0, dot + 1) + ext;
    }
    return plat::os::ToLocalPath(path);
}

// Rebuilds the shared hidden list from the marks in the tree; saving a menu file or rebuilding the
// menus needs this first. A command on several lines is entered once per line. Pop-ups are not
// stored, as their state follows from their commands.
void CollectHiddenCommands(HWND dlg) {
    HWND list = GetDlgItem(dlg, kTree);
    std::vector<int32_t>& hidden = HiddenMenuCommands();
    hidden.clear();
    for (int i = 0; i < Count(list); ++i) {
        const uintptr_t d = Data(list, i);
        if (!IsPopup(d) && (d & kHiddenBit)) hidden.push_back(static_cast<int32_t>(d & 0xFFFF));
    }
}

void DrawTreeLine(const DRAWITEMSTRUCT* di) {
    // An item id of -1 comes when there is no item to draw, as in an empty list.
    if (static_cast<int>(di->itemID) < 0) return;
    HDC dc = di->hDC;
    const bool selected = (di->itemState & ODS_SELECTED) != 0;
    const COLORREF bg = plat::gfx::GetSysColor(selected ? plat::gfx::COLOR_HIGHLIGHT : plat::gfx::COLOR_WINDOW);
    COLORREF fg = plat::gfx::GetSysColor(selected ? plat::gfx::COLOR_HIGHLIGHTTEXT : plat::gfx::COLOR_WINDOWTEXT);
    RECT r = di->rcItem;
    dc->FillSolidRect(&r, bg);
    if (di->itemData & kHiddenBit) {
        // Three quarters background and one quarter text colour make hidden lines look faded:
        // background 255 with text 0 gives 191. As bg and fg already follow the selection, this
        // works for selected lines too.
        auto mix = [](uint32_t b, uint32_t t) { return b * 6 / 8 + t / 4; };
        fg = plat::gfx::RGB(static_cast<uint8_t>(mix(plat::gfx::GetRValue(bg), plat::gfx::GetRValue(fg))),
                            static_cast<uint8_t>(mix(plat::gfx::GetGValue(bg), plat::gfx::GetGValue(fg))),
                            static_cast<uint8_t>(mix(plat::gfx::GetBValue(bg), plat::gfx::GetBValue(fg))));
    }
    const std::string text = [&] {
        const int len = static_cast<int>(SendMessage(di->hwndItem, LB_GETTEXTLEN, di->itemID, 0));
        std::string t(static_cast<size_t>(std::max(len, 0)), '\0');
        if (len > 0) SendMessage(di->hwndItem, LB_GETTEXT, di->itemID, reinterpret_cast<LPARAM>(t.data()));
        return t;
    }();
    size_t tabs = 0;
    while (tabs < text.size() && text[tabs] == '\t') ++tabs;
    dc->SetBkMode(plat::gfx::TRANSPARENT);
    dc->SetTextColor(fg);
    // Two tabs give an indent of 2 + 2 * 16 = 34 pixels from the left edge.
    RECT t{r.left + 2 + static_cast<int32_t>(tabs) * 16, r.top, r.right, r.bottom};
    dc->DrawText(text.substr(tabs), &t, plat::gfx::DT_SINGLELINE | plat::gfx::DT_VCENTER | plat::gfx::DT_NOPREFIX);
}

// Key capture in the hot key field: keys the dialog would take are captured too.
PreTranslate CaptureKey(MSG* m) {
    // The hook sees messages for other windows as well; everything not meant for the hot key field
    // of an open editor passes through unchanged.
    if (!g_editor || !m || m->hwnd != GetDlgItem(g_editor, kHotKey)) return PreTranslate::Continue;
    if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) return PreTranslate::Continue;
    const UINT vk = static_cast<UINT>(m->wParam);
    uint8_t mods = 0;
    if (GetKeyState(VK_SHIFT) < 0) mods |= HOTKEYF_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) mods |= HOTKEYF_CONTROL;
    if (GetKeyState(VK_MENU) < 0) mods |= HOTKEYF_ALT;
    auto set = [&](UINT key, uint8_t md) {
        SendMessage(m->hwnd, HKM_SETHOTKEY, static_cast<WPARAM>((key & 0xFF) | (static_cast<uint32_t>(md) << 8)), 0);
    };
    // The dialog or the control would use these keys itself, for moving the focus or pressing the
    // default button for instance, so they are written into the field here and the message stops.
    if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_DELETE || vk == VK_DIVIDE || vk == VK_F1) {
        set(vk, mods);
        return PreTranslate::Consumed;
    }
    // Escape and Space empty the field, so neither can be assigned here. As the message is
    // consumed, Escape in this field does not close the dialog.
    if (vk == VK_ESCAPE || vk == VK_SPACE) {
        set(0, 0);
        return PreTranslate::Consumed;
    }
    // Combinations with Alt arrive as system keys and would otherwise reach the menu handling. Bit
    // 24 of lParam marks an extended key and becomes HOTKEYF_EXT.
    if (m->message == WM_SYSKEYDOWN) {
        if (vk == VK_MENU) return PreTranslate::Consumed;  // Alt alone gives no key
        set(vk, static_cast<uint8_t>(mods | ((m->lParam & 0x01000000) ? HOTKEYF_EXT : 0)));
        return PreTranslate::Consumed;
    }
    // Ordinary keys are left to the hot key control, which records them itself.
    return PreTranslate::Continue;
}

// ---- The list of assigned shortcuts (dialog 1691) ----
void AppendShortcutListLine(std::string& out, HMENU menu, int position, int depth, plat::gfx::DC& dc,
                            const std::vector<ACCEL>& table) {
    const std::string raw = GetMenuString(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (raw.empty()) return;
    HMENU sub = GetSubMenu(menu, position);
    const UINT id = sub ? 0 : GetMenuItemID(menu, position);
    if (!sub && !IsListableCommand(id)) return;
    std::string line(static_cast<size_t>(depth), '\t');
    line += StripMenuText(raw);
    std::string names;
    const int n = sub ? 0 : AppendShortcutNames(names, id, table, true);
    // Pop-ups and commands without a shortcut get a line with just their name.
    if (n == 0) {
        out += line + "\r\n";
        return;
    }
    // Padded with blanks to the width of 70 blanks (139/140 of it), then the first shortcut.
    const int32_t target = dc.GetTextExtent(std::string(70, ' ')).cx * 139 / 140;
    while (dc.GetTextExtent(line).cx < target && line.size() < 1000) line += ' ';
    // Writes one text line per shortcut: the first beside the menu name, each further one after 70
    // blanks, so that they stand below each other.
    size_t start = 0;
    bool first = true;
    while (start <= names.size()) {
        // A key name that ends in a comma survives the split: in "NumPad ,, F 2" the first comma
        // followed by a blank is the second one.
        const size_t comma = names.find(", ", start);
        const std::string one = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        out += (first ? line : std::string(70, ' ')) + "\t" + one + "\r\n";
        first = false;
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
}

void AppendShortcutList(std::string& out, HMENU menu, int depth, plat::gfx::DC& dc, const std::vector<ACCEL>& table) {
    if (!menu || depth > 3) return;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // The pop-up's own line comes before its entries, which gives the order of the menu
        // itself.
        AppendShortcutListLine(out, menu, i, depth, dc, table);
        if (HMENU sub = GetSubMenu(menu, i)) AppendShortcutList(out, sub, depth + 1, dc, table);
    }
}

intptr_t ShortcutListProc(HWND dlg, UINT msg, WPARAM w, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            HWND edit = GetDlgItem(dlg, 101);
            plat::gfx::DC dc;
            // The names are padded with blanks to a measured width, so the measuring must use the
            // font in which the edit field shows them.
            if (auto font = reinterpret_cast<plat::gfx::HFONT>(SendMessage(edit, WM_GETFONT, 0, 0))) dc.SelectObject(font);
            std::string text;
            CMainFrame* f = GetMainFrame();
            // Lists the frame's menu as it is now, so commands removed from it as hidden do not
            // appear.
            AppendShortcutList(text, f ? GetMenu(f->Handle()) : nullptr, 0, dc, AcceleratorsInUse());
            // At most 64,999 characters, cut at a line end.
            if (text.size() > 64999) text.erase(text.rfind("\r\n", 64997) + 2);
            SetWindowText(edit, text.c_str());
            return 1;
        }
        case WM_COMMAND:
            if (LOWORD(w) == 3) {
                SetClipboardText(GetDlgItemString(dlg, 101));
                // Selects the whole text, which shows the user what was copied.
                SendDlgItemMessage(dlg, 101, EM_SETSEL, 0, -1);
                return 1;
            }
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
                EndDialog(dlg, LOWORD(w));
                return 1;
            }
            return 0;
        default: return 0;
    }
}

intptr_t EditorProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_INITDIALOG: {
            g_editor = dlg;
            HWND list = GetDlgItem(dlg, kTree);
            const int32_t stops[] = {16, 32, 48, 64, 80, 96};
            SendMessage(list, LB_SETTABSTOPS, 6, reinterpret_cast<LPARAM>(stops));
            SendMessage(list, LB_SETITEMHEIGHT, 0, SendMessage(list, LB_GETITEMHEIGHT, 0, 0) + 2);
            SendMessage(GetDlgItem(dlg, kShortcutList), 0x0194 /* LB_SETHORIZONTALEXTENT */, 200, 0);
            // These two controls are hidden and disabled; no case below handles them.
            ShowWindow(GetDlgItem(dlg, kModifier), SW_HIDE);
            ShowWindow(GetDlgItem(dlg, kWheel), SW_HIDE);
            EnableWindow(GetDlgItem(dlg, kModifier), false);
            EnableWindow(GetDlgItem(dlg, kWheel), false);
            // The tree must be filled first, because the next call reads its selection and item
            // data.
            FillMenuTree(dlg);
            ShowSelectionShortcuts(dlg);
            return 1;
        }
        case WM_DESTROY:
            if (g_editor == dlg) g_editor = nullptr;
            return 0;
        case WM_DRAWITEM:
            if (w == kTree) {
                DrawTreeLine(reinterpret_cast<const DRAWITEMSTRUCT*>(l));
                return 1;
            }
            return 0;
        case WM_COMMAND: {
            HWND list = GetDlgItem(dlg, kTree);
            switch (LOWORD(w)) {
                case kTree:
                    if (HIWORD(w) == LBN_SELCHANGE) ShowSelectionShortcuts(dlg);
                    else if (HIWORD(w) == LBN_DBLCLK) {
                        std::vector<int> sel = SelectedLines(list);
                        // A double click may leave no line selected; the line with the caret is
                        // then the one meant.
                        const int line = sel.empty() ? static_cast<int>(SendMessage(list, LB_GETCARETINDEX, 0, 0)) : sel[0];
                        if (line < 0 || line >= Count(list)) return 1;
                        const bool wasHidden = (Data(list, line) & kHiddenBit) != 0;
                        ShowOrHideLine(list, line, !wasHidden);
                        // Runs after the change because other pop-ups can be affected too: the
                        // same command may stand under several of them.
                        UpdatePopupHiddenMarks(list);
                        InvalidateRect(list, nullptr, true);
                    }
                    return 1;
                case kAssign: AssignShortcut(dlg); return 1;
                case kDelete: DeleteShortcut(dlg); return 1;
                case kRestore:
                    RestoreDefaultAccelerators();
                    // RestoreDefaultAccelerators only installs the table, so it is stored
                    // separately here.
                    SaveAccelerators(AcceleratorsInUse(), "");
                    ShowSelectionShortcuts(dlg);
                    return 1;
                case kLoad: {
                    const std::string path = ChooseFile(328, 327, "*.ssc", nullptr);
                    // A file without valid entries changes nothing; a usable one is also copied to
                    // the settings file.
                    if (!path.empty()) LoadAccelerators(path);
                    ShowSelectionShortcuts(dlg);
                    return 1;
                }
                case kSave: {
                    const std::string path = ChooseFile(328, 327, "*.ssc", "ssc");
                    if (!path.empty()) SaveAccelerators(AcceleratorsInUse(), path);
                    return 1;
                }
                case kShowList: plat::res::DialogBoxParam(1691, dlg, &ShortcutListProc, 0); return 1;
                case kMenuRestore:
                    // Clears pop-ups and commands alike, so no pop-up mark has to be worked out
                    // again.
                    for (int i = 0; i < Count(list); ++i) SetData(list, i, Data(list, i) & ~static_cast<uintptr_t>(kHiddenBit));
                    InvalidateRect(list, nullptr, true);
                    return 1;
                case kMenuLoad: {
                    const std::string path = ChooseFile(1003, 1004, "*.men", nullptr);
                    if (path.empty()) return 1;
                    // Replaces the shared hidden list straight away, before OK; OpenShortcutEditor
                    // puts the earlier list back if the dialog is cancelled.
                    LoadMenuConfig(path, 0);
                    MarkConfiguredHidden(list);
                    InvalidateRect(list, nullptr, true);
                    return 1;
                }
                case kMenuSave: {
                    const std::string path = ChooseFile(1003, 1004, "*.men", "men");
                    if (path.empty()) return 1;
                    // SaveMenuConfig writes the shared list, so the marks of the tree must be
                    // collected into it first.
                    CollectHiddenCommands(dlg);
                    SaveMenuConfig(path, 0);
                    return 1;
                }
                case kMenuShow:
                case kMenuHide:
                    for (int line : SelectedLines(list)) ShowOrHideLine(list, line, LOWORD(w) == kMenuHide);
                    UpdatePopupHiddenMarks(list);
                    InvalidateRect(list, nullptr, true);
                    return 1;
                case IDOK: {
                    // The order matters: collect the marks, refill the menus completely, then
                    // remove what is hidden. Without the refill, a command that is shown again
                    // would still be missing from the menus.
                    CollectHiddenCommands(dlg);
                    ReloadProjectMenus();
                    if (CMainFrame* f = GetMainFrame()) {
                        RemoveHiddenMenuItems(f->DefaultMenu());
                        RemoveHiddenMenuItems(f->ProjectMenu());
                        DrawMenuBar(f->Handle());
                    }
                    EndDialog(dlg, IDOK);
                    return 1;
                }
                case IDCANCEL: EndDialog(dlg, IDCANCEL); return 1;
                default: return 0;
            }
        }
        default: return 0;
    }
}

}  // namespace

HWND GetShortcutEditorDialog() { return g_editor; }

void OpenShortcutEditor() {
    // A copy of the list, since loading or saving a menu file inside the dialog overwrites the
    // shared one.
    const std::vector<int32_t> keep = HiddenMenuCommands();
    // The defaults go in first and the stored table replaces them. If the settings hold no usable
    // table, LoadAccelerators installs nothing and the defaults stay.
    RestoreDefaultAccelerators();
    LoadAccelerators("");
    // The hook is active only while the modal dialog runs and is removed as soon as it returns.
    const int hook = AddPreTranslateHook(&CaptureKey);
    CMainFrame* f = GetMainFrame();
    const intptr_t r = plat::res::DialogBoxParam(241, f ? f->Handle() : nullptr, &EditorProc, 0);
    RemovePreTranslateHook(hook);
    // Any end other than OK, a dialog that could not be opened included, brings the earlier hidden
    // list back.
    if (r != IDOK) HiddenMenuCommands() = keep;
}
