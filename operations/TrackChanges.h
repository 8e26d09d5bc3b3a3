#pragma once

#include "document/TrackMixer.h"
#include "operations/Change.h"

#include <map>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** Changes of the document's tracks and channel count, from the menu and scripts alike. */
    namespace Operations
    {
        /** The tracks mixed (at the mixer's settings) into the first of them. */
        Change combineTracks (std::vector<int> sources, std::map<int, TrackControls> mixer, ScratchSpace& scratch,
                              const juce::String& name);

        /** The whole mix (tracks and the mixer included, when they change anything) as the new
            main audio of that many channels; keep >= 0 keeps that one channel alone. */
        Change convertChannelCount (int channels, int keep, std::map<int, TrackControls> mixer, ScratchSpace& scratch,
                                    const juce::String& name, const juce::String& scriptLine);
    }
}
