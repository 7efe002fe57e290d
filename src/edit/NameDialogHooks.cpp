// The name dialog hooks of the range and marker lists.
#include "edit/NameDialogHooks.h"

NameDialogHooks& GetNameDialogHooks() {
    static NameDialogHooks h;
    return h;
}
