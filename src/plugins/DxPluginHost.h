// The DirectX plug-in host of this platform: there is no DirectShow, so the plug-in
// list is empty and says so in the menus; what stays is the host's settings file
// and log, the short display names, the block sizes and the host's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/frame/Menu.h"

struct DxGuid;

struct DxHostSettings {
    std::string settingsFolder;  // the user's settings folder (Windows form, ending in '\')
    int32_t studioBuffer = 4096;  // the render block in frames
    int32_t maxBufferSize = 0;    // option "DirectXMaxBufferSize"
    int32_t startBufferSize = 125;  // option "DirectXStartBufferSize"
    bool floatFormat = true;        // the render sample format
    bool asioMode = false;
    int32_t asioBufferSize = 0;
    int32_t desktopHeight = 768;
};
DxHostSettings& GetDxHostSettings();
// The host's message box (empty: messages are dropped); set by the program's start-up.
extern std::function<void(const std::string&)> g_dxMessage;

// Starts the host once: reads "DxPlugins.ini" and the log setting, logs the start.
int32_t DxHostInit();
int32_t DxHostShutdown();
bool DxHostInitialised();
// "DxPlugins.ini" and "AMLog.txt" in the user's settings folder.
std::string DxPluginsIniPath();
std::string DxLogPath();

// Lookups over the (empty) list: the null class gives 1 ("No Effect").
int32_t FindPluginByClsid(const DxGuid& clsid, int32_t* number);
int32_t GetMaxPluginNumber();
// Appends "No Effect" (checked) and the greyed "Not available on this system".
void BuildPluginMenu(plat::win::HMENU menu);
constexpr int32_t kDxNoEffectId = 34601;

// The log: switching logging on empties the file; off writes nothing (result 1).
int32_t GetDxLogging();
void SetDxLogging(int32_t on);
int32_t DxLog(const std::string& text);
int32_t DxLogInfo(const std::string& text, uint32_t value);
int32_t DxLogResult(bool success);
int32_t DxLogHResult(bool success, uint32_t code);

void ShowDxMessage(const std::string& text, const char* pluginName);
// The short display name of a plug-in: 1 with an out text, else 0.
int32_t ShortenPluginName(const char* name, std::string* out);
int32_t DxBlockFrames();
int32_t DxStartBlockBytes();
int32_t GetImmObjectStart();
void SetImmObjectStart(int32_t on);
