/*
 * Looks for the loudest sample in a range over the given sources and, when it is above full scale,
 * words a warning with the peak in dBFS. No sources means the main audio.
 */
#include "assistant/AnswerNotes.h"

#include "document/Document.h"
#include "document/Localization.h"
#include "processing/AudioTools.h"

#include <cmath>

namespace varn
{
    juce::String AnswerNotes::describeOverFullScale (const DocumentState& state, juce::Range<juce::int64> range,
                                                     const std::vector<int>& sources, const ProgressCallback& progress)
    {
        float loudest = 0.0f;
        for (const auto source : sources.empty() ? std::vector<int> { 0 } : sources)
        {
            const auto* audio = Document::getTranscriptAudio (state, source);
            if (audio == nullptr)
                continue;
            const auto within = range.getIntersectionWith ({ 0, audio->getLength() });
            if (within.isEmpty())
                continue;
            const auto peak = AudioTools::findPeak (*audio, within, progress);
            // No peak ends the whole note, as a partly searched range could give too low a figure.
            if (! peak)
                return {};
            loudest = std::max (loudest, std::abs (peak->sampleValue));
        }
        if (loudest <= 1.0f)
            return {};
        const auto decibels = 20.0 * std::log10 ((double) loudest);
        // At least 0.1, so a peak of 1.001, about 0.009 dB over, isn't shown as +0.0.
        return tr ("Peaks now reach +{0} dBFS and will clip in a fixed-point file; \"louder without clipping\" keeps them under 0 dB.",
                   juce::String (std::max (decibels, 0.1), 1));
    }
}
