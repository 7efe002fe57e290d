// The surround channel-group strip of the effect editors (template 2866).
#include "fxdialogs/SurroundFXSubForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/play/PlayControl.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/win/windows/Window.h"
#include "ui/controls/ControlsGallery.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Empty means the program's bitmap folder. A folder set here is stored without a closing slash,
// which OnInitDialog appends.
std::string gSurroundSubFormFolder;

// The pieces of the strip's skin pictures (normal and pressed): a button face with
// ends of 8 pixels around a stretched middle, and a level meter (unlit in the
// normal picture, lit in the pressed one).
constexpr RECT kSfButtonPiece{0, 0, 40, 20};
constexpr RECT kSfMeterPiece{44, 0, 54, 44};

constexpr COLORREF kSfGround = plat::gfx::RGB(30, 34, 41);
constexpr uint32_t kSfFlagSelected = kGroupSelected, kSfFlagSolo = kGroupSolo, kSfFlagBypass = kGroupBypass;

// The channel count every loop over the entries must use. A missing layout counts as 0, and the
// upper limit keeps the local arrays of kMaxChannelBuffers numbers from being overrun.
int SfLooked(const ChannelGroupLayout* l) { return l ? std::clamp(l->count, 0, kMaxChannelBuffers) : 0; }

// The ids of the strip itself and its controls, which the editor's move leaves alone.
bool SfOwnId(int id) {
    return id == kSfBypass || id == kSurroundSubFormTemplate || (id >= kSfTopFirst && id < kSfTopFirst + kSfButtons) ||
           (id >= kSfSoloFirst && id < kSfSoloFirst + kSfButtons) || (id >= kSfGroupMode && id <= kSfPresets) ||
           (id >= kSfMeterFirst && id <= kSfPresetLabel);
}

// GetWindowRect answers in screen coordinates while SetWindowPos expects a child's position in its
// parent's client area, so both corners are converted.
RECT SfChildRect(HWND parent, HWND child) {
    RECT r{};
    pw::GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    pw::ScreenToClient(parent, &a);
    pw::ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

}  // namespace

void SetSurroundSubFormBitmapFolder(const std::string& folder) { gSurroundSubFormFolder = folder; }

// `first` is a group number, which is the index of the group's first channel. A group starting at
// channel 2 is framed red; numbers outside 0 .. 5 give white.
COLORREF SurroundGroupColor(int first) {
    static const COLORREF kColors[6] = {pg::RGB(255, 185, 0), pg::RGB(0, 255, 100),   pg::RGB(255, 0, 0),
                                        pg::RGB(255, 255, 255), pg::RGB(0, 250, 250), pg::RGB(253, 109, 3)};
    return first >= 0 && first < 6 ? kColors[first] : pg::RGB(255, 255, 255);
}

// The layout, the setup and the preset context are kept as pointers and not copied, so the caller
// must keep them alive as long as the strip. Changes made by clicks go directly into the caller's
// layout.
CSurroundFXSubForm::CSurroundFXSubForm(HWND editor, ChannelGroupLayout* layout, SurroundSetup* setup,
                                       const char* extensionPattern, SurroundPresetContext* presets)
    : CBK_BeautyDialog(kSurroundSubFormTemplate, editor), editor_(editor), layout_(layout), setup_(setup),
      presets_(presets) {
    // At most 20 characters are taken, and strnlen stops there even if the pattern has no
    // terminator within them.
    if (extensionPattern) pattern_.assign(extensionPattern, strnlen(extensionPattern, 20));
    std::fill(std::begin(topFrame_), std::end(topFrame_), pg::CLR_NONE);
    std::fill(std::begin(soloFrame_), std::end(soloFrame_), pg::CLR_NONE);
}

CSurroundFXSubForm::~CSurroundFXSubForm() = default;

// The number of button columns in use. Layout channels beyond it have no column but still take
// part in grouping, selection and solo, whose loops run over SfLooked.
int CSurroundFXSubForm::ShownCount() const { return std::min(SfLooked(layout_), kSfMaxShown); }

// Converts a column to a layout channel through the speaker order of the setup. The column number
// itself is used without a setup, past its last speaker, or when the speaker's channel lies
// outside the layout: channel 7 for column 2 of a six-channel layout gives 2. Every column
// therefore maps to an existing entry.
int CSurroundFXSubForm::ChannelAt(int position) const {
    if (!setup_ || GetSpeakerCount(setup_) <= position) return position;
    const int32_t c = GetSpeakerChannel(setup_, position);
    return c >= 0 && c < SfLooked(layout_) ? c : position;
}

// The reverse of ChannelAt by search; -1 when no shown column carries the channel.
int CSurroundFXSubForm::PositionOf(int channel) const {
    for (int p = 0; p < ShownCount(); ++p)
        if (ChannelAt(p) == channel) return p;
    return -1;
}

// The strip's report to the editor. The code tells what happened: 0 grouping or selection, 1 solo,
// 2 bypass, 3 preset chosen, 5 timer tick. `w` is the channel for 0 and 1, the list index for 3,
// and otherwise -1. SendMessage returns only after the editor has handled it, so callers can rely
// on the editor's changes being in place.
void CSurroundFXSubForm::Notify(WPARAM w, LPARAM code) {
    if (editor_ && pw::IsWindow(editor_)) pw::SendMessage(editor_, kSfMessage, w, code);
}

// Each channel's group number becomes the index of the first channel that carries
// the same number.
void CSurroundFXSubForm::RecomputeGroups() {
    const int n = SfLooked(layout_);
    // The comparison needs the old numbers, since the entries are overwritten on the way. Groups
    // 5, 2, 5, 2 become 0, 1, 0, 1. The inner loop always finds a match, at the latest at j = i.
    int32_t old[kMaxChannelBuffers];
    for (int i = 0; i < n; ++i) old[i] = layout_->entries[i].group;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            if (old[j] == old[i]) {
                layout_->entries[i].group = j;
                break;
            }
}

// Ctrl or group mode changes membership: a selected channel leaves its group, an unselected one
// joins the selected group. Otherwise a click selects the channel's whole group and deselects the
// rest, and Shift also makes that group the only soloed one. A plain click on a selected channel
// changes no flags but is still reported.
void CSurroundFXSubForm::ClickTop(int position, bool ctrl, bool shift) {
    if (!layout_ || position < 0 || position >= ShownCount()) return;
    const int n = SfLooked(layout_);
    const int a = ChannelAt(position);
    auto& e = layout_->entries;
    const bool groupMode = (layout_->mode & 1) != 0;
    const int32_t g = e[a].group;
    auto members = [&](int32_t group) {
        int k = 0;
        for (int i = 0; i < n; ++i) k += e[i].group == group;
        return k;
    };
    if (e[a].flags & kSfFlagSelected) {
        if (ctrl || groupMode) {
            // A channel alone in its group has nothing to leave. The refresh sets the button's
            // check from the unchanged flag again, and the editor is not told.
            if (members(g) <= 1) {
                RefreshGroupButtons();
                return;
            }
            // The channel leaves its group; the rest keep theirs, renumbered.
            int32_t old[kMaxChannelBuffers];
            // The leaving channel is skipped in the search, so a group that loses its first
            // channel is named after the next one. With groups 0, 0, 0, 3 and a = 0, channels 1
            // and 2 get group 1 and channel 3 keeps 3, giving 0, 1, 1, 3.
            for (int i = 0; i < n; ++i) old[i] = e[i].group;
            for (int i = 0; i < n; ++i) {
                if (i == a) continue;
                for (int j = 0; j < n; ++j)
                    if (j != a && old[j] == old[i]) {
                        e[i].group = j;
                        break;
                    }
            }
            // The channel's own index is free as a group number, because the loop above gave no
            // other channel the number `a`.
            e[a].group = a;
            e[a].flags &= ~(kSfFlagSelected | kSfFlagSolo);
        } else if (shift) {
            for (int i = 0; i < n; ++i) {
                if (e[i].group == g) e[i].flags |= kSfFlagSolo;
                else e[i].flags &= ~kSfFlagSolo;
            }
        }
    } else {
        int selected = -1;
        for (int i = 0; i < n && selected < 0; ++i)
            if (e[i].flags & kSfFlagSelected) selected = i;
        // Without any selected channel there is no group to join, so the click falls through to
        // plain selection.
        if ((ctrl || groupMode) && selected >= 0) {
            e[a].group = e[selected].group;
            // Restores the rule that a group is named after its first channel. With groups 0, 1, 1
            // and channel 0 joining, the numbers are 1, 1, 1 and become 0, 0, 0. It also renames
            // the group the channel came from if that one lost its first member.
            RecomputeGroups();
            e[a].flags |= kSfFlagSelected;
            // Must be read after the renumbering, which may have changed the number just assigned.
            const int32_t joined = e[a].group;
            bool solo = false;
            // Solo is shared on joining: if the newcomer or any member is soloed, all of them are
            // afterwards.
            for (int i = 0; i < n; ++i) solo |= e[i].group == joined && (e[i].flags & kSfFlagSolo);
            if (solo)
                for (int i = 0; i < n; ++i)
                    if (e[i].group == joined) e[i].flags |= kSfFlagSolo;
        } else {
            // Without Shift the solo flags stay as they were, so selecting another group does not
            // alter what is soloed.
            for (int i = 0; i < n; ++i) {
                if (e[i].group == g) e[i].flags |= kSfFlagSelected;
                else e[i].flags &= ~kSfFlagSelected;
                if (!shift) continue;
                if (e[i].group == g) e[i].flags |= kSfFlagSolo;
                else e[i].flags &= ~kSfFlagSolo;
            }
        }
    }
    RefreshGroupButtons();
    RefreshSoloButtons();
    Notify(static_cast<WPARAM>(a), 0);
}

// Solo normally acts on the clicked channel's whole group, with Ctrl on that channel alone. Shift
// additionally clears solo on every channel outside that set; without it the others keep theirs.
// With groups 0, 0, 2 and channel 2 soloed, a click on channel 0 leaves all three soloed, a Shift
// click only channels 0 and 1.
void CSurroundFXSubForm::ClickSolo(int position, bool ctrl, bool shift) {
    if (!layout_ || position < 0 || position >= ShownCount()) return;
    const int n = SfLooked(layout_);
    const int a = ChannelAt(position);
    auto& e = layout_->entries;
    // The new state is the opposite of the clicked channel's and is given to the whole set, so a
    // group in a mixed state becomes uniform.
    const bool on = !(e[a].flags & kSfFlagSolo);
    for (int i = 0; i < n; ++i) {
        const bool inSet = ctrl ? i == a : e[i].group == e[a].group;
        if (inSet) {
            if (on) e[i].flags |= kSfFlagSolo;
            else e[i].flags &= ~kSfFlagSolo;
        } else if (shift) {
            e[i].flags &= ~kSfFlagSolo;
        }
    }
    RefreshSoloButtons();
    Notify(static_cast<WPARAM>(a), 1);
}

// Works without a layout too: ShownCount is then 0 and no entry is touched.
int CSurroundFXSubForm::CountShownBypassed() const {
    int k = 0;
    for (int p = 0; p < ShownCount(); ++p) k += (layout_->entries[ChannelAt(p)].flags & kSfFlagBypass) != 0;
    return k;
}

void CSurroundFXSubForm::ClickBypass() {
    if (!layout_) return;
    // Decided once before the loop, which changes the very flags being counted. Bypass is lifted
    // only when all are bypassed; with four of six bypassed, a click bypasses all six.
    const bool all = CountShownBypassed() == layout_->count;
    for (int p = 0; p < ShownCount(); ++p) {
        uint32_t& f = layout_->entries[ChannelAt(p)].flags;
        if (all) f &= ~kSfFlagBypass;
        else f |= kSfFlagBypass;
    }
    // Sent before the two refreshes, so they show the flags as the editor leaves them.
    Notify(static_cast<WPARAM>(-1), 2);
    RefreshSoloButtons();
    RefreshBypassCheck();
}

void CSurroundFXSubForm::TimerTick() {
    // The editor is called first, so levels it writes into the entries while handling the message
    // are shown in this same tick.
    Notify(static_cast<WPARAM>(-1), 5);
    if (!layout_) return;
    // As soon as one shown channel is soloed, the meters of the others drop to the bottom,
    // whatever their level.
    bool anySolo = false;
    for (int p = 0; p < ShownCount(); ++p) anySolo |= (layout_->entries[ChannelAt(p)].flags & kSfFlagSolo) != 0;
    for (int p = 0; p < ShownCount(); ++p) {
        const ChannelGroupEntry& e = layout_->entries[ChannelAt(p)];
        // The meter value is the level in dB moved up by 90, from 0 to 90. A level of 0.5 is about
        // -6.02 dB and gives 83; 1.0 and above give 90. A level of 0 or below keeps -90 dB and
        // never reaches the logarithm.
        double db = -90.0;
        if ((!anySolo || (e.flags & kSfFlagSolo)) && e.level > 0.0f)
            db = std::clamp(20.0 * std::log10(static_cast<double>(e.level)), -90.0, 0.0);
        meterValue_[p] = static_cast<int>(db + 90.0);
        if (meters_[p].Handle()) meters_[p].SetLevel(static_cast<float>(meterValue_[p]), false, 0, true);
    }
}

void CSurroundFXSubForm::RefreshGroupButtons() {
    if (!layout_) return;
    const int shown = ShownCount();
    for (int p = 0; p < shown; ++p) {
        const int c = ChannelAt(p);
        const ChannelGroupEntry& e = layout_->entries[c];
        char caption[16] = "";
        // The caption is the speaker's name shortened by AbbreviateName. A column without a
        // speaker, or with an empty name, shows the channel number counted from 1.
        if (setup_ && p < GetSpeakerCount(setup_)) AbbreviateName(setup_->SpeakerName[p], caption, 4);
        if (!*caption) std::snprintf(caption, sizeof caption, "%d", c + 1);
        int together = 0;
        // Only shown channels are counted, and the channel itself is one of them, so a frame needs
        // at least two visible members.
        for (int q = 0; q < shown; ++q) together += layout_->entries[ChannelAt(q)].group == e.group;
        topFrame_[p] = together >= 2 ? SurroundGroupColor(e.group) : pg::CLR_NONE;
        if (top_[p].Handle()) {
            top_[p].SetText(caption);
            pw::SetWindowText(top_[p].Handle(), caption);
            top_[p].SetCheck((e.flags & kSfFlagSelected) != 0);
        }
    }
    // The frames are painted by DrawBackground and not by the buttons, so the whole strip has to
    // be redrawn for a changed colour to appear.
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CSurroundFXSubForm::RefreshSoloButtons() {
    if (!layout_) return;
    for (int p = 0; p < ShownCount(); ++p) {
        const ChannelGroupEntry& e = layout_->entries[ChannelAt(p)];
        // Bypass has no button per channel; a red frame round the solo button is its only sign
        // there.
        soloFrame_[p] = (e.flags & kSfFlagBypass) ? pg::RGB(255, 0, 0) : pg::CLR_NONE;
        if (solo_[p].Handle()) solo_[p].SetCheck((e.flags & kSfFlagSolo) != 0);
    }
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CSurroundFXSubForm::RefreshBypassCheck() {
    if (!layout_ || !Handle()) return;
    pw::CheckDlgButton(Handle(), kSfBypass, CountShownBypassed() == layout_->count ? 1 : 0);
}

// Builds the list in the order presets, blank entry, "Load...", "Save...". The blank entry is
// added only when FillPresetComboBox reports success. Clearing the list also drops the selection,
// which callers must set again.
void CSurroundFXSubForm::FillPresetList() {
    if (!Handle()) return;
    HWND combo = Item(kSfPresets);
    pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    if (!pattern_.empty()) {
        const char* folder = presets_ && !presets_->folder.empty() ? presets_->folder.c_str() : nullptr;
        if (FillPresetComboBox(Handle(), kSfPresets, pattern_.c_str(), folder))
            pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
    }
    pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Load..."));
    pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Save..."));
}

void CSurroundFXSubForm::SelectPresetName(const char* name) {
    if (!name || !Handle()) return;
    HWND combo = Item(kSfPresets);
    // The first pass searches the list as it stands. If the name is missing, the list is refilled
    // and searched once more, which finds a preset stored since the last filling. A name still not
    // found leaves nothing selected.
    for (int pass = 0; pass < 2; ++pass) {
        const auto k = pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(name));
        if (k >= 0) {
            pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<WPARAM>(k), 0);
            return;
        }
        if (pass == 0) FillPresetList();
    }
}

// The buttons of group mode and Bypass right of the last shown meter; the preset
// box and its label at the strip's right edge.
void CSurroundFXSubForm::PlaceRightSide() {
    if (!Handle()) return;
    const int shown = ShownCount();
    int x = 4;
    if (shown > 0) {
        const RECT m = SfChildRect(Handle(), Item(kSfMeterFirst + shown - 1));
        // Measured at the last visible meter, so the buttons follow the number of channels; with
        // no channel shown they start at 4.
        x = m.right + 6;
    }
    // All three get the same left edge and keep their own top.
    for (int id : {kSfGroupMode, kSfGroup, kSfBypass}) {
        HWND w = Item(id);
        if (!w) continue;
        const RECT r = SfChildRect(Handle(), w);
        pw::SetWindowPos(w, nullptr, x, r.top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
    RECT client{};
    pw::GetClientRect(Handle(), &client);
    HWND combo = Item(kSfPresets), label = Item(kSfPresetLabel);
    if (!combo) return;
    const RECT c = SfChildRect(Handle(), combo);
    // The distance that brings the box to 3 pixels from the right edge: in a strip 600 wide, a box
    // ending at 500 moves by 97. The label moves by the same amount and keeps its gap. Because the
    // positions are measured anew, repeated calls do no harm.
    const int dx = (client.right - 3) - c.right;
    if (dx == 0) return;
    pw::SetWindowPos(combo, nullptr, c.left + dx, c.top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    if (label) {
        const RECT t = SfChildRect(Handle(), label);
        pw::SetWindowPos(label, nullptr, t.left + dx, t.top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
}

// Loads the two skin pictures, dresses and hides the controls, and then fills them from the
// layout. The refreshes come last because they reach only buttons that are already subclassed.
bool CSurroundFXSubForm::OnInitDialog() {
    const std::string folder = gSurroundSubFormFolder.empty() ? GetBitmapsFolder() : gSurroundSubFormFolder + "/";
    for (const char* name : {"v8_surr_style_default.bmp", "v8_surr_style_default_down.bmp"}) {
        CBK_DIB& dib = std::strstr(name, "_down") ? down_ : normal_;
        const std::string path = folder + name;
        // A picture too small to contain the meter piece, 54 by 44 pixels, is refused just like
        // one that cannot be read, since the pieces are cut at fixed positions.
        if (dib.LoadBmp(path.c_str()) && dib.Width() >= kSfMeterPiece.right && dib.Rows() >= kSfMeterPiece.bottom)
            continue;
        char text[600];
        std::snprintf(text, sizeof text, "Not able to load '%s'.", path.c_str());
        pw::MessageBox(editor_, text, "Error", pw::MB_OK);
        // Set before the window is destroyed, so that CreateSurroundFXSubForm can tell the failure
        // afterwards.
        failed_ = true;
        DestroyWindow();
        return false;
    }
    ApplySkin(0x04 | 0x08, kSfGround, nullptr, nullptr, nullptr);
    LOGFONT lf;
    GetDefaultLogFont(&lf);
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "Arial");
    lf.lfHeight = 12;
    lf.lfWeight = pg::FW_BOLD;
    const int shown = ShownCount();
    // Does nothing for an id that cannot be subclassed. Such a button keeps no handle, which the
    // refresh methods test before using it.
    auto skinButton = [&](CBK_UniButton& b, int id) {
        if (!b.SubclassDlgItem(static_cast<UINT>(id), Handle())) return;
        b.SetPictures(id, &normal_, &down_, nullptr, 0x1 | 0x2 | 0x4000000, nullptr, nullptr, nullptr, &kSfButtonPiece,
                      nullptr, nullptr, 0);
        b.SetSliceParams(8, 0, 8, 0, 1);
        b.SetPicture(0, &normal_, &kSfButtonPiece);
        b.SetPicture(5, &down_, &kSfButtonPiece);
        b.SetFonts(lf, 0xF);
        b.SetTextColors(pg::RGB(200, 208, 220), pg::RGB(255, 255, 255), pg::RGB(230, 236, 244), false);
    };
    // The template has a fixed number of columns. With six channels, columns 0 to 5 are dressed
    // and the remaining ones are hidden and never subclassed.
    for (int p = 0; p < kSfButtons; ++p) {
        const bool show = p < shown;
        for (int id : {kSfTopFirst + p, kSfSoloFirst + p, kSfMeterFirst + p})
            if (!show) pw::ShowWindow(Item(id), pw::SW_HIDE);
        if (!show) continue;
        skinButton(top_[p], kSfTopFirst + p);
        skinButton(solo_[p], kSfSoloFirst + p);
        solo_[p].SetText("S");
        if (meters_[p].SubclassDlgItem(static_cast<UINT>(kSfMeterFirst + p), Handle()))
            meters_[p].Setup(kSfMeterFirst + p, 100.0f, &normal_, &down_, 0, kSfMeterPiece);
    }
    skinButton(groupMode_, kSfGroupMode);
    skinButton(group_, kSfGroup);
    pw::ShowWindow(Item(kSfGroup), pw::SW_HIDE);
    groupMode_.SetCheck(layout_ && (layout_->mode & 1));
    FillPresetList();
    PlaceRightSide();
    RefreshGroupButtons();
    RefreshSoloButtons();
    RefreshBypassCheck();
    // Requests a meter update every 30 milliseconds; WM_DESTROY stops it.
    pw::SetTimer(Handle(), 1, 30, nullptr);
    return true;
}

bool CSurroundFXSubForm::OnCommand(int id, int code, HWND control) {
    // GetKeyState is negative while the key is down. The state belongs to the message being
    // handled, so it matches the moment of the click.
    const bool ctrl = pw::GetKeyState(pw::VK_CONTROL) < 0, shift = pw::GetKeyState(pw::VK_SHIFT) < 0;
    if (code == pw::BN_CLICKED) {
        if (id >= kSfTopFirst && id < kSfTopFirst + kSfMaxShown) {
            ClickTop(id - kSfTopFirst, ctrl, shift);
            return true;
        }
        if (id >= kSfSoloFirst && id < kSfSoloFirst + kSfMaxShown) {
            ClickSolo(id - kSfSoloFirst, ctrl, shift);
            return true;
        }
        if (id == kSfGroupMode) {
            // Only bit 0 is changed and the other bits of the mode are kept. The editor is not
            // notified, since the mode matters first at the next click on a top button.
            if (layout_) layout_->mode = groupMode_.GetCheck() ? (layout_->mode | 1) : (layout_->mode & ~1);
            return true;
        }
        if (id == kSfBypass) {
            ClickBypass();
            return true;
        }
    }
    if (id == kSfPresets && code == pw::CBN_SELCHANGE) {
        HWND combo = Item(kSfPresets);
        const auto k = pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0);
        if (k >= 0) {
            char text[260] = "";
            // The reported length excludes the terminator, so up to 259 characters fit. A longer
            // entry is not fetched and leaves the text empty.
            if (pw::SendMessage(combo, pw::CB_GETLBTEXTLEN, static_cast<WPARAM>(k), 0) < static_cast<LRESULT>(sizeof text))
                pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text));
            // Stored before the notification, because the editor handles that at once and can look
            // up the chosen text here.
            if (presets_) presets_->chosenText = text;
            Notify(static_cast<WPARAM>(k), 3);
        }
        return true;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CSurroundFXSubForm::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == pw::WM_TIMER && w == 1) {
        TimerTick();
        *handled = true;
        return 0;
    }
    // The right side is placed again when the strip appears or changes size. Neither message is
    // marked as handled, so the base class still receives it.
    if (msg == pw::WM_SHOWWINDOW && w) PlaceRightSide();
    if (msg == pw::WM_SIZE) PlaceRightSide();
    // The same message in the other direction: the editor asks the strip to show changed data
    // again. Nothing is reported back, which would otherwise go round in circles.
    if (msg == kSfMessage) {
        *handled = true;
        switch (static_cast<int>(l)) {
            case 0: RefreshGroupButtons(); break;
            case 1: RefreshSoloButtons(); break;
            case 2:
                RefreshSoloButtons();
                RefreshBypassCheck();
                break;
            // Here `w` carries a pointer to the name. The message must therefore be sent and not
            // posted, so that the text is still valid when it is read.
            case 3: SelectPresetName(reinterpret_cast<const char*>(w)); break;
            case kSfRefreshAll:
                RefreshGroupButtons();
                RefreshSoloButtons();
                RefreshBypassCheck();
                break;
            default: break;
        }
        return 1;
    }
    if ((msg == pw::WM_CTLCOLORSTATIC || msg == pw::WM_CTLCOLORBTN) && w) {
        // The label and the Bypass box in light text on the strip's dark ground.
        static pg::HBRUSH ground = pg::CreateSolidBrush(kSfGround);
        auto* dc = reinterpret_cast<pg::HDC>(w);
        dc->SetTextColor(pg::RGB(200, 208, 220));
        dc->SetBkColor(kSfGround);
        *handled = true;
        return reinterpret_cast<intptr_t>(ground);
    }
    if (msg == pw::WM_DESTROY) pw::KillTimer(Handle(), 1);
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The background, then the frames of the grouped and the bypassed channels' buttons.
bool CSurroundFXSubForm::DrawBackground(pg::HDC dc) {
    RECT client{};
    pw::GetClientRect(Handle(), &client);
    pg::HBRUSH back = pg::CreateSolidBrush(kSfGround);
    dc->FillRect(&client, back);
    pg::DeleteObject(back);
    for (int p = 0; p < ShownCount(); ++p) {
        for (int row = 0; row < 2; ++row) {
            const COLORREF c = row == 0 ? topFrame_[p] : soloFrame_[p];
            HWND b = Item((row == 0 ? kSfTopFirst : kSfSoloFirst) + p);
            if (c == pg::CLR_NONE || !b) continue;
            RECT r = SfChildRect(Handle(), b);
            // The rectangle is filled 2 pixels wider and 1 pixel higher than the button on each
            // side. The button then covers the middle and only the rim stays visible as a frame.
            r.left -= 2, r.top -= 1, r.right += 2, r.bottom += 1;
            pg::HBRUSH brush = pg::CreateSolidBrush(c);
            dc->FillRect(&r, brush);
            pg::DeleteObject(brush);
        }
    }
    return true;
}

// The strip's own project is preferred, then the one being played. The key counts as handled even
// when there is neither.
bool CSurroundFXSubForm::OnSpaceKey(int) {
    ProjektInfo* pi = project_ ? project_ : GetPlayProject();
    if (pi) MySpace(pi, 0);
    return true;
}

// Opens the strip at the top of the editor and makes room for it. The strip's height is measured
// first, then the editor's controls are moved down, the strip is widened, the editor enlarged and
// the form shown.
bool CreateSurroundFXSubForm(HWND editor, CSubFormCollection* collection, ChannelGroupLayout* layout,
                             SurroundSetup* setup, const char* extensionPattern, SurroundPresetContext* presets) {
    if (!editor || !collection || !pw::IsWindow(editor)) return false;
    auto* form = new CSurroundFXSubForm(editor, layout, setup, extensionPattern, presets);
    POINT origin{0, 0};
    pw::ClientToScreen(editor, &origin);
    RECT client{};
    pw::GetClientRect(editor, &client);
    // The collection gets the editor's client area in screen coordinates, and it must have it
    // before AddForm creates the window.
    collection->left = origin.x, collection->top = origin.y;
    collection->right = origin.x + client.right, collection->bottom = origin.y + client.bottom;
    collection->centre = false;
    collection->AddForm(form, kSurroundSubFormTemplate, editor);
    // Nothing in the editor has been moved yet, so a strip without its pictures leaves the
    // editor's layout as it was.
    if (!form->Handle() || form->Failed()) return false;
    RECT own{};
    pw::GetWindowRect(form->Handle(), &own);
    const int height = own.bottom - own.top;
    // The editor's own controls move down by the strip's height.
    for (HWND c = pw::GetWindow(editor, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT)) {
        if (c == form->Handle()) continue;
        const int id = pw::GetDlgCtrlID(c);
        if (id == 0 || SfOwnId(id)) continue;
        const RECT r = SfChildRect(editor, c);
        // Keeping the stacking order matters here: the loop walks the children in that order, and
        // a change on the way could skip a control or move it twice.
        pw::SetWindowPos(c, nullptr, r.left, r.top + height, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
    // Stretches the strip to the editor's width. The resulting WM_SIZE calls PlaceRightSide, which
    // brings the preset box to the new right edge.
    pw::SetWindowPos(form->Handle(), nullptr, 0, 0, client.right, height, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    RECT outer{};
    pw::GetWindowRect(editor, &outer);
    // The window grows by what its controls moved down: with a strip 60 high, an editor of 400
    // becomes 460, and the lowest controls keep their distance from the bottom.
    pw::SetWindowPos(editor, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + height,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    collection->ShowForm(-1);
    return true;
}
