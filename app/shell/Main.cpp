#include "app/shell/VarnApplication.h"

// The runner creates the application, which first asks whether this process is a scan worker.
START_JUCE_APPLICATION (varn::VarnApplication)
