/*
 * Keeps up to two dither objects in slots that belong to the caller, one per channel; a null slot
 * pointer leaves that channel out.
 */
#include "media/ExportDithers.h"

#include "audio/kernels/PowrDitherObject.h"
#include "audio/kernels/Dither.h"
#include "platform/dsp/Rand.h"

void CreateExportDithers(int32_t bits, int32_t sampleRate, CPOWrDither** channel0, CPOWrDither** channel1) {
    const int32_t mode = DitherMode.load();
    // Other modes leave the slots untouched, including an object made earlier.
    if (mode < 4 || mode > 6) return;
    for (CPOWrDither** slot : {channel0, channel1}) {
        if (!slot) continue;
        // An object already in the slot is kept and configured again.
        if (!*slot) *slot = new CPOWrDitherObject(plat::dsp::CRand());
        auto* object = static_cast<CPOWrDitherObject*>(*slot);
        if (object->Setup(bits, mode - 3, sampleRate) != 0) {
            delete object;
            *slot = nullptr;
            continue;
        }
        object->Reset();
    }
}

void FreeExportDithers(CPOWrDither** channel0, CPOWrDither** channel1) {
    for (CPOWrDither** slot : {channel0, channel1}) {
        if (!slot || !*slot) continue;
        delete *slot;
        *slot = nullptr;
    }
}
