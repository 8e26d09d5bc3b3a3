#pragma once

#include "assistant/AssistantGrammar.h"
#include "assistant/LanguageModel.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    /** What the language model is told before every request. */
    juce::String getAssistantSystemPrompt (const AssistantContext& context);

    /** The fixed example turns (user text, reply), every reply one the grammar accepts. */
    std::vector<std::pair<juce::String, juce::String>> getAssistantExamples();

    /** Asks the local model to translate the request into a reply under the grammar. None with
        the model's error, an empty error after a cancel, or a reply that didn't make sense. */
    std::optional<AssistantReply> askAssistantModel (LanguageModel& model, const juce::String& request,
                                                     const AssistantContext& context,
                                                     const std::function<bool()>& keepGoing, juce::String& error);
}
