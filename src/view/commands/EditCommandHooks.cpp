// The services of later subsystems that the editing commands call.
#include "view/commands/EditCommandHooks.h"

EditCommandHooks& GetEditCommandHooks() {
    static EditCommandHooks hooks;
    return hooks;
}
