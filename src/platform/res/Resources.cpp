// The resource parser and the lookup of dialogs, menus, accelerators, bitmaps,
// icons and cursors compiled from res/ui/*.rc and res/bitmaps/.
#include "platform/res/Resources.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>

#include "platform/gfx/Image.h"
#include "platform/res/ResTables.h"
#include "platform/win/controls/Controls.h"

namespace plat::res {

using namespace plat::win;

namespace {

// One entry of a parsed menu. Menus are kept as plain trees and not as handles, so that BuildMenu
// can make a new, independent menu at every load.
struct MenuNode {
    bool separator = false;
    bool popup = false;
    // The command id; stays 0 for separators and pop-ups, which have none in the text.
    int id = 0;
    std::string text;
    // The MF_ bits of the item's flag words alone; BuildMenu adds MF_POPUP or MF_STRING.
    UINT flags = 0;
    std::vector<MenuNode> children;
};

// One set of parsed definitions by id. The program has one (S) and each registered module has its
// own, so equal ids in different sets do not meet. accelTables and loadedBitmaps are caches made
// on demand from accels and bitmaps: whoever replaces a definition must also drop its cached
// object, or loads go on returning the old one.
struct Store {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, std::vector<MenuNode>> menus;
    std::map<std::string, std::vector<MenuNode>> namedMenus;
    std::map<int, std::vector<ACCEL>> accels;
    // Handles made by LoadAcceleratorResource; a table is destroyed when its id is defined again.
    std::map<int, HACCEL> accelTables;
    std::map<int, gfx::Dib> bitmaps;
    // Owns the bitmaps handed out as plain HBITMAP pointers. The unique_ptr keeps each object at
    // one address while the map grows; a pointer is good until its entry is erased.
    std::map<int, std::unique_ptr<gfx::Bitmap>> loadedBitmaps;
    std::map<int, int> cursors;  // resource id -> stock shape
    std::map<int, win::CursorImage> cursorImages;  // resource id -> drawing
    std::vector<std::string> errors;
    // Set once the compiled files have been read, or for a module when its store is made.
    bool loaded = false;
};

// The parsed resources live as long as the process (never destroyed).
Store& S() {
    // The first call makes the store, and the language makes that safe between threads. With no
    // destructor run at exit, the handles in it outlast other static objects.
    static auto* s = new Store;
    return *s;
}

// One lock for both the program's store and the modules. It is not recursive: a function that
// holds it must not call a public loader of this namespace, which would lock it again.
std::mutex& Mutex() {
    static std::mutex m;
    return m;
}

// Finds a compiled file by its exact name, upper and lower case distinguished; null when there is
// none. The result points into the constant table and needs no release.
const ResourceFile* FindFile(const std::string& name) {
    for (int i = 0; i < kResourceFileCount; ++i)
        if (name == kResourceFiles[i].name) return &kResourceFiles[i];
    return nullptr;
}

// ---- Tokens ----

struct Token {
    std::string text;
    // Tells "12" from 12: Int refuses quoted tokens and Text refuses bare ones, so a caption made
    // of digits cannot slip into a number's place.
    bool quoted = false;
};

// Splits a line into bare words and quoted texts, resolving the escapes in the latter. The line
// `ltext 5 "A\tB" 10` gives four tokens, the third holding A, a tab and B. A blank line succeeds
// with no tokens. On false, *error has the reason and *out only the tokens before the bad one.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
    out->clear();
    size_t i = 0, n = line.size();
    while (i < n) {
        char c = line[i];
        // The carriage return counts as a blank because lines are cut at the newline alone, which
        // leaves it at the end of files with Windows line ends.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A quote opens a text only where a token begins; within a bare word it is an ordinary
        // character.
        if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                // A backslash as the last character leaves the text open, so it is reported below
                // as unterminated.
                if (i >= n) break;
                char e = line[i++];
                switch (e) {
                    case 'n': t.text += '\n'; break;
                    case 'r': t.text += '\r'; break;
                    case 't': t.text += '\t'; break;
                    case '\\': t.text += '\\'; break;
                    case '"': t.text += '"'; break;
                    // One or two hex digits make one byte: \xE9 gives 14 * 16 + 9 = 233. A third
                    // digit is ordinary text, so \x41B is the byte 0x41 followed by the letter B.
                    case 'x': {
                        int v = 0, k = 0;
                        while (k < 2 && i < n && std::isxdigit(static_cast<unsigned char>(line[i]))) {
                            v = v * 16 + (std::isdigit(static_cast<unsigned char>(line[i])) ? line[i] - '0' : (std::tolower(line[i]) - 'a' + 10));
                            ++i;
                            ++k;
                        }
                        if (k == 0) {
                            *error = "bad \\x escape";
                            return false;
                        }
                        t.text += static_cast<char>(v);
                        break;
                    }
                    default: *error = std::string("unknown escape \\") + e; return false;
                }
            }
            if (!closed) {
                *error = "unterminated text";
                return false;
            }
            out->push_back(t);
            continue;
        }
        Token t;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
        out->push_back(t);
    }
    return true;
}

// Reads a number or one of four well-known id names, whose case does not matter. Base 0 lets
// strtol take decimal, 0x for hexadecimal and a leading 0 for octal: "0x10" is 16 and "010" is 8.
// *out is left alone on failure.
bool ParseInt(const std::string& s, int* out) {
    if (s.empty()) return false;
    if (strcasecmp(s.c_str(), "IDOK") == 0) return *out = IDOK, true;
    if (strcasecmp(s.c_str(), "IDCANCEL") == 0) return *out = IDCANCEL, true;
    if (strcasecmp(s.c_str(), "IDHELP") == 0) return *out = IDHELP, true;
    if (strcasecmp(s.c_str(), "IDC_STATIC") == 0) return *out = -1, true;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    // The whole word must be used up, so "12ab" is refused and not read as 12.
    if (!end || *end) return false;
    *out = static_cast<int>(v);
    return true;
}

// ---- Dialog items ----

struct Kind {
    // The first word of a control line, compared without regard to case.
    const char* name;
    const char* cls;
    // The styles the control starts from; the flags after its size add to them or take from them.
    uint32_t style;
    uint32_t exStyle;
};
// The short control kinds of a DIALOG block. "radio" has no WS_TABSTOP of its own, so a line that
// wants it says "tabstop". "icon" and "group" are also flag words; the two uses cannot clash, as
// the kind is the first word of the line and flags follow the size.
const Kind kKinds[] = {
    {"ltext", "Static", SS_LEFT, 0},
    {"rtext", "Static", SS_RIGHT, 0},
    {"ctext", "Static", SS_CENTER, 0},
    {"icon", "Static", SS_ICON, 0},
    {"bitmap", "Static", SS_BITMAP, 0},
    {"frame", "Static", SS_ETCHEDFRAME, 0},
    {"hline", "Static", SS_ETCHEDHORZ, 0},
    {"owner", "Static", SS_OWNERDRAW, 0},
    {"button", "Button", BS_PUSHBUTTON | WS_TABSTOP, 0},
    {"defbutton", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {"odbutton", "Button", BS_OWNERDRAW | WS_TABSTOP, 0},
    {"bmpbutton", "Button", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 0},
    {"check", "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {"radio", "Button", BS_AUTORADIOBUTTON, 0},
    {"3state", "Button", BS_AUTO3STATE | WS_TABSTOP, 0},
    {"group", "Button", BS_GROUPBOX, 0},
    {"edit", "Edit", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {"combo", "ComboBox", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 0},
    {"listbox", "ListBox", LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL, WS_EX_CLIENTEDGE},
    {"listview", "SysListView32", LVS_REPORT | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {"scrollbar", "ScrollBar", SBS_HORZ, 0},
    {"trackbar", "msctls_trackbar32", WS_TABSTOP, 0},
    {"progress", "msctls_progress32", 0, WS_EX_STATICEDGE},
    {"tab", "SysTabControl32", WS_TABSTOP, 0},
    {"tree", "SysTreeView32", WS_TABSTOP, WS_EX_CLIENTEDGE},
};

// A word that changes a control's styles. The clear bits go first and the set bits after, so a
// flag can replace a value that spans several bits.
struct Flag {
    const char* name;
    const char* cls;  // the class it applies to (null: any)
    uint32_t set, clear, exSet, exClear;
};
// Searched in order by ApplyFlag, where the first entry fitting both name and class wins. The same
// word can thus mean different bits: "multiline" has one entry for Button and one for Edit. An
// entry for any class would hide a later one of the same name, so a new general word must not
// repeat a class's word.
const Flag kFlags[] = {
    {"tabstop", nullptr, WS_TABSTOP, 0, 0, 0},
    {"notabstop", nullptr, 0, WS_TABSTOP, 0, 0},
    {"group", nullptr, WS_GROUP, 0, 0, 0},
    {"disabled", nullptr, WS_DISABLED, 0, 0, 0},
    {"border", nullptr, WS_BORDER, 0, 0, 0},
    {"vscroll", nullptr, WS_VSCROLL, 0, 0, 0},
    {"novscroll", nullptr, 0, WS_VSCROLL, 0, 0},
    {"hscroll", nullptr, WS_HSCROLL, 0, 0, 0},
    {"clientedge", nullptr, 0, 0, WS_EX_CLIENTEDGE, 0},
    {"noclientedge", nullptr, 0, 0, 0, WS_EX_CLIENTEDGE},
    {"staticedge", nullptr, 0, 0, WS_EX_STATICEDGE, 0},
    {"transparent", nullptr, 0, 0, WS_EX_TRANSPARENT, 0},
    // Static
    {"notify", "Static", SS_NOTIFY, 0, 0, 0},
    {"noprefix", "Static", SS_NOPREFIX, 0, 0, 0},
    {"sunken", "Static", SS_SUNKEN, 0, 0, 0},
    {"centerimage", "Static", SS_CENTERIMAGE, 0, 0, 0},
    {"endellipsis", "Static", SS_ENDELLIPSIS, 0, 0, 0},
    {"pathellipsis", "Static", SS_PATHELLIPSIS, 0, 0, 0},
    {"simple", "Static", SS_LEFTNOWORDWRAP, SS_TYPEMASK, 0, 0},
    // Button
    {"lefttext", "Button", BS_LEFTTEXT, 0, 0, 0},
    {"multiline", "Button", BS_MULTILINE, 0, 0, 0},
    {"pushlike", "Button", BS_PUSHLIKE, 0, 0, 0},
    {"flat", "Button", BS_FLAT, 0, 0, 0},
    {"icon", "Button", BS_ICON, 0, 0, 0},
    // Edit
    {"multiline", "Edit", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, ES_AUTOHSCROLL, 0, 0},
    {"readonly", "Edit", ES_READONLY, 0, 0, 0},
    {"number", "Edit", ES_NUMBER, 0, 0, 0},
    {"right", "Edit", ES_RIGHT, 0, 0, 0},
    {"center", "Edit", ES_CENTER, 0, 0, 0},
    {"password", "Edit", ES_PASSWORD, 0, 0, 0},
    {"uppercase", "Edit", ES_UPPERCASE, 0, 0, 0},
    {"nohidesel", "Edit", ES_NOHIDESEL, 0, 0, 0},
    // Combo box
    {"dropdown", "ComboBox", CBS_DROPDOWN, CBS_DROPDOWNLIST, 0, 0},
    {"sort", "ComboBox", CBS_SORT, 0, 0, 0},
    {"ownerdrawfixed", "ComboBox", CBS_OWNERDRAWFIXED, 0, 0, 0},
    {"ownerdrawvariable", "ComboBox", CBS_OWNERDRAWVARIABLE, 0, 0, 0},
    {"hasstrings", "ComboBox", CBS_HASSTRINGS, 0, 0, 0},
    // List box
    {"sort", "ListBox", LBS_SORT, 0, 0, 0},
    {"multiplesel", "ListBox", LBS_MULTIPLESEL, 0, 0, 0},
    {"extendedsel", "ListBox", LBS_EXTENDEDSEL, 0, 0, 0},
    {"ownerdrawfixed", "ListBox", LBS_OWNERDRAWFIXED, 0, 0, 0},
    {"ownerdrawvariable", "ListBox", LBS_OWNERDRAWVARIABLE, 0, 0, 0},
    {"hasstrings", "ListBox", LBS_HASSTRINGS, 0, 0, 0},
    {"tabstops", "ListBox", LBS_USETABSTOPS, 0, 0, 0},
    {"nonotify", "ListBox", 0, LBS_NOTIFY, 0, 0},
    {"nointegralheight", "ListBox", LBS_NOINTEGRALHEIGHT, 0, 0, 0},
    // List view
    {"singlesel", "SysListView32", LVS_SINGLESEL, 0, 0, 0},
    {"showselalways", "SysListView32", LVS_SHOWSELALWAYS, 0, 0, 0},
    {"editlabels", "SysListView32", LVS_EDITLABELS, 0, 0, 0},
    {"nosortheader", "SysListView32", LVS_NOSORTHEADER, 0, 0, 0},
    {"nocolumnheader", "SysListView32", LVS_NOCOLUMNHEADER, 0, 0, 0},
    {"sortascending", "SysListView32", LVS_SORTASCENDING, 0, 0, 0},
    // Scroll bar, trackbar, progress bar
    {"vert", "ScrollBar", SBS_VERT, 0, 0, 0},
    {"vert", "msctls_trackbar32", TBS_VERT, 0, 0, 0},
    {"autoticks", "msctls_trackbar32", TBS_AUTOTICKS, 0, 0, 0},
    {"noticks", "msctls_trackbar32", TBS_NOTICKS, 0, 0, 0},
    {"both", "msctls_trackbar32", TBS_BOTH, 0, 0, 0},
    {"top", "msctls_trackbar32", TBS_TOP, 0, 0, 0},
    {"smooth", "msctls_progress32", PBS_SMOOTH, 0, 0, 0},
    // Tree view
    {"hasbuttons", "SysTreeView32", TVS_HASBUTTONS, 0, 0, 0},
    {"haslines", "SysTreeView32", TVS_HASLINES, 0, 0, 0},
    {"linesatroot", "SysTreeView32", TVS_LINESATROOT, 0, 0, 0},
    {"showselalways", "SysTreeView32", TVS_SHOWSELALWAYS, 0, 0, 0},
    {"vert", "msctls_progress32", PBS_VERTICAL, 0, 0, 0},
};

// Applies one word after a control's size: "hidden", an "ex:" number, a plain number or a name
// from kFlags. The item's className must be set before the call, since it selects the table entry.
// On false the item is unchanged and *error says why.
bool ApplyFlag(DialogItem* it, const std::string& word, std::string* error) {
    if (strcasecmp(word.c_str(), "hidden") == 0) {
        it->hidden = true;
        return true;
    }
    // "ex:0x200" passes "0x200" to ParseInt and adds bit 512 to the extended style.
    if (word.rfind("ex:", 0) == 0) {
        int v = 0;
        if (!ParseInt(word.substr(3), &v)) {
            *error = "bad extended style " + word;
            return false;
        }
        it->exStyle |= static_cast<uint32_t>(v);
        return true;
    }
    // Raw style numbers must begin with a digit, so "-1" falls through to the names and is refused
    // there. Numbers only add bits; taking one away needs a named flag.
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
        int v = 0;
        if (!ParseInt(word, &v)) {
            *error = "bad style " + word;
            return false;
        }
        // A value such as 0x80000000 comes back from ParseInt as a negative int where long has 64
        // bits, and the cast restores the same bit pattern.
        it->style |= static_cast<uint32_t>(v);
        return true;
    }
    for (const Flag& f : kFlags) {
        if (strcasecmp(f.name, word.c_str()) != 0) continue;
        if (f.cls && strcasecmp(f.cls, it->className.c_str()) != 0) continue;
        // For an Edit control, "multiline" first removes the ES_AUTOHSCROLL that the "edit" kind
        // started with, then adds its own three bits. "simple" likewise empties the whole type
        // field of a Static before it writes the new type, because static types are numbers in
        // that field and not separate bits.
        it->style = (it->style & ~f.clear) | f.set;
        it->exStyle = (it->exStyle & ~f.exClear) | f.exSet;
        return true;
    }
    *error = "unknown flag '" + word + "' for " + it->className;
    return false;
}

// A style word of the DIALOG line; the matching bits are added together, so the order of the words
// does not matter.
struct DlgStyle {
    const char* name;
    uint32_t style, exStyle;
};
// "pixels" is missing here because it sets a member of the template and not a style; Dialog
// handles it before it searches this table.
const DlgStyle kDlgStyles[] = {
    {"popup", WS_POPUP, 0},          {"child", WS_CHILD, 0},
    {"caption", WS_CAPTION, 0},      {"sysmenu", WS_SYSMENU, 0},
    {"modalframe", DS_MODALFRAME, 0}, {"visible", WS_VISIBLE, 0},
    {"center", DS_CENTER, 0},        {"thickframe", WS_THICKFRAME, 0},
    {"border", WS_BORDER, 0},        {"minimizebox", WS_MINIMIZEBOX, 0},
    {"clipchildren", WS_CLIPCHILDREN, 0}, {"control", DS_CONTROL, 0},
    {"toolwindow", 0, WS_EX_TOOLWINDOW}, {"controlparent", 0, WS_EX_CONTROLPARENT},
    {"topmost", 0, WS_EX_TOPMOST},
};

// ---- Bitmaps written as pixel rows ----

bool BuildPixelDib(int w, int h, const std::map<char, gfx::COLORREF>& palette, const std::vector<std::string>& rows,
                   gfx::Dib* out, std::string* error) {
    // The size comes from the text, so it is checked before a surface of that size is made.
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) {
        *error = "bad bitmap size";
        return false;
    }
    // Too few or too many rows are refused here, which lets the loop below index rows by y without
    // a further test.
    if (static_cast<int>(rows.size()) != h) {
        *error = "bitmap has " + std::to_string(rows.size()) + " rows, expected " + std::to_string(h);
        return false;
    }
    gfx::Surface s(w, h);
    for (int y = 0; y < h; ++y) {
        // The width is counted in bytes after the escapes are resolved, one byte for each pixel.
        if (static_cast<int>(rows[static_cast<size_t>(y)].size()) != w) {
            *error = "bitmap row " + std::to_string(y) + " has the wrong width";
            return false;
        }
        for (int x = 0; x < w; ++x) {
            auto it = palette.find(rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
            // These images have no transparent pixels, so a character without a colour is an
            // error, unlike in a cursor drawing.
            if (it == palette.end()) {
                *error = std::string("colour '") + rows[static_cast<size_t>(y)][static_cast<size_t>(x)] + "' not in the palette";
                return false;
            }
            s.SetColor(x, y, it->second);
        }
    }
    *out = gfx::DibFromSurface(s, 24);
    return true;
}

// The stock cursor for a name, in any case. 0 means unknown and CursorDef relies on that, so no
// shape listed here may have the value 0.
int CursorShape(const std::string& name) {
    static const std::pair<const char*, int> kShapes[] = {
        {"ARROW", IDC_ARROW}, {"IBEAM", IDC_IBEAM}, {"WAIT", IDC_WAIT}, {"CROSS", IDC_CROSS},
        {"UPARROW", IDC_UPARROW}, {"SIZEWE", IDC_SIZEWE}, {"SIZENS", IDC_SIZENS}, {"SIZEALL", IDC_SIZEALL},
        {"SIZENWSE", IDC_SIZENWSE}, {"SIZENESW", IDC_SIZENESW}, {"NO", IDC_NO}, {"HAND", IDC_HAND},
    };
    for (auto& [n, v] : kShapes)
        if (strcasecmp(n, name.c_str()) == 0) return v;
    return 0;
}

// ---- The parser ----

class Parser {
public:
    // Cuts the text into lines at once, so errors can give line numbers. Text ending in a newline
    // yields one more empty line, which Next passes over. The store and the error list are only
    // borrowed and must outlive the parser.
    Parser(const std::string& name, const std::string& text, Store* store, std::vector<std::string>* errors)
        : name_(name), store_(store), errors_(errors) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t nl = text.find('\n', start);
            lines_.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }

    // Takes one statement after another and hands it to the method for its first word, which reads
    // the rest of the block itself. A failed statement is skipped and reading goes on, so one run
    // reports errors from several definitions; the good ones before and after it stay in the
    // store. False when a statement failed.
    bool Run() {
        bool ok = true;
        while (Next()) {
            // A reference into toks_, usable only until a handler reads its next line.
            const std::string& kw = toks_[0].text;
            bool good;
            // The depth is 1 for statements closed by an END and 0 for those of a single line. The
            // distinction matters after an error: if `BITMAP 5 "x.bmp"` counted as open, SkipToEnd
            // would swallow the definitions that follow, up to the next END. The word positions
            // tested here must match those in BitmapDef and CursorDef.
            depth_ = (Is(kw, "DIALOG") || Is(kw, "MENU") || Is(kw, "ACCELERATORS") ||
                      ((Is(kw, "BITMAP") || Is(kw, "ICON")) && toks_.size() > 2 && Is(toks_[2].text, "PIXELS")) ||
                      (Is(kw, "CURSOR") && toks_.size() > 3 && Is(toks_[3].text, "PIXELS")))
                         ? 1
                         : 0;
            if (Is(kw, "DIALOG")) good = Dialog();
            else if (Is(kw, "MENU")) good = MenuDef();
            else if (Is(kw, "ACCELERATORS")) good = Accels();
            else if (Is(kw, "BITMAP") || Is(kw, "ICON")) good = BitmapDef();
            else if (Is(kw, "CURSOR")) good = CursorDef();
            else good = Fail("unknown statement '" + kw + "'");
            if (!good) {
                ok = false;
                SkipToEnd();
            }
        }
        return ok;
    }

private:
    static bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

    // Reads the next non-empty, non-comment line into toks_.
    bool Next() {
        while (line_ < lines_.size()) {
            // Advancing before the line is used makes line_ the number of this line counted from
            // 1, as Fail prints it.
            const std::string& l = lines_[line_++];
            size_t p = l.find_first_not_of(" \t\r");
            // A comment is recognised only at the start of a line. A '#' further on is a normal
            // character, so it can serve as a palette key, and a pixel row may contain it because
            // the row starts with a quote.
            if (p == std::string::npos || l[p] == '#' || l.compare(p, 2, "//") == 0) continue;
            std::string error;
            if (!Tokenize(l, &toks_, &error)) {
                Fail(error);
                continue;
            }
            // True promises at least one token, and callers use toks_[0] without a test on the
            // strength of it.
            if (!toks_.empty()) return true;
        }
        return false;
    }

    // Records "name:line: reason" for the line read last. Its result is false in every case, so a
    // handler can report and leave with a single return.
    bool Fail(const std::string& why) {
        errors_->push_back(name_ + ":" + std::to_string(line_) + ": " + why);
        return false;
    }

    // After an error, skips to the END that closes the definition.
    void SkipToEnd() {
        // Starts from the blocks still open where the error arose. Every POPUP has an END of its
        // own and so adds one: an error inside a pop-up of a menu starts at 2 and needs two ENDs.
        // At 0 nothing is read, which covers single-line statements and errors found after END.
        while (depth_ > 0 && Next()) {
            if (Is(toks_[0].text, "END")) --depth_;
            else if (Is(toks_[0].text, "POPUP")) ++depth_;
        }
    }

    // Takes token i as a number. A missing, quoted or malformed one is reported as "expected ..."
    // and *out stays unset, so the caller has to leave at once.
    bool Int(size_t i, int* out, const char* what) {
        if (i >= toks_.size() || toks_[i].quoted || !ParseInt(toks_[i].text, out)) return Fail(std::string("expected ") + what);
        return true;
    }
    // Takes token i as text, which must be in quotes; an empty "" is accepted.
    bool Text(size_t i, std::string* out, const char* what) {
        if (i >= toks_.size() || !toks_[i].quoted) return Fail(std::string("expected text for ") + what);
        *out = toks_[i].text;
        return true;
    }

    // Reads `DIALOG id "caption" x y w h styles`, then FONT and control lines up to END. The
    // template is built in a local and stored at END, so a dialog with an error leaves nothing
    // half made behind.
    bool Dialog() {
        DialogTemplate t;
        int id, x, y, cx, cy;
        // The tests stop at the first failure, which alone is reported; the five numbers are used
        // only when all were read.
        if (!Int(1, &id, "dialog id") || !Text(2, &t.caption, "the caption") || !Int(3, &x, "x") || !Int(4, &y, "y") ||
            !Int(5, &cx, "width") || !Int(6, &cy, "height"))
            return false;
        // Positions and sizes are held in 16 bits, so values must lie within -32768 to 32767.
        t.x = static_cast<int16_t>(x);
        t.y = static_cast<int16_t>(y);
        t.cx = static_cast<int16_t>(cx);
        t.cy = static_cast<int16_t>(cy);
        t.style = 0;
        bool any = false;
        // The keyword, the id, the caption and four numbers fill tokens 0 to 6, so style words
        // start at 7.
        for (size_t i = 7; i < toks_.size(); ++i) {
            const std::string& w = toks_[i].text;
            // Does not count as a style: a dialog with "pixels" as its only word still gets the
            // default style below.
            if (Is(w, "pixels")) {
                t.pixelUnits = true;
                continue;
            }
            bool found = false;
            for (const DlgStyle& s : kDlgStyles)
                if (Is(w, s.name)) {
                    t.style |= s.style;
                    t.exStyle |= s.exStyle;
                    found = any = true;
                }
            if (!found) return Fail("unknown dialog style '" + w + "'");
        }
        // The default holds only when no style was named. A line that names even one has to name
        // all it wants, since nothing is added to them.
        if (!any) t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // The positive control ids met so far in this dialog.
        std::map<int, bool> ids;
        while (Next()) {
            const std::string& kw = toks_[0].text;
            if (Is(kw, "END")) {
                // Counted before the duplicate test: the END has been read, so a failure there
                // must not make SkipToEnd run on into the next definition.
                --depth_;
                // Two templates with one id would leave one of them unreachable.
                if (!store_->dialogs.emplace(id, t).second)
                    return Fail("dialog " + std::to_string(id) + " is defined twice");
                return true;
            }
            // Looked for before the control kinds, and allowed on any line of the block; a later
            // FONT replaces an earlier one.
            if (Is(kw, "FONT")) {
                int pt;
                if (!Int(1, &pt, "point size") || !Text(2, &t.fontFace, "the font face")) return false;
                t.pointSize = static_cast<int16_t>(pt);
                continue;
            }
            DialogItem it;
            // The token that holds the control's id: 1 after a short kind, 2 after CONTROL, whose
            // class name comes first.
            size_t at = 1;
            if (Is(kw, "CONTROL")) {
                if (!Text(1, &it.className, "the class")) return false;
                at = 2;
            } else {
                const Kind* k = nullptr;
                for (const Kind& kk : kKinds)
                    if (Is(kw, kk.name)) k = &kk;
                if (!k) return Fail("unknown control kind '" + kw + "'");
                it.className = k->cls;
                it.style = k->style;
                it.exStyle = k->exStyle;
            }
            int cid, ix, iy, icx, icy;
            // Six values stand from `at` on, so the flags begin at at + 6: token 7 for a short
            // kind and token 8 for CONTROL.
            if (!Int(at, &cid, "control id") || !Text(at + 1, &it.text, "the control") || !Int(at + 2, &ix, "x") ||
                !Int(at + 3, &iy, "y") || !Int(at + 4, &icx, "width") || !Int(at + 5, &icy, "height"))
                return false;
            it.id = cid;
            it.x = static_cast<int16_t>(ix);
            it.y = static_cast<int16_t>(iy);
            it.cx = static_cast<int16_t>(icx);
            it.cy = static_cast<int16_t>(icy);
            // Follows the choice of the class, because ApplyFlag picks its table entry by class
            // name.
            for (size_t i = at + 6; i < toks_.size(); ++i) {
                std::string error;
                if (!ApplyFlag(&it, toks_[i].text, &error)) return Fail(error);
            }
            // The text "#120" on a Static or Button names image 120 and shows no text. A lone "#"
            // or one followed by something that is no number, as in "#1 song", stays text, and so
            // does "#120" on any other class.
            if (it.text.size() > 1 && it.text[0] == '#' &&
                (strcasecmp(it.className.c_str(), "Static") == 0 || strcasecmp(it.className.c_str(), "Button") == 0)) {
                int img = 0;
                if (ParseInt(it.text.substr(1), &img)) {
                    it.imageId = img;
                    it.text.clear();
                }
            }
            // Ids of 0 and below may repeat, as labels commonly share IDC_STATIC, which is -1. A
            // repeated positive id would make a control ambiguous to look up.
            if (cid > 0 && ids.count(cid)) return Fail("control id " + std::to_string(cid) + " is used twice");
            if (cid > 0) ids[cid] = true;
            t.items.push_back(it);
        }
        return Fail("DIALOG without END");
    }

    // Reads entries up to the END of this level and calls itself for each pop-up, so the nesting
    // of the text becomes the nesting of the nodes. On false *out may hold part of the entries;
    // the callers then drop it.
    bool MenuItems(std::vector<MenuNode>* out) {
        while (Next()) {
            const std::string& kw = toks_[0].text;
            if (Is(kw, "END")) {
                --depth_;
                return true;
            }
            MenuNode n;
            size_t flagsAt;
            if (Is(kw, "SEPARATOR")) {
                n.separator = true;
                out->push_back(n);
                continue;
            }
            if (Is(kw, "POPUP")) {
                // Raised before the rest of the line is checked. If the caption is missing, the
                // pop-up's own END still lies ahead and SkipToEnd must count it.
                ++depth_;
                n.popup = true;
                if (!Text(1, &n.text, "the pop-up")) return false;
                flagsAt = 2;
            } else if (Is(kw, "ITEM")) {
                if (!Int(1, &n.id, "command id") || !Text(2, &n.text, "the item")) return false;
                flagsAt = 3;
            } else {
                return Fail("unknown menu statement '" + kw + "'");
            }
            // The flags are read before the children: the nested call replaces toks_, and the
            // words of this line would be gone.
            for (size_t i = flagsAt; i < toks_.size(); ++i) {
                const std::string& w = toks_[i].text;
                if (Is(w, "grayed")) n.flags |= MF_GRAYED;
                else if (Is(w, "disabled")) n.flags |= MF_DISABLED;
                else if (Is(w, "checked")) n.flags |= MF_CHECKED;
                else if (Is(w, "radio")) n.flags |= MF_RADIOCHECK;
                else if (Is(w, "ownerdraw")) n.flags |= MF_OWNERDRAW;
                else return Fail("unknown menu flag '" + w + "'");
            }
            if (n.popup && !MenuItems(&n.children)) return false;
            // Added after its children are complete, as the list receives a copy of the node.
            out->push_back(n);
        }
        // The innermost level reports the missing END; the levels around it only pass the false
        // on.
        return Fail("MENU without END");
    }

    // A quoted second word makes a named menu and a bare one a numbered menu. They live in
    // separate maps, so MENU "5" and MENU 5 are two menus. A later definition replaces an earlier
    // one, where a second dialog of the same id is refused.
    bool MenuDef() {
        int id;
        if (toks_.size() > 1 && toks_[1].quoted) {
            // A copy and not a reference, because reading the items overwrites toks_.
            const std::string name = toks_[1].text;
            if (name.empty()) return Fail("empty menu name");
            std::vector<MenuNode> items;
            if (!MenuItems(&items)) return false;
            store_->namedMenus[name] = items;
            return true;
        }
        if (!Int(1, &id, "menu id")) return false;
        std::vector<MenuNode> items;
        if (!MenuItems(&items)) return false;
        store_->menus[id] = items;
        return true;
    }

    // Reads lines of a quoted key and a command id. The old entries and their table are replaced
    // only at END, so a broken redefinition leaves the previous table in use.
    bool Accels() {
        int id;
        if (!Int(1, &id, "accelerator table id")) return false;
        std::vector<ACCEL> entries;
        while (Next()) {
            if (Is(toks_[0].text, "END")) {
                --depth_;
                store_->accels[id] = entries;
                // The cached table was built from the old entries. It is destroyed and forgotten,
                // and the next load builds one from the new entries; handles given out before end
                // here.
                if (store_->accelTables.count(id)) {
                    DestroyAcceleratorTable(store_->accelTables[id]);
                    store_->accelTables.erase(id);
                }
                return true;
            }
            ACCEL a;
            int cmd;
            if (!toks_[0].quoted || !ParseAccelerator(toks_[0].text, &a)) return Fail("bad key '" + toks_[0].text + "'");
            if (!Int(1, &cmd, "command id")) return false;
            // Command ids are held in 16 bits, so they reach from 0 to 65535.
            a.cmd = static_cast<uint16_t>(cmd);
            entries.push_back(a);
        }
        return Fail("ACCELERATORS without END");
    }

    // Serves BITMAP and ICON alike, with either a quoted file name or PIXELS w h and a block of
    // rows. Both keywords store into one map, so a bitmap and an icon of the same id replace each
    // other.
    bool BitmapDef() {
        int id;
        if (!Int(1, &id, "bitmap id")) return false;
        if (toks_.size() > 2 && toks_[2].quoted) {
            // The file must be among those compiled in; nothing is read from the disk.
            const ResourceFile* f = FindFile(toks_[2].text);
            if (!f) return Fail("no bitmap file '" + toks_[2].text + "'");
            gfx::Dib dib;
            std::string error;
            if (!gfx::ReadBmpMemory(f->data, f->size, &dib, &error)) return Fail(toks_[2].text + ": " + error);
            store_->bitmaps[id] = dib;
            // Drops the converted bitmap so that the next load converts the new image. An HBITMAP
            // obtained earlier for this id ends with it.
            store_->loadedBitmaps.erase(id);
            return true;
        }
        int w, h;
        if (toks_.size() < 5 || !Is(toks_[2].text, "PIXELS") || !Int(3, &w, "width") || !Int(4, &h, "height"))
            return Fail("expected a file name or PIXELS w h");
        std::map<char, gfx::COLORREF> palette;
        std::vector<std::string> rows;
        while (Next()) {
            if (Is(toks_[0].text, "END")) {
                --depth_;
                gfx::Dib dib;
                std::string error;
                // The characters get their colours only at END, so PALETTE lines may stand before,
                // between or after the rows.
                if (!BuildPixelDib(w, h, palette, rows, &dib, &error)) return Fail(error);
                store_->bitmaps[id] = dib;
                store_->loadedBitmaps.erase(id);
                return true;
            }
            if (Is(toks_[0].text, "PALETTE")) {
                if (!PaletteLine(&palette, [](uint32_t v) {
                        // Splits RRGGBB into its channels: FF8000 gives red 255, green 128 and
                        // blue 0.
                        return gfx::RGB(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                                        static_cast<int>(v & 0xFF));
                    }))
                    return false;
                continue;
            }
            if (!toks_[0].quoted) return Fail("expected a pixel row");
            rows.push_back(toks_[0].text);
        }
        return Fail("BITMAP without END");
    }

    // A PALETTE line: pairs of a character and its RRGGBB, each stored as `colour` makes it.
    template <class Colour, class Make>
    bool PaletteLine(std::map<char, Colour>* palette, Make colour) {
        // The pairs stand at tokens 1 and 2, 3 and 4, and so on: `PALETTE . FFFFFF # 000000`
        // defines two colours. A blank as the key has to be quoted. Several PALETTE lines add up,
        // and a character given again takes the later colour.
        for (size_t i = 1; i + 1 < toks_.size(); i += 2) {
            const std::string& key = toks_[i].text;
            const std::string& rgb = toks_[i + 1].text;
            if (key.size() != 1 || rgb.size() != 6) return Fail("bad palette entry");
            (*palette)[key[0]] = colour(static_cast<uint32_t>(std::strtoul(rgb.c_str(), nullptr, 16)));
        }
        return true;
    }

    // CURSOR id SHAPE, or with a drawing: CURSOR id SHAPE PIXELS w h HOTSPOT x y, then
    // PALETTE lines (a character and its RRGGBB) and w-character rows up to END;
    // characters outside the palette are transparent. The shape stands in where a
    // drawing cannot be shown.
    bool CursorDef() {
        int id;
        if (!Int(1, &id, "cursor id")) return false;
        int shape = toks_.size() > 2 ? CursorShape(toks_[2].text) : 0;
        if (!shape) return Fail("unknown cursor shape");
        // Stored before any drawing is read, so a cursor whose drawing turns out bad can still be
        // loaded by its shape.
        store_->cursors[id] = shape;
        if (toks_.size() <= 3) return true;
        win::CursorImage image;
        // A drawing needs all nine words, tokens 0 to 8, on the first line; fewer are refused
        // before the later ones are looked at.
        if (toks_.size() < 9 || !Is(toks_[3].text, "PIXELS") || !Int(4, &image.width, "width") ||
            !Int(5, &image.height, "height") || !Is(toks_[6].text, "HOTSPOT") || !Int(7, &image.hotX, "hot spot x") ||
            !Int(8, &image.hotY, "hot spot y"))
            return Fail("expected PIXELS w h HOTSPOT x y");
        // The hot spot is a pixel of the drawing counted from 0, so a cursor 32 wide takes 0 to
        // 31. Sizes go up to 64 each way.
        if (image.width <= 0 || image.height <= 0 || image.width > 64 || image.height > 64 || image.hotX < 0 ||
            image.hotY < 0 || image.hotX >= image.width || image.hotY >= image.height)
            return Fail("cursor size or hot spot out of range");
        std::map<char, uint32_t> palette;
        std::vector<std::string> rows;
        while (Next()) {
            if (Is(toks_[0].text, "END")) {
                --depth_;
                if (static_cast<int>(rows.size()) != image.height) return Fail("cursor rows do not match its height");
                for (const std::string& row : rows) {
                    if (static_cast<int>(row.size()) != image.width) return Fail("cursor row of the wrong width");
                    for (char c : row) {
                        auto it = palette.find(c);
                        // Pixels are appended row by row, which puts (x, y) at y * width + x: (3,
                        // 2) of a cursor 32 wide is entry 67. A value of 0 has alpha 0 and is
                        // therefore transparent.
                        image.argb.push_back(it == palette.end() ? 0u : it->second);
                    }
                }
                store_->cursorImages[id] = image;
                return true;
            }
            if (Is(toks_[0].text, "PALETTE")) {
                // The top byte makes the colour opaque: FF8000 becomes 0xFFFF8000.
                if (!PaletteLine(&palette, [](uint32_t v) { return 0xFF000000u | v; })) return false;
                continue;
            }
            if (!toks_[0].quoted) return Fail("expected a pixel row");
            rows.push_back(toks_[0].text);
        }
        return Fail("CURSOR without END");
    }

    // Used only as the start of the error messages.
    std::string name_;
    Store* store_;
    std::vector<std::string>* errors_;
    std::vector<std::string> lines_;
    // The index of the next line to read, which is also the number, from 1, of the line in toks_.
    size_t line_ = 0;
    // The words of the current line only; every Next overwrites them, along with whatever still
    // refers to them.
    std::vector<Token> toks_;
    int depth_ = 0;  // open blocks of the definition being read
};

// Parses the compiled .rc files into the program's store at the first request. The caller must
// hold Mutex(), which keeps two threads from loading at the same time.
void EnsureLoaded() {
    Store& s = S();
    if (s.loaded) return;
    // Set before the parsing, and not taken back on errors: the files are read once, and a bad
    // definition stays missing without being tried again.
    s.loaded = true;
    for (int i = 0; i < kResourceFileCount; ++i) {
        std::string name = kResourceFiles[i].name;
        // The length test keeps size() - 3 from wrapping below zero on short names. Other files,
        // such as bitmaps, are passed over here and found by name when a BITMAP statement asks for
        // them.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".rc") != 0) continue;
        // Built from pointer and size, so the data needs no zero at its end.
        std::string text(reinterpret_cast<const char*>(kResourceFiles[i].data), kResourceFiles[i].size);
        Parser p(name, text, &s, &s.errors);
        // The result is not needed, as the messages collect in the store for ResourceErrors. All
        // files share one store, so a dialog id used in two of them is noticed as well.
        p.Run();
    }
}

// Makes new menu handles from the nodes at every call, so changes to one loaded menu do not show
// in the next. The outermost call makes a menu bar and the nested ones make pop-ups.
HMENU BuildMenu(const std::vector<MenuNode>& nodes, bool popup) {
    HMENU m = popup ? CreatePopupMenu() : CreateMenu();
    for (const MenuNode& n : nodes) {
        if (n.separator) AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        else if (n.popup) AppendMenu(m, MF_POPUP | n.flags, reinterpret_cast<uintptr_t>(BuildMenu(n.children, true)), n.text.c_str());
        else AppendMenu(m, MF_STRING | n.flags, static_cast<uintptr_t>(n.id), n.text.c_str());
    }
    return m;
}

}  // namespace

// The reference stays usable after the lock is gone because this list is written only during the
// one load; texts parsed later report into the caller's list.
const std::vector<std::string>& ResourceErrors() {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    return S().errors;
}

std::vector<int> DialogResourceIds() {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    std::vector<int> ids;
    // The map is sorted, so the ids come out in ascending order.
    for (auto& [id, t] : S().dialogs) ids.push_back(id);
    return ids;
}

bool LoadDialogResource(int id, DialogTemplate* out) {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    auto it = S().dialogs.find(id);
    if (it == S().dialogs.end()) return false;
    // The caller gets a copy it may change. With a null `out` the call only tells whether the
    // dialog exists.
    if (out) *out = it->second;
    return true;
}

bool ParseResourceText(const std::string& name, const std::string& text, std::vector<std::string>* errors) {
    std::lock_guard<std::mutex> lock(Mutex());
    // The compiled files go first, so the new text is judged against them: its menus, accelerators
    // and bitmaps replace theirs, and a dialog id they already use is refused.
    EnsureLoaded();
    std::vector<std::string> local;
    // Without a list from the caller the messages go to a local one and are dropped; the result
    // still tells of a failed statement.
    Parser p(name, text, &S(), errors ? errors : &local);
    return p.Run();
}

HMENU LoadMenuResource(int id) {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    auto it = S().menus.find(id);
    if (it == S().menus.end()) return nullptr;
    // Each call gives the caller a menu of its own, in contrast to accelerators and bitmaps, which
    // are shared.
    return BuildMenu(it->second, false);
}

HMENU LoadNamedMenuResource(const std::string& name) {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    auto it = S().namedMenus.find(name);
    if (it == S().namedMenus.end()) return nullptr;
    return BuildMenu(it->second, false);
}

HACCEL LoadAcceleratorResource(int id) {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    Store& s = S();
    auto t = s.accelTables.find(id);
    // Later calls get the same handle. The store keeps it and destroys it when the id is
    // redefined, so it is not the caller's to destroy.
    if (t != s.accelTables.end()) return t->second;
    auto it = s.accels.find(id);
    if (it == s.accels.end()) return nullptr;
    HACCEL a = CreateAcceleratorTable(it->second.data(), static_cast<int>(it->second.size()));
    s.accelTables[id] = a;
    return a;
}

// Converts the stored image at the first request and returns the same bitmap from then on. The
// store owns it, so callers share it and must not delete it; null when the id is unknown.
gfx::HBITMAP LoadResBitmap(int id) {
    std::lock_guard<std::mutex> lock(Mutex());
    EnsureLoaded();
    Store& s = S();
    auto l = s.loadedBitmaps.find(id);
    if (l != s.loadedBitmaps.end()) return l->second.get();
    auto it = s.bitmaps.find(id);
    if (it == s.bitmaps.end()) return nullptr;
    auto bmp = std::make_unique<gfx::Bitmap>();
    bmp->surface = gfx::SurfaceFromDib(it->second);
    // Taken before the move, which empties `bmp`; the object itself stays where it is.
    gfx::HBITMAP h = bmp.get();
    s.loadedBitmaps[id] = std::move(bmp);
    return h;
}

// Registers the cursor under its resource id and then loads it by that id. A drawing alone is not
// enough: the shape entry decides whether the id exists.
HCURSOR LoadCursorResource(int id) {
    int shape = 0;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        EnsureLoaded();
        auto it = S().cursors.find(id);
        if (it == S().cursors.end()) return nullptr;
        shape = it->second;
        auto image = S().cursorImages.find(id);
        // Done under the lock, since the image is a reference into the store. The shape is copied
        // out instead, so that the last two calls run without the lock.
        if (image != S().cursorImages.end()) RegisterCursorImage(id, image->second);
    }
    RegisterCursorShape(id, shape);
    return LoadCursor(id);
}

HWND CreateDialogParam(int id, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    // Works on a copy and lets go of the lock before the dialog is made. Its procedure may load
    // menus or bitmaps as it starts, and those loaders take the same lock.
    if (!LoadDialogResource(id, &t)) return nullptr;
    return CreateDialogIndirectParam(t, owner, proc, param);
}

intptr_t DialogBoxParam(int id, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    // -1 tells a missing template apart from the result of a dialog that ran, as in the Windows
    // call of this name.
    if (!LoadDialogResource(id, &t)) return -1;
    return DialogBoxIndirectParam(t, owner, proc, param);
}

// Resource modules of loaded libraries, each a set of its own (never destroyed).
namespace {
// The module stores by name, guarded by Mutex() like the program's own. A name may map to null
// when its registration failed, so lookups test the pointer too.
std::map<std::string, Store*>& Modules() {
    static auto* m = new std::map<std::string, Store*>;
    return *m;
}
}  // namespace

// Parses a module's text into a store of its own and keeps it only if every statement succeeded,
// where the program's store keeps the good parts of a faulty text. Bitmap files named in the text
// are still looked up among the program's compiled files.
bool RegisterResourceModule(const std::string& module, const std::string& text, std::vector<std::string>* errors) {
    std::lock_guard<std::mutex> lock(Mutex());
    // A reference to the map's slot, which is created as null for a new name and filled in at the
    // end.
    Store*& store = Modules()[module];
    // A module already registered keeps its first definitions; the new text is not read.
    if (store) return true;
    auto* fresh = new Store;
    fresh->loaded = true;
    std::vector<std::string> local;
    Parser p(module, text, fresh, errors ? errors : &local);
    if (!p.Run()) {
        // The slot remains null, so the same name can be registered again with a corrected text.
        delete fresh;
        return false;
    }
    store = fresh;
    return true;
}

// Needs no EnsureLoaded: a module is filled when it is registered. An unknown module, a failed one
// and an unknown id all give false.
bool LoadModuleDialog(const std::string& module, int id, DialogTemplate* out) {
    std::lock_guard<std::mutex> lock(Mutex());
    auto m = Modules().find(module);
    if (m == Modules().end() || !m->second) return false;
    auto it = m->second->dialogs.find(id);
    if (it == m->second->dialogs.end()) return false;
    if (out) *out = it->second;
    return true;
}

gfx::HBITMAP LoadModuleBitmap(const std::string& module, int id) {
    std::lock_guard<std::mutex> lock(Mutex());
    auto m = Modules().find(module);
    if (m == Modules().end() || !m->second) return nullptr;
    Store& s = *m->second;
    // The cache belongs to the module, so bitmap 5 of one module is not mistaken for bitmap 5 of
    // another. As with LoadResBitmap, the store keeps ownership.
    auto l = s.loadedBitmaps.find(id);
    if (l != s.loadedBitmaps.end()) return l->second.get();
    auto it = s.bitmaps.find(id);
    if (it == s.bitmaps.end()) return nullptr;
    auto bmp = std::make_unique<gfx::Bitmap>();
    bmp->surface = gfx::SurfaceFromDib(it->second);
    gfx::HBITMAP h = bmp.get();
    s.loadedBitmaps[id] = std::move(bmp);
    return h;
}

HMENU LoadModuleMenu(const std::string& module, int id) {
    std::lock_guard<std::mutex> lock(Mutex());
    auto m = Modules().find(module);
    if (m == Modules().end() || !m->second) return nullptr;
    auto it = m->second->menus.find(id);
    if (it == m->second->menus.end()) return nullptr;
    // A new menu for each call, built as a menu bar like those of the program.
    return BuildMenu(it->second, false);
}

}  // namespace plat::res
