/*
 * Checks the order in which PluginKeysRouter offers a Ctrl key pressed in a plug-in's window:
 * first to the plug-in's own focused field, then to the listener registered with PluginKeys, then
 * to the performCommand callback. route returns true once one of them has taken the key, and false
 * when the key or the window is not its concern. The router is shared by the whole process and
 * counts as installed only while registrations exist, so the test checks that state before, during
 * and after them.
 */
#include "platform/gui/PluginKeys.h"

#include "UiFixture.h"

namespace varn
{
    namespace
    {
        struct KeyRecorder : juce::KeyListener
        {
            bool keyPressed (const juce::KeyPress& key, juce::Component*) override
            {
                keys.push_back (key);
                return key.getModifiers().isAltDown();      // it takes Ctrl+Alt keys only
            }
            // Declined keys are kept too, so the size counts the keys offered, not those taken.
            std::vector<juce::KeyPress> keys;
        };

        const auto ctrl = juce::ModifierKeys::ctrlModifier;
        const auto alt = juce::ModifierKeys::altModifier;

        // Plays the part of a hosted plug-in editor: a plain component with a text field inside a
        // real desktop window.
        struct PluginWindow
        {
            PluginWindow()
            {
                editor.setSize (300, 100);
                editor.addAndMakeVisible (field);
                field.setBounds (10, 10, 200, 24);
                window.setContentNonOwned (&editor, true);
                window.setVisible (true);
                window.addToDesktop();
            }

            // Members are destroyed in reverse order, so the field and the editor go before the
            // window, which does not own its content.
            juce::DocumentWindow window { "Plug-in", juce::Colours::black, 0 };
            juce::Component editor;
            juce::TextEditor field;
        };
    }

    TEST (PluginKeys, CtrlKeysGoToThePluginThenTheWindowThenTheCommands)
    {
        test::prepareDisplay();
        auto& router = PluginKeysRouter::get();
        std::vector<juce::KeyPress> commands;
        router.performCommand = [&] (const juce::KeyPress& key) { commands.push_back (key); return true; };

        EXPECT_FALSE (router.isInstalled());
        PluginWindow plugin;
        KeyRecorder listener;
        {
            PluginKeys keys (plugin.editor, listener);
            EXPECT_TRUE (router.isInstalled());

            plugin.field.setText ("inside the plug-in");
            plugin.field.selectAll();
            plugin.field.grabKeyboardFocus();
            test::runMessagesUntil ([&] { return plugin.field.hasKeyboardFocus (false); }, 2000);
            // A different text on the clipboard first, so that the check after Ctrl+C proves a
            // copy took place.
            juce::SystemClipboard::copyTextToClipboard ("before");

            // Ctrl+C in the plug-in's field copies there; neither the window nor the document hears it.
            EXPECT_TRUE (router.route (juce::KeyPress ('c', ctrl, 0), &plugin.field));
            EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "inside the plug-in");
            EXPECT_TRUE (listener.keys.empty());
            EXPECT_TRUE (commands.empty());

            // Ctrl+Alt+Z is no editing key: the window's shortcuts take it.
            EXPECT_TRUE (router.route (juce::KeyPress ('z', ctrl | alt, 0), &plugin.field));
            ASSERT_EQ (listener.keys.size(), 1u);
            EXPECT_TRUE (commands.empty());

            // Ctrl+S: the window's shortcuts decline it, the command mapped to it runs.
            EXPECT_TRUE (router.route (juce::KeyPress ('s', ctrl, 0), &plugin.field));
            // The second entry shows that the listener was asked about Ctrl+S before the command
            // ran.
            EXPECT_EQ (listener.keys.size(), 2u);
            ASSERT_EQ (commands.size(), 1u);
            EXPECT_EQ (commands[0], juce::KeyPress ('s', ctrl, 0));

            // Keys without Ctrl, and windows nobody registered, are left alone.
            EXPECT_FALSE (router.route (juce::KeyPress ('s'), &plugin.field));
            PluginWindow other;
            EXPECT_FALSE (router.route (juce::KeyPress ('s', ctrl, 0), &other.field));
            EXPECT_EQ (listener.keys.size(), 2u);
            EXPECT_EQ (commands.size(), 1u);

            // A registration whose editor has left its window is skipped, and one whose editor
            // was destroyed is never touched.
            {
                PluginWindow gone;
                KeyRecorder goneListener;
                auto editor = std::make_unique<juce::Component>();
                PluginKeys goneKeys (*editor, goneListener);
                // The editor dies while goneKeys still exists, so its registration outlives it.
                editor.reset();
                PluginKeys leftKeys (gone.editor, goneListener);
                // This editor stays alive but no longer has a window, while leftKeys is still
                // registered.
                gone.window.clearContentComponent();
                EXPECT_FALSE (router.route (juce::KeyPress ('s', ctrl, 0), &gone.window));
                EXPECT_TRUE (goneListener.keys.empty());
                // Stale registrations must not keep the router from finding the valid one.
                EXPECT_TRUE (router.route (juce::KeyPress ('s', ctrl, 0), &plugin.field));
            }
        }
        EXPECT_FALSE (router.isInstalled());
        {
            PluginKeys again (plugin.editor, listener);
            EXPECT_TRUE (router.isInstalled());
        }
        EXPECT_FALSE (router.isInstalled());
        // The router outlives this test, and the callback refers to the local commands vector, so
        // it must not stay set.
        router.performCommand = nullptr;
    }
}
