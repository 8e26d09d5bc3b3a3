#include "views/inspector/AnnotationLaneView.h"

#include "app/look/Colours.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        const juce::Colour laneBackground { 0xff0b0f1a };
        const juce::Colour wordText { 0xffd6e2ff };
    }

    juce::Colour getProblemColour (Problem::Kind kind)
    {
        switch (kind)
        {
            case Problem::plosive:      return juce::Colour (0xffd9822b);
            case Problem::sibilance:    return juce::Colour (0xffa673e8);
            case Problem::click:        return juce::Colour (0xff3fb8c4);
            case Problem::damagedAudio: return juce::Colour (0xffe5484d);
            case Problem::hum:          return juce::Colour (0xff5fbf8f);
        }
        return juce::Colour (0xff808080);
    }

    AnnotationLaneView::AnnotationLaneView (Document& d, TimelineView& t) : document (d), timeline (t)
    {
        height = getPreferredHeight();
        document.addListener (this);
        timeline.addChangeListener (this);
    }

    AnnotationLaneView::~AnnotationLaneView()
    {
        timeline.removeChangeListener (this);
        document.removeListener (this);
    }

    std::vector<const AnnotationLane*> AnnotationLaneView::getVisibleLanes() const
    {
        const auto state = document.getState();
        const auto shownSource = document.getShownTranscriptSource();
        const auto* transcript = showTranscripts ? document.getTranscript (shownSource) : nullptr;

        std::vector<const AnnotationLane*> lanes;
        for (auto& lane : state->annotations.lanes)
            if (lane.kind == AnnotationLane::Kind::labels || &lane == transcript)
                lanes.push_back (&lane);
        return lanes;
    }

    int AnnotationLaneView::getPreferredHeight() const
    {
        return laneHeight * ((int) getVisibleLanes().size() + (showsProblemsRow() ? 1 : 0));
    }

    void AnnotationLaneView::checkHeight()
    {
        const auto preferred = getPreferredHeight();
        if (preferred == height)
            return;
        height = preferred;
        if (onHeightChanged)
            onHeightChanged();
    }

    void AnnotationLaneView::setLanesShown (bool transcripts, bool problemsRow)
    {
        showTranscripts = transcripts;
        showProblems = problemsRow;
        checkHeight();
        repaint();
    }

    void AnnotationLaneView::setProblems (std::vector<Problem> newProblems)
    {
        if (newProblems == problems)
            return;
        problems = std::move (newProblems);
        checkHeight();
        repaint();
    }

    std::optional<juce::Rectangle<int>> AnnotationLaneView::getTranscriptRow() const
    {
        const auto lanes = getVisibleLanes();
        for (size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i]->kind == AnnotationLane::Kind::transcript)
                return juce::Rectangle<int> (0, laneHeight * (int) i, getWidth(), laneHeight);
        return {};
    }

    void AnnotationLaneView::mouseUp (const juce::MouseEvent&)
    {
        if (onMouseUp)
            onMouseUp();
    }

    void AnnotationLaneView::paint (juce::Graphics& g)
    {
        g.fillAll (laneBackground);

        const auto lanes = getVisibleLanes();
        g.setColour (Colours::laneDivider);
        for (size_t i = 0; i < lanes.size(); ++i)
            g.fillRect (0, laneHeight * (int) i + laneHeight - 1, getWidth(), 1);

        if (! showsProblemsRow())
            return;

        const auto top = laneHeight * (int) lanes.size();
        const auto xOf = [this] (juce::int64 p) { return (float) (((double) p - timeline.viewStart) / timeline.samplesPerPixel); };
        const auto visible = timeline.getVisibleRange();
        const auto selection = document.getSelection();

        g.setColour (wordText.withAlpha (0.3f));
        g.setFont (juce::Font (11.5f));
        g.drawText (tr ("Problems"), juce::Rectangle<int> (6, top, std::max (0, getWidth() - 12), laneHeight),
                    juce::Justification::centredLeft, false);
        g.setFont (juce::Font (11.0f, juce::Font::bold));

        for (auto& p : problems)
        {
            if (! p.range.intersects (visible) && ! (p.range.isEmpty() && visible.contains (p.range.getStart())))
                continue;
            const auto selected = p.range.getStart() < selection.getEnd() && selection.getStart() < p.range.getEnd();
            const auto x1 = xOf (p.range.getStart()), x2 = xOf (p.range.getEnd());
            const auto colour = getProblemColour (p.kind);

            if (p.kind == Problem::hum)
            {
                g.setColour (colour.withAlpha (selected ? 0.95f : 0.7f));
                g.fillRoundedRectangle (x1, (float) top + 21.0f, x2 - x1, 3.0f, 1.5f);
                continue;
            }

            const auto d = std::max (x2 - x1, 6.0f);
            const auto left = (x1 + x2 - d) * 0.5f;
            auto alpha = 1.0f;
            if (p.kind == Problem::plosive || p.kind == Problem::sibilance)
                alpha = juce::jlimit (0.55f, 1.0f, p.level / 40.0f + 0.55f);
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.fillRoundedRectangle (left, (float) top + 4.0f, d, 17.0f, 3.0f);

            if (selected)
            {
                g.setColour (juce::Colours::white.withAlpha (0.8f));
                g.drawRoundedRectangle (left - 1.0f, (float) top + 3.0f, std::max (d + 2.0f, 0.0f), 19.0f, 3.0f, 1.2f);
            }
            if (d >= 10.0f)
            {
                g.setColour (juce::Colours::black.withAlpha (0.75f));
                g.drawText (Problem::getLetter (p.kind), juce::Rectangle<float> (left, (float) top + 4.0f, d, 17.0f),
                            juce::Justification::centred, false);
            }
        }
    }
}
