#pragma once

#include "document/Document.h"
#include "processing/WaveformSummary.h"
#include "views/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;
    class BackgroundAnalyser;

    /** The strip that shows the whole document at once, with a box around the part the
        waveform view shows; a click or drag moves the waveform view there and a click reports
        the position to the editor. The mix is computed once per content, width and mix
        controls; ordinary repaints reuse it.

        Message thread only.
    */
    class OverviewView : public juce::Component,
                         public juce::SettableTooltipClient,
                         private Document::Listener,
                         private juce::ChangeListener,
                         private juce::Timer
    {
    public:
        OverviewView (AppContext& context, Document& document, TimelineView& timeline);
        ~OverviewView() override;

        /** The clicked position and whether it was a plain click, not an option-click. */
        std::function<void (juce::int64 position, bool plainClick)> onClick;
        /** The editor's analyser, the source of the silences; not owned. */
        BackgroundAnalyser* analyser = nullptr;

        juce::int64 positionAt (const juce::MouseEvent&) const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void visibilityChanged() override                               { wake(); }

        /** Ticks again: the view ticks only while the play position moves in it or the
            overviews it drew, or the mix controls it drew with, are out of date. */
        void wake();
        bool isTicking() const                                          { return isTimerRunning(); }

    private:
        void documentChanged (Document&) override                       { repaint(); wake(); }
        void selectionChanged (Document&) override                      { repaint(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); wake(); }
        void timerCallback() override;
        void moveViewTo (float x);
        static bool sameMix (const std::map<int, TrackControls>& a, const std::map<int, TrackControls>& b);

        AppContext& context;
        Document& document;
        TimelineView& timeline;
        WaveformSummary::Columns mixColumns;
        std::shared_ptr<const DocumentState> cachedState;
        std::map<int, TrackControls> cachedMixer;
        int cachedWidth = 0;
        bool cacheComplete = false;
        float playheadX = -1.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewView)
    };
}
