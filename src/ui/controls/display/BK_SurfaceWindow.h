// The control library's rich tooltip: a borderless top-most popup showing a short
// marked-up text in up to three coloured bands (header, body, footer) inside an
// outer border, optionally rounded and with a balloon stem at the cursor. Text
// links and image links post their action to the owner when clicked; styles,
// links, fonts and static images come from sections of the surface file
// (bitmaps/default/surface.ini in the program folder). A table of tips, one per
// tool with its own text, style and tool rectangle; one is shown at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

constexpr UINT kMsgTipLinkClicked = 36901;  // WM_APP + 4133: wParam action flag, lParam action
constexpr uintptr_t kTipPollTimer = 739314;

class CBK_SurfaceWindow : public plat::win::WindowHook {
public:
    // State flags.
    static constexpr uint32_t kVisible = 0x02, kPoll = 0x04, kNoShrink = 0x08, kAbove = 0x10, kSingleLine = 0x20,
                              kMultiLine = 0x40;
    // Band selectors of the setters.
    static constexpr int kHeader = 1, kBody = 2, kFooter = 4, kAllBands = 8, kOuter = 16;

    struct Band {
        COLORREF background = 0, text = 0;
        int height = 0, lines = 0, alignment = 6;
        COLORREF borderColor = 0;
        int borderWidth = 0;
        RECT spacing{3, 3, 3, 3};
        int ExtraWidth() const { return spacing.left + spacing.right + 2 * borderWidth; }
        int ExtraHeight() const { return spacing.top + spacing.bottom + 2 * borderWidth; }
    };
    struct Link {
        RECT rect{};
        int kind = 0;  // 0 text link, 1 image link
        CBK_DIB over, pressed, plain;
        std::string label;
        COLORREF plainColor = plat::gfx::RGB(40, 40, 200), overColor = plat::gfx::RGB(100, 100, 100),
                 pressedColor = plat::gfx::RGB(50, 50, 50);
        int capLeft = -1, capRight = -1;
        int actionFlag = 0;
        std::string action;
        int font = 0;
        int state = 1;  // 1 plain, 2 mouse-over, 3 pressed
    };
    struct Static {
        CBK_DIB image;
        int band = 8;
        int x = -1, y = -1;
        int alignment = 4;
        int hLeft = -1, hRight = -1, vTop = -1, vBottom = -1;
    };
    struct Line {
        int width = 0, height = 0;
    };
    struct Tip {
        RECT tool{};
        int id = 0;
        std::string text;  // display text: links replaced by 255 (text) and 254 (image)
        std::vector<Line> lines;
        std::vector<std::shared_ptr<Link>> links;
        int shape = 0;  // 1 rounded, 2 stem
        COLORREF borderColor = 0;
        int borderWidth = 2;
        RECT spacing{3, 3, 3, 3};
        Band bands[3];
        std::vector<std::shared_ptr<Static>> statics;
        int forcedWidth = -1;
        Tip();
    };

    CBK_SurfaceWindow();
    ~CBK_SurfaceWindow() override;

    virtual int CreateTipWindow(HWND owner, UINT classStyle, const char* styleSection);
    virtual int ShowTip(int id, const POINT* point, uint32_t flags);
    virtual bool ShowTipText(const char* text, POINT point, uint32_t flags);
    virtual void QueryFreeTipHold(int* result, int x, int y, CBK_SurfaceWindow* self, uint32_t cookie, int);
    virtual int QueryTipUnderCursor(int* result, HWND under);
    virtual bool CanShowTip(int);
    virtual void GetCaptionColors(COLORREF* first, COLORREF* second);

    int AddTip(const char* text, const RECT* rect);
    int SetTipText(const char* text, int id, const RECT* rect);
    void HideTip();
    void SetPollPeriod(int ms) { pollPeriod_ = ms; }
    void SetBandAlignment(int which, int value, int id);
    void SetBorder(int which, COLORREF color, int width, int id);
    void SetSpacing(int which, int left, int top, int right, int bottom, int id);
    void ApplyStyleSection(const char* section, const char* file = nullptr);

    uint32_t Flags() const { return flags_; }
    int CurrentTip() const { return current_; }
    Tip* FindTip(int id);
    POINT TextInset() const { return inset_; }
    const std::string& SurfaceFile() const { return surfaceFile_; }
    void SetSurfaceFile(const std::string& path) { surfaceFile_ = path; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    struct FontEntry {
        std::string name;
        plat::gfx::HFONT font = nullptr;
    };
    void Parse(Tip& tip, const char* text);
    void ApplyStyleTo(Tip& tip, const std::string& section, const std::string& file);
    std::shared_ptr<Link> MakeLink(int kind, const std::string& section, const std::string& label);
    void AddStatic(Tip& tip, const std::string& section);
    int FontFromSection(const std::string& section);
    plat::gfx::HFONT FontOf(int index) const;
    void Layout();
    void Measure(Tip& tip, plat::gfx::HDC dc);
    int LinkWidth(const Link& link, plat::gfx::HDC dc) const;
    int LinkHeight(const Link& link) const;
    const Band& BandOfLine(const Tip& tip, int line) const;
    void EraseBackground(plat::gfx::HDC dc);
    void Paint();
    void MouseAt(POINT pt, bool down);
    void OnPoll();
    void StartPoll();
    void StopPoll();
    int TextHeight() const;

    uint32_t flags_ = 0;
    HWND owner_ = nullptr;
    std::vector<std::unique_ptr<Tip>> tips_;
    int current_ = 0;
    uint32_t cookie_ = 0;
    int pollPeriod_ = 600;
    bool pollRunning_ = false;
    std::vector<FontEntry> fonts_;
    Tip template_;
    POINT inset_{};
    bool buttonDown_ = false;
    std::string surfaceFile_;
    // The texts posted with link clicks stay alive until the window goes.
    std::deque<std::string> postedTexts_;
};
