// Installs the elastic audio editor's callbacks into the stretch engine.
#include "app/wiring/ElasticWiring.h"

#include "DSP/stretch/TempoWizardAnalysis.h"
#include "fxdialogs/elastic/PitchDetection.h"

void InstallElasticEditorHooks() { GetTempoWizardHooks().pitchProgress = PitchDetectionProgress; }
