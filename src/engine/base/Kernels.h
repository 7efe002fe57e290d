// CPU description and the shared low-level kernels: memory move and fill,
// the two-section equaliser kernel, tiny-float flush, pixel converters,
// 24-bit to float and byte-order swaps.
#pragma once

#include <cstddef>
#include <cstdint>

// The processor's usable and present instruction-set extensions.
struct CpuFeatures {
    uint8_t mmxUsable;
    uint8_t mmxPresent;
    uint8_t sseUsable;
    uint8_t ssePresent;
    uint8_t sseStreamingUsable;
    uint32_t sse2Present;
};

// The processor description (64 bytes, zeroed first).
struct CpuDescription {
    int32_t stepping;
    int32_t model;
    int32_t family;
    uint8_t mmx, sse, sse2, pad;
    uint32_t leaf1Eax;
    uint32_t leaf1Edx;
    char vendor[13];
    char name[17];
    uint8_t reserved[10];
};
static_assert(sizeof(CpuDescription) == 64, "the processor description is 64 bytes");

CpuFeatures& GetCpuFeatures();  // the global record, filled at start-up
void InitCpuFeatures(CpuFeatures* features);
void ReadCpuInfo(CpuDescription* description);

// Copies correctly for any overlap (memmove), fills with zeros (memset).
void FastMemMove(void* target, const void* source, size_t count);
void FastMemZero(void* target, size_t count);

// Sets every value whose magnitude is below 2^-47 (exponent field below 80) to +0.0.
void FlushTinyFloats(float* values, int32_t count);

// The four allpass state words of one channel of an equaliser section.
struct EqChannelState {
    float x1;  // x[n-1]
    float x2;  // x[n-2]
    float y1;  // y[n-1]
    float y2;  // y[n-2]
};

// One equaliser section: input gain, allpass coefficients, output weights and the
// per-channel states. Per channel: x = g * input,
// y = k1*x + k2*x[n-1] + x[n-2] - k2*y[n-1] - k1*y[n-2],
// output = (x + y)*c_plus + (x - y)*c_minus.
struct EqSectionState {
    float g;
    float k1;
    float k2;
    float c_plus;
    float c_minus;
    EqChannelState ch[2];
};

// Runs the first and then the second section over an interleaved buffer in place.
// `channels` (1 or 2) values of each frame are filtered; `step` is the distance
// in values from one frame to the next. With SSE usable, two channels and more
// than two frames both sections run together in one vector; the result is the
// same as the plain path's. The 16-bit variant rounds each output to the nearest
// integer after limiting it to -32768..32767.
void DualSectionFilterFloat(EqSectionState* first, EqSectionState* second, float* buffer, int32_t frames,
                            int32_t channels, int32_t step);
void DualSectionFilter16(EqSectionState* first, EqSectionState* second, int16_t* buffer, int32_t frames,
                         int32_t channels, int32_t step);

// Bottom-up 24-bit rows to top-down 32-bit rows: each word holds the pixel in its
// low three bytes and the following source byte on top (0 where that byte would
// lie past the source image). The source holds `height` rows of `sourceRowBytes`.
void ConvertRgb24ToRgb32(uint8_t* target, const uint8_t* source, int32_t targetRowBytes, int32_t sourceRowBytes,
                         int32_t width, int32_t height, int sseRequest);
// Bottom-up 24-bit rows (B G R) to top-down YUY2 rows (Y0 U Y1 V per pixel pair,
// BT.601 studio range). A last unpaired pixel of an odd width is not converted.
void ConvertRgb24ToYuy2(uint8_t* target, const uint8_t* source, int32_t targetRowBytes, int32_t sourceRowBytes,
                        int32_t width, int32_t height, int sseRequest);

// Packed little-endian signed 24-bit values to floats (scale 2^-23), one per whole
// three bytes; returns the position after the last byte read.
const uint8_t* Int24ToFloat(float* target, const uint8_t* source, int32_t byteCount);

// Reverses the byte order of each value (widths 2, 3, 4 and 8; other widths are
// left as they are). Returns 1, or 0 without touching the buffer when byteCount
// is not valueCount * width.
int32_t SwapSampleBytes(void* buffer, int32_t byteCount, int32_t valueCount, int32_t width);
