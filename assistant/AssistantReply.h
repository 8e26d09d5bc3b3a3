#pragma once

#include "assistant/EffectRecipe.h"

#include <optional>

namespace varn
{
    struct ContentAnalysis;
    class ProcessRegistry;

    /** What the assistants are told about the open document. */
    struct AssistantContext
    {
        juce::StringArray partNames;   // track names in track order, then the named channels
        juce::String description;      // one line on the audio and the selection
    };

    /** A parsed reply of the local language model. Model output is data: it only ever
        becomes a recipe or script lines, which are checked before anything runs. */
    struct AssistantReply
    {
        enum Kind : juce::int32 { edit = 0, generate = 1, unclear = 2, script = 3 };

        Kind kind = unclear;
        juce::String part;                  // without "all but "
        bool allBut = false;
        EffectRecipe::PartAction partAction = EffectRecipe::none;
        juce::StringArray actions;
        juce::StringArray unsupported;
        juce::String prompt;
        juce::String avoid;
        juce::String question;
        juce::StringArray lines;
    };

    /** The recipe of an edit reply: its action phrases read by the rule interpreter, its part
        taken from the reply alone, its unsupported entries as notes. */
    EffectRecipe getRecipeForReply (const AssistantReply& reply, const ContentAnalysis* analysis);

    /** A reply as canonical script lines, or none with the reason: a script reply's lines when
        they all parse, an edit reply's recipe written as lines where a script can do it. The
        lines are only text for the script parser; nothing here opens or writes anything. */
    std::optional<juce::StringArray> getScriptForReply (const AssistantReply& reply, const ProcessRegistry& registry,
                                                        juce::String& error);

    /** Whether a typed request describes a new sound to generate rather than an edit. */
    bool looksLikeDescriptionOfNewSound (const juce::String& text);
}
