/*
 * Works out the range the Perpetual Looper runs over and checks that a range leaves it enough
 * room. Both functions measure against the loop in the state's markers, with the same lead-in
 * before it and 1024 frames after it. looperRange may cut its range at the ends of the audio, so
 * its result can still fail checkLooperRange.
 */
#include "operations/LooperRange.h"

#include "document/Localization.h"
#include "processing/PerpetualLooper.h"

namespace varn
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    std::optional<Range> Operations::looperRange (const DocumentState& state, Range selection)
    {
        if (! state.markers.loop)
            return {};
        const auto rate = state.audio.getSampleRate();
        const auto length = state.audio.getLength();
        const auto loop = state.markers.loop->range;
        const auto leadIn = PerpetualLooper::getLeadIn (rate);
        if (selection.getStart() <= loop.getStart() - leadIn && selection.getEnd() >= loop.getEnd() + 1024)
            return selection;

        const auto q = (int64) (0.25 * rate);
        // At 48 kHz the quarter second is 12000 frames, and the end lands 1024 + 120000 frames
        // past the loop, before both are held to the audio.
        const auto start = std::max<int64> (0, loop.getStart() - leadIn - q);
        const auto end = std::min (std::max<int64> (0, length),
                                   std::max (loop.getStart() - leadIn - q, loop.getEnd() + 1024 + (int64) (2.5 * rate)));
        return Range (start, std::max (start, end));
    }

    juce::String Operations::checkLooperRange (const DocumentState& state, Range range)
    {
        // Without a loop there is no complaint, so an empty answer doesn't prove there is one.
        if (! state.markers.loop)
            return {};
        const auto rate = state.audio.getSampleRate();
        const auto loop = state.markers.loop->range;
        const auto leadIn = PerpetualLooper::getLeadIn (rate);
        if (loop.getStart() - range.getStart() >= leadIn && range.getEnd() - loop.getEnd() >= 1024)
            return {};
        return tr ("The Perpetual Looper needs a little audio before the loop ({0} s) and after it. Move the loop further from the ends.",
                   juce::String ((double) leadIn / rate, 2));
    }
}
