// The hook register's view of the audio-format dialogs' table (see HookRegister.cpp).
#include "app/dialogs/AudioFormatDialogs.h"

bool BroadcastManagerModelComposeUsidSet() { return static_cast<bool>(GetBroadcastManagerModel().composeUsid); }
