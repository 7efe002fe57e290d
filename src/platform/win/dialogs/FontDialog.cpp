// The font chooser over fontconfig's list of installed families: a family list,
// a pixel size, bold and italic, and a sample drawn in the chosen font.
#include "platform/win/dialogs/FontconfigApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "platform/gfx/DC.h"
#include "platform/win/dialogs/CommonDialogs.h"

namespace plat::win {

namespace {

// Lets the user edit a LOGFONT in a modal dialog with a live sample. ChooseFont collects the
// family names, builds the template and passes a CfState through the init parameter; FontProc
// keeps that pointer in DWLP_USER. List box positions are indexes into families, so the two must
// keep the same order. FromControls turns the current controls into a font for both the sample and
// OK, and the caller's font changes only after OK.
struct CfState {
    gfx::LOGFONT lf;
    std::vector<std::string> families;
};

gfx::LOGFONT FromControls(HWND dlg, const CfState& st) {
    // Starts from the stored font, so fields without a control, and a face with no list selection,
    // carry through unchanged.
    gfx::LOGFONT lf = st.lf;
    const LRESULT sel = SendDlgItemMessage(dlg, kCfFace, LB_GETCURSEL, 0, 0);
    if (sel >= 0 && static_cast<size_t>(sel) < st.families.size())
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", st.families[static_cast<size_t>(sel)].c_str());
    const int size = std::atoi(GetDlgItemString(dlg, kCfSize).c_str());
    // Empty text makes atoi return 0, so the stored height stays in force while the user retypes
    // the size.
    if (size > 0) lf.lfHeight = size;
    // Only two weights come back: a font that arrives with 600 shows as bold and leaves with 700.
    lf.lfWeight = IsDlgButtonChecked(dlg, kCfBold) ? 700 : 400;
    lf.lfItalic = IsDlgButtonChecked(dlg, kCfItalic) ? 1 : 0;
    return lf;
}

intptr_t FontProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // Null until WM_INITDIALOG stores the pointer, which is why WM_DRAWITEM tests it.
    auto* st = reinterpret_cast<CfState*>(GetWindowLongPtr(dlg, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowLongPtr(dlg, DWLP_USER, l);
            st = reinterpret_cast<CfState*>(l);
            int current = -1;
            for (size_t i = 0; i < st->families.size(); ++i) {
                SendDlgItemMessage(dlg, kCfFace, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(st->families[i].c_str()));
                // Ignores case, and the first match wins; without a match the first entry is
                // selected below.
                if (current < 0 && strcasecmp(st->families[i].c_str(), st->lf.lfFaceName) == 0) current = static_cast<int>(i);
            }
            SendDlgItemMessage(dlg, kCfFace, LB_SETCURSEL, static_cast<WPARAM>(current < 0 ? 0 : current), 0);
            // A negative height is shown without its sign and zero becomes 16: -13 appears as 13.
            const int32_t h = st->lf.lfHeight < 0 ? -st->lf.lfHeight : st->lf.lfHeight;
            SetDlgItemText(dlg, kCfSize, std::to_string(h > 0 ? h : 16).c_str());
            CheckDlgButton(dlg, kCfBold, st->lf.lfWeight >= 600 ? 1 : 0);
            CheckDlgButton(dlg, kCfItalic, st->lf.lfItalic ? 1 : 0);
            return 1;
        }
        case WM_COMMAND: {
            const int id = LOWORD(w);
            if (id == IDOK) {
                st->lf = FromControls(dlg, *st);
                EndDialog(dlg, IDOK);
                return 1;
            }
            if (id == IDCANCEL) {
                EndDialog(dlg, IDCANCEL);
                return 1;
            }
            // Any notification from these four controls repaints the sample, which rereads them
            // all, so no separate change tracking is needed.
            if (id == kCfFace || id == kCfSize || id == kCfBold || id == kCfItalic)
                InvalidateRect(GetDlgItem(dlg, kCfSample), nullptr, true);
            return 0;
        }
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            if (!di || static_cast<int>(di->CtlID) != kCfSample || !st) return 0;
            gfx::LOGFONT lf = FromControls(dlg, *st);
            gfx::HFONT f = gfx::CreateFontIndirect(&lf);
            gfx::HBRUSH white = gfx::CreateSolidBrush(gfx::RGB(255, 255, 255));
            di->hDC->FillRect(&di->rcItem, white);
            // FillRect takes the brush as an argument and does not leave it selected, so it can go
            // at once.
            gfx::DeleteObject(white);
            gfx::HFONT old = f ? di->hDC->SelectObject(f) : nullptr;
            di->hDC->SetBkMode(gfx::TRANSPARENT);
            di->hDC->SetTextColor(0);
            RECT r = di->rcItem;
            di->hDC->DrawText("AaBbYyZz 01:23:45", -1, &r, gfx::DT_CENTER | gfx::DT_VCENTER | gfx::DT_SINGLELINE);
            // The old font goes back first, because a font should not be deleted while a device
            // context still has it selected.
            if (old) di->hDC->SelectObject(old);
            if (f) gfx::DeleteObject(f);
            return 1;
        }
        default: return 0;
    }
}

}  // namespace

// Returns the names sorted and without duplicates, or an empty list when no configuration can be
// loaded.
std::vector<std::string> InstalledFontFamilies() {
    std::vector<std::string> out;
    // A configuration of our own for the listing, freed with it: the library's
    // default configuration would stay allocated for the rest of the run.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    // The pattern is empty and so matches every font; the object set limits the answer to family
    // names.
    FcFontSet* set = pattern && os ? FcFontList(config, pattern, os) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            // The string belongs to the pattern, so it is copied into out before the set is
            // destroyed.
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                out.emplace_back(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(set);
    }
    if (os) FcObjectSetDestroy(os);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // unique removes only neighbouring duplicates, so the sort must come first. Several styles of
    // one family would otherwise repeat its name.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Returns false for a null font, a cancel or any result other than IDOK, and then leaves *font as
// it was.
bool ChooseFont(HWND owner, gfx::LOGFONT* font) {
    if (!font) return false;
    CfState st;
    st.lf = *font;
    st.families = InstalledFontFamilies();
    // The face names the program stores stay choosable even when no such family is installed.
    for (const char* f : {"Arial", "Courier New", "Times New Roman"})
        if (std::find(st.families.begin(), st.families.end(), f) == st.families.end()) st.families.push_back(f);
    if (font->lfFaceName[0] &&
        std::find(st.families.begin(), st.families.end(), std::string(font->lfFaceName)) == st.families.end())
        st.families.push_back(font->lfFaceName);
    // The names added above sit at the end, so the list is sorted again. This must happen before
    // the dialog opens, since selections are stored as positions.
    std::sort(st.families.begin(), st.families.end());
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.caption = "Font";
    t.cx = 230;
    t.cy = 150;
    t.items.push_back(MakeDialogItem("Static", -1, "&Font:", SS_LEFT, 7, 5, 100, 8));
    // Leaves out LBS_SORT: the box must keep the order of families for its indexes to hold.
    t.items.push_back(MakeDialogItem("ListBox", kCfFace, "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 7, 15, 140, 82));
    t.items.push_back(MakeDialogItem("Static", -1, "&Size (pixels):", SS_LEFT, 155, 5, 68, 8));
    // ES_NUMBER limits typing to digits, so a negative height cannot be typed.
    t.items.push_back(MakeDialogItem(WC_EDIT, kCfSize, "", ES_NUMBER | WS_TABSTOP | WS_GROUP, 155, 15, 40, 12, WS_EX_CLIENTEDGE));
    t.items.push_back(MakeDialogItem("Button", kCfBold, "&Bold", BS_AUTOCHECKBOX | WS_TABSTOP, 155, 34, 60, 10));
    t.items.push_back(MakeDialogItem("Button", kCfItalic, "&Italic", BS_AUTOCHECKBOX | WS_TABSTOP, 155, 48, 60, 10));
    t.items.push_back(MakeDialogItem("Static", kCfSample, "", SS_OWNERDRAW | SS_SUNKEN, 7, 102, 216, 26));
    t.items.push_back(MakeDialogItem("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 119, 132, 50, 14));
    t.items.push_back(MakeDialogItem("Button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 173, 132, 50, 14));
    // st can live on the stack because this call returns only once the dialog has closed.
    if (DialogBoxIndirectParam(t, owner, &FontProc, reinterpret_cast<LPARAM>(&st)) != IDOK) return false;
    *font = st.lf;
    return true;
}

}  // namespace plat::win
