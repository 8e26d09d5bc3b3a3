/*
 * Puts the loudest sample of a range into words for the user, and reads the peak of a whole
 * EditList from its waveform summary. The first searches the audio and can be cancelled; the
 * second asks for a single column per channel and gives no answer while one of them is not valid.
 */
#include "analysis/AudioReadings.h"

#include "document/Localization.h"
#include "processing/AudioTools.h"
#include "processing/WaveformSummary.h"

namespace varn
{
    std::optional<AudioReadings::Peak> AudioReadings::findPeak (const DocumentState& state, juce::Range<juce::int64> range,
                                                                bool wholeDocument, TimeUnit unit, const ProgressCallback& progress)
    {
        const auto found = AudioTools::findPeak (state.audio, range, progress);
        if (! found)
            return {};
        const auto position = found->samplePosition;
        const auto magnitude = std::abs ((double) found->sampleValue);
        const auto time = TimeFormat::toString (position, state.audio.getSampleRate(), unit);
        const auto value = juce::String ((double) found->sampleValue, 4);
        const auto percent = juce::String (magnitude * 100.0, 1);
        // Silence has no logarithm, so it reads as -144, which is also the floor. A sample of -0.5
        // is told as -0.5000, 50.0% and -6.02 dBFS.
        const auto dbfs = juce::String (magnitude > 0.0 ? std::max (-144.0, 20.0 * std::log10 (magnitude)) : -144.0, 2);
        // The channel is named only when there are at least two, which shifts the numbers of the
        // places after it.
        auto message = state.audio.getNumChannels() < 2
                           ? tr ("The loudest sample is at {0}: {1} ({2}% of full scale, {3} dBFS).", time, value, percent, dbfs)
                           : tr ("The loudest sample is at {0}, in {1}: {2} ({3}% of full scale, {4} dBFS).", time,
                                 state.getChannelName (found->channel), value, percent, dbfs);
        const auto rms = juce::String ((double) found->rmsDecibels, 2);
        message << "\n\n" << (wholeDocument ? tr ("The RMS level of the document is {0} dB.", rms)
                                            : tr ("The RMS level of the selection is {0} dB.", rms));
        return Peak { position, message };
    }

    std::optional<float> AudioReadings::overviewPeak (const EditList& audio)
    {
        WaveformSummary::Columns columns;
        WaveformSummary::compute (audio, 0.0, (double) audio.getLength(), 1, columns);
        if (columns.empty())
            return {};
        auto largest = 0.0f;
        for (auto& channel : columns)
        {
            // One unfinished channel voids the whole reading, since the peak may lie in it.
            if (channel.empty() || ! channel[0].valid)
                return {};
            // A min of -0.8 and a max of 0.6 give 0.8.
            largest = std::max ({ largest, std::abs (channel[0].min), std::abs (channel[0].max) });
        }
        return largest;
    }
}
