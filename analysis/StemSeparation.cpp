/*
 * Splits a range of audio into stems by way of files: the range is written as a WAV, Demucs
 * separates it, and its output is read back in the source's format. The rest is then computed from
 * the original audio, not from the converted copy. The steps run in order, and the first to fail
 * ends the run with no result. They share one progress scale: conversion to 0.05, separation to
 * 0.6, reading to 0.9 and the rest to 1.
 */
#include "analysis/StemSeparation.h"

#include "analysis/Demucs.h"
#include "analysis/WeightedSum.h"
#include "document/FloatWavWriter.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "processing/Resampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    namespace
    {
        constexpr double demucsRate = 44100.0;
        constexpr int blockFrames = 65536;

        int stemRank (const juce::String& name)
        {
            static const juce::StringArray order { "vocals", "drums", "bass", "guitar", "piano", "other", "no_vocals" };
            const auto index = order.indexOf (name);
            // Unlisted names share rank 7, behind "no_vocals".
            return index >= 0 ? index : order.size();
        }

        /** The audio as the 44.1 kHz two-channel float WAV that Demucs reads. */
        bool writeInput (const EditList& audio, const juce::File& file, juce::String& error)
        {
            // Set in advance so that every early return carries the message; only a complete file
            // clears it.
            error = tr ("Varn couldn't write a temporary file for Demucs.");
            auto stream = file.createOutputStream();
            if (stream == nullptr)
                return false;
            std::unique_ptr<juce::AudioFormatWriter> writer (FloatWavWriter::create (stream.get(), demucsRate, 2, 32, {}));
            if (writer == nullptr)
                return false;
            // The writer owns the stream from here on. Releasing it only after the null check lets
            // the pointer still free the stream when no writer was made.
            stream.release();

            juce::AudioBuffer<float> block (audio.getNumChannels(), blockFrames), both (2, blockFrames);
            for (juce::int64 at = 0; at < audio.getLength(); at += blockFrames)
            {
                // The last block may be short: 100000 frames are written as 65536 and 34464.
                const auto frames = (int) std::min<juce::int64> (blockFrames, audio.getLength() - at);
                audio.read (block, 0, at, frames);
                // Mono has only channel 0, which goes to both sides; stereo channels keep their
                // places.
                for (int c = 0; c < 2; ++c)
                    both.copyFrom (c, 0, block, std::min (c, block.getNumChannels() - 1), 0, frames);
                if (! writer->writeFromAudioSampleBuffer (both, 0, frames))
                    return false;
            }
            // Flushing reports a failed write, such as on a full disk, while it can still be
            // returned as an error.
            if (! writer->flush())
                return false;
            // Destroying the writer closes the file before Demucs opens it.
            writer.reset();
            error.clear();
            return true;
        }
    }

    juce::String StemSeparation::getDisplayName (const juce::String& stem)
    {
        if (stem == "no_vocals")
            return "No Vocals";
        return stem.substring (0, 1).toUpperCase() + stem.substring (1);
    }

    std::optional<StemSeparation> StemSeparation::run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                                       const juce::String& model, const juce::String& stem, ScratchSpace& scratch,
                                                       const ProgressCallback& progress, juce::String& error)
    {
        const auto channels = audio.getNumChannels();
        const auto rate = audio.getSampleRate();
        if (channels > 2 || channels < 1)
        {
            error = tr ("Separation works on mono and stereo audio.");
            return {};
        }
        // A range reaching past the audio is cut to it; one wholly outside ends up empty and is
        // refused below.
        const auto start = std::max<juce::int64> (0, range.getStart());
        const auto end = std::min (audio.getLength(), range.getEnd());
        if (end <= start)
        {
            error = tr ("There's no audio to process.");
            return {};
        }
        const auto length = end - start;

        // The random name keeps runs that share a scratch folder apart.
        const auto folder = scratch.getFolder().getChildFile ("demucs-" + juce::String::toHexString ((juce::int64) juce::Random::getSystemRandom().nextInt64()));
        struct Remove
        {
            juce::File folder;
            // Runs on every way out, including failures and cancels. The guard exists before the
            // folder is created, so a failed creation is cleaned up too.
            ~Remove() { folder.deleteRecursively(); }
        } removeAtEnd { folder };
        if (! folder.createDirectory())
        {
            error = tr ("Varn couldn't write a temporary file for Demucs.");
            return {};
        }

        // The extract starts at 0, so the conversion below takes { 0, length }, while the rest
        // still needs `start` within the full audio.
        auto input = audio.extract ({ start, end });
        // Audio already at 44.1 kHz skips the conversion and its loss.
        if (! juce::approximatelyEqual (rate, demucsRate))
        {
            auto converted = Resampler::render (input, { 0, length }, demucsRate, Resampler::convertLength (length, rate, demucsRate),
                                                scratch, progressSlice (progress, 0.0, 0.05), error);
            if (! converted)
                return {};
            input = std::move (*converted);
        }

        const auto inputFile = folder.getChildFile ("input.wav");
        if (! writeInput (input, inputFile, error))
            return {};

        const auto files = demucs.separate (inputFile, folder, model, stem, progressSlice (progress, 0.05, 0.55), error);
        if (files.isEmpty())
            return {};

        StemSeparation result;
        for (int i = 0; i < files.size(); ++i)
        {
            // Four files get 0.075 each, starting at 0.6, 0.675, 0.75 and 0.825.
            const auto span = 0.3 / files.size();
            // The source's length is passed, not the converted one, so that rounding in the two
            // rate conversions can't leave a stem a few frames off the range it is subtracted
            // from.
            auto read = readAudioFileAs (files[i], channels, rate, length, scratch, progressSlice (progress, 0.6 + span * i, span), error);
            if (! read)
                return {};
            result.stems.push_back ({ files[i].getFileNameWithoutExtension(), std::move (*read) });
        }
        // Stable, so that unlisted names, which rank equal, keep the order Demucs gave them.
        std::stable_sort (result.stems.begin(), result.stems.end(),
                          [] (const Stem& a, const Stem& b) { return stemRank (a.name) < stemRank (b.name); });

        std::vector<const EditList*> parts;
        // These pointers lead into the vector, so they are taken only once it has been filled and
        // sorted; adding a stem later could leave them dangling.
        for (auto& s : result.stems)
            parts.push_back (&s.audio);
        // The gain of -1 subtracts the stems: a source sample of 0.5 with stems of 0.3 and 0.1
        // leaves 0.1. What conversion and separation lose or add ends up in the rest, so the sum
        // still matches the source.
        auto rest = sumInto (&audio, parts, -1.0f, start, length, channels, rate, scratch, progressSlice (progress, 0.9, 0.1), error);
        if (! rest)
            return {};
        result.rest = std::move (*rest);
        return result;
    }
}
