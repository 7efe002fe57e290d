// A developer view of the MIDI editor's edit control: a fixture object in the piano
// roll and in the drum editor, laid out from the program's skin, written as pictures.
#pragma once

#include <string>

// Writes DIR/gallery-midi-editor.png (piano roll) and DIR/gallery-midi-editor-drums.png; 0 on success.
int RunMidiEditorGallery(const std::string& dir);
