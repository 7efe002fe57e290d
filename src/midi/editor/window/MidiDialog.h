// The MIDI editor's window (CMidiDialog, template 428 with menu 1013): the edit control
// hosted in a child window, the five value fields of the current event, the menu
// commands, the mouse wheel, resizing, and the functions the host calls on the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/widgets/EditControlFrame.h"
#include "platform/gfx/Types.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Menu.h"

class CSmpteEdit;
class CMidiEditControl;

constexpr int kMidiDialogTemplate = 428, kMidiDialogMenu = 1013;
// Controls of the frame: the time-code fields, the event-kind box, the numeric fields.
// The position of a kind's name in the event kind box; that of "Ctrl Ch" for any other.
int32_t EventTypeIndexOfName(const char* name);

constexpr int kMidiFieldStart = 3928, kMidiFieldLength = 3929, kMidiFieldKind = 2763, kMidiFieldChannel = 3932,
              kMidiFieldData1 = 3930, kMidiFieldData2 = 3931;
// The edit control's child window.
constexpr int kMidiEditControlId = 4054;
// Private messages of the frame.
constexpr plat::win::UINT kMsgMidiTimeFormat = 1168, kMsgMidiLive = 1173, kMsgMidiInputDevice = 1174,
                          kMsgMidiRelayout = 1181;
// Commands posted to the frame.
constexpr int kCmdMidiDrumMapUpdate = 39915, kCmdMidiPlayStop = 101, kCmdMidiPlaySolo = 4055;

// What the program around the editor provides; each may be left empty.
struct MidiEditorWindowServices {
    plat::win::HWND (*mainFrame)() = nullptr;
    void (*updateProjectWindow)(ProjektInfo* pi, int32_t flags) = nullptr;
    // A number asked of the user with the string as title and prompt; false on Cancel.
    bool (*askNumber)(double* value, int stringId) = nullptr;
    // The SysEx block with this id of a MIDI project, edited as text.
    void (*showSysExEditor)(ProjektInfo* midiProject, int32_t id) = nullptr;
    // Track `track` (0-based) of a project becomes current and its output menu opens at
    // a screen point; the editor window of the track's instrument opens.
    void (*showTrackOutputMenu)(ProjektInfo* pi, int32_t track, int32_t screenX, int32_t screenY) = nullptr;
    void (*openTrackInstrument)(ProjektInfo* pi, int32_t track) = nullptr;
    // A right press at (x, y) on the editor's bar ruler (its rectangle and the samples it
    // shows): over a marker bar the arrangement's marker menu, over the bar above the
    // tracks its grid menu, opened at the screen point.
    void (*showRulerMenu)(ProjektInfo* pi, plat::gfx::RECT ruler, int32_t visibleStart, int32_t visibleEnd, int32_t x,
                          int32_t y, int32_t screenX, int32_t screenY) = nullptr;
    // The remembered folder of a file kind, and remembering the folder chosen for one.
    std::string (*folderForKind)(int kind) = nullptr;
    void (*rememberFolder)(int kind, const std::string& folder) = nullptr;
    // A recording into the edited object that is running ends here: what was played so
    // far is merged into the object as at the record stop (the editor is closing).
    void (*finishRecording)() = nullptr;
};
MidiEditorWindowServices& GetMidiEditorWindowServices();
// The edited track's output menu at a screen point; the editor of its instrument.
void MidiEditorShowOutputMenu(MidiEditorSession* context, int32_t x, int32_t y);
void MidiEditorOpenInstrumentEditor(MidiEditorSession* context);
// The window factory of the host functions: OpenMidiEditor makes a CMidiDialog.
void InstallMidiEditorWindow();

class CMidiDialog : public plat::win::DialogWindow, public MidiEditorWindow, public CMidiEditControlFrame {
public:
    CMidiDialog(MidiEditorSession* context, plat::win::HWND owner);
    ~CMidiDialog() override;

    // MidiEditorWindow
    void Refresh(bool resetView) override;
    void Dismiss() override;
    void SetPlayPosition(double ms, int32_t flag) override;
    void PlaybackState(bool started) override;
    void ShowSpan(double startBeats, double endBeats, bool onlyIfInside) override;
    void PostUpdate() override;
    void RefreshOutputName() override;
    void TimeFormatChanged(int32_t format) override;
    int32_t InputDevice() const override { return inputDevice_; }

    CMidiEditControl* Control() const { return control_.get(); }
    plat::win::HWND ControlWindow() const { return controlWnd_; }
    std::string BuildTitle() const;
    // The minimum client size below the menu bar.
    int32_t MinWidth() const { return minWidth_; }
    int32_t MinHeight() const { return minHeight_; }
    int32_t RelayoutCount() const { return relayouts_; }

    // Input of the edit control's window (also used by tests through the window's messages).
    void ControlKeyDown(uint32_t vk, uint32_t flags, bool repeat);
    void ControlKeyUp(uint32_t vk, uint32_t flags);
    void AfterInput();
    // Plays one short message as live input on the editor's output.
    void SendLiveMidi(uint32_t message);
    // The note a scan code plays over the current view (-1: none).
    int32_t NoteOfScanCode(uint32_t scan) const;
    // Value fields: fill from the current event; apply one field (1 start .. 6 data 2).
    void UpdateEventFields();
    void ApplyEventFields(int field, bool commit, bool enter, bool escape);
    void ForgetEditedField() { lastEditedField_ = 0; }
    // The list mode's Insert: an event of the event-type box's kind from the value
    // fields (a note-on with its note-off after the length, at least 1/147456 quarter).
    void InsertEventFromFields();
    // CMidiEditControlFrame
    void CurrentEventChanged() override;
    void InsertEvent() override { InsertEventFromFields(); }
    int32_t EventFieldValue(int which) override;
    void ToggleEventList() override;
    void OpenDrumMapEditor() override;
    void CloseEditor(bool keep) override;
    void ShowOutputMenuAt(int32_t x, int32_t y) override;
    void OpenTrackInstrumentEditor() override;
    void RedrawTrackArea() override;
    void ShowRulerMenu(int32_t x, int32_t y) override;
    void ControlWindowRaised() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnDestroy() override;
    void PostNcDestroy() override;
    // Return and Escape in a value field end its edit (Escape restores the field) and
    // hand the keys back to the edit control instead of closing the window.
    bool PreTranslateMessage(plat::win::MSG* msg) override;

private:
    bool ProjectEdited() const;
    void CreateControl(bool resetView);
    void Relayout();
    void PlaceControlWindow();
    void PlaceValueFields();
    void UpdateMenuState(plat::win::HMENU menu);
    void ChannelFilterCommand(int id);
    bool RunShortcut(uint32_t vk, uint32_t mask);
    void MouseWheel(int16_t delta, uint32_t keys);
    void TogglePlayback();
    void DrumEditorCommand();
    void ReadDrumMapOfTrack();
    void SetTool(int32_t tool);
    double ReadTimeField(int id) const;
    int32_t ReadNumberField(int id) const;
    void WriteNumberField(int id, int32_t value);
    void WriteTimeField(int id, double beats, uint32_t bit);

    MidiEditorSession* context_;
    std::unique_ptr<CMidiEditControl> control_;
    plat::win::HWND controlWnd_ = nullptr;
    plat::win::HMENU menu_ = nullptr;
    std::unique_ptr<CSmpteEdit> startField_, lengthField_;
    plat::gfx::RECT fieldRects_[5]{};
    bool haveFieldRect_[5] = {};
    int32_t minWidth_ = 640, minHeight_ = 400;
    int32_t relayouts_ = 0;
    int32_t lastStart_ = -1, lastLength_ = -1;
    int32_t lastNumbers_[7] = {-1, -1, -1, -1, -1, -1, -1};
    uint32_t stateFlags_ = 0;  // 1 initialised, 2 resize in progress
    bool maximised_ = false, inSizeMove_ = false;
    int32_t inputDevice_ = -1;
    // Value-field state.
    int lastEditedField_ = 0;
    bool relativeEdit_ = false, editGroupOpen_ = false, applying_ = false;
    uint32_t writingBits_ = 0;
    double baseValue_ = 0;
    bool hadDrumMap_ = false;
};
