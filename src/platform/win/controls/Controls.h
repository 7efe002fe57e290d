// The standard controls beyond Static and Button: edit, list box, combo box,
// report list view with its header, scroll bar, trackbar, progress bar and
// tooltip; their class names, styles, messages, notifications and records,
// numbered as on Windows. The internal clipboard of the edit controls lives here too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"

namespace plat::win {

// ---- Class names ----
constexpr const char* WC_EDIT = "Edit";
constexpr const char* WC_LISTBOX = "ListBox";
constexpr const char* WC_COMBOBOX = "ComboBox";
constexpr const char* WC_COMBOLBOX = "ComboLBox";  // the drop-down list of a combo box
constexpr const char* WC_SCROLLBAR = "ScrollBar";
constexpr const char* WC_LISTVIEW = "SysListView32";
constexpr const char* WC_HEADER = "SysHeader32";
constexpr const char* WC_TRACKBAR = "msctls_trackbar32";
constexpr const char* WC_PROGRESS = "msctls_progress32";
constexpr const char* WC_TOOLTIPS = "tooltips_class32";

// ---- Images of statics (SS_BITMAP, SS_ICON) and buttons (BS_BITMAP, BS_ICON) ----
// The image is a gfx::HBITMAP; icons are drawn with magenta (RGB 255, 0, 255) transparent.
constexpr UINT STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
constexpr WPARAM IMAGE_BITMAP = 0, IMAGE_ICON = 1;
constexpr gfx::COLORREF kIconTransparent = 0x00FF00FF;
// Draws a control image centred in r (icons and bitmaps in BS_ICON/SS_ICON controls keyed).
void DrawControlImage(HDC dc, void* image, const RECT& r, bool icon, bool enabled);

// ---- Common notification header (WM_NOTIFY's lParam) ----
struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    int32_t code;
};

// ---- Edit ----
constexpr uint32_t ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_UPPERCASE = 0x8,
                   ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80,
                   ES_NOHIDESEL = 0x100, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETRECT = 0x00B2, EM_SCROLL = 0x00B5,
               EM_LINESCROLL = 0x00B6, EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8, EM_SETMODIFY = 0x00B9,
               EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB, EM_LINELENGTH = 0x00C1, EM_REPLACESEL = 0x00C2,
               EM_GETLINE = 0x00C4, EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6,
               EM_UNDO = 0x00C7, EM_LINEFROMCHAR = 0x00C9, EM_GETFIRSTVISIBLELINE = 0x00CE,
               EM_SETREADONLY = 0x00CF, EM_SETMARGINS = 0x00D3, EM_GETMARGINS = 0x00D4, EM_GETLIMITTEXT = 0x00D5,
               EM_POSFROMCHAR = 0x00D6,
               EM_CHARFROMPOS = 0x00D7;
// EM_SETMARGINS: which margins wParam sets; lParam holds left (low word) and right (high word).
constexpr uint32_t EC_LEFTMARGIN = 0x1, EC_RIGHTMARGIN = 0x2;
constexpr uint16_t EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
                   EN_ERRSPACE = 0x0500, EN_MAXTEXT = 0x0501, EN_HSCROLL = 0x0601, EN_VSCROLL = 0x0602;

// ---- List box ----
constexpr uint32_t LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_NOREDRAW = 0x4, LBS_MULTIPLESEL = 0x8,
                   LBS_OWNERDRAWFIXED = 0x10, LBS_OWNERDRAWVARIABLE = 0x20, LBS_HASSTRINGS = 0x40,
                   LBS_USETABSTOPS = 0x80, LBS_NOINTEGRALHEIGHT = 0x100, LBS_WANTKEYBOARDINPUT = 0x400,
                   LBS_EXTENDEDSEL = 0x800, LBS_NOSEL = 0x4000, LBS_STANDARD = 0xA00003;
constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
               LB_SELITEMRANGEEX = 0x0183, LB_RESETCONTENT = 0x0184, LB_SETSEL = 0x0185, LB_SETCURSEL = 0x0186,
               LB_GETSEL = 0x0187, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A,
               LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C, LB_GETTOPINDEX = 0x018E,
               LB_FINDSTRING = 0x018F, LB_GETSELCOUNT = 0x0190, LB_GETSELITEMS = 0x0191,
               LB_SETTABSTOPS = 0x0192, LB_SETTOPINDEX = 0x0197, LB_GETITEMRECT = 0x0198,
               LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A, LB_SELITEMRANGE = 0x019B,
               LB_SETANCHORINDEX = 0x019C, LB_GETANCHORINDEX = 0x019D, LB_SETCARETINDEX = 0x019E,
               LB_GETCARETINDEX = 0x019F, LB_SETITEMHEIGHT = 0x01A0, LB_GETITEMHEIGHT = 0x01A1,
               LB_FINDSTRINGEXACT = 0x01A2, LB_ITEMFROMPOINT = 0x01A9;
constexpr int LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
constexpr uint16_t LBN_ERRSPACE = 0xFFFE, LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4,
                   LBN_KILLFOCUS = 5;

// ---- Combo box ----
constexpr uint32_t CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
                   CBS_OWNERDRAWVARIABLE = 0x20, CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100,
                   CBS_HASSTRINGS = 0x200, CBS_NOINTEGRALHEIGHT = 0x400;
constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
               CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
               CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
               CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E,
               CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
               CB_GETDROPPEDCONTROLRECT = 0x0152, CB_SETITEMHEIGHT = 0x0153, CB_GETITEMHEIGHT = 0x0154,
               CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158, CB_GETDROPPEDWIDTH = 0x015F,
               CB_SETDROPPEDWIDTH = 0x0160;
constexpr int CB_OKAY = 0, CB_ERR = -1;
constexpr uint16_t CBN_ERRSPACE = 0xFFFF, CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4,
                   CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
                   CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
constexpr int kComboEditId = 1001;  // the edit field of a drop-down combo box

// Owner-drawn items of list and combo boxes.
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3;
struct MEASUREITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemWidth, itemHeight;
    uintptr_t itemData;
};

// ---- Scroll bars ----
constexpr uint32_t SBS_HORZ = 0x0, SBS_VERT = 0x1;
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr UINT SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
               SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
               SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3,
               SBM_SETSCROLLINFO = 0x00E9, SBM_GETSCROLLINFO = 0x00EA;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = 0x17;
struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int32_t nMin = 0, nMax = 0;
    UINT nPage = 0;
    int32_t nPos = 0, nTrackPos = 0;
};
// Scroll-bar controls (SB_CTL); the standard bars of other windows are not drawn by
// this layer: windows that need one create a scroll-bar control.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, bool redraw);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw);
int GetScrollPos(HWND hwnd, int bar);
bool SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, bool redraw);
bool GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);

// ---- Trackbar ----
constexpr uint32_t TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_HORZ = 0x0, TBS_TOP = 0x4, TBS_BOTTOM = 0x0,
                   TBS_LEFT = 0x4, TBS_RIGHT = 0x0, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10, TBS_ENABLESELRANGE = 0x20,
                   TBS_FIXEDLENGTH = 0x40, TBS_NOTHUMB = 0x80;
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_SETTIC = WM_USER + 4, TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6,
               TBM_SETRANGEMIN = WM_USER + 7, TBM_SETRANGEMAX = WM_USER + 8, TBM_CLEARTICS = WM_USER + 9,
               TBM_SETTICFREQ = WM_USER + 20, TBM_SETPAGESIZE = WM_USER + 21, TBM_GETPAGESIZE = WM_USER + 22,
               TBM_SETLINESIZE = WM_USER + 23, TBM_GETLINESIZE = WM_USER + 24, TBM_GETCHANNELRECT = WM_USER + 26,
               TBM_SETTHUMBLENGTH = WM_USER + 27, TBM_GETTHUMBLENGTH = WM_USER + 28;
// Here a trackbar's thumb length is its extent along the bar (10 pixels until set;
// kept within the track), and its channel rectangle (lParam a RECT*) the track the
// thumb moves in: the thumb's centre runs from channel start + length / 2 to
// channel end - length / 2.
constexpr UINT TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// ---- Progress bar ----
constexpr uint32_t PBS_SMOOTH = 0x1, PBS_VERTICAL = 0x4;
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_DELTAPOS = WM_USER + 3,
               PBM_SETSTEP = WM_USER + 4, PBM_STEPIT = WM_USER + 5, PBM_SETRANGE32 = WM_USER + 6,
               PBM_GETRANGE = WM_USER + 7, PBM_GETPOS = WM_USER + 8, PBM_SETBARCOLOR = WM_USER + 9;

// ---- Header ----
constexpr UINT HDM_GETITEMCOUNT = 0x1200, HDM_INSERTITEM = 0x1201, HDM_DELETEITEM = 0x1202,
               HDM_GETITEM = 0x1203, HDM_SETITEM = 0x1204, HDM_HITTEST = 0x1206, HDM_GETITEMRECT = 0x1207;
constexpr int32_t HDN_ITEMCLICK = -302, HDN_ENDTRACK = -306, HDN_BEGINTRACK = -306 + 0, HDN_TRACK = -308;
constexpr UINT HDI_WIDTH = 0x1, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_LPARAM = 0x8;
constexpr int HDF_LEFT = 0, HDF_RIGHT = 1, HDF_CENTER = 2, HDF_SORTUP = 0x400, HDF_SORTDOWN = 0x200;
struct HDITEM {
    UINT mask = 0;
    int32_t cxy = 0;
    std::string text;
    int fmt = 0;
    LPARAM lParam = 0;
};
struct NMHEADER {
    NMHDR hdr;
    int iItem;
    int iButton;
    const HDITEM* pitem;
};

// ---- List view (report style) ----
constexpr uint32_t LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
                   LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_SORTASCENDING = 0x10,
                   LVS_SORTDESCENDING = 0x20, LVS_EDITLABELS = 0x200, LVS_OWNERDRAWFIXED = 0x400,
                   LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
constexpr uint32_t LVS_EX_GRIDLINES = 0x1, LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20,
                   LVS_EX_LABELTIP = 0x4000;
// With LVS_EX_LABELTIP a cell whose text does not fit its column shows the whole text
// in a tip over the cell while the pointer rests on it.
// With LVS_EX_CHECKBOXES each row's state image is its check box: 1 unchecked, 2
// checked (a click on the box turns it and notifies LVN_ITEMCHANGED).
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
constexpr UINT LVM_FIRST = 0x1000, LVM_GETITEMCOUNT = 0x1004, LVM_DELETEITEM = 0x1008,
               LVM_DELETEALLITEMS = 0x1009, LVM_GETNEXTITEM = 0x100C, LVM_GETITEMRECT = 0x100E,
               LVM_HITTEST = 0x1012, LVM_ENSUREVISIBLE = 0x1013, LVM_GETCOLUMNWIDTH = 0x101D,
               LVM_SETCOLUMNWIDTH = 0x101E, LVM_GETHEADER = 0x101F, LVM_GETTOPINDEX = 0x1027,
               LVM_SETITEMSTATE = 0x102B, LVM_GETITEMSTATE = 0x102C, LVM_SORTITEMS = 0x1030,
               LVM_GETSELECTEDCOUNT = 0x1032, LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036,
               LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037, LVM_SUBITEMHITTEST = 0x1039, LVM_EDITLABEL = 0x1076,
               LVM_GETEDITCONTROL = 0x1018, LVM_GETCOLUMNCOUNT = 0x10F0, LVM_INSERTCOLUMN = 0x1061,
               LVM_SETITEMTEXT = 0x1074, LVM_GETITEMTEXT = 0x1073, LVM_INSERTITEM = 0x104D,
               LVM_GETITEMDATA = 0x10F1, LVM_SETITEMDATA = 0x10F2, LVM_GETCOUNTPERPAGE = 0x1028,
               LVM_GETTOOLTIPS = 0x104E;  // the label tip's tooltip control (null before the first tip)
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMLABEL = 0x4, LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x8,
               LVHT_BELOW = 0x10;
constexpr int32_t LVN_ITEMCHANGED = -101, LVN_BEGINLABELEDIT = -175, LVN_ENDLABELEDIT = -176,
                  LVN_COLUMNCLICK = -108, LVN_KEYDOWN = -155, NM_CLICK = -2, NM_DBLCLK = -3, NM_RCLICK = -5,
                  NM_SETFOCUS = -7, NM_KILLFOCUS = -8;
constexpr UINT LVIF_TEXT = 0x1, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
struct LVCOLUMN {
    std::string text;
    int32_t cx = 100;
    int fmt = LVCFMT_LEFT;
};
struct LVITEM {
    UINT mask = 0;
    int iItem = 0, iSubItem = 0;
    UINT state = 0, stateMask = 0;
    std::string text;
    LPARAM lParam = 0;
};
struct LVHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
    int iItem = -1, iSubItem = 0;
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem, iSubItem;
    UINT uNewState, uOldState, uChanged;
    POINT ptAction;
    LPARAM lParam;
};
struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
    bool hasText;  // the label edit ended with a text (false: cancelled)
};
struct NMLVKEYDOWN {
    NMHDR hdr;
    UINT wVKey;
};
// LVM_SORTITEMS: wParam is this context, lParam is the comparison callback.
using PFNLVCOMPARE = int (*)(LPARAM a, LPARAM b, LPARAM context);

// ---- Tooltip ----
constexpr UINT TTM_ACTIVATE = WM_USER + 1, TTM_SETDELAYTIME = WM_USER + 3, TTM_ADDTOOL = WM_USER + 4,
               TTM_DELTOOL = WM_USER + 5, TTM_RELAYEVENT = WM_USER + 7, TTM_GETTOOLCOUNT = WM_USER + 13,
               TTM_UPDATETIPTEXT = WM_USER + 12, TTM_POP = WM_USER + 28;
// The widest a tip may be, in pixels (lParam; -1 no limit, the default); a tip
// wider than that is broken into lines at word boundaries. Answers the old width.
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
// A tracking tool (TTF_TRACK) shows while TTM_TRACKACTIVATE (wParam 1, lParam the tool)
// has it on, at the screen point TTM_TRACKPOSITION gave (MAKELPARAM(x, y)), without
// delays; its text follows TTM_UPDATETIPTEXT at once.
constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17, TTM_TRACKPOSITION = WM_USER + 18;
constexpr uint32_t TTF_IDISHWND = 0x1, TTF_SUBCLASS = 0x10, TTF_TRACK = 0x20;
struct TOOLINFO {
    uint32_t uFlags = 0;
    HWND hwnd = nullptr;  // the window that holds the tool
    uintptr_t uId = 0;    // a window handle with TTF_IDISHWND, else an id with rect
    RECT rect{};
    std::string text;
};
// The delay before a tip shows, in milliseconds (TTM_SETDELAYTIME with 3: initial).
constexpr int TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
// The tooltip window of a tooltip control while a tip shows (else null).
HWND GetShownTooltip(HWND tooltip);

// ---- Internal clipboard (text) ----
void SetClipboardText(const std::string& text);
std::string GetClipboardText();
bool ClipboardHasText();

// ---- Tab control (TabControl.cpp) ----
// A row of tabs above a display area. A click on a tab asks the parent with
// TCN_SELCHANGING (non-zero keeps the old tab), selects it and sends TCN_SELCHANGE.
constexpr const char* WC_TABCONTROL = "SysTabControl32";
constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_DELETEALLITEMS = 0x1309, TCM_GETITEMRECT = 0x130A,
               TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_ADJUSTRECT = 0x1328, TCM_INSERTITEM = 0x133E,
               TCM_GETITEMTEXT = 0x133F;  // ours: copies the item's text to the std::string at lParam
constexpr int32_t TCN_SELCHANGE = -551, TCN_SELCHANGING = -552;
// TCM_INSERTITEM's lParam (only the text is kept).
struct TCITEM {
    std::string text;
};

// ---- Tree view (TreeView.cpp) ----
// A tree of items, each with a text, an image of the tree's image list (the owner
// keeps the list alive), a bold state and children. With TVS_HASBUTTONS an item
// that has children shows a box with "+" or "-" left of its image; TVS_HASLINES
// joins the items of a level by lines, and TVS_LINESATROOT gives the top level its
// buttons and lines too. Every expansion or collapse that changes an item (a click
// on its button, the arrow keys, a double click the parent leaves alone, or
// TVM_EXPAND) first asks the parent with TVN_ITEMEXPANDING (non-zero refuses it),
// so that the parent may fill the item's children then; TVN_ITEMEXPANDED follows.
// An item without children after that question stays closed. A double click sends
// NM_DBLCLK; when the parent answers 0 the item opens or closes.
constexpr const char* WC_TREEVIEW = "SysTreeView32";
constexpr uint32_t TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_SHOWSELALWAYS = 0x20;
struct TreeItemNode;
using HTREEITEM = TreeItemNode*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
constexpr UINT TVM_INSERTITEM = 0x1132, TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102, TVM_GETITEMRECT = 0x1104,
               TVM_GETCOUNT = 0x1105, TVM_SETIMAGELIST = 0x1109, TVM_GETNEXTITEM = 0x110A, TVM_SELECTITEM = 0x110B,
               TVM_GETITEM = 0x113E, TVM_SETITEM = 0x113F, TVM_HITTEST = 0x1111, TVM_ENSUREVISIBLE = 0x1114,
               TVM_GETVISIBLECOUNT = 0x1110;
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_CARET = 0x9;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_BOLD = 0x10, TVIS_EXPANDED = 0x20;
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEM = 0x6;
constexpr int32_t TVN_SELCHANGED = -451, TVN_ITEMEXPANDING = -454, TVN_ITEMEXPANDED = -455;
struct TVITEM {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0, stateMask = 0;
    std::string text;
    int iImage = 0, iSelectedImage = 0;
    int cChildren = 0;  // TVM_GETITEM: 1 when the item has children
    LPARAM lParam = 0;
};
struct TVINSERTSTRUCT {
    HTREEITEM hParent = nullptr;  // null or TVI_ROOT: a top-level item
    HTREEITEM hInsertAfter = nullptr;  // TVI_FIRST, TVI_LAST (null: last) or a sibling
    TVITEM item;
};
struct TVHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action;  // TVE_EXPAND or TVE_COLLAPSE for the expansion notifications
    TVITEM itemOld, itemNew;
    POINT ptDrag;
};

// Sends WM_NOTIFY to a control's parent; returns the parent's answer.
LRESULT SendNotify(HWND control, int32_t code, NMHDR* header);

// ---- Icons at a size and DrawState (DrawState.cpp) ----
// Icons are gfx::HBITMAPs with magenta transparent, as above.
using HICON = gfx::HBITMAP;
constexpr UINT LR_DEFAULTCOLOR = 0;
// A copy of the program's icon or bitmap resource `id` scaled to cx x cy (0 keeps
// that side's own size); the caller frees it with DeleteObject. Null when there is
// no such resource.
gfx::HBITMAP LoadImage(int id, WPARAM type, int32_t cx, int32_t cy, UINT flags);
constexpr UINT DST_TEXT = 0x1, DST_PREFIXTEXT = 0x2, DST_ICON = 0x3, DST_BITMAP = 0x4, DSS_NORMAL = 0,
               DSS_DISABLED = 0x20;
// Draws an icon, a bitmap (data: the HBITMAP) or a text (data: the characters,
// len their count, 0 up to the zero byte) at (x, y); cx, cy of 0 take the image's
// own size. Disabled: embossed in white and the shadow colour. Text goes in the
// DC's text colour and font, transparent; DST_PREFIXTEXT underlines after '&'.
bool DrawState(HDC dc, gfx::HBRUSH brush, void* unused, LPARAM data, WPARAM len, int32_t x, int32_t y, int32_t cx,
               int32_t cy, UINT flags);

}  // namespace plat::win
