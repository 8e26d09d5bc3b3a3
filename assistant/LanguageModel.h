#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The assistant's local language model. The application context owns the one instance;
        the model is loaded on first use by the assistant, which adds completion. Until then
        nothing is loaded and the assistant uses its rules. */
    class LanguageModel
    {
    public:
        LanguageModel() = default;

        /** Under the lock. */
        bool isLoaded() const
        {
            const juce::ScopedLock sl (lock);
            return loaded;
        }

    private:
        mutable juce::CriticalSection lock;
        bool loaded = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanguageModel)
    };
}
