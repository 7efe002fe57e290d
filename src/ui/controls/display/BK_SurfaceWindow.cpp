/*
 * Draws tool tips whose text is a small markup language: tags make links, place images and apply
 * styles read from sections of an INI file. Parse turns the text into plain characters with one
 * marker byte per link, Measure and Layout turn that into lines, bands and a window size, ShowTip
 * places and shapes the window, and EraseBackground and Paint draw it. Paint also records where
 * each link lies, which MouseAt and the button handler need for their hit tests. CreateTipWindow
 * must come first, since it makes the window, the font and tip 0.
 */
#include "ui/controls/display/BK_SurfaceWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/gfx/DC.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Profile.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Parse leaves one of these bytes in the tip text for each link, and the n-th marker belongs to
// the n-th entry of tip.links. Measure, Layout and Paint rely on that order.
constexpr char kTextMarker = static_cast<char>(255), kImageMarker = static_cast<char>(254);
constexpr COLORREF kBodyBackground = pg::RGB(255, 255, 225), kBandBackground = pg::RGB(240, 240, 255);
constexpr int kStem = 14;

// Shared by every tip window: the default font, its line height and the three
// default link images.
struct Shared {
    int instances = 0;
    pg::HFONT font = nullptr;
    int lineHeight = 0;
    bool imagesLoaded = false;
    CBK_DIB plain, over, pressed;
};
Shared& S() {
    static Shared s;
    return s;
}

std::string ProgramPath(const std::string& relative) {
    std::string p = relative;
    std::replace(p.begin(), p.end(), '\\', '/');
    return plat::os::ProgramFolder() + p;
}

void LoadDefaultImages() {
    Shared& s = S();
    if (s.imagesLoaded) return;
    // Set before loading, so files that fail are not tried again for every link.
    s.imagesLoaded = true;
    s.plain.LoadBmp(ProgramPath("bitmaps/LnkU.bmp").c_str());
    s.over.LoadBmp(ProgramPath("bitmaps/LnkH.bmp").c_str());
    s.pressed.LoadBmp(ProgramPath("bitmaps/LnkD.bmp").c_str());
}

// A value of the surface file: up to four comma-separated integers (missing
// trailing numbers count as 0). False when the key is missing or empty.
bool ReadNumbers(const std::string& section, const char* key, const std::string& file, int out[4],
                 int* count = nullptr) {
    std::string v;
    plat::os::GetPrivateProfileString(section.c_str(), key, "", v, 128, file);
    if (v.empty()) return false;
    int n = 0;
    const char* p = v.c_str();
    for (int i = 0; i < 4; ++i) out[i] = 0;
    // Reads on as long as a comma follows: "10, 20,,5" stops at the empty third place and gives
    // 10, 20, 0, 0 with a count of 2. Text such as "abc" returns false but has already zeroed out.
    while (*p && n < 4) {
        char* end = nullptr;
        long x = std::strtol(p, &end, 10);
        if (end == p) break;
        out[n++] = static_cast<int>(x);
        p = end;
        while (*p == ' ') ++p;
        if (*p != ',') break;
        ++p;
    }
    if (count) *count = n;
    return n > 0;
}

// On failure out keeps its value, as with ReadColor and ReadRect, so callers can set defaults
// first and ignore the result.
bool ReadInt(const std::string& section, const char* key, const std::string& file, int* out) {
    int v[4];
    if (!ReadNumbers(section, key, file, v)) return false;
    *out = v[0];
    return true;
}

// Three numbers 0..255 and no fourth other than 0; anything else is ignored.
bool ReadColor(const std::string& section, const char* key, const std::string& file, COLORREF* out) {
    int v[4], n = 0;
    if (!ReadNumbers(section, key, file, v, &n) || n < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (v[i] < 0 || v[i] > 255) return false;
    if (v[3] != 0) return false;
    *out = pg::RGB(v[0], v[1], v[2]);
    return true;
}

bool ReadRect(const std::string& section, const char* key, const std::string& file, RECT* out) {
    int v[4];
    if (!ReadNumbers(section, key, file, v)) return false;
    *out = RECT{v[0], v[1], v[2], v[3]};
    return true;
}

std::string ReadText(const std::string& section, const char* key, const std::string& file, uint32_t size) {
    std::string v;
    plat::os::GetPrivateProfileString(section.c_str(), key, "", v, size, file);
    return v;
}

// The value of attribute INI inside a tag: INI=" ... " with the closing quote
// inside the tag and at most 62 characters.
bool TagAttribute(const std::string& tag, std::string* out) {
    for (size_t i = 0; i + 5 <= tag.size(); ++i) {
        if (strncasecmp(tag.c_str() + i, "INI=\"", 5) != 0) continue;
        const size_t start = i + 5, end = tag.find('"', start);
        if (end == std::string::npos || end - start > 62) return false;
        *out = tag.substr(start, end - start);
        return true;
    }
    return false;
}

bool TagIs(const std::string& tag, const char* name) {
    const size_t n = std::strlen(name);
    if (tag.size() < n || strncasecmp(tag.c_str(), name, n) != 0) return false;
    // The name must end there, so TL accepts "TL INI=..." but not "TLX" or "TL_2".
    return tag.size() == n || (!std::isalnum(static_cast<unsigned char>(tag[n])) && tag[n] != '_');
}

bool CutOut(const CBK_DIB& source, RECT r, CBK_DIB* out) {
    if (source.IsEmpty()) return false;
    r = source.ClampRect(r);
    if (r.right <= r.left || r.bottom <= r.top) return false;
    return out->CopyFrom(&source, &r) && !out->IsEmpty();
}

void Fill(pg::HDC dc, RECT r, COLORREF c) {
    if (r.right > r.left && r.bottom > r.top) dc->FillSolidRect(&r, c);
}

RECT Inset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

}  // namespace

CBK_SurfaceWindow::Tip::Tip() {
    bands[0].background = bands[2].background = kBandBackground;
    bands[1].background = kBodyBackground;
}

CBK_SurfaceWindow::CBK_SurfaceWindow() { surfaceFile_ = ProgramPath("bitmaps/default/surface.ini"); }

CBK_SurfaceWindow::~CBK_SurfaceWindow() {
    if (Handle()) {
        StopPoll();
        pw::ShowWindow(Handle(), pw::SW_HIDE);
    }
    tips_.clear();
    for (FontEntry& f : fonts_)
        if (f.font && f.font != S().font) pg::DeleteObject(f.font);
    fonts_.clear();
    // A non-null owner_ shows that CreateTipWindow got as far as counting this window, so a failed
    // creation does not lower the count. The last window frees the shared font and images, and
    // clearing imagesLoaded lets a later window load them again.
    if (owner_ && --S().instances == 0) {
        S().plain.Release();
        S().over.Release();
        S().pressed.Release();
        S().imagesLoaded = false;
        // The shared tip font goes with the last tip window (the next one makes it anew).
        if (S().font) pg::DeleteObject(S().font);
        S().font = nullptr;
    }
    if (Handle()) pw::DestroyWindow(Handle());
}

// Returns 1 on success and 0 if the class or the window cannot be made. The class is registered
// once, so the classStyle of the first successful call holds for later windows as well.
int CBK_SurfaceWindow::CreateTipWindow(HWND owner, UINT classStyle, const char* section) {
    static bool registered = false;
    if (!registered) {
        pw::WNDCLASS wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = pw::DefWindowProc;
        wc.hbrBackground = pg::CreateSolidBrush(kBodyBackground);
        wc.lpszClassName = "QorSurfaceTip";
        if (!pw::RegisterClass(&wc)) return 0;
        registered = true;
    }
    if (!Create(pw::WS_EX_TOOLWINDOW | pw::WS_EX_TOPMOST, "QorSurfaceTip", "", pw::WS_POPUP, 0, 0, 0, 0, owner, 0))
        return 0;
    owner_ = owner;
    Shared& s = S();
    if (s.instances++ == 0 || !s.font) {
        HDC screen = pw::GetDC(nullptr);
        const int ppi = screen ? screen->GetDeviceCaps(pg::LOGPIXELSY) : 96;
        if (screen) pw::ReleaseDC(nullptr, screen);
        pg::LOGFONT lf{};
        // At 96 dots per inch MulDiv gives 15, so the height is -11, which by GDI's rule asks for
        // characters 11 pixels high.
        lf.lfHeight = -pg::MulDiv(11, ppi, 72) + 4;
        lf.lfCharSet = 1;  // DEFAULT_CHARSET
        lf.lfClipPrecision = 18;
        lf.lfPitchAndFamily = 0x20;  // FF_SWISS
        s.font = pg::CreateFontIndirect(&lf);
        HDC dc = pw::GetDC(Handle());
        if (dc) {
            dc->SelectObject(s.font);
            pg::TEXTMETRIC tm;
            dc->GetTextMetrics(&tm);
            s.lineHeight = tm.tmHeight + tm.tmExternalLeading + 6 * pw::GetSystemMetrics(pw::SM_CYBORDER);
            pw::ReleaseDC(Handle(), dc);
        }
    }
    // Index 0 stands for the shared font: its entry has no font of its own, and FontOf then
    // answers with S().font. Fonts made from sections therefore start at index 1.
    fonts_.push_back({"", nullptr});
    auto first = std::make_unique<Tip>();
    first->id = 0;
    tips_.push_back(std::move(first));
    current_ = 0;
    if (section && *section) {
        ApplyStyleSection(section);
        // The styled tip 0 becomes the pattern for AddTip, with its contents cleared so that new
        // tips take over only the look.
        template_ = *tips_[0];
        template_.text.clear();
        template_.links.clear();
        template_.statics.clear();
        template_.lines.clear();
    }
    return 1;
}

// The tips are held by pointer, so the result stays valid when tips_ grows. Null for an unknown
// id.
CBK_SurfaceWindow::Tip* CBK_SurfaceWindow::FindTip(int id) {
    for (auto& t : tips_)
        if (t->id == id) return t.get();
    return nullptr;
}

// Takes the lowest free id but returns it plus 1. With only tip 0 present the new tip has id 1 and
// the result is 2; SetTipText and ShowTip want the id, 1.
int CBK_SurfaceWindow::AddTip(const char* text, const RECT* rect) {
    int id = 0;
    while (FindTip(id)) ++id;
    auto tip = std::make_unique<Tip>(template_);
    tip->id = id;
    tip->text.clear();
    tip->links.clear();
    tip->statics.clear();
    tip->lines.clear();
    Parse(*tip, text);
    if (rect) tip->tool = *rect;
    tips_.push_back(std::move(tip));
    return id + 1;
}

// Makes the tip current and replaces its contents; the layout follows when ShowTip sets the window
// text. The lists are cleared before Parse because Parse appends to links and statics. A null rect
// keeps the old tool area.
int CBK_SurfaceWindow::SetTipText(const char* text, int id, const RECT* rect) {
    Tip* tip = FindTip(id);
    if (!tip) return 0;
    current_ = id;
    tip->text.clear();
    tip->links.clear();
    tip->statics.clear();
    tip->lines.clear();
    Parse(*tip, text);
    if (rect) tip->tool = *rect;
    return 1;
}

bool CBK_SurfaceWindow::ShowTipText(const char* text, POINT point, uint32_t flags) {
    if (!SetTipText(text, 0, nullptr)) return false;
    ShowTip(0, &point, flags);
    StopPoll();
    return true;
}

void CBK_SurfaceWindow::QueryFreeTipHold(int* result, int, int, CBK_SurfaceWindow*, uint32_t, int) {
    if (result) *result = 0;
}
// 0 says that there is no answer, and OnPoll then leaves the tip as it is.
int CBK_SurfaceWindow::QueryTipUnderCursor(int*, HWND) { return 0; }
bool CBK_SurfaceWindow::CanShowTip(int) { return true; }
void CBK_SurfaceWindow::GetCaptionColors(COLORREF*, COLORREF*) {}

// The timer is left alone here: the next OnPoll finds the window hidden and kPoll clear, and stops
// it.
void CBK_SurfaceWindow::HideTip() {
    if (Handle() && pw::IsWindowVisible(Handle())) pw::ShowWindow(Handle(), pw::SW_HIDE);
    flags_ &= ~(kPoll | kVisible);
}

namespace {
// Bit 0 picks the top band, bit 1 the middle and bit 2 the bottom one; kAllBands picks all three
// whatever the other bits are.
template <class F>
void ForBands(CBK_SurfaceWindow::Tip& tip, int which, F&& f) {
    for (int b = 0; b < 3; ++b)
        if ((which & (1 << b)) || (which & CBK_SurfaceWindow::kAllBands)) f(tip.bands[b]);
}
}  // namespace

void CBK_SurfaceWindow::SetBandAlignment(int which, int value, int id) {
    if (Tip* t = FindTip(id)) ForBands(*t, which, [&](Band& b) { b.alignment = value; });
}

void CBK_SurfaceWindow::SetBorder(int which, COLORREF color, int width, int id) {
    Tip* t = FindTip(id);
    if (!t) return;
    ForBands(*t, which, [&](Band& b) {
        b.borderColor = color;
        b.borderWidth = width;
    });
    if (which & kOuter) {
        t->borderColor = color;
        t->borderWidth = width;
    }
}

void CBK_SurfaceWindow::SetSpacing(int which, int left, int top, int right, int bottom, int id) {
    Tip* t = FindTip(id);
    if (!t) return;
    // Four distances from the edges, not a rectangle, so right and bottom are widths of free
    // space.
    const RECT r{left, top, right, bottom};
    ForBands(*t, which, [&](Band& b) { b.spacing = r; });
    if (which & kOuter) t->spacing = r;
}

void CBK_SurfaceWindow::ApplyStyleSection(const char* section, const char* file) {
    Tip* t = FindTip(current_);
    if (t && section) ApplyStyleTo(*t, section, file ? file : surfaceFile_);
}

// Keys missing from the section leave the tip's value alone, so several sections can be applied
// one over another. The band prefix goes before each name: band 0 reads its background from
// TT_HR_BGCOLOR.
void CBK_SurfaceWindow::ApplyStyleTo(Tip& tip, const std::string& sec, const std::string& file) {
    Tip* t = &tip;
    ReadColor(sec, "TT_BORDERCOLOR", file, &t->borderColor);
    ReadInt(sec, "TT_BORDERSIZE", file, &t->borderWidth);
    ReadInt(sec, "TT_DWSTYLE", file, &t->shape);
    ReadRect(sec, "TT_SPACING", file, &t->spacing);
    // Layout takes a negative width as no limit.
    ReadInt(sec, "TT_FORCEDWIDTH", file, &t->forcedWidth);
    static const char* const kPrefix[3] = {"TT_HR_", "TT_BR_", "TT_FR_"};
    for (int b = 0; b < 3; ++b) {
        Band& band = t->bands[b];
        auto key = [&](const char* k) { return std::string(kPrefix[b]) + k; };
        ReadColor(sec, key("BGCOLOR").c_str(), file, &band.background);
        ReadColor(sec, key("FGCOLOR").c_str(), file, &band.text);
        ReadColor(sec, key("BORDERCOLOR").c_str(), file, &band.borderColor);
        ReadInt(sec, key("BORDERSIZE").c_str(), file, &band.borderWidth);
        ReadInt(sec, key("ALIGNMENT").c_str(), file, &band.alignment);
        ReadInt(sec, key("NUMOFLINES").c_str(), file, &band.lines);
        ReadRect(sec, key("SPACING").c_str(), file, &band.spacing);
    }
}

// ---- Markup ----

void CBK_SurfaceWindow::Parse(Tip& tip, const char* textIn) {
    const std::string text = textIn ? textIn : "";
    std::string out, label;
    bool open = false;
    int openKind = 0;
    std::string openSection;
    // Text goes to the label while a link is open and to out otherwise. With "go " before a TL
    // tag, "here" inside it and "!" after its closing tag, out ends as "go ", one marker byte and
    // "!", and "here" becomes the link's label.
    auto emit = [&](const std::string& s) { (open ? label : out) += s; };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            const size_t close = text.find('>', i + 1);
            if (close == std::string::npos) {  // unterminated: the rest is plain text
                emit(text.substr(i));
                break;
            }
            const std::string tag = text.substr(i + 1, close - i - 1);
            std::string section;
            // This tag and /TT_STATIC stand alone, so they are tested before the general closing
            // branch, which would otherwise end an open link.
            if (TagIs(tag, "/TT_STYLE")) {
                if (TagAttribute(tag, &section)) ApplyStyleTo(tip, section, surfaceFile_);
            } else if (TagIs(tag, "/TT_STATIC")) {
                if (TagAttribute(tag, &section)) AddStatic(tip, section);
            } else if (!tag.empty() && tag[0] == '/') {
                // Whatever follows the slash, the tag closes the open link. Marker and link are
                // added together to keep their order equal; without a usable section the label
                // stays as plain text.
                if (open) {
                    std::shared_ptr<Link> link = MakeLink(openKind, openSection, label);
                    if (link) {
                        tip.links.push_back(link);
                        out += openKind ? kImageMarker : kTextMarker;
                    } else {
                        out += label;
                    }
                    open = false;
                    label.clear();
                } else {
                    out += "<" + tag + ">";
                }
            } else if ((TagIs(tag, "TL") || TagIs(tag, "GL")) && TagAttribute(tag, &section)) {
                // A second opening tag before a closing one replaces the first; the
                // first one's label stays as plain text.
                if (open) out += label;
                label.clear();
                open = true;
                openKind = TagIs(tag, "GL") ? 1 : 0;
                openSection = section;
            } else {
                emit("<" + tag + ">");
            }
            i = close + 1;
            continue;
        }
        // Characters between & and the next ; are taken as they stand, without translating names:
        // "&abc;" gives "abc". If "<" or the end comes before a ;, the & and the one character
        // after it are kept as text, so a "<" directly behind & opens no tag.
        if (c == '&') {
            size_t semi = i + 1;
            while (semi < text.size() && text[semi] != ';' && text[semi] != '<') ++semi;
            if (semi < text.size() && text[semi] == ';') {
                emit(text.substr(i + 1, semi - i - 1));
                i = semi + 1;
            } else {
                emit(text.substr(i, 2));
                i += 2;
            }
            continue;
        }
        // Marker bytes typed by the caller would be taken for links: drop them.
        if (c != kTextMarker && c != kImageMarker) emit(std::string(1, c));
        ++i;
    }
    if (open) out += label;
    tip.text = out;
}

// Returns null if a required key is missing or a picture cannot be cut, and Parse then keeps the
// label as text. Every link needs LNK_ACTIONFLAG, and LNK_ACTION too unless the flag is 0; an
// image link also needs LNK_PLACEMENT.
std::shared_ptr<CBK_SurfaceWindow::Link> CBK_SurfaceWindow::MakeLink(int kind, const std::string& sec,
                                                                     const std::string& label) {
    auto link = std::make_shared<Link>();
    link->kind = kind;
    link->label = label;
    const std::string& file = surfaceFile_;
    if (!ReadInt(sec, "LNK_ACTIONFLAG", file, &link->actionFlag)) return nullptr;
    link->action = ReadText(sec, "LNK_ACTION", file, 1024);
    if (link->actionFlag && link->action.empty()) return nullptr;
    const std::string text = ReadText(sec, "LNK_TEXT", file, 1024);
    if (!text.empty()) link->label = text;
    const std::string font = ReadText(sec, "LNK_FONT", file, 100);
    if (!font.empty()) link->font = FontFromSection(font);
    if (kind == 0) {
        ReadColor(sec, "LNK_PLAIN", file, &link->plainColor);
        ReadColor(sec, "LNK_MOVER", file, &link->overColor);
        ReadColor(sec, "LNK_PRESS", file, &link->pressedColor);
        return link;
    }
    RECT place{};
    if (!ReadRect(sec, "LNK_PLACEMENT", file, &place)) return nullptr;
    LoadDefaultImages();
    auto image = [&](const char* key, const CBK_DIB& fallback, CBK_DIB* out) {
        const std::string name = ReadText(sec, key, file, 260);
        CBK_DIB loaded;
        if (!name.empty()) loaded.Load(ProgramPath(name).c_str());
        // The shared image serves only when the key is missing or empty; a named file never falls
        // back to it. The same place is cut from all three pictures.
        return CutOut(name.empty() ? fallback : loaded, place, out);
    };
    if (!image("LNK_DIBPlain", S().plain, &link->plain)) return nullptr;
    if (!image("LNK_DIBPress", S().pressed, &link->pressed)) return nullptr;
    if (!image("LNK_DIBMover", S().over, &link->over)) return nullptr;
    int caps[4];
    if (ReadNumbers(sec, "LNK_STRETCH", file, caps)) link->capLeft = caps[0], link->capRight = caps[1];
    return link;
}

// The tip gets no static when TT_STATIC_RECT is missing or cuts nothing from the shared plain
// image.
void CBK_SurfaceWindow::AddStatic(Tip& tip, const std::string& sec) {
    const std::string& file = surfaceFile_;
    RECT r{};
    if (!ReadRect(sec, "TT_STATIC_RECT", file, &r)) return;
    LoadDefaultImages();
    auto s = std::make_shared<Static>();
    if (!CutOut(S().plain, r, &s->image)) return;
    ReadInt(sec, "TT_STATIC_RGN", file, &s->band);
    int v[4];
    if (ReadNumbers(sec, "TT_STATIC_START", file, v)) s->x = std::max(0, v[0]), s->y = std::max(0, v[1]);
    ReadInt(sec, "TT_STATIC_ALIGNMENT", file, &s->alignment);
    if (ReadNumbers(sec, "TT_STATIC_HSTRETCH", file, v)) s->hLeft = v[0], s->hRight = v[1];
    if (ReadNumbers(sec, "TT_STATIC_VSTRETCH", file, v)) s->vTop = v[0], s->vBottom = v[1];
    tip.statics.push_back(s);
}

// Returns an index for FontOf. A section is read from the file once per window, and later links
// naming it share the font.
int CBK_SurfaceWindow::FontFromSection(const std::string& sec) {
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].name == sec) return static_cast<int>(i);
    pg::LOGFONT lf{};
    pg::HFONT base = fonts_.empty() || !fonts_[0].font ? S().font : fonts_[0].font;
    // Starting from the shared font means that a section need only name what differs.
    if (base) pg::GetObject(base, sizeof lf, &lf);
    const std::string& file = surfaceFile_;
    const std::string face = ReadText(sec, "FACENAME", file, 32);
    if (!face.empty()) std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face.c_str());
    ReadInt(sec, "HEIGHT", file, &lf.lfHeight);
    ReadInt(sec, "WIDTH", file, &lf.lfWidth);
    ReadInt(sec, "WEIGHT", file, &lf.lfWeight);
    ReadInt(sec, "ESCAPEMENT", file, &lf.lfEscapement);
    ReadInt(sec, "ORIENTATION", file, &lf.lfOrientation);
    int v = 0;
    if (ReadInt(sec, "ITALIC", file, &v)) lf.lfItalic = static_cast<uint8_t>(v);
    if (ReadInt(sec, "UNDERLINE", file, &v)) lf.lfUnderline = static_cast<uint8_t>(v);
    if (ReadInt(sec, "STRIKEOUT", file, &v)) lf.lfStrikeOut = static_cast<uint8_t>(v);
    fonts_.push_back({sec, pg::CreateFontIndirect(&lf)});
    return static_cast<int>(fonts_.size() - 1);
}

// Index 0, an index out of range and a font that could not be created all give the shared font.
pg::HFONT CBK_SurfaceWindow::FontOf(int index) const {
    if (index > 0 && index < static_cast<int>(fonts_.size()) && fonts_[index].font) return fonts_[index].font;
    return S().font;
}

// ---- Layout ----

int CBK_SurfaceWindow::LinkWidth(const Link& link, pg::HDC dc) const {
    pg::HFONT old = dc->SelectObject(FontOf(link.font));
    const int label = dc->GetTextExtent(link.label).cx;
    dc->SelectObject(old);
    // A text link is as wide as its label. An image with both caps set is stretched around its
    // label: label 40 with caps 6 and 8 gives 54. Otherwise the picture's own width counts.
    if (link.kind == 0) return label;
    if (!link.label.empty() && link.capLeft >= 0 && link.capRight >= 0) return label + link.capLeft + link.capRight;
    return std::max(link.plain.Width(), 0);
}

// A text link returns 0, so it does not change the line height that Measure starts with.
int CBK_SurfaceWindow::LinkHeight(const Link& link) const { return link.kind ? std::max(link.plain.Height(), 0) : 0; }

// Needs tip.lines from Measure. Of 5 lines with one top and one bottom line, 0 is in the top band,
// 1 to 3 are in the middle and 4 is in the bottom one.
const CBK_SurfaceWindow::Band& CBK_SurfaceWindow::BandOfLine(const Tip& tip, int line) const {
    const int n = static_cast<int>(tip.lines.size());
    if (line < tip.bands[0].lines) return tip.bands[0];
    if (line >= n - tip.bands[2].lines) return tip.bands[2];
    return tip.bands[1];
}

int CBK_SurfaceWindow::TextHeight() const { return S().lineHeight; }

// Splits the text at line breaks and adds up line widths, line heights and band heights. It leaves
// the shared font selected in dc, which Layout undoes.
void CBK_SurfaceWindow::Measure(Tip& tip, pg::HDC dc) {
    dc->SelectObject(S().font);
    const int lineH = dc->GetTextExtent(tip.text.empty() ? std::string(" ") : tip.text).cy;
    tip.lines.clear();
    Line line{0, lineH};
    std::string run;
    size_t link = 0;
    auto flush = [&] {
        line.width += dc->GetTextExtent(run).cx;
        run.clear();
    };
    const bool single = flags_ & kSingleLine;
    for (char c : tip.text) {
        // Plain text is measured run by run; a marker ends the run because a link has its own
        // width and height.
        if ((c == kTextMarker || c == kImageMarker) && link < tip.links.size()) {
            flush();
            line.width += LinkWidth(*tip.links[link], dc);
            line.height = std::max(line.height, LinkHeight(*tip.links[link]));
            ++link;
        } else if (c == '\n' && !single) {
            flush();
            tip.lines.push_back(line);
            line = Line{0, lineH};
        } else if (c != '\n') {
            run += c;
        }
    }
    flush();
    // The last line has no break behind it, and empty text still gives one line, so n is at least
    // 1.
    tip.lines.push_back(line);
    const int n = static_cast<int>(tip.lines.size());
    Band& hr = tip.bands[0];
    Band& br = tip.bands[1];
    Band& fr = tip.bands[2];
    // The top band takes its lines first and the bottom band gets what is left: 2 lines with
    // counts 1 and 3 become 1 and 1, with none for the middle.
    hr.lines = std::clamp(hr.lines, 0, n);
    fr.lines = std::clamp(fr.lines, 0, n - hr.lines);
    int width = 0, lineSum = 0;
    hr.height = br.height = fr.height = 0;
    for (int i = 0; i < n; ++i) {
        const Band& b = BandOfLine(tip, i);
        width = std::max(width, tip.lines[i].width + b.ExtraWidth());
        lineSum += tip.lines[i].height;
        const_cast<Band&>(b).height += tip.lines[i].height;
    }
    // An empty top or bottom band takes no room, while the middle keeps its border and spacing
    // even without lines. EraseBackground skips bands by the same rule.
    if (hr.lines) hr.height += hr.ExtraHeight();
    if (fr.lines) fr.height += fr.ExtraHeight();
    br.height += br.ExtraHeight();
    (void)lineSum;
    if (n >= 2) flags_ |= kMultiLine;
    else flags_ &= ~kMultiLine;
}

void CBK_SurfaceWindow::Layout() {
    Tip* tip = FindTip(current_);
    if (!tip || !Handle()) return;
    HDC dc = pw::GetDC(Handle());
    if (!dc) return;
    pg::HFONT old = dc->SelectObject(S().font);
    Measure(*tip, dc);
    auto outerW = [&] { return tip->spacing.left + tip->spacing.right + 2 * tip->borderWidth; };
    auto size = [&](int* w, int* h) {
        int width = 0;
        for (size_t i = 0; i < tip->lines.size(); ++i)
            width = std::max(width, tip->lines[i].width + BandOfLine(*tip, static_cast<int>(i)).ExtraWidth());
        *w = outerW() + width;
        *h = tip->spacing.top + tip->spacing.bottom + 2 * tip->borderWidth + tip->bands[0].height +
             tip->bands[1].height + tip->bands[2].height;
    };
    int w = 0, h = 0;
    size(&w, &h);
    if (tip->forcedWidth >= 0 && tip->forcedWidth < w) {
        // Word-wrap each line to the room its band leaves inside the forced width.
        std::string wrapped;
        size_t link = 0;
        int lineNo = 0;
        size_t start = 0;
        const std::string& t = tip->text;
        while (start <= t.size()) {
            size_t end = t.find('\n', start);
            if (end == std::string::npos) end = t.size();
            const Band& b = BandOfLine(*tip, lineNo);
            // Borders count on both sides: forced width 200, two borders of 1 and spacing 4 and 4
            // leave 200 - 4 - 8 = 188.
            const int room = tip->forcedWidth - 2 * (b.borderWidth + tip->borderWidth) - b.spacing.left - b.spacing.right;
            std::string line = t.substr(start, end - start);
            while (room > 0) {
                int acc = 0;
                size_t cut = std::string::npos, over = line.size();
                // li is a trial index into the links; link itself moves on only for text that is
                // really written out.
                size_t li = link;
                for (size_t k = 0; k < line.size(); ++k) {
                    const char c = line[k];
                    if ((c == kTextMarker || c == kImageMarker) && li < tip->links.size())
                        acc += LinkWidth(*tip->links[li++], dc);
                    else
                        acc += dc->GetTextExtent(std::string(1, c)).cx;
                    if (acc >= room) {
                        over = k;
                        break;
                    }
                }
                if (over >= line.size()) break;
                // Breaks at the last blank up to the overflow, else at the next one after it, else
                // leaves the line too long. "aaa bbb ccc" overflowing at index 9 breaks at 7 into
                // "aaa bbb" and "ccc".
                size_t sp = line.rfind(' ', over);
                if (sp == std::string::npos || sp == 0) sp = line.find(' ', over);
                if (sp == std::string::npos) break;
                cut = sp;
                for (size_t k = 0; k < cut; ++k)
                    if ((line[k] == kTextMarker || line[k] == kImageMarker) && link < tip->links.size()) ++link;
                wrapped += line.substr(0, cut) + "\n";
                // Blanks at the break are dropped. Each pass takes at least one character off
                // line, so the loop ends.
                size_t rest = cut;
                while (rest < line.size() && line[rest] == ' ') ++rest;
                line = line.substr(rest);
                ++lineNo;
            }
            for (char c : line)
                if ((c == kTextMarker || c == kImageMarker) && link < tip->links.size()) ++link;
            wrapped += line;
            if (end >= t.size()) break;
            wrapped += "\n";
            ++lineNo;
            start = end + 1;
        }
        // The breaks become part of the stored text, so its lines are measured again. Markers were
        // copied along unchanged and still match the links.
        tip->text = wrapped;
        Measure(*tip, dc);
        size(&w, &h);
    }
    dc->SelectObject(old);
    pw::ReleaseDC(Handle(), dc);
    RECT cur{};
    pw::GetWindowRect(Handle(), &cur);
    const int cw = cur.right - cur.left, ch = cur.bottom - cur.top;
    // kNoShrink holds for one layout only: the window may grow but not get smaller.
    if (flags_ & kNoShrink) {
        w = std::max(w, cw);
        h = std::max(h, ch);
        flags_ &= ~kNoShrink;
    }
    if (w != cw || h != ch) pw::MoveWindow(Handle(), cur.left, cur.top, w, h, true);
}

// ---- Showing ----

void CBK_SurfaceWindow::StartPoll() {
    if (!Handle()) return;
    // Starting the timer again begins a new full period, so mouse moves put the next poll off. A
    // period below 1 is raised to 1.
    pw::SetTimer(Handle(), kTipPollTimer, static_cast<uint32_t>(std::max(pollPeriod_, 1)), nullptr);
    pollRunning_ = true;
}

void CBK_SurfaceWindow::StopPoll() {
    if (Handle() && pollRunning_) pw::KillTimer(Handle(), kTipPollTimer);
    pollRunning_ = false;
}

// Returns 0 for an unknown tip, a missing window or a refusal by CanShowTip; in the last case the
// tip has already become the current one. A null point means the cursor position.
int CBK_SurfaceWindow::ShowTip(int id, const POINT* point, uint32_t flags) {
    Tip* tip = FindTip(id);
    if (!tip || !Handle()) return 0;
    current_ = id;
    if (!CanShowTip(1)) return 0;
    // Old flags are replaced, not joined. This must come before SetWindowText, because the layout
    // reads kSingleLine and kNoShrink and sets kMultiLine.
    flags_ = flags;
    if (flags & kPoll) StartPoll();
    else StopPoll();
    for (auto& l : tip->links) l->state = 1;
    pw::SetWindowText(Handle(), tip->text.c_str());  // runs the layout

    POINT p{};
    if (point) p = *point;
    else pw::GetCursorPos(&p);
    RECT screen{0, 0, pw::GetSystemMetrics(pw::SM_CXSCREEN), pw::GetSystemMetrics(pw::SM_CYSCREEN)};
    // A point right of the main screen lies on another monitor, so the whole virtual desktop
    // becomes the limit.
    if (p.x >= screen.right) {
        const int vx = pw::GetSystemMetrics(pw::SM_XVIRTUALSCREEN), vy = pw::GetSystemMetrics(pw::SM_YVIRTUALSCREEN);
        screen = RECT{vx, vy, vx + pw::GetSystemMetrics(pw::SM_CXVIRTUALSCREEN),
                      vy + pw::GetSystemMetrics(pw::SM_CYVIRTUALSCREEN)};
    }
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    int x = p.x + 2;
    int y = (flags & kAbove) ? p.y - h - 5 : p.y + 18;
    inset_ = POINT{0, 0};
    pg::HRGN region = nullptr;
    bool sized = false;
    if (tip->shape & 2) {
        h += kStem;
        int top = 0, bottom = 0;
        // The stem points up when the taller window fits below the point; otherwise the window
        // goes above it and the stem points down.
        const bool stemOnTop = y + h <= screen.bottom;
        if (stemOnTop) top = kStem;
        else bottom = kStem, y = p.y - h - 18;
        const int cornerY = stemOnTop ? 0 : h;
        // The triangle runs from the corner to half height, and only the part outside the body
        // shows as a stem. Size 200 x 74 with the stem on top gives 0,0 then 37,37 and 74,37.
        POINT tri[3] = {{0, cornerY}, {std::min(h / 2, w / 4), h / 2}, {std::min(h, w / 2), h / 2}};
        if (x + w > screen.right) {
            // The window will be pushed left by shift, so the triangle moves right as much to keep
            // its apex at the point. If more than half would stick out, it is mirrored first: x
            // 950, width 200 and screen 1000 give shift 150 and an apex at 150.
            if (x + w / 2 > screen.right) tri[1].x = -tri[1].x, tri[2].x = -tri[2].x;
            const int shift = x + w - screen.right;
            for (POINT& q : tri) q.x += shift;
        }
        region = pg::CreatePolygonRgn(tri, 3, 1);
        pg::HRGN body;
        if (tip->shape & 1) {
            // Rounded corners add 11 pixels to width and height, and inset_ moves the contents 5
            // in, and also below the stem if that is on top.
            body = pg::CreateRoundRectRgn(0, top, w + 11, h - bottom + 11, 11, 11);
            w += 11;
            h += 11;
            inset_ = POINT{5, top + 5};
        } else {
            body = pg::CreateRectRgn(0, top, w, h - bottom);
            inset_ = POINT{0, top};
        }
        pg::CombineRgn(region, region, body, pg::RGN_OR);
        pg::DeleteObject(body);
        sized = true;
    } else if (tip->shape & 1) {
        region = pg::CreateRoundRectRgn(0, 0, w + 11, h + 11, 11, 11);
        w += 11;
        h += 11;
        inset_ = POINT{5, 5};
        sized = true;
    }
    x = std::min(x, static_cast<int>(screen.right) - w);
    y = std::min(y, static_cast<int>(screen.bottom) - h);
    // By the Win32 rule the window owns region after this, so it is not deleted here. Null takes a
    // former shape away.
    pw::SetWindowRgn(Handle(), region, false);
    pw::SetWindowPos(Handle(), pw::HWND_TOPMOST, x, y, w, h, pw::SWP_NOACTIVATE | (sized ? 0 : pw::SWP_NOSIZE));
    pw::ShowWindow(Handle(), pw::SW_SHOWNOACTIVATE);
    pw::InvalidateRect(Handle(), nullptr, true);
    flags_ |= kVisible;
    return 1;
}

// ---- Drawing ----

void CBK_SurfaceWindow::EraseBackground(pg::HDC dc) {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    Tip* tip = FindTip(current_);
    if ((flags_ & kMultiLine) && tip) {
        COLORREF a = static_cast<COLORREF>(-1), b = static_cast<COLORREF>(-1);
        GetCaptionColors(&a, &b);
        // Borders are made by filling: an area gets its border colour first and then, smaller by
        // the border width, its background.
        Fill(dc, c, tip->borderColor);
        RECT inner = Inset(c, tip->borderWidth, tip->borderWidth);
        Fill(dc, inner, tip->bands[1].background);
        RECT area{inner.left + tip->spacing.left, inner.top + tip->spacing.top, inner.right - tip->spacing.right,
                  inner.bottom - tip->spacing.bottom};
        int y = area.top;
        for (int b = 0; b < 3; ++b) {
            const Band& band = tip->bands[b];
            if (b != 1 && band.lines == 0) continue;
            RECT r{area.left, y, area.right, y + band.height};
            Fill(dc, r, band.borderColor);
            Fill(dc, Inset(r, band.borderWidth, band.borderWidth), band.background);
            y += band.height;
        }
    } else {
        Fill(dc, c, tip ? tip->bands[1].background : kBodyBackground);
    }
    pg::Region shape;
    const bool hasShape = pw::GetWindowRgn(Handle(), &shape) != 0;
    if (!hasShape) shape = pg::Region(c);
    pg::HBRUSH frame = pg::CreateSolidBrush(tip ? tip->borderColor : 0);
    const int fw = tip ? tip->borderWidth : 1;
    if (fw > 0) dc->FrameRgn(&shape, frame, fw, fw);
    pg::DeleteObject(frame);
    if (!tip) return;
    // Static images placed in their band on a 3 x 3 grid.
    for (auto& s : tip->statics) {
        RECT area = c;
        const Band* band = nullptr;
        const int top = tip->borderWidth + tip->spacing.top;
        if (s->band == 1) {
            band = &tip->bands[0];
            area = RECT{c.left, top, c.right, top + tip->bands[0].height};
        } else if (s->band == 2) {
            band = &tip->bands[1];
            area = RECT{c.left, top + tip->bands[0].height, c.right, top + tip->bands[0].height + tip->bands[1].height};
        } else if (s->band == 4) {
            band = &tip->bands[2];
            const int y = top + tip->bands[0].height + tip->bands[1].height;
            area = RECT{c.left, y, c.right, y + tip->bands[2].height};
        }
        if (band) area = Inset(area, band->borderWidth, band->borderWidth);
        area.left += inset_.x, area.right += inset_.x, area.top += inset_.y, area.bottom += inset_.y;
        const int iw = s->image.Width(), ih = s->image.Height();
        // alignment counts grid cells row by row: 5 gives column 2 and row 1, at the right edge
        // and vertically centred.
        const int col = s->alignment % 3, row = s->alignment / 3;
        const int sx = std::max(s->x, 0), sy = std::max(s->y, 0);
        int x = col == 0 ? area.left + sx : col == 1 ? (area.left + area.right - iw) / 2 : area.right - sx - iw;
        const int y = row == 0 ? area.top + sy : row == 1 ? (area.top + area.bottom - ih) / 2 : area.bottom - sy - ih;
        // hLeft and hRight are margins: once one of them is not negative, the whole image is
        // stretched between them at its own height.
        if (s->hLeft < 0 && s->hRight < 0) {
            s->image.Draw(dc, x, y);
        } else {
            RECT a = area;
            if (band) a.left += band->spacing.left, a.right -= band->spacing.right;
            x = a.left + std::max(s->hLeft, 0);
            const int right = a.right - std::max(s->hRight, 0);
            if (right > x) s->image.DrawStretched(dc, x, y, right - x, ih, 0, 0, iw, ih);
        }
    }
}

void CBK_SurfaceWindow::Paint() {
    pw::PAINTSTRUCT ps;
    HDC dc = pw::BeginPaint(Handle(), &ps);
    Tip* tip = FindTip(current_);
    if (dc && tip) {
        RECT c{};
        pw::GetClientRect(Handle(), &c);
        dc->SelectObject(S().font);
        dc->SetTextAlign(pg::TA_LEFT);
        dc->SetBkMode(pg::TRANSPARENT);
        dc->SetTextColor(0);
        const int textH = dc->GetTextExtent(" ").cy;
        const int n = static_cast<int>(tip->lines.size());
        int lineNo = 0;
        const Band* band = &BandOfLine(*tip, 0);
        int y = tip->borderWidth + tip->spacing.top + inset_.y + band->borderWidth + band->spacing.top;
        auto lineX = [&](int width) {
            const int left = tip->borderWidth + tip->spacing.left + band->borderWidth + band->spacing.left;
            const int right =
                c.right - band->spacing.right - band->borderWidth - tip->spacing.right - tip->borderWidth;
            // Alignment 0 is left, 2 right and 6 centred; another value starts at x 0. Left 5,
            // right 195 and width 100 centre at 5 + 45 = 50.
            switch (band->alignment) {
                case 0: return left + inset_.x;
                case 2: return right - width + inset_.x;
                case 6: return left + (right - left - width) / 2 + inset_.x;
                default: return 0;
            }
        };
        int x = lineX(n ? tip->lines[0].width : 0);
        int offset = n ? (tip->lines[0].height - textH) / 2 : 0;
        std::string run;
        size_t link = 0;
        auto flush = [&] {
            if (run.empty()) return;
            dc->TextOut(x, y + offset, run);
            x += dc->GetTextExtent(run).cx;
            run.clear();
        };
        for (char ch : tip->text) {
            if ((ch == kTextMarker || ch == kImageMarker) && link < tip->links.size()) {
                flush();
                Link& l = *tip->links[link++];
                dc->SelectObject(FontOf(l.font));
                const int lw = LinkWidth(l, dc);
                const int lh = l.kind ? LinkHeight(l) : textH;
                if (l.kind == 0) {
                    dc->SetTextColor(l.state == 3 ? l.pressedColor : l.state == 2 ? l.overColor : l.plainColor);
                    dc->TextOut(x, y + offset, l.label);
                    dc->SetTextColor(0);
                } else {
                    const CBK_DIB& img = l.state == 3 ? l.pressed : l.state == 2 ? l.over : l.plain;
                    if (!l.label.empty() && l.capLeft >= 0 && l.capRight >= 0) {
                        const int iw = img.Width(), ih = img.Height();
                        const int labelW = lw - l.capLeft - l.capRight;
                        img.DrawPart(dc, x, y, l.capLeft, ih, 0, 0);
                        img.DrawStretched(dc, x + l.capLeft, y, labelW, ih, l.capLeft, 0,
                                          std::max(iw - l.capLeft - l.capRight, 1), ih);
                        img.DrawPart(dc, x + l.capLeft + labelW, y, l.capRight, ih, iw - l.capRight, 0);
                        dc->TextOut(x + l.capLeft, y + (ih - textH) / 2, l.label);
                    } else {
                        img.Draw(dc, x, y);
                    }
                }
                // Kept in client coordinates for MouseAt and WM_LBUTTONUP, so a link can be hit
                // only after it was painted.
                l.rect = RECT{x, y + offset, x + lw, y + offset + lh};
                x += lw;
                dc->SelectObject(S().font);
            } else if (ch == '\n') {
                flush();
                const Band* before = band;
                y += tip->lines[lineNo].height;
                ++lineNo;
                if (lineNo >= n) break;
                band = &BandOfLine(*tip, lineNo);
                // Entering another band adds the bottom border and spacing of the old band, the
                // top ones of the new band and 1 pixel.
                if (band != before)
                    y += before->borderWidth + before->spacing.bottom + band->borderWidth + band->spacing.top + 1;
                x = lineX(tip->lines[lineNo].width);
                offset = (tip->lines[lineNo].height - textH) / 2;
            } else {
                run += ch;
            }
        }
        flush();
    }
    pw::EndPaint(Handle(), &ps);
}

// ---- Mouse and poll ----

void CBK_SurfaceWindow::MouseAt(POINT pt, bool down) {
    Tip* tip = FindTip(current_);
    if (!tip) return;
    bool changed = false;
    for (auto& l : tip->links) {
        // A link with action flag 0 does not light up, and the button handler passes over it too.
        if (!l->actionFlag) continue;
        const bool in = pg::PtInRect(&l->rect, pt);
        const int state = in ? (down ? 3 : 2) : 1;
        if (l->state != state) l->state = state, changed = true;
    }
    // Redraws without erasing, and only when a state changed, so moving the mouse does not make
    // the tip flicker.
    if (changed) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_NOERASE | pw::RDW_NOFRAME);
}

// The timer serves two phases: while the tip is visible it decides whether to hide it, and while
// it is hidden with kPoll set it shows it.
void CBK_SurfaceWindow::OnPoll() {
    if (!Handle()) return;
    if (pw::IsWindowVisible(Handle())) {
        POINT cur{};
        pw::GetCursorPos(&cur);
        bool hide = false;
        Tip* tip = FindTip(current_);
        // tool is in client coordinates of the owner, hence the conversion. An area whose right is
        // not beyond its left switches this test off.
        if (tip && tip->tool.right > tip->tool.left) {
            POINT c = cur;
            if (owner_) pw::ScreenToClient(owner_, &c);
            hide = !pg::PtInRect(&tip->tool, c);
        }
        if (!hide && cookie_) {
            int result = 0;
            // A return of 0 means no answer. Otherwise a result of 0 hides the tip, and another
            // value becomes the new cookie.
            if (QueryTipUnderCursor(&result, pw::WindowFromPoint(cur))) {
                if (result == 0) hide = true;
                else cookie_ = static_cast<uint32_t>(result);
            }
        }
        if (!hide && current_ == -1) {
            int result = 0;
            if (cookie_) QueryFreeTipHold(&result, cur.x, cur.y, this, cookie_, 0);
            hide = !cookie_ || result == 0;
        }
        if (hide) {
            HideTip();
            cookie_ = 0;
        }
    } else if (flags_ & kPoll) {
        flags_ &= ~(kPoll | kSingleLine);
        // The flags passed are 0, so ShowTip also stops the timer; the tip comes up at the cursor.
        ShowTip(current_, nullptr, 0);
    } else {
        StopPoll();  // hidden and not waiting to show: nothing to watch
    }
}

LRESULT CBK_SurfaceWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const POINT pt{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    switch (msg) {
        case pw::WM_SETTEXT: {
            const LRESULT r = Default(msg, w, l);
            Layout();
            return r;
        }
        case pw::WM_ERASEBKGND: EraseBackground(reinterpret_cast<pg::HDC>(w)); return 1;
        case pw::WM_PAINT: Paint(); return 0;
        case pw::WM_TIMER:
            if (w == kTipPollTimer) {
                OnPoll();
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_LBUTTONDOWN:
            buttonDown_ = true;
            StopPoll();
            MouseAt(pt, true);
            return 0;
        case pw::WM_MOUSEMOVE:
            StopPoll();
            MouseAt(pt, buttonDown_);
            if (flags_ & kPoll) StartPoll();
            return 0;
        case pw::WM_LBUTTONUP: {
            buttonDown_ = false;
            Tip* tip = FindTip(current_);
            if (tip && owner_) {
                for (auto& link : tip->links) {
                    if (!link->actionFlag || !pg::PtInRect(&link->rect, pt)) continue;
                    LPARAM action;
                    // Flag 4 sends the action as a number in LPARAM; other flags send a pointer to
                    // its text.
                    if (link->actionFlag == 4) {
                        action = static_cast<LPARAM>(std::atol(link->action.c_str()));
                    } else {
                        // PostMessage returns before the owner has read the message, so the text
                        // must outlive this call. postedTexts_ keeps it, and has to be a container
                        // that does not move its elements while growing.
                        postedTexts_.push_back(link->action);
                        action = reinterpret_cast<LPARAM>(postedTexts_.back().c_str());
                    }
                    pw::PostMessage(owner_, kMsgTipLinkClicked, static_cast<WPARAM>(link->actionFlag), action);
                }
            }
            MouseAt(pt, false);
            if (flags_ & kPoll) StartPoll();
            return 0;
        }
        case pw::WM_DESTROY:
            StopPoll();
            return Default(msg, w, l);
        default: return Default(msg, w, l);
    }
}
