// The hook through which worker-thread loops reach the application's crash guard.
#include "engine/base/GuardedCall.h"

GuardedCallHooks& GetGuardedCallHooks() {
    static GuardedCallHooks hooks;
    return hooks;
}
