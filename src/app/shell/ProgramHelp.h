// The program's help: its own help pages (string table texts, one per help context)
// shown in a message window of the program.
#pragma once

#include <cstdint>
#include <string>

// Help contexts of the windows that offer help.
constexpr uint32_t kHelpGeneral = 131000, kHelpMixer = 131297, kHelpMatrix = 132022, kHelpTransport = 132626;

// The text of a help context; the general page for a context without a page of its own.
std::string HelpText(uint32_t context);
// Shows the help page of a context (the general page for an unknown one); 1 when shown.
int WinHelp(uint32_t context);
