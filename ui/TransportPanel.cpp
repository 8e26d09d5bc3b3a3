/*
 * Builds and runs a strip of playback controls that turns clicks into application commands, writes
 * slider moves straight to the transport's gain and draws its own speaker icon, volume text and dB
 * scale. Change messages and command notifications lead to refresh(), which compares each control
 * with the current state and repaints little more than what differs. It ends in followActivity(),
 * which starts or stops two timers: a 30 Hz one that calls refresh() again and a 60 Hz one that
 * calls pushMeters(). When idle, both timers stop and the next notification wakes them.
 */
#include "ui/TransportPanel.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/UsageStats.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "platform/gui/OnScreen.h"

#include <cmath>

namespace varn
{
    namespace
    {
        const juce::Colour textColour { 0xffd9dbdf };

        // One command button: the command it invokes, the icon's name and whether a ticked state
        // is shown through the icon.
        struct ButtonRow
        {
            int commandId;
            const char* icon;
            bool tickShowsAsIcon;
        };

        // The order here is both the layout order from left to right and the index order of the
        // buttons array.
        const ButtonRow buttonRows[] {
            { CommandIds::stopAndGoToStart, "Rewind", false },
            { CommandIds::playPause, "Play+Pause", false },
            { CommandIds::goToEnd, "Go to End", false },
            { CommandIds::loopSelections, "Loop Selections", true },
            { CommandIds::useLoopInPlayback, "Use Loop in Playback", true },
            { CommandIds::record, "Record", false },
        };
        // Positions in buttonRows, used by refresh() to reach single buttons; moving or inserting
        // a row means changing these too.
        constexpr int playButton = 1, loopSelectionsButton = 3, loopPlaybackButton = 4;
        // Tick rates: the meters', and the panel's while something sounds; and how long both
        // keep running after the sound stops (the meters' hold, then their fall).
        constexpr int meterHz = 60, activeHz = 30;
        constexpr double meterSettleMs = 6000.0;
    }

    // The buttons must exist before the closing refresh(), which indexes them. The context is kept
    // by reference and used again in the destructor, so it has to outlive the panel.
    TransportPanel::TransportPanel (AppContext& c, std::function<juce::String()> clockFunction)
        : context (c), clockText (std::move (clockFunction)), speedButton (*c.transport)
    {
        // Being opaque obliges paint() to cover the whole area, which its opening fillAll does.
        setOpaque (true);
        for (const auto& row : buttonRows)
        {
            auto* button = buttons.add (new CommandIconButton (context.commandManager, row.commandId, row.icon));
            button->tickShowsAsIcon = row.tickShowsAsIcon;
        }

        clock.setTooltip (tr ("Double-click to go to a time"));
        // The true makes the invocation asynchronous, so the command runs after the double-click
        // handler has returned.
        clock.onDoubleClick = [this] { context.commandManager.invokeDirectly (CommandIds::goToTime, true); };

        volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        volumeSlider.setRange (-60.0, 6.0, 0.1);
        // Set silently, so that taking over the transport's gain doesn't count as a change made by
        // the user.
        volumeSlider.setValue (gainToDb (context.transport->getGain()), juce::dontSendNotification);
        volumeSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        volumeSlider.setTooltip (tr ("Master volume (double-click for 0 dB)"));
        volumeSlider.setWantsKeyboardFocus (false);
        // With no text box, this text appears in the popup shown while dragging or hovering.
        volumeSlider.textFromValueFunction = [] (double value) { return juce::String (value, 1) + " dB"; };
        volumeSlider.setPopupDisplayEnabled (true, true, nullptr, 2000);
        volumeSlider.setLookAndFeel (&volumeLook);
        volumeSlider.onValueChange = [this]
        {
            const auto value = volumeSlider.getValue();
            // The slider's lowest position means silence, not -60 dB: -59.9 gives a gain of about
            // 0.001, -60 gives exactly 0. At the top, 6 dB gives about 1.995.
            const auto gain = value > -60.0 ? (float) std::pow (10.0, value * 0.05) : 0.0f;
            context.transport->setGain (gain);
            repaint (volumeTextArea);
        };

        speedButton.onUsed = [this] (const juce::String& text)
        {
            // Uses of the speed button are counted only if statistics exist and the user's options
            // allow the summaries.
            if (context.usageStats != nullptr && context.options.sendUsageSummaries)
                context.usageStats->count (text, 1);
        };

        for (auto* button : buttons)
            addAndMakeVisible (button);
        addAndMakeVisible (clock);
        addAndMakeVisible (volumeSlider);
        addAndMakeVisible (speedButton);
        addAndMakeVisible (leftMeter);
        addAndMakeVisible (rightMeter);

        refreshButtons();
        context.commandManager.addListener (this);
        // The destructor must remove the panel from this same set of broadcasters.
        for (auto* source : { &context.transport->stateChanged, &context.optionsChanged, &context.timeUnitChanged, &context.selectionMoved })
            source->addChangeListener (this);
        meterTimer.callback = [this] { pushMeters(); };
        refresh();
    }

    TransportPanel::~TransportPanel()
    {
        meterTimer.stopTimer();
        stopTimer();
        for (auto* source : { &context.transport->stateChanged, &context.optionsChanged, &context.timeUnitChanged, &context.selectionMoved })
            source->removeChangeListener (this);
        context.commandManager.removeListener (this);
        // The slider only borrows volumeLook, so it lets go before the members are destroyed.
        volumeSlider.setLookAndFeel (nullptr);
    }

    void TransportPanel::refreshButtons()
    {
        for (auto* button : buttons)
            button->refresh();
    }

    //==============================================================================
    double TransportPanel::gainToDb (float gain)
    {
        // Zero and negative gains skip the logarithm, and very small ones are clamped: 0.5 gives
        // about -6.02, while 0.0001 would give -80 and becomes -60.
        return gain > 0.0f ? std::max (20.0 * std::log10 ((double) gain), -60.0) : -60.0;
    }

    juce::String TransportPanel::volumeText (double db)
    {
        // From here down, one decimal would round to -60.0, the slider's silent end. The symbols
        // are UTF-8 bytes, hence the explicit CharPointer_UTF8.
        if (db <= -59.95)
            return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92\xe2\x88\x9e dB"));
        // The threshold keeps a plus sign off values that round to zero: 0.04 reads "0.0 dB", 0.1
        // reads "+0.1 dB".
        return (db > 0.05 ? "+" : "") + juce::String (db, 1) + " dB";
    }

    juce::Colour TransportPanel::volumeColour (double db)
    {
        // Same threshold as the plus sign in volumeText(), so the warning colour and the sign
        // appear together.
        return db > 0.05 ? juce::Colour (0xffffb020) : textColour;
    }

    //==============================================================================
    void TransportPanel::resized()
    {
        auto area = getLocalBounds().reduced (8);
        const auto h = area.getHeight();
        const auto y = area.getY();
        // Cuts the next piece off the left, or whatever is left if that is less. The calls must
        // therefore follow the visual order. At a panel width of 1000, 984 remain inside the
        // margin, the fixed parts use 684 and the meters get 300 less 12 on the right.
        const auto slice = [&area] (int width) { return area.removeFromLeft (std::max (0, std::min (width, area.getWidth()))); };

        clock.setBounds (slice (170));
        slice (8);
        speedButton.setBounds (slice (78).withSizeKeepingCentre (78, 36));
        slice (8);
        for (auto* button : buttons)
        {
            button->setBounds (slice (30).withSizeKeepingCentre (30, 30));
            slice (2);
        }
        slice (16);

        auto volume = slice (196);
        const auto speaker = volume.removeFromLeft (std::min (22, volume.getWidth()));
        speakerArea = speaker.toFloat().withSizeKeepingCentre (18.0f, 16.0f);
        // withSizeKeepingCentre gives even an empty slice a full-size icon, so it is cleared here
        // and paint() skips it.
        if (speaker.isEmpty())
            speakerArea = {};
        volume.removeFromLeft (std::min (4, volume.getWidth()));
        volumeTextArea = volume.removeFromRight (std::min (50, volume.getWidth()));
        // At full width, 196 less 22, 4 and 50 leaves 120, so the slider is 116 wide after its
        // gap.
        volumeSlider.setBounds (volume.withTrimmedRight (std::min (4, volume.getWidth())).withSizeKeepingCentre (
            std::max (volume.getWidth() - 4, 0), 20));
        slice (16);

        auto meters = area.withTrimmedRight (std::min (12, area.getWidth()));
        // The top 18 pixels belong to the dB scale. With h = 48, 30 remain and half is 15: both
        // meters are 13 high, two pixels apart. An odd pixel is left unused, so the heights stay
        // equal.
        const auto below = std::max (h - 18, 0);
        const auto half = below / 2;
        leftMeter.setBounds (meters.getX(), y + 19, meters.getWidth(), std::max (half - 2, 0));
        rightMeter.setBounds (meters.getX(), y + 18 + half + 1, meters.getWidth(), std::max (std::min (below - half, half) - 2, 0));
    }

    void TransportPanel::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff1d1e21));
        g.setColour (juce::Colour (0xff2c2e33));
        g.fillRect (0, 0, getWidth(), 1);

        // The meters and the clock ask for their own areas many times a second and the panel
        // paints beneath them: only what lies in the area asked for is drawn.
        if (! speakerArea.isEmpty() && g.clipRegionIntersects (speakerArea.getSmallestIntegerContainer().expanded (2)))
        {
            const auto x = speakerArea.getX(), y = speakerArea.getY(), w = speakerArea.getWidth(), h = speakerArea.getHeight();
            const auto cy = y + h / 2.0f;
            juce::Path speaker;
            speaker.addRectangle (x, cy - 0.18f * h, 0.22f * w, 0.36f * h);
            speaker.addTriangle (x + 0.1f * w, cy, x + 0.5f * w, y, x + 0.5f * w, y + h);
            speaker.addRectangle (x + 0.1f * w, cy - 0.18f * h, 0.4f * w, 0.36f * h);
            g.setColour (textColour);
            g.fillPath (speaker);

            const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            // Angles run clockwise from the top, so 0.3 to 0.7 pi is centred on the right. The
            // outer arc and its stroke reach slightly past speakerArea, which the widened clip
            // test allows for.
            for (const auto& [radius, alpha] : { std::pair<float, float> { 0.32f, 1.0f }, { 0.52f, 0.8f } })
            {
                juce::Path arc;
                arc.addCentredArc (x + 0.45f * w, cy, radius * w, radius * w, 0.0f,
                                   0.3f * juce::MathConstants<float>::pi, 0.7f * juce::MathConstants<float>::pi, true);
                g.setColour (textColour.withAlpha (alpha));
                g.strokePath (arc, stroke);
            }
        }

        if (! volumeTextArea.isEmpty() && g.clipRegionIntersects (volumeTextArea))
        {
            // The text follows the slider rather than the transport, so whoever changes the slider
            // also repaints volumeTextArea.
            const auto db = volumeSlider.getValue();
            g.setFont (juce::Font (11.0f));
            g.setColour (volumeColour (db));
            g.drawText (volumeText (db), volumeTextArea, juce::Justification::centredLeft, false);
        }

        if (leftMeter.getWidth() >= 1)
        {
            const auto floor = context.options.meterFloorDb;
            lastFloor = floor;
            const auto meters = leftMeter.getBounds().getUnion (rightMeter.getBounds());
            // The strip covers the tick marks and the labels, which reach 15 pixels to either side
            // of a tick. Returning is fine because the scale is drawn last; anything added below
            // would be skipped when only a meter repaints.
            if (! g.clipRegionIntersects ({ meters.getX() - 16, meters.getY() - 17, meters.getWidth() + 32, 17 }))
                return;
            std::vector<int> ticks;
            // Deep floors use a fixed list that is denser near 0 dB; others get six even steps, so
            // -60 gives -60, -48, -36, -24, -12 and 0.
            if (floor <= -95.0f)
                ticks = { -96, -72, -48, -36, -24, -12, -6, 0 };
            else
                for (auto share : { 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f })
                    ticks.push_back (juce::roundToInt (floor * share));

            g.setFont (juce::Font (10.0f));
            g.setColour (juce::Colour (0xff9aa4af));
            const auto span = (float) (std::max (meters.getWidth(), 18) - 18);
            for (auto v : ticks)
            {
                // The floor lies at the left edge and 0 dB at the end of the span. With a floor of
                // -60 and a span of 270, -12 lands 216 pixels in.
                const auto x = (float) meters.getX() + span * (1.0f - (float) v / floor);
                g.fillRect (x, (float) meters.getY() - 4.0f, 1.0f, 3.0f);
                g.drawText (juce::String (v), juce::Rectangle<float> (x - 15.0f, (float) meters.getY() - 16.0f, 30.0f, 12.0f),
                            juce::Justification::centred, false);
            }
        }
    }

    //==============================================================================
    void TransportPanel::timerCallback()
    {
        refresh();
    }

    void TransportPanel::refresh()
    {
        auto& transport = *context.transport;
        if (! speedButton.showsCurrentValues())
            speedButton.repaint();

        // The clock function may be empty, and comparing the text first avoids a repaint on every
        // tick.
        if (clockText)
            if (const auto text = clockText(); text != clock.text)
            {
                clock.text = text;
                clock.repaint();
            }

        // Gain changes made elsewhere follow within a tick; a drag is never fought.
        const auto db = gainToDb (transport.getGain());
        // The tolerance is half a slider step. A gain of 0.5 is -6.02 dB but the slider snaps to
        // -6.0; an exact comparison would set and repaint it on each tick.
        if (! volumeSlider.isMouseButtonDown() && std::abs (volumeSlider.getValue() - db) > 0.05)
        {
            // Silent, as a notification would write the snapped value back to the transport as a
            // new gain.
            volumeSlider.setValue (db, juce::dontSendNotification);
            repaint (volumeTextArea);
        }

        // Playback owned by another window leaves this button unlit; without an ownership
        // function, any playback lights it.
        const auto playing = transport.isPlaying() && (! ownsPlayback || ownsPlayback());
        if (auto* play = buttons[playButton]; play->lit != playing)
        {
            play->lit = playing;
            play->repaint();
        }
        // Option changes can arrive without a command notification, so both loop buttons are
        // checked against the options here.
        if (buttons[loopSelectionsButton]->getToggleState() != context.options.loopSelections)
            buttons[loopSelectionsButton]->refresh();
        if (buttons[loopPlaybackButton]->getToggleState() != context.options.loopPlayback)
            buttons[loopPlaybackButton]->refresh();

        const auto& o = context.options;
        for (auto* meter : { &leftMeter, &rightMeter })
        {
            meter->setSettings (o.meterPeakHold, o.meterClipHold, o.meterFloorDb);
            meter->setBallistics (o.meterRiseMs, o.meterFallDbPerSecond, o.meterAverageMs);
        }
        if (lastFloor != o.meterFloorDb)
        {
            lastFloor = o.meterFloorDb;
            repaint();
        }
        // Comes last and decides whether this refresh is followed by another tick.
        followActivity();
    }

    void TransportPanel::followActivity()
    {
        // The meters and the panel run while something sounds and until the meters have fallen
        // and let go of their peaks; idle, the panel waits to be told of a change.
        auto& transport = *context.transport;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const bool sounding = transport.isPlaying() || transport.isPlayingTestTone() || transport.getPeakLevel (0) > 0.0f
                           || transport.getPeakLevel (1) > 0.0f;
        if (sounding)
            lastActiveMs = now;

        // Either condition keeps the timers alive: after sound stops they run for at least six
        // seconds, and longer if a meter still shows a level.
        const bool metersMoving = leftMeter.getPeakFraction() > 0.0f || rightMeter.getPeakFraction() > 0.0f
                               || leftMeter.getRmsFraction() > 0.0f || rightMeter.getRmsFraction() > 0.0f;
        const bool active = sounding || metersMoving || now - lastActiveMs < meterSettleMs;

        if (active != meterTimer.isTimerRunning())
        {
            if (active)
                meterTimer.startTimerHz (meterHz);
            else
                meterTimer.stopTimer();
        }
        if (! active)
            stopTimer();
        else if (getTimerInterval() != 1000 / activeHz)
            startTimerHz (activeHz);
    }

    void TransportPanel::pushMeters()
    {
        // A hidden panel leaves the shared accumulators to the one that shows.
        if (! isOnScreen (*this))
            return;
        if (ownsPlayback && ! ownsPlayback())
        {
            leftMeter.push (0.0f, 0.0f);
            rightMeter.push (0.0f, 0.0f);
            return;
        }
        auto& transport = *context.transport;
        LevelMeter* meters[] { &leftMeter, &rightMeter };
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto peak = transport.takePeakLevel (channel);
            meters[channel]->push (peak, transport.takeRmsLevel (channel));
        }
    }
}
