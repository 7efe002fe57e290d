// The dialog skin: loading the pictures and style values, the built-in styles
// and the Skin operations.
#include "ui/controls/dialog/BK_DialogSkin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/controls/Controls.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Chooses the reader that Load calls for a table row and the map that receives the value, so a new
// kind needs a case in Load's switch, a map and an accessor.
enum class Kind { Rect, Color, Int, Font };

// One row of the built-in style table. The default is kept as text whatever the kind, written the
// way the skin file would write it: "0 0 50 25" for a rectangle in left, top, right, bottom order,
// "222 225 230" for a colour.
struct StyleKey {
    const char* key;
    Kind kind;
    const char* def;       // for a font: the style default
    const char* styleKey;  // for a font: the style key
};

// Every style value in reading order with its built-in default.
const StyleKey kStyleKeys[] = {
    {"dialog_bkgcolor", Kind::Color, "222 225 230", nullptr},
    {"button_subline_placement", Kind::Rect, "0 0 50 25", nullptr},
    {"button_default_placement", Kind::Rect, "50 0 100 25", nullptr},
    {"button_reset_placement", Kind::Rect, "50 25 100 45", nullptr},
    {"button_defaultsmall_placement", Kind::Rect, "0 25 50 45", nullptr},
    {"button_graph_placement", Kind::Rect, "0 45 100 64", nullptr},
    {"checkbox_blue_placement", Kind::Rect, "56 86 100 107", nullptr},
    {"checkbox_red_placement", Kind::Rect, "6 86 50 107", nullptr},
    {"checkbox_graph_placement", Kind::Rect, "56 111 100 132", nullptr},
    {"checkbox_subline_placement", Kind::Rect, "6 111 50 132", nullptr},
    {"radio_blue_placement", Kind::Rect, "4 136 50 156", nullptr},
    {"radio_graph_placement", Kind::Rect, "54 136 100 156", nullptr},
    {"button_setupa_placement", Kind::Rect, "0 628 33 648", nullptr},
    {"button_setupb_placement", Kind::Rect, "33 628 63 648", nullptr},
    {"button_setupc_placement", Kind::Rect, "63 628 93 648", nullptr},
    {"button_copy_placement", Kind::Rect, "41 304 67 324", nullptr},
    {"button_paste_placement", Kind::Rect, "69 304 95 324", nullptr},
    {"button_graphleft_placement", Kind::Rect, "44 651 60 665", nullptr},
    {"button_graphright_placement", Kind::Rect, "78 651 94 665", nullptr},
    {"button_default_margins", Kind::Rect, "10 0 10 0", nullptr},
    {"checkbox_blue_margins", Kind::Rect, "19 0 0 0", nullptr},
    {"checkbox_blue_textmargins", Kind::Rect, "19 0 0 0", nullptr},
    {"button_default_font", Kind::Font, "14 700 0 0", "button_default_fontstyle"},
    {"button_defaultsmall_font", Kind::Font, "14 700 0 0", "button_defaultsmall_fontstyle"},
    {"button_subline_textcolor", Kind::Color, "196 210 223", nullptr},
    {"button_subline_downtextcolor", Kind::Color, "255 255 255", nullptr},
    {"button_subline_distextcolor", Kind::Color, "80 96 124", nullptr},
    {"button_default_textcolor", Kind::Color, "125 138 152", nullptr},
    {"button_default_downtextcolor", Kind::Color, "255 255 255", nullptr},
    {"button_default_distextcolor", Kind::Color, "192 192 192", nullptr},
    {"button_graph_textcolor", Kind::Color, "166 185 218", nullptr},
    {"button_graph_downtextcolor", Kind::Color, "166 185 218", nullptr},
    {"button_graph_distextcolor", Kind::Color, "80 96 124", nullptr},
    {"button_default_focusstyle", Kind::Int, "12", nullptr},
    {"button_default_focusborder", Kind::Rect, "2 2 1 2", nullptr},
    {"button_default_focuswidth", Kind::Int, "1", nullptr},
    {"button_default_focussize", Kind::Rect, "10 5 0 0", nullptr},
    {"button_default_focuspen", Kind::Int, "0", nullptr},
    {"button_subline_focuscolor", Kind::Color, "239 239 243", nullptr},
    {"button_default_focuscolor", Kind::Color, "103 116 134", nullptr},
    {"button_graph_focuscolor", Kind::Color, "239 239 243", nullptr},
    {"edit_default_placement", Kind::Rect, "0 396 100 421", nullptr},
    {"edit_default_framemargins", Kind::Rect, "4 4 4 4", nullptr},
    {"edit_default_textcolor", Kind::Color, "0 0 0", nullptr},
    {"edit_default_bkgcolor", Kind::Color, "231 235 244", nullptr},
    {"edit_default_activebordercolor", Kind::Color, "255 0 0", nullptr},
    {"edit_default_levelcolor", Kind::Color, "114 113 131", nullptr},
    {"edit_default_levelbkgcolor", Kind::Color, "231 235 244", nullptr},
    {"edit_default_activeborderindent", Kind::Rect, "4 4 3 4", nullptr},
    {"edit_default_activeborderedge", Kind::Rect, "5 5 0 0", nullptr},
    {"edit_default_activeborderwidth", Kind::Int, "1", nullptr},
    {"edit_default_leveloffset", Kind::Int, "2", nullptr},
    {"edit_default_levelwidth", Kind::Int, "2", nullptr},
    {"frame_groupbox_placement", Kind::Rect, "0 421 100 471", nullptr},
    {"frame_graphbox_placement", Kind::Rect, "0 576 100 626", nullptr},
    {"frame_graphbox_interiorplacement", Kind::Rect, "50 600 51 601", nullptr},
    {"frame_options_placement", Kind::Rect, "0 471 100 501", nullptr},
    {"frame_options_interiorplacement", Kind::Rect, "50 471 51 501", nullptr},
    {"frame_subline_placement", Kind::Rect, "0 501 100 531", nullptr},
    {"frame_main_placement", Kind::Rect, "0 531 100 536", nullptr},
    {"frame_graph_placement", Kind::Rect, "0 536 100 576", nullptr},
    {"frame_graph_interiorplacement", Kind::Rect, "50 546 51 566", nullptr},
    {"frame_inset_placement", Kind::Rect, "75 682 100 707", nullptr},
    {"frame_hline_placement", Kind::Rect, "68 156 87 158", nullptr},
    {"frame_vline_placement", Kind::Rect, "66 156 68 180", nullptr},
    {"frame_groubox_margins", Kind::Rect, "5 20 5 5", nullptr},
    {"frame_options_margins", Kind::Rect, "2 1 2 2", nullptr},
    {"frame_main_margins", Kind::Rect, "2 1 2 1", nullptr},
    {"frame_graph_margins", Kind::Rect, "8 8 8 8", nullptr},
    {"frame_inset_margins", Kind::Rect, "5 5 5 5", nullptr},
    {"frame_groupbox_font", Kind::Font, "14 700 0 0", "frame_groupbox_fontstyle"},
    {"frame_groupbox_textcolor", Kind::Color, "80 96 124", nullptr},
    {"frame_groupboxactive_textcolor", Kind::Color, "6 13 39", nullptr},
    {"frame_subline_interiorcolor", Kind::Color, "75 84 110", nullptr},
    {"frame_graph_interiorcolor", Kind::Color, "5 7 12", nullptr},
    {"fader_big_bkgplacement", Kind::Rect, "0 156 40 326", nullptr},
    {"fader_big_defplacement", Kind::Rect, "0 327 18 364", nullptr},
    {"fader_big_thbplacement", Kind::Rect, "18 327 36 364", nullptr},
    {"fader_big_displacement", Kind::Rect, "36 327 54 364", nullptr},
    {"fader_small_bkgplacement", Kind::Rect, "41 156 66 266", nullptr},
    {"fader_small_defplacement", Kind::Rect, "0 366 13 397", nullptr},
    {"fader_small_thbplacement", Kind::Rect, "14 366 27 397", nullptr},
    {"fader_small_displacement", Kind::Rect, "28 366 41 397", nullptr},
    {"fader_hsmall_bkgplacement", Kind::Rect, "45 735 93 750", nullptr},
    {"fader_hsmall_defplacement", Kind::Rect, "44 755 75 768", nullptr},
    {"fader_hsmall_thbplacement", Kind::Rect, "44 769 75 782", nullptr},
    {"fader_hsmall_displacement", Kind::Rect, "44 782 75 795", nullptr},
    {"fader_hgraph_bkgplacement", Kind::Rect, "59 651 79 665", nullptr},
    {"fader_hgraph_thbplacement", Kind::Rect, "44 667 94 677", nullptr},
    {"fader_vgraph_bkgplacement", Kind::Rect, "44 694 58 714", nullptr},
    {"fader_vgraph_thbplacement", Kind::Rect, "60 679 70 729", nullptr},
    {"fader_big_margins", Kind::Rect, "62 10 43 10", nullptr},
    {"fader_small_margins", Kind::Rect, "0 10 0 10", nullptr},
    {"fader_hsmall_margins", Kind::Rect, "10 0 10 0", nullptr},
    {"fader_hgraph_margins", Kind::Rect, "10 0 10 0", nullptr},
    {"fader_vgraph_margins", Kind::Rect, "0 10 0 10", nullptr},
    {"fader_graph_thumbmargins", Kind::Rect, "2 2 2 2", nullptr},
    {"static_default_font", Kind::Font, "14 700 0 0", "static_default_fontstyle"},
    {"static_defaultsmall_font", Kind::Font, "12 0 0 0", "static_defaultsmall_fontstyle"},
    {"static_default_textcolor", Kind::Color, "105 115 145", nullptr},
    {"static_default_activetextcolor", Kind::Color, "6 13 39", nullptr},
    {"static_defaultsmall_textcolor", Kind::Color, "105 115 145", nullptr},
    {"combo_default_placement", Kind::Rect, "50 64 100 85", nullptr},
    {"combo_default_buttonplacement", Kind::Rect, "80 64 100 85", nullptr},
    {"combo_preset_placement", Kind::Rect, "0 64 50 85", nullptr},
    {"combo_preset_buttonplacement", Kind::Rect, "30 64 50 85", nullptr},
    {"combo_default_font", Kind::Font, "14 0 0 0", "combo_default_fontstyle"},
    {"combo_default_textcolor", Kind::Color, "74 79 105", nullptr},
    {"combo_default_seltextcolor", Kind::Color, "74 79 105", nullptr},
    {"combo_default_menucolor", Kind::Color, "243 244 248", nullptr},
    {"combo_default_menuselcolor", Kind::Color, "222 225 230", nullptr},
    {"knob_default_placement", Kind::Rect, "43 265 76 298", nullptr},
    {"peak_default_placement", Kind::Rect, "3 653 42 820", nullptr},
    {"peak_default_count", Kind::Int, "2", nullptr},
    {"peak_default_thickness", Kind::Int, "9", nullptr},
    {"peak_default_distance", Kind::Int, "20", nullptr},
    {"peak_default_offset", Kind::Int, "0", nullptr},
    {"peak_default_headbuffer", Kind::Int, "15", nullptr},
    {"peak_default_highpos", Kind::Int, "74", nullptr},
    {"peak_default_lowpos", Kind::Int, "167", nullptr},
    {"peak_default_highlevel", Kind::Int, "-10", nullptr},
    {"peak_default_lowlevel", Kind::Int, "-60", nullptr},
    {"peak_default_range", Kind::Int, "-60", nullptr},
    {"peak_default_maxthickness", Kind::Int, "5", nullptr},
    {"peak_default_maxgap", Kind::Int, "1", nullptr},
    {"peak_default_maxcolor", Kind::Color, "255 0 0", nullptr},
};

}  // namespace

// Checks a number format from the skin file before it is handed on as a printf-style format for
// one floating-point value. It walks the text and accepts only flags, width, precision and a float
// letter after a percent sign. "%.1f dB" passes; "%d", "%s", "%lf" and "%*f" fail, because the
// character after the optional parts is not one of fFeEgG.
bool IsValidEditFormat(const char* format) {
    // Null is refused before strlen can touch it. 19 characters plus the terminator make 20 bytes,
    // the longest text that gets through.
    if (!format || std::strlen(format) > 19) return false;
    int floats = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        // A doubled percent sign prints a literal one and takes no argument. Skipping its second
        // half here keeps "%%f" from being counted as a conversion.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        // The order flags, width, precision is the one printf requires. The loop over the flags
        // tests *p first because strchr also finds the terminating zero of its search string, and
        // without that test the scan would run past the end of the format.
        ++p;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        // The precision digits are optional, so "%.f" is accepted as well as "%.2f".
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        // The test of *p again guards against strchr matching the terminator, so a format ending
        // in a bare "%" or "%5" is refused. Any other letter ends the check at once, even when a
        // valid conversion came before it.
        if (*p && std::strchr("fFeEgG", *p)) ++floats;
        else return false;
        if (!*p) break;
    }
    // Text without a conversion counts 0 and "%f/%f" counts 2. Both fail, since exactly one value
    // is expected.
    return floats == 1;
}

// ---- CBK_SkinBase ----

void CBK_SkinBase::ReportMissing(const char* a, const char* b, const char* c, const char* d) {
    // snprintf cuts a longer message at 1199 characters and still terminates it, so long folder
    // names cannot overrun the buffer.
    char text[1200];
    std::snprintf(text, sizeof text, "%s%s%s%s", a, b, c, d);
    missingText = text;
    // The text is kept in missingText in either case; mode bit 0x08 only decides whether the user
    // also sees a message box, owned by the dialog when there is one.
    if (skinMode & 0x08) pw::MessageBox(dialog ? dialog->Handle() : nullptr, text, nullptr, pw::MB_OK);
}

// Binds the skin to a dialog and loads its eight pictures: s0 to s3 are the default file names of
// the style pictures, d0 to d3 those of the dialog's own pictures. Returns 1 on success, and 0
// without a dialog or when a picture that has a default name cannot be loaded.
int CBK_SkinBase::Open(const char* section, CBK_BeautyDialog* dlg, int mode, const char* fallback, const char* iniFile,
                       const char* folderName, const char* s0, const char* s1, const char* s2, const char* s3,
                       const char* d0, const char* d1, const char* d2, const char* d3) {
    // Leaving before the first assignment keeps the state of an earlier successful call intact.
    if (!dlg) return 0;
    dialog = dlg;
    skinMode = mode;
    // The names are copied into fixed buffers, so the caller's strings need not outlive the call.
    // Null turns into an empty string, and a name that is too long is cut to the buffer size.
    std::snprintf(sectionName, sizeof sectionName, "%s", section ? section : "");
    std::snprintf(folder, sizeof folder, "%s", folderName ? folderName : "");
    // Folder and file name are joined without adding a separator, so folderName must end with its
    // own. The copies made above have to come first, because both folder and sectionName are used
    // here. With a null or empty iniFile the call is skipped and no new skin file is set.
    if (iniFile && *iniFile) SetSkinFile((std::string(folder) + iniFile).c_str(), sectionName);
    // A slot whose name is empty this time is not loaded again, so without the release it would go
    // on showing the picture of an earlier call.
    for (CBK_DIB& b : styleBitmaps) b.Release();
    for (CBK_DIB& b : dialogBitmaps) b.Release();
    missingText.clear();
    // The position in this list ties a key to its default name and its slot: 0 to 3 go to
    // styleBitmaps, 4 to 7 to dialogBitmaps. Index 5, for example, is bitmap_dialog_pressed, takes
    // d1 and loads into dialogBitmaps[1].
    const char* keys[8] = {"bitmap_default",        "bitmap_pressed",        "bitmap_disabled",
                           "bitmap_highlighted",    "bitmap_dialog_default", "bitmap_dialog_pressed",
                           "bitmap_dialog_disabled", "bitmap_dialog_highlighted"};
    // Must stay in the same order as the keys above. Null entries are allowed and are treated as
    // empty names in the loop.
    const char* defaults[8] = {s0, s1, s2, s3, d0, d1, d2, d3};
    for (int i = 0; i < 8; ++i) {
        CBK_DIB* dib = i < 4 ? &styleBitmaps[i] : &dialogBitmaps[i - 4];
        const char* def = defaults[i] ? defaults[i] : "";
        char file[260];
        // Only the four style pictures pass the fallback on; the dialog's own pictures get an
        // empty one, as does a style picture when fallback is null.
        ReadString(file, def, keys[i], "", "", i < 4 && fallback ? fallback : "");
        // The full path is noted before the load is tried, so it can belong to a slot that stayed
        // empty. FindStyleBitmap therefore tests the slot as well as the path.
        loadedFrom[i] = std::string(folder) + file;
        const bool ok = *file && dib->Load(loadedFrom[i].c_str());
        // The default name decides whether a picture is required. A slot with an empty default may
        // fail to load and is simply left empty, while one with a default ends the call. The
        // dialog, the mode and the slots loaded before it remain set in that case.
        if (!ok && *def) {
            ReportMissing("Dialog bitmap missing: ", folder, def, "!");
            return 0;
        }
    }
    return 1;
}

// Maps a file name from the skin file to one of the eight pictures that Open has loaded; it loads
// nothing itself. The name is compared with the folder put in front and with case respected. The
// result points into this object, which keeps ownership, and is null for a null or unknown name.
CBK_DIB* CBK_SkinBase::FindStyleBitmap(const char* fileName) {
    if (!fileName) return nullptr;
    const std::string path = std::string(folder) + fileName;
    for (int i = 0; i < 8; ++i) {
        CBK_DIB* dib = i < 4 ? &styleBitmaps[i] : &dialogBitmaps[i - 4];
        // The path alone is not enough, since loadedFrom keeps its entry when a load fails or a
        // slot is released.
        if (!dib->IsEmpty() && loadedFrom[i] == path) return dib;
    }
    return nullptr;
}

// ---- CBK_DialogSkin: loading ----

int CBK_DialogSkin::Load(const char* section, CBK_BeautyDialog* dlg, int mode, const char* iniFile,
                         const char* folderName, const char* d0, const char* d1, const char* d2, const char* d3) {
    // The first three style pictures have default names and are therefore required; the fourth has
    // an empty one and may be absent. The pictures come first, and if they fail no style value is
    // read, so the maps keep what they held before.
    if (!Open(section, dlg, mode, kDialogSkinFallback, iniFile, folderName, "v8_style_default.bmp",
              "v8_style_default_down.bmp", "v8_style_default_dis.bmp", "", d0, d1, d2, d3))
        return 0;
    // Values are stored under the name of their key, which is also the name the Style methods ask
    // for. Loading again overwrites an entry instead of adding a second one.
    for (const StyleKey& k : kStyleKeys) {
        switch (k.kind) {
            case Kind::Rect: ReadRect(&rects[k.key], k.def, k.key, "", "", kDialogSkinFallback); break;
            case Kind::Color: ReadColor(&colors[k.key], k.def, k.key, "", "", kDialogSkinFallback); break;
            // The integer reader takes its default as a number, so the table text is converted
            // here, "-10" becoming -10. The other readers receive the text and parse it
            // themselves.
            case Kind::Int: ReadInt(&ints[k.key], std::atoi(k.def), k.key, "", "", kDialogSkinFallback); break;
            case Kind::Font:
                // A font is built from two keys, one for the face and one for the style text.
                // "button_default_font" starts from Arial with "14 700 0 0", and
                // "button_default_fontstyle" can replace the latter.
                ReadFont(&fonts[k.key], "Arial", k.def, k.key, k.styleKey, "", "", kDialogSkinFallback);
                // Set after ReadFont so that the skin's fonts end up antialiased whatever quality
                // the reader left in the structure.
                fonts[k.key].lfQuality = pg::ANTIALIASED_QUALITY;
                break;
        }
    }
    return 1;
}

// Looks a value up without creating an entry, which operator[] would do and a const method cannot.
// A misspelt key, a key of another kind or a call before Load yields an empty rectangle rather
// than an error.
RECT CBK_DialogSkin::Rect(const char* key) const {
    auto it = rects.find(key);
    return it == rects.end() ? RECT{} : it->second;
}
// An unknown key gives 0, which is black and cannot be told apart from a black set by the skin, as
// in "edit_default_textcolor" with its default "0 0 0".
COLORREF CBK_DialogSkin::Color(const char* key) const {
    auto it = colors.find(key);
    return it == colors.end() ? 0 : it->second;
}
// An unknown key gives 0, which is also a regular value: "peak_default_offset" and
// "button_default_focuspen" have it as their default.
int CBK_DialogSkin::Int(const char* key) const {
    auto it = ints.find(key);
    return it == ints.end() ? 0 : it->second;
}
// An unknown key gives a value-initialised LOGFONT with an empty face name. The font is returned
// by value, so a caller may alter its copy without touching the stored one.
LOGFONT CBK_DialogSkin::Font(const char* key) const {
    auto it = fonts.find(key);
    return it == fonts.end() ? LOGFONT{} : it->second;
}

// Hands the dialog its background colour only; the picture, its source rectangle and its mode are
// passed as null. Mode bit 0x01 turns the operation off, and 0 is returned then as it is for a
// null dialog.
int CBK_DialogSkin::ApplyToDialog(CBK_BeautyDialog* dlg, int flags) {
    if (!dlg || (skinMode & 0x01)) return 0;
    dlg->ApplySkin(flags, Color("dialog_bkgcolor"), nullptr, nullptr, nullptr);
    return 1;
}

// Dresses a frame drawn around an edit field by calling the frame directly, without a setup
// structure and without the skin file's keys for single controls. It obeys the same mode bit 0x01
// as ApplyToDialog.
int CBK_DialogSkin::SkinEditFrame(CBK_ColorFrame* frame) {
    if (!frame || (skinMode & 0x01)) return 0;
    frame->SetFrameStyle(0x50);
    // By default the frame is the strip 0 396 100 421 of the first style picture, 100 by 25
    // pixels, with margins of 4 on each side.
    const RECT r = Rect("edit_default_placement"), m = Rect("edit_default_framemargins");
    frame->SetFramePicture(&styleBitmaps[0], &r, m.left, m.top, m.right, m.bottom);
    return 1;
}

// ---- Built-in styles ----

int CBK_DialogSkin::StyleColorFrame(int style, ColorFrameSetup* r) {
    // Fills the setup for styles 1 to 11 by combining the four helpers below. Each helper sets the
    // fields of one part together with the mask bit announcing them, so a part that a style does
    // not use keeps what the caller's template put there.
    const CBK_DIB* pic = &styleBitmaps[0];
    // Font and colour share mask bit 0x100, so both have to be filled whenever the bit is set.
    auto caption = [&](COLORREF color) {
        r->mask |= 0x100;
        r->captionFont = Font("frame_groupbox_font");
        r->captionColor = color;
    };
    // Takes the names of two rectangles, the place in the picture and the margins of the border.
    // They are separate because styles 1 and 2 use different places with the same margins.
    auto frame = [&](const char* place, const char* margins) {
        r->mask |= 0x20;
        r->frame = pic;
        r->frameRect = Rect(place);
        r->frameMargins = Rect(margins);
        r->frameStyle |= 0x10;
    };
    // Fills the inside with a plain colour. It sets the same frameStyle bit 0x20 as the background
    // helper but its own mask bit, 0x40 instead of 0x10.
    auto interior = [&](COLORREF c) {
        r->mask |= 0x40 | 0x8;
        r->interiorColor = c;
        r->frameStyle |= 0x20;
    };
    // Fills the inside from a part of the picture; tile is passed through to tileFlags unchanged.
    auto background = [&](const char* place, int tile) {
        r->mask |= 0x10 | 0x8;
        r->background = pic;
        r->backgroundRect = Rect(place);
        r->tileFlags = tile;
        r->frameStyle |= 0x20;
    };
    // Set ahead of the switch for the known styles and taken back in the default branch.
    r->mask |= 0x8;
    switch (style) {
        case 1: frame("frame_groupbox_placement", "frame_groubox_margins"); interior(Color("dialog_bkgcolor")); caption(Color("frame_groupbox_textcolor")); break;
        case 2: frame("frame_graphbox_placement", "frame_groubox_margins"); interior(Color("frame_graph_interiorcolor")); caption(Color("frame_groupbox_textcolor")); break;
        // The background source is 50 471 51 501 by default, a column 1 pixel wide and 30 high
        // taken from within the frame strip 0 471 100 501, so both parts come from the same
        // artwork.
        case 3: background("frame_options_interiorplacement", 3); frame("frame_options_placement", "frame_options_margins"); break;
        case 4: background("frame_subline_placement", 3); break;
        case 5:
        case 6:
            // Styles 5 and 6 have a caption and no frame or fill. The caption height is the top
            // margin of the group box, 20 with the default "5 20 5 5", so it follows that margin
            // when a skin changes it. The two differ only in the caption colour.
            r->mask |= 0x80;
            r->captionHeight = Rect("frame_groubox_margins").top;
            caption(Color(style == 5 ? "frame_groupbox_textcolor" : "frame_groupboxactive_textcolor"));
            break;
        case 7: frame("frame_main_placement", "frame_main_margins"); interior(Color("dialog_bkgcolor")); break;
        case 8: frame("frame_graph_placement", "frame_graph_margins"); interior(Color("frame_graph_interiorcolor")); break;
        case 9: frame("frame_inset_placement", "frame_inset_margins"); interior(Color("frame_graph_interiorcolor")); break;
        // Styles 10 and 11 are thin separators without a frame. The default sources are 19 by 2
        // pixels for the horizontal line and 2 by 24 for the vertical one, each with its own tile
        // value.
        case 10: background("frame_hline_placement", 2); break;
        case 11: background("frame_vline_placement", 4); break;
        // An unknown style changes nothing but bit 0x8, which is cleared even when the caller's
        // mask had it.
        default: r->mask &= ~0x8; return 0;
    }
    return 1;
}

int CBK_DialogSkin::StyleStatic(int style, StaticSetup* r) {
    // Leaves before anything is written, so with an unknown style the setup stays exactly as the
    // caller's template and flags made it.
    if (style < 1 || style > 4) return 0;
    // The four styles are two independent choices: even numbers are small, 3 and 4 use the graph
    // colours. Style 4 thus gets the small font with button_graph_textcolor on
    // frame_graph_interiorcolor.
    const bool small = style == 2 || style == 4;
    const bool graph = style >= 3;
    r->mask |= 0x10 | 0x20 | 0x40 | 0x80;
    r->font = Font(small ? "static_defaultsmall_font" : "static_default_font");
    // The text height is a fixed number and does not follow the font key. A skin that enlarges the
    // font needs the control's own "_textheight" key as well.
    r->textHeight = small ? 10 : 11;
    // The graph colours have no small variant, so size plays no part in that branch.
    r->textColor = graph ? Color("button_graph_textcolor")
                         : Color(small ? "static_defaultsmall_textcolor" : "static_default_textcolor");
    r->color = Color(graph ? "frame_graph_interiorcolor" : "dialog_bkgcolor");
    r->activeColor = Color(graph ? "button_subline_downtextcolor" : "static_default_activetextcolor");
    return 1;
}

int CBK_DialogSkin::StyleUniButton(int style, UniButtonSetup* r) {
    // The index is the style number. Entry 0 is a placeholder that the range check keeps from
    // being used; a new style needs an entry here, a higher limit in that check and a look at the
    // switch below, whose default branch would otherwise take it.
    static const char* const kPlacements[19] = {nullptr,
                                                "button_subline_placement",
                                                "button_default_placement",
                                                "button_defaultsmall_placement",
                                                "button_reset_placement",
                                                "button_graph_placement",
                                                "checkbox_blue_placement",
                                                "checkbox_red_placement",
                                                "checkbox_graph_placement",
                                                "checkbox_subline_placement",
                                                "radio_blue_placement",
                                                "radio_graph_placement",
                                                "button_setupa_placement",
                                                "button_setupb_placement",
                                                "button_setupc_placement",
                                                "button_copy_placement",
                                                "button_paste_placement",
                                                "button_graphleft_placement",
                                                "button_graphright_placement"};
    if (style < 1 || style > 18) return 0;
    r->mask |= 0x10;
    // The three states share the one placement rectangle, so the default, pressed and disabled
    // pictures must have the same layout.
    r->normal = &styleBitmaps[0];
    r->pressed = &styleBitmaps[1];
    r->disabled = &styleBitmaps[2];
    r->placement = Rect(kPlacements[style]);
    // Sets the four text colours as a group. Hover always equals the normal colour; a null pressed
    // name falls back to the normal colour and a null disabled name to
    // button_default_distextcolor.
    auto colors3 = [&](const char* text, const char* down, const char* dis) {
        r->mask |= 0x40;
        r->textColor = Color(text);
        r->pressedColor = down ? Color(down) : r->textColor;
        r->hoverColor = r->textColor;
        r->disabledColor = dis ? Color(dis) : Color("button_default_distextcolor");
    };
    // Styles 12 to 18 skip this block: they get no font, slice or focus frame from the skin, only
    // their pictures and the style bits from the switch.
    if (style <= 11) {
        // Text buttons: end caps with a tiled middle, the focus frame of the skin.
        r->mask |= 0x8 | 0x20 | 0x2000;
        r->style |= 0x2 | 0x4000000 | 0x20000000;
        r->slice = Rect("button_default_margins");
        r->sliceMode = 1;
        r->font = Font("button_default_font");
        r->frameMode = Int("button_default_focusstyle");
        r->frameBorder = Rect("button_default_focusborder");
        r->frameWidth = Int("button_default_focuswidth");
        // The rectangle serves as a pair of numbers here: the default "10 5 0 0" gives 10 for X
        // and 5 for Y, and the last two are ignored.
        r->frameMarkX = Rect("button_default_focussize").left;
        r->frameMarkY = Rect("button_default_focussize").top;
        r->framePen = Int("button_default_focuspen");
        // The common focus colour. The switch has to come after it, because styles 1 and 5 put
        // their own colour in its place.
        r->frameColor = Color("button_default_focuscolor");
    }
    switch (style) {
        case 1:
            colors3("button_subline_textcolor", "button_subline_downtextcolor", "button_subline_distextcolor");
            r->frameColor = Color("button_subline_focuscolor");
            break;
        case 2:
        case 3:
        case 4:
            // Style 2 keeps the font set in the block above; 3 and 4 replace it with the small
            // button font.
            if (style != 2) r->font = Font("button_defaultsmall_font");
            colors3("button_default_textcolor", "button_default_downtextcolor", "button_default_distextcolor");
            break;
        case 5:
            colors3("button_graph_textcolor", "button_graph_downtextcolor", "button_graph_distextcolor");
            r->frameColor = Color("button_graph_focuscolor");
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11: {
            // Styles 6 to 11 are check and radio buttons. Only 10 and 11 are radio buttons, and 8
            // and 11 are the ones that use the graph text colours.
            const bool radio = style >= 10;
            const bool graph = style == 8 || style == 11;
            r->style |= 0x1 | 0x100000 | (radio ? 0x10 : 0);
            r->mask |= 0x80;
            // Replaces the button font set above, so that the label matches the static texts of
            // the dialog.
            r->font = Font("static_default_font");
            const RECT box = Rect(radio ? "radio_blue_placement" : "checkbox_blue_placement");
            // Styles 6 and 7 take the slice from the skin. The others derive the left cap from the
            // height of the box: the default check box 56 86 100 107 is 21 high and gives 19, the
            // radio button 4 136 50 156 is 20 high and gives 18.
            r->slice = (style == 6 || style == 7) ? Rect("checkbox_blue_margins") : RECT{box.Height() - 2, 0, 4, 0};
            r->textOffset = (style == 6 || style == 7 || style == 10) ? Rect("checkbox_blue_textmargins") : RECT{19, 0, 0, 0};
            // Adds a gap of 3 pixels between box and label to either source of the offset; 19
            // becomes 22 with the defaults.
            r->textOffset.left += 3;
            // The pressed name is left null here because the line after this choice sets that
            // colour for the whole group.
            if (style == 9) colors3("button_subline_textcolor", nullptr, "button_subline_distextcolor");
            else colors3(graph ? "button_graph_textcolor" : "button_default_textcolor", nullptr, nullptr);
            // Must follow colors3, which also writes pressedColor. It covers style 9 too, which
            // gets static_default_activetextcolor since it is not a graph style.
            r->pressedColor = Color(graph ? "button_graph_downtextcolor" : "static_default_activetextcolor");
            break;
        }
        case 12:
        case 13:
        case 14: r->style |= 0x01; break;
        case 15:
        case 16:
            // The exclusive or flips bit 0x02 rather than setting it: flags without the bit gain
            // it, and flags that carry it lose it. The result therefore depends on the caller's
            // flags being merged in before this method runs.
            r->style = (r->style ^ 0x02) | 0x08;
            r->xflags |= 0x02;
            break;
        default:
            // Reached by styles 17 and 18 only, since the range check has removed the rest. Bit
            // 0x02 is flipped in the same way as for 15 and 16.
            r->style = (r->style ^ 0x02) | 0x10004008;
            break;
    }
    return 1;
}

int CBK_DialogSkin::StyleFader(int style, FaderSetup* r) {
    // One fader style as names of rectangles. A null def means that the style has neither a
    // reference nor a disabled thumb; a null thumbMargins leaves the thumb rectangle as it was
    // read.
    struct F {
        int type;
        const char *margins, *bkg, *thb, *def, *dis, *thumbMargins;
    };
    // Row 0 is empty so that the style number can be used directly as the index.
    static const F kF[6] = {
        {},
        {1, "fader_big_margins", "fader_big_bkgplacement", "fader_big_thbplacement", "fader_big_defplacement", "fader_big_displacement", nullptr},
        {3, "fader_hsmall_margins", "fader_hsmall_bkgplacement", "fader_hsmall_thbplacement", "fader_hsmall_defplacement", "fader_hsmall_displacement", nullptr},
        {1, "fader_small_margins", "fader_small_bkgplacement", "fader_small_thbplacement", "fader_small_defplacement", "fader_small_displacement", nullptr},
        {3, "fader_hgraph_margins", "fader_hgraph_bkgplacement", "fader_hgraph_thbplacement", nullptr, nullptr, nullptr},
        {1, "fader_vgraph_margins", "fader_vgraph_bkgplacement", "fader_vgraph_thbplacement", nullptr, nullptr, "fader_graph_thumbmargins"}};
    if (style < 1 || style > 5) return 0;
    const F& f = kF[style];
    const CBK_DIB* pic = &styleBitmaps[0];
    // These four bits cover the slice, track, thumb and margins that the method fills for each of
    // its styles; the bits for the optional thumbs are added below.
    r->mask |= 0x8 | 0x40 | 0x80 | 0x400;
    r->sliceStyle = f.type;
    if (f.type == 3) {
        // Horizontal tracks are stretched to the window by their end caps.
        r->style |= 0x1 | 0x8000;
        // Only the top and bottom slices are set for the horizontal types, styles 2 and 4. The
        // other two keep the values they had.
        r->sliceB = r->sliceD = 8;
    } else if (style == 5) {
        // Style 5 is the vertical counterpart and slices left and right instead. Styles 1 and 3
        // get no slices here.
        r->style |= 0x8000;
        r->sliceA = r->sliceC = 6;
    }
    r->margins = Rect(f.margins);
    r->trackPicture = r->thumbPicture = pic;
    r->trackRect = Rect(f.bkg);
    r->thumbRect = Rect(f.thb);
    // The one test covers both optional thumbs, so a row that names def must name dis as well.
    // Styles 1 to 3 do; 4 and 5 have neither, and the fields stay as the template left them.
    if (f.def) {
        r->mask |= 0x100 | 0x200;
        r->referencePicture = pic;
        r->referenceRect = Rect(f.def);
        r->disabledPicture = pic;
        r->disabledRect = Rect(f.dis);
    }
    if (f.thumbMargins) {
        const RECT tm = Rect(f.thumbMargins);
        // Shrinks the source rectangle on its four sides. With the defaults for style 5, 60 679 70
        // 729 and margins of 2 become 62 681 68 727.
        r->thumbRect = RECT{r->thumbRect.left + tm.left, r->thumbRect.top + tm.top, r->thumbRect.right - tm.right,
                            r->thumbRect.bottom - tm.bottom};
    }
    return 1;
}

int CBK_DialogSkin::StyleEdit(int style, EditSetup* r) {
    // Style 1 is the plain edit field and style 2 adds a level bar to it. Any other number returns
    // before the setup is touched.
    if (style != 1 && style != 2) return 0;
    r->mask |= 0x08 | 0x20 | 0x40 | 0x80;
    r->flags |= 0x0800;
    r->background = Color("edit_default_bkgcolor");
    r->textColor = Color("edit_default_textcolor");
    r->dialogColor = Color("dialog_bkgcolor");
    r->borderIndent = Rect("edit_default_activeborderindent");
    // Read as a rectangle but used as a pair, so "5 5 0 0" gives 5 for both edges.
    const RECT edge = Rect("edit_default_activeborderedge");
    r->edgeX = edge.left;
    r->edgeY = edge.top;
    r->borderWidth = Int("edit_default_activeborderwidth");
    r->borderColor = Color("edit_default_activebordercolor");
    // The level fields are announced by mask bit 0x100 and filled only for this style, so a
    // template's level settings survive under style 1.
    if (style == 2) {
        r->mask |= 0x100;
        r->flags |= 0x0400 | 0x2000;
        r->levelColor = Color("edit_default_levelcolor");
        r->levelBackground = Color("edit_default_levelbkgcolor");
        // The setup keeps both level values as short while the skin stores int, so a skin value
        // has to fit into 16 bits.
        r->levelOffset = static_cast<short>(Int("edit_default_leveloffset"));
        r->levelWidth = static_cast<short>(Int("edit_default_levelwidth"));
    }
    return 1;
}

int CBK_DialogSkin::StyleComboBox(int style, ComboBoxSetup* r) {
    // Both styles share their colours, font and focus frame and differ only in the two source
    // rectangles chosen below.
    if (style != 1 && style != 2) return 0;
    r->mask |= 0x8 | 0x10 | 0x20 | 0x40 | 0x100;
    r->style |= 0x1 | 0x4;
    r->normal = &styleBitmaps[0];
    r->pressed = &styleBitmaps[1];
    r->sourceRect = Rect(style == 1 ? "combo_default_placement" : "combo_preset_placement");
    // The arrow rectangle is in picture coordinates, not relative to the box. By default it is the
    // right 20 pixels of the source: 80 64 100 85 within 50 64 100 85.
    r->arrowRect = Rect(style == 1 ? "combo_default_buttonplacement" : "combo_preset_buttonplacement");
    r->pictureOptions |= 0x2 | 0x100000 | 0x20000000;
    r->menuBackColor = Color("combo_default_menucolor");
    r->menuSelectedBackColor = Color("combo_default_menuselcolor");
    r->textColor = Color("combo_default_textcolor");
    r->selectedTextColor = Color("combo_default_seltextcolor");
    // Font and focus frame come from the button_default keys, so a change to those keys alters
    // buttons and combo boxes together.
    r->font = Font("button_default_font");
    r->frameMode = Int("button_default_focusstyle");
    r->frameBorder = Rect("button_default_focusborder");
    r->frameWidth = Int("button_default_focuswidth");
    r->frameMarkX = Rect("button_default_focussize").left;
    r->frameMarkY = Rect("button_default_focussize").top;
    r->framePen = Int("button_default_focuspen");
    r->frameColor = Color("button_default_focuscolor");
    return 1;
}

// There is a single built-in meter. Its colours, sizes and scale come from the peak_default keys,
// and other style numbers leave the setup alone.
int CBK_DialogSkin::StylePeakMeter(int style, PeakMeterSetup* r) {
    if (style != 1) return 0;
    r->mask |= 0x8 | 0x10 | 0x20 | 0x40;
    // Levels in decibels below full scale over a three-segment scale, with peak marks.
    r->style |= 0x20 | 0x40 | 0x80;
    r->background = &styleBitmaps[0];
    // The meter picture comes from the sheet that buttons use for their pressed state. Only one
    // source rectangle is filled in, so the two sheets have to agree on its place.
    r->meterPicture = &styleBitmaps[1];
    r->sourceRect = Rect("peak_default_placement");
    r->fullScale = static_cast<float>(Int("peak_default_range"));
    r->channelCount = Int("peak_default_count");
    r->thickness = Int("peak_default_thickness");
    r->gap = Int("peak_default_distance");
    r->offset = Int("peak_default_offset");
    r->scaleMargin = Int("peak_default_headbuffer");
    // A pixel position and a level describe each knee of the scale, so they must be changed in
    // pairs. By default -10 lies at 74 and -60 at 167; the latter is also the height of the
    // default placement, 820 minus 653.
    r->upperKneePixels = Int("peak_default_highpos");
    r->lowerKneePixels = Int("peak_default_lowpos");
    r->upperKneeLevel = Int("peak_default_highlevel");
    r->lowerKneeLevel = Int("peak_default_lowlevel");
    r->peakColor = Color("peak_default_maxcolor");
    // Narrowed to short as the setup demands; larger skin values would lose their upper bits.
    r->peakMarkSize = static_cast<short>(Int("peak_default_maxthickness"));
    r->peakMarkInset = static_cast<short>(Int("peak_default_maxgap"));
    return 1;
}

int CBK_DialogSkin::StyleKnob(int style, KnobSetup* r) {
    // A knob takes only its picture and source from the skin. Its range, position and colours are
    // left to the template or to the control's own keys.
    if (style != 1) return 0;
    r->mask |= 0x8;
    r->picture = &styleBitmaps[0];
    r->sourceRect = Rect("knob_default_placement");
    return 1;
}

// ---- Own keys ----

bool CBK_DialogSkin::OwnString(const char* name, const char* suffix, char* out) {
    // Reads a value meant for one control, under a key made of its name and a suffix such as
    // "_text". The default is empty, so a result of zero from ReadString is taken to mean that the
    // key is not set. The callers here pass buffers of 260 bytes.
    char key[600];
    MakeKey(key, name, suffix);
    return ReadString(out, "", key, "", "", "") != 0;
}

// As with the other typed readers below, a key that is not set returns false and leaves *out
// alone. That lets the callers pass fields already filled by the template and the style, and set a
// mask bit only for real changes.
bool CBK_DialogSkin::OwnInt(const char* name, const char* suffix, int* out) {
    char text[260];
    // Text that is not a number still counts as set: atoi turns it into 0 and the method returns
    // true.
    if (!OwnString(name, suffix, text)) return false;
    *out = std::atoi(text);
    return true;
}

bool CBK_DialogSkin::OwnRect(const char* name, const char* suffix, RECT* out) {
    char text[260];
    // The text is read only to learn whether the key exists. ReadRect then reads the same key
    // again and does the parsing, and skipping the first step would let its empty default
    // overwrite *out.
    if (!OwnString(name, suffix, text)) return false;
    char key[600];
    MakeKey(key, name, suffix);
    ReadRect(out, "", key, "", "", "");
    return true;
}

bool CBK_DialogSkin::OwnColor(const char* name, const char* suffix, COLORREF* out) {
    char text[260];
    // The same two steps as for a rectangle: first the presence test, then the real read into
    // *out.
    if (!OwnString(name, suffix, text)) return false;
    char key[600];
    MakeKey(key, name, suffix);
    ReadColor(out, "", key, "", "", "");
    return true;
}

// The value names a file among the pictures Open has loaded; no new picture is loaded for a
// control. When the name is not among them *out becomes null, and the result is still true because
// the key was set.
bool CBK_DialogSkin::OwnPicture(const char* name, const char* suffix, const CBK_DIB** out) {
    char text[260];
    if (!OwnString(name, suffix, text)) return false;
    *out = FindStyleBitmap(text);
    return true;
}

// Reads a font from two keys, of which either one is enough. What the missing key would have given
// is taken from the font already in *out.
bool CBK_DialogSkin::OwnFont(const char* name, const char* faceSuffix, const char* styleSuffix, LOGFONT* out) {
    char face[260], style[260];
    // Both keys are read before the decision, so that hasStyle is known even when the face is set.
    const bool hasFace = OwnString(name, faceSuffix, face), hasStyle = OwnString(name, styleSuffix, style);
    if (!hasFace && !hasStyle) return false;
    char faceKey[600], styleKey[600];
    MakeKey(faceKey, name, faceSuffix);
    MakeKey(styleKey, name, styleSuffix);
    char defStyle[64];
    // Rebuilds a style text from the present font to serve as the default: height 14 and weight
    // 700 give "14 700 0 0". Only these two values are carried over, the last two are always 0.
    std::snprintf(defStyle, sizeof defStyle, "%d %d 0 0", static_cast<int>(out->lfHeight), static_cast<int>(out->lfWeight));
    ReadFont(out, *out->lfFaceName ? out->lfFaceName : "Arial", defStyle, faceKey, styleKey, "", "", "");
    return true;
}

template <class R>
void CBK_DialogSkin::OwnCommon(const char* name, R* r) {
    // The two keys that any kind of control may have. R needs the members windowStyle, windowRect
    // and mask; only the rectangle is announced with a mask bit.
    int v = 0;
    if (OwnInt(name, "_windowstyle", &v)) r->windowStyle = static_cast<uint32_t>(v);
    if (OwnRect(name, "_window", &r->windowRect)) r->mask |= 0x04;
}

// Replaces the style field of a setup with the control's "_flags" value. It assigns instead of
// combining, so bits from the caller's flags and the built-in style are lost and the key has to
// list the full set. It is a macro because the field differs between setups; it expects name and r
// in the surrounding scope, and decltype adapts to signed and unsigned fields.
#define OWN_FLAGS(field)                                                       \
    do {                                                                       \
        int v_ = 0;                                                            \
        if (OwnInt(name, "_flags", &v_)) r.field = static_cast<decltype(r.field)>(v_); \
    } while (0)

// ---- Skin operations ----

template <class C, class R, class Prepare, class Own>
int CBK_DialogSkin::SkinWith(const char* name, C* c, int id, int mask, const R* t, Prepare&& prepare, Own&& own) {
    // The common path of the Skin operations below. A setup is built up in layers, each overriding
    // the one before: the caller's template, the built-in style through prepare, then the
    // control's own keys through own. The finished setup goes to the control, and its answer is
    // reduced to 1 or 0.
    if (!Usable(c)) return 0;
    c->SetName(name);
    R r;
    // Works on a copy, so a template can be reused for several controls without collecting their
    // changes.
    if (t) r = *t;
    r.mask |= mask;
    prepare(r);
    // Mode bit 0x02 switches on the keys for single controls. They are read last so that the skin
    // file has the final word over template and style.
    if (skinMode & 0x02) {
        OwnCommon(name, &r);
        own(r);
    }
    // Bit 0x01 is the default and bit 0x02 its alternative: a caller that sets 0x02 in the mask or
    // template does not get 0x01 added.
    if (!(r.mask & 0x02)) r.mask |= 0x01;
    // The setup is a local variable and ends with this call, so a control must not keep its
    // address. The pictures it points to belong to the skin, which has to outlive their use.
    return c->SetupFromSkin(dialog->Handle(), id, &r) ? 1 : 0;
}

int CBK_DialogSkin::SkinColorFrame(const char* name, CBK_ColorFrame* c, int id, int style, int flags, int, int mask,
                                   const ColorFrameSetup* t) {
    // The unnamed parameter before mask is accepted and ignored. The lambdas run within SkinWith,
    // before this method returns, which makes capturing its parameters by reference sound.
    return SkinWith(
        name, c, id, mask, t,
        [&](ColorFrameSetup& r) {
            // The caller's flags are combined with those of the template, and the style then adds
            // its own. The result of StyleColorFrame is not looked at, so an unknown style number
            // gives a frame made from template, flags and own keys alone.
            r.frameStyle |= static_cast<uint32_t>(flags);
            StyleColorFrame(style, &r);
        },
        [&](ColorFrameSetup& r) {
            OWN_FLAGS(frameStyle);
            if (OwnPicture(name, "_background", &r.background)) r.mask |= 0x10;
            if (OwnRect(name, "_placement", &r.backgroundRect)) r.mask |= 0x10;
            if (OwnInt(name, "_tileflags", &r.tileFlags)) r.mask |= 0x10;
            if (OwnPicture(name, "_frame", &r.frame)) r.mask |= 0x20;
            if (OwnRect(name, "_frameplacement", &r.frameRect)) r.mask |= 0x20;
            if (OwnRect(name, "_framemargins", &r.frameMargins)) r.mask |= 0x20;
            if (OwnColor(name, "_bkgcolor", &r.interiorColor)) r.mask |= 0x40;
            // The "_captionwidth" key fills captionHeight, the field that styles 5 and 6 take from
            // the group box margin.
            if (OwnInt(name, "_captionwidth", &r.captionHeight)) r.mask |= 0x80;
            if (OwnFont(name, "_captionfont", "_captionstyle", &r.captionFont)) r.mask |= 0x100;
            if (OwnColor(name, "_captioncolor", &r.captionColor)) r.mask |= 0x100;
            char text[260];
            if (OwnString(name, "_text", text)) {
                // The buffer ends with the lambda, but the control reads the text later in
                // SkinWith, so it is parked in a member. Slot 0 is shared by the operations that
                // take a text or format, and the next one to store something makes the earlier
                // pointer invalid.
                ownTexts[0] = text;
                r.text = ownTexts[0].c_str();
                r.mask |= 0x200;
            }
        });
}

int CBK_DialogSkin::SkinStatic(const char* name, CBK_Static* c, int id, int style, int flags, int, int mask,
                               const StaticSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](StaticSetup& r) {
            // Template, flags and style are merged in this order, and an own "_flags" key then
            // replaces the sum.
            r.style |= static_cast<uint32_t>(flags);
            StyleStatic(style, &r);
        },
        [&](StaticSetup& r) {
            OWN_FLAGS(style);
            char text[260];
            if (OwnString(name, "_text", text)) {
                ownTexts[0] = text;
                r.text = ownTexts[0].c_str();
                // Text, text height, text colour and picture share bit 0x10. One own key announces
                // the whole group, so the fields without a key must already hold usable values
                // from the template or the style.
                r.mask |= 0x10;
            }
            if (OwnInt(name, "_textheight", &r.textHeight)) r.mask |= 0x10;
            if (OwnColor(name, "_textcolor", &r.textColor)) r.mask |= 0x10;
            if (OwnPicture(name, "_background", &r.picture)) r.mask |= 0x10;
            if (OwnRect(name, "_placement", &r.pictureRect)) r.mask |= 0x10;
            if (OwnRect(name, "_genericoffset", &r.slice)) r.mask |= 0x8;
            if (OwnInt(name, "_generictype", &r.sliceMode)) r.mask |= 0x8;
            if (OwnColor(name, "_color", &r.color)) r.mask |= 0x20;
            if (OwnFont(name, "_textfont", "_textstyle", &r.font)) r.mask |= 0x40;
            if (OwnColor(name, "_activecolor", &r.activeColor)) r.mask |= 0x80;
        });
}

int CBK_DialogSkin::SkinUniButton(const char* name, CBK_UniButton* c, int id, int style, int flags, int xflags,
                                  int mask, const UniButtonSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](UniButtonSetup& r) {
            // Has to run before StyleUniButton, which flips bit 0x02 for styles 15 to 18 on the
            // basis of what is already set.
            r.style |= static_cast<uint32_t>(flags);
            r.xflags |= static_cast<uint32_t>(xflags);
            StyleUniButton(style, &r);
        },
        [&](UniButtonSetup& r) {
            OWN_FLAGS(style);
            int v = 0;
            // Goes through a local int because the field is unsigned and OwnInt writes to an int.
            // No mask bit goes with it.
            if (OwnInt(name, "_xflags", &v)) r.xflags = static_cast<uint32_t>(v);
            char text[260];
            if (OwnString(name, "_text", text)) {
                ownTexts[0] = text;
                r.text = ownTexts[0].c_str();
                r.mask |= 0x10;
            }
            // The three pictures still share one placement, so a control that replaces one of them
            // needs a sheet with the same layout or its own "_placement" as well.
            if (OwnPicture(name, "_background", &r.normal)) r.mask |= 0x10;
            if (OwnPicture(name, "_pressed", &r.pressed)) r.mask |= 0x10;
            if (OwnPicture(name, "_disabled", &r.disabled)) r.mask |= 0x10;
            if (OwnRect(name, "_placement", &r.placement)) r.mask |= 0x10;
            if (OwnRect(name, "_genericoffset", &r.slice)) r.mask |= 0x8;
            if (OwnInt(name, "_generictype", &r.sliceMode)) r.mask |= 0x8;
            if (OwnFont(name, "_textfont", "_textstyle", &r.font)) r.mask |= 0x20;
            if (OwnColor(name, "_textcolor", &r.textColor)) r.mask |= 0x40;
            if (OwnColor(name, "_pressedcolor", &r.pressedColor)) r.mask |= 0x40;
            if (OwnColor(name, "_mouseovercolor", &r.hoverColor)) r.mask |= 0x40;
            if (OwnColor(name, "_disabledcolor", &r.disabledColor)) r.mask |= 0x40;
            if (OwnRect(name, "_textoffset", &r.textOffset)) r.mask |= 0x80;
            // StyleUniButton sets no hover picture, so bit 0x100 comes from the template, the mask
            // or these two keys.
            if (OwnPicture(name, "_mouseover", &r.hover)) r.mask |= 0x100;
            if (OwnRect(name, "_mouseoverplacement", &r.hoverRect)) r.mask |= 0x100;
            if (OwnInt(name, "_borderstyle", &r.frameMode)) r.mask |= 0x2000;
            if (OwnRect(name, "_borderrect", &r.frameBorder)) r.mask |= 0x2000;
            if (OwnInt(name, "_borderwidth", &r.frameWidth)) r.mask |= 0x2000;
            RECT size{};
            // Read into a temporary because the setup stores two separate numbers. As in the
            // built-in style, only the first two values of the rectangle count.
            if (OwnRect(name, "_bordersize", &size)) {
                r.frameMarkX = size.left;
                r.frameMarkY = size.top;
                r.mask |= 0x2000;
            }
            if (OwnInt(name, "_borderpen", &r.framePen)) r.mask |= 0x2000;
            if (OwnColor(name, "_bordercolor", &r.frameColor)) r.mask |= 0x2000;
        });
}

int CBK_DialogSkin::SkinFader(const char* name, CBK_Fader* c, int id, int style, int flags, int xflags, int mask,
                              const FaderSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](FaderSetup& r) {
            // Flags and extended flags are merged first. StyleFader only adds bits to style, so
            // nothing the caller asked for is removed.
            r.style |= flags;
            r.extStyle |= xflags;
            StyleFader(style, &r);
        },
        [&](FaderSetup& r) {
            OWN_FLAGS(style);
            // Unlike the "_xflags" key of a button or an edit field, this one sets a mask bit, the
            // one it shares with range, default and value.
            if (OwnInt(name, "_xflags", &r.extStyle)) r.mask |= 0x10;
            if (OwnInt(name, "_range", &r.maximum)) r.mask |= 0x10;
            if (OwnInt(name, "_default", &r.reference)) r.mask |= 0x10;
            if (OwnInt(name, "_value", &r.pos)) r.mask |= 0x10;
            RECT g{};
            if (OwnRect(name, "_genericoffset", &g)) {
                // Spreads the rectangle over the four slices in the order left, top, right,
                // bottom. The key replaces all four, including those that the built-in style left
                // alone.
                r.sliceA = g.left, r.sliceB = g.top, r.sliceC = g.right, r.sliceD = g.bottom;
                r.mask |= 0x8;
            }
            if (OwnInt(name, "_generictype", &r.sliceStyle)) r.mask |= 0x8;
            if (OwnInt(name, "_min", &r.rangeMin)) r.mask |= 0x20;
            if (OwnInt(name, "_max", &r.rangeMax)) r.mask |= 0x20;
            if (OwnPicture(name, "_background", &r.trackPicture)) r.mask |= 0x40;
            if (OwnRect(name, "_placement", &r.trackRect)) r.mask |= 0x40;
            if (OwnPicture(name, "_thumb", &r.thumbPicture)) r.mask |= 0x80;
            if (OwnRect(name, "_thumbplacement", &r.thumbRect)) r.mask |= 0x80;
            if (OwnPicture(name, "_thumbdefault", &r.referencePicture)) r.mask |= 0x100;
            if (OwnRect(name, "_thumbdefaultplacement", &r.referenceRect)) r.mask |= 0x100;
            // Changes the picture only; disabledRect keeps the value from the style or the
            // template.
            if (OwnPicture(name, "_thumbdisabled", &r.disabledPicture)) r.mask |= 0x200;
            // The "_thumbmargins" key fills margins, the field that the built-in styles take from
            // keys such as "fader_big_margins". The shrinking of the thumb in style 5 is not
            // affected by it.
            if (OwnRect(name, "_thumbmargins", &r.margins)) r.mask |= 0x400;
        });
}

int CBK_DialogSkin::SkinEdit(const char* name, CBK_Edit* c, int id, int style, int flags, int xflags, int mask,
                             const EditSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](EditSetup& r) {
            // Here flags is the style field of the setup, and the parameter of the same name is
            // merged into it before StyleEdit adds its bits.
            r.flags |= flags;
            r.xflags |= xflags;
            StyleEdit(style, &r);
        },
        [&](EditSetup& r) {
            OWN_FLAGS(flags);
            // The result is ignored on purpose of the value alone: the field changes when the key
            // is set, and no mask bit announces it.
            OwnInt(name, "_xflags", &r.xflags);
            char text[260];
            // Steps and limits are read as text and converted with atof, since OwnInt would cut
            // "0.5" to 0. Text that is not a number gives 0 and still sets the mask bit.
            if (OwnString(name, "_steps", text)) r.step = static_cast<float>(std::atof(text)), r.mask |= 0x08;
            if (OwnString(name, "_max", text)) r.maximum = static_cast<float>(std::atof(text)), r.mask |= 0x08;
            if (OwnString(name, "_min", text)) r.minimum = static_cast<float>(std::atof(text)), r.mask |= 0x08;
            if (OwnColor(name, "_bkgcolor", &r.background)) r.mask |= 0x20;
            if (OwnColor(name, "_textcolor", &r.textColor)) r.mask |= 0x20;
            if (OwnColor(name, "_dlgcolor", &r.dialogColor)) r.mask |= 0x20;
            if (OwnRect(name, "_borderindent", &r.borderIndent)) r.mask |= 0x80;
            RECT edge{};
            if (OwnRect(name, "_borderedge", &edge)) r.edgeX = edge.left, r.edgeY = edge.top, r.mask |= 0x80;
            if (OwnInt(name, "_borderwidth", &r.borderWidth)) r.mask |= 0x80;
            if (OwnColor(name, "_bordercolor", &r.borderColor)) r.mask |= 0x80;
            if (OwnColor(name, "_levelcolor", &r.levelColor)) r.mask |= 0x100;
            if (OwnColor(name, "_levelbkgcolor", &r.levelBackground)) r.mask |= 0x100;
            int v = 0;
            // Read through an int because OwnInt cannot write to a short. The variable is used
            // only after a successful read, so sharing it between the two keys is harmless.
            if (OwnInt(name, "_leveloffset", &v)) r.levelOffset = static_cast<short>(v), r.mask |= 0x100;
            if (OwnInt(name, "_levelwidth", &v)) r.levelWidth = static_cast<short>(v), r.mask |= 0x100;
            // A format is taken only with one float conversion in at most 19 characters.
            if (OwnString(name, "_format", text) && IsValidEditFormat(text)) {
                // The format is held in the same member slot as the texts of other controls. When
                // the check fails, both the format and bit 0x200 stay as template and mask left
                // them.
                ownTexts[0] = text;
                r.format = ownTexts[0].c_str();
                r.mask |= 0x200;
            }
        });
}

int CBK_DialogSkin::SkinComboBox(const char* name, CBK_ComboBox* c, int id, int dropId, int style, int flags, int,
                                 int mask, const ComboBoxSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](ComboBoxSetup& r) {
            r.style |= flags;
            // Always overwrites the template's value with dropId, even when that is 0. Only the
            // "_buttonid" key can change it afterwards.
            r.buttonControlId = dropId;
            StyleComboBox(style, &r);
        },
        [&](ComboBoxSetup& r) {
            OWN_FLAGS(style);
            if (OwnPicture(name, "_background", &r.normal)) r.mask |= 0x8;
            if (OwnPicture(name, "_pressed", &r.pressed)) r.mask |= 0x8;
            if (OwnRect(name, "_placement", &r.sourceRect)) r.mask |= 0x8;
            // Like the built-in rectangles, this one is given in picture coordinates, so a control
            // that moves its "_placement" usually has to move "_button" too.
            if (OwnRect(name, "_button", &r.arrowRect)) r.mask |= 0x8;
            if (OwnInt(name, "_buttonid", &r.buttonControlId)) r.mask |= 0x8;
            if (OwnInt(name, "_buttonflags", &r.pictureOptions)) r.mask |= 0x8;
            if (OwnInt(name, "_buttonxflags", &r.pictureExtra)) r.mask |= 0x8;
            if (OwnColor(name, "_menucolor", &r.menuBackColor)) r.mask |= 0x10;
            if (OwnColor(name, "_menuselected", &r.menuSelectedBackColor)) r.mask |= 0x10;
            if (OwnColor(name, "_textcolor", &r.textColor)) r.mask |= 0x20;
            if (OwnColor(name, "_textselected", &r.selectedTextColor)) r.mask |= 0x20;
            if (OwnFont(name, "_textfont", "_textstyle", &r.font)) r.mask |= 0x40;
            if (OwnPicture(name, "_mouseover", &r.hover)) r.mask |= 0x80;
            if (OwnRect(name, "_mouseoverplacement", &r.hoverRect)) r.mask |= 0x80;
            if (OwnInt(name, "_borderstyle", &r.frameMode)) r.mask |= 0x100;
            if (OwnRect(name, "_borderrect", &r.frameBorder)) r.mask |= 0x100;
            if (OwnInt(name, "_borderwidth", &r.frameWidth)) r.mask |= 0x100;
            RECT size{};
            // The comma operator keeps the three assignments under the one condition, so neither
            // mark nor the mask bit changes without the key.
            if (OwnRect(name, "_bordersize", &size)) r.frameMarkX = size.left, r.frameMarkY = size.top, r.mask |= 0x100;
            if (OwnInt(name, "_borderpen", &r.framePen)) r.mask |= 0x100;
            if (OwnColor(name, "_bordercolor", &r.frameColor)) r.mask |= 0x100;
        });
}

int CBK_DialogSkin::SkinPeakMeter(const char* name, CBK_PeakMeterCtrl* c, int id, int style, int flags, int,
                                  int mask, const PeakMeterSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](PeakMeterSetup& r) {
            // The caller's flags are added to the template's before StylePeakMeter sets its own
            // three bits.
            r.style |= flags;
            StylePeakMeter(style, &r);
        },
        [&](PeakMeterSetup& r) {
            OWN_FLAGS(style);
            int v = 0;
            // The skin stores the range as a whole number, -60 by default, while the setup holds a
            // float, so the value passes through the int that the other short fields also use.
            if (OwnInt(name, "_range", &v)) r.fullScale = static_cast<float>(v), r.mask |= 0x8;
            if (OwnPicture(name, "_background", &r.background)) r.mask |= 0x8;
            if (OwnPicture(name, "_LED", &r.meterPicture)) r.mask |= 0x8;
            if (OwnRect(name, "_placement", &r.sourceRect)) r.mask |= 0x8;
            if (OwnColor(name, "_maxcolor", &r.peakColor)) r.mask |= 0x10;
            if (OwnInt(name, "_maxthickness", &v)) r.peakMarkSize = static_cast<short>(v), r.mask |= 0x10;
            if (OwnInt(name, "_maxgap", &v)) r.peakMarkInset = static_cast<short>(v), r.mask |= 0x10;
            if (OwnInt(name, "_barcount", &r.channelCount)) r.mask |= 0x20;
            if (OwnInt(name, "_barthickness", &r.thickness)) r.mask |= 0x20;
            if (OwnInt(name, "_bardistance", &r.gap)) r.mask |= 0x20;
            if (OwnInt(name, "_baroffset", &r.offset)) r.mask |= 0x20;
            // StylePeakMeter does not fill gapColor, so without this key the value of the template
            // or of a fresh setup is used.
            if (OwnColor(name, "_separationcolor", &r.gapColor)) r.mask |= 0x20;
            if (OwnInt(name, "_headbuffer", &r.scaleMargin)) r.mask |= 0x40;
            // The four knee keys can be set one by one. Changing a position without its level, or
            // the reverse, shifts the scale against the picture.
            if (OwnInt(name, "_highpos", &r.upperKneePixels)) r.mask |= 0x40;
            if (OwnInt(name, "_lowpos", &r.lowerKneePixels)) r.mask |= 0x40;
            if (OwnInt(name, "_highlevel", &r.upperKneeLevel)) r.mask |= 0x40;
            if (OwnInt(name, "_lowlevel", &r.lowerKneeLevel)) r.mask |= 0x40;
        });
}

int CBK_DialogSkin::SkinKnob(const char* name, CBK_Knob* c, int id, int style, int flags, int, int mask,
                             const KnobSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](KnobSetup& r) {
            // StyleKnob leaves the style field alone, so the flags reach the control as given
            // unless the "_flags" key replaces them.
            r.style |= flags;
            StyleKnob(style, &r);
        },
        [&](KnobSetup& r) {
            OWN_FLAGS(style);
            if (OwnInt(name, "_range", &r.maximum)) r.mask |= 0x8;
            if (OwnInt(name, "_knobpos", &r.pos)) r.mask |= 0x8;
            if (OwnInt(name, "_default", &r.reference)) r.mask |= 0x8;
            if (OwnPicture(name, "_background", &r.picture)) r.mask |= 0x8;
            if (OwnRect(name, "_placement", &r.sourceRect)) r.mask |= 0x8;
            // The two colours have no built-in style value. Bit 0x10 is set here only when one of
            // them has a key, and the other then comes from the template or a fresh setup.
            if (OwnColor(name, "_knobcolor", &r.pointerColor)) r.mask |= 0x10;
            if (OwnColor(name, "_defaultcolor", &r.neutralPointerColor)) r.mask |= 0x10;
        });
}

int CBK_DialogSkin::SkinPointField(const char* name, CBK_PointField* c, int id, int style, int flags, int, int mask,
                                   const PointFieldSetup* t) {
    return SkinWith(
        name, c, id, mask, t,
        [&](PointFieldSetup& r) {
            // Follows the same order as the other operations, so StylePointField sees a setup that
            // already holds the template and the caller's flags.
            r.style |= flags;
            StylePointField(style, &r);
        },
        [&](PointFieldSetup& r) {
            OWN_FLAGS(style);
            // Each of these keys changes one field and sets the bit of its group: 0x08 for
            // function type and opacity, 0x10 for the background, 0x20 for clipping and 0x80 for
            // the drag limits.
            if (OwnInt(name, "_functiontype", &r.functionType)) r.mask |= 0x08;
            if (OwnInt(name, "_alpha", &r.handleOpacity)) r.mask |= 0x08;
            if (OwnPicture(name, "_background", &r.background)) r.mask |= 0x10;
            if (OwnRect(name, "_placement", &r.backgroundRect)) r.mask |= 0x10;
            if (OwnRect(name, "_clipping", &r.clipRect)) r.mask |= 0x20;
            if (OwnRect(name, "_draggable", &r.dragBounds)) r.mask |= 0x80;
        });
}
