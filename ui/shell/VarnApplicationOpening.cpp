/*
 * Opens audio files, split surround sets and projects, and hands each finished document to
 * addWindow. openFile is the way in: it shows a file that is already open, or passes the work to
 * openProject, openSurroundSet or its own load. The work function fills objects that it shares
 * with the completion function, which then makes the window and runs the script steps.
 * filesBeingOpened holds a file from the request until its load has ended, so a second request in
 * between is dropped.
 */
#include "ui/shell/VarnApplication.h"
#include "ui/shell/CommandLine.h"

#include "app/AppContext.h"
#include "document/Diagnostics.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/Project.h"
#include "editor/DocumentEditor.h"
#include "plugins/InsertChain.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    // The result says whether the command line named any files, not whether they could be opened.
    bool VarnApplication::openFiles (const CommandLine& line)
    {
        // A file named that isn't there is opened too, so that its error says so.
        for (const auto& file : line.files)
            openFile (file);
        return ! line.files.isEmpty();
    }

    // The steps run once the file's document is in front, whether it had to be loaded or was open
    // already. They are taken by value so that they can be moved through the callbacks.
    void VarnApplication::openFile (const juce::File& file, std::vector<ScriptStep> steps)
    {
        // Called first, so the file is registered before any later step of the opening can write
        // to the log.
        Diagnostics::keepOutOfLog (file);
        // Exact paths: on this system "Take.wav" and "take.wav" are two files.
        for (const auto& ref : getAllDocuments())
        {
            auto* document = getDocument (ref);
            // A project is recognised by its project file and not by the audio it uses, so that
            // audio can still be opened as a document of its own.
            const auto& own = document->isProject() ? document->getProjectFile() : document->getFile();
            if (own.getFullPathName() == file.getFullPathName())
            {
                // Must come before the steps, which run on whichever editor is in front.
                showDocument (ref);
                runOnCurrent (std::move (steps));
                return;
            }
        }

        if (filesBeingOpened.contains (file))
            return;
        filesBeingOpened.add (file);

        if (Project::isProjectFile (file))
        {
            // The entry made above stays in the list. openProject relies on it and takes it out on
            // its own ways out.
            openProject (file, {}, std::move (steps));
            return;
        }

        if (context->options.openSurroundSets)
        {
            const auto set = AudioFileIO::findSurroundSet (file);
            if (! set.empty())
            {
                // The set is entered under a name of its own, so this file's entry has to go
                // first. Nothing later would remove it, and further requests to open the file
                // would be ignored.
                filesBeingOpened.removeFirstMatchingValue (file);
                openSurroundSet (set, std::move (steps));
                return;
            }
        }

        // The callbacks must be copyable, which a unique_ptr isn't, so a shared pointer wraps it.
        // The work function puts the document in and the completion function moves it out.
        auto document = std::make_shared<std::unique_ptr<Document>>();
        auto error = std::make_shared<juce::String>();
        // Plain pointers to these two keep the application object itself out of the work
        // function's captures.
        auto* io = &context->audioFileIO;
        auto* scratch = &context->scratch;
        runWithProgress (
            tr ("Opening \"{0}\"...", file.getFileName()),
            [=] (const ProgressCallback& progress)
            {
                *document = io->open (file, *scratch, progress, *error);
                return *document != nullptr;
            },
            [this, file, document, error, steps = std::move (steps)] (bool) mutable
            {
                // The load can end after the application has let go of its context, and then
                // nothing here may be touched.
                if (context == nullptr)
                    return;
                filesBeingOpened.removeFirstMatchingValue (file);
                if (*document != nullptr)
                {
                    const auto extension = file.getFileExtension().toLowerCase();
                    // Counts the lower-case extension and never the file's name: "Take.WAV" is
                    // counted as "open: .wav".
                    countUse ("open: " + (extension.isNotEmpty() ? extension : juce::String ("(no extension)")));
                    // Reads the document while it is still here, as addWindow below takes it away.
                    countUse ("open channels: " + juce::String ((*document)->getState()->audio.getNumChannels()));
                    context->addRecentFile (file);
                    addWindow (std::move (*document));
                    runOnCurrent (std::move (steps));

                    // What could be read of a damaged file opened; the message says how much.
                    if (error->isNotEmpty())
                        showError (tr ("\"{0}\" Is Damaged", file.getFileName()), *error);
                }
                else if (error->isNotEmpty())
                {
                    // Without a document and without an error text the load ends silently, with no
                    // message.
                    showError (tr ("Unable to Open"), *error);
                }
            });
    }

    // Loads a project, and if audio is missing asks for one file and starts over. The replacements
    // map leads from the path the project names to the file the user picked. It is empty at first,
    // gains an entry with each answer and is passed to every new attempt. The file must already be
    // in filesBeingOpened when this is called.
    void VarnApplication::openProject (const juce::File& file, std::map<juce::File, juce::File> replacements,
                                       std::vector<ScriptStep> steps)
    {
        auto result = std::make_shared<Project::LoadResult>();
        auto* io = &context->audioFileIO;
        runWithProgress (
            tr ("Opening \"{0}\"...", file.getFileName()),
            [=] (const ProgressCallback& progress)
            {
                *result = Project::load (file, *io, replacements, progress);
                return result->contents.has_value();
            },
            [this, file, result, replacements, steps = std::move (steps)] (bool) mutable
            {
                if (context == nullptr)
                    return;

                // There are three outcomes: contents to open, audio files to look for, or neither,
                // which is an error or a silent end.
                if (result->contents.has_value())
                {
                    filesBeingOpened.removeFirstMatchingValue (file);
                    auto& contents = *result->contents;
                    // The document is filled completely before addWindow takes it, so the window
                    // never shows it half set up.
                    auto document = std::make_unique<Document> (contents.state);
                    document->setFile (contents.audioFile);
                    document->fileSettings = contents.fileSettings;
                    document->setProjectFile (file);
                    for (const auto& [key, controls] : contents.mix)
                        document->getMixer()->set (key, controls);
                    for (const auto& [key, param] : contents.shownAutomation)
                        document->setShownAutomation (key, param);
                    document->setSelection (contents.selection);
                    // With shared inserts on, the project's own setup is kept in the document, in
                    // the same field that switchInsertsSharing fills.
                    if (context->options.sharedInserts)
                        document->projectInsertSetup = contents.inserts;
                    // Comes after the mix, the shown automation and the selection, so the values
                    // just loaded are the ones that are marked as saved.
                    document->markSettingsSaved();
                    context->restoreDocumentInserts (*document, contents.inserts, file, true);

                    context->addRecentFile (file);
                    addWindow (std::move (document));
                    runOnCurrent (std::move (steps));

                    // This is a warning and not a failure: the project is already open, and the
                    // changed files are listed one to a line.
                    if (! result->changedFiles.isEmpty())
                        showError (tr ("Audio Files Have Changed"),
                                   tr ("These files have changed since the project was saved. If they were edited, "
                                       "the project's edits may no longer line up with them:")
                                       + "\n\n" + result->changedFiles.joinIntoString ("\n"));
                    return;
                }

                // Nothing to look for means that another attempt wouldn't help, so the project
                // leaves the opening list here.
                if (result->missingFiles.empty())
                {
                    filesBeingOpened.removeFirstMatchingValue (file);
                    if (result->error.isNotEmpty())
                        showError (tr ("Unable to Open"), result->error);
                    return;
                }

                // The project stays in the opening list while the user looks for its audio.
                const auto missing = result->missingFiles.front();
                // The fallback prevents a division by zero when the project gives no rate. It is
                // used for the duration alone: 441000 samples without a rate read as 10.0 seconds,
                // next to 0.0 kHz. With 48000 Hz, two channels and 480000 samples, the text is "2
                // channels, 48.0 kHz, 10.0 seconds".
                const double rate = missing.sampleRate > 0.0 ? missing.sampleRate : 44100.0;
                const auto description = tr ("{0}, {1} kHz, {2} seconds",
                                             trCount (missing.numChannels, "{0} channel", "{0} channels"),
                                             juce::String (missing.sampleRate / 1000.0, 1),
                                             juce::String ((double) missing.length / rate, 1));
                // Asks for the first missing file alone. If others are missing too, the next
                // attempt comes back here for them.
                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (tr ("Where Is \"{0}\"?", missing.file.getFileName()))
                               .withMessage (tr ("The project \"{0}\" uses audio from \"{1}\" ({2}), which can't be found.",
                                                 file.getFileName(), missing.file.getFullPathName(), description))
                               .withButton (tr ("Locate..."))
                               .withButton (tr ("Cancel")),
                           [this, file, missing, replacements, steps] (int button) mutable
                           {
                               if (context == nullptr)
                                   return;
                               // Button 0 is "Locate...", the first one added. Any other answer
                               // gives the project up and frees its entry, so it can be opened
                               // again later.
                               if (button != 0)
                               {
                                   filesBeingOpened.removeFirstMatchingValue (file);
                                   return;
                               }
                               // Held in a member because an asynchronous chooser must outlive
                               // this function. It starts in the folder where the file was last
                               // known to be.
                               fileChooser = std::make_unique<juce::FileChooser> (
                                   tr ("Locate \"{0}\"", missing.file.getFileName()), missing.file.getParentDirectory(),
                                   context->audioFileIO.getReadableWildcard(), true);
                               fileChooser->launchAsync (juce::FileBrowserComponent::openMode
                                                             | juce::FileBrowserComponent::canSelectFiles,
                                                         [this, file, missing, replacements, steps] (const juce::FileChooser& chooser) mutable
                                                         {
                                                             const auto chosen = chooser.getResult();
                                                             // A cancelled chooser returns an empty file, which
                                                             // ends the attempt just as the Cancel button does.
                                                             if (chosen == juce::File())
                                                             {
                                                                 filesBeingOpened.removeFirstMatchingValue (file);
                                                                 return;
                                                             }
                                                             // Stored under the path from the project, then the
                                                             // whole project is loaded again with the answers so
                                                             // far. Its entry in the opening list is kept across
                                                             // the attempts.
                                                             replacements[missing.file] = chosen;
                                                             openProject (file, replacements, steps);
                                                         });
                           });
            });
    }

    // Expects at least one file, since it reads the first one's extension. openFile makes sure of
    // that by passing on sets that aren't empty.
    void VarnApplication::openSurroundSet (const std::vector<juce::File>& files, std::vector<ScriptStep> steps)
    {
        // One name stands for the whole set. It is used to find a set that is already open, to
        // mark it as being opened and to title the progress window.
        const auto name = AudioFileIO::getSurroundSetFile (files);
        for (const auto& ref : getAllDocuments())
            if (getDocument (ref)->getFile().getFullPathName() == name.getFullPathName())
            {
                showDocument (ref);
                return;
            }

        if (filesBeingOpened.contains (name))
            return;
        filesBeingOpened.add (name);

        auto document = std::make_shared<std::unique_ptr<Document>>();
        auto error = std::make_shared<juce::String>();
        auto* io = &context->audioFileIO;
        auto* scratch = &context->scratch;
        runWithProgress (
            tr ("Opening \"{0}\" ({1} files)...", name.getFileNameWithoutExtension(), (int) files.size()),
            [=] (const ProgressCallback& progress)
            {
                *document = io->openSurroundSet (files, *scratch, progress, *error);
                return *document != nullptr;
            },
            [this, files, name, document, error, steps = std::move (steps)] (bool) mutable
            {
                if (context == nullptr)
                    return;
                filesBeingOpened.removeFirstMatchingValue (name);
                if (*document != nullptr)
                {
                    // Two files count as a pair and other numbers by size: six WAV files give
                    // "open: split mono set of 6 .wav", two give "open: split mono pair .wav".
                    const auto kind = files.size() == 2 ? juce::String ("split mono pair ")
                                                        : "split mono set of " + juce::String ((int) files.size()) + " ";
                    countUse ("open: " + kind + files.front().getFileExtension().toLowerCase());
                    // The files go into the recent list one by one, not under the set's name.
                    for (const auto& f : files)
                        context->addRecentFile (f);
                    addWindow (std::move (*document));
                    runOnCurrent (std::move (steps));
                }
                else if (error->isNotEmpty())
                {
                    showError (tr ("Unable to Open"), *error);
                }
            });
    }

    // Runs the steps on the editor in front at this moment, so the caller must have shown or added
    // the document first. If there is no editor, the steps are dropped.
    void VarnApplication::runOnCurrent (std::vector<ScriptStep> steps)
    {
        if (steps.empty())
            return;
        if (auto* editor = frontWindow().getMainComponent().getCurrentEditor())
            editor->runScript (std::move (steps));
    }

    void VarnApplication::newDocument (int numChannels)
    {
        // The new document takes the audio device's rate, such as 48000. With no device open, or
        // one that reports no positive rate, it stays at 44100.
        double sampleRate = 44100.0;
        if (auto* device = context->deviceManager.getCurrentAudioDevice())
            if (device->getCurrentSampleRate() > 0.0)
                sampleRate = device->getCurrentSampleRate();
        addWindow (std::make_unique<Document> (EditList (numChannels, sampleRate), MarkerList()));
    }

    void VarnApplication::showOpenDialog()
    {
        auto& settings = context->getSettings();
        // The project extension is added to the audio wildcard, so projects can be picked here as
        // well. The chooser lives in a member until the asynchronous answer arrives.
        fileChooser = std::make_unique<juce::FileChooser> (tr ("Open Audio File"),
                                                           juce::File (settings.getValue ("lastOpenFolder")),
                                                           context->audioFileIO.getReadableWildcard() + ";*.varn", true);
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::canSelectMultipleItems,
                                  [this] (const juce::FileChooser& chooser)
                                  {
                                      if (context == nullptr)
                                          return;
                                      // Cancelling gives an empty list, so nothing opens and the
                                      // remembered folder stays. Otherwise the files take the same
                                      // way as those from the command line, and the last one's
                                      // folder is where the next dialog starts.
                                      for (const auto& file : chooser.getResults())
                                      {
                                          context->getSettings().setValue ("lastOpenFolder",
                                                                           file.getParentDirectory().getFullPathName());
                                          openFile (file);
                                      }
                                  });
    }
}
