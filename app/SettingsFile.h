#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <map>

namespace varn
{
    /** The user's settings file: named values kept in the XML form the class library's
        properties files use (a PROPERTIES root of VALUE elements, a value that is itself XML
        held as an element), read through the program's own XML parser with its limits, so no
        settings file, however damaged, reaches the class library's parser. Changes are written
        a few seconds after the last one, and when saveIfNeeded is called.

        Each value has a bound of its own (getMaxValueBytes): one longer is left out when the
        file is read and when it is written, so no reader of a setting ever meets one, and the
        file written is never one the reader would refuse. Once a write fails, or the folder
        can't be written at all, the file is not written again in this run; onCannotKeep hears
        it once. Message thread. */
    class SettingsFile : public juce::PropertySet, private juce::Timer
    {
    public:
        SettingsFile() = default;
        ~SettingsFile() override;

        /** Reads `file`; a missing file is an empty set. False with the reason when the file is
            not a settings file within the limits: the set is then empty and still writes to
            `file`. Values over their bound, and keys past maxKeys, are left out (and logged). */
        bool open (const juce::File& file, juce::String& error);

        const juce::File& getFile() const noexcept          { return file; }

        /** Writes the set; false with the reason in getWriteError when it was not written. */
        bool save();
        bool saveIfNeeded();
        bool needsToBeSaved() const noexcept                { return changed; }

        //==============================================================================
        /** Whether the file's folder can be made and written: when not, the set is not written
            in this run (onCannotKeep is not called for that), and getWriteError says why. */
        bool checkWritable();
        /** False once the set can't be written in this run. */
        bool canKeep() const noexcept                       { return writeError.isEmpty(); }
        /** Why the set can't be written, or empty. */
        const juce::String& getWriteError() const noexcept  { return writeError; }
        /** Called once, when a write fails: the set is not written again in this run. */
        std::function<void (const juce::String& reason)> onCannotKeep;

        //==============================================================================
        /** The most bytes of UTF-8 the value of `key` may hold: a path's length unless the key
            is one of the lists or documents that need more. */
        static size_t getMaxValueBytes (const juce::String& key);

        /** The most the file may take, read or written. */
        static constexpr size_t maxBytes = 67108864;
        /** The most different keys read; the program's own are a few hundred. */
        static constexpr int maxKeys = 10000;

    private:
        juce::File file;
        bool changed = false;
        juce::String writeError;

        /** Values found to be one well-formed element, with that element's text: a value of
            tens of megabytes isn't checked again while it is the same text. */
        struct Element
        {
            juce::String value, element;
        };
        std::map<juce::String, Element> elements;

        /** The element the value of `key` holds, or empty when it holds none. */
        juce::String elementOf (const juce::String& key, const juce::String& value);
        bool fail (const juce::String& reason);
        void propertyChanged() override;
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
    };
}
