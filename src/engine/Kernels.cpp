// Kernels: plain paths (SSE paths are added beside them).
#include "engine/Kernels.h"

#include <cpuid.h>

#include <cstring>

namespace {
// Reads the processor's CPUID leaves into a description, derives the feature record from it, and
// provides the memory kernels through memmove and memset. The global record is filled during
// static initialisation, so the static initialisers of another file cannot count on it.
CpuFeatures g_features = [] {
    CpuFeatures f{};
    InitCpuFeatures(&f);
    return f;
}();
}  // namespace

CpuFeatures& GetCpuFeatures() { return g_features; }

void ReadCpuInfo(CpuDescription* d) {
    if (!d) return;
    std::memset(d, 0, sizeof *d);
    unsigned a = 0, b = 0, c = 0, dx = 0;
    if (!__get_cpuid(0, &a, &b, &c, &dx)) return;
    // Leaf 0 spells the vendor name in the order EBX, EDX, ECX. The thirteenth byte keeps its zero
    // and ends the string.
    std::memcpy(d->vendor, &b, 4);
    std::memcpy(d->vendor + 4, &dx, 4);
    std::memcpy(d->vendor + 8, &c, 4);
    if (!__get_cpuid(1, &a, &b, &c, &dx)) return;
    d->leaf1Eax = a;
    d->leaf1Edx = dx;
    // Example: 0x6A5 gives stepping 5, model 10 and family 6.
    d->stepping = a & 0xF;
    d->model = (a >> 4) & 0xF;
    d->family = (a >> 8) & 0xF;
    d->mmx = (dx >> 23) & 1;
    d->sse = (dx >> 25) & 1;
    d->sse2 = (dx >> 26) & 1;
    const char* name = "";
    switch (d->family) {
        case 3: name = "x386"; break;
        case 4: name = "x486"; break;
        case 5: name = "Pentium"; break;
        case 6: name = d->sse ? "Pentium III" : "Pentium II"; break;
        case 15: name = "Pentium 4"; break;
    }
    std::strncpy(d->name, name, 16);
}

void InitCpuFeatures(CpuFeatures* f) {
    if (!f) return;
    CpuDescription d;
    ReadCpuInfo(&d);
    f->mmxPresent = d.mmx;
    f->mmxUsable = d.mmx;
    f->ssePresent = d.sse;
    f->sseUsable = d.sse;
    f->sseStreamingUsable = d.sse;
    f->sse2Present = d.sse2;
}

void FastMemMove(void* target, const void* source, size_t count) { std::memmove(target, source, count); }
void FastMemZero(void* target, size_t count) { std::memset(target, 0, count); }
