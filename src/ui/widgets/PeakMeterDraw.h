// Small level meters painted straight onto a window: a vertical peak meter
// (green, yellow and red zones with a peak-hold mark), a centre-zero bar and a
// gain bar with four remembered slots, plus the block peak measurements they are
// fed with. The audio path measures with kMeterStoreOnly and the dialogs read the
// two program-wide levels later.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/windows/Window.h"

namespace ui {

struct MeterBox {
    int32_t right = 0;  // x of the meter's right edge in client coordinates; 0 = meter off
    int32_t bottom = 0;
    float peakHold = -100.0f;  // dB; only raised by the drawing, reset by the owner
    int32_t width = 0;         // 0 means 10
    int32_t height = 0;        // 0 means 100
};

constexpr int32_t kMeterClampZero = 0x1;   // clamp at 0 dB and draw the red zone
constexpr int32_t kMeterStoreOnly = 0x10;  // measure and store, draw nothing
constexpr int32_t kMeterInput = 0x20;      // the input level (else the output level)
constexpr int32_t kMeterRedraw = 0x80;     // redraw from the stored value

// The last measured levels (dB, initially -100), written by the audio path.
extern std::atomic<float> g_lastInputPeakDb;
extern std::atomic<float> g_lastOutputPeakDb;

int16_t MaxAbsSample16(const int16_t* samples, int32_t n);
float MaxAbsFloat(const float* samples, int32_t n);
void UpdatePeakMeterFromSamples(plat::win::HWND wnd, MeterBox* box, const int16_t* samples, int32_t n,
                                int32_t flags);
void UpdatePeakMeterFromFloats(plat::win::HWND wnd, MeterBox* box, const float* samples, int32_t n, int32_t flags);
float PeakDbOfBuffers(const float* samples, int32_t n, int32_t flags, float scale, int32_t count, float** buffers);
int UpdatePeakMeterFromBuffers(plat::win::HWND wnd, MeterBox* box, const float* samples, int32_t n, int32_t flags,
                               float scale, int32_t count, float** buffers);
void SetMeterBoxLevel(MeterBox* box, const float* samples, int32_t n, int32_t flags, float scale, int32_t count,
                      float** buffers);
float UpdatePeakMeterFromValue(plat::win::HWND wnd, MeterBox* box, float peak, int32_t flags);
void DrawPeakMeter(plat::win::HWND wnd, MeterBox* box, float levelDb, int32_t flags, bool redZoneAtZero);
void DrawMeterBar(plat::win::HWND wnd, MeterBox* box, float value, int32_t flags);
int32_t DrawGainBar(plat::win::HWND wnd, MeterBox* box, float value, int32_t slot, int32_t left, int32_t right,
                    int32_t unused, int32_t flags);

// The painting itself on a device context (the window functions above get the
// window's DC and call these).
void PaintPeakMeter(plat::gfx::HDC dc, MeterBox* box, float levelDb, int32_t flags, bool redZoneAtZero);
void PaintMeterBar(plat::gfx::HDC dc, const MeterBox* box, float value);
void PaintGainBar(plat::gfx::HDC dc, const MeterBox* box, float value, int32_t left, int32_t right);

}  // namespace ui
