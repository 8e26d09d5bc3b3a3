#include "views/inspector/Inspector.h"

#include "document/Localization.h"

namespace varn
{
    namespace
    {
        const juce::Colour panelColour { 0xff1d1e21 };
        const juce::Colour edgeColour { 0xff2c2e33 };
        const juce::Colour captionColour { 0xff9a9ea6 };
    }

    Inspector::Inspector (AppContext& c, Document& d) : context (c), document (d)
    {
        setOpaque (true);
        juce::ignoreUnused (context, document);
    }

    Inspector::~Inspector() = default;

    void Inspector::setAnalysis (std::shared_ptr<const ContentAnalysis> newAnalysis, bool pending)
    {
        analysis = std::move (newAnalysis);
        analysisPending = pending;
    }

    void Inspector::setProblems (const std::vector<Problem>& newProblems, bool pending, bool, const std::array<bool, 5>& kinds)
    {
        problems = newProblems;
        analysisPending = pending;
        shownKinds = kinds;
    }

    void Inspector::setAnalysisBusy (bool busy)                                 { analysisBusy = busy; }
    void Inspector::setHeardPosition (std::optional<juce::int64> position)      { heardPosition = position; }
    void Inspector::setAskComparison (std::optional<bool> showingBefore)        { askComparison = showingBefore; }
    void Inspector::setAskRequest (const juce::String& text)                    { askRequest = text; }
    void Inspector::editMarker (int, bool)                                      {}
    void Inspector::editRegion (int, bool)                                      {}
    void Inspector::showMarkerAt (juce::int64)                                  {}
    void Inspector::showRegionSelected (juce::int64, juce::int64)               {}

    void Inspector::setAssistantModels (const std::vector<std::pair<juce::String, juce::String>>& choices,
                                        const juce::String& current)
    {
        assistantModels = choices;
        assistantModel = current;
    }

    void Inspector::setGenerating (bool busy, const juce::String& status)
    {
        generating = busy;
        generatingStatus = status;
    }

    void Inspector::setResults (int count, const juce::String& note)
    {
        resultCount = count;
        resultsNote = note;
    }

    void Inspector::setTranscriptStatus (const juce::String& text)
    {
        transcriptStatus = text;
        repaint();
    }

    void Inspector::paint (juce::Graphics& g)
    {
        g.fillAll (panelColour);
        g.setColour (edgeColour);
        g.fillRect (0, 0, 1, getHeight());

        g.setColour (captionColour);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (tr ("Inspector"), getLocalBounds().reduced (12, 8).removeFromTop (18), juce::Justification::centredLeft, true);
        if (transcriptStatus.isNotEmpty())
        {
            g.setFont (juce::Font (12.0f));
            g.drawText (transcriptStatus, getLocalBounds().reduced (12, 8).withTrimmedTop (24).removeFromTop (18),
                        juce::Justification::centredLeft, true);
        }
    }
}
