// The reverb dialogs' hook table.
#include "fxdialogs/reverb/ReverbHooks.h"

ReverbDialogHooks& GetReverbDialogHooks() {
    static ReverbDialogHooks hooks;
    return hooks;
}
