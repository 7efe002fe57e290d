// The surround panner's settings of a new mix channel: the panner defaults. A
// channel read from a project file takes the file reader's defaults instead
// (SetSurroundPanReaderDefaults), where its panner chunk is missing.
#include "engine/signal/Surround.h"
#include "view/editing/MixDefaults.h"

void InitSurroundPanDefaults(SurroundPanInfo* sp) { InitSurroundPanInfo(sp); }
