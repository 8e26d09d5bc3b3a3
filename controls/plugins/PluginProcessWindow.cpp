/*
 * Shows one plug-in instance in a window with Preview, Apply and Cancel, and hands it over when
 * applied. The constructor prepares the instance and then builds the Content, which creates the
 * editor and routes the buttons to the preview callback or to finish. The previewing flag is
 * shared by the window and the button, and each change of it is passed on to the callback. The way
 * out has a fixed order: preview off, then the content with the editor, and only then the
 * instance, which the editor refers to.
 */
#include "controls/plugins/PluginProcessWindow.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"
#include "controls/effects/GenericEditor.h"
#include "controls/plugins/EditorHolder.h"

namespace varn
{
    PluginProcessWindow::Content::Content (PluginProcessWindow& w) : window (w)
    {
        previewButton.setButtonText (tr ("Preview"));
        applyButton.setButtonText (tr ("Apply"));
        cancelButton.setButtonText (tr ("Cancel"));

        auto& plugin = *window.plugin;
        // A plug-in without an editor of its own gets the generic one, so the code below can count
        // on an editor.
        editor.reset (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            editor = createGenericEditor (plugin);
        keepKeyboardForShortcuts (*editor);
        if (auto* listener = window.callbacks.keyListener)
        {
            editor->addKeyListener (listener);
            keys = std::make_unique<PluginKeys> (*editor, *listener);
        }
        addAndMakeVisible (*editor);

        previewButton.setClickingTogglesState (true);
        previewButton.setTooltip (tr ("Plays the selection, looped, through the plug-in: changes are heard as they're made"));
        // The button has already toggled itself when this runs. The flag is set before the
        // callback, so isPreviewing gives the new state from inside it.
        previewButton.onClick = [this]
        {
            const bool state = previewButton.getToggleState();
            if (state != window.previewing)
            {
                window.previewing = state;
                if (window.callbacks.preview && window.plugin != nullptr)
                    window.callbacks.preview (*window.plugin, state);
                previewButton.setToggleState (state, juce::dontSendNotification);
            }
        };

        applyButton.setColour (juce::TextButton::buttonColourId, VarnLookAndFeel::accent);
        applyButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        applyButton.onClick = [this] { window.finish (true); };
        cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        cancelButton.onClick = [this] { window.finish (false); };

        addAndMakeVisible (previewButton);
        addAndMakeVisible (applyButton);
        addAndMakeVisible (cancelButton);
        fitEditor();
    }

    // The keys object was built on the editor and the listener, so it goes first; the listener
    // comes off while the editor still exists, and the editor goes last.
    PluginProcessWindow::Content::~Content()
    {
        keys.reset();
        if (editor != nullptr && window.callbacks.keyListener != nullptr)
            editor->removeKeyListener (window.callbacks.keyListener);
        deleteEditor (editor);
    }

    void PluginProcessWindow::Content::fitEditor()
    {
        // An editor of 300 by 200 gives a content of 420 by 252, one of 800 by 600 gives 800 by
        // 652.
        setSize (juce::jmax (minimumWidth, editor->getWidth()), editor->getHeight() + buttonRowHeight);
    }

    void PluginProcessWindow::Content::paint (juce::Graphics& g)
    {
        g.fillAll (VarnLookAndFeel::window);
        g.setColour (VarnLookAndFeel::outline);
        g.fillRect (0, getHeight() - buttonRowHeight, getWidth(), 1);
    }

    // Buttons are placed from the right, and Apply keeps its width longest. At 420 by 252 Apply is
    // at x 314, Cancel at 216 and Preview at 16, each 90 wide. At a width of 150 there is room for
    // 118: Apply takes 90, the gap 8, Cancel 20, and Preview gets 0.
    void PluginProcessWindow::Content::resized()
    {
        const auto bounds = getLocalBounds();
        const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        const int row = juce::jmin (h, buttonRowHeight);

        if (editor != nullptr)
            editor->setTopLeftPosition (x + (w - editor->getWidth()) / 2, y + (h - row - editor->getHeight()) / 2);

        const int buttonY = y + (h - row) + 12;
        const int buttonHeight = juce::jmax (0, row - 24);
        int room = juce::jmax (0, w - 32);
        const int left = x + 16;

        const int applyWidth = juce::jmin (room, 90);
        applyButton.setBounds (left + room - applyWidth, buttonY, applyWidth, buttonHeight);

        room -= applyWidth + juce::jmin (room - applyWidth, 8);
        const int cancelWidth = juce::jmin (room, 90);
        cancelButton.setBounds (left + room - cancelWidth, buttonY, cancelWidth, buttonHeight);

        previewButton.setBounds (left, buttonY, juce::jmax (0, juce::jmin (room - cancelWidth, 90)), buttonHeight);
    }

    // A plug-in may resize its editor by itself. Placing the editor in resized also leads here,
    // but setting an unchanged size does nothing, so it comes to rest.
    void PluginProcessWindow::Content::childBoundsChanged (juce::Component* child)
    {
        if (child != nullptr && child == editor.get())
            fitEditor();
    }

    //==============================================================================
    PluginProcessWindow::PluginProcessWindow (std::unique_ptr<juce::AudioPluginInstance> p, Callbacks c)
        : juce::DocumentWindow (nameWithFormat (*p), VarnLookAndFeel::window, juce::DocumentWindow::closeButton, true),
          plugin (std::move (p)),
          callbacks (std::move (c))
    {
        setUsingNativeTitleBar (true);
        if (callbacks.keyListener != nullptr)
            addKeyListener (callbacks.keyListener);

        // An instance that reports no rate or block size is prepared with 44100 and 4096. This
        // comes before the content, so the editor is created for a prepared instance.
        const double rate = plugin->getSampleRate() > 0.0 ? plugin->getSampleRate() : 44100.0;
        const int block = plugin->getBlockSize() >= 1 ? plugin->getBlockSize() : 4096;
        plugin->prepareToPlay (rate, block);

        setContentOwned (new Content (*this), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        toFront (true);
    }

    // Preview is stopped while the callback and the instance still exist. After finish the stop
    // does nothing, since the flag is already off.
    PluginProcessWindow::~PluginProcessWindow()
    {
        stopPreview();
        clearContentComponent();
        if (callbacks.keyListener != nullptr)
            removeKeyListener (callbacks.keyListener);
        callbacks = {};
        plugin.reset();
    }

    void PluginProcessWindow::setPreviewing (bool on)
    {
        // The flag changes before the callback runs, so a call back with the same value ends here.
        if (previewing == on)
            return;
        previewing = on;
        if (callbacks.preview && plugin != nullptr)
            callbacks.preview (*plugin, on);
        if (auto* content = dynamic_cast<Content*> (getContentComponent()))
            content->previewButton.setToggleState (on, juce::dontSendNotification);
    }

    void PluginProcessWindow::stopPreview()
    {
        if (! previewing)
            return;
        previewing = false;
        if (callbacks.preview && plugin != nullptr)
            callbacks.preview (*plugin, false);
        if (auto* content = dynamic_cast<Content*> (getContentComponent()))
            content->previewButton.setToggleState (false, juce::dontSendNotification);
    }

    void PluginProcessWindow::finish (bool apply)
    {
        stopPreview();
        setVisible (false);
        // The editor has to be gone before the instance changes hands, since the receiver may
        // delete it.
        clearContentComponent();

        if (apply && callbacks.apply && plugin != nullptr)
            callbacks.apply (std::move (plugin));

        // Posted rather than called, so the owner can delete the window without this method still
        // running in it. The message carries its own copy of the callback.
        if (callbacks.closed)
            juce::MessageManager::callAsync (callbacks.closed);
    }
}
