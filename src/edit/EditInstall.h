// Installs object editing, the project length and the change notifications into the
// hooks through which the lower layers reach them.
#pragma once

void InstallObjectEditing();
