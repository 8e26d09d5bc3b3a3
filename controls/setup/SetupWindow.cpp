/*
 * Lists the AI tools with their state and installs them one at a time on a worker thread.
 * getTools() describes each tool with functions to test and install it, and the panel keeps rows
 * and file watches under the same indices. A click goes through the license question where needed,
 * then enqueue(), startNext() and the worker, whose result comes back to finished() on the message
 * thread, which starts the next. While it runs, the worker shares only atomics and a status text
 * under a spin lock with the panel, and a timer copies those to the screen. refresh() redraws the
 * rows from the actual state.
 */
#include "controls/setup/SetupWindow.h"
#include "controls/ShortcutForwarder.h"

#include "analysis/SpeechRecognizer.h"
#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ModelDownloads.h"
#include "assistant/LanguageModel.h"
#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/dialogs/OpenAddress.h"

namespace varn
{
    namespace
    {
        using Tool = SetupWindow::Tool;

        juce::String sizeText (juce::int64 bytes) { return juce::File::descriptionOfSizeInBytes (bytes); }

        /** Downloads a model file while no other window is fetching the same one. */
        bool downloadModel (const ModelDownload& model, const ProgressCallback& progress, juce::String& error)
        {
            // Lives until the function returns, so the file stays claimed for the whole download.
            // If another window has the claim, this fails with a message instead of two downloads
            // writing to the same file.
            const ModelDownloadClaim claim (model.file);
            if (! claim.isHeld())
            {
                error = tr ("{0} is already being downloaded.", model.title);
                return false;
            }
            return downloadModelFile (model, progress, error);
        }

        /** The installed file of the kind, and its check, for a row's watch. */
        auto installedFileOf (ModelDownload::Kind kind) { return [kind] { return findInstalledModelFile (kind); }; }
        auto checkOf (ModelDownload::Kind kind) { return [kind] (const juce::File& file) { return checkModelFile (kind, file); }; }

        /** The tools in their order; with settings, the model files' addresses follow them. */
        std::vector<Tool> getTools (const juce::PropertySet* settings)
        {
            std::vector<Tool> tools;
            const auto always = [] { return true; };
            const auto supported = [] { return AISetup::isSupported(); };
            const auto models = getModelDownloads (settings);
            // Relies on the order of the list: the assistant first, a speech model second. at (1)
            // throws if there are fewer than two.
            const auto assistant = models.front();
            // The row stands for the speech model transcription uses (the first installed one),
            // so its text names that one; with none installed, the first of the list.
            auto speech = models.at (1);
            // Matched by file rather than by title. If the installed model isn't in the list, the
            // row keeps the list's first speech model.
            if (const auto installed = SpeechRecognizer::findInstalledModel())
                for (const auto& model : models)
                    if (model.kind == ModelDownload::Kind::speech && model.file == SpeechRecognizer::getModelFile (*installed))
                        speech = model;

            // The fields are filled by position, so their order must follow the Tool struct:
            // title, description, size, available, installed, install, and for model files the
            // file, its check and the text for a damaged one. The title is also a key: the code
            // compares it with "Generate" and translates it only for display.
            tools.push_back ({ "Processing Assistant",
                               tr ("Understands requests however they're put, and writes scripts ({0}).", assistant.title),
                               sizeText (assistant.size), always, [] { return LanguageModel::isInstalled(); },
                               [assistant] (const ProgressCallback& progress, const AISetup::StatusCallback& status, juce::String& error)
                               {
                                   status (tr ("Downloading {0}...", assistant.title));
                                   return downloadModel (assistant, progress, error);
                               },
                               installedFileOf (ModelDownload::Kind::assistant), checkOf (ModelDownload::Kind::assistant),
                               tr ("Varn couldn't load the assistant's model ({0}). It may be damaged; install it again.", assistant.title) });
            const auto installedSpeech = SpeechRecognizer::findInstalledModel();
            tools.push_back ({ "Transcription", tr ("Speech to text with the time of every word (Whisper {0}).", speech.title),
                               sizeText (speech.size), always, [] { return SpeechRecognizer::findInstalledModel().has_value(); },
                               [speech] (const ProgressCallback& progress, const AISetup::StatusCallback& status, juce::String& error)
                               {
                                   status (tr ("Downloading Whisper {0}...", speech.title));
                                   return downloadModel (speech, progress, error);
                               },
                               installedFileOf (ModelDownload::Kind::speech), checkOf (ModelDownload::Kind::speech),
                               installedSpeech ? SpeechRecognizer::getDamagedMessage (*installedSpeech) : juce::String() });
            // This tool and the next two give no file and no check, so they get no watch and can't
            // show as checking or damaged.
            tools.push_back ({ "Stems and Denoise", tr ("Separates vocals, drums, bass and more; takes noise out of speech (Demucs)."),
                               tr ("about 1 GB"), supported, [] { return AISetup::isInstalled (AISetup::getSeparation()); },
                               [] (const ProgressCallback& progress, const AISetup::StatusCallback& status, juce::String& error)
                               { return AISetup::install (AISetup::getSeparation(), progress, status, error); } });
            tools.push_back ({ "Chords", tr ("Names a song's chords, shown with Options > Show Music Analysis (ChordMini)."),
                               tr ("about 700 MB"), supported,
                               [] { return AISetup::isInstalled (AISetup::getChords()) && AISetup::isChordModelInstalled(); },
                               [] (const ProgressCallback& progress, const AISetup::StatusCallback& status, juce::String& error)
                               {
                                   // Two parts installed in turn, each skipped if it's already
                                   // there, so a cancelled or failed install goes on with the part
                                   // that was missing. The numbers are where a part starts on the
                                   // progress bar and how much of it it takes: 0 to 0.9 here, then
                                   // the last 0.1 for the model.
                                   if (! AISetup::isInstalled (AISetup::getChords())
                                       && ! AISetup::install (AISetup::getChords(), AISetup::progressPart (progress, 0.0, 0.9), status, error))
                                       return false;
                                   return AISetup::isChordModelInstalled()
                                       || AISetup::installChordModel (AISetup::progressPart (progress, 0.9, 0.1), status, error);
                               } });
            tools.push_back ({ "Generate", tr ("New sounds from a description (Stable Audio Open). Powered by Stability AI."),
                               tr ("about 6 GB"), supported,
                               [] { return AISetup::isInstalled (AISetup::getGenerate()) && AISetup::isStableAudioInstalled(); },
                               [] (const ProgressCallback& progress, const AISetup::StatusCallback& status, juce::String& error)
                               {
                                   // As for the chords, but here the model is the larger share:
                                   // the first part takes 0.3 of the bar and the model 0.7. The
                                   // license isn't asked for here; the panel does that before it
                                   // queues this tool.
                                   if (! AISetup::isInstalled (AISetup::getGenerate())
                                       && ! AISetup::install (AISetup::getGenerate(), AISetup::progressPart (progress, 0.0, 0.3), status, error))
                                       return false;
                                   return AISetup::isStableAudioInstalled()
                                       || AISetup::installStableAudio (AISetup::progressPart (progress, 0.3, 0.7), status, error);
                               } });
            return tools;
        }

        juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }
    }

    //==============================================================================
    SetupWindow::SetupWindow (AppContext& c)
        : DocumentWindow (tr ("AI Setup"), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                          DocumentWindow::closeButton, true),
          context (c), shortcuts (c, true)
    {
        setUsingNativeTitleBar (true);
        auto content = std::make_unique<Panel> (context);
        panel = content.get();
        // The window owns the panel from here on, and `panel` is only a way to reach it. The
        // `true` makes the window take the size the panel gave itself in its constructor, which is
        // why the centring comes after.
        setContentOwned (content.release(), true);
        setResizable (false, false);
        centreWithSize (getWidth(), getHeight());
    }

    SetupWindow::~SetupWindow() = default;

    void SetupWindow::show()
    {
        panel->refresh(); // a model may have come or gone while it was hidden
        setVisible (true);
        toFront (true);
        // Shown at launch or from a menu, another window can take the front back after this;
        // this stays the one being worked in, with the keyboard.
        focusWhenInFront (*this, *panel);
    }

    bool SetupWindow::keyPressed (const juce::KeyPress& key)
    {
        // Escape comes before the shortcuts, so it closes this window whatever else the key may be
        // set to do.
        if (key == juce::KeyPress (juce::KeyPress::escapeKey))
        {
            setVisible (false);
            return true;
        }
        // The program's other shortcuts work from here as from a document window.
        if (shortcuts.keyPressedInToolWindow (key, *this))
            return true;
        return juce::Component::keyPressed (key);
    }

    void SetupWindow::closeButtonPressed()
    {
        // Only hides the window. The panel lives on, so a running install and the ones queued
        // behind it carry on, and show() brings back the same rows.
        setVisible (false);
    }

    bool SetupWindow::isAnythingMissing()
    {
        // Asks only what is available and installed, for which no settings are needed. The
        // contents of the files aren't checked, so one that's present but damaged doesn't count as
        // missing here, unlike in Panel::isMissing().
        for (auto& tool : getTools (nullptr))
            if (tool.isAvailable() && ! tool.isInstalled())
                return true;
        return false;
    }

    bool SetupWindow::shouldShowAtLaunch (AppContext& context)
    {
        // The setting counts as on until the user changes it. When it's off, the tools aren't
        // looked at.
        return context.getSettings().getBoolValue (showAtLaunchKey, true) && isAnythingMissing();
    }

    //==============================================================================
    SetupWindow::Panel::Panel (AppContext& c) : context (c), tools (getTools (&c.getSettings()))
    {
        intro.setText (tr ("Varn's AI tools run on this computer, so your audio never leaves it. Each is downloaded once; Varn sets up what "
                           "they need (including its own copy of Python), apart from anything else on your computer."),
                       juce::dontSendNotification);
        intro.setFont (juce::Font (13.0f));
        intro.setJustificationType (juce::Justification::topLeft);
        intro.setMinimumHorizontalScale (1.0f);
        intro.setColour (juce::Label::textColourId, colour (Colours::text));
        addAndMakeVisible (intro);

        // Row, tool and watch are matched by index throughout the panel, so the three lists must
        // keep the same order and length.
        for (size_t i = 0; i < tools.size(); ++i)
        {
            auto row = std::make_unique<Row>();
            row->title.setText (tr (tools[i].title), juce::dontSendNotification);
            row->title.setFont (juce::Font (14.0f, juce::Font::bold));
            row->title.setColour (juce::Label::textColourId, colour (Colours::text));
            row->detail.setText (tr ("{0} ({1})", tools[i].description, tools[i].size), juce::dontSendNotification);
            row->detail.setFont (juce::Font (12.5f));
            row->detail.setColour (juce::Label::textColourId, colour (Colours::dim));
            row->detail.setJustificationType (juce::Justification::topLeft);
            row->detail.setMinimumHorizontalScale (1.0f);
            row->state.setFont (juce::Font (12.5f));
            row->state.setJustificationType (juce::Justification::centredRight);
            // The index is captured by value, since `i` is gone by the time of a click. An index
            // also stays right when refresh() replaces the list of tools.
            row->button.onClick = [this, index = (int) i] { clicked (index); };
            addAndMakeVisible (row->title);
            addAndMakeVisible (row->detail);
            addAndMakeVisible (row->state);
            addAndMakeVisible (row->button);
            addChildComponent (row->progressBar);
            rows.push_back (std::move (row));
        }

        for (const auto& tool : tools)
        {
            // Every tool gets an entry, null for those without a model file. Leaving those out
            // would shift the later watches to the wrong rows.
            auto& watch = watches.emplace_back();
            if (tool.installedFile && tool.checkFile)
            {
                watch = std::make_unique<ModelFileWatch> (tool.installedFile, tool.checkFile);
                // A file that changes or finishes its check alters what the row should say, so the
                // rows are brought up to date.
                watch->onChange = [this] { refresh(); };
            }
        }

        statusLabel.setFont (juce::Font (12.0f));
        statusLabel.setColour (juce::Label::textColourId, colour (Colours::dim));
        statusLabel.setMinimumHorizontalScale (0.7f);
        addAndMakeVisible (statusLabel);

        showAtLaunch.setButtonText (tr ("Show this at launch while something isn't set up"));
        showAtLaunch.setToggleState (context.getSettings().getBoolValue (showAtLaunchKey, true), juce::dontSendNotification);
        showAtLaunch.onClick = [this]
        {
            context.getSettings().setValue (showAtLaunchKey, showAtLaunch.getToggleState());
            // Saved at once, so the choice holds even if the program doesn't end normally.
            context.settings.saveIfNeeded();
        };
        installAll.setButtonText (tr ("Install All"));
        installAll.onClick = [this] { installEverything(); };
        close.setButtonText (tr ("Close"));
        close.onClick = [this]
        {
            // Goes through the window's own close handling, so this button and the title bar's do
            // the same thing.
            if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
                window->closeButtonPressed();
        };
        addAndMakeVisible (showAtLaunch);
        addAndMakeVisible (installAll);
        addAndMakeVisible (close);

        // Needs the rows and the watches, as stateOf() looks up both by index, so it comes after
        // both loops.
        refresh();
        startTimerHz (10);
        // 70 for each row, its 62 and the 8 above it, and 150 for everything else. Five tools make
        // 500: less margins of 32, the intro's 48 and the bottom's 68 that leaves 352 for 350 of
        // rows.
        setSize (680, 70 * (int) tools.size() + 150);
    }

    SetupWindow::Panel::~Panel()
    {
        // The worker goes first: it may still be reporting into this panel's atomics.
        cancelRequested = true;
        stopTimer();
        // The flag is only seen when the install next reports progress, so this waits until then.
        // Without the join, destroying a running std::thread would end the program. A result
        // already posted finds the SafePointer empty and is dropped.
        if (worker.joinable())
            worker.join();
    }

    void SetupWindow::Panel::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (colour (Colours::separator));
        for (auto& row : rows)
            g.fillRect (16, row->title.getY() - 8, getWidth() - 32, 1);
    }

    void SetupWindow::Panel::resized()
    {
        auto area = getLocalBounds().reduced (16);
        intro.setBounds (area.removeFromTop (40));
        area.removeFromTop (8);

        // The fixed parts are taken from the bottom up before the rows, so the rows get what lies
        // between them and the intro.
        auto bar = area.removeFromBottom (28);
        close.setBounds (bar.removeFromRight (90));
        bar.removeFromRight (8);
        installAll.setBounds (bar.removeFromRight (110));
        showAtLaunch.setBounds (bar);
        area.removeFromBottom (6);
        statusLabel.setBounds (area.removeFromBottom (34));

        for (auto& row : rows)
        {
            area.removeFromTop (8);
            auto r = area.removeFromTop (62);
            auto right = r.removeFromRight (200);
            row->button.setBounds (right.getRight() - 110, right.getY(), 110, 26);
            const juce::Rectangle<int> statePlace (right.getRight() - 200, right.getY() + 26 + 6, 200, 20);
            row->state.setBounds (statePlace);
            // The bar lies in the same place as the state text, 4 pixels slimmer at top and
            // bottom. refresh() shows only one of the two.
            row->progressBar.setBounds (statePlace.withTrimmedTop (4).withTrimmedBottom (4));
            row->title.setBounds (r.removeFromTop (22));
            row->detail.setBounds (r.removeFromTop (36));
        }
    }

    bool SetupWindow::Panel::isQueued (int index) const
    {
        // A tool being installed has already left the queue, so this is false for it; callers
        // check `busy` and `current` for that one.
        return std::find (queue.begin(), queue.end(), index) != queue.end();
    }

    // Goes from the broadest question to the narrowest: can the tool run here, is it installed, is
    // its file sound. The watch is asked only about a tool that says it's installed, and can still
    // lower that to missing, checking or damaged.
    SetupWindow::Panel::RowState SetupWindow::Panel::stateOf (int index)
    {
        const auto& tool = tools[(size_t) index];
        if (! tool.isAvailable())
            return RowState::unavailable;
        if (! tool.isInstalled())
            return RowState::missing;
        if (auto* watch = watches[(size_t) index].get())
        {
            switch (watch->getState())
            {
                case ModelFileWatch::State::none:     return RowState::missing;
                case ModelFileWatch::State::checking: return RowState::checking;
                case ModelFileWatch::State::damaged:  return RowState::damaged;
                // Leaves the switch only, for the return of `ready` below, which tools without a
                // watch reach as well.
                case ModelFileWatch::State::ready:    break;
            }
        }
        return RowState::ready;
    }

    bool SetupWindow::Panel::isMissing (int index)
    {
        const auto state = stateOf (index);
        // A damaged file counts, so Install All fetches it again. One still being checked doesn't,
        // as it may prove to be sound.
        return state == RowState::missing || state == RowState::damaged;
    }

    void SetupWindow::Panel::refresh()
    {
        // Afresh, as the model a row names follows what is on the disk (a running install keeps its copy).
        tools = getTools (&context.getSettings());
        // Only the description and size can change with the model; the titles stay as the
        // constructor set them.
        for (size_t i = 0; i < tools.size() && i < rows.size(); ++i)
            rows[i]->detail.setText (tr ("{0} ({1})", tools[i].description, tools[i].size), juce::dontSendNotification);
        bool anyMissing = false;
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            auto& row = *rows[(size_t) i];
            const auto& tool = tools[(size_t) i];
            // At most one row is running. It shows a progress bar and a Cancel button in place of
            // its state and Install.
            const bool running = busy && current == i;
            const bool queued = isQueued (i);
            const auto state = stateOf (i);
            const bool available = state != RowState::unavailable;
            const bool hasFailed = failed.count (i) > 0;
            anyMissing = anyMissing || state == RowState::missing || state == RowState::damaged;

            row.progressBar.setVisible (running);
            row.state.setVisible (! running);
            row.state.setTooltip (state == RowState::damaged ? tool.damagedText : juce::String());
            if (state == RowState::ready)
            {
                row.state.setText (tr ("Ready"), juce::dontSendNotification);
                row.state.setColour (juce::Label::textColourId, colour (Colours::good));
            }
            else if (state == RowState::checking)
            {
                row.state.setText (tr ("Checking..."), juce::dontSendNotification);
                row.state.setColour (juce::Label::textColourId, colour (Colours::dim));
            }
            else if (state == RowState::damaged && ! queued)
            {
                row.state.setText (tr ("Damaged: install again"), juce::dontSendNotification);
                row.state.setColour (juce::Label::textColourId, colour (Colours::bad));
            }
            else if (available)
            {
                // `failed` counts only for a row that is still missing: one that has become ready
                // by other means was caught above and reads "Ready". Waiting comes before failed,
                // so a second try doesn't look like the old failure.
                row.state.setText (queued ? tr ("Waiting...") : hasFailed ? tr ("Not installed (see below)") : tr ("Not installed"),
                                   juce::dontSendNotification);
                row.state.setColour (juce::Label::textColourId, colour (hasFailed ? Colours::bad : Colours::dim));
            }
            else
            {
                row.state.setText (tr ("Needs a 64-bit PC (x86-64 or ARM64)"), juce::dontSendNotification);
                row.state.setColour (juce::Label::textColourId, colour (Colours::dim));
            }
            const bool installed = state == RowState::ready || state == RowState::checking || state == RowState::damaged;
            row.button.setButtonText (running ? tr ("Cancel") : installed ? tr ("Reinstall") : tr ("Install"));
            // The running row's button stays enabled, as it's the way to cancel. A queued one is
            // disabled, so it can't be asked for twice.
            row.button.setEnabled (available && (running || ! queued));
        }
        // Off during an install. finished() calls refresh() when the last one is done, which turns
        // it on again if something is still missing.
        installAll.setEnabled (anyMissing && ! busy);
        repaint();
    }

    void SetupWindow::Panel::clicked (int index)
    {
        // The running row's click cancels. This only raises a flag, and the row goes on showing as
        // running until the worker has stopped and finished() is called.
        if (busy && current == index)
            cancelRequested = true;
        else if (tools[(size_t) index].title == "Generate" && ! context.getSettings().getBoolValue (licenseKey, false))
            askForLicense ([this, index] { enqueue (index); });
        else
            enqueue (index);
    }

    // Returns before the answer. `onAgree` runs only on agreement, after that has been saved, and
    // does nothing on Cancel or on reading the license; having read it, the user has to click
    // Install again.
    void SetupWindow::Panel::askForLicense (std::function<void()> onAgree)
    {
        showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (tr ("Stable Audio Open License"))
                       .withMessage (tr ("Generate uses Stable Audio Open, by Stability AI, under the Stability AI Community License. By "
                                         "installing it, you agree to that license and to Stability AI's Acceptable Use Policy.\n\n"
                                         "Powered by Stability AI."))
                       .withButton (tr ("Agree and Install")).withButton (tr ("Read the License")).withButton (tr ("Cancel"))
                       .withAssociatedComponent (this),
                   [safe = juce::Component::SafePointer<Panel> (this), onAgree = std::move (onAgree)] (int button)
        {
            // `onAgree` captures the panel as a bare `this`, so this check has to come before it's
            // called.
            if (safe == nullptr)
                return;
            if (button == 0)
            {
                safe->context.getSettings().setValue (licenseKey, true);
                safe->context.settings.saveIfNeeded();
                onAgree();
            }
            else if (button == 1)
            {
                openAddress (safe->context, "stableAudioLicenseUrl", tr ("Stable Audio Open License"), VARN_STABILITY_LICENSE_URL);
            }
        });
    }

    void SetupWindow::Panel::enqueue (int index)
    {
        // A tool that's queued or being installed isn't added again. startNext() is called either
        // way, and does nothing while an install is running.
        if (! isQueued (index) && ! (busy && current == index))
            queue.push_back (index);
        startNext();
        refresh();
    }

    // Takes one tool from the front of the queue and starts its worker. Message thread only:
    // `busy` and `current` are plain state that the worker doesn't touch.
    void SetupWindow::Panel::startNext()
    {
        if (busy || queue.empty())
            return;
        // The last worker has posted its result and is ending, but its std::thread still counts as
        // joinable. Assigning a new thread over a joinable one would end the program, so it's
        // joined first, which takes hardly any time.
        if (worker.joinable())
            worker.join();
        current = queue.front();
        queue.pop_front();
        busy = true;
        // A cancel meant for the previous install mustn't stop this one, so this is cleared before
        // the worker starts, as are the old progress and the mark of an earlier failure.
        cancelRequested = false;
        lastProgress = 0.0;
        failed.erase (current);
        rows[(size_t) current]->progressValue = 0.0;
        {
            const juce::SpinLock::ScopedLockType sl (statusLock);
            // Otherwise the timer would put the previous install's last line back. While it's
            // empty the timer leaves the label alone, so "... is ready." can still be read until
            // the new install reports something.
            status.clear();
        }

        // Everything from the tool is copied into the thread, as refresh() replaces `tools` on the
        // message thread meanwhile. The bare `this` holds during the install because the
        // destructor joins the worker; only the message posted at the end can outlive the panel,
        // and that one goes through `safe`.
        worker = std::thread ([this, index = current, install = tools[(size_t) current].install,
                               isInstalled = tools[(size_t) current].isInstalled, title = tools[(size_t) current].title,
                               installedFile = tools[(size_t) current].installedFile, checkFile = tools[(size_t) current].checkFile,
                               safe = juce::Component::SafePointer<Panel> (this)]
        {
            juce::String error;
            bool ok = install ([this] (double value)
                                     {
                                         // Called on the worker, so it touches only atomics.
                                         // Returning false is what asks the install to stop.
                                         lastProgress = value;
                                         return ! cancelRequested.load();
                                     },
                                     [this] (const juce::String& line)
                                     {
                                         const juce::SpinLock::ScopedLockType sl (statusLock);
                                         status = line;
                                     },
                                     error);
            // Success is what the row will show, never only what the install said.
            if (ok && (! isInstalled() || (checkFile && ! checkFile (installedFile()))))
            {
                // Reached when an install reported success but the tool still doesn't test as
                // installed, or its file fails the check. Tools without a check are judged by
                // isInstalled() alone.
                ok = false;
                error = tr ("{0} didn't install properly. Try again.", tr (title));
            }
            // Labels and rows may be changed only on the message thread, so the result is sent
            // there instead of being shown from the worker.
            juce::MessageManager::callAsync ([safe, index, ok, error]
            {
                if (safe != nullptr)
                    safe->finished (index, ok, error);
            });
        });
    }

    void SetupWindow::Panel::timerCallback()
    {
        // finished() clears `busy`, so a late tick can't cover its message with an old status
        // line.
        if (! busy || current < 0)
            return;
        // The bar reads its value from the row, which belongs to the message thread; the worker's
        // atomic is copied over here ten times a second.
        rows[(size_t) current]->progressValue = lastProgress.load();
        const juce::SpinLock::ScopedLockType sl (statusLock);
        // Compared first, so the label isn't set again on each tick while the text stays the same.
        if (status.isNotEmpty() && statusLabel.getText() != status)
        {
            statusLabel.setColour (juce::Label::textColourId, colour (Colours::dim));
            statusLabel.setText (status, juce::dontSendNotification);
        }
    }

    // The worker's result, on the message thread. The state is cleared first, as startNext() below
    // would otherwise return at once and the queue would stand still.
    void SetupWindow::Panel::finished (int index, bool ok, const juce::String& error)
    {
        busy = false;
        current = -1;
        const auto title = tr (tools[(size_t) index].title);
        if (ok)
        {
            statusLabel.setColour (juce::Label::textColourId, colour (Colours::dim));
            statusLabel.setText (tr ("{0} is ready.", title), juce::dontSendNotification);
        }
        else
        {
            failed.insert (index);
            // A failure without a text is taken for a cancel and shown in the dim colour; one with
            // a text is shown as an error. Both mark the row as failed until its next try.
            statusLabel.setColour (juce::Label::textColourId, colour (error.isNotEmpty() ? Colours::bad : Colours::dim));
            statusLabel.setText (error.isNotEmpty() ? tr ("{0}: {1}", title, error) : tr ("{0}: cancelled.", title),
                                 juce::dontSendNotification);
        }
        // A long error may not fit in the label, so it can also be read in full by pointing at it.
        statusLabel.setTooltip (statusLabel.getText());
        // Before refresh(), so that the rows show the next install as running straight away.
        startNext();
        refresh();
    }

    // Queues all that's missing or damaged, in the order of the rows. With tools 0, 2 and 4
    // missing, 0 starts at once and 2 and 4 wait.
    void SetupWindow::Panel::installEverything()
    {
        const auto enqueueMissing = [this]
        {
            for (int i = 0; i < (int) tools.size(); ++i)
                if (isMissing (i))
                    enqueue (i);
        };
        for (int i = 0; i < (int) tools.size(); ++i)
            if (tools[(size_t) i].title == "Generate" && isMissing (i) && ! context.getSettings().getBoolValue (licenseKey, false))
            {
                // Asked before anything is queued, so the user answers once and can then leave it
                // to run. The question covers the whole batch: without agreement none of the other
                // tools is installed either.
                askForLicense (enqueueMissing);
                return;
            }
        enqueueMissing();
    }
}
