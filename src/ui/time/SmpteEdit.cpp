// CSmpteEdit: field-wise editing of a sample value shown in a time format.
#include "ui/time/SmpteEdit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/play/PlayControl.h"
#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Menu.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

// The function-local list is shared by all edits in the process, so a value entered in one shows
// up in the menu of another. RememberValue keeps the newest value at the front.
std::vector<int64_t>& Recent() {
    static std::vector<int64_t> list;
    return list;
}

bool IsFilmFormat(int32_t f) { return f == TF_FEET_FRAMES_16MM || f == TF_FEET_FRAMES_35MM; }
bool IsDecimalFormat(int32_t f) { return f == TF_SAMPLES || f == TF_MILLISECONDS || f == TF_METRES; }
// Formats whose typing into the first field (or the whole text) the edit does itself.
bool IsFreeTypingFormat(int32_t f) { return IsDecimalFormat(f) || IsFilmFormat(f); }

// Format commands of the units menu.
struct UnitEntry {
    // The table is read both ways: OnUnitsCommand goes from command id to format, ShowUnitsMenu
    // from the current format to the item that gets the check mark.
    UINT id;
    int32_t format;
};
constexpr UnitEntry kUnits[] = {{32884, 1},  {32885, 2},  {32886, 12}, {32887, 13}, {32888, 16},
                                {32889, 6},  {33152, 7},  {33505, 9},  {33586, 10}, {33587, 11},
                                {33647, 14}, {33648, 15}, {33673, 17}, {39744, 19}};

struct Field {
    // A start of -1 means that no field was found; callers test it before they use the rest.
    int32_t start = -1, end = -1;  // [start, end) in the text
    // Counting from the right keeps the limits in ClampField independent of how many leading
    // fields the text shows: in "01:23:45" the 45 has index 0 and the 01 has index 2.
    int32_t index = 0;             // from the right
    int32_t value = 0;
};

// The field holding the caret position pos (the first field when the text has a sign and pos is 0).
Field FindField(const std::string& t, char sep, int signLen, int32_t pos) {
    Field f;
    int32_t start = signLen;
    const int32_t n = static_cast<int32_t>(t.size());
    int32_t fields = 0;
    // First pass: counts the separators between fields, so that the second pass can turn a
    // position from the left into one from the right. A separator directly after the sign or at
    // the very end is not counted.
    for (int32_t i = signLen; i < n; ++i)
        if (t[i] == sep && i != signLen && i != n - 1) ++fields;
    int32_t passed = 0;
    // Runs one past the last character, so the end of the text closes the last field just as a
    // separator would.
    for (int32_t i = signLen; i <= n; ++i) {
        if (i == n || t[i] == sep) {
            // Both ends are inclusive, so a caret right before a separator belongs to the field on
            // its left. In "01:23:45" position 2 gives the 01 and position 3 the 23. The test on
            // f.start keeps the first match.
            if (pos >= start && pos <= i && f.start < 0) {
                f.start = start;
                f.end = i;
                f.index = fields - passed;
                int32_t v = 0;
                for (int32_t k = start; k < i; ++k)
                    if (std::isdigit(static_cast<unsigned char>(t[k]))) v = v * 10 + (t[k] - '0');
                f.value = v;
            }
            if (i < n) ++passed;
            start = i + 1;
        }
    }
    return f;
}

std::string Digits(int32_t value, int32_t width) {
    char buf[24];
    // Zero-pads to the old field width, between one and four digits: 7 in a width of 3 gives
    // "007". A larger number is not cut (100 in a width of 2 stays "100"), so callers must measure
    // the result rather than reuse the width.
    const int w = width <= 1 ? 1 : width == 2 ? 2 : width == 3 ? 3 : 4;
    std::snprintf(buf, sizeof buf, "%0*d", w, value);
    return buf;
}

}  // namespace

// Starts the private tempo marker at 120 BPM in 4/4. It replaces the project's tempo map when
// SEF_OWN_TEMPO is set; Init resets the same values in that case.
CSmpteEdit::CSmpteEdit() {
    ownTempo_.mle_Start = 0;
    ownTempo_.mle_End = -1;
    ownTempo_.mle_Flags = MLE_TEMPO_MARKER;
    ownTempo_.mle_Tempo = 120.0;
    ownTempo_.mle_Value1 = 4;
    ownTempo_.mle_Value2 = 4;
}

CSmpteEdit::~CSmpteEdit() {
    // The brush is created by SetTextColours and belongs to this object. The font handed to Init
    // is not deleted here.
    if (brush_) pg::DeleteObject(brush_);
}

const std::vector<int64_t>& CSmpteEdit::RecentValues() { return Recent(); }
void CSmpteEdit::ClearRecentValues() { Recent().clear(); }

ProjektInfo* CSmpteEdit::GetProject() const {
    // With this flag the play project is looked up on each call and the pointer given to Init is
    // ignored, so don't cache the result across calls.
    if (flags_ & SEF_PLAY_PROJECT) return GetPlayProject();
    return project_;
}

char CSmpteEdit::GetFieldSeparator(int32_t format) {
    switch (format) {
        case 1: case 2: case 19: return '.';
        // Here the plus sign separates fields, which is why SignLength does not take a leading
        // plus as a sign in these two formats.
        case 10: case 11: return '+';
        default: return ':';
    }
}

int CSmpteEdit::CountFields(const std::string& text, int32_t format) {
    const char sep = GetFieldSeparator(format);
    const int n = static_cast<int>(text.size());
    int count = 1;
    // The loop leaves out the first and last character, so a leading or trailing separator opens
    // no extra field. "12:34:56" counts 3, and an empty text counts 1.
    for (int i = 1; i + 1 < n; ++i)
        if (text[i] == sep) ++count;
    return count;
}

// Builds the flags that both FormatValue and ParseText hand on, so a text is read back under the
// same rules it was written with. relative_ is 0, 1 or 0x401 and goes in as bits.
uint32_t CSmpteEdit::FlagWord() const {
    uint32_t w = (flags_ & (SEF_LENGTH | SEF_REAL_MS | SEF_PLUS)) | relative_;
    if (flags_ & SEF_NO_DAY_WRAP) w |= TFF_NO_DAY_WRAP;
    return w;
}

std::string CSmpteEdit::FormatValue(int64_t value, bool unit) const {
    char out[64] = "";
    ProjektInfo* pi = GetProject();
    if (flags_ & SEF_OWN_TEMPO) {
        // The formatter wants a pointer to a non-const marker pointer. The local variable takes
        // any redirection, so the edit's own member keeps pointing nowhere else.
        MarkerListEntry* hint = const_cast<MarkerListEntry*>(&ownTempo_);
        FormatBarsBeats(pi, value, out, FlagWord() & TFF_LENGTH, rate_, &hint, 0, sizeof out);
    } else {
        FormatPositionAs(format_, pi, value, out, FlagWord(), unit ? 1 : 0, rate_, sizeof out);
    }
    return out;
}

int64_t CSmpteEdit::ParseText(const std::string& text) const {
    ProjektInfo* pi = GetProject();
    if (flags_ & SEF_OWN_TEMPO) return ParseBarsBeats(pi, text.c_str(), FlagWord() & TFF_LENGTH, rate_, &ownTempo_);
    return ParsePositionAs(format_, pi, text.c_str(), FlagWord(), rate_);
}

// At most the first 32 characters are used; without a window the text is empty.
std::string CSmpteEdit::Text() const { return Handle() ? GetWindowString(Handle()).substr(0, 32) : std::string(); }

void CSmpteEdit::SetText(const std::string& text) {
    if (Handle()) SetWindowText(Handle(), text.c_str());
}

void CSmpteEdit::GetSel(int32_t* a, int32_t* b) const {
    // The zeros stay in place when there is no window, so callers get an empty selection at the
    // start.
    uint32_t s = 0, e = 0;
    if (Handle()) SendMessage(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    *a = static_cast<int32_t>(s);
    *b = static_cast<int32_t>(e);
}

void CSmpteEdit::SetSel(int32_t a, int32_t b) {
    if (Handle()) SendMessage(Handle(), EM_SETSEL, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
}

// Reports to the parent the way a standard edit control does, with the control id in the low word
// and the code in the high word. SendMessage returns after the parent has handled it, so the state
// must be complete before the call: the parent may well call GetTime from inside.
void CSmpteEdit::Notify(uint16_t code) {
    HWND h = Handle();
    if (!h || !GetParent(h)) return;
    SendMessage(GetParent(h), WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID(h)), code),
                reinterpret_cast<LPARAM>(h));
}

void CSmpteEdit::Changed() {
    // From here on the text is the truth. With kNoValue stored, GetTime parses the text instead of
    // returning a number that no longer matches it.
    value_ = kNoValue;
    edited_ = 1;
    Notify(EN_CHANGE);
}

// Changes the text alone; callers that show a new value must also set value_ themselves.
void CSmpteEdit::ShowValue(int64_t value) { SetText(FormatValue(value)); }

int CSmpteEdit::SignLength(const std::string& t) const {
    if (t.empty()) return 0;
    if (t[0] == '-') return 1;
    if (t[0] == '+' && GetFieldSeparator(format_) != '+') return 1;
    return 0;
}

void CSmpteEdit::Init(ProjektInfo* project, int64_t value, uint32_t flags, pg::HFONT font) {
    project_ = project;
    // A project's own time format wins when it is above 0; otherwise the format already set stays.
    if (project) format_ = project->pi_TimeFormat > 0 ? project->pi_TimeFormat : format_;
    if (flags & SEF_OWN_TEMPO) {
        ownTempo_.mle_Start = 0;
        ownTempo_.mle_End = -1;
        ownTempo_.mle_Tempo = 120.0;
        ownTempo_.mle_Value1 = 4;
        ownTempo_.mle_Value2 = 4;
    }
    flags_ = flags;
    margin_ = (flags & SEF_NO_ICON) ? 0 : 19;
    font_ = font;
    if (font && Handle()) SendMessage(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
    // The text keeps clear of the format icon at the right.
    if (Handle()) SendMessage(Handle(), EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, static_cast<uint32_t>(margin_)));
    lastClick_ = POINT{-1, -1};
    // kNoValue is exempt from the clamp here and becomes 0 on the next line. Other negative values
    // survive only with SEF_NEGATIVE.
    if (value < 0 && value != kNoValue && !(flags_ & SEF_NEGATIVE)) value = 0;
    if (value == kNoValue) value = 0;
    relative_ = 0;
    minusPending_ = 0;
    // preEdit_ is the value that Revert returns to and that a relative entry is added to.
    value_ = preEdit_ = value;
    ShowValue(value_);
    // A value set by the owner does not count as an edit, so RememberValue will ignore it.
    edited_ = 0;
}

void CSmpteEdit::SetTime(int64_t value) {
    if (value < 0 && value != kNoValue && !(flags_ & SEF_NEGATIVE)) value = 0;
    // The same value leaves the text, the sign state and edited_ untouched.
    if (value == value_) return;
    // During a drag the new value is stored but the text stays as it is, so the field under the
    // mouse is not rewritten from outside.
    if (!dragging_) {
        relative_ = 0;
        minusPending_ = 0;
        ShowValue(value);
    }
    value_ = preEdit_ = value;
    edited_ = 0;
}

// Returns the exact stored value when there is one and otherwise parses the text. For a relative
// entry the value from before the edit is added: with preEdit_ at 1000 and a text that parses to
// 200, the result is 1200.
int64_t CSmpteEdit::GetTime() {
    const std::string t = Text();
    if (t.empty() && (flags_ & SEF_EMPTY_IS_ZERO)) return 0;
    // If the sign has been deleted from the text, the entry is absolute again.
    if (t.empty() || (t[0] != '-' && t[0] != '+')) relative_ = 0;
    const int64_t parsed = ParseText(t);
    int64_t v = value_ == kNoValue ? parsed : value_;
    if (relative_ && preEdit_ >= 0 && v != kNoValue) v += preEdit_;
    return v == kNoValue ? 0 : v;
}

void CSmpteEdit::SetTimeFormat(int32_t format, int32_t numerator, int32_t denominator) {
    // The meter is stored before the early return, so it can change while the format stays the
    // same.
    ownTempo_.mle_Value1 = numerator;
    ownTempo_.mle_Value2 = denominator;
    if (format == 0 || format == format_) return;
    if (!Handle()) {
        format_ = format;
        return;
    }
    // Must run before format_ changes, because the text on screen is still written in the old
    // format. A stored value is preferred since a coarse format would lose samples on the way
    // through the text.
    const int64_t v = value_ == kNoValue ? ParseText(Text()) : value_;
    format_ = format;
    ShowValue(v);
    InvalidateRect(Handle(), nullptr, true);
    if (GetParent(Handle()))
        SendMessage(GetParent(Handle()), WM_SMPTE_FORMAT_CHANGED, static_cast<WPARAM>(format),
                    reinterpret_cast<LPARAM>(Handle()));
}

void CSmpteEdit::SetTextColours(pg::COLORREF text, pg::COLORREF back) {
    textColour_ = text;
    backColour_ = back;
    // The old brush goes first, as this object owns it. A back colour of -1 leaves the edit
    // without a brush of its own.
    if (brush_) pg::DeleteObject(brush_);
    brush_ = back != static_cast<pg::COLORREF>(-1) ? pg::CreateSolidBrush(back) : nullptr;
}

void CSmpteEdit::SelectAll() {
    SetSel(0, -1);
    // whole_ tells OnChar that the next digit starts a new value instead of changing a single
    // field. It is kept apart from the actual selection, so code that selects a single field must
    // clear it.
    whole_ = 1;
    typedDigits_ = 0;
}

void CSmpteEdit::Revert() {
    relative_ = 0;
    value_ = preEdit_;
    ShowValue(preEdit_);
    // Cleared before the focus moves on, so the WM_KILLFOCUS handler does not add the restored
    // value to the recent list.
    edited_ = 0;
    HWND h = Handle();
    if (h && GetParent(h)) {
        HWND next = GetNextDlgTabItem(GetParent(h), h, false);
        if (next && next != h) SetFocus(next);
    }
}

// Limits one field, counted from the right, to what the format allows there and reports through
// carry whether the limit was crossed: -1 below, positive above. StepField uses the carry to move
// on into the neighbouring field.
int32_t CSmpteEdit::ClampField(int32_t field, int32_t v, int32_t* carry) const {
    *carry = 0;
    if (v < 0) {
        *carry = -1;
        return 0;
    }
    // A max of -1 means no upper limit, as for the leading field of several formats.
    int32_t max = -1, min = 0;
    const bool tod = (flags_ & SEF_TIME_OF_DAY) != 0;
    switch (format_) {
        case 1: max = 999; break;
        case 2: case 19:
            if (flags_ & SEF_REAL_MS) {
                if (field == 0 && v > 99) {
                    *carry = 5;
                    return 99;
                }
                return v;
            }
            max = 999;
            break;
        case 6: {
            ProjektInfo* pi = GetProject();
            // Without a project, or with a zero in it, 384 steps per beat and four beats are
            // assumed.
            const int32_t res = pi && pi->pi_Resolution > 0 ? pi->pi_Resolution : 384;
            const int32_t num = pi && pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
            if (field == 0) max = res - 1;
            else if (field == 1) {
                // Lengths count from 0 and positions from 1. In 4/4 the beat field runs 0 to 3 for
                // a length and 1 to 4 for a position; for a position the bar field starts at 1 as
                // well.
                if (flags_ & SEF_LENGTH) max = num - 1;
                else {
                    min = 1;
                    max = num;
                }
            } else if (field == 2 && !(flags_ & SEF_LENGTH)) min = 1;
            break;
        }
        case 7: max = field == 0 ? 74 : field == 1 ? 59 : -1; break;
        case 9: max = field == 0 ? 999 : 59; break;
        case 10: max = field == 0 ? 39 : -1; break;
        case 11: max = field == 0 ? 15 : -1; break;
        case 12: max = field == 0 ? 23 : 59; break;
        case 13: max = field == 0 ? 24 : 59; break;
        case 14: case 15: case 16: max = field == 0 ? 29 : 59; break;
        // For a time of day the hours stop at 23. They are the third field from the right here and
        // the second in format 18.
        case 17: max = (field == 2 && tod) ? 23 : 59; break;
        case 18: max = (field == 1 && tod) ? 23 : 59; break;
        default: break;
    }
    // Catches a zero in fields that count from 1: beat 0 of a position becomes 1 with a carry of
    // -1.
    if (v < min) {
        *carry = -1;
        return min;
    }
    if (max >= 0 && v >= max) {
        // Reaching the limit exactly is no carry; 59 stays 59. Going past it reports one step
        // however far it went, so 55 plus 10 gives 59 with a carry of 1, and StepField then lands
        // on the next full unit.
        if (v > max) *carry = 1;
        else *carry = 0;
        return max;
    }
    return v;
}

// Changes the field at the caret by one step and selects it. With kNoStep it merely selects the
// field and returns its number, which is how BeginDrag gets its starting value.
int32_t CSmpteEdit::StepField(Step step, int32_t amount) {
    std::string t = Text();
    int32_t a, b;
    GetSel(&a, &b);
    const int sign = SignLength(t);
    // A caret in front of the sign would match no field, so it moves behind the sign.
    if (sign && a < 1) a = 1;
    const char sep = GetFieldSeparator(format_);
    Field f = FindField(t, sep, sign, a);
    if (f.start < 0) return value_ == kNoValue ? 0 : static_cast<int32_t>(value_);
    SetSel(f.start, f.end);
    if (step == kNoStep) return f.value;
    const bool negative = !t.empty() && t[0] == '-';
    int32_t d = 0;
    switch (step) {
        case kUp: d = 1; break;
        case kDown: d = -1; break;
        case kPageUp: d = 10; break;
        case kPageDown: d = -10; break;
        default: break;
    }
    // In these formats Up raises the value, not the digits: "-5" in format 1 becomes "-4".
    if ((format_ == 1 || format_ == 2 || format_ == 19) && negative) d = -d;
    // A drag is computed from the number at its start and the total distance, so repeated mouse
    // moves do not add up.
    int32_t nv = step == kDrag ? (negative ? dragStartValue_ - amount : dragStartValue_ + amount) : f.value + d;
    int32_t carry = 0;
    nv = ClampField(f.index, nv, &carry);
    const int32_t width = f.end - f.start;
    std::string newText = t.substr(0, f.start) + Digits(nv, width) + t.substr(f.end);
    int32_t selStart = f.start, selEnd = f.start + static_cast<int32_t>(Digits(nv, width).size());
    // The field hit its limit, so the neighbour has to change too. In the formats excluded here
    // the field just stays at the limit.
    if (carry != 0 && !(format_ >= 3 && format_ <= 5) && format_ != 8) {
        const int64_t l = ParseText(newText);
        const std::string other = t.substr(0, f.start) + Digits(nv - carry, width) + t.substr(f.end);
        const int64_t tv = ParseText(other);
        // Extends the line through two parsed values by one more step, so no field rule is needed
        // here. Up from 0:59: l is 59 s, the text with 58 gives 58 s, and 2 * 59 - 58 is 60 s.
        // Down from 1:00: l is 60 s, the text with 01 gives 61 s, and the result is 59 s.
        int64_t v = 2 * l - tv;
        if (v < 0 && !(flags_ & SEF_NEGATIVE)) v = 0;
        const std::string full = FormatValue(v);
        // A carry can lengthen or shorten the text in front of the field. From "9:59" to "10:00"
        // it grows by one, so the field that began at 2 is looked up at 3.
        const int32_t grow = static_cast<int32_t>(full.size()) - static_cast<int32_t>(t.size());
        newText = full;
        Field g = FindField(newText, sep, SignLength(newText), std::max<int32_t>(0, f.start + grow));
        selStart = g.start >= 0 ? g.start : 0;
        selEnd = g.start >= 0 ? g.end : 0;
        // The field has wrapped, so the old starting number no longer fits. The negative anchor
        // makes the next mouse move take a new position and starting number.
        if (step == kDrag) dragAnchor_ = -1;
    }
    if (!(step == kDrag && newText == t)) SetText(newText);
    SetSel(selStart, selEnd);
    whole_ = 0;
    Changed();
    return nv;
}

// Moves the selection by field: 0 is the first, 1 the last, 2 the one to the left and 3 the one to
// the right. With the whole text selected, right goes to the first field and left to the last.
void CSmpteEdit::SelectField(int which) {
    const std::string t = Text();
    const int sign = SignLength(t);
    const char sep = GetFieldSeparator(format_);
    int32_t a, b;
    GetSel(&a, &b);
    if (sign && a < 1) a = 1;
    const int32_t n = static_cast<int32_t>(t.size());
    Field target;
    if (which == 0 || (which == 3 && whole_)) target = FindField(t, sep, sign, sign);
    else if (which == 1 || (which == 2 && whole_)) target = FindField(t, sep, sign, n);
    else {
        Field cur = FindField(t, sep, sign, a);
        if (cur.start < 0) return;
        if (which == 2) {
            // At the outer fields the selection stays put; there is no wrap-around.
            if (cur.start <= sign) return;
            // One before the start is the separator, which FindField counts as the end of the
            // field to the left.
            target = FindField(t, sep, sign, cur.start - 1);
        } else {
            if (cur.end >= n) return;
            target = FindField(t, sep, sign, cur.end + 1);
        }
    }
    if (target.start < 0) return;
    SetSel(target.start, target.end);
    whole_ = 0;
    typedDigits_ = 0;
}

// Returns true when the character has been dealt with or refused, and false when the edit control
// should insert it itself. Signs come first, then typing over the whole text, then typing into the
// field at the caret.
bool CSmpteEdit::OnChar(uint32_t ch) {
    HWND h = Handle();
    if (!h) return false;
    const char sep = GetFieldSeparator(format_);
    std::string t = Text();
    int32_t a, b;
    GetSel(&a, &b);
    char c = static_cast<char>(ch);
    // Plus works as a switch: it removes a leading minus or plus, and otherwise puts a plus in
    // front and makes the entry relative.
    if (c == '+' && !IsFilmFormat(format_)) {
        if (!t.empty() && t[0] == '-') {
            t.erase(0, 1);
            relative_ = 0;
            if (value_ != kNoValue) value_ = -value_;
        } else if (!t.empty() && t[0] == '+') {
            t.erase(0, 1);
            relative_ = 0;
        } else {
            t = "+" + t;
            relative_ = 0x401;
        }
        SetText(t);
        if (whole_) SetSel(0, -1);
        else SetSel(a, b);
        // Changed is not used here because it would drop value_, which is still exact after a mere
        // change of sign.
        edited_ = 1;
        Notify(EN_CHANGE);
        return true;
    }
    // Comma, point and colon all act as the separator of the current format, so the user need not
    // know which one it uses.
    if (c == ',' || c == '.' || c == ':') c = sep;
    if (c == '-' && sep != '-') {
        if (!(flags_ & (SEF_NEGATIVE | SEF_RELATIVE))) return true;  // refused
        if (!t.empty() && t[0] == '-') {
            t.erase(0, 1);
            relative_ = 0;
        } else if (!t.empty() && t[0] == '+') {
            t[0] = '-';
        } else {
            t = "-" + t;
            if (flags_ & SEF_RELATIVE) relative_ = 1;
        }
        // Remembered so that the digits typed next over the whole selection keep the minus.
        minusPending_ = 1;
        if (value_ != kNoValue) value_ = -value_;
        SetText(t);
        if (whole_) SetSel(0, -1);
        else SetSel(a, b);
        edited_ = 1;
        Notify(EN_CHANGE);
        return true;
    }
    const bool digit = c >= '0' && c <= '9';
    if (!digit && c != sep) return true;  // refused
    if (whole_) {
        if (IsFreeTypingFormat(format_)) {
            // The selection includes the minus just typed and would be replaced along with it. The
            // text is therefore built here: minus and then 5 gives "-5" with the caret behind the
            // 5.
            if (minusPending_ && value_ != kNoValue) {
                std::string nt = "-";
                nt += c;
                SetText(nt);
                SetSel(2, 2);
                minusPending_ = 0;
                whole_ = 0;
                Changed();
                return true;
            }
            whole_ = 0;
            // The control inserts the character after this returns, so value_ has to be dropped
            // beforehand.
            value_ = kNoValue;
            edited_ = 1;
            return false;  // the edit replaces the selection; EN_CHANGE follows
        }
        // A stored value, or an empty text, means that typing has just begun, so it starts from a
        // zero text. After the first digit Changed has cleared value_, and later digits build on
        // what is there.
        if (value_ != kNoValue || t.empty()) {
            const uint32_t keepRel = relative_;
            relative_ = 0;
            const uint32_t keepFlags = flags_;
            // The zero text is written as a length, so that bars and beats start at 0 instead of
            // 1, and without a sign. FormatValue reads both members through FlagWord, which is why
            // they are changed for the one call and restored at once.
            flags_ = (flags_ | SEF_LENGTH) & ~SEF_PLUS;
            t = FormatValue(0);
            flags_ = keepFlags;
            relative_ = keepRel;
            if (minusPending_ || relative_ == 1) t = "-" + t;
            else if (relative_ == 0x401) t = "+" + t;
        }
        if (digit) {
            // The digit enters at the last digit position; every digit moves one place left.
            std::vector<int32_t> pos;
            for (int32_t i = 0; i < static_cast<int32_t>(t.size()); ++i)
                if (std::isdigit(static_cast<unsigned char>(t[i]))) pos.push_back(i);
            if (!pos.empty()) {
                const char fallen = t[pos[0]];
                // Typing 1, 2, 3 into "00:00:00" gives "00:00:01", "00:00:12" and "00:01:23"; the
                // separators keep their places.
                for (size_t k = 0; k + 1 < pos.size(); ++k) t[pos[k]] = t[pos[k + 1]];
                t[pos.back()] = c;
                // The first field of these formats may grow, so a digit pushed out on the left is
                // put back in front. Typing 4 into "1:02:03" shifts it to "0:20:34", and the
                // fallen 1 makes it "10:20:34".
                if ((format_ == 6 || format_ == 7) && fallen != '0') {
                    const size_t at = static_cast<size_t>(SignLength(t));
                    t = t.substr(0, at) + std::string(1, fallen) + t.substr(at);
                }
            }
        }
        SetText(t);
        SetSel(0, -1);
        whole_ = 1;
        Changed();
        return true;
    }
    // The caret's field.
    const int sign = SignLength(t);
    Field f = FindField(t, sep, sign, std::max<int32_t>(a, sign));
    if (f.start < 0) return true;
    // The first field of these formats has no fixed width, so the control inserts the digit
    // normally instead of shifting it in.
    if (IsFreeTypingFormat(format_) && f.start == sign) {
        value_ = kNoValue;
        edited_ = 1;
        return false;
    }
    if (!digit) {
        // The separator moves to the next field.
        SelectField(3);
        return true;
    }
    const int32_t width = f.end - f.start;
    if (width == 0) {
        // An empty field (just after a typed separator) takes the digit as typed.
        value_ = kNoValue;
        edited_ = 1;
        return false;
    }
    // The first digit, or a selection that has moved since the last one, clears the field. Later
    // digits shift in from the right: "45" becomes "01" after a 1 and "12" after a 2.
    if (typedDigits_ == 0 || a != f.start || b != f.end) {
        typedDigits_ = 0;
        for (int32_t k = f.start; k < f.end; ++k) t[k] = '0';
    }
    for (int32_t k = f.start; k + 1 < f.end; ++k) t[k] = t[k + 1];
    if (width > 0) t[f.end - 1] = c;
    ++typedDigits_;
    SetText(t);
    // A full field passes the selection on to the next. The last field stays selected and keeps
    // shifting, so a further 3 turns "12" into "23".
    if (typedDigits_ >= width && f.end < static_cast<int32_t>(t.size())) {
        Field next = FindField(t, sep, sign, f.end + 1);
        SetSel(next.start, next.end);
        typedDigits_ = 0;
    } else {
        SetSel(f.start, f.end);
    }
    Changed();
    return true;
}

// Returns true when the key is used up here and false when it should travel on.
bool CSmpteEdit::OnKey(UINT vk) {
    HWND h = Handle();
    if (!h) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (vk) {
        case VK_BACK:
        case VK_DELETE: {
            std::string t = Text();
            int32_t a, b;
            GetSel(&a, &b);
            if (a >= b) return true;
            std::vector<int32_t> pos;
            // Only digit positions are collected, so the separators survive and the text keeps its
            // shape.
            for (int32_t i = a; i < b && i < static_cast<int32_t>(t.size()); ++i)
                if (std::isdigit(static_cast<unsigned char>(t[i]))) pos.push_back(i);
            if (vk == VK_DELETE) {
                for (int32_t p : pos) t[p] = '0';
            } else if (!pos.empty()) {
                // Backspace shifts the selected digits to the right and fills with a zero from the
                // left: "12:34" becomes "01:23". It runs from the right so that each digit is
                // copied before it is overwritten.
                for (size_t k = pos.size() - 1; k > 0; --k) t[pos[k]] = t[pos[k - 1]];
                t[pos[0]] = '0';
            }
            SetText(t);
            SetSel(a, b);
            Changed();
            return true;
        }
        case VK_RETURN:
            // Set before the notifications below, so the parent can tell Enter from an ordinary
            // change while it handles them. Escape does the same with its own flag.
            flags_ |= SEF_ENTER_PRESSED;
            if (flags_ & SEF_ENTER_KILLFOCUS) {
                Notify(EN_KILLFOCUS);
                return true;
            }
            if (flags_ & SEF_OWNER_KEYS) {
                if (flags_ & SEF_NOTIFY_KEYS) {
                    Notify(EN_CHANGE);
                    return true;
                }
                // The owner wants the key itself, so it is left to travel on.
                return false;
            }
            if (GetParent(h)) {
                HWND next = GetNextDlgTabItem(GetParent(h), h, false);
                if (next) SetFocus(next);
            }
            return true;
        case VK_ESCAPE:
            flags_ |= SEF_ESCAPE_PRESSED;
            if (flags_ & SEF_OWNER_KEYS) {
                if (flags_ & SEF_NOTIFY_KEYS) {
                    Notify(EN_CHANGE);
                    return true;
                }
                return false;
            }
            Revert();
            return true;
        case VK_UP: StepField(ctrl ? kPageUp : kUp, 0); return true;
        case VK_DOWN: StepField(ctrl ? kPageDown : kDown, 0); return true;
        case VK_PRIOR: StepField(kPageUp, 0); return true;
        case VK_NEXT: StepField(kPageDown, 0); return true;
        case VK_LEFT: SelectField(2); return true;
        case VK_RIGHT: SelectField(3); return true;
        case VK_HOME: SelectField(0); return true;
        case VK_END: SelectField(1); return true;
        default: return false;
    }
}

// Handles the commands of both popup menus: units, revert, select all, recent values and fixed
// step sizes. False means the id belongs to someone else.
bool CSmpteEdit::OnUnitsCommand(UINT id) {
    for (const UnitEntry& u : kUnits)
        if (u.id == id) {
            SetTimeFormat(u.format, 4, 4);
            return true;
        }
    if (id == 33683) {
        Revert();
        return true;
    }
    if (id == 33684) {
        SetFocus(Handle());
        SelectAll();
        return true;
    }
    if (id >= 34520 && id <= 34529) {
        const size_t k = id - 34520;
        if (k < Recent().size()) {
            const int64_t v = Recent()[k];
            relative_ = 0;
            ShowValue(v);
            // preEdit_ is left alone, so Revert still goes back to the value from before the
            // choice.
            value_ = v;
            edited_ = 1;
            Notify(EN_CHANGE);
        }
        return true;
    }
    if (id >= 34600 && id <= 34636) {
        ProjektInfo* pi = GetProject();
        // The edit's own rate comes first, then the project's, then 44100.
        int32_t rate = rate_ ? rate_ : (pi && pi->pi_SampleRate >= 1 ? pi->pi_SampleRate : 44100);
        // Keeps the divisions below valid for a format whose frame rate is reported as 0.
        const int32_t fr = std::max(1, FrameRateOfFormat(format_));
        const int64_t m = pi ? static_cast<int64_t>(MeasuresToSamplesConst(1, pi->pi_Tempo, pi->pi_SampleRate,
                                                                          pi->pi_MeterNumerator, 4))
                             : 22050;
        int64_t v = 0;
        switch (id) {
            case 34600: v = 1; break;
            case 34601: v = 10; break;
            case 34602: v = 100; break;
            case 34603: case 34613: case 34624: v = rate; break;
            case 34610: v = rate / 1000; break;
            case 34611: v = rate / 100; break;
            case 34612: v = rate / 10; break;
            case 34620: v = rate / fr / 2; break;
            case 34621: v = rate / fr; break;
            // Multiplies before dividing so that less is cut off: at 44100 and 24 frames, two
            // frames are 3675 samples, while twice the rounded single frame would be 3674.
            case 34622: v = static_cast<int64_t>(rate) * 2 / fr; break;
            case 34623: v = static_cast<int64_t>(rate) * 10 / fr; break;
            // Fractions of one measure in samples: with m at 88200, a quarter is 22050.
            case 34630: v = m / 64; break;
            case 34631: v = m / 32; break;
            case 34632: v = m / 16; break;
            case 34633: v = m / 8; break;
            case 34634: v = m / 4; break;
            case 34635: v = m / 2; break;
            case 34636: v = m; break;
            default: return false;
        }
        if (v != 0) {
            SetTime(v);
            // Must follow SetTime, which clears the flag. The choice counts as an edit by the
            // user.
            edited_ = 1;
            Notify(EN_CHANGE);
        }
        return true;
    }
    return false;
}

void CSmpteEdit::RememberValue(int64_t value) {
    if (!edited_ || value == kNoValue) return;
    auto& list = Recent();
    // A value already in the list keeps its place; it does not move to the front.
    if (std::find(list.begin(), list.end(), value) != list.end()) return;
    list.insert(list.begin(), value);
    if (list.size() > kSmpteRecentValues) list.resize(kSmpteRecentValues);
}

// Takes the number of the field at the caret and the mouse position as the base for the following
// moves. The caret must already be in the field to be dragged.
void CSmpteEdit::BeginDrag() {
    dragStartValue_ = StepField(kNoStep, 0);
    SetCursor(LoadCursor(kSmpteDragCursor));
    POINT p;
    GetCursorPos(&p);
    // WM_MOUSEMOVE reports client coordinates, so the anchor has to be one too.
    ScreenToClient(Handle(), &p);
    dragAnchor_ = p.y;
    dragging_ = 1;
    // With the capture, moves outside the small edit still arrive.
    SetCapture(Handle());
}

bool CSmpteEdit::InMargin(int32_t x) const {
    RECT r;
    GetClientRect(Handle(), &r);
    return margin_ > 0 && x >= r.right - margin_;
}

void CSmpteEdit::ShowUnitsMenu(POINT screen) {
    // In these two modes the user may not switch the format, so there is no menu.
    if (flags_ & (SEF_TIME_OF_DAY | SEF_OWN_TEMPO)) return;
    HMENU menu = plat::res::LoadMenuResource(kPopupUnits);
    if (!menu) return;
    // The popup is part of the loaded menu; destroying the outer one at the end frees both.
    HMENU popup = GetSubMenu(menu, 0) ? GetSubMenu(menu, 0) : menu;
    for (const UnitEntry& u : kUnits)
        if (u.format == format_) CheckMenuItem(popup, u.id, MF_CHECKED);
    // The fixed steps are offered only for the play project. Their ids must match the switch in
    // OnUnitsCommand: 34630 + 4 is "1 Beat" and sets a quarter of a measure.
    if (flags_ & SEF_PLAY_PROJECT) {
        AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
        if (format_ == 1) {
            AppendMenu(popup, MF_STRING, 34600, "1 Sample");
            AppendMenu(popup, MF_STRING, 34601, "10 Samples");
            AppendMenu(popup, MF_STRING, 34602, "100 Samples");
            AppendMenu(popup, MF_STRING, 34603, "1 Second");
        } else if (format_ == 6) {
            const char* names[] = {"1/64", "1/32", "1/16", "1/8", "1 Beat", "2 Beat", "1 Takt"};
            for (int i = 0; i < 7; ++i) AppendMenu(popup, MF_STRING, 34630 + i, names[i]);
        } else if (format_ >= 10 && format_ <= 16) {
            const char* names[] = {"1/2 Frame", "1 Frame", "2 Frames", "10 Frames", "1 Second"};
            for (int i = 0; i < 5; ++i) AppendMenu(popup, MF_STRING, 34620 + i, names[i]);
        } else {
            const char* names[] = {"1 ms", "10 ms", "100 ms", "1 Second"};
            for (int i = 0; i < 4; ++i) AppendMenu(popup, MF_STRING, 34610 + i, names[i]);
        }
    }
    // The choice arrives later as a WM_COMMAND to this window, where PreTranslateMessage passes it
    // to OnUnitsCommand.
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, Handle());
    DestroyMenu(menu);
}

void CSmpteEdit::ShowContextMenu(POINT screen) {
    SetFocus(Handle());
    HMENU menu = plat::res::LoadMenuResource(kPopupSmpteEdit);
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0) ? GetSubMenu(menu, 0) : menu;
    const int64_t current = GetTime();
    bool first = true;
    const auto& list = Recent();
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] == current) continue;
        if (flags_ & SEF_TIME_OF_DAY) {
            const int32_t rate = rate_ > 0 ? rate_ : 44100;
            // Values of a full day or more have no time of day. At 44100 a day is 3,810,240,000
            // samples, too many for 32 bits, hence the cast.
            if (list[k] >= static_cast<int64_t>(86400) * rate) continue;
        }
        if (first) AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
        first = false;
        // The id carries the index in the list, not the row in the menu, so it stays right
        // although some entries are skipped. OnUnitsCommand accepts ten such ids.
        AppendMenu(popup, MF_STRING, 34520 + k, FormatValue(list[k], true).c_str());
    }
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, Handle());
    DestroyMenu(menu);
}

// Draws the format badge over the right margin. WM_PAINT calls it after the control has painted
// itself, otherwise the text background would cover it.
void CSmpteEdit::PaintMargin() {
    if (margin_ <= 0 || !Handle()) return;
    HDC dc = GetDC(Handle());
    if (!dc) return;
    RECT r;
    GetClientRect(Handle(), &r);
    RECT m{r.right - margin_, 0, r.right, r.bottom};
    pg::HBRUSH b = pg::CreateSolidBrush(pg::RGB(240, 240, 240));
    dc->FillRect(&m, b);
    pg::DeleteObject(b);
    // The format's icon: a small framed badge with the format's short name.
    static const char* const kIcon[] = {"?", "hms", "hms", "hms", "hms", "ms", "smp", "cd", "1/9", "ms", "16", "35",
                                        "hm", "bar", "sec", "ms"};
    // An index into kIcon; formats without a case get the "?".
    int idx = 0;
    switch (format_) {
        case 1: idx = 6; break;
        case 2: idx = 5; break;
        case 6: idx = 13; break;
        case 7: idx = 7; break;
        case 9: idx = 9; break;
        case 10: idx = 10; break;
        case 11: idx = 11; break;
        case 12: idx = 1; break;
        case 14: idx = 2; break;
        case 15: idx = 3; break;
        case 16: idx = 4; break;
        case 17: idx = 14; break;
        case 18: idx = 12; break;
        case 19: idx = 15; break;
        default: idx = 0; break;
    }
    // Centres the 12 pixel badge: a height of 20 gives a top of 4.
    const int32_t top = (r.bottom - 12) / 2;
    RECT icon{m.left + 2, top, m.right - 2, top + 12};
    pg::HPEN pen = pg::CreatePen(0, 1, pg::RGB(64, 64, 64));
    pg::HPEN oldPen = dc->SelectObject(pen);
    dc->MoveToEx(icon.left, icon.top, nullptr);
    dc->LineTo(icon.right - 1, icon.top);
    dc->LineTo(icon.right - 1, icon.bottom - 1);
    dc->LineTo(icon.left, icon.bottom - 1);
    dc->LineTo(icon.left, icon.top);
    // A pen must not be deleted while it is selected, so the old one goes back first. The font
    // below follows the same order.
    dc->SelectObject(oldPen);
    pg::DeleteObject(pen);
    pg::HFONT f = pg::CreateFont(-8, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    pg::HFONT oldFont = dc->SelectObject(f);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::RGB(32, 32, 32));
    RECT tr = icon;
    dc->DrawText(kIcon[idx], -1, &tr, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
    dc->SelectObject(oldFont);
    pg::DeleteObject(f);
    ReleaseDC(Handle(), dc);
}

// Sees the messages before the control does; true keeps them from it. This is where keys and menu
// commands are taken over, while mouse, focus and painting go through WindowProc.
bool CSmpteEdit::PreTranslateMessage(MSG* msg) {
    if (msg->hwnd != Handle()) return false;
    switch (msg->message) {
        case WM_COMMAND: return OnUnitsCommand(LOWORD(msg->wParam));
        case WM_SYSKEYDOWN:
            // Alt with Enter works like Enter alone.
            if (msg->wParam == VK_RETURN) return OnKey(VK_RETURN);
            return false;
        case WM_KEYDOWN: return OnKey(static_cast<UINT>(msg->wParam));
        case WM_CHAR:
            if (msg->wParam == VK_BACK) return true;  // handled at the key-down
            // Tab and Enter are not input for the text, so OnChar must not swallow them.
            if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == '\n') return false;
            return OnChar(static_cast<uint32_t>(msg->wParam));
        case WM_LBUTTONDOWN:
            // The parent gets a copy of the click with the coordinates unchanged, so they are
            // relative to this edit. The edit still handles the click itself.
            if ((flags_ & SEF_PARENT_CLICK) && GetParent(Handle()))
                SendMessage(GetParent(Handle()), WM_LBUTTONDOWN, msg->wParam, msg->lParam);
            return false;
        default: return false;
    }
}

LRESULT CSmpteEdit::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    HWND h = Handle();
    switch (msg) {
        case WM_SETFOCUS: {
            const LRESULT r = Default(msg, w, l);
            minusPending_ = 0;
            // Comes after the default handling, so that the full selection is the last word.
            SelectAll();
            // firstClick_ makes the click that brings the focus select everything instead of
            // starting a drag.
            hasFocus_ = firstClick_ = 1;
            return r;
        }
        case WM_KILLFOCUS: {
            hasFocus_ = 0;
            const std::string t = Text();
            if (!(t.empty() && (flags_ & SEF_EMPTY_IS_ZERO))) {
                // Must be read before relative_ is cleared, as GetTime needs it to add the old
                // value. The sum is then shown as an absolute time, and the parent hears of the
                // lost focus after that.
                const int64_t v = GetTime();
                relative_ = 0;
                ShowValue(v);
                value_ = v;
                RememberValue(v);
            }
            return Default(msg, w, l);
        }
        case WM_LBUTTONDOWN: {
            lastClick_ = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (GetWindowLongPtr(h, GWL_STYLE) & ES_READONLY) return Default(msg, w, l);
            // Asked before the default handling, which can itself set the focus.
            const bool hadFocus = GetFocus() == h && !firstClick_;
            if (InMargin(lastClick_.x)) {
                if (GetFocus() != h) SetFocus(h);
                POINT p = lastClick_;
                ClientToScreen(h, &p);
                ShowUnitsMenu(p);
                return 0;
            }
            const LRESULT r = Default(msg, w, l);
            if (!hadFocus) {
                firstClick_ = 0;
                SelectAll();
                return r;
            }
            if (whole_) {
                // A click on a fully selected text keeps the selection; moving the mouse with the
                // button down then picks a field, see WM_MOUSEMOVE.
                SetSel(0, -1);
                return r;
            }
            BeginDrag();
            return r;
        }
        case WM_MOUSEMOVE: {
            const int32_t y = GET_Y_LPARAM(l);
            if (dragging_) {
                // StepField sets the anchor negative after a carry; this move only fixes the new
                // base and changes nothing.
                if (dragAnchor_ < 0) {
                    dragAnchor_ = y;
                    dragStartValue_ = StepField(kNoStep, 0);
                    return 0;
                }
                // Eight pixels make one step and upwards counts up: 20 pixels give 2 steps, or 20
                // with Ctrl. Less than 8 pixels either way gives 0.
                int32_t amount = (dragAnchor_ - y) / 8;
                if (w & MK_CONTROL) amount *= 10;
                StepField(kDrag, amount);
                return 0;
            }
            if (whole_ && (w & MK_LBUTTON) && lastClick_.x >= 0 && GetCapture() == h) {
                const int32_t x = GET_X_LPARAM(l);
                // A move message can arrive without real movement, so the position is compared
                // with the click before the full selection is given up.
                if ((x != lastClick_.x || y != lastClick_.y) && !InMargin(x)) {
                    const LRESULT pos = SendMessage(h, EM_CHARFROMPOS, 0, l);
                    const int32_t c = static_cast<int32_t>(LOWORD(static_cast<WPARAM>(pos)));
                    // Puts the caret under the mouse first, because BeginDrag takes its field from
                    // there.
                    SetSel(c, c);
                    whole_ = 0;
                    BeginDrag();
                    return 0;
                }
            }
            return Default(msg, w, l);
        }
        case WM_LBUTTONUP: {
            LRESULT r = 0;
            if (dragging_) {
                dragging_ = 0;
                // With SEF_PARENT_CLICK the parent was sent the button press as well, so the
                // capture is left as it is.
                if (!(flags_ & SEF_PARENT_CLICK)) ReleaseCapture();
            } else {
                r = Default(msg, w, l);
            }
            if (whole_) SetSel(0, -1);
            if (flags_ & SEF_UP_KILLFOCUS) Notify(EN_KILLFOCUS);
            return r;
        }
        case WM_LBUTTONDBLCLK:
            if (GetWindowLongPtr(h, GWL_STYLE) & ES_READONLY) return Default(msg, w, l);
            value_ = 0;
            SelectAll();
            return 0;
        case WM_RBUTTONDOWN: return 0;
        case WM_RBUTTONUP: {
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            const bool margin = InMargin(p.x);
            ClientToScreen(h, &p);
            if (margin) ShowUnitsMenu(p);
            else ShowContextMenu(p);
            return 0;
        }
        // The menu has already been shown on the release of the right button, so this message must
        // not bring up another.
        case WM_CONTEXTMENU: return 0;
        case WM_MOUSEWHEEL:
        case WM_SMPTE_WHEEL: {
            // The standard message carries the distance in the high word, the edit's own one in
            // the low word. Just its sign is used, so one message is one step.
            const int16_t delta = msg == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(w) : static_cast<int16_t>(LOWORD(w));
            const bool ctrl = GetKeyState(VK_CONTROL) < 0;
            if (delta > 0) StepField(ctrl ? kPageUp : kUp, 0);
            else if (delta < 0) StepField(ctrl ? kPageDown : kDown, 0);
            return 0;
        }
        case WM_SETCURSOR: {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            int32_t a, b;
            GetSel(&a, &b);
            const LRESULT c = SendMessage(h, EM_CHARFROMPOS, 0, MAKELPARAM(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)));
            const int32_t at = static_cast<int32_t>(LOWORD(static_cast<WPARAM>(c)));
            // The drag cursor appears only over the selected field, where a press would start a
            // drag, and not while the whole text is selected.
            if (hasFocus_ && !whole_ && !InMargin(p.x) && at >= a && at <= b && a < b)
                SetCursor(LoadCursor(kSmpteDragCursor));
            else
                SetCursor(LoadCursor(IDC_ARROW));
            return 1;
        }
        case WM_PAINT: {
            const LRESULT r = Default(msg, w, l);
            if (!(flags_ & SEF_NO_ICON)) PaintMargin();
            return r;
        }
        default: return Default(msg, w, l);
    }
}
