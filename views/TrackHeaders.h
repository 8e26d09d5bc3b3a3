#pragma once

#include "audio/OutputLayout.h"
#include "document/Document.h"
#include "controls/effects/BubbleFader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace varn
{
    /** The column of track headers left of the waveform lanes: one header per lane that the
        lane layout draws (the mix on top when there is one, the main audio or each of its
        channels, then each track), with name, level, pan, mute, solo, automation and output
        controls and a meter; link buttons between adjacent tracks and a shape button beside
        the linked pair.

        Follows the document, the mixer (through mixerChanged), the lanes' scroll and the
        playback levels; never edits audio. The mixer controls it writes are no undo steps.
        Message thread only.
    */
    class TrackHeaders : public juce::Component,
                         private Document::Listener
    {
    public:
        class Header;
        class LinkButton;
        class ShapeButton;
        class OutputButton;

        /** The levels playback recorded, by (source, channel). */
        using LevelMap = std::map<std::pair<int, int>, float>;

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
        std::function<LevelMap (juce::Range<juce::int64>)> getTrackLevels;
        std::function<int()> getMixChannelCount;
        std::function<std::pair<float, float>()> getMeterBallistics;
        std::function<int()> getMarkerLaneHeight;
        std::function<int()> getTrackScroll;
        std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;
        std::function<void()> onDoubleClick;
        std::function<void()> onMoveTool;

        //==============================================================================
        /** Makes the header list match the document; keeps the headers when nothing changed. */
        void rebuild();
        /** Refreshes every header after a change of the track mixer. */
        void mixerChanged();
        /** Opens the automation menu of the header with that key at the mouse; nothing when none has it. */
        void showAutomationMenu (int key);
        /** (key, name) of every header but the mix and the one with that key, in header order. */
        std::vector<std::pair<int, juce::String>> getGuidesFor (int key) const;
        /** One meter tick; the time stamp is in seconds. */
        void updateMeters (double timeStamp);

        const std::vector<std::unique_ptr<Header>>& getHeaders() const noexcept        { return headers; }
        const std::vector<std::unique_ptr<LinkButton>>& getLinkButtons() const noexcept { return linkButtons; }
        ShapeButton* getShapeButton() const noexcept                                   { return shapeButton.get(); }
        Document& getDocument() const noexcept                                         { return document; }

        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        class TracksHolder;

        void documentChanged (Document&) override;
        void selectionChanged (Document&) override;

        Document& document;
        std::unique_ptr<TracksHolder> holder;
        std::vector<std::unique_ptr<Header>> headers;
        std::vector<std::unique_ptr<LinkButton>> linkButtons;
        std::unique_ptr<ShapeButton> shapeButton;
        juce::int64 lastPosition = 0;
        bool lastPositionValid = false;
        bool metersLive = false;
        double lastTick = 0.0;
        std::unique_ptr<juce::VBlankAttachment> displayRefresh;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackHeaders)
    };

    //==============================================================================
    /** The button that shows where a header's source plays and opens its output menu. */
    class TrackHeaders::OutputButton : public juce::Component,
                                       public juce::SettableTooltipClient
    {
    public:
        OutputButton();

        std::function<void()> onClick;

        void setOutput (const juce::String& text, juce::Colour colour);
        const juce::String& getText() const noexcept    { return text; }
        juce::Colour getColour() const noexcept         { return colour; }

        void mouseEnter (const juce::MouseEvent&) override  { repaint(); }
        void mouseExit (const juce::MouseEvent&) override   { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        juce::String text;
        juce::Colour colour;
        std::unique_ptr<juce::Drawable> icon;
    };

    //==============================================================================
    /** One header: the strip beside one lane naming a source (the mix, the main audio, one of
        its channels or a track) with its mixer controls and meter. The controls write straight
        into the document's track mixer; renaming is an undo step of the document. */
    class TrackHeaders::Header : public juce::Component
    {
    public:
        Header (TrackHeaders& owner, Document& document, int source, const juce::String& name, int channelCount,
                int channel);
        ~Header() override;

        const int source, channel, channelCount;

        /** The mixer and automation key: the source, or the complement of the channel. */
        int getKey() const noexcept;
        bool isMix() const noexcept;
        bool isChannel() const noexcept     { return channel >= 0; }
        bool hasPan() const noexcept        { return pan != nullptr; }

        /** Shows the mixer and automation state without notifying anyone. */
        void refresh();
        void showAutomationMenu (bool atMouse);
        /** The header menu: the output submenu, the speaker layout, and (no target) Delete Track. */
        void showOutputMenu (juce::Component* target);
        juce::PopupMenu makeAutomationMenu();
        juce::PopupMenu makeOutputMenu (bool withDeleteTrack);

        /** Solo on or off; `only` (an option-click) first turns solo off on the other keys of its kind. */
        void soloClicked (bool only);

        /** One meter step; true when a bar is above the floor. */
        bool updateMeter (const LevelMap& levels, int mixChannels, double dt, float rise, float fall);
        /** The rectangle the meter strip repaints. */
        juce::Rectangle<int> getMeterArea() const;
        const std::vector<float>& getLevels() const noexcept  { return levels; }

        /** "C", or the percentage with " L" or " R". */
        static juce::String panText (double value);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        std::vector<float> paintedLevels;
        juce::Label nameLabel;
        juce::TextButton muteButton { "M" }, soloButton { "S" }, automationButton { "A" };
        BubbleFader level;
        std::unique_ptr<BubbleFader> pan;
        juce::Label panLabel;
        std::unique_ptr<OutputButton> output;

    private:
        void paintSelection (juce::Graphics&);
        void paintMeter (juce::Graphics&);
        TrackControls getControls() const;
        void setControls (const TrackControls& controls);
        void setOutputOf (int key, const juce::String& name);

        TrackHeaders& owner;
        Document& document;
        std::vector<float> levels;
        juce::String baseTooltip;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
    };

    //==============================================================================
    /** Between two adjacent track headers: links the pair for crossfades, or unlinks it. */
    class TrackHeaders::LinkButton : public juce::Component,
                                     public juce::SettableTooltipClient
    {
    public:
        LinkButton (Document& document, std::function<void()>& onMoveTool);

        void setTracks (int a, int b, const juce::String& nameA, const juce::String& nameB);
        bool isLinked() const;
        /** What a click does: unlinks the linked pair, or links this one and shows both volumes. */
        void click();

        int trackA = 0, trackB = 0;

        void mouseEnter (const juce::MouseEvent&) override  { repaint(); }
        void mouseExit (const juce::MouseEvent&) override   { repaint(); }
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        Document& document;
        std::function<void()>& onMoveTool;
    };

    /** Beside the linked pair: chooses equal-power or linear crossfades. */
    class TrackHeaders::ShapeButton : public juce::Component,
                                      public juce::SettableTooltipClient
    {
    public:
        explicit ShapeButton (Document& document);

        juce::PopupMenu makeMenu();
        juce::String getText() const;

        void mouseEnter (const juce::MouseEvent&) override  { repaint(); }
        void mouseExit (const juce::MouseEvent&) override   { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        Document& document;
    };

    //==============================================================================
    /** The tracks a click on a source's header selects, or none when the choice stays. */
    std::optional<std::set<int>> tracksForHeaderClick (const Document& document, int source, bool extend);
    /** Applies tracksForHeaderClick, choosing a remembered side of a single track instead. */
    void clickTrackHeader (Document& document, int source, bool extend);
}
