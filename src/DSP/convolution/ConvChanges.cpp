/*
 * Takes integer snapshots of the convolution parameters, each with its ir string, and later
 * reports what has moved since. Every snapshot function reads through the caller's reader and
 * fills its own part of ConvValues. The checks compare current values with those parts without
 * looking at the taken flags, so the matching snapshot has to come first. CheckConvChanges uses
 * two of them: display for its result, applied for rebuildKernel.
 */
#include "DSP/convolution/ConvChanges.h"

namespace {

// Position in these lists is the index in the stored arrays, so reordering one changes what its
// snapshots mean.
constexpr int32_t kCvPresetIds[11] = {1011, 1010, 1006, 1009, 1008, 1007, 1005, 1015, 1004, 1001, 1014};
constexpr int32_t kCvAppliedIds[9] = {1015, 1005, 1006, 1007, 1009, 1008, 1004, 1011, 1010};
constexpr int32_t kCvDisplayIds[11] = {1002, 1003, 1013, 1006, 1007, 1015, 1005, 1001, 1004, 1009, 1008};

int32_t CvInt(const ConvParamReader& p, int32_t id) { return static_cast<int32_t>(p(id)); }
// The parameter against its stored integer: a fraction differs.
bool CvDiffers(const ConvParamReader& p, int32_t id, int32_t stored) {
    return p(id) != static_cast<float>(stored);
}
int32_t CvDisplayOf(const ConvValues& c, int32_t id) {
    for (int i = 0; i < 11; ++i)
        if (kCvDisplayIds[i] == id) return c.display[i];
    return 0;
}

}  // namespace

void SnapshotPresetValues(ConvValues* c, const ConvParamReader& p, const std::string& ir) {
    for (int i = 0; i < 11; ++i) c->preset[i] = CvInt(p, kCvPresetIds[i]);
    c->presetIr = ir;
    c->presetTaken = true;
}

void SnapshotDisplayValues(ConvValues* c, const ConvParamReader& p, const std::string& ir) {
    for (int i = 0; i < 11; ++i) c->display[i] = CvInt(p, kCvDisplayIds[i]);
    c->displayIr = ir;
    c->displayTaken = true;
}

int32_t SnapshotLength(ConvValues* c, const ConvParamReader& p, const std::string& ir) {
    c->length = CvInt(p, 1007);
    c->lengthIr = ir;
    return c->length;
}

void SnapshotAppliedValues(ConvValues* c, const ConvParamReader& p, const std::string& ir, int32_t presetNumber) {
    for (int i = 0; i < 9; ++i) c->applied[i] = CvInt(p, kCvAppliedIds[i]);
    // Slot 9 follows the nine parameter values and is not a parameter id.
    c->applied[9] = presetNumber;
    c->appliedIr = ir;
    c->appliedTaken = true;
    c->appliedStamp = c->stamp;
}

int32_t IsPresetModified(const ConvValues& c, const ConvParamReader& p, const std::string& ir) {
    if (ir != c.presetIr) return 1;
    for (int i = 0; i < 11; ++i)
        if (CvDiffers(p, kCvPresetIds[i], c.preset[i])) return 1;
    return 0;
}

// Needs the other listed values unchanged and 1009 or 1008 changed; CheckConvChanges leaves those
// two out of its result.
int32_t OnlyDampingChanged(const ConvValues& c, const ConvParamReader& p, const std::string& ir) {
    if (ir != c.displayIr) return 0;
    for (int32_t id : {1006, 1007, 1005, 1015, 1001, 1004})
        if (CvDiffers(p, id, CvDisplayOf(c, id))) return 0;
    return CvDiffers(p, 1009, CvDisplayOf(c, 1009)) || CvDiffers(p, 1008, CvDisplayOf(c, 1008)) ? 1 : 0;
}

int32_t CheckConvChanges(const ConvValues& c, const ConvParamReader& p, const std::string& ir, bool* rebuildKernel) {
    if (rebuildKernel) {
        bool rebuild = ir != c.appliedIr;
        // Only the first seven ids count, so 1011 and 1010 never force a rebuild. Fractions are
        // dropped: 5.4 against a stored 5 is no change here, though CvDiffers reports one.
        for (int i = 0; i < 7 && !rebuild; ++i) rebuild = CvInt(p, kCvAppliedIds[i]) != c.applied[i];
        *rebuildKernel = rebuild;
    }
    if (ir != c.displayIr) return 1;
    for (int32_t id : {1006, 1007, 1015, 1005, 1001, 1002, 1003, 1013})
        if (CvDiffers(p, id, CvDisplayOf(c, id))) return 1;
    return 0;
}
