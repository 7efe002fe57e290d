// The time display window: the big floating counter of up to five rows, each
// showing one field of the current project (position, range, source and
// destination points, CD-relative and record values) in the project's time
// format. Only the characters that change are redrawn; a double click on a row
// edits it in place through a time-code edit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;
class CSmpteEdit;

constexpr int kTimeDisplayDialog = 182, kPopupTimeDisplay = 7950, kTimeDisplayEditId = 256;
constexpr int kTimeDisplayRows = 5, kTimeDisplayColumns = 16, kTimeDisplayContext = 3;

// Services of later subsystems the time display reads and calls.
struct TimeDisplayHooks {
    // CD markers: the first CD track marker, the CD end, and the start and end of the CD
    // track holding a position (-1 when there is none).
    int32_t (*cdStartPosition)(ProjektInfo* pi) = nullptr;
    int32_t (*cdEndPosition)(ProjektInfo* pi) = nullptr;
    int32_t (*cdTrackStart)(ProjektInfo* pi, int32_t position) = nullptr;
    int32_t (*cdTrackEnd)(ProjektInfo* pi, int32_t position) = nullptr;
    // Recording: samples still fitting on the record drive, the rate of an open record
    // dialog (0 when none), the position being recorded by the project's input unit
    // (-1 when none), whether recording runs.
    int64_t (*remainingRecordSamples)(ProjektInfo* pi) = nullptr;
    int32_t (*recordDialogRate)() = nullptr;
    int32_t (*recordPosition)(ProjektInfo* pi) = nullptr;
    bool (*isRecording)() = nullptr;
    // The view: scroll to the cursor, redraw after a range change, its key handling.
    void (*scrollViewToCursor)(ProjektInfo* pi) = nullptr;
    void (*rangeChanged)(ProjektInfo* pi) = nullptr;
    void (*viewKeyDown)(ProjektInfo* pi, uint32_t vk, uint32_t flags) = nullptr;
    void (*viewKeyUp)(ProjektInfo* pi, uint32_t vk, uint32_t flags) = nullptr;
    // The control-surface counter of the position row.
    void (*counterText)(const char* text) = nullptr;
};
TimeDisplayHooks& GetTimeDisplayHooks();

class CTimeDisplay : public plat::win::DialogWindow {
public:
    explicit CTimeDisplay(plat::win::HWND parent);
    ~CTimeDisplay() override;

    void DrawField(const char* text, int32_t kind, bool force);
    void UpdateLayout(bool afterFontDialog);
    bool ChooseDisplayFont();
    void ShowTextInCaption(bool flag);
    // The open in-place edit (null when none) and its row.
    CSmpteEdit* Edit() const { return edit_; }
    int EditRow() const { return editRow_; }
    void CloseEdit(bool apply);

    // Counters for tests: whole-window repaints and characters drawn by DrawField.
    int fullRepaints = 0, charsDrawn = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void OnDestroy() override;
    void PostNcDestroy() override;

private:
    void Paint();
    void OpenEdit(int32_t y);
    void RepaintAll(int row);
    int RowAt(int32_t y) const;

    CSmpteEdit* edit_ = nullptr;
    int editRow_ = -1;
    std::string savedCaption_;
    bool captionSaved_ = false;
};

void InitTimeDisplayLabels();
const char* GetDisplayFieldLabel(int32_t kind);
const char* GetDisplayFieldShortLabel(int32_t kind);
void OpenTimeDisplay(bool resetPlacement);
void CloseTimeDisplay();
bool SaveTimeDisplayPlacement(bool save);
void ChooseTimeDisplayFont();
void UpdateTimeDisplayLayout();
void UpdateTimeDisplays(ProjektInfo* pi, uint32_t flags);
void ShowPositionField(ProjektInfo* pi, int64_t value, int32_t kind);
// Shows a position in every time display of a project: the time display window (with
// flags bit 2 a refresh of all its rows by UpdateTimeDisplays, else the field), and
// the section-header time fields. Field 17 (record displays) refreshes fields 17 and
// 22 and then the header fields of 22 with flags 66. Field 0 also rewrites the extra
// rows 18 to 21 of the window.
int ShowPositionInTimeDisplays(ProjektInfo* pi, int32_t position, int32_t field, uint32_t flags);
void ShowTimeDisplayText(ProjektInfo* pi, const char* text, int32_t kind);
void FormatDisplayField(ProjektInfo* pi, int32_t kind, char* out, size_t outSize);
int64_t GetDisplayFieldValue(ProjektInfo* pi, int32_t kind);
void SetDisplayFieldValue(ProjektInfo* pi, int32_t kind, int64_t value);
CTimeDisplay* GetTimeDisplay();
// The characters a row of the open window shows now ("" without a window).
std::string GetTimeDisplayRowText(int row);

// The frame's commands of the time display and its context menu (33140 Time Display,
// 33141 font, 33142/33143 colours, rows 33354... and current field 33785... of context
// 3); false for other ids. Update: the check marks.
bool TimeDisplayCommand(unsigned id, int code, void* cmdUI);
// The row that the context menu was opened on (context 3).
extern int32_t TimeDisplayMenuRow;

// Installs the time display's and the time-code edit's services (settings, skinned
// windows); called once by StartProgram.
void InstallTimeDisplayHooks();
