// The name dialog hooks of the range and marker lists.
#include "edit/markers/NameDialogHooks.h"

NameDialogHooks& GetNameDialogHooks() {
    static NameDialogHooks h;
    return h;
}
