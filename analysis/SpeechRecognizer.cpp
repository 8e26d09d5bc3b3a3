#include "analysis/SpeechRecognizer.h"

#include "analysis/core/Generator.h"
#include "document/Localization.h"

namespace varn
{
    std::vector<SpeechRecognizer::Model> SpeechRecognizer::getModels()
    {
        const juce::String host = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
        return {
            { "Large v3 Turbo", "ggml-large-v3-turbo-q5_0.bin", host + "ggml-large-v3-turbo-q5_0.bin",
              tr ("Best accuracy, most languages"), 574041195 },
            { "Small (English)", "ggml-small.en-q5_1.bin", host + "ggml-small.en-q5_1.bin",
              tr ("Faster, English only"), 190098681 },
            { "Base (English)", "ggml-base.en.bin", host + "ggml-base.en.bin", tr ("Fastest, English only"), 147964211 },
        };
    }

    juce::File SpeechRecognizer::getModelFile (const Model& model)
    {
        return Generator::getAIDirectory().getChildFile ("whisper").getChildFile (model.fileName);
    }

    std::optional<SpeechRecognizer::Model> SpeechRecognizer::findInstalledModel()
    {
        for (auto& model : getModels())
        {
            const auto file = getModelFile (model);
            if (file.existsAsFile() && file.getSize() > 1000000)
                return model;
        }
        return {};
    }

    std::optional<std::vector<Annotation>> SpeechRecognizer::transcribe (const EditList& audio, juce::Range<juce::int64> range,
                                                                         const Model& model, const juce::String&,
                                                                         ScratchSpace&, const ProgressCallback&,
                                                                         juce::String& error, const PartialResult&) const
    {
        const auto start = std::max<juce::int64> (0, range.getStart());
        const auto end = std::min (std::max<juce::int64> (0, audio.getLength()), range.getEnd());
        if (start >= end)
            return std::vector<Annotation>();

        if (! getModelFile (model).existsAsFile())
        {
            error = tr ("The {0} speech model isn't installed. See Options > AI Tools.", model.title);
            return {};
        }

        error = tr ("Varn can't transcribe yet: speech recognition isn't part of this build.");
        return {};
    }
}
