#pragma once

#include "helper/MusicUnderstanding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <set>

namespace varn
{
    /** One audio file opened for music analysis. The analysis reads the file once, mixes it
        to mono at the analysis rate and hands it to the analysers that were asked for. */
    class MusicUnderstandingSession
    {
    public:
        /** Opens the file; null with a message when it cannot be read as audio. */
        static std::unique_ptr<MusicUnderstandingSession> create (const juce::File& audioFile,
                                                                  juce::String& error);

        ~MusicUnderstandingSession();

        /** Analyses the whole file; nullopt with a message when reading it fails. The
            analysers run side by side; rhythm and key are done long before the structure, and
            when both were asked for with the structure, `onRhythmAndKey` gets them first. */
        std::optional<MusicAnalysisResult> analyze (const std::set<AnalysisType>& types,
                                                    juce::String& error,
                                                    const std::function<void (const MusicAnalysisResult&)>& onRhythmAndKey = {});

    private:
        MusicUnderstandingSession (const juce::File&, std::unique_ptr<juce::AudioFormatReader>);

        juce::File file;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 length;  // what the file holds of what its header declares

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MusicUnderstandingSession)
    };
}
