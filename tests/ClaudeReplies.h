/*
 * Builds complete assistant replies as JSON text by joining strings, so a test can serve one as a
 * response body. Free text passes through juce::JSON::toString, which adds the quotes and escapes,
 * while ids, names, the stop reason and the tool input go in exactly as given.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace varn::test
{
    /** Claude's reply bodies as the Messages API writes them. */
    struct ClaudeReplies
    {
        static juce::String toolUse (const juce::String& id, const juce::String& name, const juce::String& inputJson,
                                     const juce::String& text = {})
        {
            juce::String content;
            /* The text block must come before the tool call and brings its own trailing comma, so
               leaving it out still gives a valid array. */
            if (text.isNotEmpty())
                content << "{\"type\": \"text\", \"text\": " << juce::JSON::toString (text) << "}, ";
            content << "{\"type\": \"tool_use\", \"id\": \"" << id << "\", \"name\": \"" << name << "\", \"input\": " << inputJson << "}";
            return "{\"role\": \"assistant\", \"content\": [" + content + "], \"stop_reason\": \"tool_use\"}";
        }

        static juce::String text (const juce::String& said, const juce::String& stop = "end_turn")
        {
            return "{\"role\": \"assistant\", \"content\": [{\"type\": \"text\", \"text\": " + juce::JSON::toString (said)
                 + "}], \"stop_reason\": \"" + stop + "\"}";
        }

        /* Lines "a" gives the input {"lines": "a"}. */
        static juce::String runScript (const juce::String& id, const juce::String& lines)
        {
            return toolUse (id, "run_script", "{\"lines\": " + juce::JSON::toString (lines) + "}");
        }
    };
}
