#pragma once

#include "app/look/VarnLookAndFeel.h"

namespace varn::test
{
    /** The program's look installed as the default for one test, as start-up installs it. */
    struct InstalledLook
    {
        InstalledLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
        }

        ~InstalledLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        VarnLookAndFeel look;
    };
}
