/*
 * Puts a plug-in's editor under a strip with a settings button and a bypass button, and keeps the
 * sizes of holder and editor in step. fitEditor sizes the holder from the editor, while resized
 * lays out the strip and sizes a resizable editor from the holder. The resizing flag keeps these
 * two directions from calling each other in a circle. The strip holds no bypass state of its own:
 * refresh asks the callbacks, on a timer and after each click on the bypass button.
 */
#include "controls/plugins/EditorHolder.h"

#include "document/Localization.h"
#include "plugins/PluginNames.h"

namespace varn
{
    namespace
    {
        const char* const bypassTip = "Bypass the plug-in (lit while it's bypassed)";
        const char* const allBypassedTip = "Bypass All Inserts is on, so this plug-in is bypassed with the rest: click to turn it off";

        // Sets a flag for one scope and then restores the earlier value, not plain false. That
        // matters when guards nest: fitEditor calls setSize, which runs resized with a second
        // guard, and the flag must stay set until the outer one ends.
        struct ScopedFlag
        {
            explicit ScopedFlag (bool& f) : flag (f), before (f) { flag = true; }
            ~ScopedFlag() { flag = before; }
            bool& flag;
            const bool before;
        };
    }

    void keepKeyboardForShortcuts (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            // A text editor keeps its focus settings, but its children are still visited below.
            if (dynamic_cast<juce::TextEditor*> (child) == nullptr)
            {
                child->setWantsKeyboardFocus (false);
                child->setMouseClickGrabsKeyboardFocus (false);
            }
            keepKeyboardForShortcuts (*child);
        }
    }

    juce::String nameWithFormat (juce::AudioPluginInstance& plugin)
    {
        const auto description = plugin.getPluginDescription();
        auto format = description.pluginFormatName;
        if (format == "AudioUnit")
            format = "AU";
        // A plug-in with no format name, or with "Varn" as its format, gets its bare name; others
        // become, for example, "Name (VST3)".
        if (format.isEmpty() || format == "Varn")
            return PluginNames::of (plugin);
        return PluginNames::of (plugin) + " (" + format + ")";
    }

    void deleteEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        if (editor == nullptr)
            return;
        // The processor must hear of this while the editor still exists, so that it drops its
        // pointer to it. Otherwise it would go on treating a deleted editor as the active one.
        editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    //==============================================================================
    EditorHolder::EditorHolder (juce::Component& e, Callbacks c) : editor (e), callbacks (std::move (c))
    {
        for (auto* button : { &settingsButton, &bypassButton })
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }

        settingsButton.setTooltip (tr ("Save these settings, or load saved ones (and the plug-in's own presets)"));
        settingsButton.onClick = [this]
        {
            if (callbacks.settingsMenu)
                callbacks.settingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton));
        };

        bypassButton.setButtonText (tr ("Bypass"));
        // A click doesn't light the button by itself; refresh sets the light from what the
        // callbacks report.
        bypassButton.setClickingTogglesState (false);
        bypassButton.setColour (juce::TextButton::buttonOnColourId, bypassColour);
        bypassButton.setTooltip (tr (bypassTip));
        bypassButton.onClick = [this]
        {
            // While all inserts are bypassed, a click lifts that and leaves the slot's own bypass
            // setting alone.
            if (callbacks.isAllBypassed && callbacks.isAllBypassed())
            {
                if (callbacks.toggleBypassAll)
                    callbacks.toggleBypassAll();
            }
            else if (callbacks.toggleBypassed)
            {
                callbacks.toggleBypassed();
            }
            refresh();
        };

        addAndMakeVisible (settingsButton);
        addAndMakeVisible (bypassButton);
        addAndMakeVisible (editor);
        editor.addComponentListener (this);

        // Takes the holder's first size from the editor, which also runs resized for the first
        // layout.
        fitEditor();
        refresh();
        startTimerHz (4);
    }

    EditorHolder::~EditorHolder()
    {
        // The editor can outlive the holder, so it must be left with no listener or parent that
        // points here.
        stopTimer();
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }

    void EditorHolder::fitEditor()
    {
        const ScopedFlag guard (resizing);
        // A 200 x 150 editor gives a 300 x 180 holder, a 500 x 400 one gives 500 x 430.
        setSize (juce::jmax (minimumWidth, editor.getWidth()), editor.getHeight() + stripHeight);
    }

    void EditorHolder::refresh()
    {
        auto label = callbacks.settingsName ? callbacks.settingsName() : juce::String();
        if (label.isEmpty())
            label = tr ("Settings");
        const auto settingsText = label + " " + juce::String::fromUTF8 ("\xe2\x96\xbe");
        // Set only when changed, since this runs four times a second.
        if (settingsButton.getButtonText() != settingsText)
            settingsButton.setButtonText (settingsText);

        const bool all = callbacks.isAllBypassed && callbacks.isAllBypassed();
        const auto wanted = all ? tr ("All Bypassed") : tr ("Bypass");
        // The text stands for the whole state: colour and tooltip change only along with it. The
        // layout is redone because the button's width depends on its text.
        if (bypassButton.getButtonText() != wanted)
        {
            bypassButton.setButtonText (wanted);
            bypassButton.setColour (juce::TextButton::buttonOnColourId, all ? allBypassedColour : bypassColour);
            bypassButton.setTooltip (tr (all ? allBypassedTip : bypassTip));
            resized();
        }

        // Lit when either bypass is on. No notification is sent, so setting the state isn't taken
        // for a click.
        bypassButton.setToggleState (all || (callbacks.isBypassed && callbacks.isBypassed()), juce::dontSendNotification);
    }

    void EditorHolder::paint (juce::Graphics& g)
    {
        g.setColour (stripColour);
        g.fillRect (0, 0, getWidth(), juce::jmin (stripHeight, getHeight()));
        g.setColour (lineColour);
        g.fillRect (0, stripHeight - 1, getWidth(), 1);
    }

    void EditorHolder::resized()
    {
        const auto bounds = getLocalBounds();
        const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

        const int room = juce::jmax (0, w - 12);
        // At a width of 300, room is 288. "Bypass" takes 72 and sits at x = 222, which leaves 210
        // for the settings button and a gap of 6 between them. The longer text takes 110. The
        // limits keep widths from going negative in a very small holder.
        const int bypassWidth = juce::jmin (room, bypassButton.getButtonText() == tr ("Bypass") ? 72 : 110);
        const int buttonHeight = juce::jmax (0, juce::jmin (h, stripHeight) - 8);
        bypassButton.setBounds (x + room - bypassWidth + 6, y + 4, bypassWidth, buttonHeight);

        const int rest = room - bypassWidth - juce::jmin (room - bypassWidth, 6);
        settingsButton.setBounds (x + 6, y + 4, juce::jmin (rest, 240), buttonHeight);

        {
            // Sizing the editor calls componentMovedOrResized, which would resize the holder again
            // without this guard.
            const ScopedFlag guard (resizing);
            editor.setTopLeftPosition (0, stripHeight);
            const int wantedHeight = h - stripHeight;
            if (editor.getWidth() != w || editor.getHeight() != wantedHeight)
                if (auto* processorEditor = dynamic_cast<juce::AudioProcessorEditor*> (&editor))
                    if (processorEditor->isResizable())
                        processorEditor->setSize (w, wantedHeight);
        }
    }

    void EditorHolder::componentMovedOrResized (juce::Component&, bool, bool wasResized)
    {
        // Reacts only to a size change that the editor made itself, not to moves or to sizes set
        // from resized.
        if (wasResized && ! resizing)
            fitEditor();
    }
}
