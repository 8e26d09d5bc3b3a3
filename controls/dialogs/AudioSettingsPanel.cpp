/*
 * Puts JUCE's device selector together with the program's own rows for recording inputs, the Main
 * pair and the named outputs. The rows are a view of the layout in force: an edit copies that
 * layout, changes the copy and hands it to the context, and rebuild() makes the rows anew from the
 * result. Changes from the device manager also end in rebuild(), after a search for a device if
 * none is open. The selector sets its own height, so the panel listens to it and follows with its
 * size and layout. Rows are tied to outputs by index alone, so both must stay in the same order.
 */
#include "controls/dialogs/AudioSettingsPanel.h"

#include "app/AppContext.h"
#include "audio/OutputLayout.h"
#include "audio/Transport.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        constexpr int rowHeight = 28;

        // Without a transport the panel shows a default layout, so it can still be built.
        OutputLayout layoutInForce (AppContext& context)
        {
            return context.transport != nullptr ? context.transport->getOutputLayout() : OutputLayout();
        }

        // Packs a channel choice into one combo box id: the pair starting at channel 2 (counted
        // from 0) is 2 + 2000 + 1 = 2003, and channel 4 alone is 1005. With a count of at least 1
        // the id is never 0, which a ComboBox keeps for "nothing selected". commit() unpacks it,
        // which works while the first channel stays below 999.
        int channelsId (int first, int count) { return first + 1000 * count + 1; }

        // Finds the bottom of the lowest visible control, in the coordinates of the outermost
        // component, by adding up the positions on the way down. Plain containers don't count,
        // since they may reach below what they hold. Combo boxes and buttons count even when they
        // have children of their own.
        void lowestBottom (const juce::Component& c, juce::Point<int> offset, int& lowest)
        {
            for (auto* child : c.getChildren())
            {
                if (! child->isVisible() || child->getHeight() < 1)
                    continue;
                const auto at = offset + child->getPosition();
                if (child->getNumChildComponents() == 0 || dynamic_cast<juce::ComboBox*> (child) != nullptr
                    || dynamic_cast<juce::Button*> (child) != nullptr)
                    lowest = juce::jmax (lowest, at.y + child->getHeight());
                lowestBottom (*child, at, lowest);
            }
        }
    }

    // The selector is given no input channels and no MIDI, only 1 to 64 outputs shown as stereo
    // pairs; inputs are chosen in this panel's own two boxes.
    AudioSettingsPanel::AudioSettingsPanel (AppContext& c)
        : context (c), selector (c.deviceManager, 0, 0, 1, 64, false, false, true, false)
    {
        selector.setSize (544, 300);
        addAndMakeVisible (selector);
        for (auto* label : { &recordDeviceLabel, &recordInputsLabel })
        {
            label->setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (*label);
        }
        recordDeviceLabel.setText (tr ("Record From Device:"), juce::dontSendNotification);
        recordInputsLabel.setText (tr ("Record From:"), juce::dontSendNotification);
        // An attached label follows its box and sits to the left of it, which is why resized()
        // places only the boxes.
        recordDeviceLabel.attachToComponent (&recordDevice, true);
        recordInputsLabel.attachToComponent (&recordInputs, true);
        recordDevice.setTooltip (tr ("The input device the Record window records from (opened only while it's showing)"));
        recordInputs.setTooltip (tr ("The inputs the Record window records from (they're opened only while it's showing)"));
        recordDevice.onChange = [this]
        {
            // Id 1 is Default and the devices start at 2, so Default gives index -1 and stores an
            // empty name.
            const auto index = recordDevice.getSelectedId() - 2;
            context.setRecordInputDevice (juce::isPositiveAndBelow (index, inputDeviceNames.size()) ? inputDeviceNames[index] : juce::String());
            rebuildRecordFrom();
        };
        recordInputs.onChange = [this]
        {
            const auto index = recordInputs.getSelectedId() - 1;
            if (! juce::isPositiveAndBelow (index, (int) inputChoices.size()))
                return;
            // The choice replaces the whole set: first channel 2 with a count of 2 leaves just
            // bits 2 and 3 on.
            juce::BigInteger channels;
            channels.setRange (inputChoices[(size_t) index].first, inputChoices[(size_t) index].count, true);
            context.setRecordInputs (channels);
        };
        addAndMakeVisible (recordDevice);
        addAndMakeVisible (recordInputs);

        outputsLabel.setText (tr ("Outputs"), juce::dontSendNotification);
        outputsLabel.setFont (juce::Font (13.0f, juce::Font::bold));
        explanation.setText (tr ("Main plays on the outputs chosen for it. Name other outputs here (Headphones, Talkback...), then choose one from a track's Output menu to play it there."),
                             juce::dontSendNotification);
        explanation.setFont (juce::Font (12.0f));
        explanation.setColour (juce::Label::textColourId, juce::Colour (0xff9a9ea6));
        mainName.setText (tr ("Main"), false);
        mainName.setReadOnly (true);
        mainName.setTooltip (tr ("Where documents play, unless a track or channel plays through a named output"));
        mainPair.setTooltip (tr ("Main Plays On"));
        mainPair.onChange = [this] { chooseMain (mainPair.getSelectedId()); };
        addButton.setButtonText (tr ("Add Output"));
        addButton.onClick = [this] { addOutput(); };
        for (juce::Component* child : { (juce::Component*) &outputsLabel, (juce::Component*) &explanation, (juce::Component*) &mainName,
                                        (juce::Component*) &mainPair, (juce::Component*) &addButton })
            addAndMakeVisible (child);

        selector.addComponentListener (this);
        context.deviceManager.addChangeListener (this);
        rebuild();
    }

    AudioSettingsPanel::~AudioSettingsPanel()
    {
        // The timer and both listeners go before the members do, so none of them can call into a
        // half-destroyed panel. The audio settings are saved as the panel closes.
        stopTimer();
        selector.removeComponentListener (this);
        context.deviceManager.removeChangeListener (this);
        context.saveAudioSettings();
    }

    //==============================================================================
    int AudioSettingsPanel::getNumOutputs() const
    {
        // With no device open, a stereo pair is assumed, which leaves Main on show and adding
        // outputs switched off.
        if (auto* device = context.deviceManager.getCurrentAudioDevice())
            return device->getOutputChannelNames().size();
        return 2;
    }

    // The selector can be taller than its visible controls, and the rows below should follow the
    // controls. A lowest bottom of 200 in a selector 300 high gives 206; if nothing visible is
    // found, the full height is used.
    int AudioSettingsPanel::getShownSelectorHeight() const
    {
        int lowest = 0;
        lowestBottom (selector, {}, lowest);
        return lowest > 0 && lowest + 6 < selector.getHeight() ? lowest + 6 : selector.getHeight();
    }

    void AudioSettingsPanel::rebuildRecordFrom()
    {
        // Both boxes are refilled without notifications, as their onChange handlers would write to
        // the context, and the device's handler would call this method again.
        recordDevice.clear (juce::dontSendNotification);
        inputDeviceNames = context.getInputDeviceNames();
        recordDevice.setVisible (! inputDeviceNames.isEmpty());
        recordDevice.addItem (tr ("Default"), 1);
        for (int i = 0; i < inputDeviceNames.size(); ++i)
            recordDevice.addItem (inputDeviceNames[i], 2 + i);
        // A stored device that is not connected shows as Default, but its name stays in the
        // context.
        const auto at = inputDeviceNames.indexOf (context.recordInputDevice);
        recordDevice.setSelectedId (context.recordInputDevice.isEmpty() || at < 0 ? 1 : at + 2, juce::dontSendNotification);

        recordInputs.clear (juce::dontSendNotification);
        inputChoices.clear();
        for (const auto& choice : context.getInputChoices())
            inputChoices.push_back ({ choice.firstChannel, choice.numChannels, choice.name });
        // A choice is selected only if it matches the stored set exactly. With channels 2 and 3
        // stored, the pair at 2 matches, while channel 2 alone fails on the count. If nothing
        // matches, the box stays without a selection.
        const auto& set = context.recordInputs;
        for (size_t i = 0; i < inputChoices.size(); ++i)
        {
            const auto& entry = inputChoices[i];
            recordInputs.addItem (entry.text, (int) i + 1);
            bool all = entry.count == set.countNumberOfSetBits();
            for (int k = 0; k < entry.count; ++k)
                all = all && set[entry.first + k];
            if (all)
                recordInputs.setSelectedId ((int) i + 1, juce::dontSendNotification);
        }
        recordInputs.setEnabled (! inputChoices.empty());
    }

    void AudioSettingsPanel::takeOverTestButton()
    {
        // Finds JUCE's Test button by its translated text, as the selector gives no access to it,
        // and makes it play through the transport instead. The selector can replace its controls,
        // so this runs again whenever its children or size change; setting the handler twice does
        // no harm. The lambda is a std::function so that it can call itself.
        std::function<void (juce::Component&)> search = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == TRANS ("Test"))
                    button->onClick = [this] { if (context.transport != nullptr) context.transport->playTestTone(); };
                search (*child);
            }
        };
        search (selector);
    }

    void AudioSettingsPanel::componentChildrenChanged (juce::Component&)
    {
        takeOverTestButton();
    }

    void AudioSettingsPanel::rebuild()
    {
        takeOverTestButton();
        rebuildRecordFrom();
        // The device's change messages rebuild the rows: a name being typed keeps the keyboard,
        // its text and its selection in the row made anew.
        int typingRow = -1;
        juce::String typed;
        juce::Range<int> typedSelection;
        for (size_t j = 0; j < rows.size(); ++j)
        {
            auto& name = rows[j]->name;
            if (name.hasKeyboardFocus (false))
            {
                typingRow = (int) j;
                typed = name.getText();
                typedSelection = name.getHighlightedRegion();
            }
            name.onFocusLost = nullptr;     // no commit from a row being taken down
        }
        rows.clear();
        const auto layout = layoutInForce (context);
        const auto n = getNumOutputs();
        // At least one pair is offered for Main, even on a device with a single output.
        const auto total = juce::jmax (n, 2);
        const auto m = layout.main;

        mainPair.clear (juce::dontSendNotification);
        bool mainOffered = false;
        for (int i = 0; i + 1 < total; i += 2)
        {
            mainPair.addItem (OutputLayout::describeChannels (i, 2), i + 1);
            mainOffered = mainOffered || i == m;
        }
        // A Main that the device doesn't have is listed all the same, so the box shows what is in
        // force. With Main at channel 6 on a device of 4 outputs, the loop offers ids 1 and 3, and
        // this adds id 7.
        if (! mainOffered)
            mainPair.addItem (tr ("{0} (not on this interface)", OutputLayout::describeChannels (m, 2)), m + 1);
        mainPair.setSelectedId (m + 1, juce::dontSendNotification);

        for (size_t j = 0; j < layout.outputs.size(); ++j)
        {
            const auto& output = layout.outputs[j];
            auto row = std::make_unique<OutputRow>();
            row->name.setText (output.name, false);
            row->name.setTextToShowWhenEmpty (tr ("Name"), juce::Colours::grey);
            row->name.onReturnKey = [this, j] { commit ((int) j); };
            row->name.onFocusLost = [this, j] { commit ((int) j); };
            const auto own = channelsId (output.channel, output.channels);
            bool offered = false;
            const auto offer = [&] (int first, int count)
            {
                row->channels.addItem (OutputLayout::describeChannels (first, count), channelsId (first, count));
                offered = offered || channelsId (first, count) == own;
            };
            // Pairs come first, then single channels, both without Main's. With 6 outputs and Main
            // at 0 the ids are 2003 and 2005, then 1003 to 1006.
            for (int k = 0; k + 1 < n; k += 2)
                if (k != m)
                    offer (k, 2);
            for (int k = 0; k < n; ++k)
                if (k != m && k != m + 1)
                    offer (k, 1);
            if (! offered)
                row->channels.addItem (tr ("{0} (not on this interface)", OutputLayout::describeChannels (output.channel, output.channels)), own);
            row->channels.setSelectedId (own, juce::dontSendNotification);
            row->channels.onChange = [this, j] { commit ((int) j); };
            row->remove.setTooltip (tr ("Remove this output (its tracks play on Main)"));
            row->remove.onClick = [this, j] { removeOutput ((int) j); };
            addAndMakeVisible (row->name);
            addAndMakeVisible (row->channels);
            addAndMakeVisible (row->remove);
            rows.push_back (std::move (row));
        }

        // The 183 covers the fixed parts laid out in resized(): -3 for the selector's top, 56 for
        // the two recording rows, 6 + 20 + 34 for the heading and text, 28 for Main, 4 + 26 for
        // the button, and 12 left below it. componentMovedOrResized() uses the same sum, so a
        // change to the layout must reach both.
        setSize (juce::jmax (560, getWidth()), getShownSelectorHeight() + rowHeight * (int) rows.size() + 183);
        addButton.setEnabled (n > 2);
        mainPair.setEnabled (n > 2);
        addButton.setTooltip (n <= 2 ? tr ("This interface has only outputs 1+2 (Main).") : juce::String());
        // setSize() does nothing when the size is unchanged, and the new rows would then be left
        // without bounds.
        resized();
        if (typingRow >= 0 && typingRow < (int) rows.size() && rows[(size_t) typingRow]->name.isShowing())
        {
            auto& name = rows[(size_t) typingRow]->name;
            // The text goes in first, since a selection can only cover text that is there. It is
            // not committed here; that still waits for Return or the loss of focus.
            name.setText (typed, false);
            name.grabKeyboardFocus();
            name.setHighlightedRegion (typedSelection);
        }
    }

    //==============================================================================
    void AudioSettingsPanel::chooseMain (int id)
    {
        // Moves Main and sends outputs that overlap its new pair to the place it leaves. From Main
        // at 0 to id 3 (channels 2 and 3), a pair at 2 goes to 0, and a single output at 3 goes to
        // 0 + 3 - 2 = 1, keeping its side. A pair that starts below the new Main but reaches into
        // it goes to the old Main's first channel.
        auto layout = layoutInForce (context);
        const auto b = layout.main;
        if (id == 0 || id == b + 1)
            return;
        const auto a = id; // the new first channel + 1
        for (auto& output : layout.outputs)
        {
            const auto c = output.channel;
            if (c <= a && c + output.channels >= a)
                output.channel = c >= a - 1 ? b + c - (a - 1) : b;
        }
        layout.main = a - 1;
        context.setOutputLayout (layout);
        // This runs inside the box's own change handler, and rebuild() empties that box, so the
        // rebuild waits for the next message. The panel may be closed by then, hence the weak
        // reference.
        juce::WeakReference<AudioSettingsPanel> weak (this);
        juce::MessageManager::callAsync ([weak] { if (weak != nullptr) weak->rebuild(); });
    }

    void AudioSettingsPanel::commit (int j)
    {
        // Reads row j back into output j, for Return, loss of focus and a new channel choice
        // alike. The index is checked against both lists, because the rows are rebuilt later than
        // the layout changes.
        auto layout = layoutInForce (context);
        if (! juce::isPositiveAndBelow (j, (int) layout.outputs.size()) || ! juce::isPositiveAndBelow (j, (int) rows.size()))
            return;
        auto& output = layout.outputs[(size_t) j];
        auto& row = *rows[(size_t) j];
        auto name = row.name.getText().trim();
        // An empty name, "Main" or the exact name of another output is refused, and the output
        // keeps the name it had.
        bool taken = name.isEmpty() || name == "Main";
        for (size_t k = 0; k < layout.outputs.size(); ++k)
            taken = taken || ((int) k != j && layout.outputs[k].name == name);
        if (taken)
            name = output.name;
        const auto id = row.channels.getSelectedId();
        output.name = name;
        // Undoes channelsId(): 2005 gives 2 channels from channel 4. With nothing selected, the
        // output keeps its channels.
        if (id > 0)
        {
            output.channels = id / 1000;
            output.channel = id % 1000 - 1;
        }
        // No rebuild follows here, so the field itself is set to the accepted name, trimmed or put
        // back.
        row.name.setText (name, false);
        context.setOutputLayout (layout);
    }

    void AudioSettingsPanel::removeOutput (int j)
    {
        auto layout = layoutInForce (context);
        if (! juce::isPositiveAndBelow (j, (int) layout.outputs.size()))
            return;
        layout.outputs.erase (layout.outputs.begin() + j);
        context.setOutputLayout (layout);
        // The click comes from a button inside the row that rebuild() destroys, so the rebuild has
        // to wait until the handler has returned.
        juce::WeakReference<AudioSettingsPanel> weak (this);
        juce::MessageManager::callAsync ([weak] { if (weak != nullptr) weak->rebuild(); });
    }

    void AudioSettingsPanel::addOutput()
    {
        auto layout = layoutInForce (context);
        const auto m = layout.main;
        const auto b = getNumOutputs();
        // Looks first for the channel after Main and after the highest named output: with 8
        // outputs, Main at 0 and a pair at 2, that is 4. Only when this runs past the device is
        // the lowest unused channel taken instead.
        auto f = m + 2;
        for (const auto& output : layout.outputs)
            f = juce::jmax (f, output.channel + output.channels);
        auto start = f;
        if (f >= b)
            for (int k = 0; k < b; ++k)
            {
                bool used = k == m || k == m + 1;
                for (const auto& output : layout.outputs)
                    used = used || (k >= output.channel && k < output.channel + output.channels);
                if (! used)
                {
                    start = k;
                    break;
                }
            }
        OutputLayout::Output added;
        // If no channel is free, `start` is still past the end, and the new output shares the last
        // channel as a single one.
        added.channel = juce::jmin (b - 1, start);
        // An even start with a channel after it makes a pair: of 8 outputs, 4 gives a pair and 5 a
        // single channel.
        added.channels = start + 1 < b && start % 2 == 0 ? 2 : 1;
        const auto base = OutputLayout::describeChannels (added.channel, added.channels);
        added.name = base;
        // A name already in the layout gets a number, starting from 2, until it is unique.
        for (int number = 2; layout.find (added.name) != nullptr; ++number)
            added.name = base + " " + juce::String (number);
        layout.outputs.push_back (added);
        context.setOutputLayout (layout);
        // The Add button survives a rebuild, so this one can run at once, and it must: the new row
        // has to exist before its name can take the keyboard.
        rebuild();
        if (! rows.empty() && rows.back()->name.isShowing())
        {
            rows.back()->name.grabKeyboardFocus();
            rows.back()->name.selectAll();
        }
    }

    //==============================================================================
    void AudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        // The types are looked at once, at start-up: a chosen type that opens nothing is
        // looked at again, so a JACK server started since then is found.
        auto& manager = context.deviceManager;
        // An open device clears the remembered type, so losing it later starts a new search. While
        // none is open, the remembered type keeps further change messages from setting the count
        // back to 10.
        if (manager.getCurrentAudioDevice() != nullptr)
        {
            rescannedType.clear();
            stopTimer();
        }
        else if (auto* type = manager.getCurrentDeviceTypeObject(); type != nullptr && rescannedType != type->getTypeName())
        {
            rescannedType = type->getTypeName();
            looksLeft = 10;
            if (lookAgain())
                return;   // its change message rebuilds the panel
        }
        context.enableOutputs();
        rebuild();
    }

    // Makes one attempt to find and open a device of the remembered type, and returns whether a
    // device is open. It gives up if the type has changed, a device has opened meanwhile or the
    // looks are used up. The first look comes from changeListenerCallback() and up to nine more
    // from the timer, a second apart.
    bool AudioSettingsPanel::lookAgain()
    {
        stopTimer();
        auto& manager = context.deviceManager;
        auto* type = manager.getCurrentDeviceTypeObject();
        if (type == nullptr || type->getTypeName() != rescannedType || manager.getCurrentAudioDevice() != nullptr || looksLeft <= 0)
            return manager.getCurrentAudioDevice() != nullptr;

        --looksLeft;
        type->scanForDevices();
        if (const auto outputs = type->getDeviceNames (false); ! outputs.isEmpty())
        {
            auto setup = manager.getAudioDeviceSetup();
            // The default index can be negative when the type names no default; the first device
            // is taken then.
            setup.outputDeviceName = outputs[juce::jmax (0, type->getDefaultDeviceIndex (false))];
            setup.inputDeviceName = {};   // inputs open only for recording
            setup.useDefaultOutputChannels = true;
            manager.setAudioDeviceSetup (setup, true);
            if (manager.getCurrentAudioDevice() != nullptr)
                return true;
        }
        // A server that is starting, or too busy to answer a new client in time, fails a look:
        // the next one may find it.
        if (looksLeft > 0)
            startTimer (1000);
        return false;
    }

    void AudioSettingsPanel::timerCallback()
    {
        lookAgain();
    }

    void AudioSettingsPanel::componentMovedOrResized (juce::Component&, bool, bool wasResized)
    {
        takeOverTestButton();
        // Only a change of size matters, as resized() itself moves the selector. That method gives
        // the selector back its own height, so the two settle instead of calling each other on and
        // on.
        if (wasResized)
            setSize (getWidth(), getShownSelectorHeight() + rowHeight * (int) rows.size() + 183);
    }

    void AudioSettingsPanel::resized()
    {
        const auto w = juce::jmax (0, getWidth() - 16);
        selector.setBounds (8, -3, w, selector.getHeight());
        const auto shown = getShownSelectorHeight();
        // The rows start right under the visible controls: with 206 shown, y is 206 - 11 + 8 =
        // 203, which is the selector's top of -3 plus 206.
        auto y = juce::jmin (juce::jmax (0, getHeight() - 16), shown - 11) + 8;
        // JUCE's selector starts its own boxes at 35% of its width, so the recording boxes line up
        // with them.
        const auto boxX = selector.getX() + (int) (selector.getWidth() * 0.35);
        for (auto* box : { &recordDevice, &recordInputs })
        {
            box->setBounds (boxX, y + 2, juce::jmin (300, juce::jmax (0, w + 8 - boxX)), rowHeight - 4);
            y += rowHeight;
        }
        y += 6;
        outputsLabel.setBounds (8, y, w, 20);
        y += 20;
        explanation.setBounds (8, y, w, 34);
        y += 34;
        // Main's row is lined up with the rows below it, where the remove button and its gap take
        // 28 + 6 = 34. At a width of 560, w is 544 and f is 510, so the pair box runs from 368 to
        // 518, as the channel boxes do.
        const auto f = juce::jmax (0, w - 34);
        const auto g = juce::jmin (150, f);
        mainPair.setBounds (8 + f - g, y + 2, g, rowHeight - 4);
        mainName.setBounds (8, y + 2, juce::jmax (0, f - g - 6), rowHeight - 4);
        y += rowHeight;
        for (auto& row : rows)
        {
            juce::Rectangle<int> line (8, y, w, rowHeight);
            row->remove.setBounds (line.removeFromRight (juce::jmin (28, w)).reduced (0, 2));
            line.removeFromRight (6);
            row->channels.setBounds (line.removeFromRight (juce::jmin (150, line.getWidth())).reduced (0, 2));
            line.removeFromRight (6);
            row->name.setBounds (line.reduced (0, 2));
            y += rowHeight;
        }
        y += 4;
        // The button shrinks to the height that is left, down to nothing, rather than reach past
        // the panel.
        addButton.setBounds (8, y, juce::jmin (110, w), juce::jmin (26, juce::jmax (0, getHeight() - y)));
    }
}
