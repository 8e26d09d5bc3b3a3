#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "Analysis": the figures of the latest content analysis as label and value rows, and a
        "Re-Analyze" button in the title bar that spins while analysis work runs. It only
        formats what the editor hands it; between an edit and the next analysis the old
        figures stay, drawn faded. */
    class Inspector::AnalysisSection : public Inspector::Section,
                                       private juce::Timer
    {
    public:
        explicit AnalysisSection (Inspector& owner);

        /** Rebuilds the rows from the analysis (none, or one without frames, shows no rows). */
        void setAnalysis (const ContentAnalysis* analysis, bool stale);
        /** Spins the button at 30 Hz while busy; stopping sets it upright again. */
        void setBusy (bool busy);

        bool isStale() const noexcept                                           { return stale; }
        bool isSpinning() const noexcept                                        { return isTimerRunning(); }
        const std::vector<std::pair<juce::String, juce::String>>& getRows() const { return rows; }

        int getPreferredHeight() const override;
        void resized() override;
        void paint (juce::Graphics&) override;

        RefreshButton reanalyzeButton;

    private:
        void timerCallback() override;

        Inspector& owner;
        bool stale = false;
        std::vector<std::pair<juce::String, juce::String>> rows;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisSection)
    };
}
