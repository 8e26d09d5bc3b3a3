/*
 * Runs one script over a list of audio files in the background and shows how it goes. BatchWindow
 * is a thin shell that hides instead of closing; Panel holds the file list, the script, the save
 * settings and the log, and changes them on the message thread. run() checks the script and plans
 * the outputs, asks before audio files are replaced, then start() hands the work to a Worker
 * thread. The worker posts started(), finished() and allFinished() back with a row index, so the
 * list mustn't change while isRunning() is true.
 */
#include "controls/batch/BatchWindow.h"

#include "document/JsonParser.h"
#include "document/Localization.h"
#include "analysis/SpeechRecognizer.h"
#include "controls/dialogs/Alerts.h"
#include "document/ThreadStopping.h"

namespace varn
{
    namespace
    {
        const juce::Colour dimColour (0xff9aa4af), textColour (0xffdfe6f2), goodColour (0xff63c174),
                           badColour (0xffff6b6b), busyColour (0xff5aa9ff), warnColour (0xffffb020);
        const juce::Colour selectedColour (0xff2f4a6e), outlineColour (0xff3a3e46);

        juce::String quoted (const juce::String& text)      { return "\"" + text + "\""; }

        // A row and the status line have one line: a reason of several (a decoder's) is joined.
        juce::String oneLine (const juce::String& text)
        {
            auto lines = juce::StringArray::fromLines (text.trim());
            lines.trim();
            lines.removeEmptyStrings();
            return lines.joinIntoString (" ");
        }

        // Cuts the name at its last " file", whatever its case, so "WAV File (PCM)" would show as
        // "WAV". A name without it is shown whole.
        juce::String formatLabel (const SaveFormat& format)
        {
            const auto index = format.name.toLowerCase().lastIndexOf (" file");
            return index >= 0 ? format.name.substring (0, index) : format.name;
        }

        // Cuts a strip off `area` and returns it, so a chain of calls lays out a row from its
        // edges inwards; a call whose result is dropped makes a gap. The limit to what is left
        // gives controls that no longer fit narrow or empty bounds instead of negative ones.
        juce::Rectangle<int> take (juce::Rectangle<int>& area, int n, bool fromLeft)
        {
            n = juce::jlimit (0, area.getWidth(), n);
            return fromLeft ? area.removeFromLeft (n) : area.removeFromRight (n);
        }

        juce::Rectangle<int> takeV (juce::Rectangle<int>& area, int n, bool fromTop)
        {
            n = juce::jlimit (0, area.getHeight(), n);
            return fromTop ? area.removeFromTop (n) : area.removeFromBottom (n);
        }
    }

    //==============================================================================
    BatchWindow::BatchWindow (AppContext& context, Callbacks callbacks)
        : juce::DocumentWindow (tr ("Batch File Processor"),
                                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
          shortcuts (context, true),
          panel (std::make_unique<Panel> (context, std::move (callbacks)))
    {
        setUsingNativeTitleBar (true);
        // The panel member owns the component, so the window is told not to delete it. With `true`
        // the window takes its size from the panel, which centreWithSize() then reads back.
        setContentNonOwned (panel.get(), true);
        setResizable (true, false);
        setResizeLimits (780, 560, 4000, 3000);
        centreWithSize (getWidth(), getHeight());
    }

    // Detaches the panel before the members are destroyed, so the window isn't left pointing at a
    // deleted content component.
    BatchWindow::~BatchWindow()
    {
        clearContentComponent();
    }

    void BatchWindow::show()
    {
        setVisible (true);
        toFront (true);
    }

    // Catches every way of showing or hiding the window in one place: the panel's timer runs while
    // it is visible, and hiding it saves a script that hasn't been remembered yet.
    void BatchWindow::visibilityChanged()
    {
        juce::DocumentWindow::visibilityChanged();
        panel->setWatching (isVisible());
    }

    void BatchWindow::addFiles (const juce::Array<juce::File>& files)  { panel->addFiles (files); }
    bool BatchWindow::isRunning() const                                { return panel->isRunning(); }

    bool BatchWindow::keyPressed (const juce::KeyPress& key)
    {
        return shortcuts.keyPressedInToolWindow (key, *this) || juce::DocumentWindow::keyPressed (key);
    }

    // Closing hides the window and keeps the panel, so the files, script and log are still there
    // at the next show(). A running batch is asked about first. The answer comes later, when the
    // window may be gone, hence the weak reference; button 0 is "Stop", the first one added.
    void BatchWindow::closeButtonPressed()
    {
        if (! panel->isRunning())
        {
            setVisible (false);
            return;
        }
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (tr ("Stop the Batch?"))
                           .withMessage (tr ("The batch is still running. The file it's working on won't be saved."))
                           .withButton (tr ("Stop"))
                           .withButton (tr ("Keep Running"))
                           .withAssociatedComponent (this);
        showAlert (options, [safe = juce::WeakReference<BatchWindow> (this)] (int button)
        {
            if (button != 0 || safe == nullptr)
                return;
            // stop() returns at once, so the window disappears while the worker is still winding
            // down behind it.
            safe->panel->stop();
            safe->setVisible (false);
        });
    }

    //==============================================================================
    BatchWindow::Panel::Panel (AppContext& c, Callbacks hooks)
        : stepList (c.processRegistry), progressBar (progress), context (c), callbacks (std::move (hooks)),
          formats (c.audioFileIO.getFormats())
    {
        askModel = makeAskModel (c.languageModel);
        auto header = [this] (juce::Label& label, const juce::String& text)
        {
            label.setText (text, juce::dontSendNotification);
            label.setFont (juce::Font (13.0f, juce::Font::bold));
            label.setColour (juce::Label::textColourId, textColour);
            addAndMakeVisible (label);
        };
        header (fileHeader, tr ("Files (drop files or folders here)"));
        header (stepsHeader, tr ("Steps"));
        header (scriptHeader, tr ("Script"));
        header (settingsHeader, tr ("Save the Results"));

        juce::Label* settingLabels[] { &saveLabel, &inLabel, &suffixLabel, &asLabel, &logLabel };
        const char* settingTexts[] { "Save", "In", "Suffix", "As", "Log" };
        for (int i = 0; i < 5; ++i)
        {
            settingLabels[i]->setText (tr (settingTexts[i]), juce::dontSendNotification);
            settingLabels[i]->setFont (juce::Font (13.0f));
            settingLabels[i]->setColour (juce::Label::textColourId, dimColour);
            settingLabels[i]->setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (*settingLabels[i]);
        }
        for (auto* label : { &folderLabel, &logFileLabel })
        {
            label->setFont (juce::Font (12.5f));
            label->setColour (juce::Label::textColourId, textColour);
            label->setMinimumHorizontalScale (0.6f);
            addAndMakeVisible (*label);
        }
        checkLabel.setFont (juce::Font (12.5f));
        checkLabel.setJustificationType (juce::Justification::topLeft);
        addAndMakeVisible (checkLabel);
        statusLabel.setFont (juce::Font (12.5f));
        statusLabel.setColour (juce::Label::textColourId, dimColour);
        addAndMakeVisible (statusLabel);

        logToggle.setButtonText (tr ("Write a log file"));
        logToggle.setTooltip (tr ("Writes the log to a file as the batch goes: the script, then each file, done or not (and why), and what its steps found out, such as a tempo. A batch never stops for a message: it goes in the log."));
        // Ticking the box with no file chosen opens the chooser instead, and its callback then
        // updates the buttons, remembers the settings and takes the tick away again if the user
        // cancelled.
        logToggle.onClick = [this]
        {
            if (logToggle.getToggleState() && logFile == juce::File())
                chooseLogFile();
            else
            {
                updateButtons();
                remember();
            }
        };
        addAndMakeVisible (logToggle);

        fileList.setModel (this);
        fileList.setRowHeight (22);
        fileList.setMultipleSelectionEnabled (true);
        fileList.setOutlineThickness (1);
        fileList.setColour (juce::ListBox::outlineColourId, outlineColour);
        addAndMakeVisible (fileList);

        stepList.onAdd = [this] (const Script::CatalogueEntry& entry) { addStep (entry); };
        addAndMakeVisible (stepList);

        scriptEditor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
        scriptEditor.onSettings = [this] { editLine(); };
        // The check runs on each change of the text, while saving waits: the flags tell
        // timerCallback() that there is a new text to store and a caret line to count again.
        scriptEditor.onTextChange = [this]
        {
            textChangedSinceTick = scriptNeedsRemembering = true;
            checkScript();
        };
        addAndMakeVisible (scriptEditor);

        suffixField.setFont (juce::Font (13.0f));
        suffixField.setIndents (6, 5);
        suffixField.setTextToShowWhenEmpty (tr ("added to each name, e.g. \" edit\""), dimColour);
        suffixField.onTextChange = [this] { updateButtons(); remember(); };
        addAndMakeVisible (suffixField);

        // The ids 1, 2 and 3 are compared as plain numbers in updateButtons(), getSettings() and
        // applySettings(), so a new or moved choice has to be changed in all of them.
        destinationMenu.addItem (tr ("Copies in a folder"), 1);
        destinationMenu.addItem (tr ("Copies beside the originals"), 2);
        destinationMenu.addItem (tr ("Over the originals (replacing them)"), 3);
        destinationMenu.onChange = [this] { updateButtons(); remember(); };
        addAndMakeVisible (destinationMenu);

        // Id 1 stands for no fixed format, and saveFormats[i] gets id i + 2, since a ComboBox
        // keeps 0 for "nothing selected". Id 4 is therefore saveFormats[2]; the readers subtract 2
        // and get -1 for the first item, which their range check turns away.
        formatMenu.addItem (tr ("Each file's own format"), 1);
        for (size_t i = 0; i < formats->saveFormats.size(); ++i)
            formatMenu.addItem (formatLabel (formats->saveFormats[i]), (int) i + 2);
        formatMenu.onChange = [this] { updateBitDepths(); updateButtons(); remember(); };
        addAndMakeVisible (formatMenu);

        bitDepthMenu.onChange = [this] { updateButtons(); remember(); };
        addAndMakeVisible (bitDepthMenu);

        progressBar.setPercentageDisplay (false);
        addAndMakeVisible (progressBar);

        // All of these start visible except rewriteButton, for which resized() makes room only
        // while it is showing.
        const std::pair<juce::TextButton*, const char*> buttons[] {
            { &addFilesButton, "Add Files..." }, { &addFolderButton, "Add Folder..." }, { &removeButton, "Remove" },
            { &clearButton, "Clear" }, { &historyButton, "From History" }, { &rewriteButton, "Rewrite as Script" },
            { &settingsButton, "Settings..." }, { &openButton, "Open..." }, { &saveButton, "Save..." },
            { &folderButton, "Choose..." }, { &logFileButton, "Choose..." }, { &tryButton, "Try on Selected File" },
            { &runButton, "Run" }, { &saveLogButton, "Save Log..." } };
        for (auto& [button, text] : buttons)
        {
            button->setButtonText (tr (text));
            addChildComponent (*button);
            button->setVisible (button != &rewriteButton);
        }
        settingsButton.setTooltip (tr ("Shows the settings of the line the cursor is on, to change them."));
        rewriteButton.setTooltip (tr ("Asks the Processing Assistant to write the line Varn can't read as lines it can, for you to check."));
        rewriteButton.onClick = [this] { rewriteLine(); };
        historyButton.setTooltip (tr ("Puts the edits made to the front document (its History) here, as a script."));
        tryButton.setTooltip (tr ("Opens the selected file (or the first) and runs the script on it, without saving, so you can check what it does."));

        addFilesButton.onClick = [this] { chooseFiles (false); };
        addFolderButton.onClick = [this] { chooseFiles (true); };
        removeButton.onClick = [this] { removeSelected(); };
        clearButton.onClick = [this] { clear(); };
        folderButton.onClick = [this] { chooseFolder(); };
        logFileButton.onClick = [this] { chooseLogFile(); };
        historyButton.onClick = [this] { useHistory(); };
        settingsButton.onClick = [this] { editLine(); };
        openButton.onClick = [this] { openScript(); };
        saveButton.onClick = [this] { saveScript(); };
        tryButton.onClick = [this] { tryIt(); };
        // One button for both jobs: updateButtons() changes its text and leaves it enabled during
        // a batch, so that it can stop it.
        runButton.onClick = [this]
        {
            if (isRunning())
                stop();
            else
                run();
        };
        saveLogButton.onClick = [this] { saveLog(); };

        // The stored script and settings go in without change messages, so loading them doesn't
        // write them straight back. That also means the handlers set above don't run, which is why
        // checkScript() and itemsChanged() are called by hand below.
        auto& userSettings = context.getSettings();
        scriptEditor.setText (userSettings.getValue ("batchScript",
                                                     "# What to do to each file, a line a step. For example:\nselect all\nnormalize to -1 dB\n"),
                              false);
        applySettings (BatchSettings::fromVar (JsonParser::parse (userSettings.getValue ("batchSettings"))));

        checkScript();
        itemsChanged();

        // Leaving the editor counts as leaving the line. The -1 stands for no line, so once the
        // caret or the text changes again, timerCallback() takes the line as newly entered, even
        // if it is the same one.
        scriptEditor.onFocusLost = [this]
        {
            rewriteLater (lastCaretLine);
            lastCaretLine = -1;
        };
        setSize (1200, 680);
    }

    // Saves while the editor still holds the text, then stops the pools, the timer and the worker
    // before the members go. Calls they have already posted to the message thread arrive later and
    // find their weak reference empty.
    BatchWindow::Panel::~Panel()
    {
        if (scriptNeedsRemembering)
            remember();
        stopPoolWithoutKilling (checkPool, "Script check");
        stopPoolWithoutKilling (rewritePool, "Rewrite as Script");
        stopPoolWithoutKilling (listPool, "Looking for audio files");
        stopTimer();
        if (worker != nullptr)
            stopThreadWithoutKilling (*worker, "The batch");
        // The panel is the list's model, so the list lets go of it before either is destroyed.
        fileList.setModel (nullptr);
    }

    // The guard behind whatever changes the list or the controls. It stays true for a moment after
    // the last file, until the thread itself has ended; allFinished() waits for that.
    bool BatchWindow::Panel::isRunning() const
    {
        return worker != nullptr && worker->isThreadRunning();
    }

    //==============================================================================
    void BatchWindow::Panel::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    // Strips of fixed size are cut from the edges and what is left goes to the parts that should
    // grow. At the starting width of 1200 the margins leave 1172: 375 for the files (0.32 of it),
    // a gap of 16, 220 for the steps, another 16, and 545 for the script. The order of the calls
    // is the layout, so moving one shifts everything cut after it.
    void BatchWindow::Panel::resized()
    {
        auto area = getLocalBounds().reduced (14);

        auto bottom = takeV (area, 28, false);
        saveLogButton.setBounds (take (bottom, 100, true));
        runButton.setBounds (take (bottom, 110, false));
        take (bottom, 8, false);
        tryButton.setBounds (take (bottom, 170, false));
        take (bottom, 16, false);
        take (bottom, 16, true);
        // The bar gets 220 pixels or half of what the buttons left over, whichever is less, so the
        // status text keeps at least the other half.
        progressBar.setBounds (take (bottom, juce::jmin (220, bottom.getWidth() / 2), false).reduced (0, 7));
        statusLabel.setBounds (bottom);
        takeV (area, 16, false);

        auto left = take (area, juce::roundToInt (0.32 * area.getWidth()), true);
        fileHeader.setBounds (takeV (left, 24, true));
        auto leftButtons = takeV (left, 28, false);
        takeV (left, 8, false);
        fileList.setBounds (left);
        // The 24 is the three gaps of 8 between four buttons.
        const int buttonWidth = (leftButtons.getWidth() - 24) / 4;
        for (auto* button : { &addFilesButton, &addFolderButton, &removeButton, &clearButton })
        {
            button->setBounds (take (leftButtons, buttonWidth, true));
            take (leftButtons, 8, true);
        }
        take (area, 16, true);

        // Has to hold the rows laid out at the end: a header of 24, five rows of 28 and four gaps
        // of 6 make 188, which leaves 6 spare. Another row needs 34 more.
        auto settingsArea = takeV (area, 194, false);
        takeV (area, 8, false);

        auto steps = take (area, 220, true);
        stepsHeader.setBounds (takeV (steps, 24, true));
        takeV (steps, 6, true);
        // The 40 is the check row's 36 and the 4 above it. The step list gives up the same height,
        // so that it ends level with the script editor.
        const int listHeight = juce::jmax (0, steps.getHeight() - 40);
        stepList.setBounds (steps.withHeight (listHeight));
        take (area, 16, true);

        auto script = area;
        auto headerRow = takeV (script, 24, true);
        saveButton.setBounds (take (headerRow, 64, false));
        take (headerRow, 6, false);
        openButton.setBounds (take (headerRow, 64, false));
        take (headerRow, 6, false);
        settingsButton.setBounds (take (headerRow, 84, false));
        take (headerRow, 6, false);
        historyButton.setBounds (take (headerRow, 110, false));
        scriptHeader.setBounds (headerRow);
        takeV (script, 6, true);
        scriptEditor.setBounds (script.getX(), stepList.getY(), script.getWidth(), listHeight);
        auto checkRow = juce::Rectangle<int> (script.getX(), scriptEditor.getBottom() + 4, script.getWidth(), 36);
        // The check text gets the whole row while the button is hidden. The split is made from the
        // visibility at this moment, so showing or hiding the button needs another resized().
        if (rewriteButton.isVisible())
        {
            auto button = take (checkRow, 140, false);
            rewriteButton.setBounds (button.withHeight (24).translated (0, 4));
            take (checkRow, 8, false);
        }
        checkLabel.setBounds (checkRow);

        settingsHeader.setBounds (takeV (settingsArea, 24, true));
        juce::Label* labels[] { &saveLabel, &inLabel, &suffixLabel, &asLabel, &logLabel };
        for (int i = 0; i < 5; ++i)
        {
            if (i > 0)
                takeV (settingsArea, 6, true);
            auto row = takeV (settingsArea, 28, true);
            labels[i]->setBounds (take (row, 60, true));
            take (row, 8, true);
            // The row numbers follow the order of `labels` above; the two have to change together.
            switch (i)
            {
                case 0: destinationMenu.setBounds (take (row, 280, true)); break;
                case 1: folderButton.setBounds (take (row, 90, false)); take (row, 8, false); folderLabel.setBounds (row); break;
                case 2: suffixField.setBounds (take (row, 280, true)); break;
                case 3: formatMenu.setBounds (take (row, 200, true)); take (row, 8, true); bitDepthMenu.setBounds (take (row, 150, true)); break;
                default:
                    logToggle.setBounds (take (row, 130, true));
                    logFileButton.setBounds (take (row, 90, false));
                    take (row, 8, false);
                    logFileLabel.setBounds (row);
                    break;
            }
        }
    }

    //==============================================================================
    int BatchWindow::Panel::getNumRows()     { return (int) entries.size(); }

    // Draws the file name on the left, a word for the state on the right and, if there is room, a
    // remark between them. The states are 0 waiting, 1 working, 2 done and 3 not done. A file that
    // was done but has a remark gets the warning colour instead of green.
    void BatchWindow::Panel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
    {
        // A ListBox may ask for rows past the end of the list, so the row is checked before it is
        // used as an index.
        if (! juce::isPositiveAndBelow (row, (int) entries.size()))
            return;
        const auto& entry = entries[(size_t) row];
        if (selected)
            g.fillAll (selectedColour);

        juce::String word;
        juce::Colour colour;
        switch (entry.state)
        {
            case 3: word = tr ("Not done"); colour = badColour; break;
            case 2: word = tr ("Done"); colour = entry.remark.isEmpty() ? goodColour : warnColour; break;
            case 1: word = tr ("Working..."); colour = busyColour; break;
            default: break;
        }
        g.setFont (juce::Font (12.5f));
        int w = width - 16;
        if (word.isNotEmpty())
        {
            // In a row 400 wide, w starts at 384 and the word takes the 70 pixels from 322 to 392,
            // which leaves w at 314. A name 150 wide then lets the remark run from 174 for 314 -
            // 150 - 16 = 148 pixels, ending at 322, just where the word's box begins.
            const int box = juce::jmin (w, 70);
            g.setColour (colour);
            g.drawText (word, width - 8 - box, 0, box, height, juce::Justification::centredRight, false);
            w -= box;
        }

        juce::AttributedString name;
        name.setJustification (juce::Justification::centredLeft);
        name.setWordWrap (juce::AttributedString::none);
        if (entry.subPath.isNotEmpty())
            name.append (entry.subPath + "/", juce::Font (12.5f), dimColour);
        name.append (entry.file.getFileName(), juce::Font (12.5f), textColour);
        juce::TextLayout layout;
        // Laid out only to measure the name: the large width keeps it from being cut, so
        // getWidth() is its full length.
        layout.createLayout (name, 10000.0f);
        name.draw (g, juce::Rectangle<float> (8.0f, 0.0f, (float) juce::jmax (0, w), (float) height));

        // A failed file shows its reason and a finished one its remark. The "Saved as" message of
        // a finished file is left to the tooltip and the status line.
        const auto remark = entry.state == 3 ? entry.message : entry.state == 2 ? entry.remark : juce::String();
        if (remark.isNotEmpty())
        {
            const int t = juce::roundToInt (layout.getWidth());
            // With 60 pixels or less the remark would be a useless stub, so it is left out; the
            // tooltip still has it.
            if (w - t - 16 > 60)
            {
                g.setColour ((entry.state == 3 ? badColour : warnColour).withAlpha (0.8f));
                g.drawText (oneLine (remark), t + 24, 0, w - t - 16, height, juce::Justification::centredRight, true);
            }
        }
    }

    // Gives the full path, then the message and the remark if there are any, with their own line
    // breaks, which the row itself has to join.
    juce::String BatchWindow::Panel::getTooltipForRow (int row)
    {
        if (! juce::isPositiveAndBelow (row, (int) entries.size()))
            return {};
        const auto& entry = entries[(size_t) row];
        auto tip = entry.file.getFullPathName();
        for (const auto& text : { entry.message, entry.remark })
            if (text.isNotEmpty())
                tip << "\n" << text;
        return tip;
    }

    void BatchWindow::Panel::selectedRowsChanged (int)
    {
        updateButtons();
        // During a batch the status line belongs to the progress messages, so a click in the list
        // mustn't replace them.
        if (isRunning())
            return;
        // One selected row that has a result puts that result on the status line. With none or
        // several selected, or a file that hasn't been run, the line goes back to statusText, the
        // summary of the last batch.
        const auto rows = fileList.getSelectedRows();
        if (rows.size() == 1 && juce::isPositiveAndBelow (rows[0], (int) entries.size())
            && entries[(size_t) rows[0]].message.isNotEmpty())
        {
            const auto& entry = entries[(size_t) rows[0]];
            if (entry.state == 3)
                showStatus (tr ("{0} not done: {1}", entry.file.getFileName(), oneLine (entry.message)), badColour, true);
            else if (entry.remark.isNotEmpty())
                showStatus (tr ("{0}: {1}", entry.file.getFileName(), entry.message + ". " + oneLine (entry.remark)), warnColour, true);
            else
                showStatus (tr ("{0}: {1}", entry.file.getFileName(), entry.message), dimColour, true);
            return;
        }
        showStatus (statusText, dimColour);
    }

    void BatchWindow::Panel::deleteKeyPressed (int)      { removeSelected(); }

    // The tooltip repeats a text that may be too long for the line. Otherwise it is cleared, or
    // the one from an earlier message would stay behind.
    void BatchWindow::Panel::showStatus (const juce::String& text, juce::Colour colour, bool asTooltip)
    {
        statusLabel.setText (text, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, colour);
        statusLabel.setTooltip (asTooltip ? text : juce::String());
    }

    //==============================================================================
    void BatchWindow::Panel::addFiles (const juce::Array<juce::File>& files)
    {
        if (isRunning())
            return;
        // Plain files need no search through folders, so they are added at once and without a
        // question.
        if (std::none_of (files.begin(), files.end(), [] (const juce::File& f) { return f.isDirectory(); }))
        {
            addItems (Batch::itemsFor (files, context.audioFileIO));
            return;
        }

        // A folder tree can be large or on a slow disk: it is searched off the message thread.
        ++foldersBeingListed;
        showStatus (tr ("Looking for audio files..."), dimColour);
        // The job works on its own copy of the file list and reports through the message thread.
        // The weak reference is tested there, where the panel lives, not on the pool thread. The
        // second argument lets a long search give up when the pool asks the job to stop.
        listPool.addJob ([safe = juce::WeakReference<Panel> (this), files, &io = context.audioFileIO]
        {
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            auto items = Batch::itemsFor (files, io, [job] { return job != nullptr && job->shouldExit(); });
            juce::MessageManager::callAsync ([safe, files, items = std::move (items)]
            {
                if (safe != nullptr)
                    safe->folderListed (files, items);
            });
        });
    }

    void BatchWindow::Panel::folderListed (const juce::Array<juce::File>& added, const std::vector<Batch::Item>& items)
    {
        --foldersBeingListed;
        showStatus (statusText, dimColour);
        // A batch may have been started during the search. Its results are dropped then, because
        // the rows have to stay as the worker knows them.
        if (isRunning())
            return;

        // Leaves out what is already listed, so that the number in the question is the number of
        // files that would really be added.
        std::vector<Batch::Item> fresh;
        for (const auto& item : items)
            if (std::none_of (entries.begin(), entries.end(), [&item] (const Entry& entry) { return entry.file == item.file; }))
                fresh.push_back (item);
        // Files that lie directly in the chosen folders are added without asking. An empty result
        // ends here too, since none_of is true for an empty list.
        if (std::none_of (fresh.begin(), fresh.end(), Batch::isInSubfolder))
        {
            addItems (fresh);
            return;
        }

        // Folders within folders can hold far more than the user thinks: say how many first.
        juce::StringArray names;
        for (const auto& file : added)
            if (file.isDirectory())
                names.add (quoted (file.getFileName()));
        const auto count = (int) fresh.size();
        // trCount() picks the wording by the number of files and fills in {0}; the folder names
        // replace {1} afterwards. The outer choice is between one folder and several, which makes
        // four sentences in all.
        const auto message = (names.size() == 1
                                  ? trCount (count, "{1} and the folders in it hold {0} audio file that isn't in the list yet.",
                                             "{1} and the folders in it hold {0} audio files that aren't in the list yet.")
                                  : trCount (count, "{1} and the folders in them hold {0} audio file that isn't in the list yet.",
                                             "{1} and the folders in them hold {0} audio files that aren't in the list yet."))
                                 .replace ("{1}", names.joinIntoString (", "));
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (trCount (count, "Add {0} File?", "Add {0} Files?"))
                       .withMessage (message)
                       .withButton (tr ("Add"))
                       .withButton (tr ("Cancel"))
                       .withAssociatedComponent (this),
                   [safe = juce::WeakReference<Panel> (this), fresh] (int button)
                   {
                       // addItems() looks for duplicates again, as the list may have changed while
                       // the question was open.
                       if (button == 0 && safe != nullptr)
                           safe->addItems (fresh);
                   });
    }

    // The single way into the list. As `entries` grows during the loop, a file that occurs twice
    // in `items` is caught as well as one that was listed before.
    void BatchWindow::Panel::addItems (const std::vector<Batch::Item>& items)
    {
        if (isRunning())
            return;
        for (auto& item : items)
        {
            const bool listed = std::any_of (entries.begin(), entries.end(),
                                             [&item] (const Entry& entry) { return entry.file == item.file; });
            if (! listed)
                entries.push_back ({ item.file, item.subPath, 0, {} });
        }
        itemsChanged();
    }

    void BatchWindow::Panel::chooseFiles (bool folders)
    {
        // Kept in a member because launchAsync() returns at once and the chooser has to live until
        // its callback. The other choosers here use the same member, so opening one lets go of the
        // one before.
        chooser = std::make_unique<juce::FileChooser> (folders ? tr ("Add the audio files in a folder (and its folders)")
                                                               : tr ("Add files to the batch"),
                                                       juce::File(),
                                                       folders ? juce::String() : context.audioFileIO.getReadableWildcard());
        const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectMultipleItems
                        | (folders ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles);
        chooser->launchAsync (flags, [safe = juce::WeakReference<Panel> (this)] (const juce::FileChooser& fc)
        {
            if (safe != nullptr && ! fc.getResults().isEmpty())
                safe->addFiles (fc.getResults());
        });
    }

    void BatchWindow::Panel::removeSelected()
    {
        if (isRunning())
            return;
        auto rows = fileList.getSelectedRows();
        // Goes from the highest row down, since erasing moves the later rows up. With rows 2 and 5
        // selected, 5 goes first and 2 still means the same file.
        for (int i = rows.size(); --i >= 0;)
            if (juce::isPositiveAndBelow (rows[i], (int) entries.size()))
                entries.erase (entries.begin() + rows[i]);
        fileList.deselectAllRows();
        itemsChanged();
    }

    void BatchWindow::Panel::clear()
    {
        if (isRunning())
            return;
        entries.clear();
        itemsChanged();
    }

    // To be called after each change of `entries`: the ListBox doesn't notice by itself that the
    // number of rows changed, and the header's count and the buttons depend on it too.
    void BatchWindow::Panel::itemsChanged()
    {
        fileList.updateContent();
        fileList.repaint();
        fileHeader.setText (entries.empty() ? tr ("Files (drop files or folders here)")
                                            : tr ("Files ({0})", (int) entries.size()),
                            juce::dontSendNotification);
        updateButtons();
    }

    bool BatchWindow::Panel::isInterestedInFileDrag (const juce::StringArray&)    { return ! isRunning(); }

    void BatchWindow::Panel::filesDropped (const juce::StringArray& paths, int, int)
    {
        juce::Array<juce::File> files;
        for (auto& path : paths)
            files.add (juce::File (path));
        addFiles (files);
    }

    //==============================================================================
    void BatchWindow::Panel::updateButtons()
    {
        // Decides in one place what can be used, from the running state, the list, the selection,
        // the destination and the log. Nothing calls it by itself, so code that changes one of
        // these has to call it afterwards.
        const bool running = isRunning();
        for (juce::Component* control : std::initializer_list<juce::Component*> {
                 &addFilesButton, &addFolderButton, &clearButton, &scriptEditor, &historyButton, &settingsButton,
                 &openButton, &stepList, &destinationMenu, &folderButton, &formatMenu, &logToggle, &logFileButton })
            control->setEnabled (! running);
        // A menu with a single entry offers no choice, so it is disabled.
        bitDepthMenu.setEnabled (! running && bitDepthMenu.getNumItems() > 1);
        removeButton.setEnabled (! running && fileList.getNumSelectedRows() > 0);
        // 3 is saving over the originals, which takes no suffix. 1 is copies in a folder, the one
        // case in which the folder row means anything, so the row is hidden for the others.
        const int destination = destinationMenu.getSelectedId();
        suffixField.setEnabled (! running && destination != 3);
        tryButton.setEnabled (! running && ! entries.empty());
        for (juce::Component* control : std::initializer_list<juce::Component*> { &inLabel, &folderLabel, &folderButton })
            control->setVisible (destination == 1);
        runButton.setButtonText (running ? tr ("Stop") : tr ("Run"));
        saveLogButton.setEnabled (! logLines.isEmpty());
    }

    // Fills the menu with the depths the chosen format can have, or 16, 24 and 32 when each file
    // keeps its own format. The earlier choice is kept if the new list still has it; otherwise the
    // menu falls back to "As each file is".
    void BatchWindow::Panel::updateBitDepths()
    {
        const int remembered = bitDepthMenu.getSelectedId();
        bitDepthMenu.clear (juce::dontSendNotification);
        bitDepthMenu.addItem (tr ("As each file is"), 1);
        std::vector<int> depths { 16, 24, 32 };
        const int index = formatMenu.getSelectedId() - 2;
        if (juce::isPositiveAndBelow (index, (int) formats->saveFormats.size()))
            depths = formats->saveFormats[(size_t) index].bitDepths;
        // The id is the depth plus 100, so 24-bit is 124. That keeps the depths clear of id 1 and
        // lets getSettings() get the number back by subtracting.
        for (int depth : depths)
            bitDepthMenu.addItem (tr ("{0}-bit", depth), depth + 100);
        bitDepthMenu.setSelectedId (bitDepthMenu.indexOfItemId (remembered) >= 0 ? remembered : 1, juce::dontSendNotification);
        bitDepthMenu.setEnabled (! isRunning() && bitDepthMenu.getNumItems() > 1);
    }

    // Turns the controls into settings and applySettings() does the reverse, so the two have to
    // agree on the ids. Format id 3 means saveFormats[1], whose extension loses its dot (".wav"
    // becomes "wav"); depth id 124 becomes 24, and id 1 becomes 0, for no fixed depth. A
    // destination that is neither 2 nor 3 counts as the folder.
    BatchSettings BatchWindow::Panel::getSettings() const
    {
        BatchSettings settings;
        const int destination = destinationMenu.getSelectedId();
        settings.destination = destination == 2 ? BatchSettings::Destination::beside
                             : destination == 3 ? BatchSettings::Destination::replace
                                                : BatchSettings::Destination::folder;
        settings.folder = folder;
        settings.suffix = suffixField.getText();
        const int index = formatMenu.getSelectedId() - 2;
        if (juce::isPositiveAndBelow (index, (int) formats->saveFormats.size()))
            settings.format = formats->saveFormats[(size_t) index].extension.substring (1);
        const int depthId = bitDepthMenu.getSelectedId();
        settings.bitDepth = depthId > 100 ? depthId - 100 : 0;
        // With the box unticked the file is left out, and that alone tells the batch to write no
        // log.
        settings.logFile = logToggle.getToggleState() ? logFile : juce::File();
        return settings;
    }

    // Sets the controls without change messages, or each of them would call remember() with the
    // others only half restored.
    void BatchWindow::Panel::applySettings (const BatchSettings& settings)
    {
        destinationMenu.setSelectedId (settings.destination == BatchSettings::Destination::beside ? 2
                                       : settings.destination == BatchSettings::Destination::replace ? 3 : 1,
                                       juce::dontSendNotification);
        folder = settings.folder;
        folderLabel.setText (folder == juce::File() ? tr ("(choose a folder)") : folder.getFullPathName(), juce::dontSendNotification);
        suffixField.setText (settings.suffix, false);
        logToggle.setToggleState (settings.logFile != juce::File(), juce::dontSendNotification);
        // Settings without a log file leave the one chosen earlier in place, so ticking the box
        // again doesn't have to ask for it.
        if (settings.logFile != juce::File())
            logFile = settings.logFile;
        logFileLabel.setText (logFile == juce::File() ? tr ("(none chosen)") : logFile.getFullPathName(), juce::dontSendNotification);
        // A format that isn't among those on offer leaves this at 1, each file's own format.
        int formatId = 1;
        for (size_t i = 0; i < formats->saveFormats.size(); ++i)
            if (formats->saveFormats[i].extension.substring (1).equalsIgnoreCase (settings.format))
                formatId = (int) i + 2;
        formatMenu.setSelectedId (formatId, juce::dontSendNotification);
        // Has to come after the format and before the depth: it builds the list in which the depth
        // is then looked up, and the silent change of format above doesn't trigger it.
        updateBitDepths();
        const int depthId = settings.bitDepth < 1 ? 1 : settings.bitDepth + 100;
        bitDepthMenu.setSelectedId (bitDepthMenu.indexOfItemId (depthId) >= 0 ? depthId : 1, juce::dontSendNotification);
        updateButtons();
    }

    // Stores the script and the settings together, whichever of them changed, and clears the flag
    // so that the timer and the destructor don't store the script a second time.
    void BatchWindow::Panel::remember()
    {
        auto& userSettings = context.getSettings();
        userSettings.setValue ("batchScript", scriptEditor.getText());
        scriptNeedsRemembering = false;
        userSettings.setValue ("batchSettings",
                               juce::JSON::toString (getSettings().toVar(), true, 15));
    }

    void BatchWindow::Panel::chooseFolder()
    {
        chooser = std::make_unique<juce::FileChooser> (tr ("Choose the folder for the copies"), folder);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::WeakReference<Panel> (this)] (const juce::FileChooser& fc)
        {
            if (safe == nullptr || fc.getResult() == juce::File())
                return;
            safe->folder = fc.getResult();
            safe->folderLabel.setText (safe->folder.getFullPathName(), juce::dontSendNotification);
            safe->updateButtons();
            safe->remember();
        });
    }

    void BatchWindow::Panel::chooseLogFile()
    {
        const auto start = logFile != juce::File()
                             ? logFile
                             : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Batch Log.txt");
        chooser = std::make_unique<juce::FileChooser> (tr ("Write the batch log to"), start, "*.txt");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::WeakReference<Panel> (this)] (const juce::FileChooser& fc)
        {
            if (safe == nullptr)
                return;
            // Choosing a file also ticks the box, since that is what the user wants it for.
            // Cancelling takes the tick away only if there is no earlier file to go on with.
            if (fc.getResult() != juce::File())
            {
                safe->logFile = fc.getResult();
                safe->logFileLabel.setText (safe->logFile.getFullPathName(), juce::dontSendNotification);
                safe->logToggle.setToggleState (true, juce::dontSendNotification);
            }
            else if (safe->logFile == juce::File())
                safe->logToggle.setToggleState (false, juce::dontSendNotification);
            safe->updateButtons();
            safe->remember();
        });
    }

    // The timer runs five times a second while the window is on view. Once it stops nothing would
    // store the last edits, so they are stored here.
    void BatchWindow::Panel::setWatching (bool shouldWatch)
    {
        if (shouldWatch)
            startTimerHz (5);
        else
            stopTimer();
        if (! shouldWatch && scriptNeedsRemembering)
            remember();
    }

    void BatchWindow::Panel::timerCallback()
    {
        if (isRunning())
        {
            // The worker writes its own atomic value; it is copied here because the bar reads the
            // panel's `progress` on the message thread.
            progress = worker->progress.load();
            progressBar.repaint();
        }
        // The caret's line is counted again only when the caret or the text moved.
        const int caret = scriptEditor.getCaretPosition();
        if (caret == lastCaretPosition && ! textChangedSinceTick)
            return;
        lastCaretPosition = caret;
        textChangedSinceTick = false;
        // A long script is written to the settings once a tick, not once a keystroke.
        if (scriptNeedsRemembering)
            remember();
        const int line = getCaretLineNumber();
        if (line != lastCaretLine)
        {
            // The old line has to be kept before lastCaretLine is overwritten. It is -1 when the
            // editor had lost the focus since, which means that no line was left.
            const int left = lastCaretLine;
            lastCaretLine = line;
            rewriteLater (left);    // the line the cursor left is looked at once
        }
    }

    //==============================================================================
    void BatchWindow::Panel::run()
    {
        // The checks come first and change nothing, so any of them can give up without a trace. A
        // rewrite still under way would change the script after its steps were read.
        if (pendingRewrites > 0)
        {
            showError (tr ("Still Rewriting"), tr ("The assistant is still writing a line as script lines. Run the batch when it's done."));
            return;
        }
        auto steps = getSteps();
        if (! steps.has_value())
            return;
        if (Script::needsTranscript (*steps) && ! SpeechRecognizer::findInstalledModel().has_value())
        {
            showError (tr ("Speech Model Needed"),
                       tr ("The script finds words, so each file has to be transcribed first, and no speech model is installed. Install one in Settings > AI & Formats > AI Setup, then run the batch."));
            return;
        }
        if (Script::needsDemucs (*steps) && ! context.demucs.isInstalled())
        {
            showError (tr ("Demucs Needed"),
                       tr ("The script removes or keeps a part of the mix, which needs Demucs to separate it. Set it up in Settings > AI & Formats > AI Setup, then run the batch."));
            return;
        }
        // Built in the order of the rows. Item i, output i and row i are the same file from here
        // on, which is how the worker's reports find their row.
        std::vector<Batch::Item> items;
        for (auto& entry : entries)
            items.push_back ({ entry.file, entry.subPath });
        const auto settings = getSettings();
        // The output names are settled for the whole list before any file is processed, so a clash
        // or another problem shows up now and not halfway through.
        const auto plan = Batch::plan (items, settings, formats->saveFormats);
        if (! plan.problems.isEmpty())
        {
            juce::StringArray shown;
            // Shows at most four problems, to keep the alert readable. With seven, the first four
            // are followed by "(and 3 more)".
            for (int i = 0; i < juce::jmin (4, plan.problems.size()); ++i)
                shown.add (plan.problems[i]);
            auto text = shown.joinIntoString ("\n\n");
            if (plan.problems.size() > 4)
                text << "\n\n" << tr ("(and {0} more)", plan.problems.size() - 4);
            showError (tr ("Unable to Run the Batch"), text);
            return;
        }
        // Holds its own copies of all that start() needs, because an alert may come first and
        // run() will have returned by the time it is answered.
        auto begin = [safe = juce::WeakReference<Panel> (this), items, outputs = plan.outputs, steps = *steps, settings]
        {
            if (safe != nullptr)
                safe->start (items, outputs, steps, settings);
        };
        auto ask = [this, begin] (const juce::String& title, const juce::String& text)
        {
            auto options = juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (title).withMessage (text)
                               .withButton (tr ("Replace")).withButton (tr ("Cancel"))
                               .withAssociatedComponent (this);
            showAlert (options, [begin] (int button) { if (button == 0) begin(); });
        };
        // This choice is asked about each time, as replacing is its purpose. The other two ask
        // only if the plan found files in the way, and start at once if not.
        if (settings.destination == BatchSettings::Destination::replace)
        {
            auto text = tr ("The batch saves each result over the file it came from. This can't be undone.");
            // An output path that differs from its original, apart from upper and lower case,
            // means that this result goes beside the original. One such file is enough for the
            // extra sentence.
            for (size_t i = 0; i < items.size(); ++i)
                if (! plan.outputs[i].getFullPathName().equalsIgnoreCase (items[i].file.getFullPathName()))
                {
                    text << "\n\n" << tr ("Results in another format (or from files Varn can't write, like MP4s) are saved beside the originals instead, which are kept.");
                    break;
                }
            ask (trCount ((int) items.size(), "Replace the {0} Original?", "Replace the {0} Originals?"), text);
        }
        else if (const int k = plan.replaced.size(); k == 1)
            ask (tr ("Replace {0}?", quoted (plan.replaced[0].getFileName())),
                 tr ("A file with that name is already where the copies go, in {0}. The batch replaces them.",
                     quoted (plan.replaced[0].getParentDirectory().getFullPathName())));
        else if (k > 1)
            ask (tr ("Replace {0} Files?", k),
                 tr ("{0} files with those names are already where the copies go, in {1} and elsewhere. The batch replaces them.",
                     k, quoted (plan.replaced[0].getParentDirectory().getFullPathName())));
        else
            begin();
    }

    // Clears the results of the last batch and starts a new worker. It takes its arguments by
    // value and moves them into the worker, which keeps them for as long as the thread runs.
    void BatchWindow::Panel::start (std::vector<Batch::Item> items, std::vector<juce::File> outputs,
                                    std::vector<ScriptStep> steps, BatchSettings settings)
    {
        for (auto& entry : entries)
        {
            entry.state = 0;
            entry.message = {};
            entry.remark = {};
        }
        // The log's opening and the log file's name have to be taken before `steps` and `settings`
        // are moved into the worker below.
        logLines = Batch::logStart (steps, juce::Time::getCurrentTime());
        runLogFile = settings.logFile;
        writeLogFile();
        tally = {};
        progress = 0.0;
        fileList.repaint();
        // The old worker is destroyed before the new one is made, so there is no moment with two
        // of them.
        worker.reset();
        worker = std::make_unique<Worker> (*this, std::move (items), std::move (outputs), std::move (steps), std::move (settings));
        worker->startThread();
        // Comes after startThread(), because the controls are locked and the button says "Stop"
        // only once isRunning() is true.
        updateButtons();
    }

    // Runs on the message thread when the worker begins a file. The index counts from 0, so the
    // third of eight files shows as "3 of 8".
    void BatchWindow::Panel::started (int index)
    {
        if (! juce::isPositiveAndBelow (index, (int) entries.size()))
            return;
        entries[(size_t) index].state = 1;
        showStatus (tr ("{0} of {1}: {2}", index + 1, (int) entries.size(), entries[(size_t) index].file.getFileName()), dimColour);
        fileList.repaint();
        fileList.scrollToEnsureRowIsOnscreen (index);
    }

    // Puts a file's result where it will be looked for: the state, message and remark in its row,
    // the count in `tally`, and the lines in the log. The log file is written here, after each
    // file, so that it is up to date even if the batch doesn't reach its end.
    void BatchWindow::Panel::finished (int index, const Batch::Result& result)
    {
        if (! juce::isPositiveAndBelow (index, (int) entries.size()))
            return;
        auto& entry = entries[(size_t) index];
        entry.state = result.done ? 2 : 3;
        entry.message = result.done ? tr ("Saved as {0}", quoted (result.output.getFullPathName())) : result.reason;
        // The remark tells a file that was saved, but with something to report, from one that went
        // well. A failed file has its reason in the message instead.
        entry.remark = result.done ? result.damage : juce::String();
        tally.add (result);
        logLines.addArray (Batch::logFor (entry.file, result));
        writeLogFile();
        fileList.repaint();
    }

    void BatchWindow::Panel::allFinished()
    {
        // The worker posts this call as its last act, so its thread may not have ended yet.
        // Without the wait isRunning() could still be true in updateButtons() below, and the
        // controls would stay locked with the button saying "Stop".
        if (worker != nullptr)
            stopThreadWithoutKilling (*worker, "The batch", 1000);
        progress = 1.0;
        progressBar.repaint();
        const auto summary = tally.summary ((int) entries.size());
        // Kept so that the summary comes back when the user has looked at one row's result and
        // then deselects it.
        statusText = summary;
        showStatus (summary, dimColour);
        logLines.add ({});
        logLines.add (summary);
        writeLogFile();
        updateButtons();
    }

    // Writes the whole log anew, as UTF-8 without a byte order mark and with Windows line ends.
    // `ok` is false if the folder can't be made, in which case the file isn't tried, or if the
    // writing fails.
    void BatchWindow::Panel::writeLines (const juce::File& file, bool& ok) const
    {
        // The chooser offers the scripts folder, which a fresh home may not have yet.
        ok = file.getParentDirectory().createDirectory().wasOk()
          && file.replaceWithText (logLines.joinIntoString ("\n") + "\n", false, false, "\r\n");
    }

    void BatchWindow::Panel::writeLogFile()
    {
        if (runLogFile == juce::File())
            return;
        bool ok = false;
        writeLines (runLogFile, ok);
        if (! ok)
        {
            showStatus (tr ("Varn couldn't write the log file {0}.", quoted (runLogFile.getFullPathName())), dimColour);
            // Forgetting the file ends the attempts for this batch, so the message isn't repeated
            // after each file. The lines are still collected in logLines and can be saved with the
            // button.
            runLogFile = juce::File();
        }
    }

    void BatchWindow::Panel::saveLog()
    {
        chooser = std::make_unique<juce::FileChooser> (tr ("Save the batch log"), scriptFolder().getChildFile ("Batch Log.txt"), "*.txt");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::WeakReference<Panel> (this)] (const juce::FileChooser& fc)
        {
            const auto file = fc.getResult();
            if (safe == nullptr || file == juce::File())
                return;
            bool ok = false;
            safe->writeLines (file, ok);
            if (! ok)
                showError (tr ("Unable to Save"), tr ("Varn couldn't write {0}.", quoted (file.getFullPathName())));
        });
    }

    // Asks the worker to end and doesn't wait. The worker sees the request at its next progress
    // report or before the next file, and then posts allFinished(), which unlocks the controls.
    void BatchWindow::Panel::stop()
    {
        if (! isRunning())
            return;
        worker->signalThreadShouldExit();
        showStatus (tr ("Stopping..."), dimColour);
    }

    //==============================================================================
    BatchWindow::Panel::Worker::Worker (Panel& p, std::vector<Batch::Item> i, std::vector<juce::File> o,
                                        std::vector<ScriptStep> s, BatchSettings b)
        : juce::Thread ("Batch File Processor"), panel (&p), context (p.context), clipboard (p.context.clipboard),
          items (std::move (i)), outputs (std::move (o)), steps (std::move (s)), settings (std::move (b)),
          formats (p.formats->saveFormats)
    {
    }

    // The thread reads the items, outputs and steps of this object while it runs, so it has to be
    // ended before they are destroyed.
    BatchWindow::Panel::Worker::~Worker()
    {
        stopThreadWithoutKilling (*this, "The batch", 60000);
    }

    // Handles the files one after another on its own thread. It changes nothing in the panel
    // directly: the rows, the log and the status line are reached through post(), and the progress
    // through a value that the panel's timer collects.
    void BatchWindow::Panel::Worker::run()
    {
        const int n = (int) items.size();
        for (int i = 0; i < n; ++i)
        {
            if (threadShouldExit())
                break;
            post ([i] (Panel& p) { p.started (i); });
            // Made anew for each file, so what one run sets in it isn't carried to the next. The
            // pointers lead to objects of the application context, or of this worker for the
            // clipboard, and these have to outlast the run.
            ScriptRunner::Environment environment;
            environment.processes = &context.processRegistry;
            environment.scratch = &context.scratch;
            environment.clipboard = &clipboard;
            environment.audioFiles = &context.audioFileIO;
            environment.demucs = &context.demucs;
            environment.plugins = context.pluginHost.get();
            auto result = Batch::run (items[(size_t) i].file, outputs[(size_t) i], steps, settings, environment,
                                      [this, i, n] (double x)
                                      {
                                          // Turns the progress within one file into that of the
                                          // batch. Halfway through the third of four files it is
                                          // (0.5 + 2) / 4 = 0.625. The limit keeps a step that
                                          // reports more than 1 from running into the next file's
                                          // share.
                                          progress = (juce::jlimit (0.0, 1.0, x) + i) / n;
                                          // Returning false is how a stop reaches the file being
                                          // worked on; without it the batch could end only between
                                          // files.
                                          return ! threadShouldExit();
                                      },
                                      formats);
            // The result is copied into the call, since this loop moves on to the next file before
            // the message thread gets to it.
            post ([i, result] (Panel& p) { p.finished (i, result); });
        }
        // Posted after a stop as well as after the last file, since `break` leads here too. It
        // comes behind the reports of the files in the message queue, so the summary counts them
        // all.
        post ([] (Panel& p) { p.allFinished(); });
    }

    // Hands a call to the message thread, where the panel may be used. The weak reference goes
    // along and is looked at only on arrival, so a report that comes after the panel has been
    // destroyed is dropped.
    void BatchWindow::Panel::Worker::post (std::function<void (Panel&)> call)
    {
        juce::MessageManager::callAsync ([safe = panel, call = std::move (call)]
        {
            if (auto* p = safe.get())
                call (*p);
        });
    }
}
