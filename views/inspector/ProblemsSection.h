#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "Problems": one row per kind of problem the background analysis found, with its count,
        a toggle that shows the kind in the problems lane and on the waveform, and a button
        that fixes every problem of the kind; "Fix All Problems" appears once two kinds can
        be fixed. Clicks only go to the editor, which answers with a new setProblems. */
    class Inspector::ProblemsSection : public Inspector::Section
    {
    public:
        static constexpr int kinds = 5;

        explicit ProblemsSection (Inspector& owner);

        void setProblems (const std::vector<Problem>& problems, bool listening, bool speechFound,
                          const std::array<bool, kinds>& shown);

        /** The text of a kind's row as last set. */
        juce::String getRowText (Problem::Kind kind) const;

        int getPreferredHeight() const override     { return fixAllButton.isVisible() ? 184 : 156; }
        void resized() override;
        void paint (juce::Graphics&) override;

        std::array<juce::TextButton, kinds> fixButtons;
        std::array<juce::ToggleButton, kinds> showToggles;
        juce::TextButton fixAllButton;

    private:
        juce::Rectangle<int> getRow (int kind) const;

        Inspector& owner;
        std::array<juce::uint64, kinds> counts {};
        bool listening = true, speechFound = false;
        juce::String humText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProblemsSection)
    };
}
