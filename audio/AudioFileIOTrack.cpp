/*
 * Opens a file and converts it to a document's sample rate for use as a track, keeping mono and
 * stereo as they are and giving wider files the document's channel count.
 */
#include "audio/AudioFileIO.h"

#include "processing/ConformAudio.h"

namespace varn
{
    std::optional<EditList> AudioFileIO::openAsTrack (const juce::File& file, double sampleRate, int documentChannels,
                                                      ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        const auto opened = open (file, scratch, progressSlice (progress, 0.0, 0.5), error);
        if (opened == nullptr)
            return {};
        // open can succeed and still leave a message, which is put back below in case conformAudio
        // changed error; if conforming fails, its own error stands.
        const auto damage = error;
        const auto audioState = opened->getState();
        const auto& audio = audioState->audio;
        const auto channels = audio.getNumChannels() <= 2 ? audio.getNumChannels() : documentChannels;
        auto conformed = conformAudio (audio, sampleRate, std::max (1, channels), scratch, progressSlice (progress, 0.5, 0.5), error);

        if (conformed.has_value())
            error = damage;

        return conformed;
    }
}
