// The options window: `CPathDialog` with its page bar, the folders-and-skins page,
// the program-settings page and the two audio device pages, the runner
// `ShowSystemOptions`, the option commands of the main frame, and the device
// functions other parts call (track device clamp, monitoring lists, device
// resolution).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/devices/OutputDevices.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/controls/ListViewImages.h"

class KV_UniButton;
class CColorButton;
class CColoredFrame;
class CBK_Edit;

// Commands that open the option pages.
constexpr int kCmdSystemAudio = 33816, kCmdRecordingDevices = 33879, kCmdProgramSettings = 33880, kCmdPaths = 32808,
              kCmdMidiOptions = 33521, kCmdMetronome = 39820, kCmdDrawMode = 32948, kCmdColours = 33815,
              kCmdResampleQuality = 39721, kCmdDestructEffect = 39729;
// The low-latency driver asks the open options dialog to refresh its driver information.
constexpr plat::win::UINT WM_ASIO_REFRESH = 2194;

// The page bar shared by the option dialogs: eight push-like buttons, each standing
// for one page and its command.
struct PageBarEntry {
    int control, normalBitmap, pressedBitmap, command;
    const char* label;
};
extern const PageBarEntry kPageBar[8];
// The main frame's folder icon of the folder buttons.
constexpr int kMainFrameFolderIcon = 3990;
class PageBar {
public:
    PageBar();
    ~PageBar();
    // Draws each present button with its two bitmaps.
    void Setup(plat::win::HWND dialog);
    // Shows the button of `control` checked (a null control leaves it as it is).
    void SetCheck(int control, int check);
    int CommandOf(int control) const;
    bool IsPageButton(int control) const;
    // The button drawn for `control` (null when the dialog has none).
    const KV_UniButton* Button(int control) const;
    // A click on a page button of the dialog: its own page stays checked (0); for
    // another page the dialog's placement is saved and that page's command returned,
    // for the dialog to close with OK and open it.
    int Leave(int control, bool ownPage);

private:
    std::unique_ptr<KV_UniButton> buttons_[8];
    plat::win::HWND dialog_ = nullptr;
};

// Colours of the options pages: section captions, edit fields and the rest.
// Answers WM_CTLCOLOR* for a dialog; `captions` ends with 0.
bool OptionsDialogColour(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, const int* captions,
                         intptr_t* brush);

// Services of later subsystems the options call; any may be left empty.
struct SystemOptionsHooks {
    // The plug-in list: write out and drop the cache, rebuild from the new folder (25).
    std::function<void()> writeVstPluginCache;
    std::function<void()> rescanVstPlugins;
    // Opens the ReWire host (25).
    std::function<void()> openReWireHost;
    // The render engine's scratch buffers for the new VIP buffer size and the global
    // effect run state (10).
    std::function<void()> resizeRenderScratchBuffers;
    std::function<void()> reinitEffectRunState;
    // Input monitoring of the mixer's virtual project (6).
    std::function<void(ProjektInfo*)> stopInputMonitoring;
    std::function<void(ProjektInfo*)> startInputMonitoring;
    // Re-checks every project's output assignments against the device count (3).
    std::function<void()> recheckOutputAssignments;
    // The "DirectX / VST Settings ..." dialog (25).
    std::function<void(plat::win::HWND)> showPluginSettings;
};
SystemOptionsHooks& GetSystemOptionsHooks();

// The buffer-size backups of the two driver systems: pairs (MME/WDM value, ASIO value)
// of the VIP buffer, RealTimeBufferSize, TestBuffer and BufferNumber.
struct BufferBackups {
    int32_t value[8] = {};
};

class CPathDialog : public plat::win::DialogWindow {
public:
    CPathDialog(int templateId, plat::win::HWND parent, int pageKind);
    ~CPathDialog() override;

    int pageKind;
    int pendingCommand = 0;
    int locked = 0;

    // Exchange fields.
    std::string newVipDir, projectFilesDir, ftpDir, tempDir, vstDir, importDir, hdDir, vipDir;
    int32_t studioBuffer = 0, bufferNumber = 0, ramBuffer = 0, testBuffer = 0, recordTransferBuffer = 0;
    int32_t realTimeBufferSize = 0, addSamples = 0, vipTracksForBuffer = 0;
    float previewTime = 0, preRoll = 0, postRoll = 0, reverbTime = 0;
    int resolution = 1;
    int disableMenus = 0, openWindowsOnStart = 0, spaceInBackground = 0, toolTips = 0, extendedToolTips = 0;
    int performance = 0, rewire = 0, destructiveWave = 0, knobsLikeFaders = 0, hideWaveProjects = 0;

    BufferBackups backups;
    // The dialog's copies of the four device tables (by DeviceTableType) and whether
    // the ASIO tables changed.
    struct TableCopy {
        AudioDeviceInfo devices[kMaxDevices];
        int32_t order[kMaxDevices];
    };
    TableCopy tables[4];
    bool asioTablesChanged = false;
    int selectedRow = 0;

    // Copies the four engine tables in; writes them back (runner, OK).
    void CopyDeviceTables();
    void StoreDeviceTables();
    // The rows of the table the page shows.
    int RowCount() const;
    int CurrentTable() const;
    plat::win::HWND Tooltip() const { return tooltip_; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnDestroy() override;

private:
    void UpdatePageButtons();
    void OnPageButton(int control);
    void ShowDevicePageControls();
    void EnableAsioControls();
    void UpdateAsioInfo();
    void FillDeviceList(bool insert);
    void OnListClick();
    void OnEndLabelEdit(plat::win::LPARAM l);
    void MoveRow(int delta);
    void ResetTable();
    void ShowDeviceInfo();
    void OnDriverSystem(int control);
    void OnAsioDevice();
    void OnClockSource();
    void StepVipBuffer(int delta);
    void StepBufferNumber(int delta);
    void FillAsioDevices();
    void FillMonitoring();
    void AdvancedBufferSettings();
    void BrowseFolder(int button);
    void ResetMessageBoxes();
    void SetNumberText(int id, int32_t v);
    int32_t NumberText(int id) const;

    PageBar pageBar_;
    std::vector<std::unique_ptr<CColorButton>> buttons_;
    std::vector<std::unique_ptr<CColoredFrame>> frames_;
    std::vector<std::unique_ptr<CBK_Edit>> timeFields_;
    plat::win::ListImageList images_;
    plat::win::HWND tooltip_ = nullptr;
    std::string browseStart_[8];
};

// The open options dialog, or null.
CPathDialog* GetOpenPathDialog();

// Runs the options for one of the commands 33816, 33879, 33880, 32808 (any other
// command opens the folders-and-skins page); locked keeps the page buttons from
// switching pages.
void ShowSystemOptions(int command, int locked);

// The main frame's option commands (the options pages, the MIDI and metronome
// options, the quality and destructive effect dialogs); true when claimed.
bool OptionsCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui);

// Installs the low-latency driver's hooks into the options (open dialog, refresh
// message, buffer backups, track device clamp); start-up calls it.
void InstallOptionsHooks();

// The buffer backups in section "SystemDialog" (defaults from the current settings).
BufferBackups ReadBufferBackups();
void WriteBufferBackups(const BufferBackups& b);

// Device functions other parts call.
void ClampTrackDevices();
void SwapTrackDeviceAssignments();
int GetDeviceResolutionBits();
void SetDeviceResolutionBits(int bits);
void FillMonitoringModeList(plat::win::HWND dialog, int comboId, plat::win::HWND tooltip);
void ShowMonitoringMode(plat::win::HWND dialog, int comboId, plat::win::HWND tooltip);
void SetMonitoringMode(int index);
void FillMonitoringModelList(plat::win::HWND dialog, int comboId, plat::win::HWND tooltip);
void ShowMonitoringModel(plat::win::HWND dialog, int comboId, plat::win::HWND tooltip);

// The program flag words live in the settings record and the engine's copy; options
// change both.
void SetOptionFlag(int word, uint32_t bits, bool on);
uint32_t OptionFlags(int word);
