// The signal displays and the Signal section.

#include "InspectorTestSupport.h"

#include "audio/SignalTap.h"
#include "audio/Transport.h"
#include "views/inspector/SignalSection.h"

namespace varn
{
    namespace
    {
        using namespace test;

        // DrawsEveryView compares the top left pixel of the display with this colour to see that
        // the display was painted in every view.
        const juce::Colour displayBackground { 0xff0d1012 };
        // A gain of about 0.501. The left channel peaks at this, so the meters are expected to
        // read -6 dB.
        const float minus6dB = juce::Decibels::decibelsToGain (-6.0f);

        /** Writes n samples of a sine on the left and a quieter one of another pitch on the
            right, continuing from sample `from`. */
        void writeSines (SignalTap& tap, juce::int64 from, int n, double rate, double hz = 1000.0, float right = 0.0f)
        {
            juce::AudioBuffer<float> block (2, n);
            for (int i = 0; i < n; ++i)
            {
                // Time comes from the absolute sample number, so consecutive blocks join without a
                // jump in phase. A jump would click and spread energy over the whole spectrum.
                const auto t = (double) (from + i) / rate;
                block.setSample (0, i, minus6dB * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
                // At the default hz the right channel is a 370 Hz sine starting at a phase of 0.5,
                // so it can't be mistaken for the left one. With the default gain of 0 it is
                // silent.
                block.setSample (1, i, right * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * 0.37 * t + 0.5));
            }
            tap.write (block, 0, n);
        }

        void writeZeros (SignalTap& tap, int n)
        {
            // A new AudioBuffer isn't zeroed, so clear() is what makes this silence.
            juce::AudioBuffer<float> block (2, n);
            block.clear();
            tap.write (block, 0, n);
        }

        // A display on the desktop with a tap of its own. Tests fill the tap and then call
        // timerCallback themselves, so they decide what each tick sees.
        struct ShownDisplay
        {
            explicit ShownDisplay (double rate)
            {
                prepareDisplay();
                // Nothing plays into this tap, so its rate is set by hand. A rate of 0 is allowed
                // and has its own test.
                tap.sampleRate = rate;
                display.setBounds (0, 0, 600, 450);
                display.addToDesktop (0);
                display.setVisible (true);
            }

            // Takes the window down while the display and its tap both still exist.
            ~ShownDisplay() { display.removeFromDesktop(); }

            // Must be declared before the display, which is built with a reference to it; members
            // are destroyed in reverse, so the tap also outlives the display.
            SignalTap tap;
            SignalDisplay display { tap };
        };

        /** The point of a line nearest the top. */
        juce::Point<float> highestPoint (const std::vector<juce::Point<float>>& line)
        {
            // y grows downwards, so the highest point has the smallest y. Starting from the
            // largest float lets the first point win, and the strict comparison keeps the earlier
            // of two equal points. An empty line gives the start value back.
            juce::Point<float> best (0, std::numeric_limits<float>::max());
            for (const auto& p : line)
                if (p.y < best.y)
                    best = p;
            return best;
        }
    }

    //==============================================================================
    TEST (SignalDisplay, ReadsLevelSpectrumAndScopeOfASine)
    {
        ShownDisplay f (48000.0);
        // 4800 samples are 100 ms. At 1 kHz and 48 kHz a cycle is 48 samples, and the twelfth
        // after each rising crossing falls right on the crest, so the sampled peak really is -6 dB
        // and the tolerance can be small.
        writeSines (f.tap, 0, 4800, 48000.0);
        f.display.timerCallback();
        const auto& analyser = f.display.getAnalyser();
        EXPECT_NEAR (analyser.peakDb[0], -6.0f, 0.1f);
        EXPECT_NEAR (f.display.getMaximumPeak (0), -6.0f, 0.1f);

        // The spectrum peaks at 1 kHz.
        const juce::Rectangle<float> plot (26, 2, 572, 434);
        const auto top = highestPoint (f.display.spectrumPoints (analyser.smoothed[0], plot));
        EXPECT_NEAR (top.x, f.display.frequencyToX (1000.0, plot), 2.0f);

        // 20 ms of the left channel, ending at a rising zero crossing of it.
        const auto& left = analyser.scope[0];
        // 20 ms at 48 kHz are 960 samples. At 1 kHz that is 20 whole cycles, so the span begins
        // and ends at the same phase of the wave.
        const auto [start, span] = SignalDisplay::findScopeSpan (left, 48000.0);
        EXPECT_EQ (span, 960);
        // An ASSERT, because the lines below read left[start - 1]; with a start of 0 the index
        // would wrap round to a huge one.
        ASSERT_GE (start, 1);
        EXPECT_LE (start + span, (int) left.size());
        // Negative just before and not negative at the start: that is what counts as a rising
        // crossing, so a sample of exactly zero belongs to the rising side.
        EXPECT_LT (left[(size_t) start - 1], 0.0f);
        EXPECT_GE (left[(size_t) start], 0.0f);

        // A click resets the maximum.
        f.display.mouseDown (mouseOn (f.display, { 10, 10 }, { 10, 10 }));
        // Both channels fall back to -96 dB, although the click was at one point only.
        EXPECT_EQ (f.display.getMaximumPeak (0), -96.0f);
        EXPECT_EQ (f.display.getMaximumPeak (1), -96.0f);
    }

    // lastIndex is how far the analyser has read. While it equals the tap's writeIndex after a
    // tick the display is live; once it stays behind, the display is frozen.
    TEST (SignalDisplay, FreezesAfterThreeAndAHalfSecondsOfSilence)
    {
        ShownDisplay f (48000.0);
        writeSines (f.tap, 0, 4800, 48000.0);
        f.display.timerCallback();
        const auto& analyser = f.display.getAnalyser();

        // 144000 samples of silence in one go: under three and a half seconds, so the tick must
        // still read them.
        writeZeros (f.tap, 48000 * 3);      // 3 s: not yet silent
        f.display.timerCallback();
        EXPECT_EQ (analyser.lastIndex, f.tap.writeIndex.load());

        // Now 192000 silent samples. The tick that finds the limit passed must still update once,
        // or the display would freeze on a picture from before the end of the silence.
        writeZeros (f.tap, 48000);          // 4 s: the last update, showing the silence
        f.display.timerCallback();
        EXPECT_EQ (analyser.lastIndex, f.tap.writeIndex.load());
        const auto frozenAt = analyser.lastIndex;

        // Another 100 ms of silence moves the tap on but not the analyser.
        writeZeros (f.tap, 4800);
        f.display.timerCallback();
        EXPECT_EQ (analyser.lastIndex, frozenAt);

        // 1600 samples, a thirtieth of a second, are enough to thaw it within a single tick.
        writeSines (f.tap, 0, 1600, 48000.0);   // sound resumes at the next tick
        f.display.timerCallback();
        EXPECT_EQ (analyser.lastIndex, f.tap.writeIndex.load());
    }

    TEST (SignalDisplay, NothingIsSilentWhileTheRateIsZero)
    {
        // At 48 kHz the samples written here would be ten seconds, far past the limit for silence.
        // With a rate of 0 they have no duration, so the silence can't be measured against it.
        ShownDisplay f (0.0);
        writeZeros (f.tap, 480000);
        f.display.timerCallback();
        // The second tick runs on whatever state the first one left.
        f.display.timerCallback();
        EXPECT_EQ (f.display.getAnalyser().lastIndex, 0u);   // no division by a zero rate, no freeze flag
    }

    // Compares pictures of the eight views in three states: before any audio, after plain silence,
    // and after a sound. The first two must be identical and the third different.
    TEST (SignalDisplay, AsksForAudioUntilSomeArrives)
    {
        ShownDisplay f (48000.0);
        // Goes through the views in order, so the display is left in the last one. The scale of 1
        // gives one pixel per unit whatever the screen's scale.
        const auto pictures = [&f]
        {
            std::vector<juce::Image> images;
            for (int view = 0; view < 8; ++view)
            {
                f.display.setView (view);
                images.push_back (f.display.createComponentSnapshot (f.display.getLocalBounds(), true, 1.0f));
            }
            return images;
        };
        // Compares exactly, pixel by pixel, over the size of the first image. The display's bounds
        // don't change during the test, so both images have the same size.
        const auto same = [] (const juce::Image& a, const juce::Image& b)
        {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;
            return true;
        };
        const auto asking = pictures();
        for (int view = 0; view < 8; ++view)
        {
            // Counts pixels clearly brighter than the background, whose brightness is about 0.07.
            // Every second row is enough to find text.
            int lit = 0;
            for (int y = 0; y < asking[(size_t) view].getHeight(); y += 2)
                for (int x = 0; x < asking[(size_t) view].getWidth(); ++x)
                    if (asking[(size_t) view].getPixelAt (x, y).getBrightness() > 0.3f)
                        ++lit;
            EXPECT_GT (lit, 10) << view;    // "Play some audio", in every view and every cell
        }

        // The device's silence from start-up, two seconds of it: still asking, nothing analysed.
        for (int block = 0; block < 20; ++block)
        {
            writeZeros (f.tap, 4800);
            f.display.timerCallback();
        }
        // An fftSize of 0 means that nothing has been analysed yet; the first sound makes it
        // positive.
        EXPECT_EQ (f.display.getAnalyser().fftSize, 0);
        const auto afterSilence = pictures();
        for (int view = 0; view < 8; ++view)
            EXPECT_TRUE (same (afterSilence[(size_t) view], asking[(size_t) view])) << view;

        // A sound: every view shows it instead.
        writeSines (f.tap, 0, 4800, 48000.0);
        f.display.timerCallback();
        EXPECT_GT (f.display.getAnalyser().fftSize, 0);
        const auto sounding = pictures();
        for (int view = 0; view < 8; ++view)
            EXPECT_FALSE (same (sounding[(size_t) view], asking[(size_t) view])) << view;
    }

    TEST (SignalDisplay, DrawsTheFrequencyLinesBelowHalfTheRate)
    {
        // Half of 44100 is 22050, so the 20 kHz line still fits. At 32000 the limit is 16000 and
        // the last line is 10 kHz. A rate of 48000 adds no line above 20 kHz.
        EXPECT_EQ (SignalDisplay::getGridFrequencies (44100.0).size(), 9u);
        EXPECT_EQ (SignalDisplay::getGridFrequencies (44100.0).back(), 20000.0);
        EXPECT_EQ (SignalDisplay::getGridFrequencies (32000.0).back(), 10000.0);
        EXPECT_EQ (SignalDisplay::getGridFrequencies (48000.0).size(), 9u);
    }

    //==============================================================================
    namespace
    {
        // The texts of the source box in the order the user sees them.
        juce::StringArray offered (const Inspector::SignalSection& section)
        {
            juce::StringArray names;
            for (int i = 0; i < section.sourceBox.getNumItems(); ++i)
                names.add (section.sourceBox.getItemText (i));
            return names;
        }
    }

    TEST (SignalSection, OffersTheSourcesOfTheDocument)
    {
        {
            // A mono document without tracks has nothing to choose between, so the source box is
            // hidden and the view box takes the full row: 290 less 20 for the margins.
            InspectorFixture f;     // mono, no tracks
            auto& section = f.section<Inspector::SignalSection> ("Signal");
            section.setSize (290, 288);
            EXPECT_FALSE (section.sourceBox.isVisible());
            EXPECT_EQ (section.viewBox.getWidth(), 270);
        }

        // The look, the context and the document are declared before the section, so they outlive
        // it.
        InstalledLook look;
        ContextFixture fixture;
        auto& context = fixture.make();
        Document stereo (EditList::silence (2, 48000.0, 48000), MarkerList(), { "Left", "Right" });
        Inspector::SignalSection section (context, stereo);
        section.setSize (290, 288);
        EXPECT_TRUE (section.sourceBox.isVisible());
        EXPECT_EQ (offered (section), juce::StringArray ({ "Mix", "Left", "Right" }));
        // Two fifths of the 270 pixel row, 108, now go to the source box.
        EXPECT_EQ (section.sourceBox.getWidth(), 270 * 2 / 5);

        // addTrack returns the id under which the section reports the track as its source.
        const auto track = stereo.addTrack ("Voice", EditList::silence (1, 48000.0, 48000), false);
        section.refreshSources();
        // Once there is a track, the document's own audio needs a name too: "Main" joins the list,
        // and its channels move to the end with "Main: " before their names.
        EXPECT_EQ (offered (section).joinIntoString ("|"), "Mix|Main|Voice|Main: Left|Main: Right");

        // Deleting the chosen track goes back to the mix.
        section.sourceBox.setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_EQ (section.getChosenSource(), std::optional<int> (track));
        stereo.removeTrack (track);
        section.refreshSources();
        // No value stands for the mix.
        EXPECT_EQ (section.getChosenSource(), std::nullopt);
        EXPECT_EQ (section.sourceBox.getText(), "Mix");
    }

    TEST (SignalSection, HandsTheSourceToTheTransportOnlyWhileItPlaysThisDocument)
    {
        InstalledLook look;
        ContextFixture fixture;
        auto& context = fixture.make();
        auto& transport = *context.transport;
        // Ten seconds each at 48 kHz, longer than all the waiting below, so playback doesn't run
        // out during the test.
        Document mine (EditList::silence (2, 48000.0, 480000), MarkerList());
        Document other (EditList::silence (2, 48000.0, 480000), MarkerList());
        Inspector::SignalSection section (context, mine);

        transport.play (other, { 0, 480000 }, false, 0, {});
        section.sourceBox.setSelectedItemIndex (2, juce::sendNotificationSync);     // Right
        // A source is a track's id or, for a channel, a negative number: the right channel is -2.
        // The choice is kept although another document is playing.
        EXPECT_EQ (section.getChosenSource(), std::optional<int> (-2));
        // Proving that nothing happens takes time: this gives the section 300 ms in which it could
        // wrongly hand over its source.
        settleMessages (300);
        EXPECT_EQ (transport.getSignalSource(), std::nullopt);

        transport.play (mine, { 0, 480000 }, false, 0, {});
        const auto started = juce::Time::getMillisecondCounter();
        // Nobody tells the section that its document is playing now; it has to notice while
        // messages run. The wait may last 2 s, longer than the 300 ms allowed below, so a slow
        // handover and a missing one fail differently.
        runMessagesUntil ([&] { return transport.getSignalSource() == std::optional<int> (-2); }, 2000);
        EXPECT_EQ (transport.getSignalSource(), std::optional<int> (-2));
        EXPECT_LE (juce::Time::getMillisecondCounter() - started, 300u);
        // The transport belongs to the context and outlives both documents, so it has to let go of
        // the one it played before they are destroyed.
        transport.stop();
        transport.detachDocument();
    }

    TEST (SignalSection, RemembersTheView)
    {
        InstalledLook look;
        ContextFixture fixture;
        // Written before make(), so the context finds the value when it is created. 12 lies beyond
        // the last view.
        fixture.writeSettings ("signalView", "12");
        auto& context = fixture.make();
        Document doc (EditList::silence (2, 48000.0, 48000), MarkerList());
        {
            // The section lives only in this inner scope, so the setting is read back after it is
            // gone.
            Inspector::SignalSection section (context, doc);
            EXPECT_EQ (section.display.getView(), SignalDisplay::level);     // clamped to the list
            // Combo box ids start at 1 because 0 means no selection: id 4 is view 3, the number
            // that is stored.
            section.viewBox.setSelectedId (4, juce::sendNotificationSync);
            EXPECT_EQ (section.display.getView(), SignalDisplay::oscilloscope);
        }
        EXPECT_EQ (context.getSettings().getIntValue ("signalView"), 3);
    }

    TEST (SignalSection, DrawsEveryView)
    {
        InstalledLook look;
        ContextFixture fixture;
        auto& context = fixture.make();
        prepareDisplay();
        Document doc (EditList::silence (2, 48000.0, 48000), MarkerList());
        Inspector::SignalSection section (context, doc);
        section.setBounds (0, 0, 290, 288);
        section.addToDesktop (0);
        section.setVisible (true);

        auto& tap = context.transport->getSignalTap();
        // The transport isn't playing, so the test supplies the rate and the samples itself.
        tap.sampleRate = 48000.0;
        juce::int64 written = 0;
        // 20 blocks of a thirtieth of a second each, about 0.67 s in all, so that views which
        // build up over time have something to show. `written` carries the phase on from block to
        // block.
        for (int i = 0; i < 20; ++i)
        {
            writeSines (tap, written, 1600, 48000.0, 1000.0, 0.25f);
            written += 1600;
            section.display.timerCallback();
            juce::Thread::sleep (15);
        }

        const auto names = SignalDisplay::getViewNames();
        for (int view = 0; view < 8; ++view)
        {
            section.viewBox.setSelectedId (view + 1, juce::sendNotificationSync);
            const auto image = onPanel (section);
            savePicture (image, "signal-section-" + juce::String (view) + ".png");
            // The display's bounds are relative to the section, and so are the picture's pixels.
            const auto inDisplay = section.display.getBounds().getTopLeft();
            EXPECT_TRUE (closeTo (image.getPixelAt (inDisplay.x, inDisplay.y), displayBackground)) << names[view];
        }

        // The oscilloscope's left trace is green (0xff00ff00 at three quarters).
        section.viewBox.setSelectedId (4, juce::sendNotificationSync);
        const auto image = onPanel (section);
        // Three quarters of 255 is about 191, so a limit of 150 for green leaves room for smoothed
        // edges, while red and blue must stay low to rule out grey and white.
        bool green = false;
        for (int y = section.display.getY(); y < section.display.getBottom() && ! green; ++y)
            for (int x = section.display.getX(); x < section.display.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getGreen() > 150 && p.getRed() < 60 && p.getBlue() < 60)
                    green = true;
        EXPECT_TRUE (green);
        // Takes the window down before the section and the things it refers to are destroyed.
        section.removeFromDesktop();
    }
}
