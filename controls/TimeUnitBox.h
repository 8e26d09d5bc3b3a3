#pragma once

#include "document/TimeFormat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    class AppContext;

    /** The chooser of the program-wide time unit that sits beside time fields. Choosing a
        unit here changes it everywhere; every box then rewrites the fields it was given, so a
        time half typed in the old unit keeps its meaning. Message thread only. */
    class TimeUnitBox : public juce::ComboBox,
                        public juce::ChangeListener
    {
    public:
        /** The sample rate is that of the document the fields belong to; it must be set. */
        TimeUnitBox (AppContext& context, std::function<double()> getSampleRate);
        ~TimeUnitBox() override;

        /** Rewrites every field still alive from the shown unit into this one. */
        void convertTo (TimeUnit unit);

        std::function<double()> getSampleRate;
        /** The time fields to rewrite; the owner appends them. */
        std::vector<juce::Component::SafePointer<juce::TextEditor>> fields;

        TimeUnit getShownUnit() const noexcept      { return shownUnit; }

        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        AppContext& context;
        TimeUnit shownUnit;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeUnitBox)
    };
}
