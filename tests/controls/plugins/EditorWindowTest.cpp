/*
 * Checks the windows that hold plug-in editors: their titles, layout, bypass button and handling
 * of the keyboard. An editor window wraps the editor in a holder, which puts a 30-pixel strip
 * above it, and shows that in either a floating panel or an ordinary window. The holder knows its
 * slot only through callbacks, which the tests back with plain flags. It follows the editor's size
 * but keeps a least width of 300. Looks and hooks shared by the whole process are set up before
 * each fixture test and cleared after it.
 */
#include "controls/plugins/EditorWindow.h"

#include "app/look/VarnLookAndFeel.h"
#include "effects/builtins/BuiltInPlugin.h"

#include "../../app/ContextFixture.h"
#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        /** A slot's strip callbacks over plain flags. */
        struct Slot
        {
            // The flags are the state the strip shows; the counters tell which of the two toggles
            // a click reached, which the flags alone might not.
            bool bypassed = false, allBypassed = false;
            int slotToggles = 0, allToggles = 0;

            // The callbacks capture this object's address, so the slot must stay where it is and
            // outlive the holder that uses them.
            EditorHolder::Callbacks callbacks()
            {
                EditorHolder::Callbacks c;
                c.settingsName = [] { return juce::String(); };
                c.isBypassed = [this] { return bypassed; };
                c.toggleBypassed = [this] { bypassed = ! bypassed; ++slotToggles; };
                c.isAllBypassed = [this] { return allBypassed; };
                c.toggleBypassAll = [this] { allBypassed = ! allBypassed; ++allToggles; };
                return c;
            }
        };

        class EditorWindows : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                juce::Typeface::clearTypefaceCache();   // draw with the program's fonts, as at start-up
                // A static hook, given a fixed answer so that the tests don't depend on which
                // program is in front. TearDown() clears it, or it would stay for later tests.
                FloatingPanel::foregroundTestForTesting = [] { return true; };
            }

            void TearDown() override
            {
                FloatingPanel::foregroundTestForTesting = nullptr;
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
                // Typefaces cached during the test came from this fixture's look, so they are
                // dropped along with it.
                juce::Typeface::clearTypefaceCache();
            }

            // Declared before the context fixture, so it is destroyed after it.
            VarnLookAndFeel look;
            test::ContextFixture fixture;
        };
    }

    TEST_F (EditorWindows, TestVst3SitsUnderTheStripInBothKindsOfWindow)
    {
        auto& context = fixture.make();
        juce::String error;
        auto plugin = test::makeTestGain (error);
        ASSERT_NE (plugin, nullptr) << error;

        Slot slot;
        // The window of the first round is destroyed before the second is built on the same
        // plug-in, so the two never compete for its editor.
        for (const bool floating : { false, true })
        {
            EditorWindow window (context, *plugin, 0, floating, slot.callbacks());
            EXPECT_EQ (window.title, "Insert 1: TestGain (VST3)");
            EXPECT_EQ (window.getTopLevelWindow()->getName(), window.title);
            // Exactly one of the two exists at a time: the panel when floating, the window
            // otherwise.
            EXPECT_EQ (floating, window.panel != nullptr);
            EXPECT_EQ (! floating, window.window != nullptr);
            ASSERT_NE (window.holder, nullptr);

            // The 200-wide editor sits in a holder 300 wide, under the 30-pixel strip.
            EXPECT_EQ (window.editor->getWidth(), 200);
            EXPECT_EQ (window.holder->getWidth(), 300);
            EXPECT_EQ (window.holder->getHeight(), 150);
            EXPECT_EQ (window.editor->getPosition(), juce::Point<int> (0, 30));
            EXPECT_LE (window.holder->settingsButton.getWidth(), 240);
            EXPECT_TRUE (window.isVisible());

            const auto strip = window.holder->createComponentSnapshot ({ 0, 0, 300, 30 });
            // Two pixels right of the settings button the strip itself shows through. Row 10 gives
            // its background and row 29, the last of its 30, the line along its bottom edge.
            const int gapX = window.holder->settingsButton.getRight() + 2;
            EXPECT_EQ (strip.getPixelAt (gapX, 10), juce::Colour (0xff25262a));
            EXPECT_EQ (strip.getPixelAt (gapX, 29), juce::Colour (0xff34363b));

            window.setTopLeft ({ floating ? 620 : 120, 140 });
            // Lets the window system carry out the move before the place is read and compared.
            test::runMessagesUntil ([] { return false; }, 300);
            test::savePicture (window.holder->createComponentSnapshot (window.holder->getLocalBounds()),
                               floating ? "editor-holder-floating.png" : "editor-holder-window.png");
            test::screenshot (floating ? "editor-window-floating.png" : "editor-window-plain.png");

            // Rebuilding in the other kind keeps the place and the visibility.
            const auto place = window.getTopLeft();
            window.setFloating (! floating);
            EXPECT_EQ (floating, window.window != nullptr);
            EXPECT_TRUE (window.isVisible());
            test::runMessagesUntil ([] { return false; }, 500);
            // Within a window manager's frame: openbox reports a window it just framed by its
            // frame's corner for a while.
            EXPECT_LE (window.getTopLeft().getDistanceFrom (place), 24) << window.getTopLeft().toString() << " " << place.toString();
        }
    }

    TEST_F (EditorWindows, BypassButtonFollowsTheSlotAndBypassAll)
    {
        test::SizedEditorPlugin plugin (260, 80);
        Slot slot;
        EditorHolder::Callbacks callbacks = slot.callbacks();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditor());
        EditorHolder holder (*editor, callbacks);
        // 80 for the editor and 30 for the strip. The editor's 260 is narrower than the holder,
        // which leaves the strip room for its buttons.
        holder.setSize (300, 110);

        EXPECT_EQ (holder.bypassButton.getButtonText(), "Bypass");
        EXPECT_EQ (holder.bypassButton.getWidth(), 72);
        EXPECT_EQ (holder.settingsButton.getButtonText(), juce::String::fromUTF8 ("Settings \xe2\x96\xbe"));

        holder.bypassButton.triggerClick();
        // triggerClick() posts the click rather than running it, so messages must run before the
        // result can be seen.
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (slot.slotToggles, 1);
        EXPECT_TRUE (holder.bypassButton.getToggleState());

        slot.allBypassed = true;
        // The flag was changed behind the holder's back, so it is told to ask its callbacks again.
        holder.refresh();
        EXPECT_EQ (holder.bypassButton.getButtonText(), "All Bypassed");
        EXPECT_EQ (holder.bypassButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffe8a33d));
        EXPECT_EQ (holder.bypassButton.getWidth(), 110);
        EXPECT_TRUE (holder.bypassButton.getToggleState());
        test::savePicture (holder.createComponentSnapshot (holder.getLocalBounds()), "editor-holder-all-bypassed.png");

        // A click turns Bypass All off instead of bypassing the slot.
        holder.bypassButton.triggerClick();
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (slot.allToggles, 1);
        // The slot's own bypass, on since the first click, is left alone. That is why the button
        // returns to "Bypass" in its normal lit colour rather than going out.
        EXPECT_EQ (slot.slotToggles, 1);
        EXPECT_FALSE (slot.allBypassed);
        EXPECT_EQ (holder.bypassButton.getButtonText(), "Bypass");
        EXPECT_EQ (holder.bypassButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff4f7cff));
    }

    TEST_F (EditorWindows, HolderFollowsAnEditorThatResizesItself)
    {
        test::SizedEditorPlugin plugin (420, 200);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditor());
        // Built without callbacks: the layout has to work when no slot stands behind the holder.
        EditorHolder holder (*editor, {});
        EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, 420, 230));
        editor->setSize (500, 260);
        EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, 500, 290));
        // 120 is below the least width, so the holder stops at 300, while the height still
        // follows: 40 + 30 = 70.
        editor->setSize (120, 40);
        EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, 300, 70));
    }

    TEST_F (EditorWindows, BuiltInEffectTitleHasNoFormat)
    {
        auto& context = fixture.make();
        auto plugin = BuiltInPlugin::create ("Brimtone-6");
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (nameWithFormat (*plugin), "Brimtone-6");

        // Slots count from 0 and titles from 1, so index 3 reads "Insert 4".
        EditorWindow window (context, *plugin, 3, true, {});
        EXPECT_EQ (window.title, "Insert 4: Brimtone-6");
    }

    TEST (KeepKeyboardForShortcuts, TakesFocusFromAllButTextEditors)
    {
        juce::Component root, box;
        juce::TextButton button;
        juce::TextEditor text;
        juce::Slider insideText;
        root.setWantsKeyboardFocus (true);
        // Everything starts out wanting focus, so a false below can only come from the call under
        // test.
        for (auto* c : std::initializer_list<juce::Component*> { &box, &button, &text, &insideText })
            c->setWantsKeyboardFocus (true);
        // The children are added without being made visible, so hidden controls must be reached
        // too.
        root.addChildComponent (box);
        box.addChildComponent (button);
        box.addChildComponent (text);
        text.addChildComponent (insideText);

        keepKeyboardForShortcuts (root);
        EXPECT_TRUE (root.getWantsKeyboardFocus());
        EXPECT_FALSE (box.getWantsKeyboardFocus());
        EXPECT_FALSE (button.getWantsKeyboardFocus());
        // Wanting focus and taking it on a click are separate settings, and a button must give up
        // both or a click would still draw the keyboard away from the shortcuts.
        EXPECT_FALSE (button.getMouseClickGrabsKeyboardFocus());
        EXPECT_TRUE (text.getWantsKeyboardFocus());
        // The exception covers the text editor itself, not what lies inside it, so the walk must
        // go on into its children.
        EXPECT_FALSE (insideText.getWantsKeyboardFocus());
    }
}
