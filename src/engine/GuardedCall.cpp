// The hook through which worker-thread loops reach the application's crash guard.
#include "engine/GuardedCall.h"

GuardedCallHooks& GetGuardedCallHooks() {
    static GuardedCallHooks hooks;
    return hooks;
}
