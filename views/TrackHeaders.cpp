/*
 * Keeps a column of headers in step with the document and places it beside the waveform lanes. A
 * document change reaches rebuild, which compares the headers it needs with those it has, replaces
 * them if they differ, and ends in resized. There, layoutTrackLanes gives each header its place,
 * and the link buttons and the shape button are made, moved or dropped to suit. Separately, a tick
 * at each display refresh calls updateMeters, which fetches the levels played since the last tick
 * and hands them to the headers.
 */
#include "views/TrackHeaders.h"

#include "app/look/Colours.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/TrackMixer.h"
#include "platform/gui/OnScreen.h"
#include "views/TrackLane.h"

#include <cmath>

namespace varn
{
    /** Holds every header but the mix header, and the link and shape buttons; clicks go to them. */
    class TrackHeaders::TracksHolder : public juce::Component
    {
    public:
        // The holder lets clicks on its own empty area through to TrackHeaders behind it, while
        // its children still receive theirs.
        TracksHolder() { setInterceptsMouseClicks (false, true); }

        void paint (juce::Graphics& g) override
        {
            g.setColour (Colours::laneDivider);
            // The line straddles the boundary above a header. A header at or above the holder's
            // top edge gets none, so nothing is drawn twice beside the mix header's own line.
            for (auto* child : getChildren())
                if (dynamic_cast<Header*> (child) != nullptr && child->getY() > 0)
                    g.fillRect (0, child->getY() - 1, getWidth(), 2);
        }
    };

    namespace
    {
        struct Wanted
        {
            int source = 0;
            // -1 stands for the whole source, 0 and up for one channel of the main audio.
            int channel = -1;
            juce::String name;
            int channelCount = 0;
        };

        // The order here is the order of the headers. Main audio with fewer than three channels
        // gets one header, otherwise one per channel: six channels, two tracks and a mix make 1 +
        // 6 + 2 = 9.
        std::vector<Wanted> wantedHeaders (const DocumentState& state)
        {
            std::vector<Wanted> wanted;
            const auto n = state.audio.getNumChannels();
            if (hasMixTrack (state))
                wanted.push_back ({ SourceKey::mixTrack, -1, tr ("Mix"), n });
            if (n < 3)
                wanted.push_back ({ SourceKey::mainAudio, -1, tr ("Main"), n });
            else
                for (int i = 0; i < n; ++i)
                    wanted.push_back ({ SourceKey::mainAudio, i, state.getChannelName (i), n });
            for (const auto& track : state.tracks)
                wanted.push_back ({ track.id, -1, track.name, track.audio.getNumChannels() });
            return wanted;
        }
    }

    //==============================================================================
    TrackHeaders::TrackHeaders (Document& d) : document (d), holder (std::make_unique<TracksHolder>())
    {
        // An opaque component must cover all its pixels, which the fillAll in paint does.
        setOpaque (true);
        displayRefresh = std::make_unique<juce::VBlankAttachment> (this, [this]
        {
            // JUCE 7 passes no time stamp: take the clock at each call.
            updateMeters (juce::Time::getMillisecondCounterHiRes() / 1000.0);
        });
        addAndMakeVisible (*holder);
        document.addListener (this);
        rebuild();
    }

    TrackHeaders::~TrackHeaders()
    {
        // The listener and the display callback go first, so neither can reach headers that are
        // being destroyed. The children go before the holder that contains them.
        document.removeListener (this);
        displayRefresh.reset();
        shapeButton.reset();
        while (! linkButtons.empty())
            linkButtons.pop_back();
        while (! headers.empty())
            headers.pop_back();
        holder.reset();
    }

    //==============================================================================
    void TrackHeaders::rebuild()
    {
        const auto state = document.getState();
        const auto wanted = wantedHeaders (*state);

        // The sizes are compared first, so the loop never indexes past the end of headers.
        bool same = wanted.size() == headers.size();
        for (size_t i = 0; same && i < wanted.size(); ++i)
        {
            const auto& h = *headers[i];
            same = h.source == wanted[i].source && h.channel == wanted[i].channel && h.getName() == wanted[i].name
                   && h.channelCount == wanted[i].channelCount;
        }

        if (same)
        {
            for (auto& header : headers)
                header->refresh();
            // Needed even with an unchanged list, because resized also decides which pair is
            // linked and whether the shape button exists.
            resized();
            return;
        }

        while (! headers.empty())
            headers.pop_back();
        for (const auto& w : wanted)
        {
            auto header = std::make_unique<Header> (*this, document, w.source, w.name, w.channelCount, w.channel);
            header->setName (w.name);
            // The mix header sits outside the holder, so it stays put while the others scroll and
            // are clipped at the holder's edge.
            if (w.source == SourceKey::mixTrack)
                addAndMakeVisible (*header);
            else
                holder->addAndMakeVisible (*header);
            headers.push_back (std::move (header));
        }
        resized();
        repaint();
    }

    void TrackHeaders::mixerChanged()
    {
        for (auto& header : headers)
            header->refresh();
    }

    void TrackHeaders::showAutomationMenu (int key)
    {
        for (auto& header : headers)
            if (header->getKey() == key)
            {
                header->showAutomationMenu (true);
                return;
            }
    }

    std::vector<std::pair<int, juce::String>> TrackHeaders::getGuidesFor (int key) const
    {
        std::vector<std::pair<int, juce::String>> guides;
        for (const auto& header : headers)
            if (! header->isMix() && header->getKey() != key)
                guides.emplace_back (header->getKey(), header->getName());
        return guides;
    }

    //==============================================================================
    void TrackHeaders::updateMeters (double timeStamp)
    {
        // The first tick counts as 1/60 s. Later steps are held within 0 to 0.1 s, so a two-second
        // stall moves the meters by 0.1 s only.
        const auto dt = lastTick <= 0.0 ? 1.0 / 60.0 : juce::jlimit (0.0, 0.1, timeStamp - lastTick);
        lastTick = timeStamp;

        const auto position = getHeardPosition ? getHeardPosition() : std::nullopt;
        LevelMap levels;
        const bool playing = position.has_value();
        // Hidden, the headers only follow the position: reading the levels every frame cost
        // more than the rest of the frame.
        const bool shown = isOnScreen (*this);
        if (playing && shown)
        {
            const auto frame = (juce::int64) (document.getState()->audio.getSampleRate() / 60.0) + 1;
            const auto step = *position - lastPosition;
            // Normally the range continues from the last position. After a start, a jump back or a
            // jump of ten frames or more, it covers just the latest frame. At 48000 Hz a frame is
            // 801 samples: moving from 9200 to 10000 reads 9200 to 10001, while a jump to 50000
            // reads 49199 to 50001. Near the start of the audio the range can begin below zero.
            const auto from = lastPositionValid && step >= 0 && step < 10 * frame ? lastPosition : *position - frame;
            const auto to = std::max (from, *position + 1);
            if (getTrackLevels)
                levels = getTrackLevels ({ from, to });
        }
        // Stored even while hidden, so that the first visible tick does not ask for everything
        // played in between.
        lastPosition = position.value_or (0);
        lastPositionValid = playing;

        if (! shown)
            return;

        int mixChannels = 0;
        // After playback stops, ticks go on with empty levels until no header reports a bar above
        // the floor; then they return here.
        if (playing)
            mixChannels = getMixChannelCount ? getMixChannelCount() : 0;
        else if (! metersLive)
            return;

        const auto [rise, fall] = getMeterBallistics ? getMeterBallistics() : std::pair<float, float> (1.0f, 60.0f);
        bool live = false;
        for (auto& header : headers)
            live = header->updateMeter (levels, mixChannels, dt, rise, fall) || live;
        metersLive = live;
    }

    //==============================================================================
    void TrackHeaders::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (onDoubleClick)
            onDoubleClick();
    }

    void TrackHeaders::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (onWheel)
            onWheel (e, wheel);
    }

    void TrackHeaders::paint (juce::Graphics& g)
    {
        g.fillAll (Colours::ruler);
        g.setColour (Colours::laneDivider);
        g.fillRect (getWidth() - 1, 0, 1, getHeight());
        for (const auto& header : headers)
            if (header->isMix())
                g.fillRect (0, header->getBottom() - 1, getWidth(), 2);
    }

    void TrackHeaders::resized()
    {
        const auto state = document.getState();
        const auto inset = getMarkerLaneHeight ? getMarkerLaneHeight() : LaneLayout::markerLaneHeight;
        // The inset is limited to the component's height, so a very low column gives an empty area
        // and not a negative one.
        const auto lanesArea = getLocalBounds().withTrimmedTop (std::min (std::max (inset, 0), getHeight()));
        const auto scroll = getTrackScroll ? getTrackScroll() : 0;

        const auto lanes = layoutTrackLanes (*state, lanesArea, scroll);
        holder->setBounds (getTracksArea (*state, lanesArea));
        // The lanes are in this component's coordinates and the headers in the holder's: a lane at
        // y 168 with the holder at 108 puts its header at y 60.
        const auto origin = holder->getPosition();

        for (auto& header : headers)
        {
            if (header->isMix())
            {
                header->setBounds (getMixLaneBounds (*state, lanesArea));
                continue;
            }
            // The layout has one row per channel. A whole-source header takes the full lane from
            // row 0, a channel header only its own row. A header that matches no row keeps its old
            // bounds.
            for (const auto& lane : lanes)
            {
                if (lane.sourceId != header->source)
                    continue;
                if (! header->isChannel() && lane.channel == 0)
                    header->setBounds (lane.laneBounds - origin);
                else if (header->isChannel() && lane.channel == header->channel)
                    header->setBounds (lane.bounds - origin);
                else
                    continue;
                break;
            }
        }
        holder->repaint();

        // Buttons are reused in order and only neighbouring tracks, with sources above 0, get one.
        // Main, track 3, track 5 and track 7 give two buttons, 3 with 5 and 5 with 7.
        size_t used = 0;
        for (size_t i = 0; i + 1 < headers.size(); ++i)
        {
            const auto& first = *headers[i];
            const auto& second = *headers[i + 1];
            if (first.source <= 0 || second.source <= 0)
                continue;
            if (linkButtons.size() <= used)
            {
                linkButtons.push_back (std::make_unique<LinkButton> (document, onMoveTool));
                holder->addAndMakeVisible (*linkButtons.back());
            }
            auto& link = *linkButtons[used++];
            link.setTracks (first.source, second.source, first.getName(), second.getName());
            link.setBounds (holder->getWidth() / 2 - 15, second.getY() - 9, 30, 18);
            // Headers made by a later rebuild are added above surviving buttons, so each button is
            // raised again.
            link.toFront (false);
        }
        while (linkButtons.size() > used)
            linkButtons.pop_back();

        // Searched only after the surplus buttons are gone, so the pointer stays valid. The first
        // linked pair wins.
        LinkButton* linked = nullptr;
        for (auto& link : linkButtons)
            if (link->isLinked())
            {
                linked = link.get();
                break;
            }

        if (linked == nullptr)
        {
            shapeButton.reset();
            return;
        }
        if (shapeButton == nullptr)
        {
            shapeButton = std::make_unique<ShapeButton> (document);
            holder->addAndMakeVisible (*shapeButton);
        }
        const auto b = linked->getBounds();
        // Centres both buttons as one group of 30 + 4 + 82 = 116 pixels. In a holder 200 wide, the
        // link button moves from 85 to 42 and the shape button spans 76 to 158. The loop above
        // recentres the link button at each call, so the shift does not add up.
        const auto linkX = b.getX() + b.getWidth() / 2 - (b.getWidth() + 86) / 2;
        linked->setTopLeftPosition (linkX, b.getY());
        shapeButton->setBounds (linkX + b.getWidth() + 4, b.getY(), std::max (0, 82), b.getHeight());
        shapeButton->toFront (false);
        shapeButton->repaint();
    }

    void TrackHeaders::documentChanged (Document&)
    {
        rebuild();
    }

    void TrackHeaders::selectionChanged (Document&)
    {
        // A selection change alters neither the list nor the layout, so refreshing and repainting
        // is enough.
        for (auto& header : headers)
        {
            header->refresh();
            header->repaint();
        }
    }
}
