#pragma once

#include "document/AudioPatch.h"
#include "document/Progress.h"

#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** Editing tools that read a document's audio and write new scratch audio but are not
        processes: the loudest sample of a range, mixing the clipboard in, and crossfading
        a loop's seams. They keep no state. */
    class AudioTools
    {
    public:
        struct PeakInfo
        {
            juce::int64 samplePosition = 0;
            int channel = 0;
            float sampleValue = 0.0f;       // signed, full scale +-1
            float rmsDecibels = -144.0f;    // the whole range over all channels
        };

        struct LoopCrossfade
        {
            double lengthMs = 10.0;
            bool endIntoStart = true;   // the loop's end sounds like the audio before its start
            bool startFromEnd = false;  // the loop's start sounds like the audio after its end
            bool equalPower = false;    // equal-power gains for unlike sounds; else straight
        };

        //==============================================================================
        /** The loudest sample (earliest, then lowest channel, among equals) and the RMS of
            the range; nothing for an empty range or a cancel. */
        static std::optional<PeakInfo> findPeak (const EditList& audio, juce::Range<juce::int64> range,
                                                 const ProgressCallback& progress);

        /** The audio from position on, over the clipboard's length (up to the audio's end),
            replaced by audio x (1 - level) + clipboard x level. */
        static std::optional<AudioPatch> mix (const EditList& audio, juce::int64 position, const EditList& clipboard,
                                              float level, ScratchSpace& scratch, juce::String& error);

        /** One or two patches that crossfade the loop's ends with the audio just outside it,
            the end-into-start one first. */
        static std::optional<std::vector<AudioPatch>> crossfadeLoop (const EditList& audio, juce::Range<juce::int64> loop,
                                                                     const LoopCrossfade& settings, ScratchSpace& scratch,
                                                                     juce::String& error);
    };
}
