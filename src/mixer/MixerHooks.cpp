// The mixer's hook table.
#include "mixer/MixerHooks.h"

MixerHooks& GetMixerHooks() {
    static MixerHooks h;
    return h;
}
