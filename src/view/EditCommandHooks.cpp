// The services of later subsystems that the editing commands call.
#include "view/EditCommandHooks.h"

EditCommandHooks& GetEditCommandHooks() {
    static EditCommandHooks hooks;
    return hooks;
}
