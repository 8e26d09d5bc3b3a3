#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn
{
    /** Plug-in names as the user should read them. The class library's LV2 host reads the
        names in a plug-in's description byte by byte, so "μ-Law" arrives as "Î¼-Law": each
        byte of its UTF-8 became one character. These functions read such text as the UTF-8
        it was, and leave every other text alone. Any thread. */
    struct PluginNames
    {
        /** The text read as UTF-8 when all its characters are bytes that make valid UTF-8 with
            at least one non-ASCII character; otherwise the text as it is. */
        static juce::String readAsUTF8 (const juce::String& text);

        /** The description with its name, descriptive name and maker read that way. */
        static juce::PluginDescription repaired (juce::PluginDescription description);

        /** A plug-in's name read that way. */
        static juce::String of (const juce::AudioProcessor& plugin);

        PluginNames() = delete;
    };
}
