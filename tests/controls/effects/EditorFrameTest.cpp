// The editors' frame, widgets and generic editor: value texts, meters, faders, gestures, rows.
#include "EditorTestSupport.h"
#include "SilentProcessor.h"

#include "effects/builtins/BrimtonePlugin.h"
#include "effects/builtins/ClickAndCracklePlugin.h"
#include "effects/builtins/DereverbPlugin.h"
#include "controls/effects/BuiltInEditor.h"
#include "controls/effects/BuiltInEditors.h"
#include "controls/effects/GenericEditor.h"

#include <thread>

namespace varn
{
    namespace
    {
        /** A frame whose peaks a test hands in. */
        struct FrameUnderTest final : BuiltInEditor
        {
            using BuiltInEditor::BuiltInEditor;

            // Hands the peak over and clears it, so a value set by a test is seen by one tick and
            // the next tick reads silence.
            float takeInputPeak() override    { return std::exchange (inputPeak, 0.0f); }
            float takeOutputPeak() override   { return std::exchange (outputPeak, 0.0f); }
            void settingsChanged() override   { ++changes; }
            // Keeps the area that the frame leaves for an editor's own controls, which the layout
            // test compares.
            void resized() override           { content = layOutFrame(); }

            float inputPeak = 0.0f, outputPeak = 0.0f;
            int changes = 0;
            juce::Rectangle<int> content;
        };

        /** A plain processor with the parameters a test gives it. */
        struct PlainProcessor final : test::SilentProcessor<>
        {
            PlainProcessor() : test::SilentProcessor<> ("Plain") {}
        };

        // The second argument is the maximum length that JUCE passes to such a function; it is
        // ignored, but the signature needs it.
        juce::String oneDecimal (float value, int)   { return juce::String (value, 1); }

        juce::StringArray numbered (int n)
        {
            juce::StringArray names;
            for (int i = 0; i < n; ++i)
                names.add ("Step " + juce::String (i));
            return names;
        }
    }

    TEST (EditorWidgets, ValueTexts)
    {
        // The number of decimals depends on unit and size: 55.5 Hz keeps one, 440.2 Hz none, and
        // from the thousands on a "k" replaces the unit, with two decimals at 1500 and one at
        // 12000.
        const struct { double value; const char* unit; const char* text; } cases[] = {
            { 55.5, "Hz", "55.5" },       { 55.0, "Hz", "55" },           { 440.2, "Hz", "440" },
            { 1500.0, "Hz", "1.50k" },    { 12000.0, "Hz", "12.0k" },     { -3.0, "dB", "-3.0 dB" },
            { 2.5, "ms", "2.5 ms" },      { 12.75, "ms", "12.75 ms" },    { 150.0, "ms", "150 ms" },
            { 4.0, ":1", "4.0:1" },       { 25.2, "%", "25%" },           { 0.25, "", "0.25" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (Knob::format (c.value, c.unit), c.text) << c.value << " " << c.unit;

        // Unlike the knob's text, this one writes the unit and drops a decimal that would be zero.
        EXPECT_EQ (formatHz (1000.0), "1 kHz");
        EXPECT_EQ (formatHz (2500.0), "2.5 kHz");
        EXPECT_EQ (formatHz (12345.0), "12.3 kHz");
        EXPECT_EQ (formatHz (440.0), "440 Hz");
        // The unit is chosen before rounding: 999.6 is below 1000, so it stays in Hz and then
        // rounds up to 1000.
        EXPECT_EQ (formatHz (999.6), "1000 Hz");
        EXPECT_EQ (band (2, "Gain"), "b3Gain");

        BrimtonePlugin eq;
        Knob frequency (eq, "b1Freq", "Freq");
        // Typed text may carry a "k" in either case, which multiplies by 1000, and a unit after
        // it, which is ignored. Text without a number reads as 0.
        EXPECT_DOUBLE_EQ (frequency.slider.getValueFromText ("2.5k"), 2500.0);
        EXPECT_DOUBLE_EQ (frequency.slider.getValueFromText ("1.5K Hz"), 1500.0);
        EXPECT_DOUBLE_EQ (frequency.slider.getValueFromText ("abc"), 0.0);
        EXPECT_EQ (frequency.slider.getTextFromValue (1500.0), "1.50k");
    }

    TEST (EditorFrame, MetersRiseAtOnceFallSlowlyAndLightTheClip)
    {
        test::InstalledLook look;
        ClickAndCracklePlugin effect;
        FrameUnderTest frame (effect);
        frame.setSize (470, 210);

        frame.timerCallback();
        EXPECT_EQ (frame.changes, 1) << "the first tick always tells the settings";
        EXPECT_FLOAT_EQ (frame.inputMeter.levelDb, -60.0f);

        // Exactly full scale is 0 dB and not yet a clip; the light needs a peak above 1, as the
        // 1.0001 further down shows.
        frame.inputPeak = 1.0f;
        frame.timerCallback();
        EXPECT_FLOAT_EQ (frame.inputMeter.levelDb, 0.0f);
        EXPECT_FALSE (frame.inputMeter.clip);

        frame.inputPeak = 1.0001f;
        frame.timerCallback();
        EXPECT_TRUE (frame.inputMeter.clip);

        float last = frame.inputMeter.levelDb;
        // No new peak is handed in, so each tick falls by 1.5 dB. Fifty ticks could cover 75 dB,
        // more than the 60 dB down to the floor, so the loop also passes over the stop at -60.
        for (int tick = 0; tick < 50; ++tick)
        {
            frame.timerCallback();
            EXPECT_FLOAT_EQ (frame.inputMeter.levelDb, std::max (-60.0f, last - 1.5f));
            last = frame.inputMeter.levelDb;
        }
        EXPECT_FLOAT_EQ (last, -60.0f);
        EXPECT_TRUE (frame.inputMeter.clip) << "the clip light stays until clicked";
        // The press goes straight to the meter's handler; it clears the clip light, which the fall
        // of the level left on.
        frame.inputMeter.mouseDown (test::mouseAt (frame.inputMeter, { 3.0f, 3.0f }));
        EXPECT_FALSE (frame.inputMeter.clip);

        EXPECT_EQ (frame.changes, 1) << "nothing changed, so nothing is told";
        effect.set ("amount", 80.0f);
        // The new value is noticed on the tick, not when it is set, so the count is read after the
        // callback.
        frame.timerCallback();
        EXPECT_EQ (frame.changes, 2);
    }

    TEST (EditorFrame, LayoutWithAndWithoutFaders)
    {
        test::InstalledLook look;
        ClickAndCracklePlugin click;
        FrameUnderTest noFaders (click);
        noFaders.setSize (470, 210);
        EXPECT_EQ (noFaders.inputFader, nullptr);
        // The width is 470 less two 16 px margins, the 34 px meter column and a 12 px gap, which
        // is 392. The content therefore ends at 408 and the meters begin at 420.
        EXPECT_EQ (noFaders.content, juce::Rectangle<int> (16, 42, 470 - 32 - 34 - 12, 210 - 24 - 30));
        EXPECT_EQ (noFaders.outputMeter.getRight() - noFaders.inputMeter.getX(), 34) << "a 34 px meter column";
        EXPECT_EQ (noFaders.outputMeter.getRight(), 470 - 16);

        BrimtonePlugin eq;
        // The fader half of the test rests on this effect naming an input level parameter.
        ASSERT_EQ (eq.inputLevelId, "input");
        FrameUnderTest withFaders (eq);
        withFaders.setSize (984, 610);
        ASSERT_NE (withFaders.inputFader, nullptr);
        // The fader column is 118 px wide and ends 16 px from the right edge, so the input fader
        // starts at 850. Its height works out at 582, from 7 down to 589.
        EXPECT_EQ (withFaders.inputFader->getBounds(), juce::Rectangle<int> (984 - 16 - 118, 7, 40, 610 - 24 - 14 + 10));
        EXPECT_EQ (withFaders.outputFader->getRight(), 984 - 16);
        EXPECT_EQ (withFaders.inputMeter.getX(), withFaders.inputFader->getRight() + 2);
        EXPECT_EQ (withFaders.content.getWidth(), 984 - 32 - 118 - 12);

        // 40 less 32, 34 and 12 would be -38, so the width has to be held at zero.
        noFaders.setSize (40, 100);
        EXPECT_EQ (noFaders.content.getWidth(), 0) << "narrower than the column: no negative width";
    }

    TEST (EditorWidgets, FaderBubbleOnlyForOrdinaryClicks)
    {
        test::InstalledLook look;
        BrimtonePlugin eq;
        Fader fader (eq, "input", true);
        fader.setBounds (0, 0, 40, 200);
        EXPECT_EQ (fader.getTextFromValue (-3.0), "-3.0 dB");
        EXPECT_TRUE (fader.getTooltip().endsWith ("(double-click for 0 dB)"));

        fader.mouseDown (test::mouseAt (fader, { 30.0f, 100.0f }, juce::ModifierKeys::rightButtonModifier));
        EXPECT_FALSE (fader.isShowingBubble()) << "a right-click shows no bubble";
        fader.mouseUp (test::mouseAt (fader, { 30.0f, 100.0f }, juce::ModifierKeys::rightButtonModifier));

        fader.setEnabled (false);
        // The event is handed over directly, so the refusal has to come from the fader's own
        // handler.
        fader.mouseDown (test::mouseAt (fader, { 30.0f, 100.0f }));
        EXPECT_FALSE (fader.isShowingBubble()) << "a disabled fader shows none";
        fader.mouseUp (test::mouseAt (fader, { 30.0f, 100.0f }));
        fader.setEnabled (true);

        // The cases above need no window and run everywhere; the skip stands here so that they
        // still count on a machine without a display.
        if (! test::hasDisplay())
            GTEST_SKIP() << "the bubble is a window of its own and needs a display";
        juce::Component window;
        window.setBounds (100, 100, 100, 240);
        // Adding a child does not pass ownership: the fader stays a local of this test and the
        // window just refers to it.
        window.addAndMakeVisible (fader);
        // The bubble is placed on the screen beside the fader, so the fader needs a parent that is
        // really on the desktop.
        window.addToDesktop (0);
        fader.mouseDown (test::mouseAt (fader, { 30.0f, 100.0f }));
        EXPECT_TRUE (fader.isShowingBubble());
        fader.mouseUp (test::mouseAt (fader, { 30.0f, 100.0f }));
        EXPECT_FALSE (fader.isShowingBubble());
    }

    TEST (EditorWidgets, GesturesOnlyOnParametersThatExist)
    {
        BrimtonePlugin eq;
        test::GestureCounter counter (eq);
        {
            // The gesture begins in the constructor and ends in the destructor, hence the inner
            // block. The unknown id in the middle is passed over and does not stop the one after
            // it.
            Gesture gesture (eq, { "b1Freq", "noSuchThing", "b1Gain" });
            EXPECT_EQ (counter.pairsOn (eq, "b1Freq"), -1) << "open while the gesture lives";
        }
        EXPECT_EQ (counter.pairsOn (eq, "b1Freq"), 1);
        EXPECT_EQ (counter.pairsOn (eq, "b1Gain"), 1);
        // Two and not three: the unknown id began nothing.
        EXPECT_EQ (counter.total(), 2);
    }

    TEST (GenericEditor, RowsControlsAndSizes)
    {
        test::InstalledLook look;
        PlainProcessor plain;
        // The processor owns the parameters it is given. Together they cover the kinds of row: a
        // long and a short choice, a fine integer, a switch, a float with a unit, and one without
        // a name.
        plain.addParameter (new juce::AudioParameterChoice ({ "many", 1 }, "Many", numbered (65), 0));
        plain.addParameter (new juce::AudioParameterChoice ({ "few", 1 }, "Few", numbered (3), 1));
        plain.addParameter (new juce::AudioParameterInt ({ "fine", 1 }, "Fine", 0, 999, 0));
        plain.addParameter (new juce::AudioParameterBool ({ "on", 1 }, "On", true));
        plain.addParameter (new juce::AudioParameterFloat ({ "freq", 1 }, "Frequency", { 20.0f, 20000.0f }, 1000.0f,
                                                           juce::AudioParameterFloatAttributes().withLabel ("Hz").withStringFromValueFunction (oneDecimal)));
        plain.addParameter (new juce::AudioParameterFloat ({ "unnamed", 1 }, "", { 0.0f, 1.0f }, 0.5f));

        GenericEditor editor (plain);
        EXPECT_EQ (editor.getWidth(), 554);
        EXPECT_EQ (editor.getHeight(), 234) << "five rows";
        // Asserted rather than expected, because the lines below index into the rows.
        ASSERT_EQ (editor.rows.size(), 5) << "the unnamed parameter has no row";

        auto* many = editor.rows[0];
        ASSERT_NE (many->slider, nullptr) << "65 value strings get a slider";
        // The slider works on the normalised range from 0 to 1, where 65 values are 64 steps
        // apart.
        EXPECT_NEAR (many->slider->getInterval(), 1.0 / 64.0, 1e-9);
        EXPECT_NE (editor.rows[1]->choice, nullptr);
        EXPECT_EQ (editor.rows[1]->choice->getSelectedItemIndex(), 1);
        ASSERT_NE (editor.rows[2]->slider, nullptr);
        // An interval of 0 means no snapping in a JUCE slider; 0 to 999 is too many values to be
        // given steps.
        EXPECT_EQ (editor.rows[2]->slider->getInterval(), 0.0) << "1000 steps: continuous";
        ASSERT_NE (editor.rows[3]->toggle, nullptr);
        EXPECT_EQ (editor.rows[3]->toggle->getButtonText(), "On");

        auto* frequency = editor.rows[4];
        EXPECT_EQ (frequency->value.getText(), "1000.0 Hz");
        frequency->applyText ("2.5k");
        // The parameter's own text is plain, "2500.0", so it can be read back as a number; the row
        // adds the unit for display.
        EXPECT_NEAR (plain.getParameters()[4]->getCurrentValueAsText().getDoubleValue(), 2500.0, 0.01);
        frequency->applyText ("300 hz");
        EXPECT_NEAR (plain.getParameters()[4]->getCurrentValueAsText().getDoubleValue(), 300.0, 0.01);
    }

    TEST (GenericEditor, FollowsAParameterMovedElsewhereWithoutWritingBack)
    {
        test::InstalledLook look;
        PlainProcessor plain;
        // The raw pointer stays valid for the whole test because the processor takes ownership
        // below and outlives the editor.
        auto* gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", { -24.0f, 24.0f }, 0.0f,
                                                     juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimal));
        plain.addParameter (gain);
        GenericEditor editor (plain);
        // Added after the editor is built, so it counts gestures from the change below and not
        // from the construction.
        test::GestureCounter counter (plain);

        // The change comes from another thread, where the row may not touch its widgets, so it
        // leaves an update pending. Joining first makes sure that the notification is over before
        // it is looked for.
        std::thread other ([gain] { gain->setValueNotifyingHost (0.75f); });
        other.join();
        EXPECT_TRUE (editor.rows[0]->isUpdatePending());
        // No message loop runs here, so the pending update is carried out by hand.
        editor.rows[0]->handleUpdateNowIfNeeded();

        // The slider holds the normalised value while the text shows the real one: -24 + 0.75 * 48
        // = 12 dB.
        EXPECT_DOUBLE_EQ (editor.rows[0]->slider->getValue(), 0.75);
        EXPECT_EQ (editor.rows[0]->value.getText(), "12.0 dB");
        EXPECT_EQ (counter.total(), 0) << "the row wrote nothing back";
        EXPECT_FLOAT_EQ (gain->get(), 12.0f);
    }

    TEST (GenericEditor, APluginWithoutSettings)
    {
        test::InstalledLook look;
        PlainProcessor plain;
        GenericEditor editor (plain);
        EXPECT_EQ (editor.getWidth(), 554);
        // The height without any rows; the five rows of the earlier test come to 234.
        EXPECT_EQ (editor.getHeight(), 220);
        const auto image = test::snapshot (editor);
        test::savePicture (image, "editor-generic-no-settings.png");
        EXPECT_TRUE (test::closeTo (image.getPixelAt (1, 1), VarnLookAndFeel::window));
    }

    TEST (GenericEditor, LV2PluginFromDebian)
    {
        test::InstalledLook look;
        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        // LV2 plugins are identified by a URI, so no file path is searched for here.
        format.findAllTypesForFile (found, "http://plugin.org.uk/swh-plugins/amp");
        if (found.isEmpty())
            GTEST_SKIP() << "swh-lv2 is not installed (scripts/setup installs it)";

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        // Declared after the plugin, so the editor is destroyed before the processor it shows.
        GenericEditor editor (*plugin);
        EXPECT_EQ (editor.getWidth(), 554);
        EXPECT_FALSE (editor.rows.isEmpty());
        test::savePicture (test::snapshot (editor), "editor-generic-lv2-amp.png");
    }

    TEST (GenericEditor, ABuiltInEffectWithoutAnEditorOfItsOwn)
    {
        test::InstalledLook look;
        DereverbPlugin dereverb;
        auto editor = createBuiltInEditor (dereverb);
        auto* generic = dynamic_cast<GenericEditor*> (editor.get());
        // The factory falls back to the generic editor for this effect; a null here would mean
        // that it returned some other type.
        ASSERT_NE (generic, nullptr);
        // This is 130 px more than the plain generic editor's 554, as much as the 118 px fader
        // column and its 12 px gap take.
        EXPECT_EQ (editor->getWidth(), 684);
        EXPECT_EQ (editor->getHeight(), 220);
        ASSERT_NE (generic->inputFader, nullptr);
        for (auto* row : generic->rows)
            EXPECT_FALSE (row->name.getText().containsIgnoreCase ("Level")) << "the level parameters are faders, not rows";

        // Without its network the effect passes audio through: its editor says so instead of
        // showing an Amount that does nothing.
        if (DereverbPlugin::hasNetwork())
        {
            EXPECT_FALSE (generic->rows.isEmpty());
            EXPECT_TRUE (generic->unavailable.isEmpty());
        }
        else
        {
            EXPECT_TRUE (generic->rows.isEmpty());
            EXPECT_EQ (generic->unavailable, DereverbPlugin::getNoNetworkMessage());
        }

        // The peak is set directly instead of playing audio; the tick takes it, and half of full
        // scale is 20 * log10 (0.5), about -6.02 dB.
        dereverb.inputPeak = 0.5f;
        generic->timerCallback();
        EXPECT_NEAR (generic->inputMeter.levelDb, -6.02f, 0.01f);
        const auto image = test::snapshot (*editor);
        test::savePicture (image, "editor-generic-de-reverb.png");
        EXPECT_TRUE (test::closeTo (image.getPixelAt (1, 1), VarnLookAndFeel::window));

        // From here on the effect's own createEditor is tested, where the calls above went to the
        // factory function directly.
        installBuiltInEditors();
        std::unique_ptr<juce::AudioProcessorEditor> opened (dereverb.createEditor());
        EXPECT_NE (dynamic_cast<GenericEditor*> (opened.get()), nullptr) << "the effect opens the program's editor";
        opened.reset();
        // The factory is a static shared by all effects, so it is cleared to keep later tests in
        // this process from inheriting it.
        BuiltInPlugin::editorFactory = nullptr;
    }
}
