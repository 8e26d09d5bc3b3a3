#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <functional>
#include <optional>

namespace varn
{
    class ScratchSpace;

    /** The audio with numChannels channels: a copy when the count already matches; from
        mono, the channel on every output; to stereo, the fold-down by the source's speaker
        names (channelNames, empty for none); to mono, the average; otherwise the first
        channels kept and any extra output channels silent. New audio goes to scratch space.
        Nothing on a scratch failure or a cancel. */
    std::optional<EditList> convertChannels (const EditList& audio, int numChannels, ScratchSpace& scratch,
                                             const ProgressCallback& progress,
                                             const juce::StringArray& channelNames);
}
