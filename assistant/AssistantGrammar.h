#pragma once

#include "assistant/AssistantReply.h"

#include <optional>

namespace varn
{
    /** The action phrases a model reply may use, in the prompt's order. */
    juce::StringArray getAssistantScalablePhrases();
    juce::StringArray getAssistantFixedPhrases();

    /** A GBNF string literal matching the text. */
    juce::String gbnfLiteral (const juce::String& text);
    /** A GBNF literal matching the text written as a JSON string, quotes included. */
    juce::String gbnfJsonString (const juce::String& text);

    /** The grammar that holds the model to the reply forms, with the document's part names. */
    juce::String getAssistantGrammar (const AssistantContext& context);

    /** Reads a model reply. Refuses what the grammar can't produce as well as what makes no
        sense, so a reply from anywhere else is held to the same forms. */
    std::optional<AssistantReply> parseAssistantReply (const juce::String& text);
}
