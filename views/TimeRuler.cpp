/*
 * Draws the time scale for the part of the document that the shared TimelineView describes, and
 * sets the document's selection from the mouse. Painting turns samples into pixels and positionAt
 * turns pixels back into samples, both from viewStart and samplesPerPixel, so the two must stay
 * inverse to each other.
 */
#include "views/TimeRuler.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"
#include "document/TimeFormat.h"

#include <cmath>

namespace varn
{
    TimeRuler::TimeRuler (AppContext& c, Document& d, TimelineView& t) : context (c), document (d), timeline (t)
    {
        timeline.addChangeListener (this);
        context.timeUnitChanged.addChangeListener (this);
    }

    TimeRuler::~TimeRuler()
    {
        context.timeUnitChanged.removeChangeListener (this);
        timeline.removeChangeListener (this);
    }

    juce::int64 TimeRuler::positionAt (float x) const
    {
        // With 100 samples a pixel and a view starting at 5000, x = 20.4 gives 2040 + 5000 = 7040.
        const auto p = (juce::int64) std::round ((double) x * timeline.samplesPerPixel + timeline.viewStart);
        return juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, document.getState()->audio.getLength()), p);
    }

    void TimeRuler::mouseDown (const juce::MouseEvent& e)
    {
        const auto p = positionAt (e.position.x);
        document.setSelection ({ p, p });
    }

    void TimeRuler::mouseDrag (const juce::MouseEvent& e)
    {
        const auto a = positionAt ((float) e.getMouseDownX());
        const auto b = positionAt (e.position.x);
        // The ends are put in order, so a drag to the left of the press selects just as one to the
        // right.
        document.setSelection ({ std::min (a, b), std::max (a, b) });
    }

    void TimeRuler::paint (juce::Graphics& g)
    {
        g.fillAll (Colours::ruler);
        g.setColour (Colours::laneDivider);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);

        const auto rate = document.getState()->audio.getSampleRate();
        const auto unit = context.timeUnit;
        const auto spacing = (double) TimeFormat::getTickInterval (timeline.samplesPerPixel, rate, unit, 90);
        // The loop below advances by spacing, so a spacing of 0 would never end.
        if (spacing < 1.0)
            return;

        g.setFont (juce::Font (11.0f));
        const auto spp = timeline.samplesPerPixel;
        const auto start = timeline.viewStart;
        const auto end = start + spp * timeline.width;
        const auto h = getHeight();

        // Starts at the first multiple of spacing no more than 3 px left of the edge, so a label
        // whose tick has just gone out is still drawn. With spacing 48,000, start 100,000 and 100
        // samples a pixel, that is 144,000, at x = 440.
        for (auto t = spacing * std::ceil ((start - 3.0 * spp) / spacing); t <= end; t += spacing)
        {
            const auto x = (t - start) / spp;
            g.setColour (Colours::rulerText.withAlpha (0.6f));
            g.fillRect ((int) x, h - 8, 1, 8);
            for (auto quarter : { 0.25, 0.5, 0.75 })
                g.fillRect ((int) ((t + spacing * quarter - start) / spp), h - 4, 1, 4);

            g.setColour (Colours::rulerText);
            g.drawText (TimeFormat::toString ((juce::int64) t, rate, unit),
                        juce::Rectangle<int> ((int) x + 3, 0, 120, std::max (0, h - 6)),
                        juce::Justification::centredLeft, false);
        }
    }
}
