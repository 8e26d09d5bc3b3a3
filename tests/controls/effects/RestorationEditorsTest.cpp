// The restoration effects' editors: noise reduction, click and crackle, hum and rumble.
#include "EditorTestSupport.h"
#include "TestSupport.h"

#include "controls/effects/BuiltInEditors.h"
#include "controls/effects/ClickAndCrackleEditor.h"
#include "controls/effects/HumAndRumbleEditor.h"
#include "controls/effects/NoiseReductionEditor.h"

#include <random>

namespace varn
{
    namespace
    {
        // Gives a test the concrete editor type, so that it can reach members the base pointer
        // doesn't offer. The cast is checked at run time: when the factory makes an editor of
        // another type, or none, the result is null.
        template <typename Editor>
        std::unique_ptr<Editor> open (BuiltInPlugin& effect)
        {
            return std::unique_ptr<Editor> (dynamic_cast<Editor*> (createBuiltInEditor (effect).release()));
        }

        /** Noise with a 50 Hz hum of five harmonics. */
        std::function<float (int)> humAndNoise()
        {
            // The generator sits behind a shared pointer because std::function copies what it
            // holds, and the copies must carry on one sequence. It also lets the lambda, whose
            // captures are const, advance the generator. The fixed seed makes runs repeatable.
            auto random = std::make_shared<std::mt19937> (7);
            return [random] (int t)
            {
                std::normal_distribution<float> noise (0.0f, 0.01f);
                float hum = 0.0f;
                // Harmonic h sounds at 50 * h Hz with amplitude 0.05 / h: 0.05 at 50 Hz, 0.025 at
                // 100 Hz, down to 0.01 at 250 Hz. The phase assumes playback at 48 kHz; at another
                // rate the hum would miss 50 Hz.
                for (int h = 1; h <= 5; ++h)
                    hum += 0.05f / (float) h * std::sin (juce::MathConstants<float>::twoPi * 50.0f * (float) h * (float) t / 48000.0f);
                return hum + noise (*random);
            };
        }

        void play (BuiltInPlugin& effect)   { test::play (effect, humAndNoise()); }
    }

    TEST (NoiseReductionEditor, LearnsSaysWhatAndLetsAStaleSpectrumFall)
    {
        test::InstalledLook look;
        test::TempFolder home;   // the learned noise is kept in the data folder
        test::ScopedEnvironment dataHome { "XDG_DATA_HOME", home.get().getFullPathName().toRawUTF8() };
        test::ScopedEnvironment aiDir { "VARN_AI_DIR", nullptr };
        NoiseReductionPlugin effect;
        auto editor = open<NoiseReductionEditor> (effect);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 844);
        EXPECT_EQ (editor->getHeight(), 500);
        EXPECT_EQ (editor->message.getText(), "Select some of the noise alone, then Learn.");
        test::savePicture (test::snapshot (*editor), "editor-noise-reduction-empty.png");

        // The selection comes through a static function that outlives this test, so the original
        // is put back after the last learn(). The checks until then are EXPECTs, which carry on
        // after a failure; an ASSERT would return early and leave the fake in place for later
        // tests.
        const auto saved = NoiseReductionPlugin::getSelectedAudio;
        NoiseReductionPlugin::getSelectedAudio = [] (juce::AudioBuffer<float>& audio, double& rate, juce::String&)
        {
            // 480 samples at 48 kHz are 10 ms. The fake reports success, so the refusal that
            // follows comes from the selection being too short, not from there being none.
            audio.setSize (1, 480);
            audio.clear();
            rate = 48000.0;
            return true;
        };
        editor->learn();
        EXPECT_TRUE (editor->message.getText().startsWith ("Select at least")) << editor->message.getText();
        effect.set ("reduction", 20.0f);
        // The timer's callback is called by hand, so the test needs neither a wait nor a running
        // message loop.
        editor->timerCallback();
        EXPECT_EQ (editor->message.getText(), "Select some of the noise alone, then Learn.") << "a change replaces the failure";

        NoiseReductionPlugin::getSelectedAudio = [] (juce::AudioBuffer<float>& audio, double& rate, juce::String&)
        {
            std::mt19937 random (3);
            std::normal_distribution<float> noise (0.0f, 0.01f);
            // 48000 samples at 48 kHz make the "1.0 seconds" of the message. One generator fills
            // the channels in turn, so the second channel gets different noise from the first.
            audio.setSize (2, 48000);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, noise (random));
            rate = 48000.0;
            return true;
        };
        editor->learn();
        EXPECT_EQ (editor->message.getText(), "Learned from 1.0 seconds of noise.");
        NoiseReductionPlugin::getSelectedAudio = saved;

        play (effect);
        editor->refresh();
        // Held by reference, so the values read in the loop below are those of the latest refresh,
        // not of a copy taken here.
        auto& display = editor->graph.inputDisplay;
        ASSERT_FALSE (display.empty());
        // The index is kept rather than the value alone, because the later refreshes must be
        // compared at the same point of the spectrum.
        const auto loudest = std::max_element (display.begin(), display.end()) - display.begin();
        const float top = display[(size_t) loudest];
        EXPECT_GT (top, -100.0f);
        test::savePicture (test::snapshot (*editor), "editor-noise-reduction.png");

        // Nothing is played between these refreshes, so a spectrum offered again must not hold the
        // display up. It falls by 1.5 a tick: after the fourth it stands 6 below where it started.
        for (int tick = 1; tick <= 4; ++tick)
        {
            editor->refresh();
            EXPECT_NEAR (display[(size_t) loudest], top - 1.5f * (float) tick, 1e-4f) << "the engine offers its last spectrum again";
        }
    }

    TEST (ClickAndCrackleEditor, TheLampStaysLitForSixTicks)
    {
        test::InstalledLook look;
        ClickAndCracklePlugin effect;
        auto editor = open<ClickAndCrackleEditor> (effect);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 470);
        EXPECT_EQ (editor->getHeight(), 210);
        EXPECT_EQ (editor->inputFader, nullptr) << "no level parameters, no faders";
        // Measured from the left edge of the input meter to the right edge of the output meter, so
        // the 34 pixels take in both meters and what lies between them.
        EXPECT_EQ (editor->outputMeter.getRight() - editor->inputMeter.getX(), 34);
        EXPECT_TRUE (editor->amount.slider.getTooltip().startsWith ("How readily")) << "the tooltip shows over the knob itself";

        // Activity is raised before each refresh, as in steady crackle, and the lamp must not
        // flicker in between. The last round also starts the count for the loop further down.
        for (int tick = 0; tick < 10; ++tick)
        {
            effect.engine.activity = true;
            editor->refresh();
            EXPECT_TRUE (editor->isLampLit());
        }
        const auto image = test::snapshot (*editor);
        test::savePicture (image, "editor-click-and-crackle.png");
        const auto lamp = editor->lampArea;
        EXPECT_TRUE (test::closeTo (image.getPixelAt (lamp.getX() + 7, lamp.getCentreY()), juce::Colour (0xfff5a524)));

        // Activity isn't raised again here. The refresh that last lit the lamp counts as the first
        // of its six ticks, so five more refreshes still find it lit (tick 1 to 5) and the sixth
        // finds it dark.
        for (int tick = 1; tick <= 6; ++tick)
        {
            editor->refresh();
            EXPECT_EQ (editor->isLampLit(), tick < 6) << tick;
        }
    }

    TEST (HumAndRumbleEditor, ViewsAndTheirSizes)
    {
        test::InstalledLook look;
        HumAndRumblePlugin effect;
        {
            // This editor lives in its own block and is destroyed before the effect is opened
            // again, so the second editor can't take its view or size from the first.
            auto editor = open<HumAndRumbleEditor> (effect);
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), 650);
            EXPECT_EQ (editor->getHeight(), 340);
            EXPECT_TRUE (editor->meter.isVisible());
            EXPECT_FALSE (editor->graph.isVisible());
            // Refreshed before any audio has been played, which gives the picture of the view with
            // no hum to show.
            editor->refresh();
            const auto image = test::snapshot (*editor);
            test::savePicture (image, "editor-hum-and-rumble-easy-no-hum.png");
            EXPECT_TRUE (test::closeTo (image.getPixelAt (1, 1), VarnLookAndFeel::window));

            // Set to the frequency of the hum that play() feeds in. It is also what the two mains
            // buttons reflect: 50 lights the one and leaves the other off.
            effect.set ("frequency", 50.0f);
            play (effect);
            for (int tick = 0; tick < 3; ++tick)
                editor->timerCallback();
            EXPECT_GT (editor->meter.in, -100.0f);
            EXPECT_TRUE (editor->mains50.getToggleState());
            EXPECT_FALSE (editor->mains60.getToggleState());
            test::savePicture (test::snapshot (*editor), "editor-hum-and-rumble-easy.png");

            // Calling the handler directly runs it at once, so the new size can be checked on the
            // next line without running messages.
            editor->advanced.onClick();
            EXPECT_EQ (editor->getWidth(), 780);
            EXPECT_EQ (editor->getHeight(), 620);
            EXPECT_TRUE (effect.isAdvanced());
        }

        auto reopened = open<HumAndRumbleEditor> (effect);
        EXPECT_EQ (reopened->getWidth(), 780) << "the view is kept in the effect";
        EXPECT_EQ (reopened->getHeight(), 620);
        EXPECT_TRUE (reopened->graph.isVisible());
        effect.set ("harmonics", 8.0f);
        effect.set ("rumble", 60.0f);
        play (effect);
        for (int tick = 0; tick < 3; ++tick)
            reopened->timerCallback();
        test::savePicture (test::snapshot (*reopened), "editor-hum-and-rumble-advanced.png");
    }

    TEST (HumAndRumbleEditor, HarmonicsThatFitAndDragsOnTheGraph)
    {
        test::InstalledLook look;
        HumAndRumblePlugin effect;
        effect.setAdvanced (true);
        auto editor = open<HumAndRumbleEditor> (effect);
        auto& graph = editor->graph;

        // The harmonics shown are those asked for, as far as they fit under the top of the graph.
        // 20 of 60 Hz reach 1200 Hz and fit under 2000. 20 of 200 Hz would reach 4000, so 10 are
        // left, the tenth exactly at the top. 3 of 50 Hz reach 150, and a top of 1000 is enough.
        const struct { float frequency; float harmonics; double top; int shown; } cases[] = {
            { 60.0f, 20.0f, 2000.0, 20 },
            { 200.0f, 20.0f, 2000.0, 10 },
            { 50.0f, 3.0f, 1000.0, 3 },
        };
        for (const auto& c : cases)
        {
            effect.set ("frequency", c.frequency);
            effect.set ("harmonics", c.harmonics);
            EXPECT_EQ (graph.topHz(), c.top) << c.frequency;
            EXPECT_EQ (graph.shownHarmonics(), c.shown) << c.frequency;
        }

        // 50 Hz with 3 harmonics: the third sits at 150 Hz; dragged to 180 Hz it makes 60 Hz.
        const auto plot = graph.getPlot();
        // Relies on the last case above having left the effect at 50 Hz with 3 harmonics;
        // reordering the cases would move this column.
        const juce::Point<float> third (graph.xOf (150.0), plot.getBottom() - 60.0f);
        ASSERT_EQ (graph.findTarget (third), HumGraph::harmonicColumn);
        graph.mouseDown (test::mouseAt (graph, third));
        EXPECT_EQ (graph.harmonic, 3);
        // The drag keeps the harmonic taken at mouse down, so the frequency becomes the pointer's
        // divided by three. The small tolerance allows for going from hertz to pixels and back.
        graph.mouseDrag (test::mouseAt (graph, { graph.xOf (180.0), third.y }, juce::ModifierKeys::leftButtonModifier, 1, third));
        EXPECT_NEAR (effect.get ("frequency"), 60.0f, 0.02f);
        graph.mouseUp (test::mouseAt (graph, third, {}));

        effect.set ("rumble", 100.0f);
        const juce::Point<float> edge (graph.xOf (100.0), plot.getBottom() - 10.0f);
        ASSERT_EQ (graph.findTarget (edge), HumGraph::rumbleEdge);
        graph.mouseDown (test::mouseAt (graph, edge));
        // The pointer ends 50 pixels left of the component, as a real drag may.
        graph.mouseDrag (test::mouseAt (graph, { -50.0f, edge.y }, juce::ModifierKeys::leftButtonModifier, 1, edge));
        EXPECT_EQ (effect.get ("rumble"), 0.0f) << "the far left turns rumble off";
        graph.mouseUp (test::mouseAt (graph, edge, {}));

        // 700 Hz is far from the third harmonic, now at 180 Hz, and rumble is off, so neither can
        // be the target here. The press alone sets the amount; no drag is needed.
        const juce::Point<float> empty (graph.xOf (700.0), plot.getBottom() - 5.0f);
        graph.mouseDown (test::mouseAt (graph, empty));
        EXPECT_FLOAT_EQ (effect.get ("amount"), 60.0f) << "empty space moves the amount line, at most 60 dB";
        graph.mouseUp (test::mouseAt (graph, empty, {}));
        // amountY() is asked again here because the press has just moved the line, and the
        // double-click has to land on it.
        graph.mouseDoubleClick (test::mouseAt (graph, { empty.x, graph.amountY() }, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_FLOAT_EQ (effect.get ("amount"), 20.0f) << "a double-click returns the amount to its default";
    }
}
