// The skin file reader and writer of the skinned windows.
#include "ui/skin/SkinFile.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/os/files/File.h"
#include "ui/StringPathUtils.h"

namespace {
// One mixer geometry for the whole process. The mixer pass of ParseSkinText and the [Dialog]
// section of a window fill it, and Resolve and ApplyBbox read stacked, tracks_single and
// track_width from it. A mixer text therefore has to be parsed before the window pass that places
// controls by it.
SkinMixerGeometry g_Geometry;

// Exclusive limit: a text of exactly 65535 bytes is already refused.
constexpr int32_t kMaxSkinBytes = 65535;
constexpr size_t kMaxLine = 99;

// The '=' must follow the key at once, so "bbox" does not match a "bbox2=" line and such keys can
// be tested in either order. The value pointer points into the line itself.
bool KeyAtStart(const char* line, const char* key, const char** value) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != '=') return false;
    *value = line + n + 1;
    return true;
}

// Up to `max` integers separated by commas (blanks and plus signs allowed); the count read.
int ParseInts(const char* s, int32_t* out, int max) {
    int n = 0;
    const char* p = s;
    while (n < max) {
        while (*p == ' ' || *p == '\t' || *p == '+') ++p;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // No digits here ends the list and keeps what was read: "10,,5" yields one number, "10,
        // 20,+30" yields three.
        if (end == p) break;
        out[n++] = static_cast<int32_t>(v);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ',') break;
        ++p;
    }
    return n;
}

// A rectangle value: left, top, right, bottom (width and height when the line has a '+').
int ParseRect(const char* line, const char* value, pg::RECT* r) {
    int32_t v[4];
    const int n = ParseInts(value, v, 4);
    if (n < 4) {
        if (n >= 2) r->left = v[0], r->top = v[1];
        return n;
    }
    r->left = v[0], r->top = v[1];
    if (std::strchr(line, '+')) r->right = v[0] + v[2], r->bottom = v[1] + v[3];
    else r->right = v[2], r->bottom = v[3];
    return 4;
}

// Red goes in the low byte: 255,128,0 gives 255 + 32768 = 33023. The masks keep an oversized
// component from spilling into the next one.
int32_t ColorOf(int32_t r, int32_t g, int32_t b) { return (r & 0xFF) + (g & 0xFF) * 256 + (b & 0xFF) * 65536; }

// What is known about the section being read. ParseSkinText replaces it with a fresh one at every
// '[' line, so nothing in it carries over to the next section.
struct SectionState {
    SctrlControl* ctrl = nullptr;
    // `ignore` drops the lines up to the next header; `resolved` means the control lookup was
    // tried, whether or not it succeeded.
    bool dialog = false, ignore = false, resolved = false, named = false;
    int32_t entry = 0;
    // A track of -1 means that no "track=" line was seen, which Resolve treats differently from
    // track 0.
    int32_t track = -1, column = 0, skin = 0;
    // Size from the last four-number bbox or bitmap line of the section, used by a later bbox that
    // gives a position only.
    int32_t rememberedW = 0, rememberedH = 0;
    // The image slot that a following "transparency=" line colours.
    int32_t transparencySlot = 0;
    // Set anew in each section, so no pointer is kept across a later append to the element list.
    ArrangementSkinElement* element = nullptr;
};

// Carries the window-wide switches over to one control. Resolve calls it before the section's own
// lines are applied, so those lines can still change the result. It sees only flags set so far, so
// [Dialog] has to come before the control sections.
void ApplyWindowOptions(SctrlControl* c) {
    SctrlRootFields* rf = SctrlRoot(c);
    if (!rf) return;
    const uint32_t wf = rf->windowFlags;
    if ((wf & WF_BUTTONREDRAW) && c->kind == SK_BUTTON) c->style |= SS_FULLREDRAW;
    if (wf & WF_NOFRAMES) c->style &= ~(SS_FRAME | SS_RAISED);
    if ((wf & WF_NOPRESSFRAME) && c->kind == SK_BUTTON) c->buttonMode &= ~0x1u;
    if ((wf & WF_HOVER) && c->kind == SK_BUTTON) c->style |= SS_HOVER;
    if ((wf & WF_CACHE4) && (rf->backgroundMode == 0 || rf->backgroundMode == 4) && SctrlIsSlider(c)) c->cacheMode = 4;
}

// An image line: file name and source numbers; returns the count of numbers.
int ParseImage(const char* line, const char* value, char* name, pg::RECT* src) {
    // The name ends at a comma or blank and is cut to 259 characters, which with the closing zero
    // fills the callers' 260-byte buffers.
    size_t i = 0;
    while (value[i] && value[i] != ',' && value[i] != ' ' && value[i] != '\t' && i < 259) name[i] = value[i], ++i;
    name[i] = 0;
    while (value[i] && value[i] != ',') ++i;
    // A bare file name leaves `src` as the caller set it.
    if (value[i] != ',') return 0;
    int32_t v[4];
    const int n = ParseInts(value + i + 1, v, 4);
    // "bitmap1=k.bmp,0,40,+32,+32" gives 0,40,32,72 and returns 4; with only "0,40" right and
    // bottom stay untouched.
    if (n >= 2) src->left = v[0], src->top = v[1];
    if (n >= 4) {
        if (std::strchr(line, '+')) src->right = v[0] + v[2], src->bottom = v[1] + v[3];
        else src->right = v[2], src->bottom = v[3];
    }
    return n;
}

// Finds the control a section speaks of, or returns false when the section is not meant for this
// strip, upon which the caller ignores the rest of it. It runs once, on the first line that is not
// an offset, track, column or skin, so "track=" and "column=" must stand above all other keys.
bool Resolve(SctrlControl* root, const SkinNameTable* table, SectionState& s, int32_t stripType) {
    s.resolved = true;
    // Only strip type 1 looks the control up by its track number. The other types search with -1
    // and check the track afterwards against the channel of the control found.
    const int32_t channel = (stripType == 1 && s.track >= 0) ? s.track : -1;
    SctrlControl* c = SctrlFindControl(root, table[s.entry].groupId, channel, s.column);
    if (!c) return false;
    const SkinMixerGeometry& g = g_Geometry;
    if (s.track < 0) {
        // A section without a track line may only reach controls that belong to no ordinary track.
        // WriteSkinSection mirrors this by writing "track=" just for channels up to 8191.
        if (!(c->channel == 0xffff || c->channel >= 8192)) return false;
    } else if (g.stacked) {
        SctrlRootFields* rf = SctrlRoot(c);
        // Stacked mixers split the visible strips into two halves: with firstVisible 0 and 16
        // visible strips the middle is 8, so track 0 sections serve channels 0 to 7 and track 1
        // sections those from 8 on.
        const int32_t middle = rf ? rf->firstVisible + rf->visibleStrips / 2 : 0;
        const int32_t ch = c->channel & 0xFFF;
        if (s.track == 0 && ch >= middle) return false;
        if (s.track == 1 && ch < middle) return false;
    } else if (g.tracks_single || stripType == 2) {
        // Single strips have no second half of a pair, so the track 1 sections are passed over.
        if (s.track == 1) return false;
    } else if (stripType == 3) {
        // Strip type 3 is the counterpart: it passes over the track 0 sections.
        if (s.track == 0) return false;
    } else if (stripType == 0) {
        // In paired strips track 0 describes the even channels and track 1 the odd ones.
        const int32_t ch = c->channel & 0xFFF;
        if (s.track == 0 && (ch & 1)) return false;
        if (s.track == 1 && !(ch & 1)) return false;
    }
    ApplyWindowOptions(c);
    s.ctrl = c;
    return true;
}

void ApplyBbox(SctrlControl* c, const char* line, const char* value, SectionState& s, int32_t xo, int32_t yo,
               bool dialogTarget) {
    // Places and sizes a control. Four numbers give position and size, two give the position only,
    // and fewer leave the control as it is.
    pg::RECT r{};
    const int n = ParseRect(line, value, &r);
    if (n < 2) return;
    int32_t w, h;
    if (n >= 4) {
        w = r.right - r.left, h = r.bottom - r.top;
    } else {
        // A position-only box takes the size of an earlier four-number line in the same section,
        // or else the control's present size.
        w = s.rememberedW ? s.rememberedW : c->width;
        h = s.rememberedH ? s.rememberedH : c->height;
    }
    const int32_t l = r.left + xo, t = r.top + yo;
    if (dialogTarget) {
        // The root stays at 0,0 whatever the box says; only its size counts, and the client size
        // in the root fields has to follow it.
        if (c->root == c) {
            SctrlSetPosition(c, 0, 0);
            c->rf->clientWidth = w, c->rf->clientHeight = h;
        }
        SctrlSetSize(c, w, h);
    } else {
        SctrlRootFields* rf = SctrlRoot(c);
        if (rf && c->root->kind == SK_MIXERROOT && c->kind == SK_SCROLLBAR) {
            // The skin gives the scrollbar width that fits 8 visible strips; the rest is added per
            // strip, or per pair when m is 2. With track_width 60 and 16 strips, pairs add 60 * (8
            // - 4) = 240 and single strips 60 * (16 - 8) = 480. Fewer than 8 strips make it
            // narrower.
            const int32_t m = g_Geometry.tracks_single ? 1 : 2;
            w += g_Geometry.track_width * (rf->visibleStrips / m - 8 / m);
        }
        // Boxes in the file are relative to the parent, while SctrlSetPosition is given the sum
        // with the parent's position.
        const int32_t pl = c->parent ? c->parent->left : 0, pt = c->parent ? c->parent->top : 0;
        SctrlSetPosition(c, pl + l, pt + t);
        SctrlSetSize(c, w, h);
    }
    // Set only by a complete box, so a position-only line never replaces the size it borrowed.
    if (n >= 4) s.rememberedW = w, s.rememberedH = h;
}

// Loads an image into a slot and records which part of it is drawn. An all-zero source rectangle
// stands for "no part given"; the code below and the writer both test `right` for that.
void ApplyImage(SctrlControl* c, int32_t slot, const char* line, const char* value, SectionState& s) {
    char name[260];
    pg::RECT src{};
    const int n = ParseImage(line, value, name, &src);
    // Slots 3 and 4 of a fader are its marker and scale images. They are kept outside the image
    // array, so their source numbers are dropped and the transparency slot does not move.
    if (c->kind == SK_FADER && slot == 3) return SctrlLoadMarkerImage(c, name);
    if (c->kind == SK_FADER && slot == 4) return SctrlLoadScaleImage(c, name);
    SctrlLoadImage(c, slot, name);
    // Two numbers give the corner only and the control supplies the size: "64,0" on a 32 by 20
    // control becomes 64,0,96,20. The bbox line therefore has to come before such a bitmap line.
    if (n >= 2 && n < 4) src.right = src.left + c->width, src.bottom = src.top + c->height;
    if (n < 2) src = pg::RECT{};
    c->source[slot] = src;
    if (n >= 4) s.rememberedW = src.right - src.left, s.rememberedH = src.bottom - src.top;
    s.transparencySlot = slot;
    // For a fader geom[2] holds the height of the slot 1 image: that of the source part when there
    // is one, otherwise that of the whole bitmap.
    if (c->kind == SK_FADER && slot == 1) {
        if (src.right) c->geom[2] = src.bottom - src.top;
        else if (c->image[1]) c->geom[2] = c->image[1]->height;
    }
    // A button with its own slot 1 image loses the full redraw that ApplyWindowOptions may have
    // set for it.
    if (c->kind == SK_BUTTON && slot == 1) c->style &= ~SS_FULLREDRAW;
}

// Applies one line of a control section. The first matching key ends the call, unknown keys are
// passed over silently, and a later line overrides an earlier one. Several keys depend on the
// control's kind at that moment, so "controltype=" should precede them.
void ApplyControlKey(SctrlControl* c, const char* line, SectionState& s, int32_t xo, int32_t yo) {
    const char* v = nullptr;
    int32_t n = 0, col = 0;
    if (KeyAtStart(line, "bbox", &v)) return ApplyBbox(c, line, v, s, xo, yo, false);
    if (KeyAtStart(line, "bbox2", &v)) {
        pg::RECT r{};
        if (ParseRect(line, v, &r) < 4) return;
        OffsetRect(&r, xo, yo);
        // The same key serves two purposes: the inner area of the pan and horizontal fader kinds,
        // and the text area of the others. Unlike bbox, it gets the section offsets but not the
        // parent's position.
        if (c->kind == SK_SURPAN || c->kind == SK_HFADER) c->inner = r;
        else c->textX = r.left, c->textY = r.top, c->textRight = r.right, c->textBottom = r.bottom;
        return;
    }
    if (KeyAtStart(line, "vbox", &v)) {
        pg::RECT r{};
        if (!SctrlIsSlider(c) || ParseRect(line, v, &r) < 4) return;
        // The file holds corners, the control a corner and a size: "4,30,36,42" is stored as 4,30
        // with width 32 and height 12, before offsets.
        c->vbX = r.left + xo, c->vbY = r.top + yo, c->vbW = r.right - r.left, c->vbH = r.bottom - r.top;
        // Both bits are set only when bit 0x1 was off, so a slider that already has it keeps its
        // own setting of bit 0x2.
        if (!(c->sliderFlags & 0x1)) c->sliderFlags |= 0x3;
        return;
    }
    if (ReadSkinInt(line, "textsize", &n)) {
        // Clearing both bits first makes every value other than 1 and 3 the normal size; the
        // writer uses 2 for it.
        c->style &= ~(SS_SMALLFONT | SS_LARGEFONT);
        if (n == 1) c->style |= SS_SMALLFONT;
        if (n == 3) c->style |= SS_LARGEFONT;
        return;
    }
    if (ReadSkinInt(line, "textoptions", &n)) {
        // Here the bits mean shadow and centring. The same key has other meanings in [Dialog] and
        // in arrangement elements.
        c->style = (n & 1) ? (c->style | SS_SHADOW) : (c->style & ~SS_SHADOW);
        c->style = (n & 2) ? (c->style | SS_CENTER) : (c->style & ~SS_CENTER);
        return;
    }
    if (ReadSkinColor(line, "textcolorRGBdefault", &col)) {
        if (SctrlIsSlider(c)) c->valueTextColorDefault = col;
        return;
    }
    if (ReadSkinColor(line, "textcolorRGB", &col)) {
        c->textColor = col;
        // This also overwrites the default colour, so a "textcolorRGBdefault=" line takes effect
        // only when it comes after this one. The writer keeps that order.
        if (SctrlIsSlider(c)) c->valueTextColor = c->valueTextColorDefault = col;
        return;
    }
    if (ReadSkinColor(line, "fillcolorRGBdefault", &col)) return void(c->fillColorDefault = col);
    if (ReadSkinColor(line, "fillcolor2RGB", &col)) return void(c->fillColor2 = col);
    if (ReadSkinColor(line, "fillcolorRGB", &col)) return void(c->fillColor = col);
    if (ReadSkinColor(line, "transparency", &col)) {
        // The key colour belongs to the bitmap record, which controls using the same file share,
        // so it changes for them too.
        if (c->image[s.transparencySlot]) SetBitmapTransparency(c->image[s.transparencySlot], col);
        return;
    }
    if (KeyAtStart(line, "text", &v)) {
        // A quoted value sets the text. An unquoted 0, or anything that is not a number, empties
        // it and marks it as switched off, which the writer saves as "text=0"; other numbers
        // change nothing.
        if (*v == '"') {
            char buf[50];
            ExtractQuoted(v, buf, sizeof buf);
            SctrlSetText(c, buf, -1, -1);
        } else if (std::atoi(v) == 0) {
            c->text[0] = 0;
            c->state |= ST_TEXTOFF;
        }
        return;
    }
    if (c->kind == SK_SCROLLBAR) {
        if (ReadSkinColor(line, "clr_scrollsmall", &col)) return void(c->clrScrollSmall = col);
        if (ReadSkinColor(line, "clr_scroll", &col)) return void(c->clrScroll = col);
        if (ReadSkinColor(line, "clr_outlight", &col)) return void(c->clrOutLight = col);
        if (ReadSkinColor(line, "clr_outdark", &col)) return void(c->clrOutDark = col);
        if (ReadSkinInt(line, "frames", &n)) return void(c->frames = n != 0);
    }
    // Stored with the sign turned: 3 in the file is -3 in the control, and the writer turns it
    // back.
    if (ReadSkinInt(line, "visualgroup", &n)) return void(c->visualGroup = -n);
    if (ReadSkinInt(line, "norepeat", &n)) {
        if (SctrlIsSlider(c)) c->sliderFlags = n ? (c->sliderFlags | SLF_NOREPEAT) : (c->sliderFlags & ~SLF_NOREPEAT);
        return;
    }
    if (ReadSkinInt(line, "controltype", &n)) {
        // Only sliders can change kind, and values outside 0 to 2 are ignored.
        if (SctrlIsSlider(c) && n >= 0 && n <= 2) SctrlChangeSliderKind(c, n == 0 ? SK_KNOB : n == 1 ? SK_FADER : SK_HFADER);
        return;
    }
    // For a knob geom holds the two offsets and the outer and inner radius. A fader uses geom[2]
    // for an image height instead, so the kind has to be right before these keys are read.
    if (c->kind == SK_KNOB) {
        if (ReadSkinInt(line, "r_outside", &n)) return void(c->geom[2] = n);
        if (ReadSkinInt(line, "r_inside", &n)) return void(c->geom[3] = n);
        if (ReadSkinInt(line, "r_xoffset", &n)) return void(c->geom[0] = n);
        if (ReadSkinInt(line, "r_yoffset", &n)) return void(c->geom[1] = n);
    }
    if (std::strncmp(line, "bitmap", 6) == 0 && line[6] >= '0' && line[6] <= '8' && line[7] == '=')
        ApplyImage(c, line[6] - '0', line, line + 8, s);
}

// Applies one [Dialog] line to the window. Position, images and transparency work on the root
// control itself; everything after the `rf` test goes to its root fields or to the shared mixer
// geometry.
void ApplyDialogKey(SctrlControl* root, const char* line, SectionState& s, int32_t xo, int32_t yo) {
    const char* v = nullptr;
    int32_t n = 0, col = 0;
    SkinMixerGeometry& g = g_Geometry;
    SctrlRootFields* rf = root->rf;
    if (KeyAtStart(line, "bbox", &v)) return ApplyBbox(root, line, v, s, xo, yo, true);
    if (std::strncmp(line, "bitmap", 6) == 0 && line[6] >= '0' && line[6] <= '8' && line[7] == '=')
        return ApplyImage(root, line[6] - '0', line, line + 8, s);
    if (ReadSkinColor(line, "transparency", &col)) {
        if (root->image[s.transparencySlot]) SetBitmapTransparency(root->image[s.transparencySlot], col);
        return;
    }
    if (!rf) return;
    // Exactly 1 sets the bit and any other value clears it, a missing number included, since `n`
    // starts at 0. Returning true for a recognised key stops the chain below.
    auto flag = [&](const char* key, uint32_t bit) {
        if (!ReadSkinInt(line, key, &n)) return false;
        rf->windowFlags = n == 1 ? (rf->windowFlags | bit) : (rf->windowFlags & ~bit);
        return true;
    };
    if (flag("caption", WF_CAPTION) || flag("resize", WF_RESIZE) || flag("globaldrag", WF_GLOBALDRAG) ||
        flag("child", WF_CHILD) || flag("zoom", WF_ZOOM) || flag("backgroundframe", WF_BACKGROUNDFRAME))
        return;
    if (ReadSkinColor(line, "textcolorRGBglobalinactive", &col)) return void(rf->inactiveTextColor = col);
    if (ReadSkinColor(line, "textcolorRGBglobal", &col)) return void(rf->textColor = col);
    // An unknown word leaves the mode as it was.
    if (std::strncmp(line, "backgroundmode=", 15) == 0) {
        if (std::strstr(line, "=tiled")) rf->backgroundMode = 1;
        else if (std::strstr(line, "=single")) rf->backgroundMode = 0;
        else if (std::strstr(line, "=parts")) rf->backgroundMode = 4;
        return;
    }
    if (ReadSkinInt(line, "textoptions", &n)) {
        // The two bits work in opposite directions: bit 1 permits frames, bit 2 forbids the
        // pressed frame. A value of 1 gives both kinds of frame, 2 gives neither.
        rf->windowFlags = (n & 1) ? (rf->windowFlags & ~WF_NOFRAMES) : (rf->windowFlags | WF_NOFRAMES);
        rf->windowFlags = (n & 2) ? (rf->windowFlags | WF_NOPRESSFRAME) : (rf->windowFlags & ~WF_NOPRESSFRAME);
        return;
    }
    const std::pair<const char*, int32_t*> colors[] = {
        {"clr_auxbg1", &g.clr_auxbg1}, {"clr_auxbg2", &g.clr_auxbg2}, {"clr_delbg1", &g.clr_delbg1},
        {"clr_delbg2", &g.clr_delbg2}, {"clr_equbg1", &g.clr_equbg1}, {"clr_equbg2", &g.clr_equbg2},
        {"clr_panbg1", &g.clr_panbg1}, {"clr_panbg2", &g.clr_panbg2}, {"clr_volbg1", &g.clr_volbg1},
        {"clr_volbg2", &g.clr_volbg2}, {"clr_rightbg1", &g.clr_rightbg1}, {"clr_rightbg2", &g.clr_rightbg2},
        {"clr_value", &g.clr_value}, {"clr_grayedpeak", &g.clr_grayedpeak},
        {"clr_active_snapshot_text", &g.clr_active_snapshot_text}};
    for (auto& [key, field] : colors)
        if (ReadSkinColor(line, key, field)) return;
    if (ReadSkinColor(line, "clr_knobmarkdef", &col)) return SctrlSetKnobMarkColors(-1, col);
    if (ReadSkinColor(line, "clr_knobmark", &col)) return SctrlSetKnobMarkColors(col, -1);
    if (ReadSkinInt(line, "zoomed_faderscale", &g.zoomed_faderscale)) return;
    if (ReadSkinInt(line, "showplaystate", &g.showplaystate)) return;
    if (ReadSkinInt(line, "showoscistate", &g.showoscistate)) return;
    if (ReadSkinInt(line, "paint_selections", &n)) {
        g.paint_selections = n;
        // The levels build on each other: 2 turns on the selection frames and the value box frame
        // but not the hatching. All three bits are cleared first so that a lower level can also
        // switch things off.
        rf->viewFlags &= ~(VF_SELFRAMES | VF_VBFRAME | VF_HATCH);
        if (n >= 1) rf->viewFlags |= VF_SELFRAMES;
        if (n >= 2) rf->viewFlags |= VF_VBFRAME;
        if (n >= 3) rf->viewFlags |= VF_HATCH;
    }
}

// Applies one [Dialog] line in mixer mode, where there is no window yet and only numbers for the
// shared geometry are taken.
void ApplyMixerDialogKey(const char* line) {
    SkinMixerGeometry& g = g_Geometry;
    const std::pair<const char*, int32_t*> numbers[] = {
        {"head_width", &g.head_width}, {"track_width", &g.track_width}, {"master_width", &g.master_width},
        {"tail_width", &g.tail_width}, {"mixer_height", &g.mixer_height}, {"track_height", &g.track_height},
        {"input_height", &g.input_height}, {"aux_height", &g.aux_height}, {"aux_height2", &g.aux_height2},
        {"fx_height", &g.fx_height}, {"fx_height2", &g.fx_height2}, {"eq_height", &g.eq_height},
        {"tail_top", &g.tail_top}, {"visible_auxes", &g.visible_auxes},
        {"visible_masterdirectxslots", &g.visible_masterdirectxslots},
        {"visible_trackpluginslots", &g.visible_trackpluginslots}, {"visible_snapshots", &g.visible_snapshots},
        {"fader_minDB", &g.fader_minDB}, {"itu_surround", &g.itu_surround},
        {"print_snapshot_numbers", &g.print_snapshot_numbers}, {"tracks_single", &g.tracks_single},
        {"stacked", &g.stacked}, {"transport", &g.transport}, {"eq_bypassswitch", &g.eq_bypassswitch},
        {"aux_bypassswitch", &g.aux_bypassswitch}, {"aux_nodestination", &g.aux_nodestination},
        {"tracks_verticalpairs", &g.tracks_verticalpairs}};
    for (auto& [key, field] : numbers)
        if (ReadSkinInt(line, key, field)) {
            // Only two lower limits exist: -90 stays, and every other value, such as -60, becomes
            // -70.
            if (std::strcmp(key, "fader_minDB") == 0 && *field != -90) *field = -70;
            return;
        }
}

// Applies one line of an arrangement skin, either to the skin as a whole in [Dialog] or to the
// element that ParseSkinText created for the section.
void ApplyArrangementKey(ArrangementSkin* a, const char* line, SectionState& s) {
    const char* v = nullptr;
    int32_t n = 0, col = 0;
    if (s.dialog) {
        // The array index equals the digit in the key, so entry 0 is not reachable from a file.
        for (int k = 1; k <= 9; ++k) {
            char key[32];
            std::snprintf(key, sizeof key, "trackheight_skin%d", k);
            if (ReadSkinInt(line, key, &a->trackheight_skin[k])) return;
        }
        const std::pair<const char*, int32_t*> numbers[] = {
            {"trackheight_minimized", &a->trackheight_minimized}, {"trackheight_initial", &a->trackheight_initial},
            {"trackheight_full", &a->trackheight_full}, {"directxslot_gap", &a->directxslot_gap},
            {"midislot_offset", &a->midislot_offset}, {"midi_hide_audio_outdevice", &a->midi_hide_audio_outdevice},
            {"grayedpeakheight", &a->grayedpeakheight}, {"alternatingtrackcolor", &a->alternatingtrackcolor},
            {"disablegradients", &a->disablegradients}};
        for (auto& [key, field] : numbers)
            if (ReadSkinInt(line, key, field)) return;
        const std::pair<const char*, int32_t*> colors[] = {
            {"textcolorRGBglobal", &a->textcolorRGBglobal}, {"trackgapcolor0", &a->trackgapcolor[0]},
            {"trackgapcolor1", &a->trackgapcolor[1]}, {"trackgapcolor2", &a->trackgapcolor[2]},
            {"trackgapcolor3", &a->trackgapcolor[3]}, {"trackselectcolor", &a->trackselectcolor},
            {"tooltipcolor2", &a->tooltipcolor2}, {"tooltipcolor3", &a->tooltipcolor3},
            {"clr_grayedpeak", &a->clr_grayedpeak}};
        for (auto& [key, field] : colors)
            if (ReadSkinColor(line, key, field)) return;
        return;
    }
    ArrangementSkinElement* e = s.element;
    if (!e) return;
    // Boxes are stored as written; x_offset and y_offset are not added to arrangement elements.
    if (KeyAtStart(line, "bbox", &v)) return void(ParseRect(line, v, &e->bbox));
    if (KeyAtStart(line, "bbox2", &v)) return void(ParseRect(line, v, &e->bbox2));
    if (KeyAtStart(line, "bbox3", &v)) return void(ParseRect(line, v, &e->bbox3));
    if (ReadSkinInt(line, "textoptions", &n)) {
        // Bit 1 is stored inverted and bit 4 as it is: 0 gives 0x1, 5 gives 0x4, and 4 gives 0x5.
        e->options = (n & 1) ? 0u : 0x1u;
        if (n & 4) e->options |= 0x4;
        return;
    }
    if (ReadSkinColor(line, "textcolorRGB", &col)) return void(e->textColor = col);
    // Only the low four bits are kept, so 18 becomes group 2.
    if (ReadSkinInt(line, "visualgroup", &n)) return void(e->group = n & 0xF);
    if (ReadSkinInt(line, "y_hide", &n)) return void(e->yHide = n);
    if (std::strncmp(line, "bitmap", 6) == 0 && line[6] >= '0' && line[6] <= '4' && line[7] == '=') {
        const int slot = line[6] - '0';
        char name[260];
        pg::RECT src{};
        // The count is not looked at: with a bare file name the source stays all zero, and with
        // two numbers only its corner is set.
        ParseImage(line, line + 8, name, &src);
        e->image[slot] = FindOrLoadBitmap(&a->store, name, 0);
        e->source[slot] = src;
    }
}
}  // namespace

// Hands out the live object, not a copy, so a change made through it affects the next parse at
// once.
SkinMixerGeometry& GetSkinMixerGeometry() { return g_Geometry; }

// Needed before another skin is loaded: a parse only touches the keys it finds, and the switches
// for sections that are present are only ever set to 1, so old values would otherwise remain.
void ResetSkinMixerGeometry() {
    g_Geometry = SkinMixerGeometry{};
    g_Geometry.clr_auxbg1 = g_Geometry.clr_delbg1 = g_Geometry.clr_equbg1 = g_Geometry.clr_panbg1 =
        g_Geometry.clr_volbg1 = g_Geometry.clr_rightbg1 = g_Geometry.clr_grayedpeak = pg::RGB(200, 200, 200);
    g_Geometry.clr_auxbg2 = g_Geometry.clr_delbg2 = g_Geometry.clr_equbg2 = g_Geometry.clr_panbg2 =
        g_Geometry.clr_volbg2 = g_Geometry.clr_rightbg2 = pg::RGB(170, 170, 170);
    g_Geometry.clr_value = pg::RGB(240, 240, 240);
    g_Geometry.clr_active_snapshot_text = pg::RGB(240, 0, 0);
    // The knob mark colours are not part of the geometry struct and have to be reset separately.
    SctrlSetKnobMarkColors(pg::RGB(220, 220, 220), pg::RGB(80, 80, 80));
}

// True means that the line belongs to this key, not that a number was read: with "key=" and no
// digits `out` keeps its value. Callers rely on this to keep their earlier setting or preset.
bool ReadSkinInt(const char* line, const char* key, int32_t* out) {
    const char* v = nullptr;
    if (!line || !key || !KeyAtStart(line, key, &v)) return false;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && out) *out = static_cast<int32_t>(n);
    return true;
}

// Unlike ReadSkinInt it finds the key anywhere in the line, not just at its start. The '=' in the
// pattern keeps "textcolorRGB" from matching "textcolorRGBdefault=".
bool ReadSkinColor(const char* line, const char* key, int32_t* out) {
    if (!line || !key) return false;
    const std::string pattern = std::string(key) + "=";
    const char* at = std::strstr(line, pattern.c_str());
    // A longer key that merely begins like this one does not count ("x=" inside "yx=").
    while (at && at != line && (std::isalnum(static_cast<unsigned char>(at[-1])) || at[-1] == '_'))
        at = std::strstr(at + 1, pattern.c_str());
    if (!at) return false;
    int32_t v[3];
    // All three components are required; with fewer the line still counts as recognised but the
    // colour stays.
    if (ParseInts(at + pattern.size(), v, 3) == 3 && out) *out = ColorOf(v[0], v[1], v[2]);
    return true;
}

// Returns false for an unquoted value as well, and `out` is then left alone.
bool ReadSkinString(const char* line, const char* key, char* out, int32_t size) {
    const char* v = nullptr;
    if (!line || !key || !KeyAtStart(line, key, &v) || *v != '"') return false;
    ExtractQuoted(v, out, size);
    return true;
}

// Entry 0 of a table is never examined, because index 0 means "not found"; an entry with group id
// 0 ends the table.
int32_t SkinTableIndexById(const SkinNameTable* table, int32_t groupId) {
    if (!table) return 0;
    for (int32_t i = 1; table[i].groupId != 0; ++i)
        if (table[i].groupId == groupId) return i;
    return 0;
}

// Section names compare without regard to case, and the first of several equal names wins.
int32_t SkinTableIndexByName(const SkinNameTable* table, const char* name) {
    if (!table || !name) return 0;
    for (int32_t i = 1; table[i].groupId != 0; ++i)
        if (strcasecmp(table[i].sectionName, name) == 0) return i;
    return 0;
}

// Reads a skin text line by line in one of three modes: window (root given), arrangement (no root,
// but an arrangement) or mixer (neither). Headers select the target, the lines below them are
// passed to the Apply functions. The result is 0 only for a missing, empty or oversized text;
// unknown sections and keys do not make it fail.
int32_t ParseSkinText(SctrlControl* root, const SkinNameTable* table, const char* text, int32_t length,
                      ArrangementSkin* arrangement, int32_t stripType) {
    if (!text || length <= 0 || length >= kMaxSkinBytes) return 0;
    const bool windowMode = root != nullptr, arrangementMode = !root && arrangement;
    SectionState s;
    // The offsets live outside SectionState on purpose of scope: they stay in force for all
    // following sections until changed, and only [Dialog] sets them back to 0.
    int32_t xo = 0, yo = 0;
    // The last GROUP_ header seen in mixer mode; a SNAPSHOT_SCREEN section counts only while this
    // is the tail group.
    int32_t mixerPart = 0;
    int32_t pos = 0;
    while (pos < length && text[pos]) {
        // One line: up to CR, LF or a zero byte; at most 99 characters kept.
        int32_t end = pos;
        while (end < length && text[end] && text[end] != '\r' && text[end] != '\n') ++end;
        char line[kMaxLine + 1];
        const size_t n = std::min<size_t>(static_cast<size_t>(end - pos), kMaxLine);
        std::memcpy(line, text + pos, n);
        line[n] = 0;
        // Continues from the true end of the line, so the part beyond 99 characters is dropped and
        // not read as a line of its own.
        pos = end;
        while (pos < length && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
        if (n == 0 || line[0] == ';') continue;
        if (line[0] == '[') {
            // Must come before any test of the new header, or a section after an ignored one would
            // be ignored as well.
            s = SectionState{};
            char* close = std::strrchr(line, ']');
            // The end marker of the header, or a header without ']', starts no section: the lines
            // below are skipped up to the next '['.
            if (!close || std::strncmp(line, "[END_OF_HEADER]", 15) == 0) {
                s.ignore = true;
                continue;
            }
            *close = 0;
            const char* name = line + 1;
            if (strcasecmp(name, "dialog") == 0) {
                s.dialog = true;
                xo = yo = 0;
                if (windowMode) s.ctrl = root;
                continue;
            }
            s.named = true;
            if (windowMode || arrangementMode) {
                // Index 0 covers both an unknown name and a null table, so every section that gets
                // past this point has a usable table entry.
                s.entry = SkinTableIndexByName(table, name);
                if (!s.entry) s.ignore = true;
                continue;
            }
            // Mixer mode: switches by the sections present.
            SkinMixerGeometry& g = g_Geometry;
            // Any section other than [Dialog] shows that the skin describes controls. In this mode
            // its header is all that matters, and its lines are ignored.
            g.controlSections = 1;
            if (strcasecmp(name, "GROUP_HEAD") == 0) mixerPart = 700;
            else if (strcasecmp(name, "GROUP_MASTER") == 0) mixerPart = 702;
            else if (strcasecmp(name, "GROUP_TAIL") == 0) mixerPart = 703;
            else if (strcasecmp(name, "EQFREQ_KNOB") == 0) g.eqFreqKnobs = 1;
            else if (strcasecmp(name, "DYNTHRESH_KNOB") == 0) g.dynThreshKnob = 1;
            else if (strcasecmp(name, "DELAYLEN_KNOB") == 0) g.delayLenKnob = 1;
            else if (strcasecmp(name, "TRACK_PEAKMETER_TYPE") == 0) g.peakMeterType = 1;
            else if (strcasecmp(name, "CLIP_BUTTON") == 0) g.clipButton = 1;
            else if (strcasecmp(name, "SNAPSHOT_SCREEN") == 0 && mixerPart == 703) g.snapshotScreen = 1;
            s.ignore = true;
            continue;
        }
        if (s.ignore) continue;
        int32_t v = 0;
        // Handled before the split by section type, so offsets work in [Dialog] as well as in
        // control sections.
        if (ReadSkinInt(line, "x_offset", &v)) {
            xo = v;
            continue;
        }
        if (ReadSkinInt(line, "y_offset", &v)) {
            yo = v;
            continue;
        }
        if (s.dialog) {
            if (windowMode) ApplyDialogKey(root, line, s, xo, yo);
            else if (arrangementMode) ApplyArrangementKey(arrangement, line, s);
            else ApplyMixerDialogKey(line);
            continue;
        }
        if (!s.named) continue;
        // These lines only gather the selection; the control or element is looked up or created
        // with the first line that follows them.
        if (ReadSkinInt(line, "track", &s.track) || ReadSkinInt(line, "column", &s.column) ||
            ReadSkinInt(line, "skin", &s.skin))
            continue;
        if (arrangementMode) {
            // Created on the first real property, so a section with only track, column and skin
            // lines adds no element, and a "skin=" line after that property comes too late.
            // Repeated sections each add their own element.
            if (!s.element) {
                arrangement->elements.emplace_back();
                s.element = &arrangement->elements.back();
                s.element->groupId = table[s.entry].groupId;
                s.element->skin = s.skin;
            }
            ApplyArrangementKey(arrangement, line, s);
            continue;
        }
        if (!windowMode) continue;
        // The lookup is tried once; if it fails, the remaining lines of the section are skipped.
        if (!s.resolved && !Resolve(root, table, s, stripType)) {
            s.ignore = true;
            continue;
        }
        ApplyControlKey(s.ctrl, line, s, xo, yo);
    }
    return 1;
}

// Reads a whole skin file and passes it to ParseSkinText. The folder comes from the window's
// bitmap store, from the arrangement, or else from the framework. Returns 0 when the file cannot
// be opened, is empty or too large, or is read short.
int32_t LoadSkinText(SctrlControl* root, const char* fileName, int32_t resourceId, const SkinNameTable* table,
                     ArrangementSkin* arrangement, int32_t stripType) {
    (void)resourceId;  // the program carries no built-in skin texts
    if (!fileName) return 0;
    std::string folder;
    if (root && SctrlRoot(root) && SctrlRoot(root)->store) {
        folder = SctrlRoot(root)->store->path;
        // A store path may list several folders, as in "a;b"; skin texts are taken from the first
        // only.
        folder = folder.substr(0, folder.find(';'));
    } else if (!root && arrangement) {
        folder = arrangement->path;
    } else {
        folder = SkinBitmapsFolder();
    }
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    plat::os::File f;
    if (!f.Open(folder + fileName, plat::os::OpenMode::Read)) return 0;
    const int64_t size = f.Size();
    // Checked before the buffer is allocated, with the same limit that ParseSkinText applies.
    if (size <= 0 || size >= kMaxSkinBytes) return 0;
    std::string text(static_cast<size_t>(size), '\0');
    if (f.Read(text.data(), size) != size) return 0;
    // A root without a table asks for the mixer pass: the root only served to find the folder and
    // is withheld here, so the shared geometry is filled and no control is touched.
    if (root && !table) return ParseSkinText(nullptr, nullptr, text.data(), static_cast<int32_t>(size), nullptr, stripType);
    return ParseSkinText(root, table, text.data(), static_cast<int32_t>(size), arrangement, stripType);
}

// Tries the folder LoadSkinText would use for the same window. It only tests that the file opens;
// an empty or oversized file passes here and is still refused on loading.
bool SkinFileReadable(const char* fileName, SctrlControl* c) {
    if (!fileName) return false;
    std::string folder;
    if (c && SctrlRoot(c) && SctrlRoot(c)->store) {
        folder = SctrlRoot(c)->store->path;
        folder = folder.substr(0, folder.find(';'));
    } else {
        folder = SkinBitmapsFolder();
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    plat::os::File f;
    return f.Open(folder + fileName, plat::os::OpenMode::Read);
}

// ---- Writer ----

bool OpenSkinForWriting(SkinWriter* w, const char* fileName, bool* headerMissing, const char* bitmapsFolder) {
    if (!w || !fileName) return false;
    *w = SkinWriter{};
    std::string folder;
    if (bitmapsFolder) {
        folder = bitmapsFolder;
    } else {
        folder = SkinBitmapsFolder();
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    w->path = folder + fileName;
    if (plat::os::FileExists(w->path)) {
        plat::os::File f;
        if (!f.Open(w->path, plat::os::OpenMode::Read)) return false;
        const int64_t size = f.Size();
        std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
        if (size > 0 && f.Read(text.data(), size) != size) return false;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            // `pos` is always at a line start, so the marker counts only there and not in the
            // middle of a line.
            if (text.compare(pos, 15, "[END_OF_HEADER]") == 0) {
                // Keeps everything from the start of the file through the marker line; the old
                // sections after it are replaced by the new body.
                w->header = text.substr(0, end);
                // When the marker was the last thing in the file without a line end, the first new
                // section would otherwise be glued to it.
                if (w->header.back() != '\n') w->header += "\r\n";
                w->headerMissing = false;
                break;
            }
            pos = end;
        }
    }
    if (headerMissing) *headerMissing = w->headerMissing;
    w->open = true;
    return true;
}

namespace {
// The attribute lets the compiler check the arguments against the format string.
void Put(SkinWriter* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Put(SkinWriter* w, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // A longer line is cut at 511 characters. The reader keeps only 99 of them.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    w->body += buf;
    w->body += "\r\n";
}
// The reverse of ColorOf: 33023 is written as 255,128,0.
void PutColor(SkinWriter* w, const char* key, int32_t c) {
    Put(w, "%s=%d,%d,%d", key, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// Null tells the caller that the group has no section in this table.
const char* SectionName(const SkinNameTable* table, int32_t groupId) {
    const int32_t i = SkinTableIndexById(table, groupId);
    return i ? table[i].sectionName : nullptr;
}
}  // namespace

// Appends the section of a control, and for roots and containers those of their children by
// recursion. In `flags`, 0x4 leaves out the section of the root or container itself, 0x1 its
// children, and 0x2 skips containers along with all they hold.
void WriteSkinSection(SctrlControl* c, SkinWriter* w, const SkinNameTable* table, uint32_t flags) {
    if (!c || !w || !w->open) return;
    if (c->kind == SK_MIXERROOT || c->kind == SK_WINDOWROOT) {
        if (!(flags & 0x4)) {
            Put(w, "[Dialog]");
            // Written from 0,0 because the reader keeps a root at that position and takes only the
            // size.
            if (c->kind == SK_WINDOWROOT) Put(w, "bbox= %4d,%4d,%4d,%4d", 0, 0, c->width, c->height);
            for (int s = 0; s <= 8; ++s)
                if (c->image[s]) Put(w, "bitmap%d=%s", s, c->image[s]->fileName);
            const SctrlRootFields* rf = c->rf;
            if (c->kind == SK_MIXERROOT)
                Put(w, "backgroundmode=%s", rf->backgroundMode == 4 ? "parts" : rf->backgroundMode == 1 ? "tiled" : "single");
            Put(w, "caption=%d", (rf->windowFlags & WF_CAPTION) ? 1 : 0);
            if (c->kind == SK_WINDOWROOT) {
                Put(w, "resize=%d", (rf->windowFlags & WF_RESIZE) ? 1 : 0);
                Put(w, "zoom=%d", (rf->windowFlags & WF_ZOOM) ? 1 : 0);
                Put(w, "backgroundframe=%d", (rf->windowFlags & WF_BACKGROUNDFRAME) ? 1 : 0);
            }
            Put(w, "globaldrag=%d", (rf->windowFlags & WF_GLOBALDRAG) ? 1 : 0);
            PutColor(w, "textcolorRGBglobal", rf->textColor);
            PutColor(w, "textcolorRGBglobalinactive", rf->inactiveTextColor);
            w->body += "\r\n";
        }
        // Clearing 0x4 makes the children write their own sections, while 0x2 is passed on and
        // still shuts out containers.
        if (!(flags & 0x1))
            for (SctrlControl* k = c->firstChild; k; k = k->next) WriteSkinSection(k, w, table, flags & ~0x5u);
        return;
    }
    if (SctrlIsContainer(c)) {
        if (flags & 0x2) return;
        if (!(flags & 0x4)) {
            if (const char* name = SectionName(table, c->groupId)) {
                Put(w, "[%s]", name);
                for (int s = 0; s <= 8; ++s) {
                    if (!c->image[s]) continue;
                    const pg::RECT& r = c->source[s];
                    if (r.right) Put(w, "bitmap%d=%s,%4d,%4d,%4d,%4d", s, c->image[s]->fileName, r.left, r.top, r.right, r.bottom);
                    else Put(w, "bitmap%d=%s", s, c->image[s]->fileName);
                }
                w->body += "\r\n";
            }
        }
        if (!(flags & 0x1))
            SctrlForEachChild(c, false, [&](SctrlControl* k) {
                WriteSkinSection(k, w, table, flags & ~0x4u);
                return false;
            });
        return;
    }
    if (c->kind == SK_SCROLLBAR || c->kind == SK_MASTEREQ) return;
    const int32_t idx = SkinTableIndexById(table, c->groupId);
    if (!idx) return;
    Put(w, "[%s]", table[idx].sectionName);
    // Left out for controls outside the ordinary tracks, because Resolve accepts those only from
    // sections without a track line.
    if (c->channel != 0xffff && c->channel <= 8191) Put(w, "track= %4d", c->channel);
    // A missing column reads back as 0, so single-column entries do not need the line.
    if (table[idx].columns > 1) Put(w, "column= %4d", c->column);
    // Comes before the kind-dependent lines, since the reader changes the control's kind here and
    // judges the later keys by it.
    if (c->state & ST_KINDCHANGED)
        Put(w, "controltype= %4d", c->kind == SK_KNOB ? 0 : c->kind == SK_FADER ? 1 : 2);
    // Relative to the parent, with right and bottom as coordinates: relX 10 and width 32 give 10
    // and 42. It has to precede the bitmap lines, whose short form takes its size from this box.
    Put(w, "bbox= %4d,%4d,%4d,%4d", c->relX, c->relY, c->relX + c->width, c->relY + c->height);
    if (c->kind == SK_SURPAN || c->kind == SK_HFADER) {
        if (c->inner.right > c->inner.left)
            Put(w, "bbox2= %4d,%4d,%4d,%4d", c->inner.left, c->inner.top, c->inner.right, c->inner.bottom);
    } else if (c->textX || c->textY) {
        Put(w, "bbox2= %4d,%4d,%4d,%4d", c->textX, c->textY, c->relX + c->width, c->relY + c->height);
    }
    if (SctrlIsSlider(c) && (c->sliderFlags & 0x1))
        Put(w, "vbox= %4d,%4d,%4d,%4d", c->vbX, c->vbY, c->vbX + c->vbW, c->vbY + c->vbH);
    for (int s = 0; s <= 8; ++s) {
        if (!c->image[s]) continue;
        std::string line = "bitmap" + std::to_string(s) + "=" + c->image[s]->fileName;
        const pg::RECT& r = c->source[s];
        if (r.right) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ",%4d,%4d", r.left, r.top);
            line += buf;
            // When the source part is as large as the control, the corner is enough because
            // ApplyImage adds the control's size: 64,0,96,20 on a 32 by 20 control is written as
            // 64,0. Any other size needs all four numbers.
            if (r.right - r.left != c->width || r.bottom - r.top != c->height) {
                std::snprintf(buf, sizeof buf, ",%4d,%4d", r.right, r.bottom);
                line += buf;
            }
        }
        // Passed as an argument, so a '%' in a file name is not taken for a format.
        Put(w, "%s", line.c_str());
    }
    if (c->kind == SK_FADER) {
        // These two images are kept apart from the slot array but share its key names, as
        // ApplyImage expects for slots 3 and 4 of a fader.
        if (c->markerImage) Put(w, "bitmap3=%s", c->markerImage->fileName);
        if (c->scaleImage) Put(w, "bitmap4=%s", c->scaleImage->fileName);
    }
    if (SctrlIsSlider(c)) {
        // A colour of -1 means none set and is not written. The default follows only when it
        // differs, since reading "textcolorRGB=" sets both.
        if (c->valueTextColor != -1) PutColor(w, "textcolorRGB", c->valueTextColor);
        if (c->valueTextColorDefault != -1 && c->valueTextColorDefault != c->valueTextColor)
            PutColor(w, "textcolorRGBdefault", c->valueTextColorDefault);
        if (c->fillColor != -1) PutColor(w, "fillcolorRGB", c->fillColor);
        if (c->fillColorDefault != -1 && c->fillColorDefault != c->fillColor)
            PutColor(w, "fillcolorRGBdefault", c->fillColorDefault);
        if (c->fillColor2 != -1) PutColor(w, "fillcolor2RGB", c->fillColor2);
    } else if (c->textColor != -1) {
        PutColor(w, "textcolorRGB", c->textColor);
    }
    Put(w, "textsize=%d", (c->style & SS_SMALLFONT) ? 1 : (c->style & SS_LARGEFONT) ? 3 : 2);
    if (!c->text[0] && (c->state & ST_TEXTOFF)) Put(w, "text=0");
    if (c->visualGroup) Put(w, "visualgroup=%d", -c->visualGroup);
    w->body += "\r\n";
}

// Writes header and body to a temporary file and then renames it over the target, so a failed
// write leaves the old skin file in place. Returns false when any step fails.
bool CloseSkinWriter(SkinWriter* w) {
    if (!w || !w->open) return false;
    // Cleared before the work starts, so a second call returns false even after a failure; the
    // writer has to be opened again.
    w->open = false;
    const std::string content = w->header + w->body;
    // Lies in the target's folder, so the rename needs no copying between file systems; the
    // process id keeps two running programs from using the same name.
    const std::string temp = w->path + ".new" + std::to_string(getpid());
    {
        plat::os::File f;
        if (!f.Open(temp, plat::os::OpenMode::CreateAlways)) return false;
        // Flushing and closing count as part of the write, since an error may show up only there.
        const bool ok = f.Write(content.data(), static_cast<int64_t>(content.size())) == static_cast<int64_t>(content.size()) &&
                        f.Flush() && f.Close();
        if (!ok) {
            plat::os::DeleteFile(temp);
            return false;
        }
    }
    std::error_code ec;
    // The error code overload reports failure through `ec` and does not throw.
    std::filesystem::rename(temp, w->path, ec);
    if (ec) {
        plat::os::DeleteFile(temp);
        return false;
    }
    return true;
}
