/*
 * Shows which AI tools and models are ready on this computer, and downloads a chosen model. The
 * whole panel is redrawn from current state by update, which the buttons, the model file watches
 * and the download's messages call after a change. A download runs on its own thread and reaches
 * the panel only through messages posted to the message thread, each holding a weak reference and
 * the job it belongs to. The task member is that job while a download runs and null otherwise; it
 * decides what the download button does, and messages from a job that is no longer the task are
 * dropped.
 */
#include "controls/dialogs/DemucsSettingsComponent.h"

#include "analysis/AISetup.h"
#include "analysis/SpeechRecognizer.h"
#include "processing/analysis/Generator.h"
#include "app/AppContext.h"
#include "assistant/LanguageModel.h"
#include "document/Localization.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/dialogs/OpenAddress.h"

#include <atomic>

namespace varn
{
    namespace
    {
        constexpr const char* installCommand = "pipx install demucs";
        constexpr const char* modelPage = "https://huggingface.co/stabilityai/stable-audio-open-1.0";
        constexpr const char* tokensPage = "https://huggingface.co/settings/tokens";

        juce::String sizeText (juce::int64 bytes) { return juce::File::descriptionOfSizeInBytes (bytes); }

        /** The model host's command-line tool: the generation environment's when installed. */
        juce::File getLoginTool()
        {
            // The tool has to exist as well as the environment being reported as installed;
            // otherwise the path below is used.
            const auto own = AISetup::getTool (AISetup::getGenerate(), "hf");
            if (AISetup::isInstalled (AISetup::getGenerate()) && own.existsAsFile())
                return own;
            // Returned without a check that it exists, so a caller gets a path in either case.
            return Generator::getAIDirectory().getChildFile ("venv").getChildFile ("bin").getChildFile ("hf");
        }
    }

    /** What a download's thread and the panel share. */
    struct DemucsSettingsComponent::Job
    {
        // Set on the message thread and read on the download's thread, hence atomic. The job is
        // held by shared pointer, so the flag outlives a panel that closes while the thread still
        // runs.
        std::atomic<bool> cancelled { false };
    };

    // Each watch gets one function that finds its model's file and one that checks it; both are
    // bound to the model kind only and don't touch the panel.
    DemucsSettingsComponent::DemucsSettingsComponent (AppContext& c)
        : context (c),
          assistantWatch ([] { return findInstalledModelFile (ModelDownload::Kind::assistant); },
                          [] (const juce::File& file) { return checkModelFile (ModelDownload::Kind::assistant, file); }),
          speechWatch ([] { return findInstalledModelFile (ModelDownload::Kind::speech); },
                       [] (const juce::File& file) { return checkModelFile (ModelDownload::Kind::speech, file); })
    {
        // A watch's state can change while the panel is open, for example from checking to ready,
        // and the text and the download button both depend on it.
        assistantWatch.onChange = [this] { update(); };
        speechWatch.onChange = [this] { update(); };
        info.setMultiLine (true, true);
        info.setReadOnly (true);
        info.setCaretVisible (false);
        info.setScrollbarsShown (true);
        info.setFont (juce::Font (13.0f));
        addAndMakeVisible (info);

        chooseButton.setButtonText (tr ("Choose Demucs..."));
        findButton.setButtonText (tr ("Find Automatically"));
        installButton.setButtonText (tr ("Copy Install Command"));
        pageButton.setButtonText (tr ("Stable Audio Open Page"));
        loginButton.setButtonText (tr ("Copy Login Command"));
        doneButton.setButtonText (tr ("Done"));
        for (auto* button : { &chooseButton, &findButton, &installButton, &pageButton, &loginButton, &doneButton, &downloadButton })
            addAndMakeVisible (button);
        addAndMakeVisible (downloadBox);

        chooseButton.onClick = [this]
        {
            // Kept in a member because the chooser must outlive this click: launchAsync returns at
            // once and the result comes later.
            chooser = std::make_unique<juce::FileChooser> (tr ("Choose the demucs program"));
            chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [weak = juce::WeakReference<DemucsSettingsComponent> (this)] (const juce::FileChooser& fc)
            {
                auto* panel = weak.get();
                const auto file = fc.getResult();
                // The panel may have been closed in the meantime, and a cancelled chooser gives an
                // empty file; the current path is kept then.
                if (panel == nullptr || file == juce::File())
                    return;
                panel->context.setDemucsPath (file);
                panel->update();
            });
        };
        findButton.onClick = [this]
        {
            context.setDemucsPath ({});
            update();
        };
        installButton.onClick = [] { juce::SystemClipboard::copyTextToClipboard (installCommand); };
        pageButton.onClick = [this] { openAddress (context, "stableAudioPageUrl", tr ("Stable Audio Open Page"), modelPage); };
        // The tool is looked up at the click, so one installed while the panel is open is found.
        // The path is quoted because it may contain spaces.
        loginButton.onClick = [] { juce::SystemClipboard::copyTextToClipboard (getLoginTool().getFullPathName().quoted() + " auth login"); };
        doneButton.onClick = [this]
        {
            // Outside a dialog window the button does nothing.
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        };
        downloadButton.onClick = [this] { downloadClicked(); };

        // The list, and the first model not yet here.
        downloads = getModelDownloads (&context.getSettings());
        // Counts down so that the last match is the first incomplete model: with the first of
        // three complete, i = 2 sets 3 and i = 1 sets 2, so the second is chosen. When all are
        // complete, the first stays selected.
        int selected = 1;
        for (int i = (int) downloads.size(); --i >= 0;)
        {
            const auto& d = downloads[(size_t) i];
            if (! d.isComplete())
                selected = i + 1;
        }
        for (size_t i = 0; i < downloads.size(); ++i)
        {
            const auto& d = downloads[i];
            const auto title = d.kind == ModelDownload::Kind::assistant ? tr ("Assistant: {0}", d.title) : tr ("Speech: {0}", d.title);
            // Ids are the index plus one, since a combo box uses 0 for no selection. startDownload
            // takes the title back out of this text by cutting at the first " - ", so the two must
            // change together.
            downloadBox.addItem (title + " - " + tr (d.description) + " (" + sizeText (d.size) + ")", (int) i + 1);
        }
        // Silent, because the update at the end of the constructor shows the selection anyway.
        downloadBox.setSelectedId (selected, juce::dontSendNotification);
        downloadBox.onChange = [this] { update(); };

        // Lays out the children through resized, so it comes after they are added.
        setSize (600, 500);
        update();
    }

    DemucsSettingsComponent::~DemucsSettingsComponent()
    {
        // Doesn't wait for the thread. Messages it still posts find the weak reference empty and
        // do nothing.
        if (task != nullptr)
            task->cancelled = true; // its thread removes the partial file and lets go of the claim
    }

    const ModelDownload& DemucsSettingsComponent::getSelectedDownload() const
    {
        // Gives the reference something to refer to when the list is empty; static, so that it
        // outlives the call.
        static const ModelDownload none;
        if (downloads.empty())
            return none;
        // Id 0, no selection, becomes 1 and so means the first model.
        const auto id = juce::jlimit (1, (int) downloads.size(), downloadBox.getSelectedId());
        return downloads[(size_t) id - 1];
    }

    void DemucsSettingsComponent::resized()
    {
        // Rows are taken from the bottom up and the text gets what is left. At 600 by 500 the
        // margins leave 568 by 468; four rows of 26 and gaps of 12, 8, 8 and 12 take 144, so the
        // text is 324 high.
        auto area = getLocalBounds().reduced (16);
        doneButton.setBounds (area.removeFromBottom (26).removeFromRight (80));
        area.removeFromBottom (12);
        auto row = area.removeFromBottom (26);
        downloadButton.setBounds (row.removeFromRight (150));
        row.removeFromRight (8);
        downloadBox.setBounds (row);
        area.removeFromBottom (8);
        row = area.removeFromBottom (26);
        pageButton.setBounds (row.removeFromLeft (200));
        row.removeFromLeft (8);
        loginButton.setBounds (row.removeFromLeft (200));
        area.removeFromBottom (8);
        row = area.removeFromBottom (26);
        chooseButton.setBounds (row.removeFromLeft (130));
        row.removeFromLeft (8);
        findButton.setBounds (row.removeFromLeft (130));
        row.removeFromLeft (8);
        installButton.setBounds (row);
        area.removeFromBottom (12);
        info.setBounds (area);
    }

    // Builds the text anew each time, section by section, then sets the download button. It runs
    // for each progress message too, so slow work here would be felt during a download.
    void DemucsSettingsComponent::update()
    {
        juce::String text;
        const auto& demucs = context.demucs.getProgram();
        if (demucs.existsAsFile())
            text << tr ("Using Demucs at:") << "\n" << demucs.getFullPathName() << "\n\n"
                 << tr ("Denoise (in DSP > Repair) keeps the voice and moves everything else to a muted \"Noise\" track, which you can solo "
                        "to hear what was removed.");
        else
            text << tr ("Demucs isn't installed.") << "\n\n"
                 << tr ("Denoise uses Demucs, a free AI source separation tool from Meta, installed separately. It runs on your computer "
                        "(on the GPU where possible). To install it, type this in a terminal:\n\n    {0}\n\nThe first Denoise downloads "
                        "its model (about 80 MB).", installCommand);

        text << "\n\n" << tr ("GENERATE (Inspector > Generate)") << "\n";
        if (Generator::findPython().existsAsFile())
        {
            if (Generator::hasModelHostToken())
                text << tr ("Ready: Stable Audio Open, running on this computer. (If generating says the license hasn't\nbeen accepted, "
                            "click \"Stable Audio Open Page\" and agree to it.)");
            else
            {
                // A page set in the settings takes the place of the built-in one; blanks alone
                // count as not set.
                auto tokens = context.getSettings().getValue ("modelHostTokensUrl").trim();
                if (tokens.isEmpty())
                    tokens = tokensPage;
                text << tr ("Generating uses Stable Audio Open, whose license you accept on Hugging Face (free account):\n  1. Click \"Stable "
                            "Audio Open Page\", log in, and click \"Agree and access repository\".\n  2. Click \"Copy Login Command\", paste "
                            "it into a terminal, and paste an access token\n     from {0} when it asks.", tokens);
            }
        }
        else
        {
            text << tr ("Varn's AI environment isn't set up ({0}).", Generator::getAIDirectory().getFullPathName());
        }

        const auto model = LanguageModel::getModel();
        // Read once and used again for the download button below, so that the text and the button
        // agree.
        const auto assistantState = assistantWatch.getState();
        text << "\n\n" << tr ("ASSISTANT (Inspector > Processing Assistant)") << "\n";
        if (assistantState == ModelFileWatch::State::ready)
            text << tr ("Ready: {0}, running on this computer. It understands requests however they're put, and tells changes to the audio "
                        "from descriptions of new sounds.", model.title);
        else if (assistantState == ModelFileWatch::State::checking)
            text << tr ("Checking {0}...", model.title);
        else if (assistantState == ModelFileWatch::State::damaged)
            text << tr ("Varn couldn't load the assistant's model ({0}). It may be damaged; download it again below.", model.title);
        else
            text << tr ("The assistant understands more with its language model ({0}, {1}), downloaded once below. Without it, it "
                        "understands the requests its rules know.", model.title, sizeText (model.size));

        const auto speechState = speechWatch.getState();
        const auto installed = SpeechRecognizer::findInstalledModel();
        text << "\n\n" << tr ("TRANSCRIBE (DSP > Transcribe)") << "\n";
        // Each of these needs a model to name. Without one, whatever the watch says, the last
        // branch asks the user to choose.
        if (installed && speechState == ModelFileWatch::State::ready)
            text << tr ("Ready: {0}, running on this computer. Choose another model below to download it too.", installed->title);
        else if (installed && speechState == ModelFileWatch::State::checking)
            text << tr ("Checking the {0} speech model...", installed->title);
        else if (installed && speechState == ModelFileWatch::State::damaged)
            text << SpeechRecognizer::getDamagedMessage (*installed);
        else
            text << tr ("Transcribing needs a speech model (Whisper), downloaded once. Choose one below and click Download.");

        // status has two uses: the progress while a task runs, and the outcome of the last
        // download once it has ended.
        if (task != nullptr)
            text << "\n\n" << tr ("Downloading {0}... {1}", downloadTitle, status);
        else if (status.isNotEmpty())
            text << "\n\n" << status;

        const auto& selected = getSelectedDownload();
        // A damaged file of the right size is downloaded again.
        const auto damagedFile = [&] (const ModelDownload& download)
        {
            // A damaged assistant model counts for whichever assistant entry is selected. There
            // can be several speech models and the watch follows the installed one, so its damage
            // counts only for the entry with that same file.
            return download.kind == ModelDownload::Kind::assistant ? assistantState == ModelFileWatch::State::damaged
                                                                   : speechState == ModelFileWatch::State::damaged
                                                                         && download.file == findInstalledModelFile (download.kind);
        };
        // Having the full size isn't enough: a file its watch calls damaged is offered for
        // download again.
        const bool complete = ! downloads.empty() && selected.isComplete() && ! damagedFile (selected);
        downloadButton.setButtonText (task != nullptr ? tr ("Cancel Download") : complete ? tr ("Downloaded") : tr ("Download"));
        // Stays enabled during a download whatever is selected, since it is then the way to
        // cancel.
        downloadButton.setEnabled (task != nullptr || (! complete && ! downloads.empty()));
        info.setText (text, false);
    }

    void DemucsSettingsComponent::downloadClicked()
    {
        if (task != nullptr)
            cancelDownload();
        else
            startDownload();
    }

    // Needs a running task, which downloadClicked checks first. It doesn't wait for the thread:
    // letting go of the task makes the panel ignore what that job still posts, so a late failure
    // can't replace the message set here.
    void DemucsSettingsComponent::cancelDownload()
    {
        task->cancelled = true; // the thread deletes the partial file on its way out
        task.reset();
        status = tr ("Download cancelled.");
        partFile.deleteFile();
        update();
    }

    void DemucsSettingsComponent::startDownload()
    {
        // A copy, not a reference: the thread keeps its own and may outlive the panel and its
        // list.
        const auto selected = getSelectedDownload();
        targetFile = selected.file;
        partFile = targetFile.getSiblingFile (targetFile.getFileName() + ".partial");
        downloadTitle = downloadBox.getText().upToFirstOccurrenceOf (" - ", false, false);
        expectedSize = selected.size;
        // Clears the last outcome, which would otherwise be shown as this download's progress.
        status.clear();
        task = std::make_shared<Job>();

        // The thread captures the job, the model and a weak reference, but not the panel itself.
        // The weak reference is looked at only inside the posted messages, on the message thread,
        // where the panel is also destroyed.
        juce::Thread::launch ([job = task, selected, weak = juce::WeakReference<DemucsSettingsComponent> (this)]
        {
            // Held until the thread's function returns, so it covers the whole download. If it
            // can't be had, nothing is downloaded.
            const ModelDownloadClaim claim (selected.file);
            // One second in the past, so the first progress call is posted at once instead of
            // waiting out the 100 ms.
            auto lastPost = juce::Time::getMillisecondCounter() - 1000;
            bool started = false;
            juce::String error;
            bool good = false;
            if (claim.isHeld())
                good = downloadModelFile (selected, [job] (double) { return ! job->cancelled.load(); },
                                          error, [&] (juce::int64 received, juce::int64 total)
                {
                    // Set before the time check, so that it records any progress at all, posted or
                    // not; finished chooses its message by it.
                    started = true;
                    const auto now = juce::Time::getMillisecondCounter();
                    // At most about ten messages a second, as each one rebuilds the whole text.
                    if (now - lastPost < 100)
                        return;
                    lastPost = now;
                    juce::MessageManager::callAsync ([weak, job, received, total]
                    {
                        // The job is compared because the user may have cancelled and started
                        // another download: an old job's numbers must not appear as the new one's.
                        if (auto* panel = weak.get(); panel != nullptr && panel->task == job)
                            panel->progress (received, total);
                    });
                });
            // Posted on success, failure and a missing claim alike, since the panel keeps showing
            // a running download until its task is cleared.
            juce::MessageManager::callAsync ([weak, job, good, started, held = claim.isHeld()]
            {
                if (auto* panel = weak.get(); panel != nullptr && panel->task == job)
                {
                    // Without the claim no download was tried, so neither of the failure messages
                    // in finished would fit.
                    if (! held)
                    {
                        panel->task.reset();
                        panel->status = tr ("{0} is being downloaded by AI Setup.", panel->downloadTitle);
                        panel->update();
                        return;
                    }
                    panel->finished (good, started);
                }
            });
        });
        // Shows the new task at once: the button turns to cancelling before any progress arrives.
        update();
    }

    void DemucsSettingsComponent::progress (juce::int64 downloaded, juce::int64 total)
    {
        // A total of zero or less means the size isn't known, so only the received amount is
        // shown.
        status = total > 0 ? tr ("{0} of {1}", sizeText (downloaded), sizeText (total)) : sizeText (downloaded);
        update();
    }

    void DemucsSettingsComponent::finished (bool good, bool started)
    {
        // Cleared before update, which would otherwise still show a running download and the
        // cancel button.
        task.reset();
        // On success no message is needed: update reads the model's state again. On failure,
        // started tells a download that broke off from one that received nothing.
        if (good)
            status.clear();
        else
            status = started ? tr ("The download failed. Check your internet connection and try again.")
                             : tr ("Couldn't start the download. Check your internet connection.");
        update();
    }

    //==============================================================================
    void showDemucsSettings (AppContext& context)
    {
        // The panel is handed over as a unique pointer, so the caller keeps nothing to delete; the
        // context is held by reference and must outlive the dialog.
        launchDialog (std::make_unique<DemucsSettingsComponent> (context), tr ("AI Tools"));
    }
}
