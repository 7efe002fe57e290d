// Effect kinds: the numbers that name the steps of a track's or an object's
// signal path (and the kinds of effect of the master chain), their names and
// labels, the default effect orders and the FX insert place of a stored order.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Identifier name of a kind as effect order files hold it ("" when none); only
// the low 8 bits of the kind count.
const char* GetEffectKindName(int32_t kind);
// The label lists show ("???" when none); shortForm gives the narrow form.
const char* GetEffectKindLabel(int32_t kind, bool shortForm);
// Short name of an effect id for narrow displays ("" when none). The offline
// processing's short name of an offline effect type is the form that writes into a
// buffer.
const char* GetEffectShortName(int32_t effectId);
// 1 for the kinds that are always in the signal path (71 to 75 and 200).
int IsFixedEffectKind(int32_t kind);
// The kind of a master-section wrapper id, of an ordinary effect id; 0 for none.
int32_t GetMasterWrapperKind(int32_t effectId);
int32_t GetEffectIdKind(int32_t effectId);

// Default orders, first kind first (the rest of the 20 bytes are 0).
extern const uint8_t kNewTrackEffectOrder[12];
extern const uint8_t kUnorderedTrackEffectOrder[12];  // a project file track without a stored order
extern const uint8_t kObjectEffectOrder[9];           // new objects and objects of files without one
extern const uint8_t kMasterEffectOrder[14];          // the kinds master order files may name
extern const uint8_t kConvertedMasterEffectOrder[11];

// Puts the FX insert kind (200) right after the pan (75), or at the end without a
// pan, unless the order holds it already or is full.
void EnsureFxInsertInOrder(SampleInfo* track);
// The same on an order of 20 bytes.
void EnsureFxInsertInOrder(uint8_t (&order)[20]);
