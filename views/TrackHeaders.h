#pragma once

#include "audio/OutputLayout.h"
#include "document/Document.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

namespace varn
{
    /** The column of track headers left of the waveform lanes: one header per lane that the
        lane layout draws, with name, level, pan, mute, solo, automation and output controls
        and a meter. So far it draws its background and empty header frames at the lanes'
        places, and offers the callbacks and calls the document editor wires up.

        Follows the document; never edits audio. Message thread only.
    */
    class TrackHeaders : public juce::Component,
                         private Document::Listener
    {
    public:
        explicit TrackHeaders (Document& document);
        ~TrackHeaders() override;

        //==============================================================================
        std::function<juce::int64()> getFadeSnapDistance;
        std::function<void (int key, int otherKey, const juce::String& otherName)> onDuckUnder;
        std::function<OutputLayout()> getOutputLayout;
        std::function<void()> onAudioSettings;
        std::function<void (const OutputLayout&)> onOutputLayoutChosen;
        std::function<std::vector<std::vector<int>>()> getMainOutputs;
        std::function<juce::StringArray()> getOutputChannelNames;
        std::function<juce::BigInteger()> getActiveOutputs;
        std::function<void (bool)> onShowAutomationOnOpen;
        std::function<std::optional<juce::int64>()> getHeardPosition;
        std::function<std::map<std::pair<int, int>, float> (juce::Range<juce::int64>)> getTrackLevels;
        std::function<int()> getMixChannelCount;
        std::function<std::pair<float, float>()> getMeterBallistics;
        std::function<int()> getMarkerLaneHeight;
        std::function<int()> getTrackScroll;
        std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;
        std::function<void()> onDoubleClick;
        std::function<void()> onMoveTool;

        //==============================================================================
        /** Refreshes every header after a change of the track mixer. */
        void mixerChanged();
        /** Opens the automation menu of the header with that key; nothing when none has it. */
        void showAutomationMenu (int key);

        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void documentChanged (Document&) override;
        void selectionChanged (Document&) override;

        Document& document;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackHeaders)
    };
}
