// Faces over FreeType: the face name of a LOGFONT picks a font file of
// fonts-liberation2 (Arial, Times New Roman, Courier New metrics) or DejaVu; the
// size follows the LOGFONT height rules and the metrics follow the Windows
// definitions (ascent and descent from the OS/2 "win" values).
#include "platform/gfx/FontEngine.h"

#include "platform/gfx/FreetypeApi.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

#include "platform/gfx/Text.h"
#include "platform/os/files/Text.h"

namespace plat::gfx {

namespace {
// Unicode values for the codes 0x80 to 0x9F, indexed by code minus 0x80. Both conversion
// directions read it, so an entry must stay at its place.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// True for regular files only, so a directory of the same name does not pass as a font.
bool FileExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Null gives an empty string. The cast to unsigned char matters because tolower is undefined for
// negative values, which bytes above 127 can be.
std::string Lower(const char* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

enum class Family { Sans, Serif, Mono };

// The order of the tests decides: "DejaVu Sans Mono" is caught as Mono first, and "MS Sans Serif"
// is not Serif because it also contains "sans". Pitch and family bits count only when no name is
// given; anything unmatched is Sans.
Family FamilyOf(const LOGFONT& lf) {
    std::string f = Lower(lf.lfFaceName);
    auto has = [&](const char* w) { return f.find(w) != std::string::npos; };
    if (has("courier") || has("mono") || has("fixed") || has("terminal") || has("console") || has("consolas"))
        return Family::Mono;
    if (has("times") || (has("serif") && !has("sans")) || has("roman") || has("georgia") || has("garamond"))
        return Family::Serif;
    if (f.empty() && (lf.lfPitchAndFamily & 3) == FIXED_PITCH) return Family::Mono;
    if (f.empty() && (lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return Family::Serif;
    return Family::Sans;
}
}  // namespace

uint32_t Cp1252ToUnicode(uint8_t c) { return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : c; }

// Returns -1 for a character the code page lacks. Outside the table's range, codes below 0x100 are
// the same in both sets.
int UnicodeToCp1252(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return 0x80 + i;
    return -1;
}

std::string Cp1252ToUtf8(const std::string& text) { return plat::os::Cp1252ToUtf8(text); }

std::string Utf8ToCp1252(const std::string& text) { return plat::os::Utf8ToCp1252(text); }

namespace {
// Tries the Liberation file in both directories, then DejaVu. An empty result means no font was
// found, and LookUpFace then works with made-up metrics.
std::string FindFontFile(Family family, bool bold, bool italic) {
    static const char* kDirs[] = {"/usr/share/fonts/truetype/liberation2/", "/usr/share/fonts/truetype/liberation/"};
    static const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
    std::string lib, dv;
    switch (family) {
        case Family::Mono:
            lib = "LiberationMono";
            dv = "DejaVuSansMono";
            break;
        case Family::Serif:
            lib = "LiberationSerif";
            dv = "DejaVuSerif";
            break;
        default:
            lib = "LiberationSans";
            dv = "DejaVuSans";
            break;
    }
    std::string libStyle = bold && italic ? "-BoldItalic" : bold ? "-Bold" : italic ? "-Italic" : "-Regular";
    for (const char* d : kDirs) {
        std::string p = std::string(d) + lib + libStyle + ".ttf";
        if (FileExists(p)) return p;
    }
    // The DejaVu serif files call their slanted style Italic, the others Oblique.
    bool serif = dv == "DejaVuSerif";
    std::string dvStyle = bold && italic ? (serif ? "-BoldItalic" : "-BoldOblique")
                          : bold         ? "-Bold"
                          : italic       ? (serif ? "-Italic" : "-Oblique")
                                         : "";
    // Gives up the style before the family: first the styled file, then the family's plain one,
    // then plain DejaVuSans.
    for (const std::string& p : {std::string(kDejaVu) + dv + dvStyle + ".ttf", std::string(kDejaVu) + dv + ".ttf",
                                 std::string(kDejaVu) + "DejaVuSans.ttf"})
        if (FileExists(p)) return p;
    return "";
}
}  // namespace

// The file of a family and style is looked up on disk once: every text drawn asks
// for its face, and a file system lookup a call costs more than the drawing.
std::string FontFileFor(const LOGFONT& lf) {
    const Family family = FamilyOf(lf);
    const bool bold = lf.lfWeight >= FW_SEMIBOLD, italic = lf.lfItalic != 0;
    static std::mutex m;
    static std::map<std::tuple<Family, bool, bool>, std::string> found;
    // Held during the disk search too, so two threads do not search for the same key. An empty
    // result is remembered as well, so a font installed later is not noticed while the program
    // runs.
    std::lock_guard<std::mutex> lk(m);
    const auto key = std::make_tuple(family, bold, italic);
    auto it = found.find(key);
    if (it == found.end()) it = found.emplace(key, FindFontFile(family, bold, italic)).first;
    return it->second;
}

namespace fontengine {

namespace {
// Guards the library handle, the face map and the loading of glyphs, since these share FreeType
// objects.
std::mutex g_mutex;
FT_Library g_library = nullptr;
// The key holds what makes two faces differ: file, height, bold, mono, underline, strike-out and
// width. The unique_ptr keeps a Face at its address while the map grows, which callers holding a
// Face* depend on.
std::map<std::tuple<std::string, int32_t, int32_t, bool, int, int, int32_t>, std::unique_ptr<Face>> g_faces;

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// A face with only made-up metrics, used when no font file can be opened.
void FillWithoutFile(Face* f, int32_t em) {
    f->em = em;
    f->ascent = Round(em * 0.905);
    f->descent = Round(em * 0.212);
    f->height = f->ascent + f->descent;
    f->internalLeading = f->height - em;
    f->aveCharWidth = std::max(1, Round(em * 0.44));
    f->maxCharWidth = em;
}
}  // namespace

namespace {
Face* LookUpFace(const LOGFONT& lfIn);
}  // namespace

Face* FaceFor(const LOGFONT& lfIn) {
    // Text is mostly drawn and measured in one font after another: the last font
    // asked for on this thread gives its face without the file and face look-ups
    // (faces are kept for the program's life, so the pointer stays good).
    thread_local LOGFONT lastFont;
    thread_local Face* lastFace = nullptr;
    // Compares raw bytes, including whatever follows the end of the face name. A needless
    // difference costs a look-up but cannot yield a wrong face.
    if (lastFace && std::memcmp(&lastFont, &lfIn, sizeof(LOGFONT)) == 0) return lastFace;
    Face* f = LookUpFace(lfIn);
    lastFont = lfIn;
    lastFace = f;
    return f;
}

namespace {
Face* LookUpFace(const LOGFONT& lfIn) {
    LOGFONT lf = lfIn;
    if (lf.lfHeight == 0) lf.lfHeight = 16;
    // Resolved before g_mutex is taken; FontFileFor has a lock of its own, and the two are not
    // nested.
    std::string file = FontFileFor(lf);
    bool mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    std::lock_guard<std::mutex> lk(g_mutex);
    // Weights fold into two classes and widths of zero or less into 0, so equal-looking requests
    // share a face. The sign of the height stays, as -16 and 16 mean different sizes.
    auto key = std::make_tuple(file, lf.lfHeight, lf.lfWeight >= FW_SEMIBOLD ? 700 : 400, mono,
                               lf.lfUnderline ? 1 : 0, lf.lfStrikeOut ? 1 : 0, lf.lfWidth > 0 ? lf.lfWidth : 0);
    auto it = g_faces.find(key);
    if (it != g_faces.end()) return it->second.get();
    auto face = std::make_unique<Face>();
    Face* f = face.get();
    f->weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    f->italic = lf.lfItalic != 0;
    f->underline = lf.lfUnderline != 0;
    f->strikeOut = lf.lfStrikeOut != 0;
    f->mono = mono;
    f->faceName = lf.lfFaceName[0] ? lf.lfFaceName : "Arial";
    if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
    FT_Face ft = nullptr;
    if (g_library && !file.empty() && FT_New_Face(g_library, file.c_str(), 0, &ft) != 0) ft = nullptr;
    if (!ft) {
        // A positive height includes the internal leading, so it is divided by the 1.117 of the
        // made-up metrics: 16 gives an em of 14.
        FillWithoutFile(f, lf.lfHeight < 0 ? -lf.lfHeight : std::max(1, Round(lf.lfHeight / 1.117)));
    } else {
        // Guards the divisions below against a font that reports no units per em.
        double upem = ft->units_per_EM ? ft->units_per_EM : 2048;
        // FreeType gives the descender as a negative number, while descents here are positive.
        // These are fallbacks for fonts without usable OS/2 values.
        double winAsc = ft->ascender, winDesc = -ft->descender;
        double xAvg = 0;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            winAsc = os2->usWinAscent;
            winDesc = os2->usWinDescent;
            xAvg = os2->xAvgCharWidth;
        }
        // A negative height is the em size, a positive one the whole cell. With a win ascent of
        // 1854 and descent of 434 in 2048 units, -16 gives em 16 and height 17, while 16 gives em
        // 14, ascent 13 and descent 3.
        if (lf.lfHeight < 0) {
            f->em = -lf.lfHeight;
            f->ascent = Round(winAsc * f->em / upem);
            f->descent = Round(winDesc * f->em / upem);
        } else {
            f->em = std::max(1, Round(lf.lfHeight * upem / (winAsc + winDesc)));
            f->ascent = Round(winAsc * lf.lfHeight / (winAsc + winDesc));
            // Taken as the remainder, so that rounding cannot make the cell differ from the height
            // asked for.
            f->descent = lf.lfHeight - f->ascent;
        }
        double scale = f->em / upem;
        f->height = f->ascent + f->descent;
        f->internalLeading = f->height - f->em;
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
        if (hhea) {
            // The line gap counts only as far as the taller win cell has not already used it up; a
            // negative rest becomes 0.
            double gap = hhea->Line_Gap - ((winAsc + winDesc) - (hhea->Ascender - hhea->Descender));
            f->externalLeading = std::max(0, Round(gap * scale));
        }
        // At least 1, because the width stretch below divides by it.
        f->aveCharWidth = std::max(1, Round((xAvg > 0 ? xAvg : upem * 0.44) * scale));
        f->maxCharWidth = std::max(1, Round((ft->bbox.xMax - ft->bbox.xMin) * scale));
        // The font's underline position is negative below the baseline; here a positive offset
        // goes down, at least one pixel.
        f->underlineOffset = std::max(1, Round(-ft->underline_position * scale));
        f->underlineThickness = std::max(1, Round(ft->underline_thickness * scale));
        f->fixedPitch = FT_IS_FIXED_WIDTH(ft);
        FT_UInt xppem = 0;
        if (lf.lfWidth > 0) {
            // A given average character width condenses or widens the glyphs horizontally.
            const double stretch = static_cast<double>(lf.lfWidth) / f->aveCharWidth;
            // With a measured average of 7, a requested width of 14 doubles an em of 16 to 32
            // horizontally. The stretch must be computed before aveCharWidth is overwritten.
            xppem = static_cast<FT_UInt>(std::max(1, Round(f->em * stretch)));
            f->maxCharWidth = std::max(1, Round(f->maxCharWidth * stretch));
            f->aveCharWidth = lf.lfWidth;
        }
        // An xppem of 0 makes FreeType use the vertical size for both directions.
        FT_Set_Pixel_Sizes(ft, xppem, static_cast<FT_UInt>(f->em));
        f->ftFace = ft;
    }
    // The map takes ownership here; f still points to the same object after the move.
    g_faces.emplace(key, std::move(face));
    return f;
}
}  // namespace

namespace {
void LoadGlyph(Face* face, uint8_t ch, Glyph& g);
}  // namespace

const Glyph& GetGlyph(Face* face, uint8_t ch) {
    // A glyph once filled in never changes: later reads need no lock.
    Glyph& g = face->glyphs[ch];
    // Pairs with the release store below: a thread that sees true also sees the finished glyph.
    if (face->loaded[ch].load(std::memory_order_acquire)) return g;
    std::lock_guard<std::mutex> lk(g_mutex);
    // Asked again under the lock, since another thread may have filled the glyph while this one
    // waited.
    if (!face->loaded[ch].load(std::memory_order_relaxed)) {
        LoadGlyph(face, ch, g);
        face->loaded[ch].store(true, std::memory_order_release);
    }
    return g;
}

namespace {
// Fills in a glyph (under the engine's lock).
void LoadGlyph(Face* face, uint8_t ch, Glyph& g) {
    FT_Face ft = static_cast<FT_Face>(face->ftFace);
    if (!ft) {
        // Coverage stays empty, so painting skips the glyph while layout still advances.
        g.advance = ch < 32 ? 0 : face->aveCharWidth;
        return;
    }
    uint32_t cp = Cp1252ToUnicode(ch);
    FT_UInt index = FT_Get_Char_Index(ft, cp);
    // Characters the font lacks show as '?'. Control codes are left alone, as they are blanked at
    // the end anyway.
    if (index == 0 && ch >= 32) index = FT_Get_Char_Index(ft, '?');
    FT_Int32 flags = FT_LOAD_RENDER | (face->mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(ft, index, flags) != 0) {
        g.advance = face->aveCharWidth;
        return;
    }
    FT_GlyphSlot slot = ft->glyph;
    // The advance comes in 64ths of a pixel; adding 32 rounds it, so 480 (7.5 pixels) becomes 8.
    g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int32_t>(slot->bitmap.width);
    g.height = static_cast<int32_t>(slot->bitmap.rows);
    g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int32_t y = 0; y < g.height; ++y) {
        // Rows are stepped by pitch, not width, because they may be padded or hold packed bits.
        const uint8_t* row = slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch;
        for (int32_t x = 0; x < g.width; ++x) {
            // Mono bitmaps pack eight pixels into a byte, leftmost in the highest bit: x = 10 is
            // bit 5 of byte 1. They become 0 or 255, so painting needs no separate case.
            uint8_t v = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                                                       : row[x];
            g.coverage[static_cast<size_t>(y) * g.width + x] = v;
        }
    }
    // Control codes take no room and leave no ink, even where the font has a glyph for them.
    if (ch < 32) g.width = g.height = g.advance = 0, g.coverage.clear();
}
}  // namespace

}  // namespace fontengine
}  // namespace plat::gfx
