/*
 * Writes parts of a document, either its regions or the stretches between its markers, as separate
 * audio files. The work passes through three methods in turn: a form collects the choices and
 * plans the pieces, a folder chooser with a format panel decides where and how they are written,
 * and a job renders and cuts the audio. The form, the chooser and its panel live in members
 * because each is answered asynchronously, after the method that opened it has returned. Callbacks
 * therefore test a weak reference before they touch the saver.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/AudioFileIO.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "platform/FileManager.h"
#include "plugins/InsertChain.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/SaveFormatPanel.h"
#include "app/look/TypedPaths.h"

namespace varn
{
    namespace
    {
        juce::PropertySet* userSettings (AppContext& context)
        {
            return &context.getSettings();
        }
    }

    // Shows the form and returns at once; the rest happens in its modal callback. The base name
    // and the selection are fixed when the form opens, and the callback uses those values.
    void DocumentSaver::exportRegions()
    {
        const auto& audioFile = document->getFile();
        const auto baseName = audioFile != juce::File() ? audioFile.getFileNameWithoutExtension() : document->getDisplayName();
        const auto selection = document->getSelection();
        const auto state = document->getState();
        auto* stored = userSettings (context);

        auto form = std::make_unique<juce::AlertWindow> (tr ("Export Regions"), juce::String(), juce::MessageBoxIconType::NoIcon, &owner);
        int split = stored != nullptr ? stored->getIntValue ("exportRegionsSplit", 0) : 0;
        // What the document contains overrides the stored choice. With 3 regions and no markers, a
        // stored 1 becomes 0; with no regions the form starts on the markers, even if there are
        // none of those either.
        if (state->markers.regions.empty())
            split = 1;
        else if (state->markers.markers.empty())
            split = 0;
        form->addComboBox ("split", { tr ("Each region"), tr ("Between the markers") }, tr ("Export"));
        // The stored number is clamped because it becomes a combo box index: a 7 in the settings
        // selects item 1.
        form->getComboBoxComponent ("split")->setSelectedItemIndex (juce::jlimit (0, 1, split));
        // This box exists only when there is a selection, so the callback has to look it up and
        // accept null.
        if (! selection.isEmpty())
        {
            form->addComboBox ("which", { tr ("All of them"), tr ("Those in the selection") }, tr ("Which"));
            form->getComboBoxComponent ("which")->setSelectedItemIndex (0);
        }
        form->addTextEditor ("containing", {}, tr ("Only Those Named With (optional)"));
        // The position in this list is what gets stored and handed to the planner as
        // settings.naming, so reordering the items would change the meaning of saved settings.
        form->addComboBox ("naming", { tr ("01 Name"), tr ("Name"), tr ("{0} - 01 Name", baseName) }, tr ("Output Naming"));
        form->getComboBoxComponent ("naming")->setSelectedItemIndex (juce::jlimit (0, 2, stored != nullptr ? stored->getIntValue ("exportRegionsNaming", 0) : 0));
        form->addTextEditor ("prefix", stored != nullptr ? stored->getValue ("exportRegionsPrefix") : juce::String(), tr ("Name Prefix (optional)"));
        form->addButton (tr ("Choose Folder..."), 1, juce::KeyPress (juce::KeyPress::returnKey));
        form->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // Gives Cancel a second shortcut, Ctrl and full stop, beside Escape. The button is found
        // by its translated text, so that text must match the one passed to addButton.
        for (auto* child : form->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == tr ("Cancel"))
                button->addShortcut (juce::KeyPress ('.', juce::ModifierKeys::ctrlModifier, 0));

        exportForm = std::move (form);
        auto* shown = static_cast<juce::AlertWindow*> (exportForm.get());
        juce::WeakReference<DocumentSaver> weak (this);
        // The last argument, false, keeps JUCE from deleting the window on dismissal. exportForm
        // owns it, and the callback can still read its fields.
        shown->enterModalState (true, juce::ModalCallbackFunction::create ([weak, baseName, selection] (int result)
        {
            if (weak == nullptr || weak->exportForm == nullptr)
                return;
            auto& editor = *weak;
            auto* window = static_cast<juce::AlertWindow*> (editor.exportForm.get());
            if (result != 1)
            {
                // The window is released in a later message, so it is not destroyed while its own
                // dismissal is still being handled.
                juce::MessageManager::callAsync ([weak] { if (weak != nullptr) weak->exportForm.reset(); });
                return;
            }

            RegionExport::Settings settings;
            settings.betweenMarkers = window->getComboBoxComponent ("split")->getSelectedItemIndex() == 1;
            auto* which = window->getComboBoxComponent ("which");
            settings.inSelection = which != nullptr && which->getSelectedItemIndex() == 1;
            settings.containing = window->getTextEditorContents ("containing").trim();
            settings.naming = juce::jlimit (0, 2, window->getComboBoxComponent ("naming")->getSelectedItemIndex());
            settings.prefix = window->getTextEditorContents ("prefix");
            // All fields have been read by now, and the window pointer must not be used once this
            // queued reset has run.
            juce::MessageManager::callAsync ([weak] { if (weak != nullptr) weak->exportForm.reset(); });

            if (auto* values = userSettings (editor.context))
            {
                values->setValue ("exportRegionsSplit", settings.betweenMarkers ? 1 : 0);
                values->setValue ("exportRegionsNaming", settings.naming);
                values->setValue ("exportRegionsPrefix", settings.prefix);
            }

            // Markers and audio length are read again here, so the plan follows the document as it
            // is when the form is confirmed, not as it was when the form opened.
            const auto now = editor.document->getState();
            // The length limit passed on is 16 bytes below maxNameBytes. Piece names come back
            // without an extension, which chooseExportFolder appends later.
            auto pieces = RegionExport::plan (now->markers, now->audio.getLength(), selection, baseName, settings,
                                              RegionExport::maxNameBytes - 16);
            // An empty plan stops here with a message that fits the choices: the plain "no
            // regions" text appears only when neither a name filter nor the selection narrowed the
            // search. The choices stored above are kept.
            if (pieces.empty())
            {
                juce::String message;
                if (settings.betweenMarkers)
                    message = tr ("There's nothing between the markers like that.");
                else if (settings.containing.isEmpty() && ! settings.inSelection)
                    message = tr ("There are no regions. Make one from a selection with New Region, or find a song's sections with Find Song Structure.");
                else
                    message = tr ("There are no regions like that. Make one from a selection with New Region, or find a song's sections with Find Song Structure.");
                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Nothing to Export"))
                               .withMessage (message)
                               .withButton (tr ("OK"))
                               .withAssociatedComponent (weak != nullptr ? &weak->owner : nullptr),
                           nullptr);
                return;
            }
            editor.chooseExportFolder (std::move (pieces));
        }), false);
    }

    // Expects at least one piece. Nothing is written until a folder is chosen and, if files would
    // be replaced, that is confirmed.
    void DocumentSaver::chooseExportFolder (std::vector<RegionExport::Piece> pieces)
    {
        auto settings = document->fileSettings;
        // The document's format may not be one that can be saved, and the panel needs a valid one
        // to start with. This changes only a copy, as does clearing the movie below; the
        // document's own settings stay as they are.
        if (context.audioFileIO.findSaveFormat (settings.format) == nullptr)
            settings.format = "WAV file";
        settings.movieFile = juce::File();

        // The chooser shows the panel as its preview without owning it, so the old chooser has to
        // go before its panel is replaced.
        fileChooser.reset();
        saveFormatPanel = std::make_unique<SaveFormatPanel> (context, settings, 1, false, false);
        const auto& audioFile = document->getFile();
        const auto folder = audioFile != juce::File() ? audioFile.getParentDirectory()
                                                      : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        const auto title = pieces.size() == 1 ? tr ("Choose a Folder for the {0} File", (int) pieces.size())
                                              : tr ("Choose a Folder for the {0} Files", (int) pieces.size());
        fileChooser = std::make_unique<juce::FileChooser> (title, folder, "*", false);

        juce::WeakReference<DocumentSaver> weak (this);
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                  [weak, pieces] (const juce::FileChooser& chooser)
        {
            const auto chosen = chooser.getResult();
            // The panel is looked up through the weak reference, so a closed editor and a
            // cancelled chooser, which gives an empty file, both end here without a message.
            auto* panel = weak != nullptr ? dynamic_cast<SaveFormatPanel*> (weak->saveFormatPanel.get()) : nullptr;
            if (chosen == juce::File() || panel == nullptr)
                return;

            const auto settings = panel->getSettings();
            const auto extension = panel->getFormat().extension;
            std::vector<juce::File> files;
            int existing = 0;
            // Builds files in the same order as pieces, since writeRegionFiles pairs them by
            // index. The count lets one question cover the whole batch: with 2 of 5 names already
            // taken, it asks about replacing 2 files.
            for (const auto& piece : pieces)
            {
                files.push_back (chosen.getChildFile (piece.fileName + extension));
                existing += files.back().exists() ? 1 : 0;
            }

            if (existing == 0)
            {
                weak->writeRegionFiles (pieces, files, settings);
                return;
            }

            const auto quoted = "\"" + chosen.getFileName() + "\"";
            showAlert (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle (existing == 1 ? tr ("Replace the File?") : tr ("Replace {0} Files?", existing))
                           .withMessage (existing == 1 ? tr ("One of the files is already in {0}. Exporting replaces it.", quoted)
                                                       : tr ("{0} of the files are already in {1}. Exporting replaces them.", existing, quoted))
                           .withButton (tr ("Replace"))
                           .withButton (tr ("Cancel"))
                           .withAssociatedComponent (weak != nullptr ? &weak->owner : nullptr),
                       [weak, pieces, files, settings] (int button)
                       {
                           // Button 0 is Replace. Cancel writes nothing at all, not even the files
                           // whose names are free.
                           if (button == 0 && weak != nullptr)
                               weak->writeRegionFiles (pieces, files, settings);
                       });
        }, dynamic_cast<juce::FilePreviewComponent*> (saveFormatPanel.get()));
        if (auto* shown = dynamic_cast<SaveFormatPanel*> (saveFormatPanel.get()))
            widenChooserForPreview (shown->getWantedWidth());
    }

    // Needs files to be non-empty and as long as pieces: files[i] receives pieces[i], and the
    // front of the list names the folder. Everything the job needs is gathered here first and
    // captured by value.
    void DocumentSaver::writeRegionFiles (std::vector<RegionExport::Piece> pieces, std::vector<juce::File> files,
                                           FileSettings settings)
    {
        const auto state = document->getState();
        const auto mixer = document->getMixer()->snapshot();
        TrackAutomation insertAutomation;
        // This copy only serves the question whether a mix is needed. The main audio's plugin
        // automation is taken out of it, so that automation alone cannot sway the answer; it
        // travels separately in insertAutomation, and the render gets the full state.
        DocumentState withoutInserts (*state);
        if (const auto main = withoutInserts.automation.bySource.find (SourceKey::mainAudio); main != withoutInserts.automation.bySource.end())
        {
            insertAutomation.plugins = main->second.plugins;
            main->second.plugins.clear();
        }
        const bool mixNeeded = ! Mix::isMainOnly (withoutInserts, mixer);

        InsertChain* inserts = nullptr;
        // Active inserts are left out when insertsOnSave is 2. Otherwise playback stops first,
        // because the job is about to run audio through the document's chain.
        if (getActiveInserts() != nullptr && context.options.insertsOnSave != 2)
        {
            inserts = getActiveInserts();
            if (context.transport != nullptr)
                context.transport->stop();
        }
        // Looks unused in the job, but capturing it keeps the chain alive while the job works with
        // the raw inserts pointer, even if the document lets go of it.
        std::shared_ptr<InsertChainInterface> chainHolder = inserts != nullptr ? document->getInserts() : nullptr;

        // This refers to the editor's own flag. It stays set until the completion callback below
        // clears it.
        processing = true;
        commandStatusChanged();
        const auto title = pieces.size() == 1 ? tr ("Exporting {0} Region...", (int) pieces.size())
                                              : tr ("Exporting {0} Regions...", (int) pieces.size());
        // Shared by the job and the completion callback, which both outlive this call. When the
        // job fails with it still empty, the export was stopped and no error is shown.
        auto error = std::make_shared<juce::String>();
        auto* io = &context.audioFileIO;
        auto* scratch = &context.scratch;
        const bool compensate = context.options.autoLatencyBounce;

        auto job = [state, mixer, insertAutomation, mixNeeded, inserts, chainHolder, compensate, pieces, files, settings,
                    io, scratch, error] (const std::function<bool (double)>& progress)
        {
            auto audio = state->audio;
            double w = 0.0;
            // The whole audio is rendered once and cut afterwards, so effects run on across the
            // borders between pieces. Rendering takes the first half of the progress bar; without
            // it, w stays 0 and the files take all of it.
            if (mixNeeded || inserts != nullptr)
            {
                auto renderedAudio = renderForSaving (*state, mixNeeded, mixer, inserts, &insertAutomation, compensate,
                                                      *scratch, progressSlice (progress, 0.0, 0.5), *error);
                if (! renderedAudio)
                    return false;
                audio = *renderedAudio;
                w = 0.5;
            }

            const auto n = (double) pieces.size();
            const auto length = audio.getLength();
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                // The audio may not have the length the pieces were planned for, so each range is
                // clamped. With length 1000, 900 to 1200 becomes 900 to 1000, and 1100 to 1200
                // becomes an empty range at 1000.
                const auto start = juce::jlimit ((juce::int64) 0, length, pieces[i].range.getStart());
                const auto end = juce::jlimit (start, length, pieces[i].range.getEnd());
                const juce::Range<juce::int64> range (start, end);
                DocumentState piece (audio.extract (range), state->markers.extract (range));
                // Mixing or inserts can change the channel count, and the names are carried over
                // only while they still match the channels.
                if (audio.getNumChannels() == state->audio.getNumChannels())
                    piece.channelNames = state->channelNames;
                // With 4 pieces after a render, each file gets 0.125 of the progress and the third
                // starts at 0.75. The first failure ends the job, and this loop does not remove
                // files already written.
                if (! io->save (piece, settings, files[i], progressSlice (progress, w + (double) i * (1.0 - w) / n, (1.0 - w) / n), *error))
                    return false;
            }
            return true;
        };

        juce::WeakReference<DocumentSaver> weak (this);
        const auto folder = files.front().getParentDirectory();
        const auto first = files.front();
        // The flag is cleared before any alert appears, on success, failure and stop alike, so the
        // editor is usable again while the message is open.
        runWithProgress (title, job, [weak, error, folder, first, count = (int) files.size()] (bool ok)
        {
            if (weak == nullptr)
                return;
            weak->processing = false;
            weak->commandStatusChanged();
            if (ok)
            {
                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (count == 1 ? tr ("Exported {0} File", count) : tr ("Exported {0} Files", count))
                               .withMessage (tr ("In {0}.", "\"" + folder.getFullPathName() + "\""))
                               .withButton (tr ("OK"))
                               .withButton (tr ("Show in Folder"))
                               .withAssociatedComponent (weak != nullptr ? &weak->owner : nullptr),
                           [folder] (int button)
                           {
                               if (button == 1)
                                   showInFileManager (folder);
                           });
            }
            else if (error->isNotEmpty())
            {
                showError (tr ("Unable to Export Regions"), *error);
            }
        });
    }
}
