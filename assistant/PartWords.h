#pragma once

#include "assistant/EffectRecipe.h"

namespace varn
{
    /** One reading of a stem in a request: the phrases that name it anywhere, and those that
        name it only after a cue word ("mute the bass", but not "less bass"). */
    struct StemWords
    {
        juce::String name;
        bool allBut = false;
        juce::StringArray words;
        juce::StringArray cueWords;
    };

    /** The stem readings, in the order they are tried. */
    const std::vector<StemWords>& getStemWords();

    /** Fixed word lists of part mentions: "strong", "determiners", "kinds", "prepositions",
        "excepting", "joins" and "instructions" (the first words of an edit). */
    const juce::StringArray& getPartWordList (const char* listName);

    /** The other names of `names` that `text` lists together with `name` ("the vocals and
        drums"); empty when none. */
    juce::StringArray findPartsListedWith (const juce::String& text, const juce::String& name, const juce::StringArray& names);

    /** The stem itself, then every phrase naming it alone, each once. */
    juce::StringArray getStemSynonyms (const juce::String& stem);

    /** Whether a track or channel of that name is the part ("Lead Vox 2" is the vocals). */
    bool nameMatchesPart (const juce::String& trackOrChannelName, const EffectRecipe::Part& part);

    /** The request box's example requests, offered when a request was not understood. */
    juce::StringArray getExampleRequests();
}
