#pragma once

#include <juce_events/juce_events.h>

namespace varn
{
    /** The user's settings file: named values kept in the XML form the class library's
        properties files use (a PROPERTIES root of VALUE elements, a value that is itself XML
        held as an element), read through the program's own XML parser with its limits, so no
        settings file, however damaged, reaches the class library's parser. Changes are written
        a few seconds after the last one, and when saveIfNeeded is called. Message thread. */
    class SettingsFile : public juce::PropertySet, private juce::Timer
    {
    public:
        SettingsFile() = default;
        ~SettingsFile() override;

        /** Reads `file`; a missing file is an empty set. False with the reason when the file is
            not a settings file within the limits: the set is then empty and still writes to
            `file`. */
        bool open (const juce::File& file, juce::String& error);

        const juce::File& getFile() const noexcept          { return file; }

        bool save();
        bool saveIfNeeded();
        bool needsToBeSaved() const noexcept                { return changed; }

        static constexpr size_t maxBytes = 67108864;

    private:
        juce::File file;
        bool changed = false;

        void propertyChanged() override;
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
    };
}
