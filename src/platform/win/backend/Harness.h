// A test harness for windows: a fresh headless window system on a virtual
// clock, input through the real input path (hit testing, capture, double
// clicks), pumping, painting, snapshots and pixel reads, a message spy, and
// scripted answers for modal windows (message boxes, requesters, dialogs).
// One harness at a time, on the thread that runs the test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Surface.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/windows/Window.h"

namespace plat::win {

class Harness {
public:
    enum Mods : uint32_t { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4, kRightShift = 8 };

    explicit Harness(SIZE screen = SIZE{1024, 768}, uint32_t startTime = 1000);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    VirtualClock& Clock() { return *clock_; }

    // Mouse at screen points; the modifier keys are held around the action.
    void MouseMove(POINT screen, uint32_t mods = kNone);
    void MouseDown(POINT screen, int button = 0, uint32_t mods = kNone);
    void MouseUp(POINT screen, int button = 0, uint32_t mods = kNone);
    void Click(POINT screen, int button = 0, uint32_t mods = kNone);
    void DoubleClick(POINT screen, int button = 0, uint32_t mods = kNone);
    void Wheel(POINT screen, int notches, uint32_t mods = kNone);
    // A client point of a window, or its client centre, in screen coordinates.
    POINT At(HWND hwnd, int32_t x, int32_t y) const;
    POINT Centre(HWND hwnd) const;

    // Keys (typed characters follow a US layout) and text (1252 characters).
    void KeyDown(UINT vk, uint32_t mods = kNone, bool repeat = false);
    void KeyUp(UINT vk, uint32_t mods = kNone);
    void Key(UINT vk, uint32_t mods = kNone);
    void Text(const std::string& text);

    // Moves the virtual clock forward, stopping at every timer that falls due
    // and pumping there, so a 30 ms timer fires 3 times in Advance(100).
    void Advance(uint32_t ms);
    // Retrieves, translates and dispatches messages until none is left; never waits.
    int Pump();
    // Pumps, which paints every invalid window.
    void Paint() { Pump(); }

    gfx::Surface Snapshot(HWND hwnd, bool clientOnly = true) const;
    bool SavePng(HWND hwnd, const std::string& path, bool clientOnly = true) const;
    COLORREF Pixel(HWND hwnd, int32_t x, int32_t y) const;  // client coordinates

    // Message spy: records messages delivered to the watched windows (all
    // windows when none is watched) after Spy is called.
    void Spy(HWND hwnd = nullptr);
    void StopSpy();
    const std::vector<MessageRecord>& Log() const { return log_; }
    std::vector<MessageRecord> Log(UINT message) const;
    void ClearLog() { log_.clear(); }

    // Modal windows: whenever one runs out of messages it takes the next answer.
    // Without an answer it gets Enter (its default button) and is counted.
    void AnswerModal(int controlId);  // clicks that control with the mouse
    void AnswerModalKey(UINT vk);
    void AnswerModalWith(std::function<void(HWND)> action);
    // Scripted answers of the common dialogs: a name (or path) put into the file
    // dialog's name field, a path into the folder browser's path field, a colour
    // into the colour chooser's fields; each then clicks OK.
    void AnswerFileDialog(const std::string& name);
    void AnswerFolderBrowser(const std::string& path);
    void AnswerColorDialog(COLORREF color);
    // Sets a control's text and clicks a button of the modal window (scripts).
    void AnswerWithText(int editId, const std::string& text, int buttonId);
    struct ModalRecord {
        HWND hwnd;
        std::string title;
        std::string text;  // the texts of its static controls, joined by "\n"
    };
    const std::vector<ModalRecord>& Modals() const { return modals_; }
    int UnansweredModals() const { return unanswered_; }
    // The id of the dialog resource a dialog window was made from: the template
    // whose caption and every numbered control the window has (the caption counts
    // first, then the most controls); 0 when no template fits.
    static int DialogTemplateId(HWND dialog);

private:
    void PressMods(uint32_t mods, bool down);
    void OnModalIdle(HWND hwnd);

    std::unique_ptr<VirtualClock> clock_;
    std::vector<MessageRecord> log_;
    std::vector<HWND> watched_;
    bool spying_ = false;
    std::vector<std::function<void(HWND)>> answers_;
    std::vector<ModalRecord> modals_;
    int unanswered_ = 0;
    HWND lastModal_ = nullptr;
    int idleCallsForModal_ = 0;
};

}  // namespace plat::win
