#pragma once

#include "document/FileSettings.h"
#include "document/MarkerList.h"

namespace varn
{
    /** What the record window hands over with a finished recording. A plain value. */
    struct RecordingDestination
    {
        bool intoCurrentDocument = false;   // insert at the front document's selection when it fits
        juce::File file;                    // save the recording there first; empty for none
        FileSettings settings;              // its format name and bit depth are used
        MarkerList markers;                 // dropped while recording
    };
}
