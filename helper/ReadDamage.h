#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** A reader of compressed audio that can tell when its file holds less than its header
        declares: the stream ended early, or the decoder lost its place and skipped frames.
        The opener asks after copying, so that a damaged file opens at what could be read and
        says so, never at its declared length padded with silence. */
    class ReadDamage
    {
    public:
        virtual ~ReadDamage() = default;

        /** The first frame that could not be decoded because the stream ended, or -1 while
            every frame read so far was there. */
        virtual juce::int64 getReadableEnd() const noexcept = 0;

        /** Frames that came out as silence because the decoder skipped damaged data. */
        virtual juce::int64 getLostFrames() const noexcept          { return 0; }
    };
}
