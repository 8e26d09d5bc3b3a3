#pragma once

#include <juce_core/juce_core.h>

namespace varn::test
{
    /** A fresh folder under the system's temporary folder, removed with the object. */
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();

        const juce::File& get() const noexcept { return folder; }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (TempFolder)
    };
}
