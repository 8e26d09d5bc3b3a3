#pragma once

#include "document/Annotations.h"
#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>

namespace varn
{
    class ScratchSpace;

    /** Speech to timed words with a downloadable speech model. So far it knows its models and
        which one is installed; recognition itself is not built in yet and fails with a reason.
    */
    struct SpeechRecognizer
    {
        struct Model
        {
            juce::String title, fileName, url, description;
            juce::int64 size = 0;
        };

        static std::vector<Model> getModels();
        /** "whisper" in the AI folder, then the model's file name. */
        static juce::File getModelFile (const Model& model);
        /** The first model in list order whose file exists and is larger than 1,000,000 bytes. */
        static std::optional<Model> findInstalledModel();

        using PartialResult = std::function<void (const std::vector<Annotation>& words, juce::Range<juce::int64> covered)>;

        /** The words of the range; none with the reason in error. */
        std::optional<std::vector<Annotation>> transcribe (const EditList& audio, juce::Range<juce::int64> range,
                                                           const Model& model, const juce::String& language,
                                                           ScratchSpace& scratch, const ProgressCallback& progress,
                                                           juce::String& error, const PartialResult& partial) const;
    };
}
