// The MIDI editor's frame window: template 428, menu 1013, the edit control in a child
// window, the value fields of the current event, the menu commands and their states.
#include "midi/editor/window/MidiDialog.h"
#include "midi/editor/window/DrumMapEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/MidiRecord.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/EventClipboard.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorPlayback.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/MidiInputTable.h"
#include "midi/editor/QuantOptionsDlg.h"
#include "midi/editor/widgets/MidiEditControl.h"
#include "midi/editor/widgets/MidiEventText.h"
#include "midi/editor/widgets/MidiRecordOptionsDlg.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeText.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;

namespace {

// RegisterMidiEditControlClass registers this name and OnInitDialog creates the control window
// with it, so both must use the same constant.
constexpr const char* kMidiEditControlClass = "QorMidiEditControl";
// The id of the 50 ms timer on the control window. SetTimer, the WM_TIMER case and KillTimer in
// OnDestroy have to agree on it.
constexpr uintptr_t kMidiEditTimer = 749314;
// In quarter-note beats. InsertEventFromFields and ApplyEventFields raise shorter, zero or
// negative lengths to this, so a note's end stays after its start.
constexpr double kMinNoteLength = 1.0 / 147456.0;
// The start and end of a drag on the window frame (sent by window systems that have them).
constexpr pw::UINT kMsgEnterSizeMove = 0x0231, kMsgExitSizeMove = 0x0232;

// The dialog made last, not owned through this pointer. The factory sets it before Create, and the
// destructor and PostNcDestroy clear it, so after a failed Create it shows whether the dialog
// still exists.
CMidiDialog* g_midiDialog = nullptr;

// Menu command ids.
enum : int {
    // The sixteen channel and track commands follow their "all" command without a gap: channel n
    // is kIdChannelAll + n (39648 to 39663) and track n is kIdTrackAll + n (39665 to 39680).
    // OnInitDialog, OnCommand and UpdateMenuState compute ids this way, so no other command may
    // take a number inside these ranges.
    kIdImport = 39716, kIdExport = 39715, kIdUndo = 33444, kIdRedo = 33440, kIdCut = 39816, kIdCopy = 39815,
    kIdPaste = 39817, kIdDuplicate = 39819, kIdQuantize = 39835, kIdSelectAll = 39705, kIdPattern = 39818,
    kIdDeleteSelected = 39704, kIdDeleteAll = 33439, kIdChannelAll = 39647, kIdChannel1 = 39648,
    kIdTrackAll = 39664, kIdTrack1 = 39665, kIdHideFiltered = 39681, kIdOverdub = 39643, kIdCycleRecord = 39644,
    kIdPlayWhileRecording = 39646, kIdScroll = 33441, kIdSoftScroll = 33442,
    kIdEventList = 39640, kIdVelocityLane = 39791, kIdDrumEditor = 34409, kIdPlayClicked = 39682,
    kIdDoubleClick = 39725, kIdGridActive = 39726, kIdShowGrid = 39714, kIdQuantOptions = 39685,
    kIdObjectEditor = 39844, kIdEditorOptions = 33443, kIdPanic = 39722, kIdOnVelocity = 39723,
    kIdOffVelocity = 39724
};
// Pairs a menu command with the tool it chooses, for OnCommand, the menu check marks and the digit
// shortcuts.
struct ToolCommand {
    int id;
    int32_t tool;
};
// The order matters as well as the pairs: RunShortcut takes Ctrl+1 to Ctrl+7 as indices 0 to 6, so
// Ctrl+3 chooses the third entry, kToolDrum. A reordered table changes the shortcuts.
const ToolCommand kToolCommands[7] = {{39683, kToolSelect}, {39684, kToolDraw},     {39803, kToolDrum},
                                      {39804, kToolPattern}, {34487, kToolVelocity}, {39802, kToolErase},
                                      {34488, kToolMagnifier}};

// The computer keyboard's notes by set-1 scan code (before the octave shift).
int32_t BaseNoteOfScanCode(uint32_t scan) {
    // Each scan table is paired by index with the note table after it, and the loops take their
    // bound from the scan table, so both must keep the same length. Scan 44 is at index 1 and
    // gives note 50. The lower and upper rows overlap: scan 50 and scan 16 both give 60.
    static const uint8_t lower[] = {86, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53};
    static const uint8_t lowerNotes[] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65};
    static const uint8_t lowerBlack[] = {30, 31, 33, 34, 35, 37, 38, 40};
    static const uint8_t lowerBlackNotes[] = {49, 51, 54, 56, 58, 61, 63, 66};
    static const uint8_t upperNotes[] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79};  // scan 16..27
    static const uint8_t upperBlack[] = {3, 4, 6, 7, 8, 10, 11, 13};
    static const uint8_t upperBlackNotes[] = {61, 63, 66, 68, 70, 73, 75, 78};
    for (size_t i = 0; i < sizeof lower; ++i)
        if (lower[i] == scan) return lowerNotes[i];
    for (size_t i = 0; i < sizeof lowerBlack; ++i)
        if (lowerBlack[i] == scan) return lowerBlackNotes[i];
    // The upper white keys have consecutive scan codes, so the code itself is the index: scan 16
    // gives entry 0, note 60, and scan 27 gives entry 11, note 79.
    if (scan >= 16 && scan <= 27) return upperNotes[scan - 16];
    for (size_t i = 0; i < sizeof upperBlack; ++i)
        if (upperBlack[i] == scan) return upperBlackNotes[i];
    // Keys between the black ones that have no note, such as scan 32 or 36, end here as well;
    // NoteOfScanCode passes the -1 on and no note sounds.
    return -1;
}

// Ctrl is 1, Shift 2 and Alt 4, added together. RunShortcut compares the whole mask, so
// Ctrl+Shift+Z (3) is not taken for Ctrl+Z (1). GetKeyState is negative while a key is down.
uint32_t ModifierMask() {
    uint32_t m = 0;
    if (pw::GetKeyState(pw::VK_CONTROL) < 0) m |= 1;
    if (pw::GetKeyState(pw::VK_SHIFT) < 0) m |= 2;
    if (pw::GetKeyState(pw::VK_MENU) < 0) m |= 4;
    return m;
}

// A number as the fields read it: the first 31 characters, decimal up to the first
// character that is not a digit (no digits: 0).
int32_t FieldNumber(const std::string& text) {
    // strncpy writes no final zero when the text has 31 characters or more; the zeroed 32nd byte
    // ends the string then. strtol also takes a leading minus, so callers clamp or mask what comes
    // back.
    char buffer[32] = {};
    std::strncpy(buffer, text.c_str(), 31);
    return static_cast<int32_t>(std::strtol(buffer, nullptr, 10));
}

// The child window that shows the edit control's surface and hands it the input.
class MidiEditControlWindow : public pw::WindowHook {
public:
    // The dialog is borrowed, not owned; the hook uses it for the control, for keys and for
    // repaints.
    explicit MidiEditControlWindow(CMidiDialog* owner) : owner_(owner) {}
    pw::LRESULT WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override;
    // Once attached, the object belongs to its window and goes with it. If the window could not be
    // created this is not reached, and OnInitDialog deletes the object itself.
    void OnDetached() override { delete this; }

private:
    CMidiDialog* owner_;
    // Left, right and middle button, true while held. The mouse capture is given back when the
    // last of them is released.
    bool buttons_[3] = {};
};

// Turns window messages into calls on the edit control and hands keys to the dialog. The control
// is fetched anew for each message and may be null, as OnDestroy frees it before this window is
// gone; hence the tests of c in the cases.
pw::LRESULT MidiEditControlWindow::WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    CMidiEditControl* c = owner_->Control();
    // The cast through int16_t keeps the sign. With the mouse captured, a drag can leave the
    // window to the left or top, and a low word of 0xFFFB has to arrive as -5, not 65531.
    const auto x = static_cast<int32_t>(static_cast<int16_t>(pw::LOWORD(static_cast<uint32_t>(l))));
    const auto y = static_cast<int32_t>(static_cast<int16_t>(pw::HIWORD(static_cast<uint32_t>(l))));
    const auto keys = static_cast<uint32_t>(w);
    switch (msg) {
        // Reports the background as erased. WM_PAINT copies the control's whole surface, so an
        // erase before it would only make the window flicker.
        case pw::WM_ERASEBKGND: return 1;
        case pw::WM_SETCURSOR:
            // Over the control the widget under the mouse chooses the cursor.
            if (c && static_cast<int16_t>(pw::LOWORD(static_cast<uint32_t>(l))) == pw::HTCLIENT) {
                pw::SetCursor(c->CurrentCursor());
                // A nonzero result ends the handling; the default procedure would set the cursor
                // of the window class again.
                return 1;
            }
            break;
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            // BeginPaint and EndPaint run even without a control: they mark the area as painted,
            // and without them Windows would go on sending WM_PAINT.
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            if (c && dc) {
                CDrumBitmap* s = c->Paint();
                dc->BitBlt(0, 0, s->Width(), s->Height(), s->dc(), 0, 0, pg::SRCCOPY);
            }
            pw::EndPaint(Handle(), &ps);
            return 0;
        }
        // Claims arrows, Tab and characters for the control. Otherwise the dialog's keyboard
        // handling would use them to move between its items and ControlKeyDown would not see them.
        case pw::WM_GETDLGCODE: return pw::DLGC_WANTALLKEYS | pw::DLGC_WANTARROWS | pw::DLGC_WANTCHARS | pw::DLGC_WANTTAB;
        case pw::WM_LBUTTONDOWN:
        case pw::WM_RBUTTONDOWN: {
            const bool right = msg == pw::WM_RBUTTONDOWN;
            buttons_[right ? 1 : 0] = true;
            // The focus moves before the control sees the press. A value field that loses it sends
            // EN_KILLFOCUS, and OnCommand commits that field while the old selection still stands;
            // after MouseDown the value could go to other notes.
            pw::SetFocus(Handle());
            // With the capture, moves and the release reach this window even when the drag leaves
            // it.
            pw::SetCapture(Handle());
            owner_->ForgetEditedField();
            if (c) {
                c->lastInputTime = pw::ClockNow();
                c->MouseDown(keys, x, y, right);
                pw::SetCursor(c->CurrentCursor());
            }
            owner_->AfterInput();
            return 0;
        }
        case pw::WM_LBUTTONUP:
        case pw::WM_RBUTTONUP: {
            const bool right = msg == pw::WM_RBUTTONUP;
            buttons_[right ? 1 : 0] = false;
            // With two buttons down, the first release must not end the capture, or the other
            // button's drag would lose its messages. The capture may also be gone already, as
            // ShowRulerMenu releases it.
            if (!buttons_[0] && !buttons_[1] && !buttons_[2] && pw::GetCapture() == Handle()) pw::ReleaseCapture();
            if (c) {
                c->MouseUp(keys, x, y, right);
                pw::SetCursor(c->CurrentCursor());
            }
            owner_->AfterInput();
            return 0;
        }
        case pw::WM_MBUTTONDOWN:
            buttons_[2] = true;
            if (c) c->MiddleDown();
            pw::SetFocus(Handle());
            // The middle button starts or stops playback by way of the dialog's command, so the
            // menu state is brought up to date as for any other command.
            pw::SendMessage(owner_->Handle(), pw::WM_COMMAND, kCmdMidiPlayStop, 0);
            return 0;
        case pw::WM_MBUTTONUP:
            buttons_[2] = false;
            if (c) c->MiddleUp();
            if (!buttons_[0] && !buttons_[1] && pw::GetCapture() == Handle()) pw::ReleaseCapture();
            return 0;
        case pw::WM_LBUTTONDBLCLK:
            if (c) c->DoubleClick(keys, x, y);
            owner_->AfterInput();
            return 0;
        case pw::WM_MOUSEMOVE:
            if (c) {
                c->MouseMove(keys, x, y);
                pw::SetCursor(c->CurrentCursor());
                owner_->AfterInput();
            }
            return 0;
        // The wheel goes to the dialog, whose MouseWheel chooses between zooming and scrolling.
        case pw::WM_MOUSEWHEEL: return pw::SendMessage(owner_->Handle(), msg, w, l);
        case pw::WM_COMMAND:
            // The edit box over a text or number widget closes, taking its text, when it
            // loses the focus.
            if (c && c->WidgetEditBox() && reinterpret_cast<pw::HWND>(l) == c->WidgetEditBox() &&
                pw::HIWORD(static_cast<uint32_t>(w)) == pw::EN_KILLFOCUS) {
                c->EndWidgetEdit(true);
                owner_->AfterInput();
                return 0;
            }
            break;
        case kMidiEditCloseRequest:
            if (c) c->OnCloseRequest(w != 0);
            return 0;
        case WM_QUANT_OPTIONS_CANCELLED:
            if (c) c->QuantizeOptionsCancelled();
            return 0;
        case WM_QUANT_OPTIONS_CHANGED:
            if (c) {
                c->QuantizeOptionsChanged();
                owner_->AfterInput();
            }
            return 0;
        case pw::WM_KEYDOWN:
        case pw::WM_SYSKEYDOWN: {
            // The upper half of lParam: the low byte is the scan code and 0x4000 says that the key
            // was already down. An lParam of 0x402C0001 gives 0x402C, which is scan code 44 as a
            // repeat.
            const uint32_t flags = static_cast<uint32_t>(l) >> 16;
            // Alt alone, F10 and Alt+F4 stay with Windows, which opens the menu or closes the
            // window for them. Other Alt combinations go on to the shortcuts.
            if (msg == pw::WM_SYSKEYDOWN && (w == pw::VK_F4 || w == pw::VK_MENU || w == pw::VK_F10)) return Default(msg, w, l);
            owner_->ControlKeyDown(static_cast<uint32_t>(w), flags, (flags & 0x4000) != 0);
            return 0;
        }
        case pw::WM_KEYUP:
        case pw::WM_SYSKEYUP:
            owner_->ControlKeyUp(static_cast<uint32_t>(w), static_cast<uint32_t>(l) >> 16);
            // The release of a system key also goes to the default procedure, which needs it to
            // finish the Alt key's menu handling.
            return msg == pw::WM_SYSKEYUP ? Default(msg, w, l) : 0;
        case pw::WM_TIMER:
            // Keeps a drag scrolling while the mouse rests outside the visible range, when no
            // WM_MOUSEMOVE arrives. A repaint is asked for during a gesture or ruler drag; an idle
            // editor is not redrawn twenty times a second.
            if (w == kMidiEditTimer && c) {
                c->grid.AutoScroll();
                const bool ruler = c->RulerDragging();
                c->RulerAutoScroll();
                if (c->grid.gesture || ruler) owner_->AfterInput();
                return 0;
            }
            break;
        default: break;
    }
    return Default(msg, w, l);
}

// The class is registered once; later editors find it through GetClassInfo and leave it alone. Its
// procedure is the plain default one, since the behaviour comes from the MidiEditControlWindow
// hooked onto each window.
void RegisterMidiEditControlClass() {
    pw::WNDCLASS wc{};
    if (pw::GetClassInfo(kMidiEditControlClass, &wc)) return;
    // Without this style Windows sends no WM_LBUTTONDBLCLK and DoubleClick would not be called.
    wc.style = pw::CS_DBLCLKS;
    wc.lpfnWndProc = pw::DefWindowProc;
    wc.lpszClassName = kMidiEditControlClass;
    pw::RegisterClass(&wc);
}

// Finds the track by comparing the session's object pointer with the objects of each track. The
// result is null without a project or object, and also when the object is in no track's list, so
// callers have to test it.
SampleInfo* TrackOfContext(const MidiEditorSession* c) {
    if (!c || !c->project || !c->object) return nullptr;
    uint32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&c->project->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o == c->object) return t;
    (void)i;
    return nullptr;
}

// Counts from 0, with -1 for a track that is not in the list; BuildTitle adds 1 for display.
// Unlike TrackOfContext it does not test the session, so c and its project must be set.
int32_t TrackNumberOf(const MidiEditorSession* c, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&c->project->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

}  // namespace

// One set of callbacks for the whole program, made on first use. Each callback is optional: the
// code here tests it before the call and leaves that step out when it is empty.
MidiEditorWindowServices& GetMidiEditorWindowServices() {
    static MidiEditorWindowServices services;
    return services;
}

// Gives the session a way to open this window without knowing its class. The factory returns the
// shown dialog, or null when creation failed; from then on the dialog owns itself and is deleted
// in PostNcDestroy.
void InstallMidiEditorWindow() {
    SetMidiEditorWindowFactory([]() -> MidiEditorWindow* {
        MidiEditorWindowServices& s = GetMidiEditorWindowServices();
        auto* d = new CMidiDialog(MidiEditorGetSession(), s.mainFrame ? s.mainFrame() : nullptr);
        g_midiDialog = d;
        if (!d->Create() || !d->Handle()) {
            // A Create that fails may have destroyed the window already, and PostNcDestroy has
            // then deleted the dialog and cleared g_midiDialog. Deleting only while the pointer
            // still matches avoids a second delete.
            if (g_midiDialog == d) {
                g_midiDialog = nullptr;
                delete d;
            }
            return nullptr;
        }
        pw::ShowWindow(d->Handle(), pw::SW_SHOW);
        pw::SetActiveWindow(d->Handle());
        // The keys for shortcuts and notes arrive at the control's window, so it gets the focus
        // and not the dialog.
        if (d->ControlWindow()) pw::SetFocus(d->ControlWindow());
        return d;
    });
}

// ---------------------------------------------------------------------------
// Life cycle

CMidiDialog::CMidiDialog(MidiEditorSession* context, pw::HWND owner)
    : pw::DialogWindow(kMidiDialogTemplate, owner), context_(context) {}

CMidiDialog::~CMidiDialog() {
    if (g_midiDialog == this) g_midiDialog = nullptr;
    if (menu_) pw::DestroyMenu(menu_);
}

// The usual guard before context_->project is used. It says nothing about an object: commands that
// need one test context_->object as well.
bool CMidiDialog::ProjectEdited() const { return context_ && context_->project; }

// Builds the window in a fixed order: menu, placement, edit control, value fields. Until bit 1 of
// stateFlags_ is set near the end, size messages and field notifications are ignored, because the
// parts they would use do not exist yet.
bool CMidiDialog::OnInitDialog() {
    pw::DialogWindow::OnInitDialog();
    MidiEditorPrefs& prefs = GetMidiEditorPrefs();
    maximised_ = prefs.MidiDialogMaximized != 0;
    pg::RECT minSize{};
    // An empty or inverted rectangle from the skin is refused; the minimum size then keeps the
    // values the members started with.
    if (ReadSurfaceRectWithOffset("MidiEditor", "MinSize_bbox", &minSize) && minSize.right > minSize.left &&
        minSize.bottom > minSize.top)
        minWidth_ = minSize.right - minSize.left, minHeight_ = minSize.bottom - minSize.top;
    // The menu with the sixteen channels and tracks of the two filters.
    menu_ = plat::res::LoadMenuResource(kMidiDialogMenu);
    if (menu_) {
        // The template holds just the "all" item of each filter. The menu that contains it gets a
        // separator and the items 1 to 16 with ids counted from it, so channel 5 becomes 39647 + 5
        // = 39652.
        for (int first : {kIdChannelAll, kIdTrackAll}) {
            pw::HMENU owner = nullptr;
            int position = 0;
            if (!pw::FindMenuCommand(menu_, static_cast<pw::UINT>(first), &owner, &position) || !owner) continue;
            pw::AppendMenu(owner, pw::MF_SEPARATOR, 0, nullptr);
            for (int i = 1; i <= 16; ++i) {
                char text[8];
                std::snprintf(text, sizeof text, "%i", i);
                pw::AppendMenu(owner, pw::MF_STRING, static_cast<uintptr_t>(first + i), text);
            }
        }
        pw::SetMenu(Handle(), menu_);
    }
    // Placement: a stored rectangle below the minimum gets the minimum client size.
    pg::RECT r{prefs.MidiDialogLeft, prefs.MidiDialogTop, prefs.MidiDialogRight, prefs.MidiDialogBottom};
    if (r.right - r.left < minWidth_ || r.bottom - r.top < minHeight_) {
        // The minimum is a client size, while the stored rectangle is a window size, so borders
        // and title are added here. The menu bar's height is added by hand and AdjustWindowRectEx
        // is told that there is no menu.
        pg::RECT w{0, 0, minWidth_, minHeight_ + pw::MenuBarHeight()};
        pw::AdjustWindowRectEx(&w, static_cast<uint32_t>(pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE)), false, 0);
        pg::RECT now{};
        pw::GetWindowRect(Handle(), &now);
        if (!maximised_) {
            // The window keeps the corner where it was created and just takes the minimum size.
            // The result goes back to the settings at once.
            r = {now.left, now.top, now.left + (w.right - w.left), now.top + (w.bottom - w.top)};
            prefs.MidiDialogRight = r.right, prefs.MidiDialogBottom = r.bottom;
            prefs.MidiDialogLeft = r.left, prefs.MidiDialogTop = r.top;
        }
    }
    // The WM_SIZE that follows from this is ignored, as stateFlags_ has no bit 1 yet.
    pw::MoveWindow(Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, false);
    for (int id : {kMidiFieldStart, kMidiFieldLength, kMidiFieldKind, kMidiFieldChannel, kMidiFieldData1, kMidiFieldData2}) {
        if (pw::HWND h = Item(id)) {
            pw::ShowWindow(h, pw::SW_SHOW);
            pw::EnableWindow(h, true);
        }
    }
    pw::SetWindowText(Handle(), BuildTitle().c_str());
    // The edit control.
    RegisterMidiEditControlClass();
    control_ = std::make_unique<CMidiEditControl>();
    control_->frame = this;
    auto* host = new MidiEditControlWindow(this);
    pg::RECT client{};
    pw::GetClientRect(Handle(), &client);
    // The value fields lie over the control: it paints around them, never over them.
    controlWnd_ = host->Create(0, kMidiEditControlClass, "",
                               pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP | pw::WS_CLIPSIBLINGS, 0,
                               pw::MenuBarHeight(), client.right, std::max(1, client.bottom - pw::MenuBarHeight()),
                               Handle(), kMidiEditControlId);
    // Without a window the hook was not attached and nothing else would free it. CreateControl,
    // Relayout and the field placement return early on a null controlWnd_.
    if (!controlWnd_) delete host;
    control_->hostWindow = controlWnd_;
    CreateControl(true);
    // The value fields.
    const uint32_t fieldFlags = SEF_NO_ICON;
    if (Item(kMidiFieldStart)) {
        startField_ = std::make_unique<CSmpteEdit>();
        // Both time fields work on the session's project, which they need to turn their text into
        // samples.
        if (startField_->AttachDlgItem(Handle(), kMidiFieldStart))
            startField_->Init(context_ ? context_->project : nullptr, 0, fieldFlags, nullptr);
    }
    if (Item(kMidiFieldLength)) {
        lengthField_ = std::make_unique<CSmpteEdit>();
        if (lengthField_->AttachDlgItem(Handle(), kMidiFieldLength))
            lengthField_->Init(context_ ? context_->project : nullptr, 0, fieldFlags | SEF_LENGTH | SEF_NEGATIVE, nullptr);
    }
    if (pw::HWND kind = Item(kMidiFieldKind)) {
        const char* const* names = nullptr;
        int32_t count = 0;
        GetEventKindNames(&names, &count);
        // The position in the box is the kind less one, since the names begin with kind 1.
        // InsertEventFromFields, UpdateEventFields and EventTypeIndexOfName rely on that, so the
        // names must stay in the order of the table.
        for (int32_t i = 0; i < count; ++i)
            pw::SendMessage(kind, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(names[i]));
    }
    PlaceValueFields();
    // From here the value fields and WM_SIZE are answered. It has to come before
    // UpdateEventFields, which returns at once without this bit.
    stateFlags_ |= 1;
    UpdateEventFields();
    if (controlWnd_) {
        pw::SetTimer(controlWnd_, kMidiEditTimer, 50, nullptr);
        pw::SetFocus(controlWnd_);
    }
    // The state to compare with when kCmdMidiDrumMapUpdate arrives; without it the first update
    // would report a change that did not happen.
    hadDrumMap_ = control_ && control_->drumMap;
    // False tells the dialog manager that the focus has been set here; otherwise it would move it
    // to the first item.
    return false;
}

// Builds the control's contents for the present window size. The drum map is read first because
// InitFromSettings takes it, and the session is attached last, once the widgets exist. resetView
// decides whether the view starts afresh.
void CMidiDialog::CreateControl(bool resetView) {
    if (!control_ || !controlWnd_) return;
    const uint32_t f = GetMidiEditorPrefs().MidiEditorFlags;
    ReadDrumMapOfTrack();
    control_->InitFromSettings(control_->drumMap);
    pg::RECT client{};
    pw::GetClientRect(controlWnd_, &client);
    // A client area of zero width or height is raised to 1, so that the surface is not created
    // empty.
    control_->CreateEditWindow(std::max(1, client.right), std::max(1, client.bottom), (f & MEF_EVENT_LIST) != 0,
                               (f & MEF_VELOCITY_LANE) != 0);
    control_->AttachContext(context_, resetView, resetView);
    pw::InvalidateRect(controlWnd_, nullptr, false);
}

// Gives the control the drum map of the object's track. A map id of 0 means that the track has
// none; then, or without a track, the control gets null and shows ordinary notes.
void CMidiDialog::ReadDrumMapOfTrack() {
    if (!control_) return;
    DrumMap* map = nullptr;
    if (SampleInfo* t = TrackOfContext(context_)) {
        const int32_t id = TrackDrumMapId(t);
        if (id) map = FindDrumMap(context_->project, id);
    }
    control_->SetDrumMap(map, true);
}

// Lays out the dialog's client area: the menu bar's window across the top, the control below it.
// With a client height of 600 and a bar of 20 the control starts at 20 and is 580 high. It goes to
// the bottom of the window order so that the value fields stay above it.
void CMidiDialog::PlaceControlWindow() {
    if (!controlWnd_) return;
    pg::RECT client{};
    pw::GetClientRect(Handle(), &client);
    const int32_t bar = pw::GetMenuBarWindow(Handle()) ? pw::MenuBarHeight() : 0;
    if (pw::HWND b = pw::GetMenuBarWindow(Handle()))
        pw::SetWindowPos(b, nullptr, 0, 0, client.right, bar, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::SetWindowPos(controlWnd_, pw::HWND_BOTTOM, 0, bar, client.right, std::max(1, client.bottom - bar),
                     pw::SWP_NOACTIVATE);
}

// Rebuilds the control after a size change or after a lane was shown or hidden. The window is
// placed first, because its client area gives the surface size, and the value fields follow the
// control, because their rectangles come from its new layout. The session is attached again
// without resetting the view.
void CMidiDialog::Relayout() {
    if (!control_ || !controlWnd_) return;
    ++relayouts_;
    PlaceControlWindow();
    pg::RECT client{};
    pw::GetClientRect(controlWnd_, &client);
    const uint32_t f = GetMidiEditorPrefs().MidiEditorFlags;
    control_->CreateEditWindow(std::max(1, client.right), std::max(1, client.bottom), (f & MEF_EVENT_LIST) != 0,
                               (f & MEF_VELOCITY_LANE) != 0);
    control_->view.changed = 1;
    control_->AttachContext(context_, false, false);
    PlaceValueFields();
    UpdateEventFields();
    pw::InvalidateRect(Handle(), nullptr, true);
    pw::InvalidateRect(controlWnd_, nullptr, false);
    pw::SetFocus(controlWnd_);
}

// The skin gives each field's rectangle in the control's coordinates, but the fields are children
// of the dialog. Below a 20 pixel menu bar the origin maps to (0, 20), so a field at top 100 is
// placed at 120. keys, ids, haveFieldRect_ and fieldRects_ share one index.
void CMidiDialog::PlaceValueFields() {
    if (!control_ || !controlWnd_) return;
    static const char* const keys[5] = {"timeStartField", "timeLengthField", "channelField", "byte1Field", "byte2Field"};
    static const int ids[5] = {kMidiFieldStart, kMidiFieldLength, kMidiFieldChannel, kMidiFieldData1, kMidiFieldData2};
    pg::POINT origin{0, 0};
    pw::MapWindowPoints(controlWnd_, Handle(), &origin, 1);
    for (int i = 0; i < 5; ++i) {
        pw::HWND h = Item(ids[i]);
        if (!h) continue;
        pg::RECT r{};
        haveFieldRect_[i] = control_->SkinRect(keys[i], &r);
        // A skin without this rectangle has no place for the field, so it is hidden rather than
        // left where it was.
        if (!haveFieldRect_[i]) {
            pw::ShowWindow(h, pw::SW_HIDE);
            continue;
        }
        fieldRects_[i] = r;
        pw::SetWindowPos(h, pw::HWND_TOP, r.left + origin.x, r.top + origin.y, r.right - r.left, r.bottom - r.top,
                         pw::SWP_NOACTIVATE);
        pw::ShowWindow(h, ProjectEdited() ? pw::SW_SHOW : pw::SW_HIDE);
    }
    // The event-kind box sits over the event list's status menu; without the list it is hidden.
    if (pw::HWND kind = Item(kMidiFieldKind)) {
        pg::RECT r{};
        if ((GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST) && control_->SkinRect("midiStatusMenu", &r)) {
            // The face only: the list drops as a pop-up of the height the template gave.
            pw::SetWindowPos(kind, pw::HWND_TOP, r.left + origin.x, r.top + origin.y, r.right - r.left,
                             r.bottom - r.top, pw::SWP_NOACTIVATE);
            pw::ShowWindow(kind, pw::SW_SHOW);
        } else {
            pw::ShowWindow(kind, pw::SW_HIDE);
        }
    }
}

void CMidiDialog::CurrentEventChanged() {
    if (stateFlags_ & 1) UpdateEventFields();
}

void CMidiDialog::ToggleEventList() {
    // Posted: the list's relayout replaces the form that asks.
    pw::PostMessage(Handle(), pw::WM_COMMAND, kIdEventList, 0);
}

void MidiEditorShowOutputMenu(MidiEditorSession* c, int32_t x, int32_t y) {
    if (!c || !c->project || !GetMidiEditorWindowServices().showTrackOutputMenu) return;
    GetMidiEditorWindowServices().showTrackOutputMenu(c->project, static_cast<int32_t>(c->track), x, y);
}

void MidiEditorOpenInstrumentEditor(MidiEditorSession* c) {
    if (!c || !c->project || !GetMidiEditorWindowServices().openTrackInstrument) return;
    GetMidiEditorWindowServices().openTrackInstrument(c->project, static_cast<int32_t>(c->track));
}

// x and y are in the control window; the output menu wants screen coordinates, so they are
// converted first.
void CMidiDialog::ShowOutputMenuAt(int32_t x, int32_t y) {
    if (!controlWnd_ || !ProjectEdited()) return;
    pw::POINT p{x, y};
    pw::ClientToScreen(controlWnd_, &p);
    MidiEditorShowOutputMenu(context_, p.x, p.y);
}

void CMidiDialog::RedrawTrackArea() {
    if (context_ && context_->project && GetMidiEditorWindowServices().updateProjectWindow)
        GetMidiEditorWindowServices().updateProjectWindow(context_->project, 3);
}

// After the control's window has come to the front, the visible value fields are lifted above it
// again. Position and size are left alone, which is why the zeros do no harm, and hidden fields
// are skipped.
void CMidiDialog::ControlWindowRaised() {
    for (int id : {kMidiFieldStart, kMidiFieldLength, kMidiFieldChannel, kMidiFieldData1, kMidiFieldData2, kMidiFieldKind})
        if (pw::HWND h = Item(id); h && pw::IsWindowVisible(h))
            pw::SetWindowPos(h, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
}

void CMidiDialog::ShowRulerMenu(int32_t x, int32_t y) {
    if (!control_ || !controlWnd_ || !ProjectEdited() || !GetMidiEditorWindowServices().showRulerMenu) return;
    const CMidiEditControl& c = *control_;
    const pg::RECT r = c.RulerArea();
    // Adding 0.5 before the cast rounds to the nearest sample: 1000.6 becomes 1001, where the bare
    // cast would give 1000.
    const auto samples = [&](double beats) {
        return static_cast<int32_t>(BeatsToSamples(context_->project, beats, nullptr, BEATS_QUARTERS) + 0.5);
    };
    pw::POINT p{x, y};
    pw::ClientToScreen(controlWnd_, &p);
    // The press releases the capture: the menu tracks the mouse from here.
    if (pw::GetCapture() == controlWnd_) pw::ReleaseCapture();
    // The menu receives the point twice, in the control's coordinates and on the screen, together
    // with the visible range in samples.
    GetMidiEditorWindowServices().showRulerMenu(context_->project, r, samples(c.view.start), samples(c.view.end), x, y,
                                                p.x, p.y);
}

void CMidiDialog::OpenTrackInstrumentEditor() {
    if (ProjectEdited()) MidiEditorOpenInstrumentEditor(context_);
}

// Opens the drum map editor on the map in use; 0 lets it choose the project's first map.
void CMidiDialog::OpenDrumMapEditor() {
    if (context_ && context_->project)
        RunDrumMapEditor(context_->project, control_ && control_->drumMap ? control_->drumMap->id : 0);
}

// Adds a new event with the values the fields show, and for a note its note-off as well. Both
// additions lie inside one BeginEdit and EndEdit, so they belong to one edit, and inside one
// BeginChange and EndChange on the buffer.
void CMidiDialog::InsertEventFromFields() {
    if (!control_ || !ProjectEdited() || !(stateFlags_ & 1)) return;
    CMidiEditControl& c = *control_;
    pw::HWND kindBox = Item(kMidiFieldKind);
    // The box lists the kinds from "Note Off" (kind 1) on.
    int32_t type = kindBox ? static_cast<int32_t>(pw::SendMessage(kindBox, pw::CB_GETCURSEL, 0, 0)) + 1 : 2;
    type = std::clamp(type, 0, 19);
    if (type == 1) type = 2;  // a note-off is inserted as a note-on with its note-off
    if (kindBox && type > 0) pw::SendMessage(kindBox, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(type - 1), 0);
    // An event is not inserted before the start of the view: an earlier or empty start field gives
    // GetViewStart().
    const double p = std::max(ReadTimeField(kMidiFieldStart), c.GetViewStart());
    // The field shows channels from 1 and MIDI counts from 0. An empty field reads as 0, gives -1
    // and is clamped to channel 0; 20 becomes 15.
    const int32_t channel = std::clamp(ReadNumberField(kMidiFieldChannel) - 1, 0, 15);
    const uint8_t status = ParseEventKind(EventKindName(type), channel);
    const auto data1 = static_cast<uint8_t>(ReadNumberField(kMidiFieldData1) & 0xFF);
    auto data2 = static_cast<uint8_t>(ReadNumberField(kMidiFieldData2) & 0xFF);
    const bool noteOn = (status & 0xF0) == 0x90;
    // In MIDI a note-on with velocity 0 counts as a note-off, so a zero or empty field becomes 1.
    if (noteOn && data2 < 1) data2 = 1;
    c.BeginEdit();
    c.buffer.BeginChange();
    const int32_t index = c.buffer.AddEvent(p, static_cast<uint8_t>(c.newSource));
    // The index is tested before use, so an event that could not be added is not written to.
    if (index >= 0 && index < c.buffer.Count()) {
        c.buffer.SetStatus(index, status);
        c.buffer.SetData1(index, data1);
        c.buffer.SetData2(index, data2);
        c.buffer.SetCurrentEvent(index);
    }
    if (noteOn) {
        // The note ends 0.0002 beats before the typed length: 1 gives 0.9998. A following note
        // that starts at the full length then comes after this note-off. An empty field gives
        // -0.0002 and falls back to kMinNoteLength.
        const double typed = ReadTimeField(kMidiFieldLength) - 0.0002;
        const double length = typed >= kMinNoteLength ? typed : kMinNoteLength;
        const int32_t off = c.buffer.AddEvent(p + length, static_cast<uint8_t>(c.newSource));
        if (off >= 0 && off < c.buffer.Count()) {
            // The note-off carries the channel and pitch of its note-on, by which MIDI matches the
            // two. Its release velocity comes from the settings, not from a field.
            c.buffer.SetStatus(off, static_cast<uint8_t>(0x80 | channel));
            c.buffer.SetData1(off, data1);
            c.buffer.SetData2(off, static_cast<uint8_t>(GetMidiEditorPrefs().DefOffRelease));
            c.buffer.Select(off, true);
        }
    }
    c.buffer.EndChange();
    c.EndEdit();
    AfterInput();
}

// With `keep` the session is closed first with its edits kept, and the project window is told. The
// project pointer is read before that, so that the update does not depend on what the session
// holds afterwards.
void CMidiDialog::CloseEditor(bool keep) {
    if (keep && context_) {
        ProjektInfo* pi = context_->project;
        MidiEditorCloseDevice(context_, true);
        if (pi && GetMidiEditorWindowServices().updateProjectWindow) GetMidiEditorWindowServices().updateProjectWindow(pi, 3);
    }
    DestroyWindow();
}

// The base's OK or Cancel may already end the window (a recording it ends closes it):
// the handle is taken first, and this object is not touched after it.
void CMidiDialog::OnOK() {
    const pw::HWND self = Handle();
    pw::DialogWindow::OnOK();
    if (pw::IsWindow(self)) pw::PostMessage(self, pw::WM_DESTROY, 0, 0);
}

void CMidiDialog::OnCancel() {
    const pw::HWND self = Handle();
    pw::DialogWindow::OnCancel();
    if (pw::IsWindow(self)) pw::PostMessage(self, pw::WM_DESTROY, 0, 0);
}

// Takes the editor apart in dependent order: placement saved while the window still exists,
// recording ended while the control can still show it, then input device, timer, fields and
// control, and the session last.
void CMidiDialog::OnDestroy() {
    MidiEditorPrefs& prefs = GetMidiEditorPrefs();
    // The rectangle of a maximised window is not stored, so the settings keep the size from before
    // it was maximised.
    if (!maximised_ && Handle()) {
        pg::RECT r{};
        pw::GetWindowRect(Handle(), &r);
        prefs.MidiDialogLeft = r.left, prefs.MidiDialogTop = r.top;
        prefs.MidiDialogRight = r.right, prefs.MidiDialogBottom = r.bottom;
    }
    prefs.MidiDialogMaximized = maximised_ ? 1 : 0;
    // A running recording ends with the editor (its input is merged; OK and Cancel
    // then revert what was not kept, as for any edit).
    if (GetMidiEditorWindowServices().finishRecording) GetMidiEditorWindowServices().finishRecording();
    if (inputDevice_ >= 0) CloseMidiInput(inputDevice_, Handle());
    // -1 means that no device is open; the kMsgMidiInputDevice case tests for it too.
    inputDevice_ = -1;
    if (controlWnd_) pw::KillTimer(controlWnd_, kMidiEditTimer);
    startField_.reset();
    lengthField_.reset();
    // From here notifications from the value fields are ignored; the control they would write to
    // is freed on the next line.
    stateFlags_ &= ~1u;
    control_.reset();
    if (context_ && context_->project) {
        MidiEditorClearSelection(context_);
        ProjektInfo* pi = context_->project;
        MidiEditorCloseDevice(context_, false);
        if (GetMidiEditorWindowServices().updateProjectWindow) GetMidiEditorWindowServices().updateProjectWindow(pi, 3);
    }
}

// The last call for the window. Both places that know this dialog are cleared if they still point
// to it, and then it deletes itself, so nothing may use the object after this.
void CMidiDialog::PostNcDestroy() {
    if (MidiEditorGetWindow() == this) MidiEditorSetWindow(nullptr);
    if (g_midiDialog == this) g_midiDialog = nullptr;
    delete this;
}

// ---------------------------------------------------------------------------
// The host's calls

std::string CMidiDialog::BuildTitle() const {
    std::string title = "MIDI Editor ";
    const MidiEditorSession* c = context_;
    if (c && c->project && c->object) {
        PlayListEntry* o = c->object;
        char a[64] = {}, b[64] = {};
        FormatBarsBeats(c->project, o->ple_StartZeit, a, 0, 0, nullptr, 0, sizeof a);
        FormatBarsBeats(c->project, o->ple_EndZeit, b, 0, 0, nullptr, 0, sizeof b);
        title += "\"" + std::string(o->ple_Name ? o->ple_Name : "") + "\" " + a + " - " + b;
        if (SampleInfo* t = TrackOfContext(c)) {
            char part[200];
            // Just the fixed part goes through the buffer; the track name is appended to the
            // string, so a long one is not cut off. The track number is shown from 1.
            std::snprintf(part, sizeof part, " (%s %d - ", LoadResString(1088, "Track"), TrackNumberOf(c, t) + 1);
            title += std::string(part) + t->si_TrackName + ") ";
        } else {
            title += " ";
        }
        title += c->project->pi_Name;
    } else {
        title += " - no Object selected";
    }
    return title;
}

// Shows the session's present content. True is for new content, such as an imported file: the view
// starts afresh and the channel and track filters show everything. False, as after undo and redo,
// keeps the view and the filters.
void CMidiDialog::Refresh(bool resetView) {
    if (!Handle()) return;
    pw::SetWindowText(Handle(), BuildTitle().c_str());
    if (control_) {
        ReadDrumMapOfTrack();
        if (resetView) {
            control_->SetNewNoteChannel(0);
            control_->SetHiddenChannels(0);
            control_->SetTrackFilter(-1);
        }
        control_->AttachContext(context_, resetView, resetView);
        pw::InvalidateRect(controlWnd_, nullptr, false);
    }
    for (int id : {kMidiFieldStart, kMidiFieldLength, kMidiFieldChannel, kMidiFieldData1, kMidiFieldData2})
        if (pw::HWND h = Item(id)) pw::ShowWindow(h, ProjectEdited() ? pw::SW_SHOW : pw::SW_HIDE);
    UpdateEventFields();
}

// Closes the editor as its Cancel button does: OnCommand returns false for IDCANCEL and the base
// dialog handles it.
void CMidiDialog::Dismiss() {
    if (Handle()) pw::SendMessage(Handle(), pw::WM_COMMAND, pw::IDCANCEL, 0);
}

void CMidiDialog::SetPlayPosition(double ms, int32_t) {
    if (!control_ || !context_ || !context_->project) return;
    // The control is told whether a mouse button is down, as the play position also moves on
    // during a drag.
    const bool button = pw::GetKeyState(pw::VK_LBUTTON) < 0 || pw::GetKeyState(pw::VK_RBUTTON) < 0;
    control_->OnPlayPosition(ms, pw::ClockNow(), button);
    pw::InvalidateRect(controlWnd_, nullptr, false);
}

void CMidiDialog::PlaybackState(bool started) {
    if (!control_) return;
    const double ms = context_ ? context_->cursorMs : 0.0;
    if (started)
        control_->OnPlayStarted(ms);
    else
        control_->OnPlayStopped(ms);
    pw::InvalidateRect(controlWnd_, nullptr, false);
}

// The numbers here are not those of ApplyEventFields: 0 is the kind's position in its box, 1 and 2
// are the data bytes and 3 is the channel as displayed, counted from 1.
int32_t CMidiDialog::EventFieldValue(int which) {
    switch (which) {
        case 0: {
            pw::HWND kind = Item(kMidiFieldKind);
            return kind ? static_cast<int32_t>(pw::SendMessage(kind, pw::CB_GETCURSEL, 0, 0)) : 0;
        }
        case 1: return ReadNumberField(kMidiFieldData1);
        case 2: return ReadNumberField(kMidiFieldData2);
        case 3: return ReadNumberField(kMidiFieldChannel);
        default: return 0;
    }
}

void CMidiDialog::ShowSpan(double startBeats, double endBeats, bool onlyIfInside) {
    if (!control_) return;
    control_->SetVisibleRange(startBeats, endBeats, onlyIfInside);
    pw::InvalidateRect(controlWnd_, nullptr, false);
}

// Posted, so the caller finishes its own change first; the drum map is read again when OnCommand
// receives kCmdMidiDrumMapUpdate.
void CMidiDialog::PostUpdate() {
    if (Handle()) pw::PostMessage(Handle(), pw::WM_COMMAND, kCmdMidiDrumMapUpdate, 0);
}

void CMidiDialog::RefreshOutputName() {
    if (control_) control_->RefreshOutputName();
    if (controlWnd_) pw::InvalidateRect(controlWnd_, nullptr, false);
}

void CMidiDialog::TimeFormatChanged(int32_t format) {
    if (!Handle()) return;
    // A field whose own menu chose the format has it already and stays as it is.
    if (startField_) startField_->SetTimeFormat(format, 4, 4);
    if (lengthField_) lengthField_->SetTimeFormat(format, 4, 4);
    if (control_) {
        // Attached again without a reset: the view stays where it is.
        control_->AttachContext(context_, false, false);
        if (controlWnd_) pw::InvalidateRect(controlWnd_, nullptr, false);
    }
    UpdateEventFields();
}

// Just marks the control's window as dirty. The drawing happens in its WM_PAINT, so several calls
// during one input lead to a single repaint.
void CMidiDialog::AfterInput() {
    if (controlWnd_) pw::InvalidateRect(controlWnd_, nullptr, false);
}

// ---------------------------------------------------------------------------
// Keys

void CMidiDialog::ControlKeyDown(uint32_t vk, uint32_t flags, bool repeat) {
    // A key is offered to the lanes first, then to the shortcuts, and sounds as a note if none of
    // them took it.
    if (!control_ || !ProjectEdited()) return;
    CMidiEditControl& c = *control_;
    c.grid.SetAltDown(pw::GetKeyState(pw::VK_MENU) < 0);
    // The lane pressed last gets the key first, then the note grid, the controller
    // lane and the event list (the lanes that show).
    CDrumControl* const focus = c.KeyFocusWidget();
    // The focused lane stands first and also has its usual place in the list; the test inside the
    // loop keeps it from being asked twice. No focused lane is a null entry, which is skipped.
    CDrumControl* const lanes[4] = {focus, &c.grid, &c.curve, &c.eventList};
    bool taken = false;
    for (int i = 0; i < 4 && !taken; ++i) {
        CDrumControl* w = lanes[i];
        if (!w || (i > 0 && w == focus)) continue;
        if (w == &c.curve && !c.curve.visible) continue;
        if (w == &c.eventList && !(c.stateFlags & 1)) continue;
        // The lanes get 1 for a first press and 2 for a repeat.
        taken = w->OnKeyDown(vk, repeat ? 2 : 1, flags) != 0;
    }
    if (taken) {
        AfterInput();
        return;
    }
    // Repeats go no further than the lanes. Otherwise a held key would toggle a menu command again
    // and again or retrigger its note.
    if (repeat) return;
    if (RunShortcut(vk, ModifierMask())) {
        AfterInput();
        return;
    }
    const int32_t note = NoteOfScanCode(flags & 0xFF);
    // Packed as a short MIDI message: status in the low byte, then note and velocity. Note 60 with
    // velocity 64 gives 0x403C90, on the first channel.
    if (note >= 0) SendLiveMidi(0x90u | static_cast<uint32_t>(note) << 8 | 64u << 16);
}

void CMidiDialog::ControlKeyUp(uint32_t vk, uint32_t flags) {
    if (!control_ || !ProjectEdited()) return;
    control_->grid.OnKeyUp(vk);
    control_->grid.SetAltDown(pw::GetKeyState(pw::VK_MENU) < 0);
    const int32_t note = NoteOfScanCode(flags & 0xFF);
    // The matching note-off, built like the note-on but with status 0x80.
    if (note >= 0) SendLiveMidi(0x80u | static_cast<uint32_t>(note) << 8 | 64u << 16);
}

// Moves the keyboard's notes by whole octaves with the lowest visible pitch; a bottom pitch of 48
// to 59 leaves them as they are. Scan 44 has base 50, and with bottom pitch 60 the shift is 12 *
// (5 - 4), giving 62. Results outside 0 to 127 return -1, as do keys without a note.
int32_t CMidiDialog::NoteOfScanCode(uint32_t scan) const {
    const int32_t base = BaseNoteOfScanCode(scan);
    if (base < 0 || !control_) return -1;
    const auto bottom = static_cast<int32_t>(control_->view.bottomPitch);
    const int32_t note = base + 12 * (bottom / 12 - 4);
    return note >= 0 && note <= 127 ? note : -1;
}

void CMidiDialog::SendLiveMidi(uint32_t message) {
    if (!context_ || !context_->project) return;
    const uint32_t status = message & 0xFF;
    // System messages, with a status from 0xF0 up, carry no channel and are not passed on.
    if (status >= 0xF0) return;
    MidiEditorSendEvent(context_, message);
}

// Stores the tool for the whole editor even when no control exists; the control then just follows
// the choice.
void CMidiDialog::SetTool(int32_t tool) {
    MidiEditorSetTool(tool);
    if (control_) control_->SetEditorMode(control_->mode, false);
    if (!control_) return;
    // Lights the tool's switch; over the notes the tool's cursor shows.
    control_->SetMouseTool(tool);
}

// Either switch being on counts as playing, as does PlaybackActive, so one press stops both kinds
// of playback. If nothing runs, everything plays from the cursor. A skin may lack a switch; the
// cast then gives null and that step is left out.
void CMidiDialog::TogglePlayback() {
    if (!control_ || !ProjectEdited()) return;
    auto* all = dynamic_cast<CDrumSwitch*>(control_->WidgetOf("playAllSwitch"));
    auto* solo = dynamic_cast<CDrumSwitch*>(control_->WidgetOf("playSoloSwitch"));
    if ((all && all->GetState()) || (solo && solo->GetState()) || PlaybackActive) {
        if (all) all->SetState(0);
        if (solo) solo->SetState(0);
        MidiEditorStopPlayback(context_, false);
    } else {
        if (all) all->SetState(1);
        MidiEditorStartPlayback(context_, context_->cursorMs, 0, false);
    }
}

// Returns true when the key had a meaning, and false lets ControlKeyDown play it as a note. The
// control and the project must exist, which the caller has tested.
bool CMidiDialog::RunShortcut(uint32_t vk, uint32_t mask) {
    CMidiEditControl& c = *control_;
    auto is = [&](uint32_t key, uint32_t m) { return vk == key && mask == m; };
    // Runs the menu command through OnCommand, so a shortcut has the same conditions as its menu
    // item and refreshes the menu marks too.
    auto command = [&](int id) { pw::SendMessage(Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(id), 0); };
    if (is(pw::VK_SPACE, 0)) return TogglePlayback(), true;
    if (is(pw::VK_SPACE, 1)) {
        if (auto* solo = dynamic_cast<CDrumSwitch*>(c.WidgetOf("playSoloSwitch"))) solo->SetState(1);
        MidiEditorStartPlayback(context_, context_->cursorMs, 0, true);
        return true;
    }
    if (is(pw::VK_NUMPAD0, 0)) return MidiEditorStopPlayback(context_, true), true;
    if (is(pw::VK_DELETE, 0) || is(pw::VK_BACK, 0)) return command(kIdDeleteSelected), true;
    if (is('A', 1)) return command(kIdSelectAll), true;
    // The current event is an index into the working copy. It is dropped first, since undo
    // exchanges the events and the same index could then mean another one. Redo does likewise.
    if (is('Z', 1)) return c.buffer.SetCurrentEvent(-1), command(kIdUndo), true;
    if (is('Y', 1)) return c.buffer.SetCurrentEvent(-1), command(kIdRedo), true;
    if (is('I', 1)) return command(kIdImport), true;
    if (is('E', 1)) return command(kIdExport), true;
    if (is('O', 1)) return command(kIdObjectEditor), true;
    // Posted and not sent: the command leads to Relayout, which rebuilds the control while this
    // call still holds a reference to it.
    if (is('L', 4)) return pw::PostMessage(Handle(), pw::WM_COMMAND, kIdEventList, 0), true;
    if (is('V', 4)) return pw::PostMessage(Handle(), pw::WM_COMMAND, kIdVelocityLane, 0), true;
    if (is('P', 4)) return command(kIdPlayClicked), true;
    if (is('Q', 4)) return command(kIdQuantOptions), true;
    if (is('R', 4)) return command(kIdShowGrid), true;
    if (mask == 1 && vk >= '1' && vk <= '7') return command(kToolCommands[vk - '1'].id), true;
    // Numpad 4, 5 and 6 are the view presets 0, 1 and 2. Ctrl stores one and the bare key or Alt
    // recalls it; the two ways of recalling differ in the last argument.
    if (vk >= pw::VK_NUMPAD0 + 4 && vk <= pw::VK_NUMPAD0 + 6 && (mask == 0 || mask == 1 || mask == 4)) {
        const int preset = static_cast<int>(vk - (pw::VK_NUMPAD0 + 4));
        if (mask == 1)
            c.StoreViewPreset(preset);
        else
            c.RecallViewPreset(preset, true, mask == 0);
        return true;
    }
    if (is('D', 1)) return command(kIdDuplicate), true;
    if (is('X', 1)) return command(kIdCut), true;
    if (is('C', 1)) return command(kIdCopy), true;
    if (is('V', 1)) return command(kIdPaste), true;
    if (is('P', 1)) return command(kIdPattern), true;
    if (is(pw::VK_PRIOR, 0) || is(pw::VK_NEXT, 0)) return c.ScrollPitch(vk == pw::VK_NEXT, false), true;
    if (is('R', 1)) return command(kIdGridActive), true;
    if (is('F', 0)) return command(kIdScroll), true;
    // One step through the grid values by index, not by size. The arrows come this far when no
    // lane has used them; with Alt the same step goes to the length value below.
    if (is(pw::VK_UP, 0) || is(pw::VK_DOWN, 0))
        return c.SetGridValue(GetGridIndex(c.quantize, kGridRaster) + (vk == pw::VK_UP ? 1 : -1)), true;
    if (is(pw::VK_UP, 4) || is(pw::VK_DOWN, 4))
        return c.SetLengthValue(GetGridIndex(c.quantize, kGridLength) + (vk == pw::VK_UP ? 1 : -1)), true;
    if (is('Q', 1)) return command(kIdQuantize), true;
    if (is(pw::VK_LEFT, 1) || is(pw::VK_RIGHT, 1)) return c.ZoomHorizontal(vk == pw::VK_RIGHT, false), true;
    if (is(pw::VK_UP, 1) || is(pw::VK_DOWN, 1)) return c.ZoomVertical(vk == pw::VK_DOWN), c.UpdateView(false), true;
    if (is(pw::VK_HOME, 0)) {
        c.MoveCursorToObjectStart();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Value fields

double CMidiDialog::ReadTimeField(int id) const {
    // Any id other than the start field reads the length field. A missing field or one without a
    // value gives 0.0, so callers cannot tell an empty field from a typed zero.
    CSmpteEdit* f = id == kMidiFieldStart ? startField_.get() : lengthField_.get();
    if (!f || !f->Handle() || !context_) return 0.0;
    const int64_t samples = f->GetTime();
    if (samples == CSmpteEdit::kNoValue) return 0.0;
    return EditorSamplesToBeats(context_, static_cast<double>(samples));
}

int32_t CMidiDialog::ReadNumberField(int id) const {
    pw::HWND h = Item(id);
    return h ? FieldNumber(pw::GetWindowString(h)) : 0;
}

void CMidiDialog::WriteNumberField(int id, int32_t value) {
    pw::HWND h = Item(id);
    if (!h) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    // Leaving equal text alone keeps the caret where the user has it and avoids a needless
    // EN_CHANGE.
    if (pw::GetWindowString(h) == text) return;
    // While the bit is set, OnCommand and ApplyEventFields ignore the EN_CHANGE that SetWindowText
    // sends. Without it a displayed value would be taken for a typed one and written back to the
    // notes. The start field uses 1, the length field 2, the channel 4, and both data fields share
    // 8.
    const uint32_t bit = id == kMidiFieldChannel ? 4u : 8u;
    writingBits_ |= bit;
    pw::SetWindowText(h, text);
    writingBits_ &= ~bit;
}

void CMidiDialog::WriteTimeField(int id, double beats, uint32_t bit) {
    CSmpteEdit* f = id == kMidiFieldStart ? startField_.get() : lengthField_.get();
    // While an edit is being applied the time fields are not rewritten, so the text under the
    // user's hands does not change as they type.
    if (!f || !f->Handle() || !context_ || !context_->project || applying_) return;
    // The half added for rounding has the sign of the value, because the cast cuts towards zero:
    // -10.6 becomes -11.1 and then -11. For lengths the magnitude is converted and the sign put
    // back afterwards.
    const double sign = beats < 0 ? -1.0 : 1.0;
    const double samples = id == kMidiFieldStart
                               ? BeatsToSamples(context_->project, beats, nullptr, BEATS_QUARTERS)
                               : sign * BeatsToSamples(context_->project, std::fabs(beats), nullptr, BEATS_QUARTERS);
    writingBits_ |= bit;
    f->SetTime(static_cast<int64_t>(samples + 0.5 * sign));
    writingBits_ &= ~bit;
}

// Fills the value fields from the current event. The bits in writingBits_ keep these writes from
// coming back as edits.
void CMidiDialog::UpdateEventFields() {
    if (!control_ || !ProjectEdited() || !(stateFlags_ & 1)) return;
    CMidiBuffer& b = control_->buffer;
    pw::HWND kindBox = Item(kMidiFieldKind);
    const bool listShown = (GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST) != 0;
    MidiEvent first{}, second{};
    const int32_t cur = b.Current();
    // With no current note event the fields keep their last values, which InsertEventFromFields
    // can then use for a new event.
    if (cur < 0 || cur >= b.Count() || !control_->grid.Notes.GetCurrentNoteEvents(&first, &second)) {
        // Nothing current: a list showing "Note Off" as the kind to insert moves to "Note On".
        if (listShown && kindBox && pw::SendMessage(kindBox, pw::CB_GETCURSEL, 0, 0) == 0)
            pw::SendMessage(kindBox, pw::CB_SETCURSEL, 1, 0);
        return;
    }
    const MidiEditorSession* ctx = control_->context;
    MidiEventText text{};
    FormatMidiEvent(&text, &first, b.GetTimeFormat(), ctx, 1000.0, nullptr);
    const double start = GetEventPosition(ctx, &first, 4);
    WriteTimeField(kMidiFieldStart, start, 1);
    // For a note, the partner is the other half of its on and off pair. The length is the distance
    // between the two events and stays 0 without a partner. The channel is read from whichever of
    // the two stands earlier in the buffer.
    const int32_t partner = b.FindPartner(cur);
    int32_t channelIndex = cur;
    double length = 0.0;
    if (partner >= 0) {
        length = GetEventPosition(ctx, &second, 4) - start;
        if (partner < cur) channelIndex = partner;
    }
    WriteTimeField(kMidiFieldLength, length, 2);
    // The kind box shows the current event's kind (controllers for a kind it does not list).
    const int32_t kindIndex = EventTypeIndexOfName(text.kind);
    // Kinds count from 1 and the box from 0, hence the 1 added here.
    control_->currentEventType = kindIndex + 1;
    if (kindBox) pw::SendMessage(kindBox, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(kindIndex), 0);
    WriteNumberField(kMidiFieldChannel, b.GetChannel(channelIndex) + 1);
    WriteNumberField(kMidiFieldData1, first.me_Data1);
    WriteNumberField(kMidiFieldData2, first.me_Data2);
}

// The position of a kind's name in the kind box (kinds 1 to 19); "Ctrl Ch" for any other.
int32_t EventTypeIndexOfName(const char* name) {
    const char* const* names = nullptr;
    int32_t count = 0;
    GetEventKindNames(&names, &count);
    for (int32_t i = 0; name && i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return 3;
}

// Carries one field's value to the selected notes, or to the current event if it is no note. f is
// 1 start, 2 length, 3 kind, 4 channel, 5 and 6 the data bytes. Each change while typing arrives
// with commit false; leaving the field, Return or Escape arrives with commit true and closes the
// edit.
void CMidiDialog::ApplyEventFields(int f, bool commit, bool enter, bool escape) {
    (void)enter;
    if (!control_ || applying_) return;
    const uint32_t bit = f == 1 ? 1u : f == 2 ? 2u : f == 4 ? 4u : (f == 5 || f == 6) ? 8u : 0u;
    if (writingBits_ & bit) return;
    // Changing notes makes the buffer report back, which can refresh the fields and send new
    // EN_CHANGE messages. This flag stops such a call at the top, before it applies a second edit
    // inside the first.
    applying_ = true;
    CMidiEditControl& c = *control_;
    const double p = ReadTimeField(kMidiFieldStart);
    const double L = std::max(ReadTimeField(kMidiFieldLength), kMinNoteLength);
    // The field is cut to eight bits and then clamped, so odd input still gives a valid channel:
    // 16 gives 15, an empty field gives -1 and so 0, and 20 gives 15.
    const int32_t channel = std::clamp(static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(ReadNumberField(kMidiFieldChannel)) - 1)), 0, 15);
    const int32_t data1 = ReadNumberField(kMidiFieldData1) & 0xFF;
    const int32_t data2 = ReadNumberField(kMidiFieldData2) & 0xFF;
    // An edit works on notes: the current type is "Note On", or "Note Off" while the
    // list's event-type menu shows that kind.
    {
        pw::HWND kindBox = Item(kMidiFieldKind);
        const bool noteOff = (GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST) && kindBox &&
                             pw::SendMessage(kindBox, pw::CB_GETCURSEL, 0, 0) == 0;
        c.currentEventType = noteOff ? 1 : 2;
    }
    // The first change in another field ends the edit still open and begins a new one. Further
    // typing in the same field joins it, so the digits of one number do not become separate edits.
    if (f != lastEditedField_) {
        relativeEdit_ = true;
        if (editGroupOpen_) c.EndEdit();
        c.BeginEdit();
        editGroupOpen_ = true;
    }
    MidiNote* note = c.grid.Notes.GetCurrentNote();
    const bool shift = pw::GetKeyState(pw::VK_SHIFT) < 0;
    if (note) {
        uint32_t flags = 0;
        // Flag 1 marks the first change since the field was entered. The current note's value at
        // that moment is kept in baseValue_, and the later differences are all taken from it, not
        // from the previous keystroke.
        if (f != lastEditedField_) {
            flags |= 1;
            switch (f) {
                case 1: baseValue_ = note->start; break;
                case 2: baseValue_ = note->end - note->start; break;
                case 4: baseValue_ = note->channel; break;
                case 5: baseValue_ = note->pitch; break;
                case 6: baseValue_ = note->velocity; break;
                default: break;
            }
        }
        double value = 0;
        switch (f) {
            case 1: value = p; break;
            case 2: value = L; break;
            case 4: value = channel; break;
            case 5: value = data1; break;
            case 6: value = data2; break;
            default: break;
        }
        // Usually the selection gets a difference: with a base pitch of 60, typing 62 sends 2 with
        // flag 2. With Shift held the typed value itself is sent. A commit keeps the way the last
        // change used, even if Shift has been released since. The channel is sent as typed in both
        // cases.
        if (shift || (commit && !relativeEdit_)) {
            relativeEdit_ = false;
        } else {
            relativeEdit_ = true;
            flags |= 2;
            if (f == 1 || f == 2) value -= baseValue_;
            if (f == 5 || f == 6) value = std::trunc(value) - std::trunc(baseValue_);
        }
        if (commit && escape) {
            // Escape writes nothing and shows the current values again. The flag has to be off for
            // that moment, since WriteTimeField refuses to write while applying_ is set.
            applying_ = false;
            UpdateEventFields();
            applying_ = true;
        } else if (f != 3) {
            // The kind writes nothing to notes; a touch would rewrite them and refresh
            // the fields, putting the kind just chosen back to the note's.
            CMatrixEditorData& m = c.grid.Notes;
            m.BeginTouch(0, 127);
            // Start and length are written while typing; their commit just closes the edit.
            // Channel and data bytes are written on both occasions.
            if (f == 1 && !commit) m.SetSelectionProperty(0, value, flags);
            if (f == 2 && !commit) m.SetSelectionProperty(1, value, flags);
            if (f == 4) m.SetSelectionProperty(3, value, flags);
            if (f == 5) m.SetSelectionProperty(4, value, flags);
            if (f == 6) m.SetSelectionProperty(5, value, flags);
            m.EndTouch();
            // The property call above covers the notes; controllers and other events in the
            // selection get their channel here.
            if (f == 4) {
                c.buffer.BeginChange();
                c.buffer.SetChannelOfSelectedNonNotes(channel);
                c.buffer.EndChange();
            }
        }
    } else if (commit && escape) {
        applying_ = false;
        UpdateEventFields();
        applying_ = true;
    } else if (c.buffer.Current() >= 0 && f != 2 && f != 3) {
        const int32_t cur = c.buffer.Current();
        c.buffer.BeginChange();
        if (f == 1) c.buffer.SetPosition(cur, std::clamp(p, c.GetViewStart(), c.GetViewEnd()));
        if (f == 4) c.buffer.SetChannelOfSelected(channel);
        if (f == 5) c.buffer.SetData1OfSelectedNonNotes(data1);
        if (f == 6) c.buffer.SetData2(cur, static_cast<uint8_t>(data2));
        c.buffer.EndChange();
    }
    if (c.buffer.Current() >= 0 && (GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST))
        if (pw::HWND kindBox = Item(kMidiFieldKind); kindBox && pw::SendMessage(kindBox, pw::CB_GETCURSEL, 0, 0) == 0)
            pw::SendMessage(kindBox, pw::CB_SETCURSEL, 1, 0);
    // Forgetting the field makes the next change, even in the same field, begin a new edit with a
    // new base value.
    if (commit) {
        lastEditedField_ = 0;
        if (editGroupOpen_) c.EndEdit();
        editGroupOpen_ = false;
    } else {
        lastEditedField_ = f;
    }
    applying_ = false;
    // A commit that changed events refreshes the fields through the working copy's report.
    AfterInput();
}

// ---------------------------------------------------------------------------
// Commands

namespace {
// The object's name with the extension ".MID" as the file dialogs propose it.
std::string MidiFileNameOf(const PlayListEntry* o) {
    // Cuts at the last dot only: "Bass.take.wav" becomes "Bass.take.MID". Without an object or a
    // name the result is just ".MID".
    std::string name = o && o->ple_Name ? o->ple_Name : "";
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name + ".MID";
}
}  // namespace

namespace {
// The editor's window, the owner of the file dialogs and messages.
pw::HWND EditorWindowHandle() {
    // Null when no editor is open or the window is of another class; the dialogs then open without
    // an owner.
    auto* dialog = dynamic_cast<CMidiDialog*>(MidiEditorGetWindow());
    return dialog ? dialog->Handle() : nullptr;
}
}  // namespace

void MidiEditorExportMidi(MidiEditorSession* context_) {
    if (!context_ || !context_->project || !context_->object) return;
    pw::FileDialogRequest r;
    r.owner = EditorWindowHandle();
    r.save = true;
    r.title = "Export MIDI...";
    r.fileName = MidiFileNameOf(context_->object);
    r.filter = LoadResString(361, "MIDI Files (*.mid)|*.mid|All Files (*.*)|*.*||");
    r.defaultExt = "mid";
    r.flags = pw::OFN_HIDEREADONLY | pw::OFN_OVERWRITEPROMPT;
    if (!pw::RunFileDialog(r)) return;
    std::string problem;
    // The message appears when the export failed and left a text; a failure without text ends
    // silently.
    if (!ExportMidi(r.path, MidiEditorEditedProject(context_), context_->tempo, &problem) && !problem.empty())
        pw::MessageBox(EditorWindowHandle(), problem.c_str(), "MIDI Editor", pw::MB_OK);
}

// Replaces the object's MIDI data with a file's. The project's own events change only after the
// file has been read; then the object's range, the session and the history follow in that order.
void MidiEditorImportMidi(MidiEditorSession* context_) {
    if (!context_ || !context_->project || !context_->object) return;
    pw::FileDialogRequest r;
    r.owner = EditorWindowHandle();
    r.title = LoadResString(62065, "Import MIDI file...");
    r.fileName = MidiFileNameOf(context_->object);
    r.filter = LoadResString(361, "MIDI Files (*.mid)|*.mid|All Files (*.*)|*.*||");
    r.defaultExt = "mid";
    r.flags = pw::OFN_HIDEREADONLY | pw::OFN_FILEMUSTEXIST;
    // The dialog starts in the import folder; the folder chosen becomes the MIDI files' folder.
    const MidiEditorWindowServices& ws = GetMidiEditorWindowServices();
    if (ws.folderForKind) r.folder = ws.folderForKind(1);
    if (!pw::RunFileDialog(r)) return;
    if (ws.rememberFolder) {
        std::string folder, name;
        SplitFolderAndName(r.path, &folder, &name);
        ws.rememberFolder(8, folder);
    }
    ProjektInfo* m = MidiEditorEditedProject(context_);
    std::string problem;
    // The object's own MIDI data takes the file's events (an unreadable file changes nothing).
    if (!m || !ReadMidiFileProject(r.path, context_->project, m, &problem)) {
        if (!problem.empty()) pw::MessageBox(EditorWindowHandle(), problem.c_str(), "MIDI Editor", pw::MB_OK);
        return;
    }
    PlayListEntry* o = context_->object;
    // The object plays from the file's beginning, whatever part of its old data it showed.
    o->ple_SourceStart = 0;
    // The object grows for a longer file but does not shrink for a shorter one. With a source end
    // of 1000, a file of 1500 moves the end to 1500 and ple_EndZeit with it; a file of 400 keeps
    // the object, and the MIDI data's length is set to 1000.
    if (o->ple_SourceEnd < m->pi_Length) {
        o->ple_SourceEnd = m->pi_Length;
        o->ple_EndZeit = o->ple_StartZeit + m->pi_Length;
    } else {
        m->pi_Length = o->ple_SourceEnd;
    }
    // The session is filled from the new data before the snapshot is taken, so the history entry
    // holds the imported events.
    MidiEditorFillSession(context_, context_->project, o, context_->track, true);
    MidiEditorPlaceEventsByTime(context_);
    MidiEditorFitLength(context_);
    MidiEditorPushSnapshot(context_);
    if (GetMidiEditorWindowServices().updateProjectWindow)
        GetMidiEditorWindowServices().updateProjectWindow(context_->project, 3);
    if (MidiEditorWindow* w = MidiEditorGetWindow()) w->Refresh(true);
}

void CMidiDialog::ChannelFilterCommand(int id) {
    if (!control_) return;
    // The selection is dropped before the filter changes, so that no event stays selected that is
    // no longer shown.
    control_->buffer.SelectNone();
    if (id == kIdChannelAll) {
        control_->SetHiddenChannels(0);
    } else {
        const uint32_t bit = 1u << (id - kIdChannel1);
        const uint32_t mask = control_->hiddenChannels;
        // A set bit hides a channel, and 0 hides none. From 0, choosing channel 3 shows it alone:
        // the mask becomes 0xFFFB. Choosing channel 5 then flips its bit to 0xFFEB and both show.
        // Once all sixteen have been switched on the mask is 0 again.
        control_->SetHiddenChannels(mask ? (mask ^ bit) : (0xFFFFu & ~bit));
    }
    if (menu_) UpdateMenuState(menu_);
    AfterInput();
}

// Switches the track between a drum map and ordinary notes. Nothing happens without an object or
// when its track cannot be found.
void CMidiDialog::DrumEditorCommand() {
    if (!context_ || !context_->object) return;
    SampleInfo* t = TrackOfContext(context_);
    if (!t) return;
    if (TrackDrumMapId(t)) {
        // Answer 1 applies the map to the track's data while the track still has it. The map is
        // taken off the track with either answer.
        if (TwoChoiceRequesterRes(63382, 63232, 63233, nullptr, 0) == 1) RenderDrumMap(context_->project, t);
        SetTrackDrumMapId(t, 0);
    } else {
        // A track without a map gets the map with id 1; if the project has none, the id stays 0.
        DrumMap* gm = FindDrumMap(context_->project, 1);
        SetTrackDrumMapId(t, gm ? gm->id : 0);
    }
    MidiEditorPostUpdate();
}

// True means handled, false leaves the command to the base dialog. The order of the tests is also
// the order of what a command needs: the value fields come first, then commands without a project,
// then those that need the control, and last those that need a project.
bool CMidiDialog::OnCommand(int id, int code, pw::HWND ctl) {
    (void)ctl;
    // Value fields.
    if (id == kMidiFieldStart || id == kMidiFieldLength) {
        if (!(stateFlags_ & 1) || !ProjectEdited() || !control_) return true;
        const int field = id == kMidiFieldStart ? 1 : 2;
        if (code == pw::EN_CHANGE) {
            CSmpteEdit* f = field == 1 ? startField_.get() : lengthField_.get();
            const auto v = static_cast<int32_t>(f ? f->GetTime() : 0);
            int32_t& last = field == 1 ? lastStart_ : lastLength_;
            // The field can notify without its time having changed, for instance on a redraw of
            // its text; only a new value that this window did not write itself counts as an edit.
            if (v != last && !(writingBits_ & (field == 1 ? 1u : 2u))) {
                last = v;
                ApplyEventFields(field, false, false, false);
            }
        } else if (code == pw::EN_KILLFOCUS) {
            ApplyEventFields(field, true, false, false);
        }
        return true;
    }
    if (id == kMidiFieldChannel || id == kMidiFieldData1 || id == kMidiFieldData2) {
        if (!(stateFlags_ & 1) || !ProjectEdited() || !control_) return true;
        const int field = id == kMidiFieldChannel ? 4 : id == kMidiFieldData1 ? 5 : 6;
        const uint32_t bit = field == 4 ? 4u : 8u;
        if (code == pw::EN_CHANGE && !(writingBits_ & bit)) {
            const int32_t v = ReadNumberField(id);
            if (v != lastNumbers_[field]) {
                lastNumbers_[field] = v;
                ApplyEventFields(field, false, false, false);
            }
        } else if (code == pw::EN_KILLFOCUS) {
            ApplyEventFields(field, true, false, false);
            // -1 makes the next EN_CHANGE count as new, even if the same number is typed again
            // after coming back to the field.
            lastNumbers_[field] = -1;
        }
        return true;
    }
    if (id == kMidiFieldKind) {
        // A choice in the kind box is applied as a commit: it closes an edit left open by another
        // field and changes no note.
        if (code == pw::CBN_SELENDOK && (stateFlags_ & 1) && ProjectEdited()) ApplyEventFields(3, true, false, false);
        return true;
    }
    MidiEditorPrefs& prefs = GetMidiEditorPrefs();
    // Commands that need no project.
    if (id == kIdOnVelocity || id == kIdOffVelocity) {
        const bool on = id == kIdOnVelocity;
        double v = on ? prefs.DefOnVelocity : prefs.DefOffRelease;
        auto ask = GetMidiEditorWindowServices().askNumber;
        // The callback changes v in place and returns false when the user cancels. The result is
        // rounded and clamped; the note-on velocity starts at 1, since 0 would mean a note-off.
        if (ask && ask(&v, on ? 62069 : 62070)) {
            const auto n = static_cast<int32_t>(std::lround(v));
            if (on)
                prefs.DefOnVelocity = std::clamp(n, 1, 127);
            else
                prefs.DefOffRelease = std::clamp(n, 0, 127);
        }
        return true;
    }
    if (id == kIdEditorOptions) {
        if (!control_) return true;
        // The dialog tells this window its input device afterwards (1174).
        ShowRecordOptions(Handle());
        // The options dialog may have changed the settings, so the grid's snapping and the view
        // are brought in line with them afterwards.
        control_->grid.Notes.SetSnapEnabled((prefs.MidiEditorFlags & MEF_GRID_ACTIVE) != 0);
        control_->view.changed = 1;
        control_->UpdateView(false);
        AfterInput();
        return true;
    }
    // Left to the base dialog, and tested before the control, so that the window can be closed
    // even without one.
    if (id == pw::IDOK || id == pw::IDCANCEL) return false;
    if (!control_) return true;
    if (id == kCmdMidiDrumMapUpdate) {
        ReadDrumMapOfTrack();
        const bool has = control_->drumMap != nullptr;
        // The project window is told when a map appears or goes away, but not when one map
        // replaces another; the control gets the new map in both cases.
        if (has != hadDrumMap_ && context_ && context_->project) {
            if (GetMidiEditorWindowServices().updateProjectWindow)
                GetMidiEditorWindowServices().updateProjectWindow(context_->project, 5);
            pw::InvalidateRect(Handle(), nullptr, true);
        }
        hadDrumMap_ = has;
        if (menu_) UpdateMenuState(menu_);
        AfterInput();
        return true;
    }
    // The record options, each toggled: cycle recording needs only the control, the
    // other two a project as well.
    if (id == kIdCycleRecord && control_) {
        control_->SetCycleRecordOption(MidiEditorGetCycleRecord() ? 0 : 1);
        return true;
    }
    if (!ProjectEdited()) return true;
    CMidiEditControl& c = *control_;
    const bool object = context_->object != nullptr;
    switch (id) {
        case kIdOverdub: c.SetOverdubOption(MidiEditorGetOverdub() ? 0 : 1); break;
        case kIdPlayWhileRecording: c.SetPlayWhileRecordingOption(MidiEditorGetPlayWhileRecording() ? 0 : 1); break;
        case kIdUndo:
            // Undo exchanges the session's events without the control knowing; Refresh attaches
            // them again and keeps the view. Redo needs the same.
            MidiEditorUndo(context_);
            Refresh(false);
            break;
        case kIdRedo:
            MidiEditorRedo(context_);
            Refresh(false);
            break;
        case kIdCut: EditorCutEvents(c); break;
        case kIdCopy:
            if (object) EditorCopyEvents(c);
            break;
        case kIdPaste:
            if (object) EditorPasteEvents(c);
            break;
        case kIdDuplicate:
            if (object) c.grid.Duplicate(), c.UpdateView(false);
            break;
        case kIdQuantize:
            if (object) c.grid.Notes.QuantizeNotes();
            break;
        case kIdSelectAll:
            // The lane with the keys selects all (the note grid for the controller lane).
            if (c.KeyFocusWidget() == &c.eventList && (c.stateFlags & 1))
                c.eventList.SelectAll();
            else
                c.grid.SelectAll();
            break;
        case kIdPattern:
            if (object) c.grid.CreatePatternFromSelection();
            break;
        case kIdDeleteSelected:
            c.buffer.BeginChange();
            c.buffer.DeleteSelected();
            c.buffer.EndChange();
            break;
        case kIdDeleteAll: {
            ProjektInfo* m = MidiEditorEditedProject(context_);
            if (m) {
                // The block is freed with the size it is recorded with, and pointer and size are
                // cleared together so that nothing reads the old events. The snapshot is taken
                // after that, which puts the empty state into the history, and Refresh then shows
                // it.
                if (m->pi_MidiEvents) MyGlobalFree(m->pi_MidiEvents, m->pi_MidiEventBytes, 17);
                m->pi_MidiEvents = nullptr;
                m->pi_MidiEventBytes = 0;
                MidiEditorDropBackup(context_);
                MidiEditorReleaseNotes(context_, !PlaybackActive);
                MidiEditorPushSnapshot(context_);
                Refresh(false);
                if (GetMidiEditorWindowServices().updateProjectWindow)
                    GetMidiEditorWindowServices().updateProjectWindow(context_->project, 3);
            }
            break;
        }
        case kIdChannelAll: ChannelFilterCommand(id); break;
        case kIdTrackAll: c.SetTrackFilter(-1); break;
        case kIdHideFiltered: c.SetHideFilteredOption(!(prefs.MidiEditorFlags & MEF_HIDE_FILTERED)); break;
        case kIdScroll: MidiEditorSetScrollMode(!(prefs.MidiEditorFlags & MEF_SCROLL)); break;
        case kIdSoftScroll: MidiEditorSetSoftScroll(!(prefs.MidiEditorFlags & MEF_SOFT_SCROLL)); break;
        case kIdEventList:
            MidiEditorSetEventListShown(!(prefs.MidiEditorFlags & MEF_EVENT_LIST));
            Relayout();
            break;
        case kIdVelocityLane:
            MidiEditorSetVelocityLaneShown(!(prefs.MidiEditorFlags & MEF_VELOCITY_LANE));
            Relayout();
            break;
        case kIdDrumEditor: DrumEditorCommand(); break;
        // The setting is stored as "off", so the flag's present state is exactly the new "on"
        // state. kIdShowGrid works the same way with MEF_NO_GRID.
        case kIdPlayClicked: MidiEditorSetPlayClickedNotes((prefs.MidiEditorFlags & MEF_NO_CLICK_PLAY) != 0); break;
        case kIdDoubleClick: prefs.MidiEditorFlags ^= MEF_DOUBLE_CLICK_OPENS; break;
        case kIdGridActive: {
            // The grid's state lives in three places that must agree: the settings flag, the
            // snapping of the notes and the switch in the skin.
            const bool on = !(prefs.MidiEditorFlags & MEF_GRID_ACTIVE);
            MidiEditorSetGridActive(on);
            c.grid.Notes.SetSnapEnabled(on);
            if (auto* s = dynamic_cast<CDrumSwitch*>(c.WidgetOf("snapOnBtn"))) s->SetState(on ? 1 : 0);
            break;
        }
        case kIdShowGrid:
            MidiEditorSetShowGrid((prefs.MidiEditorFlags & MEF_NO_GRID) != 0);
            c.view.changed = 1;
            c.UpdateView(false);
            break;
        case kIdQuantOptions:
            c.ToggleQuantizeOptions(&c.quantize, LoadResString(63356, "Global Quantize Settings"));
            break;
        case kIdObjectEditor: PostMainFrameMessage(pw::WM_COMMAND, 32973, 0); break;
        case kIdPanic: MidiEditorReleaseNotes(context_, true); break;
        case kCmdMidiPlayStop: TogglePlayback(); break;
        case kCmdMidiPlaySolo: MidiEditorStartPlayback(context_, context_->cursorMs, 0, true); break;
        case kIdImport: MidiEditorImportMidi(context_); break;
        case kIdExport: MidiEditorExportMidi(context_); break;
        default:
            // The numbered filter items and the tools come as computed ids: 39650 is channel 3,
            // and 39667 gives track filter 2, the third track. A number that fits none of them
            // returns false before the menu is touched.
            if (id > kIdChannelAll && id <= kIdChannelAll + 16) {
                ChannelFilterCommand(id);
            } else if (id >= kIdTrack1 && id < kIdTrack1 + 16) {
                c.SetTrackFilter(id - kIdTrack1);
            } else {
                bool tool = false;
                for (const ToolCommand& t : kToolCommands)
                    if (t.id == id) SetTool(t.tool), tool = true;
                if (!tool) return false;
            }
            break;
    }
    if (menu_) UpdateMenuState(menu_);
    AfterInput();
    return true;
}

// Sets check marks and greyed items from the present state. It runs after each command and again
// before a menu opens, so changes made elsewhere show as well.
void CMidiDialog::UpdateMenuState(pw::HMENU m) {
    const uint32_t f = GetMidiEditorPrefs().MidiEditorFlags;
    auto check = [&](int id, bool on) {
        pw::CheckMenuItem(m, static_cast<pw::UINT>(id), pw::MF_BYCOMMAND | (on ? pw::MF_CHECKED : pw::MF_UNCHECKED));
    };
    check(kIdScroll, f & MEF_SCROLL);
    check(kIdSoftScroll, f & MEF_SOFT_SCROLL);
    check(kIdEventList, f & MEF_EVENT_LIST);
    check(kIdVelocityLane, f & MEF_VELOCITY_LANE);
    check(kIdHideFiltered, f & MEF_HIDE_FILTERED);
    check(kIdDoubleClick, f & MEF_DOUBLE_CLICK_OPENS);
    check(kIdGridActive, f & MEF_GRID_ACTIVE);
    check(kIdPlayClicked, !(f & MEF_NO_CLICK_PLAY));
    check(kIdShowGrid, !(f & MEF_NO_GRID));
    check(kIdDrumEditor, control_ && control_->drumMap);
    pw::EnableMenuItem(m, kIdUndo, pw::MF_BYCOMMAND | (MidiEditorCanUndo(context_) ? pw::MF_ENABLED : pw::MF_GRAYED));
    pw::EnableMenuItem(m, kIdRedo, pw::MF_BYCOMMAND | (MidiEditorCanRedo(context_) ? pw::MF_ENABLED : pw::MF_GRAYED));
    const bool object = context_ && context_->project && context_->object;
    pw::EnableMenuItem(m, kIdImport, pw::MF_BYCOMMAND | (object ? pw::MF_ENABLED : pw::MF_GRAYED));
    pw::EnableMenuItem(m, kIdExport, pw::MF_BYCOMMAND | (object ? pw::MF_ENABLED : pw::MF_GRAYED));
    const int32_t tool = MidiEditorGetTool();
    for (const ToolCommand& t : kToolCommands) check(t.id, t.tool == tool);
    const uint32_t hidden = control_ ? control_->hiddenChannels : 0;
    check(kIdChannelAll, hidden == 0);
    // With nothing hidden, "all" is checked and the single channels are not; as soon as some are
    // hidden, the visible ones carry the marks.
    for (int i = 0; i < 16; ++i) check(kIdChannel1 + i, hidden != 0 && !(hidden & (1u << i)));
    const int32_t filter = control_ ? control_->trackFilter : -1;
    // Filter -1 stands for all tracks and so marks kIdTrackAll; filter 2 marks 39664 + 3 = 39667,
    // the item of track 3.
    for (int id = kIdTrackAll; id <= kIdTrackAll + 16; ++id) check(id, id == filter + 1 + kIdTrackAll);
}

// Catches Return and Escape before the dialog manager turns them into OK and Cancel, which would
// close the editor while a value is being typed. Returning true ends the message here; false lets
// it go its usual way.
bool CMidiDialog::PreTranslateMessage(pw::MSG* msg) {
    if (msg->message != pw::WM_KEYDOWN || (msg->wParam != pw::VK_RETURN && msg->wParam != pw::VK_ESCAPE)) return false;
    // Return takes the text of a widget's edit box, Escape drops it.
    if (control_ && control_->WidgetEditBox() && msg->hwnd == control_->WidgetEditBox()) {
        control_->EndWidgetEdit(msg->wParam == pw::VK_RETURN);
        if (controlWnd_) pw::SetFocus(controlWnd_);
        AfterInput();
        return true;
    }
    static const int ids[5] = {kMidiFieldStart, kMidiFieldLength, kMidiFieldChannel, kMidiFieldData1, kMidiFieldData2};
    static const int fields[5] = {1, 2, 4, 5, 6};
    for (int i = 0; i < 5; ++i) {
        pw::HWND h = Item(ids[i]);
        // The focus may be in a child window inside the field, so a child counts as the field
        // itself.
        if (!h || (msg->hwnd != h && !pw::IsChild(h, msg->hwnd))) continue;
        if (!(stateFlags_ & 1) || !ProjectEdited() || !control_) return false;
        const bool escape = msg->wParam == pw::VK_ESCAPE;
        // Has to run before the focus moves. Losing the focus makes the field commit what it
        // shows, so after Escape it must already hold the old value again.
        ApplyEventFields(fields[i], true, !escape, escape);
        lastNumbers_[fields[i]] = -1;
        if (controlWnd_) pw::SetFocus(controlWnd_);
        return true;
    }
    return false;
}

void CMidiDialog::MouseWheel(int16_t delta, uint32_t keys) {
    if (!control_ || !ProjectEdited()) return;
    // The wheel is ignored while a button is held, so the view does not zoom or jump in the middle
    // of a drag.
    if (keys & (pw::MK_LBUTTON | pw::MK_RBUTTON | pw::MK_MBUTTON)) return;
    CMidiEditControl& c = *control_;
    // A negative delta is a turn towards the user; it zooms out or scrolls onwards. Ctrl zooms
    // time, Shift zooms pitch, both together zoom both, Alt scrolls the pitch and the bare wheel
    // scrolls time.
    const bool out = delta < 0;
    const bool ctrl = keys & pw::MK_CONTROL, shift = keys & pw::MK_SHIFT;
    const bool alt = pw::GetKeyState(pw::VK_MENU) < 0;
    if (ctrl && shift) {
        c.ZoomHorizontal(out, true);
        c.ZoomVertical(out);
    } else if (ctrl) {
        c.ZoomHorizontal(out, false);
    } else if (shift) {
        c.ZoomVertical(out);
    } else if (alt) {
        c.ScrollPitch(out, true);
    } else {
        c.ScrollTime(out);
    }
    AfterInput();
}

intptr_t CMidiDialog::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    switch (msg) {
        case pw::WM_CLOSE:
            // A running recording is merged first, so that the close keeps it.
            if (GetMidiEditorWindowServices().finishRecording) GetMidiEditorWindowServices().finishRecording();
            // The history starts with one snapshot, so a second one means that something was
            // edited, and the session is closed with its edits kept. Otherwise DestroyWindow leads
            // to OnDestroy, which closes the session without keeping.
            if (context_ && context_->history.size() > 1) {
                ProjektInfo* pi = context_->project;
                MidiEditorCloseDevice(context_, true);
                if (pi && GetMidiEditorWindowServices().updateProjectWindow)
                    GetMidiEditorWindowServices().updateProjectWindow(pi, 3);
            }
            *handled = true;
            DestroyWindow();
            return 0;
        case pw::WM_INITMENUPOPUP:
        case pw::WM_INITMENU:
            if (menu_) UpdateMenuState(menu_);
            return 0;
        case kMsgMidiTimeFormat:
            *handled = true;
            MidiEditorSetTimeFormat(context_, static_cast<int32_t>(w));
            return 0;
        case kMsgMidiLive:
            *handled = true;
            SendLiveMidi(static_cast<uint32_t>(w));
            return 0;
        case kMsgMidiInputDevice:
            *handled = true;
            // Choosing the same device again leaves it open. For another one the old device is
            // closed first, so that this window has one input at a time.
            if (static_cast<int32_t>(w) != inputDevice_) {
                if (inputDevice_ >= 0) CloseMidiInput(inputDevice_, Handle());
                inputDevice_ = static_cast<int32_t>(w);
                OpenMidiInput(inputDevice_, Handle());
            }
            return 0;
        case kMsgMidiRelayout:
            *handled = true;
            if (w == 1 && ProjectEdited()) Relayout();
            return 0;
        case kMsgEnterSizeMove: inSizeMove_ = true; return 0;
        case kMsgExitSizeMove:
            inSizeMove_ = false;
            // Bit 2 says that the size changed during the drag; the full layout is done once, at
            // its end.
            if (stateFlags_ & 2) {
                Relayout();
                stateFlags_ &= ~2u;
            }
            return 0;
        case pw::WM_SIZE: {
            if (!(stateFlags_ & 1)) return 0;
            const bool max = w == pw::SIZE_MAXIMIZED;
            // A resize outside a frame drag, or a change to or from maximised, is laid out at
            // once. During a drag just the windows are placed, as rebuilding the control for each
            // step would be slow. Window systems that send no drag messages leave inSizeMove_
            // false and get the full layout each time.
            if (max != maximised_ || !inSizeMove_) {
                maximised_ = max;
                Relayout();
            } else {
                stateFlags_ |= 2;
                PlaceControlWindow();
            }
            return 0;
        }
        case pw::WM_MOUSEWHEEL:
            *handled = true;
            MouseWheel(pw::GET_WHEEL_DELTA_WPARAM(w), pw::LOWORD(static_cast<uint32_t>(w)));
            return 0;
        default: break;
    }
    (void)l;
    return 0;
}
