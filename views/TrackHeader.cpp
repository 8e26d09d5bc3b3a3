/*
 * Builds and runs one header of the track column, which stands for the mix, a track or one channel
 * of the main audio. Its buttons and faders read the mixer's controls for getKey(), change one
 * field and write the whole set back; refresh carries the values the other way without
 * notifications. Levels arrive through updateMeter, which smooths them and asks for a repaint of
 * the meter when the change would show. Clicks on the header or its name change the document's
 * selected tracks or channels, the track case being worked out by the two free functions at the
 * end.
 */
#include "views/TrackHeaders.h"

#include "app/look/Colours.h"
#include "app/look/VarnLookAndFeel.h"
#include "controls/OptionClick.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/TrackMixer.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // The level in dB at which a bar is empty. Bars start here, and updateMeter doesn't let
        // them fall below it.
        constexpr float meterFloor = -60.0f;
        const juce::Colour red { 0xffe5534b }, amber { 0xfff2c94c }, green { 0xff4cc38a };
        const juce::Colour outputSet { 0xff6fb3ff }, automationShown { 0xfff2c94c };

        int barsFor (int channel, int channelCount)
        {
            // A channel's header has one bar; the others have one per channel, held to 1..8, so a
            // count of 0 gives 1 bar and 12 channels give 8.
            return channel >= 0 ? 1 : std::min (std::max (channelCount, 1), 8);
        }

        /** The meter strip's width for n bars in a header w wide. */
        int stripWidth (int n, int w)
        {
            // Three pixels a bar but at least 6, plus 4 around them: 10 for one or two bars, 28
            // for eight. getMeterArea and resized both count on this 3 px step.
            return std::min (w, std::max (3 * n, 6) + 4);
        }

        void styleFader (juce::Slider& slider)
        {
            slider.getProperties().set ("fader", true);
            slider.setWantsKeyboardFocus (false);
            slider.setColour (juce::Slider::trackColourId, Colours::waveformDim);
            slider.setColour (juce::Slider::textBoxTextColourId, Colours::rulerText);
            slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        }
    }

    //==============================================================================
    TrackHeaders::Header::Header (TrackHeaders& o, Document& d, int s, const juce::String& name, int count, int c)
        : source (s), channel (c), channelCount (count), owner (o), document (d),
          levels ((size_t) barsFor (c, count), meterFloor)
    {
        const bool mix = isMix();
        // Channels and added tracks can be renamed; the mix and the main audio can't. The label
        // starts its editor on a double-click, so a single click stays free for selecting.
        const bool editable = ! mix && (isChannel() || source != SourceKey::mainAudio);
        baseTooltip = mix ? tr ("All the tracks together: its level, pan and automation apply on top of each track's.")
                    : isChannel() ? tr ("Double-click to rename. Click to edit just this channel; Shift-click to add channels.")
                    : source == SourceKey::mainAudio
                        ? tr ("The document's main audio. Click to edit just this track; Shift-click to add tracks.")
                        : tr ("Double-click to rename. Click to edit just this track; Shift-click to add tracks.");

        nameLabel.setText (name, juce::dontSendNotification);
        nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
        nameLabel.setColour (juce::Label::textColourId, Colours::rulerText);
        nameLabel.setTooltip (baseTooltip);
        nameLabel.setEditable (false, editable, false);
        // The label takes the mouse over the name, so its events are passed on to this header;
        // otherwise a click on the name wouldn't select the track.
        nameLabel.addMouseListener (this, false);
        nameLabel.onTextChange = [this]
        {
            // The rename rebuilds the headers, this label's among them: run it once the label
            // has finished with its own callback.
            const auto text = nameLabel.getText().trim();
            // Everything the call needs is copied, since this header may be gone by the time it
            // runs. Only the column is reached through a pointer, and that one turns null if the
            // column is deleted.
            juce::MessageManager::callAsync ([column = juce::Component::SafePointer<TrackHeaders> (&owner),
                                              isChannel = isChannel(), channel = channel, source = source, text]
            {
                if (column == nullptr)
                    return;
                // An empty name is passed on for a channel but ignored for a track, which then
                // keeps the name it had.
                if (isChannel)
                    column->getDocument().renameChannel (channel, text);
                else if (text.isNotEmpty())
                    column->getDocument().renameTrack (source, text);
            });
        };
        addAndMakeVisible (nameLabel);

        for (auto* button : { &muteButton, &soloButton })
        {
            // The button flips its state before onClick runs, so the handlers below read the new
            // state from getToggleState.
            button->setClickingTogglesState (true);
            button->setWantsKeyboardFocus (false);
            // On the mix header the two buttons are never made visible, and resized uses that to
            // give their room to the name.
            if (! mix)
                addAndMakeVisible (*button);
        }
        muteButton.setConnectedEdges (juce::Button::ConnectedOnRight);
        soloButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
        muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd0902a));
        soloButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffc8b020));
        muteButton.setTooltip (tr ("Mute"));
        soloButton.setTooltip (tr ("Solo (Shift-click to solo only this track)"));
        muteButton.onClick = [this]
        {
            // The mixer stores the controls as a set, so the present ones are fetched first;
            // writing a fresh TrackControls would reset the level, pan, solo and output.
            auto controls = getControls();
            controls.muted = muteButton.getToggleState();
            setControls (controls);
        };
        soloButton.onClick = [this] { soloClicked (isOptionClick (juce::ModifierKeys::currentModifiers)); };

        automationButton.setWantsKeyboardFocus (false);
        automationButton.setTooltip (tr ("Automation: show volume or pan over the waveform, and draw it there"));
        automationButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4f7cff));
        automationButton.onClick = [this] { showAutomationMenu (false); };
        addAndMakeVisible (automationButton);

        level.setRange (-60.0, 12.0, 0.1);
        // Puts -12 dB at the middle of the travel, which gives the upper levels more room than an
        // even scale from -60 to 12.
        level.setSkewFactorFromMidPoint (-12.0);
        level.setTextValueSuffix (" dB");
        level.setDoubleClickReturnValue (true, 0.0);
        level.setTooltip (tr ("Level (double-click for 0 dB)"));
        level.getProperties().set ("marks", "left");
        styleFader (level);
        level.onValueChange = [this]
        {
            const auto value = level.getValue();
            auto controls = getControls();
            // The bottom of the fader means silence, not -60 dB, so it gives a gain of exactly 0.
            // Elsewhere it is 10^(dB / 20): -6 dB gives about 0.5 and 0 dB gives 1.
            controls.gain = value <= -60.0 ? 0.0f : (float) std::pow (10.0, value / 20.0);
            setControls (controls);
        };
        addAndMakeVisible (level);

        const auto mainChannels = document.getState()->audio.getNumChannels();
        // Pan exists for a stereo source, as balance, and for a mono one when the main audio has
        // more than one channel to place it between. Elsewhere pan stays null, which refresh and
        // resized check for.
        if (! isChannel() && (channelCount == 2 || (channelCount == 1 && mainChannels > 1)))
        {
            pan = std::make_unique<BubbleFader> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            pan->setRange (-1.0, 1.0, 0.01);
            pan->setDoubleClickReturnValue (true, 0.0);
            styleFader (*pan);
            pan->setTooltip (channelCount == 1 ? tr ("Pan, between left and right (double-click to centre)")
                                               : tr ("Balance (double-click to centre)"));
            pan->textFromValueFunction = [] (double value) { return panText (value); };
            pan->onValueChange = [this]
            {
                auto controls = getControls();
                controls.pan = (float) pan->getValue();
                setControls (controls);
            };
            addAndMakeVisible (*pan);

            panLabel.setText (tr ("Pan"), juce::dontSendNotification);
            panLabel.setFont (juce::Font (11.0f));
            panLabel.setColour (juce::Label::textColourId, Colours::rulerText.withAlpha (0.8f));
            panLabel.setInterceptsMouseClicks (false, false);
            panLabel.setBorderSize ({});
            addAndMakeVisible (panLabel);
        }

        if (! mix)
        {
            // The mix has no output button, so output stays null there and its users check it.
            output = std::make_unique<OutputButton>();
            output->setWantsKeyboardFocus (false);
            output->onClick = [this] { showOutputMenu (output.get()); };
            addAndMakeVisible (*output);
        }

        // Comes last, so that the optional pan and output controls exist and get their first
        // values too.
        refresh();
    }

    TrackHeaders::Header::~Header()
    {
        nameLabel.removeMouseListener (this);
    }

    int TrackHeaders::Header::getKey() const noexcept
    {
        // The key under which the mixer and the automation know this header. A channel has a key
        // of its own, apart from that of the track it belongs to.
        return isChannel() ? SourceKey::forChannel (channel) : source;
    }

    bool TrackHeaders::Header::isMix() const noexcept
    {
        return source == SourceKey::mixTrack;
    }

    TrackControls TrackHeaders::Header::getControls() const
    {
        return document.getMixer()->get (getKey());
    }

    void TrackHeaders::Header::setControls (const TrackControls& controls)
    {
        document.getMixer()->set (getKey(), controls);
    }

    juce::String TrackHeaders::Header::panText (double value)
    {
        // Rounded before the side is chosen, so a value that would read as 0 shows as the centre:
        // -0.25 gives "25 L", 0.004 gives "C".
        const auto n = juce::roundToInt (std::abs (value) * 100.0);
        if (n == 0)
            return "C";
        return juce::String (n) + (value < 0.0 ? " L" : " R");
    }

    void TrackHeaders::Header::soloClicked (bool only)
    {
        auto& mixer = *document.getMixer();
        if (only)
        {
            const auto channelKind = isChannel();
            for (auto [key, controls] : mixer.snapshot())
            {
                // Solo on channels and solo on tracks are separate groups: soloing one channel
                // alone leaves the soloed tracks as they are, and the other way round.
                const bool sameKind = channelKind ? SourceKey::isChannel (key) : ! SourceKey::isChannel (key);
                if (key != getKey() && sameKind && controls.solo)
                {
                    // controls is a copy of the entry, so the change takes effect only through the
                    // set that follows.
                    controls.solo = false;
                    mixer.set (key, controls);
                }
            }
        }
        // "Only this one" leaves this one soloed, whether or not it was before the click.
        auto controls = getControls();
        // The click has already flipped the button. A Shift-click on a track that was soloed has
        // thus just switched it off, and the button must be set back on to match the mixer.
        controls.solo = only || soloButton.getToggleState();
        soloButton.setToggleState (controls.solo, juce::dontSendNotification);
        setControls (controls);
    }

    //==============================================================================
    void TrackHeaders::Header::refresh()
    {
        const auto key = getKey();
        const auto state = document.getState();
        const bool hasVolume = state->automation.find (key, volumeParam) != nullptr;
        const bool hasAutomation = hasVolume || state->automation.find (key, panParam) != nullptr;

        automationButton.setToggleState (document.getShownAutomation (key).has_value(), juce::dontSendNotification);
        automationButton.setColour (juce::TextButton::textColourOffId, hasAutomation ? automationShown : Colours::rulerText);
        level.setTooltip (hasVolume ? tr ("Level, on top of the volume automation (double-click for 0 dB)")
                                    : tr ("Level (double-click for 0 dB)"));

        // The values are set without notification. Otherwise each would come back through the
        // change handlers, and the level would be written to the mixer rounded to the slider's 0.1
        // dB steps.
        const auto controls = getControls();
        muteButton.setToggleState (controls.muted, juce::dontSendNotification);
        soloButton.setToggleState (controls.solo, juce::dontSendNotification);
        // The inverse of the level handler: a gain of 0.5 shows as about -6 dB. A gain of 0 has no
        // logarithm and goes straight to the bottom, where the slider's range also holds any value
        // below -60.
        level.setValue (controls.gain <= 0.0f ? -60.0 : std::max (20.0 * std::log10 ((double) controls.gain), -100.0),
                        juce::dontSendNotification);
        if (pan != nullptr)
            pan->setValue (controls.pan, juce::dontSendNotification);

        if (output != nullptr)
        {
            // A channel without an output of its own shows the one chosen for the main audio, if
            // there is one.
            auto name = controls.output;
            if (isChannel() && name.isEmpty())
                name = document.getMixer()->get (SourceKey::mainAudio).output;

            juce::String hint;
            if (name.isNotEmpty())
                output->setOutput (name, outputSet);
            else if (! isChannel() || ! owner.getMainOutputs)
                output->setOutput (tr ("Main"), Colours::rulerText);
            else
            {
                const auto all = owner.getMainOutputs();
                // The device outputs this channel plays on, counted from 0 and shown from 1: { 0,
                // 1 } reads as 1+2 after "Main". A channel past the end of the table gets an empty
                // list, shown as "-" and explained in the tooltip.
                const auto list = (size_t) channel < all.size() ? all[(size_t) channel] : std::vector<int>();
                const auto deviceNames = owner.getOutputChannelNames ? owner.getOutputChannelNames() : juce::StringArray();
                juce::StringArray numbers, names;
                for (auto o : list)
                {
                    numbers.add (juce::String (o + 1));
                    // An index without a name yields an empty string, and the numbered wording
                    // takes its place.
                    const auto deviceName = deviceNames[o];
                    names.add (deviceName.isNotEmpty() ? deviceName : tr ("Output {0}", o + 1));
                }
                output->setOutput (tr ("Main") + juce::String::fromUTF8 (" \xe2\x86\x92 ")
                                       + (numbers.isEmpty() ? juce::String ("-") : numbers.joinIntoString ("+")),
                                   Colours::rulerText);
                hint = list.empty() ? tr ("Not heard: the device hasn't an output left for it.")
                                    : tr ("Plays on {0}.", names.joinIntoString (tr (" and ")));
            }

            auto tip = tr ("The output it plays through (click to change; also on a right-click on the header)");
            if (hint.isNotEmpty())
                tip << "\n" << hint;
            output->setTooltip (tip);
        }

        auto tip = baseTooltip;
        // Tests the header's own output, not the one a channel takes over from the main audio, so
        // such a channel still gets the hint on how to choose.
        if (controls.output.isNotEmpty())
            tip << "\n" << tr ("Plays through {0} (right-click to change).", controls.output);
        else if (! isMix())
            tip << "\n" << tr ("Right-click to choose the output it plays through.");
        nameLabel.setTooltip (tip);
        repaint();
    }

    //==============================================================================
    void TrackHeaders::Header::resized()
    {
        const auto n = (int) levels.size();
        const auto bounds = getLocalBounds();
        const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

        // From 64 px up the level is an upright fader beside the rows; below that it becomes a bar
        // and takes a row of its own.
        const bool tall = h >= 64;
        if (tall)
        {
            level.setSliderStyle (juce::Slider::LinearVertical);
            level.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        }
        else
        {
            level.setSliderStyle (juce::Slider::LinearBar);
            level.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 16);
        }

        // The width left of the meter strip. A header 160 wide with two bars has 151; the upright
        // fader takes 40 of it, and the margins leave 99 for the rows.
        auto content = std::max (0, w - std::max (3 * n, 6) - 3);
        const auto inner = std::max (0, h - 8);
        if (tall)
        {
            const auto width = std::min (content, 40);
            level.setBounds (x + content - width, y + 4, width, inner);
            content -= width;
        }

        // Extra space at the top that grows from 0 at a height of 40 to 8 at 48 and above, so low
        // headers don't lose a row to it.
        const auto pad = juce::jlimit (40, 48, h) - 40;
        auto top = y + pad + 4;
        const auto left = x + 6;
        auto remaining = std::max (0, inner - pad);
        const auto W = std::max (content - 12, 0);

        // Moves down by at most what is left, so remaining can't become negative and the rows
        // below can simply test it. At a height of 64 it starts at 48; the name row leaves 25, pan
        // leaves 6, and the output button no longer fits.
        auto gap = [&] (int size)
        {
            const auto g = std::min (remaining, size);
            top += g;
            remaining -= g;
        };

        const auto rowHeight = std::min (remaining, 20);
        auto right = left + W;
        auto rest = W;
        // The row is filled from the right: solo, mute, a small gap, automation, and the name gets
        // the rest. With 99 px the name has 28. Each step takes no more than is left, so in a
        // narrow header the name goes first and no width turns negative.
        if (muteButton.isVisible())
        {
            const auto s = std::min (rest, 22);
            soloButton.setBounds (right - s, top, s, rowHeight);
            right -= s;
            rest -= s;
            const auto m = std::min (rest, 22);
            muteButton.setBounds (right - m, top, m, rowHeight);
            right -= m;
            rest -= m;
            const auto g = std::min (rest, 3);
            right -= g;
            rest -= g;
        }
        const auto a = std::min (rest, 20);
        automationButton.setBounds (right - a, top, a, rowHeight);
        rest -= a;
        nameLabel.setBounds (left, top, std::max (0, rest - 4), rowHeight);
        gap (rowHeight);
        gap (3);

        if (! tall)
        {
            // Below 12 px the bar is hidden by empty bounds. The step after it then uses up what
            // was left, so pan and output are hidden as well.
            if (remaining >= 12)
                level.setBounds (left, top, W, std::min (remaining, 16));
            else
                level.setBounds ({});
            gap (std::min (remaining, 16));
            gap (3);
        }

        if (pan != nullptr)
        {
            if (remaining >= 16)
            {
                const auto labelWidth = std::min (W, 26);
                panLabel.setBounds (left, top, labelWidth, 16);
                pan->setBounds (left + labelWidth, top, W - labelWidth, 16);
                gap (16);
            }
            else
            {
                panLabel.setBounds ({});
                pan->setBounds ({});
            }
            gap (3);
        }

        if (output != nullptr)
            output->setBounds (remaining >= 16 ? juce::Rectangle<int> (left, top, W, 16) : juce::Rectangle<int>());
    }

    //==============================================================================
    void TrackHeaders::Header::paint (juce::Graphics& g)
    {
        paintSelection (g);
        paintMeter (g);
    }

    void TrackHeaders::Header::paintSelection (juce::Graphics& g)
    {
        bool framed = false;
        const auto& channels = document.getSelectedChannels();
        if (! isChannel())
        {
            // When single channels of a main audio with more than two channels are selected, the
            // frame belongs on those channels' headers, not on the track as a whole.
            const bool mainWithChannels = source == SourceKey::mainAudio && ! channels.empty()
                                          && document.getChannelSource() == SourceKey::mainAudio
                                          && document.getState()->audio.getNumChannels() > 2;
            framed = ! document.targetsAllTracks() && document.isTrackTargeted (source) && ! mainWithChannels;
        }
        else
            framed = ! channels.empty() && document.getChannelSource() == SourceKey::mainAudio && channels.count (channel) > 0;

        if (! framed)
            return;
        g.setColour (VarnLookAndFeel::accent);
        const auto b = getLocalBounds();
        // One pixel is left free at the bottom, so the frames of headers that lie one below the
        // other don't touch.
        g.drawRect (b.withHeight (b.getHeight() >= 2 ? b.getHeight() - 1 : 0), 2);
    }

    juce::Rectangle<int> TrackHeaders::Header::getMeterArea() const
    {
        const auto w = stripWidth ((int) levels.size(), getWidth());
        // Lies at the right edge inside the strip. For two bars the strip is 10 and the area 5,
        // which holds two bars of 2 px with 1 between them; eight bars have 23 and come out at 2
        // px each as well.
        return { getWidth() - w + 2, 4, std::max (w - 5, 0), std::max (getHeight() - 8, 0) };
    }

    void TrackHeaders::Header::paintMeter (juce::Graphics& g)
    {
        const auto n = (int) levels.size();
        if (n == 0)
            return;
        const auto area = getMeterArea();
        const auto barWidth = (area.getWidth() - (n - 1)) / n;
        const auto barHeight = area.getHeight();

        for (int i = 0; i < n; ++i)
        {
            const auto bar = juce::Rectangle<int> (area.getX() + i * (barWidth + 1), area.getY(), barWidth, barHeight);
            g.setColour (Colours::rulerText.withAlpha (0.15f));
            g.fillRect (bar);

            const auto value = levels[(size_t) i];
            // Maps -60..0 dB to an empty..full bar: -30 dB fills half, and a level above 0 dB
            // stays at full height.
            const auto fraction = juce::jlimit (0.0f, 1.0f, (value + 60.0f) / 60.0f);
            if (fraction <= 0.0f)
                continue;
            g.setColour (value > -1.0f ? red : value > -12.0f ? amber : green);
            // Cutting from the top makes the bar grow upwards from its foot.
            g.fillRect (bar.toFloat().withTrimmedTop ((float) barHeight * (1.0f - fraction)));
        }
    }

    bool TrackHeaders::Header::updateMeter (const LevelMap& map, int mixChannels, double dt, float rise, float fall)
    {
        // The number of mix channels can change while the header exists. The bars then start again
        // from the floor, and the header is laid out anew because the strip's width depends on
        // their count.
        if (isMix() && mixChannels > 0)
        {
            const auto count = (size_t) std::min (mixChannels, 8);
            if (count != levels.size())
            {
                levels.assign (count, meterFloor);
                resized();
                repaint();
            }
        }

        // The share of the gap that remains after dt on the way up, with dt in seconds and rise in
        // milliseconds: rise 10 and dt 0.01 leave e^-1, so the bar covers about 63 % of the gap.
        // The lower bound keeps a rise of 0 from dividing by zero.
        const auto a = (float) std::exp (-dt / std::max ((double) rise * 0.001, 0.0001));
        // -61 is below any value a bar can have, so it marks bars that haven't been painted yet.
        if (paintedLevels.size() != levels.size())
            paintedLevels.assign (levels.size(), -61.0f);

        const auto pixelsPerDb = (float) std::max (0, getHeight() - 8) / 60.0f;
        bool dirty = false, above = false;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const auto found = map.find ({ source, isChannel() ? channel : (int) i });
            // A source or channel missing from the map counts as silence, so its bar sinks to the
            // floor and doesn't freeze.
            const auto v = found != map.end() ? found->second : 0.0f;
            const auto target = v > 0.0f ? std::max (20.0f * std::log10 (v), meterFloor) : meterFloor;

            auto& bar = levels[i];
            if (target > bar)
                bar += (target - bar) * (1.0f - a);
            else
                bar = std::max (target, bar - fall * (float) dt);

            // Compared with what was last painted, not with the previous call, so slow movements
            // add up until they reach half a pixel. In a header 68 high a pixel is 1 dB, and a
            // change of 0.5 dB is enough.
            dirty = dirty || std::abs (bar - paintedLevels[i]) * pixelsPerDb >= 0.5f;
            above = above || bar > meterFloor;
        }

        if (dirty)
        {
            paintedLevels = levels;
            repaint (getMeterArea());
        }
        // Tells the caller whether a bar still stands above the floor and so has some way left to
        // fall.
        return above;
    }

    //==============================================================================
    void TrackHeaders::Header::mouseDown (const juce::MouseEvent& e)
    {
        if (e.eventComponent != this && e.eventComponent != &nameLabel)
            return;

        // Handled before any selecting, so opening the output menu leaves the selection as it was.
        // The mix has no output to choose.
        if (e.mods.isPopupMenu())
        {
            if (! isMix())
                showOutputMenu (nullptr);
            return;
        }

        if (isMix())
        {
            // Both choices are emptied, the tracks and the channels, since either one would still
            // narrow what is selected.
            document.setSelectedTracks ({});
            document.setSelectedChannels ({}, SourceKey::mainAudio);
            return;
        }

        const bool extend = e.mods.isShiftDown() || e.mods.isCommandDown();
        if (! isChannel())
        {
            clickTrackHeader (document, source, extend);
            return;
        }

        std::set<int> current;
        // A channel choice made in another source doesn't count here; the click then starts from
        // an empty set.
        if (! document.getSelectedChannels().empty() && document.getChannelSource() == SourceKey::mainAudio)
            current = document.getSelectedChannels();
        // With Shift or Command the channel is switched in or out of the set. A plain click
        // selects it alone, or clears the choice if it was already the only one.
        if (extend)
        {
            if (current.erase (channel) == 0)
                current.insert (channel);
        }
        else
            current = current == std::set<int> { channel } ? std::set<int>() : std::set<int> { channel };
        document.setSelectedChannels (current, SourceKey::mainAudio);
    }

    void TrackHeaders::Header::mouseDoubleClick (const juce::MouseEvent& e)
    {
        // A double-click on the name comes here too through the mouse listener, but it belongs to
        // the label, which starts renaming.
        if (e.eventComponent == this && owner.onDoubleClick)
            owner.onDoubleClick();
    }

    //==============================================================================
    std::optional<std::set<int>> tracksForHeaderClick (const Document& document, int source, bool extend)
    {
        const auto& C = document.getSelectedChannels();
        const auto T = document.getChannelSource();
        const auto& S = document.getSelectedTracks();
        const auto mainChannels = document.getState()->audio.getNumChannels();

        // A plain click on a track whose channels are chosen returns no result, and the choice is
        // kept. That differs from an empty set, which is a result and clears the track selection.
        // The main audio with three or more channels goes on, and the click selects the track.
        if (! extend && ! C.empty() && document.isTrackTargeted (source))
            if (source != SourceKey::mainAudio || mainChannels < 3)
                return std::nullopt;

        // The tracks the click starts from. A channel choice stands for the track it lies in; for
        // a main audio with three or more channels the track selection is used as it is.
        std::set<int> base;
        if (C.empty())
            base = S;
        else if (T != SourceKey::mainAudio)
            base = { T };
        else
            base = mainChannels < 3 ? std::set<int> { SourceKey::mainAudio } : S;

        if (extend)
        {
            // Switches the track in or out: from { 2, 5 } an extending click on 5 gives { 2 }, and
            // one on 7 gives { 2, 5, 7 }.
            if (base.erase (source) == 0)
                base.insert (source);
            return base;
        }
        // A plain click on 5 gives { 5 } from { 2, 5 }, and the empty set when 5 was already
        // alone.
        return base == std::set<int> { source } ? std::set<int>() : std::set<int> { source };
    }

    void clickTrackHeader (Document& document, int source, bool extend)
    {
        const auto result = tracksForHeaderClick (document, source, extend);
        if (! result)
            return;
        // When one track remains, the channels remembered for it are selected again in place of
        // the whole track. This looks at the track left in the result, which after an extending
        // click may not be the clicked one.
        if (result->size() == 1)
        {
            const auto only = *result->begin();
            const auto side = document.getRememberedSide (only);
            if (! side.empty())
            {
                document.setSelectedChannels (side, only);
                return;
            }
        }
        document.setSelectedTracks (*result);
    }
}
