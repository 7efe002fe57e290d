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

// Copies correctly for any overlap.
void FastMemMove(void* target, const void* source, size_t count);
void FastMemZero(void* target, size_t count);
