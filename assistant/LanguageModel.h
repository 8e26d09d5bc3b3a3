#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    /** The assistant's local language model: one small instruction model run with llama.cpp.
        The application context owns the one instance; assistant jobs call complete() on their
        own threads. The model is loaded on the first completion and keeps the tokens of its last
        prompt, so a following prompt with the same system text and examples only evaluates what
        differs. */
    class LanguageModel
    {
    public:
        /** The model file the program uses. */
        struct Model
        {
            juce::String title;
            juce::String fileName;
            juce::String downloadAddress;
            juce::String description;
            juce::int64 size = 0;
            juce::String sha256;
        };

        static Model getModel();
        /** "llm" inside the AI folder, child the model's file name. */
        static juce::File getModelFile (const Model& model);
        /** The model file is complete: its size is exactly the model's. */
        static bool isInstalled();
        static bool isInstalled (const Model& model);
        /** Whether the file reads as a GGUF model: its tables whole, every weight inside the file. */
        static bool checkModelFile (const juce::File& file);

        LanguageModel();
        /** Uses another model record (a small model made by a test, for instance). */
        explicit LanguageModel (Model model);
        ~LanguageModel();

        /** Under the lock: waits for a running completion. */
        bool isLoaded() const;

        /** Completes a chat (system text, example pairs of user text and reply, user text) with
            greedy decoding, under the GBNF grammar whose start rule is "root" (empty: none).
            keepGoing is asked after each step of an evaluation; false cancels, and then the error is empty.
            Returns the generated text, or none with error set. Holds the lock throughout. */
        std::optional<juce::String> complete (const juce::String& system,
                                              const std::vector<std::pair<juce::String, juce::String>>& examples,
                                              const juce::String& user,
                                              const juce::String& grammar,
                                              int maxTokens,
                                              const std::function<bool()>& keepGoing,
                                              juce::String& error);

        /** How many prompt tokens the last completion evaluated (what the kept tokens didn't cover). */
        int getLastPromptTokensEvaluated() const;
        /** How many tokens the last completion generated and evaluated. */
        int getLastTokensGenerated() const;

    private:
        struct Loaded;

        /** Loads the model when it isn't loaded; the caller holds the lock. */
        bool load (juce::String& error);

        Model model;
        std::unique_ptr<Loaded> loaded;
        int lastEvaluated = 0;
        int lastGenerated = 0;
        mutable juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanguageModel)
    };
}
