/*
 * Runs the Record window: it arms the audio inputs, starts, pauses and stops the shared recorder,
 * and hands the finished recording to a callback with its destination. The window deals with
 * showing, hiding and arming; its panel holds the controls and talks to the recorder. Choices go
 * one way, from the controls through applyOptions() to the recorder and the settings. State comes
 * back by polling: a 30 Hz timer reads the recorder's levels, counts and flags, and update() turns
 * them into text and enabled controls. A recording ends through stopRecording(), or is picked up
 * by the timer when it was interrupted, and both ways lead to handOver().
 */
#include "ui/RecordWindow.h"

#include "app/CommandTable.h"
#include "audio/Recorder.h"
#include "document/Localization.h"
#include "platform/InputGain.h"
#include "plugins/InsertChain.h"
#include "controls/dialogs/Alerts.h"

namespace varn
{
    namespace
    {
        const juce::Colour rowLabelColour { 0xff9aa4af };
        // The names findSaveFormat() is asked for and the "recordFormat" setting stores. The
        // format box shows just the part before the space, such as "WAV".
        const char* const offeredFormats[] { "WAV file", "AIFF file", "FLAC file" };

        // Hours, minutes and seconds, with the fraction cut off and negative times shown as zero:
        // 3725.9 gives 1:02:05. Whole seconds also mean that the text changes once a second, which
        // update() uses to skip repaints.
        juce::String clockText (double seconds)
        {
            const auto whole = (juce::int64) std::max (seconds, 0.0);
            return juce::String::formatted ("%d:%02d:%02d", (int) (whole / 3600), (int) (whole / 60 % 60), (int) (whole % 60));
        }

        /** "44.1", "48", "96". */
        juce::String kiloHertz (double rate)
        {
            // One decimal is written and then trimmed: 48000 goes from "48.0" through "48." to
            // "48", while 44100 stays "44.1". The point stops the loop, so the zeros of a whole
            // number survive: "100.0" ends as "100".
            auto text = juce::String (rate / 1000.0, 1);
            while (text.endsWithChar ('0'))
                text = text.dropLastCharacters (1);
            if (text.endsWithChar ('.'))
                text = text.dropLastCharacters (1);
            return text;
        }

        void styleRowLabel (juce::Label& label)
        {
            label.setJustificationType (juce::Justification::centredRight);
            label.setColour (juce::Label::textColourId, rowLabelColour);
        }
    }

    //==============================================================================
    RecordWindow::RecordWindow (AppContext& c, Callback onRecorded)
        : juce::DocumentWindow (tr ("Record"), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::closeButton),
          context (c), panel (std::make_unique<Panel> (c, std::move (onRecorded)))
    {
        // The Done button stops the recording itself and then calls this; hide() stops again,
        // which does nothing once the recorder is idle.
        panel->onClose = [this] { hide(); };
        setUsingNativeTitleBar (true);
        setResizable (false, false);
        // The panel belongs to the window's own pointer, so the base class must not delete it. The
        // window takes its size from the panel, which has set its own by the end of its
        // constructor.
        setContentNonOwned (panel.get(), true);
        centreWithSize (getWidth(), getHeight());
    }

    RecordWindow::~RecordWindow()
    {
        // Stopping comes first, so a recording still running is handed over rather than lost. The
        // content is cleared last, while the panel still exists.
        panel->stopRecording();
        if (context.recorder != nullptr)
            context.recorder->setThroughPlugins (nullptr);
        context.disarmInputs();
        clearContentComponent();
    }

    void RecordWindow::show()
    {
        // The inputs are armed before refreshInputs() reads which channels are active. The window
        // is made visible before applyOptions(), which attaches the plug-ins only while the panel
        // is showing. The focus goes to the panel so that M reaches its keyPressed().
        context.armInputs();
        setVisible (true);
        panel->refreshInputs();
        panel->applyOptions();
        toFront (true);
        panel->grabKeyboardFocus();
    }

    void RecordWindow::startRecording()
    {
        // Showing first arms the inputs before the recorder starts. If a recording is already
        // running, the panel's startRecording() leaves it alone.
        show();
        panel->startRecording();
    }

    bool RecordWindow::keyPressed (const juce::KeyPress& key)
    {
        // A key comes here when the focused panel has not taken it, so M adds a marker before the
        // tool window shortcuts can see it.
        return shortcuts.keyPressedInToolWindow (key, *this) || juce::DocumentWindow::keyPressed (key);
    }

    void RecordWindow::closeButtonPressed()
    {
        hide();
    }

    void RecordWindow::hide()
    {
        // The order matters: stopping runs update(), whose applyOptions() attaches the plug-in
        // chain again while the window is still showing. The chain is therefore released after the
        // stop. The window is only hidden, so the panel and its timer live on.
        panel->stopRecording();
        if (context.recorder != nullptr)
            context.recorder->setThroughPlugins (nullptr);
        context.disarmInputs();
        setVisible (false);
    }

    //==============================================================================
    RecordWindow::Panel::Panel (AppContext& c, Callback callback)
        : context (c), onRecorded (std::move (callback))
    {
        clock.maxFontHeight = 30.0f;
        addAndMakeVisible (clock);
        for (auto* line : { &statusLine, &inputLine, &diskLine })
        {
            line->setFont (juce::Font (12.0f));
            line->setBorderSize ({});
            addAndMakeVisible (*line);
        }

        inputBox.setTooltip (tr ("The input to record: each device input on its own (mono), or a pair (stereo)"));
        inputBox.onChange = [this] { applyInputChoice(); };
        addAndMakeVisible (inputBox);

        settingsButton.setButtonText (tr ("Settings..."));
        settingsButton.setWantsKeyboardFocus (false);
        settingsButton.setTooltip (tr ("Audio Settings: the input device, its channels and sample rate"));
        settingsButton.onClick = [this] { context.commandManager.invokeDirectly (CommandIds::audioSettings, true); };
        addAndMakeVisible (settingsButton);

        gainLabel.setText (tr ("Gain"), juce::dontSendNotification);
        styleRowLabel (gainLabel);
        // Added hidden, like the slider below: refreshInputGain() shows both if the device has a
        // gain to set.
        addChildComponent (gainLabel);
        gainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        gainSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 20);
        gainSlider.setRange (0.0, 100.0, 1.0);
        gainSlider.setTextValueSuffix ("%");
        gainSlider.setTooltip (tr ("The input device's own gain (its input level in the system's sound settings)"));
        gainSlider.onValueChange = [this]
        {
            // The slider counts in percent and the device gain runs from 0 to 1, so 75 is sent as
            // 0.75.
            InputGain::set (context.deviceManager.getAudioDeviceSetup().inputDeviceName, (float) gainSlider.getValue() / 100.0f);
        };
        addChildComponent (gainSlider);

        monoToStereoToggle.setButtonText (tr ("Mono to stereo"));
        monoToStereoToggle.setTooltip (tr ("Records a mono input into both channels of a stereo recording"));
        addAndMakeVisible (monoToStereoToggle);

        addAndMakeVisible (waveform);
        addAndMakeVisible (meter1);
        addAndMakeVisible (meter2);

        monitorToggle.setButtonText (tr ("Monitor input"));
        addAndMakeVisible (monitorToggle);
        monitorGainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        monitorGainSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 20);
        monitorGainSlider.setRange (-60.0, 6.0, 0.5);
        monitorGainSlider.setTextValueSuffix (" dB");
        addAndMakeVisible (monitorGainSlider);

        addMarkerButton.setButtonText (tr ("Add Marker"));
        addMarkerButton.setWantsKeyboardFocus (false);
        addMarkerButton.setTooltip (tr ("Adds a marker where the recording is now (M)"));
        addMarkerButton.onClick = [this] { dropMarker(); };
        addAndMakeVisible (addMarkerButton);

        destinationLabel.setText (tr ("Recording goes to"), juce::dontSendNotification);
        recordOntoLabel.setText (tr ("Record onto"), juce::dontSendNotification);
        fileTypeLabel.setText (tr ("File type"), juce::dontSendNotification);
        limitLabel.setText (tr ("Record for"), juce::dontSendNotification);
        for (auto* label : { &destinationLabel, &recordOntoLabel, &fileTypeLabel, &limitLabel })
        {
            styleRowLabel (*label);
            addAndMakeVisible (*label);
        }

        destinationBox.addItem (tr ("A new document"), 1);
        destinationBox.addItem (tr ("The current document, at its insertion point"), 2);
        recordOntoBox.addItem (tr ("The scratch disk (save it later)"), 1);
        recordOntoBox.addItem (tr ("A file in a folder"), 2);
        addAndMakeVisible (destinationBox);
        addAndMakeVisible (recordOntoBox);

        folderLabel.setFont (juce::Font (12.0f));
        folderLabel.setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (folderLabel);
        chooseButton.setButtonText (tr ("Choose..."));
        chooseButton.setWantsKeyboardFocus (false);
        chooseButton.onClick = [this] { chooseFolder(); };
        addAndMakeVisible (chooseButton);

        for (const auto* name : offeredFormats)
            if (context.audioFileIO.findSaveFormat (name) != nullptr)
            {
                // The name is added before its item, so an item's id is the name's index plus one
                // even when a format is not available. getFormatName() relies on this.
                formatNames.add (name);
                formatBox.addItem (juce::String (name).upToFirstOccurrenceOf (" ", false, false), formatNames.size());
            }
        addAndMakeVisible (formatBox);
        addAndMakeVisible (bitDepthBox);

        limitBox.setEditableText (true);
        limitBox.addItem (tr ("No limit"), 1);
        // Ids start at 2 because 1 is "No limit". The id is not used to work out the limit:
        // getLimitMinutes() reads the text, so that typed numbers count as well.
        for (int n : { 1, 5, 10, 15, 30, 45, 60, 90, 120 })
            limitBox.addItem (tr ("{0} minutes", n), n + 1);
        limitBox.setSelectedId (1, juce::dontSendNotification);
        limitBox.setTooltip (tr ("Recording stops by itself after this long. Type any number of minutes."));
        limitBox.onChange = [this] { applyLimit(); };
        addAndMakeVisible (limitBox);

        throughPluginsToggle.setButtonText (tr ("Record through plug-ins"));
        throughPluginsToggle.setTooltip (tr ("Records the input as processed by the plug-ins in Plug-Ins > Insert 1-8 (playback is heard without them meanwhile)"));
        addAndMakeVisible (throughPluginsToggle);

        recordButton.setButtonText (tr ("Record"));
        recordButton.setWantsKeyboardFocus (false);
        recordButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffb0303a));
        // One button for three actions: it starts when idle, then pauses and resumes. update()
        // follows at once so that the button's text does not wait for the next timer tick.
        recordButton.onClick = [this]
        {
            if (isRecording())
                context.recorder->paused = ! context.recorder->paused.load();
            else
                startRecording();
            update();
        };
        addAndMakeVisible (recordButton);

        doneButton.setButtonText (tr ("Done"));
        doneButton.setWantsKeyboardFocus (false);
        doneButton.setTooltip (tr ("Finishes the recording (and closes this window)"));
        doneButton.onClick = [this]
        {
            stopRecording();
            if (onClose)
                onClose();
        };
        addAndMakeVisible (doneButton);

        refreshInputs();

        // The settings are read once; from here on the controls are the truth.
        auto& settings = context.getSettings();
        monitorToggle.setToggleState (settings.getBoolValue ("recordMonitor", false), juce::dontSendNotification);
        monitorGainSlider.setValue (settings.getDoubleValue ("recordMonitorGain", 0.0), juce::dontSendNotification);
        monoToStereoToggle.setToggleState (settings.getBoolValue ("recordMonoStereo", false), juce::dontSendNotification);
        throughPluginsToggle.setToggleState (settings.getBoolValue ("recordThroughPlugins", false), juce::dontSendNotification);
        // The setting holds 0 or 1 while the box ids are 1 and 2; a stored value other than 1
        // selects the first item.
        destinationBox.setSelectedId (settings.getIntValue ("recordTo", 0) == 1 ? 2 : 1, juce::dontSendNotification);
        recordOntoBox.setSelectedId (settings.getIntValue ("recordDestination", 0) == 1 ? 2 : 1, juce::dontSendNotification);
        folder = juce::File (settings.getValue ("recordFolder", juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName()));
        // The index is -1 when the stored format is not on offer, and the first one is chosen
        // instead.
        const auto storedFormat = formatNames.indexOf (settings.getValue ("recordFormat", "WAV file"));
        if (! formatNames.isEmpty())
            formatBox.setSelectedId (storedFormat >= 0 ? storedFormat + 1 : 1, juce::dontSendNotification);
        // This has to follow the choice of format, because the depths on offer are those of the
        // selected format.
        refreshBitDepths (settings.getIntValue ("recordBits", 24));

        // The handlers are attached after the stored values are in place. applyOptions() writes
        // all its settings at once, so a call halfway through loading would overwrite stored
        // choices with the controls' initial state.
        for (auto* toggle : { &monitorToggle, &monoToStereoToggle, &throughPluginsToggle })
            toggle->onClick = [this] { applyOptions(); };
        monitorGainSlider.onValueChange = [this] { applyOptions(); };
        for (auto* box : { &destinationBox, &recordOntoBox, &bitDepthBox })
            box->onChange = [this] { applyOptions(); };
        formatBox.onChange = [this]
        {
            // Carries the chosen depth over to the new format where that offers it; otherwise
            // refreshBitDepths() picks another.
            refreshBitDepths (bitDepthBox.getSelectedId() > 0 ? bitDepthBox.getSelectedId() : 24);
            applyOptions();
        };

        refreshInputGain();
        // Comes before setSize() so that the first layout at full size knows whether the second
        // meter is shown. The panel is not showing yet, so no plug-in chain is attached here.
        applyOptions();
        setSize (600, 588);
        setWantsKeyboardFocus (true);
        update();
        // Runs for the panel's whole life, also while the window is hidden, so an interrupted
        // recording is still picked up then.
        startTimerHz (30);
    }

    RecordWindow::Panel::~Panel()
    {
        stopTimer();
    }

    //==============================================================================
    bool RecordWindow::Panel::isRecording() const
    {
        return context.recorder != nullptr && context.recorder->recording.load();
    }

    // Two channels for a stereo input, and also for a mono input recorded into both. No input at
    // all counts as one. The waveform and the disk time both use this.
    int RecordWindow::Panel::getShownChannels() const
    {
        const auto& recorder = *context.recorder;
        return recorder.getInputChannels() >= 2 || (recorder.getInputChannels() == 1 && recorder.monoToStereo.load()) ? 2 : 1;
    }

    // Empty when no format is selected, which writesToFolder() takes to mean that no file can be
    // written.
    juce::String RecordWindow::Panel::getFormatName() const
    {
        const auto id = formatBox.getSelectedId();
        return id > 0 ? formatNames[id - 1] : juce::String();
    }

    // A folder counts as the target only if a format is there to write in; without one the
    // recording goes to the scratch disk, whatever the box says.
    bool RecordWindow::Panel::writesToFolder() const
    {
        return recordOntoBox.getSelectedId() == 2 && getFormatName().isNotEmpty();
    }

    juce::File RecordWindow::Panel::getTargetFolder() const
    {
        return writesToFolder() ? folder : context.scratch.getFolder();
    }

    // Reads the number out of the box's text: "90 minutes" gives 90, a typed 1.5 gives 1.5, and
    // "No limit" has no digits and gives 0, which stands for no limit.
    double RecordWindow::Panel::getLimitMinutes() const
    {
        return limitBox.getText().retainCharacters ("0123456789.").getDoubleValue();
    }

    //==============================================================================
    void RecordWindow::Panel::startRecording()
    {
        auto& recorder = *context.recorder;
        if (recorder.recording.load())
            return;
        // The limit is kept in samples, so it is worked out again at the current sample rate: five
        // minutes are 14,400,000 samples at 48 kHz but 13,230,000 at 44.1 kHz.
        applyLimit();
        juce::String error;
        if (! recorder.start (error))
        {
            showError (tr ("Unable to Record"), error);
            return;
        }
        // Cleared only after a successful start, so a failed one leaves the last waveform and its
        // markers in view.
        markerPositions.clear();
        waveform.points.clear();
        waveform.markers.clear();
        waveform.repaint();
        update();
    }

    // Does nothing unless a recording is running. Done, closing, the time limit and the destructor
    // can therefore all call it, one after another, and the recording is handed over once.
    void RecordWindow::Panel::stopRecording()
    {
        auto& recorder = *context.recorder;
        if (! recorder.recording.load())
            return;
        const auto overflowed = recorder.overflowed.load();
        auto workspace = recorder.stop();
        // Brings the controls back to their idle state before the recording is passed on.
        update();
        if (overflowed)
            showError (tr ("Recording Interrupted"),
                       tr ("The disk couldn't keep up, so some audio was lost. Try a larger audio buffer size, or a faster disk."));
        handOver (std::move (workspace));
    }

    // Takes recordings that were stopped as well as interrupted ones. The destination is read from
    // the controls now, not at the start. Without a workspace or a callback there is nothing to
    // do.
    void RecordWindow::Panel::handOver (std::shared_ptr<const Workspace> workspace)
    {
        if (workspace == nullptr || ! onRecorded)
            return;

        RecordingDestination destination;
        destination.intoCurrentDocument = destinationBox.getSelectedId() == 2;
        // Numbered from 1 in the order they were dropped, which gives the same numbers as the
        // messages in dropMarker(). The positions stay until the next start, so an interrupted
        // recording keeps its markers too.
        for (size_t i = 0; i < markerPositions.size(); ++i)
            destination.markers.addMarker (markerPositions[i], tr ("Marker {0}", (int) i + 1), true);
        destination.settings.format = getFormatName();
        destination.settings.bitDepth = bitDepthBox.getSelectedId() > 0 ? bitDepthBox.getSelectedId() : 24;

        if (writesToFolder())
        {
            // The time is parted by dots because some systems do not allow a colon in a file name.
            const auto name = juce::Time::getCurrentTime().formatted ("Recording %Y-%m-%d %H.%M.%S");
            const auto* format = context.audioFileIO.findSaveFormat (getFormatName());
            const auto extension = format != nullptr ? format->extension : juce::String (".wav");
            // Two recordings finished within the same second would share a name; this finds one
            // not yet taken instead of replacing the earlier file. For the scratch disk,
            // destination.file stays unset.
            destination.file = folder.getNonexistentChildFile (name, extension, false);
        }
        onRecorded (std::move (workspace), destination);
    }

    void RecordWindow::Panel::dropMarker()
    {
        auto& recorder = *context.recorder;
        if (! recorder.recording.load())
            return;
        // The position is read once, so the stored marker, the one drawn and the time in the
        // message agree.
        const auto position = recorder.recordedSamples.load();
        markerPositions.push_back (position);
        waveform.markers.push_back (position);
        waveform.repaint();
        const auto rate = recorder.getSampleRate();
        flashMessage = tr ("Marker {0} at {1}", (int) markerPositions.size(), clockText (rate > 0 ? (double) position / rate : 0.0));
        // update() shows the message in place of the status for 2.5 seconds. Another marker within
        // that time replaces the text and starts the time afresh.
        flashUntil = juce::Time::getMillisecondCounter() + 2500;
        update();
    }

    // Also runs when the limit is changed during a recording, as the box stays enabled. A new
    // limit that has already been passed stops the recording at the next timer tick.
    void RecordWindow::Panel::applyLimit()
    {
        auto& recorder = *context.recorder;
        const auto minutes = getLimitMinutes();
        // Held below 2^62 samples, so any typed number stays a valid count.
        const auto samples = juce::jlimit (0.0, 4611686018427387904.0, minutes * 60.0 * recorder.getSampleRate());
        // Zero switches the limit off, because timerCallback() tests for a value above 0.
        recorder.limitSamples = minutes > 0 ? (juce::int64) samples : 0;
    }

    // The one place where the controls take effect: it passes them to the recorder, stores them,
    // and updates what is enabled and shown. It can be called at any time on the message thread;
    // the options that must not change during a recording are held back while one runs.
    void RecordWindow::Panel::applyOptions()
    {
        auto& recorder = *context.recorder;
        const auto recording = isRecording();
        if (! recording)
        {
            // Both decide how and where the recording is written, so they keep their values until
            // it has ended. update() calls here again when it does.
            recorder.folder = writesToFolder() ? folder : juce::File();
            recorder.monoToStereo = monoToStereoToggle.getToggleState();
        }
        recorder.monitoring = monitorToggle.getToggleState();
        const auto db = monitorGainSlider.getValue();
        // The bottom of the slider means silence, not -60 dB: there the gain is exactly 0. Above
        // it, 0 dB gives 1 and -6 dB about 0.5.
        recorder.monitorGain = db > -60.0 ? (float) juce::Decibels::decibelsToGain (db, -1000.0) : 0.0f;

        // The panel's timer can lead here while the window is hidden; without the isShowing() test
        // that would attach the chain again after hide() has released it.
        if (! recording && isShowing())
        {
            // The recorder holds the chain while it runs through it, so closing its document
            // cannot take it away from under the device thread.
            recorder.setThroughPlugins (throughPluginsToggle.getToggleState() ? context.getInsertsPtr() : nullptr);
        }

        // Everything is stored on each call, so there is no separate saving step on closing. The
        // time limit is not among the settings: the box starts at "No limit".
        auto& settings = context.getSettings();
        settings.setValue ("recordMonitor", monitorToggle.getToggleState());
        settings.setValue ("recordMonitorGain", db);
        settings.setValue ("recordMonoStereo", monoToStereoToggle.getToggleState());
        settings.setValue ("recordThroughPlugins", throughPluginsToggle.getToggleState());
        settings.setValue ("recordTo", destinationBox.getSelectedId() == 2 ? 1 : 0);
        settings.setValue ("recordDestination", recordOntoBox.getSelectedId() == 2 ? 1 : 0);
        settings.setValue ("recordFolder", folder.getFullPathName());
        settings.setValue ("recordFormat", getFormatName().isNotEmpty() ? getFormatName() : juce::String ("WAV file"));
        settings.setValue ("recordBits", bitDepthBox.getSelectedId() > 0 ? bitDepthBox.getSelectedId() : 24);

        folderLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
        folderLabel.setTooltip (folder.getFullPathName());

        const auto idle = ! recording;
        const auto oneChannel = recorder.getInputChannels() == 1;
        monitorGainSlider.setEnabled (monitorToggle.getToggleState());
        // Doubling makes sense for a single input channel alone, and it is fixed once the
        // recording has begun.
        monoToStereoToggle.setEnabled (idle && oneChannel);
        for (juce::Component* c : { (juce::Component*) &throughPluginsToggle, (juce::Component*) &destinationBox,
                                    (juce::Component*) &recordOntoBox, (juce::Component*) &folderLabel, (juce::Component*) &chooseButton })
            c->setEnabled (idle);
        // The format matters for a file in a folder and for a new document. Scratch recordings
        // going into the current document leave these controls disabled.
        const auto formatsEnabled = idle && (writesToFolder() || destinationBox.getSelectedId() == 1);
        for (juce::Component* c : { (juce::Component*) &formatBox, (juce::Component*) &bitDepthBox, (juce::Component*) &fileTypeLabel })
            c->setEnabled (formatsEnabled);

        // The second meter disappears only for one input channel recorded as mono. Changing its
        // visibility does not lay the panel out again, hence the explicit resized(); the repaint
        // moves the painted scale and line along.
        const auto showMeter2 = ! (oneChannel && ! monoToStereoToggle.getToggleState());
        if (meter2.isVisible() != showMeter2)
        {
            meter2.setVisible (showMeter2);
            resized();
            repaint();
        }
    }

    void RecordWindow::Panel::applyInputChoice()
    {
        // Item ids are the index into choices plus one, so an empty selection gives -1 and is
        // ignored. The input is not changed under a running recording.
        const auto index = inputBox.getSelectedId() - 1;
        if (index < 0 || index >= (int) choices.size() || isRecording())
            return;
        const auto choice = choices[(size_t) index];
        auto setup = context.deviceManager.getAudioDeviceSetup();
        // While this is set, the class library ignores the channel list filled in below.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        // The range is a start and a count: a pair with first channel 2 sets bits 2 and 3.
        setup.inputChannels.setRange (choice.firstChannel, choice.numChannels, true);
        const auto error = context.deviceManager.setAudioDeviceSetup (setup, true);
        if (error.isNotEmpty())
            showError (tr ("Unable to Change Input"), error);
        context.saveAudioSettings();
        // Reads the choice back from the device, so after a failed change the box shows what is
        // really active and not what was asked for.
        refreshInputs();
        applyOptions();
    }

    void RecordWindow::Panel::refreshInputs()
    {
        // Cleared without notification, or emptying the box would call applyInputChoice(). The
        // list of choices is emptied with it, since the item ids point into it.
        inputBox.clear (juce::dontSendNotification);
        choices.clear();
        auto* device = context.deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return;

        auto wanted = device->getActiveInputChannels();
        // A device with no open input channels says nothing about the choice, so the remembered
        // channels decide which item is selected.
        if (wanted.isZero())
            wanted = context.recordInputs;
        choices = context.getInputChoices();
        for (size_t i = 0; i < choices.size(); ++i)
            inputBox.addItem (choices[i].name, (int) i + 1);
        for (size_t i = 0; i < choices.size(); ++i)
        {
            const auto& choice = choices[i];
            // The choice must match the active channels exactly. With channels 2 and 3 active, the
            // single input 2 fails on the count, the pair from 0 fails on its first channel, and
            // the pair from 2 fits. Without a match nothing is selected.
            if (choice.numChannels == wanted.countNumberOfSetBits() && wanted[choice.firstChannel]
                && (choice.numChannels == 1 || wanted[choice.firstChannel + 1]))
            {
                inputBox.setSelectedId ((int) i + 1, juce::dontSendNotification);
                break;
            }
        }
    }

    // A negative gain or an unavailable device hides the slider. The value is set without
    // notification, so that reading the gain does not write it back to the device.
    void RecordWindow::Panel::refreshInputGain()
    {
        const auto name = context.deviceManager.getAudioDeviceSetup().inputDeviceName;
        const auto gain = InputGain::get (name);
        const auto shown = gain >= 0.0f && InputGain::isAvailable (name);
        gainSlider.setVisible (shown);
        gainLabel.setVisible (shown);
        if (shown)
            gainSlider.setValue (juce::roundToInt (gain * 100.0f), juce::dontSendNotification);
    }

    void RecordWindow::Panel::refreshBitDepths (int bits)
    {
        bitDepthBox.clear (juce::dontSendNotification);
        std::vector<int> depths;
        if (const auto* format = context.audioFileIO.findSaveFormat (getFormatName()))
            depths = format->bitDepths;
        // Used when no format is selected or the format lists no depths, so that the box is never
        // empty.
        if (depths.empty())
            depths = { 16, 24 };
        // The depth itself is the item id, which is why getSelectedId() can be used directly as
        // the number of bits.
        for (auto d : depths)
            bitDepthBox.addItem (d == 32 ? tr ("{0}-bit float", d) : tr ("{0}-bit", d), d);
        const auto offered = [&depths] (int d) { return std::find (depths.begin(), depths.end(), d) != depths.end(); };
        // Takes the wanted depth if offered, then 24, then the first in the list: asking for 32
        // among 16 and 24 gives 24.
        bitDepthBox.setSelectedId (offered (bits) ? bits : offered (24) ? 24 : depths.front(), juce::dontSendNotification);
    }

    void RecordWindow::Panel::chooseFolder()
    {
        // Kept in a member because launchAsync() returns at once and the chooser has to live until
        // the user has answered.
        folderChooser = std::make_unique<juce::FileChooser> (tr ("Record into folder"), folder, juce::String(), true);
        juce::Component::SafePointer<Panel> self (this);
        folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                    [self] (const juce::FileChooser& chooser)
                                    {
                                        // The panel may have been deleted while the chooser was
                                        // open, and cancelling gives an empty file; in both cases
                                        // the folder stays as it was.
                                        if (self != nullptr && chooser.getResult() != juce::File())
                                            self->setFolder (chooser.getResult());
                                    });
    }

    void RecordWindow::Panel::setFolder (const juce::File& chosen)
    {
        folder = chosen;
        // Choosing a folder implies recording into it. The box is changed silently because
        // applyOptions() follows anyway.
        recordOntoBox.setSelectedId (2, juce::dontSendNotification);
        applyOptions();
    }

    //==============================================================================
    void RecordWindow::Panel::update()
    {
        auto& recorder = *context.recorder;
        const auto recording = recorder.recording.load();
        const auto paused = recording && recorder.paused.load();
        const auto rate = recorder.getSampleRate();
        const auto seconds = rate > 0 ? (double) recorder.recordedSamples.load() / rate : 0.0;

        const auto text = clockText (seconds);
        const auto colour = recording && ! paused ? juce::Colour (0xffff5a4e) : juce::Colour (0xffeef0f3);
        // The clock is repainted about once a second during a recording rather than at every tick.
        if (text != clock.text || colour != clock.colour)
        {
            clock.text = text;
            clock.colour = colour;
            clock.repaint();
        }

        auto status = ! recording ? tr ("Ready") : paused ? tr ("Paused") : tr ("Recording");
        // The time left is the limit less what has been recorded: with five minutes set and 200
        // seconds recorded, 0:01:40. It is held at zero in case the count has passed the limit
        // before the timer stops it.
        const auto minutes = getLimitMinutes();
        if (recording && minutes > 0)
            status = tr ("{0}, stops in {1}", status, clockText (std::max (minutes * 60.0 - seconds, 0.0)));
        const auto flashing = flashMessage.isNotEmpty() && juce::Time::getMillisecondCounter() < flashUntil;
        if (flashing)
            status = flashMessage;
        // The clip count is added to whatever the line says, a marker message included, but the
        // red colour waits until that message is gone.
        const auto clips = recorder.clipCount.load();
        if (recording && clips > 0)
        {
            const auto at = clockText (rate > 0 ? (double) recorder.lastClipPosition.load() / rate : 0.0);
            status << juce::String (juce::CharPointer_UTF8 ("  \xe2\x80\x94  "))
                   << (clips == 1 ? tr ("clipped once, last at {0}", at) : tr ("clipped {0} times, last at {1}", clips, at));
        }
        statusLine.setText (status, juce::dontSendNotification);
        statusLine.setColour (juce::Label::textColourId, recording && clips > 0 && ! flashing ? juce::Colour (0xffff6b5e)
                                                                                              : juce::Colour (0xffe9eef7));

        const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
        const auto inputs = recorder.getInputChannels();
        auto input = kiloHertz (rate) + " kHz" + dot
                     + (inputs == 1 ? (recorder.monoToStereo.load() ? tr ("Mono as stereo") : tr ("Mono")) : tr ("Stereo"));
        auto* device = context.deviceManager.getCurrentAudioDevice();
        if (device != nullptr)
            input << dot << device->getName();
        inputLine.setText (input, juce::dontSendNotification);
        inputLine.setColour (juce::Label::textColourId, juce::Colour (0xffe9eef7));

        // The time left on the target's disk, reckoned at four bytes a sample whatever bit depth
        // is chosen. Stereo at 48 kHz takes 384,000 bytes a second, so 1,382,400,000 free bytes
        // read 1:00:00. Without a sample rate it shows zero.
        const auto bytesPerSecond = rate * getShownChannels() * 4.0;
        const auto free = (double) getTargetFolder().getBytesFreeOnVolume();
        diskLine.setText (tr ("Disk: {0} available", clockText (bytesPerSecond > 0 ? free / bytesPerSecond : 0.0)), juce::dontSendNotification);
        diskLine.setColour (juce::Label::textColourId, juce::Colour (0xffe9eef7));

        recordButton.setButtonText (! recording ? tr ("Record") : paused ? tr ("Resume") : tr ("Pause"));
        inputBox.setEnabled (! recording);
        addMarkerButton.setEnabled (recording);

        // A change of device or channels made elsewhere, such as in Audio Settings, is noticed
        // here by comparison with the last values seen. The input list, the gain slider and the
        // options that depend on the channel count are then brought up to date.
        if (device != nullptr && (device->getName() != lastDeviceName || device->getActiveInputChannels() != lastInputChannels))
        {
            lastDeviceName = device->getName();
            lastInputChannels = device->getActiveInputChannels();
            refreshInputs();
            refreshInputGain();
            applyOptions();
        }

        // Catches both the start and the end of a recording, however it came about, so that the
        // options held back meanwhile are applied and the controls are enabled or disabled once
        // per change.
        if (recording != appliedRecording)
        {
            appliedRecording = recording;
            applyOptions();
        }
    }

    void RecordWindow::Panel::timerCallback()
    {
        auto& recorder = *context.recorder;
        const auto inputs = recorder.getInputChannels();
        float peak[2] {}, rms[2] {};
        // Two meters take at most two channels; with fewer inputs the missing levels stay at 0.
        for (int c = 0; c < std::min (inputs, 2); ++c)
        {
            peak[c] = recorder.takePeakLevel (c);
            rms[c] = recorder.takeRmsLevel (c);
        }

        const auto& o = context.options;
        for (auto* meter : { &meter1, &meter2 })
            meter->setBallistics (o.meterRiseMs, o.meterFallDbPerSecond, o.meterAverageMs);
        meter1.push (peak[0], rms[0]);
        // A mono input drives the second meter with the same levels if it is recorded into both
        // channels, and with silence if not.
        if (inputs == 1)
            meter2.push (recorder.monoToStereo.load() ? peak[0] : 0.0f, recorder.monoToStereo.load() ? rms[0] : 0.0f);
        else
            meter2.push (peak[1], rms[1]);

        if (recorder.recording.load())
        {
            // The number of points already held tells the recorder where to go on, so the overview
            // grows by the new points and an unchanged size needs no repaint.
            const auto before = waveform.points.size();
            recorder.getOverview (before, waveform.points);
            waveform.numChannels = getShownChannels();
            waveform.sampleRate = recorder.getSampleRate();
            if (waveform.points.size() != before)
                waveform.repaint();

            // Tested once a tick, so the stop can come slightly after the limit: at 30 Hz about 33
            // ms, or 1600 samples at 48 kHz, and more if the message thread is busy.
            const auto limit = recorder.limitSamples.load();
            if (limit > 0 && recorder.recordedSamples.load() >= limit)
                stopRecording();
        }

        // A device restart ended the recording; what was recorded goes where "Done" sends it.
        if (auto interrupted = recorder.takeInterruptedRecording())
        {
            // As in stopRecording(), the controls leave the recording state before the recording
            // is handed over.
            update();
            handOver (std::move (interrupted));
        }

        update();
    }

    bool RecordWindow::Panel::keyPressed (const juce::KeyPress& key)
    {
        // Both cases are accepted so that Shift or Caps Lock makes no difference. The key counts
        // as taken even when no recording is running, though no marker is dropped then.
        if (key.getTextCharacter() == 'm' || key.getTextCharacter() == 'M')
        {
            dropMarker();
            return true;
        }
        return false;
    }

    //==============================================================================
    void RecordWindow::Panel::resized()
    {
        auto area = getLocalBounds().reduced (16, 12);
        const auto take = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (std::min (h, r.getHeight())); };
        const auto skip = [&take] (juce::Rectangle<int>& r, int h) { take (r, h); };

        auto header = take (area, 48);
        clock.setBounds (header.removeFromLeft (200));
        header.removeFromLeft (14);
        statusLine.setBounds (header.removeFromTop (16));
        inputLine.setBounds (header.removeFromTop (16));
        diskLine.setBounds (header.removeFromTop (16));

        skip (area, 12);
        auto inputRow = take (area, 26);
        inputBox.setBounds (inputRow.removeFromLeft (140));
        inputRow.removeFromLeft (6);
        settingsButton.setBounds (inputRow.removeFromLeft (84));
        inputRow.removeFromLeft (4);
        monoToStereoToggle.setBounds (inputRow.removeFromRight (114));
        inputRow.removeFromRight (10);
        gainLabel.setBounds (inputRow.removeFromLeft (38));
        // The slider takes the rest of the row, 172 pixels at the usual width. That space stays
        // empty when the device has no gain to set.
        gainSlider.setBounds (inputRow);

        skip (area, 12);
        waveform.setBounds (take (area, 160));
        // Leaves room for the scale that paint() draws above the first meter, which reaches 16
        // pixels up.
        skip (area, 20);
        meter1.setBounds (take (area, 16).withHeight (12));
        if (meter2.isVisible())
            meter2.setBounds (take (area, 16).withHeight (12));
        // Either way 24 pixels pass below the first meter's strip: 16 for the second meter and 8
        // of gap, or 24 of gap. The rows below therefore stay put when the second meter comes or
        // goes.
        skip (area, meter2.isVisible() ? 8 : 24);
        separator = take (area, 1);
        skip (area, 8);

        // Taken from the bottom before the rows are laid out, so in a panel that is too low the
        // rows lose space and not the buttons.
        const auto bottom = area.removeFromBottom (std::min (28, area.getHeight()));
        recordButton.setBounds (bottom.withWidth (110));
        doneButton.setBounds (bottom.withLeft (bottom.getRight() - 110));

        // Returns the part of the row to the right of the labels: 116 pixels of label and 8 of gap
        // make the indent of 124.
        const auto row = [&] (int gapBefore, juce::Label* label)
        {
            skip (area, gapBefore);
            auto r = take (area, 26);
            if (label != nullptr)
                label->setBounds (r.withWidth (116));
            return r.withTrimmedLeft (124);
        };

        auto monitorRow = row (0, nullptr);
        // This row has no label, so the toggle stands in the 124 pixels that row() leaves free on
        // the left.
        monitorToggle.setBounds (area.getX(), monitorRow.getY(), 124, monitorRow.getHeight());
        addMarkerButton.setBounds (monitorRow.removeFromRight (110));
        monitorRow.removeFromRight (16);
        monitorGainSlider.setBounds (monitorRow);

        destinationBox.setBounds (row (8, &destinationLabel));
        recordOntoBox.setBounds (row (8, &recordOntoLabel));
        auto folderRow = row (4, nullptr);
        chooseButton.setBounds (folderRow.removeFromRight (90));
        folderRow.removeFromRight (8);
        folderLabel.setBounds (folderRow);

        auto typeRow = row (8, &fileTypeLabel);
        formatBox.setBounds (typeRow.removeFromLeft (110));
        typeRow.removeFromLeft (8);
        bitDepthBox.setBounds (typeRow.removeFromLeft (std::min (120, typeRow.getWidth())));

        auto limitRow = row (8, &limitLabel);
        throughPluginsToggle.setBounds (limitRow.removeFromRight (std::min (180, limitRow.getWidth())));
        limitBox.setBounds (limitRow.withWidth (std::min (238, limitRow.getWidth())));
    }

    void RecordWindow::Panel::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

        // The last 18 pixels of the meters are left out of the scale, so 0 dB stands that far from
        // their right end.
        auto scale = meter1.getBounds().withTrimmedRight (18);
        if (meter2.isVisible())
            scale = scale.getUnion (meter2.getBounds().withTrimmedRight (18));
        g.setFont (juce::Font (10.0f));
        g.setColour (rowLabelColour);
        for (int db : { -96, -72, -48, -36, -24, -12, -6, 0 })
        {
            // The scale is linear in decibels over 96 dB: -96 falls at the left end, -48 in the
            // middle, -12 at 0.875 of the width and 0 at the right end.
            const auto x = (float) scale.getX() + (float) scale.getWidth() * ((float) db / 96.0f + 1.0f);
            g.fillRect ((float) juce::roundToInt (x), (float) scale.getY() - 4.0f, 1.0f, 3.0f);
            g.drawText (juce::String (db), juce::Rectangle<float> (x - 15.0f, (float) scale.getY() - 16.0f, 30.0f, 12.0f),
                        juce::Justification::centred, false);
        }

        g.setColour (juce::Colour (0xff3a3e46));
        // The line's place comes from resized(), which has to run before it is drawn correctly.
        g.fillRect (separator);
    }
}
