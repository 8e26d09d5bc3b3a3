/*
 * Makes, writes, reads back and compares float audio for the audio-file tests. Audio from noise24
 * goes to disk through writeFile and comes back through readFile, or through readState when a
 * document was opened from it; sameAudio then compares the two.
 */
#pragma once

#include "AudioTestSupport.h"
#include "audio/AudioFileIO.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn::test
{
    /** Noise held to the 24-bit grid, so that it survives a 24-bit file exactly. */
    inline juce::AudioBuffer<float> noise24 (int channels, int frames, int seed = 1)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, frames);

        /* The integers run from -4194304 to 4194303, so the samples lie between -0.5 and just
           under 0.5 in steps of 1/8388608, one step of a 24-bit sample. */
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, (float) (random.nextInt (1 << 23) - (1 << 22)) / 8388608.0f);

        return b;
    }

    /** A file written with the class library's own writer for its extension. */
    inline bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits,
                           const juce::StringPairArray& metadata = {})
    {
        AudioFileIO io;
        auto* format = io.findFormatForFileExtension (file.getFileExtension());
        /* FileOutputStream appends to a file that exists, so the old one has to go first. */
        file.deleteFile();
        auto out = std::make_unique<juce::FileOutputStream> (file);

        if (format == nullptr || ! out->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), rate, (unsigned int) audio.getNumChannels(),
                                                                                  bits, metadata, 0));
        if (writer == nullptr)
            return false;

        /* The writer owns the stream now; without the release it would be deleted twice. Its
           destructor finishes the file on return. */
        out.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Every frame of a file, through the readers of the audio-file reader. */
    inline juce::AudioBuffer<float> readFile (const juce::File& file, double* rate = nullptr,
                                              juce::StringPairArray* metadata = nullptr)
    {
        AudioFileIO io;
        std::unique_ptr<juce::AudioFormatReader> reader (io.createReaderFor (file));

        /* A file that can't be read gives an empty buffer. */
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);

        if (rate != nullptr)
            *rate = reader->sampleRate;

        if (metadata != nullptr)
            *metadata = reader->metadataValues;

        return b;
    }

    /* The whole audio of a state, read through its edit list rather than from the file. */
    inline juce::AudioBuffer<float> readState (const DocumentState& state)
    {
        juce::AudioBuffer<float> b (state.audio.getNumChannels(), (int) state.audio.getLength());
        state.audio.read (b, 0, 0, b.getNumSamples());
        return b;
    }

    /* Bit for bit, with no tolerance: even 0.0 and -0.0 count as different. */
    inline bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
}
