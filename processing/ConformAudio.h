#pragma once

#include "document/Document.h"
#include "document/Progress.h"

#include <functional>
#include <optional>

namespace varn
{
    class ScratchSpace;

    /** The audio at sampleRate with numChannels channels, ready to be spliced into a document:
        resampled to exactly Resampler::convertLength frames when the rates differ (progress
        0 to 0.8), then converted with convertChannels when the channel counts differ (progress
        0.8 to 1). A copy when both already match. Nothing with an error text on a converter
        or scratch failure, nothing with an empty text on a cancel. */
    std::optional<EditList> conformAudio (const EditList& audio, double sampleRate, int numChannels,
                                          ScratchSpace& scratch, const ProgressCallback& progress,
                                          juce::String& error);

    /** convertChannels in the form a document's paste takes (Document::channelConverter),
        for the application to set when it attaches a document. */
    Document::ChannelConverter pasteChannelConverter();
}
