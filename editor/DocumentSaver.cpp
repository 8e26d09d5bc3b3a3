/*
 * Takes a document from a save command to a written audio file, movie, set of split mono files or
 * project, then updates what the document records about its file. save picks a route, and the
 * in-place routes and the name chosen in saveAs meet in saveTo, which settles questions about
 * markers, tags and inserts before writeFile renders and writes. Projects go through saveProject
 * without those questions. Dialogs answer through callbacks, so a weak reference is tested before
 * the saver is used again. Writing works from a snapshot of the state, and the document is marked
 * saved only while it still matches that snapshot.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "audio/AudioFileIO.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "document/Project.h"
#include "document/ScratchSpace.h"
#include "document/SourceKey.h"
#include "document/TimeFormat.h"
#include "document/WorkspaceWriter.h"
#include "plugins/InsertChain.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/SaveFormatPanel.h"
#include "app/look/TypedPaths.h"

namespace varn
{
    namespace
    {
        // Lets an empty SaveCallback be passed through the whole chain; invoking an empty
        // std::function would throw.
        void call (const DocumentSaver::SaveCallback& callback, bool ok)
        {
            if (callback)
                callback (ok);
        }

        // The starting folder for both choosers when the document has no file to take a folder
        // from.
        juce::File getMusicFolder()
        {
            return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        }

        /** The insert-parameter envelopes of the main audio alone. */
        TrackAutomation insertAutomationOf (const DocumentState& state)
        {
            TrackAutomation result;
            // With no entry for the main audio the result stays empty, which renderForSaving
            // treats the same as having no envelopes. Only the plug-in envelopes are copied; the
            // entry's other automation is left to the mix.
            const auto main = state.automation.bySource.find (SourceKey::mainAudio);
            if (main != state.automation.bySource.end())
                result.plugins = main->second.plugins;
            return result;
        }

        // Both parts are needed: the format "Video" without a movie file is not a movie save, so
        // saveAs then looks it up among the audio formats like any other name.
        bool isMovieSave (const FileSettings& settings)
        {
            return settings.format == "Video" && settings.movieFile != juce::File();
        }
    }

    //==============================================================================
    DocumentSaver::DocumentSaver (DocumentEditor& editor)
        : owner (editor), context (editor.context), document (editor.document), processing (editor.processing),
          fileChooser (editor.fileChooser)
    {
    }

    void DocumentSaver::commandStatusChanged()
    {
        owner.commandStatusChanged();
    }

    // A null format matches nothing, so a document whose format can't be found ends up at saveAs
    // rather than being written in place. The test ignores case. AIFF accepts two spellings: with
    // the format extension ".aiff", both "take.aiff" and "take.aif" pass and keep the name they
    // have.
    bool DocumentSaver::hasFormatExtension (const juce::File& file, const SaveFormat* format)
    {
        if (format == nullptr)
            return false;
        if (file.hasFileExtension (format->extension))
            return true;
        return format->extension.equalsIgnoreCase (".aiff") && file.hasFileExtension ("aif");
    }

    // The order decides the result. A project wins even if the document also has an audio file,
    // the movie test comes before the audio formats are looked up, and split files are tried
    // before the single file. What matches none of these, or has no file with a fitting extension,
    // goes to saveAs.
    DocumentSaver::SaveRoute DocumentSaver::getSaveRoute() const
    {
        if (document->isProject())
            return SaveRoute::project;

        const auto& settings = document->fileSettings;
        const auto& file = document->getFile();
        // The document must still be pointing at the movie itself. The paths are compared without
        // regard to case.
        if (isMovieSave (settings) && file.getFullPathName().equalsIgnoreCase (settings.movieFile.getFullPathName()))
            return SaveRoute::movie;

        const auto* format = context.audioFileIO.findSaveFormat (settings.format);
        const auto& split = document->splitFiles;
        // Split files are reused only if there is one for each current channel and all have the
        // format's extension. A stereo document saved as two mono files and then changed to one
        // channel fails the count, 2 against 1, and falls through to the single-file test.
        if (! split.empty() && (int) split.size() == document->getState()->audio.getNumChannels()
            && std::all_of (split.begin(), split.end(), [format] (const juce::File& f) { return hasFormatExtension (f, format); }))
            return SaveRoute::split;

        if (file == juce::File() || ! hasFormatExtension (file, format))
            return SaveRoute::saveAs;
        return SaveRoute::inPlace;
    }

    // Every route here passes copy as false, so a successful save also updates the document's file
    // and settings.
    void DocumentSaver::save (SaveCallback callback)
    {
        // A copy, because the movie route may wait for an answer before it uses the settings.
        const auto settings = document->fileSettings;
        switch (getSaveRoute())
        {
            case SaveRoute::project:
                saveProject (document->getProjectFile(), std::move (callback));
                return;
            case SaveRoute::movie:
            {
                juce::WeakReference<DocumentSaver> weak (this);
                const auto file = document->getFile();
                // A movie saved in place never passes through saveAs, so the length question has
                // to be asked here as well.
                confirmMovieLength ([weak, file, settings, callback] (bool go)
                {
                    if (go && weak != nullptr)
                        weak->saveTo (file, settings, false, callback, {});
                    else
                        call (callback, false);
                });
                return;
            }
            case SaveRoute::split:
                // The existing list of files goes along, because saveTo writes a single file when
                // that list is empty.
                saveTo (document->getFile(), settings, false, std::move (callback), document->splitFiles);
                return;
            case SaveRoute::inPlace:
                saveTo (document->getFile(), settings, false, std::move (callback), {});
                return;
            case SaveRoute::saveAs:
                saveAs (std::move (callback), false);
                return;
        }
    }

    // Sets up the format panel and chooser, then hands the result to saveTo. With copy true the
    // name gets a suffix and writeFile leaves the document's file, settings and saved mark alone.
    void DocumentSaver::saveAs (SaveCallback callback, bool copy)
    {
        auto settings = document->fileSettings;
        // The panel needs a format it can offer. A document whose format can't be saved, and which
        // isn't a movie save, starts at "WAV file".
        if (! (settings.format == "Video" && settings.movieFile != juce::File())
            && context.audioFileIO.findSaveFormat (settings.format) == nullptr)
            settings.format = "WAV file";
        // The full mix is a choice for one save, so it starts switched off each time and isn't
        // carried over from the document.
        settings.fullMix = false;

        const auto state = document->getState();
        const int channels = state->audio.getNumChannels();
        auto panel = std::make_unique<SaveFormatPanel> (context, settings, channels, ! document->splitFiles.empty(),
                                                        ! state->tracks.empty());
        const auto extension = panel->getFormat().extension;

        const auto& audioFile = document->getFile();
        auto name = audioFile != juce::File() ? audioFile.getFileNameWithoutExtension() : document->getDisplayName();
        if (copy)
            name << " " << tr ("copy");
        const auto folder = audioFile != juce::File() ? audioFile.getParentDirectory() : getMusicFolder();

        // The old chooser must go before the panel is replaced, since launchAsync was given a bare
        // pointer to that panel as its preview component and doesn't own it.
        fileChooser.reset();
        saveFormatPanel = std::move (panel);
        fileChooser = std::make_unique<juce::FileChooser> (copy ? tr ("Save A Copy As") : tr ("Save As"),
                                                           folder.getChildFile (name + extension), "*", false);

        // The chooser can answer after the editor has closed, so its callback holds a weak
        // reference instead of this.
        juce::WeakReference<DocumentSaver> weak (this);
        const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting;
        fileChooser->launchAsync (flags, [weak, copy, channels, callback] (const juce::FileChooser& chooser)
        {
            auto file = chooser.getResult();
            // Null when the saver is gone or holds no format panel any more. Either case is
            // treated like a cancelled chooser, whose result is an empty file.
            auto* panel = weak != nullptr ? dynamic_cast<SaveFormatPanel*> (weak->saveFormatPanel.get()) : nullptr;
            if (file == juce::File() || panel == nullptr)
            {
                call (callback, false);
                return;
            }

            // A typed extension of another offered format chooses that format.
            panel->chooseFormatOf (file);
            // Read after the typed extension has been applied, so the settings and the format
            // below describe the same choice.
            const auto settings = panel->getSettings();
            const auto& format = panel->getFormat();
            // Adds the extension if the typed name lacks a fitting one: with a format whose
            // extension is ".wav", "take" becomes "take.wav". An ".aif" name is left alone for
            // AIFF.
            if (! hasFormatExtension (file, &format))
                file = file.withFileExtension (format.extension);

            if (panel->isSplitChosen() && ! panel->isMovie())
            {
                // The chooser's overwrite warning covers only the name picked in it. The mono
                // files have names of their own, built from that name and the channels, so they
                // need a separate check for files already there.
                const auto split = AudioFileIO::getSplitFiles (file, channels, weak->document->getState()->channelNames);
                juce::StringArray existing;
                for (const auto& f : split)
                    if (f.exists())
                        existing.add (f.getFileName());

                if (existing.isEmpty())
                {
                    weak->saveTo (file, settings, copy, callback, split);
                    return;
                }

                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (tr ("Replace {0}?", existing.joinIntoString (", ")))
                               .withMessage (existing.size() == 1
                                                 ? tr ("It's already there. Saving the split mono files replaces it.")
                                                 : tr ("They're already there. Saving the split mono files replaces them."))
                               .withButton (tr ("Replace"))
                               .withButton (tr ("Cancel"))
                               .withAssociatedComponent (weak != nullptr ? &weak->owner : nullptr),
                           [weak, file, settings, copy, callback, split] (int button)
                           {
                               // Buttons are numbered in the order they were added, so 0 is
                               // Replace and anything else ends the save with false.
                               if (button == 0 && weak != nullptr)
                                   weak->saveTo (file, settings, copy, callback, split);
                               else
                                   call (callback, false);
                           });
                return;
            }

            if (panel->isMovie())
            {
                // The question comes once the name is known and before saveTo, so declining it
                // leaves the disk and the document untouched.
                weak->confirmMovieLength ([weak, file, settings, copy, callback] (bool go)
                {
                    if (go && weak != nullptr)
                        weak->saveTo (file, settings, copy, callback, {});
                    else
                        call (callback, false);
                });
                return;
            }

            weak->saveTo (file, settings, copy, callback, {});
        }, saveFormatPanel.get() != nullptr ? dynamic_cast<juce::FilePreviewComponent*> (saveFormatPanel.get()) : nullptr);
        if (auto* shown = dynamic_cast<SaveFormatPanel*> (saveFormatPanel.get()))
            widenChooserForPreview (shown->getWantedWidth());
    }

    // Compares the current audio length with the length recorded when the movie was last saved or
    // opened through fileSettings, and answers true at once if they are close enough. Otherwise
    // the callback waits for the alert.
    void DocumentSaver::confirmMovieLength (std::function<void (bool)> callback)
    {
        const auto state = document->getState();
        const auto rate = state->audio.getSampleRate();
        const auto was = document->fileSettings.movieLength;
        const auto now = state->audio.getLength();
        const auto difference = now - was;
        // A tenth of a second either way passes. At 48000 Hz the limit is 4800 samples, so a
        // difference of 4800 goes through silently and 4801 asks.
        if ((double) std::abs (difference) <= rate * 0.1)
        {
            callback (true);
            return;
        }

        const auto unit = context.timeUnit;
        // The rate and unit are copied in so that all three lengths in the alert are written the
        // same way. Lengths are passed as positive values, and the title says longer or shorter.
        const auto text = [rate, unit] (juce::int64 samples) { return TimeFormat::toString (samples, rate, unit); };
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (difference > 0 ? tr ("The sound is now {0} longer than the video", text (std::abs (difference)))
                                                  : tr ("The sound is now {0} shorter than the video", text (std::abs (difference))))
                       .withMessage (tr ("It was {0} and is now {1}. The picture stays as it is, so the sound after where it changed won't line up with it.",
                                         text (was), text (now)))
                       .withButton (tr ("Save Anyway"))
                       .withButton (tr ("Cancel"))
                       .withAssociatedComponent (&owner),
                   [callback] (int button) { callback (button == 0); });
    }

    bool DocumentSaver::isAsOpened() const
    {
        // The key must be set, otherwise the cached audio says nothing about this document. The
        // comparison is by segments, so it asks whether the audio is still put together the same
        // way and ignores changes elsewhere in the state.
        return owner.transcriptCacheKey.isNotEmpty() && document->getState()->audio.getSegments() == owner.transcriptCacheAudio.getSegments();
    }

    //==============================================================================
    InsertChain* DocumentSaver::getActiveInserts() const
    {
        // Returns null both for no chain and for a chain without active plug-ins, so saveTo needs
        // one test to know there is nothing to ask about. The caller doesn't own the pointer.
        auto* chain = InsertChain::existingOf (*document).get();
        return chain != nullptr && chain->hasActivePlugins() ? chain : nullptr;
    }

    // True when a movie is to be written with its tracks kept apart. saveTo then skips the inserts
    // question, and writeFile passes the state on without mixing or rendering it. Choosing the
    // full mix, or having no tracks, turns this off.
    bool DocumentSaver::keepsMovieTracks (const FileSettings& settings) const
    {
        return isMovieSave (settings) && ! settings.fullMix && ! document->getState()->tracks.empty();
    }

    // First of the two questions about lost content. Whether it is skipped or accepted, control
    // goes on to confirmTagLoss, which gives the final answer; only Cancel or a vanished saver
    // answers false from here.
    void DocumentSaver::confirmMarkerLoss (const FileSettings& settings, std::function<void (bool)> callback)
    {
        // Held for the whole method because markers is a reference into this state.
        const auto markersState = document->getState();
        const auto& markers = markersState->markers;
        const auto* format = context.audioFileIO.findSaveFormat (settings.format);
        const bool anyMarkers = ! markers.markers.empty() || ! markers.regions.empty() || markers.loop.has_value();
        const auto formatName = isMovieSave (settings) ? juce::String ("Video") : settings.format;

        // A loop needs support of its own. A format that writes markers but no loop keeps
        // everything in a document with three markers, yet asks as soon as a loop is added. For
        // movies this is false whatever the format lookup found.
        const bool keepsAll = format != nullptr && format->writesMarkers && ! isMovieSave (settings)
                               && (! markers.loop.has_value() || format->writesLoop);
        // Only the last accepted format name is remembered. After accepting for one format and
        // then for another, going back to the first asks again.
        if (! anyMarkers || keepsAll
             || markerLossAccepted == formatName)
        {
            confirmTagLoss (settings, std::move (callback));
            return;
        }

        const auto kind = isMovieSave (settings) ? tr ("video") : settings.format.upToLastOccurrenceOf (" file", false, true);
        // A format that keeps markers and regions but no loop (MP3) loses only the loop.
        const bool onlyTheLoop = format != nullptr && format->writesMarkers && ! isMovieSave (settings);
        const auto message = onlyTheLoop
                                 ? tr ("A {0} file can't hold a loop, so the saved file won't have it. "
                                       "The document keeps it. To keep it in the file too, save as WAV, AIFF or FLAC.", kind)
                                 : tr ("A {0} file can't hold markers, regions or a loop, so the saved file won't have them. "
                                       "The document keeps them. To keep them in the file too, save as WAV, AIFF or FLAC.", kind);

        juce::WeakReference<DocumentSaver> weak (this);
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (tr ("Markers Won't Be Kept"))
                       .withMessage (message)
                       .withButton (tr ("Save Anyway"))
                       .withButton (tr ("Cancel"))
                       .withAssociatedComponent (&owner),
                   [weak, formatName, settings, callback] (int button)
                   {
                       // Acceptance is stored before the tag question, so cancelling that second
                       // alert doesn't bring the marker question back for the same format.
                       if (button == 0 && weak != nullptr)
                       {
                           weak->markerLossAccepted = formatName;
                           weak->confirmTagLoss (settings, callback);
                           return;
                       }
                       callback (false);
                   });
    }

    // Second question, asked only for audio formats; a movie or an unknown format gives an empty
    // list and passes straight through.
    void DocumentSaver::confirmTagLoss (const FileSettings& settings, std::function<void (bool)> callback)
    {
        const auto* format = context.audioFileIO.findSaveFormat (settings.format);
        const auto lost = format != nullptr && ! isMovieSave (settings) ? AudioFileIO::tagsLostIn (settings, *format)
                                                                        : juce::StringArray();

        // Asked once for a format and what it would lose.
        const auto accepted = settings.format + "\n" + lost.joinIntoString ("\n");

        // The remembered text includes the list itself. If a user accepted losing two tags and a
        // third unsupported tag is added later, the text differs and the question returns.
        if (lost.isEmpty() || tagLossAccepted == accepted)
        {
            callback (true);
            return;
        }

        const auto kind = settings.format.upToLastOccurrenceOf (" file", false, true);
        // format can be dereferenced here because a null format leaves lost empty, and that case
        // has already returned.
        const auto samples = AudioFileIO::samplesLostIn (settings, *format);
        auto tags = lost;
        // samples is a single entry of lost. Taking it out leaves the ordinary tags, which decide
        // whether the message ends in "its audio" or "its audio and tags". The list shown to the
        // user is still the full one.
        tags.removeString (samples);
        const auto message = samples.isEmpty()
            ? tr ("A {0} file can't hold these tags, so the saved file won't have them: {1}. The document keeps them.",
                  kind, lost.joinIntoString (", "))
            : tr ("Varn can't write these into a {0} file, so the saved file won't have them: {1}. The document keeps its audio{2}.",
                  kind, lost.joinIntoString (", "), tags.isEmpty() ? juce::String() : tr (" and tags"));
        juce::WeakReference<DocumentSaver> weak (this);
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (samples.isEmpty() ? tr ("Tags Won't Be Kept") : tr ("Not Everything Will Be Kept"))
                       .withMessage (message)
                       .withButton (tr ("Save Anyway"))
                       .withButton (tr ("Cancel"))
                       .withAssociatedComponent (&owner),
                   [weak, accepted, callback] (int button)
                   {
                       if (button == 0 && weak != nullptr)
                           weak->tagLossAccepted = accepted;
                       callback (button == 0 && weak != nullptr);
                   });
    }

    // Runs in two passes. The first asks about markers and tags and, if the answer is yes, calls
    // this method again with pastMarkerCheck set; the second deals with the inserts and starts
    // writing. splitFiles is empty for a single file.
    void DocumentSaver::saveTo (const juce::File& file, FileSettings settings, bool copy, SaveCallback callback,
                                 std::vector<juce::File> splitFiles)
    {
        if (! pastMarkerCheck)
        {
            juce::WeakReference<DocumentSaver> weak (this);
            confirmMarkerLoss (settings, [weak, file, settings, copy, callback, splitFiles] (bool go) mutable
            {
                if (! go || weak == nullptr)
                    return call (callback, false);
                // The flag is up only for the nested call and is lowered straight after it, so the
                // next save asks its questions again. The reference is tested once more before
                // lowering it, in case the saver went away during the call.
                weak->pastMarkerCheck = true;
                weak->saveTo (file, settings, copy, callback, std::move (splitFiles));
                if (weak != nullptr)
                    weak->pastMarkerCheck = false;
            });
            return;
        }

        // The values are 0 to ask, 1 to render the inserts and 2 to leave them out. With no active
        // inserts, or with movie tracks kept apart, the user's option is ignored and 2 is used, so
        // nobody is asked about inserts that wouldn't be rendered.
        const int choice = getActiveInserts() == nullptr || keepsMovieTracks (settings) ? 2 : context.options.insertsOnSave;
        if (choice != 0)
        {
            writeFile (file, settings, copy, choice == 1, std::move (callback), true, {}, std::move (splitFiles));
            return;
        }

        juce::WeakReference<DocumentSaver> weak (this);
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (tr (juce::CharPointer_UTF8 ("Render the inserts into \xe2\x80\x9c{0}\xe2\x80\x9d?"), file.getFileName()))
                       .withMessage (tr ("Rendering saves what you hear, then bypasses the inserts so it isn't heard through them twice. Keeping them separate saves the audio without them.\n\nYou can choose for every save in Settings > Plug-Ins > When saving an audio file."))
                       .withButton (tr ("Render Inserts"))
                       .withButton (tr ("Keep Separate"))
                       .withButton (tr ("Cancel"))
                       .withAssociatedComponent (&owner),
                   [weak, file, settings, copy, callback, splitFiles] (int button)
                   {
                       // Button 0 renders, 1 writes without the inserts, and higher numbers
                       // cancel.
                       if (weak == nullptr || button > 1)
                           call (callback, false);
                       else
                           weak->writeFile (file, settings, copy, button == 0, callback, true, {}, splitFiles);
                   });
    }

    // Produces the audio to write: the mix first if wanted, then the inserts over that result. It
    // uses only its arguments, which lets the save job call it without holding the saver. An empty
    // result with an empty error means the work stopped quietly, and writeFile then shows no
    // alert.
    std::optional<EditList> DocumentSaver::renderForSaving (const DocumentState& state, bool mixTracks,
                                                             const Mix::Controls& mixer, InsertChain* inserts,
                                                             const TrackAutomation* insertAutomation, bool compensateLatency,
                                                             ScratchSpace& scratch, const ProgressCallback& progress,
                                                             juce::String& error)
    {
        auto audio = state.audio;
        if (mixTracks)
        {
            juce::String mixError;
            // The mix gets the first half of this method's progress and the inserts the second
            // half.
            auto mix = Mix::render (state, mixer, scratch, progressSlice (progress, 0.0, 0.5), mixError);
            if (! mix)
            {
                // A stopped mix leaves its error empty and is quiet.
                if (mixError.isNotEmpty())
                    error = tr ("Varn couldn't render the mix to save. The scratch disk may be full.");
                return std::nullopt;
            }
            // From here on the mix stands in for the document's audio, so the inserts and the
            // scratch writer follow its channel count, which may differ from the document's.
            audio = *mix;
        }

        if (inserts == nullptr)
            return audio;

        auto writer = scratch.createWriter (audio.getNumChannels(), audio.getSampleRate());
        if (writer == nullptr)
        {
            error = tr ("Varn couldn't render the inserts to save. The scratch disk may be full.");
            return std::nullopt;
        }

        // Envelopes without content are passed as null, the same as having none.
        const bool hasEnvelopes = insertAutomation != nullptr && ! insertAutomation->isEmpty();
        if (! inserts->render (audio, *writer, compensateLatency, progressSlice (progress, 0.5, 0.5),
                               hasEnvelopes ? insertAutomation : nullptr, 0))
            return std::nullopt;

        // The writer has to be finished before its audio can be used as a workspace; a null result
        // means that failed.
        auto workspace = writer->finish();
        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't render the inserts to save. The scratch disk may be full.");
            return std::nullopt;
        }
        return EditList::fromWorkspace (workspace);
    }

    // Takes snapshots, decides what must be rendered, runs the job with progress and then updates
    // the document. The job captures values and shared holders but not this, so it doesn't depend
    // on the saver staying alive.
    void DocumentSaver::writeFile (const juce::File& file, FileSettings settings, bool copy, bool renderInserts,
                                    SaveCallback callback, bool addToRecent, const juce::String& title,
                                    std::vector<juce::File> splitFiles)
    {
        // Taken before the job starts, so what is written is the document as it was at this
        // moment. The completion compares against the same state.
        const auto state = document->getState();
        const auto mixer = document->getMixer()->snapshot();
        // error and rendered are shared between the job, which fills them, and the completion,
        // which reads them.
        auto error = std::make_shared<juce::String>();
        auto rendered = std::make_shared<std::optional<EditList>>();
        const auto insertAutomation = insertAutomationOf (*state);

        bool mixNeeded = false;
        InsertChain* inserts = nullptr;
        if (! keepsMovieTracks (settings))
        {
            // The mix test looks at a copy without the main audio's plug-in envelopes. Those
            // belong to the inserts and reach them through insertAutomation, so they mustn't make
            // a mix look necessary by themselves.
            DocumentState withoutInserts (*state);
            const auto main = withoutInserts.automation.bySource.find (SourceKey::mainAudio);
            if (main != withoutInserts.automation.bySource.end())
                main->second.plugins.clear();
            mixNeeded = ! Mix::isMainOnly (withoutInserts, mixer);

            if (renderInserts)
            {
                inserts = InsertChain::of (*document).get();
                // The render runs through the live chain, so playback has to stop using it first.
                if (context.transport != nullptr)
                    context.transport->stop();
            }
        }

        processing = true;
        commandStatusChanged();

        auto jobTitle = title;
        if (jobTitle.isEmpty())
        {
            // Two split files are both named. For six, the title gives the first and "5 more".
            if (splitFiles.empty())
                jobTitle = tr ("Saving \"{0}\"...", file.getFileName());
            else if (splitFiles.size() == 2)
                jobTitle = tr ("Saving \"{0}\" and \"{1}\"...", splitFiles.front().getFileName(), splitFiles.back().getFileName());
            else
                jobTitle = tr ("Saving \"{0}\" and {1} more...", splitFiles.front().getFileName(), (int) splitFiles.size() - 1);
        }

        // The live chain is held by the render itself; the job keeps it alive meanwhile.
        std::shared_ptr<InsertChainInterface> chainHolder = inserts != nullptr ? document->getInserts() : nullptr;
        auto* io = &context.audioFileIO;
        auto* scratch = &context.scratch;
        const bool compensate = context.options.autoLatencyBounce;

        auto job = [state, mixer, insertAutomation, mixNeeded, inserts, chainHolder, compensate, settings, file, splitFiles,
                    io, scratch, error, rendered] (const std::function<bool (double)>& progress)
        {
            const auto write = [&] (const DocumentState& what, const ProgressCallback& p)
            {
                if (splitFiles.empty())
                    return io->save (what, settings, file, p, *error);
                return io->saveSplit (what, settings, splitFiles, *scratch, p, *error);
            };

            // Nothing to render, so the state is written as it is and rendered stays empty. The
            // completion uses that emptiness to tell the two cases apart.
            if (! mixNeeded && inserts == nullptr)
                return write (*state, progress);

            // Rendering takes the first 70 percent of the bar and writing the last 30. When both
            // are needed, the mix ends at 35 percent and the inserts at 70.
            auto audio = renderForSaving (*state, mixNeeded, mixer, inserts, &insertAutomation, compensate, *scratch,
                                          progressSlice (progress, 0.0, 0.7), *error);
            if (! audio)
                return false;
            *rendered = audio;

            // The written state holds the rendered audio and the markers but no tracks, since
            // those are already mixed in.
            DocumentState written (*audio, state->markers);
            // Names fit only if the channel count is unchanged. Six channel names would be wrong
            // for a two-channel mixdown, so they are then left out.
            if (audio->getNumChannels() == state->audio.getNumChannels())
                written.channelNames = state->channelNames;
            return write (written, progressSlice (progress, 0.7, 0.3));
        };

        juce::WeakReference<DocumentSaver> weak (this);
        runWithProgress (jobTitle, job, [weak, state, settings, file, copy, renderInserts, callback, addToRecent, splitFiles,
                                         error, rendered] (bool ok)
        {
            if (weak != nullptr)
            {
                // Despite its name, editor is the DocumentSaver here, not the DocumentEditor.
                auto& editor = *weak;
                auto& document = *editor.document;
                editor.processing = false;

                // A copy skips all of this, so the document keeps its file, settings and unsaved
                // changes.
                if (ok && ! copy)
                {
                    auto saved = settings;
                    if (isMovieSave (saved))
                    {
                        saved.movieFile = file;
                        // Records the length that was actually written, so the next
                        // confirmMovieLength measures later edits against this save.
                        saved.movieLength = rendered->has_value() ? (*rendered)->getLength() : state->audio.getLength();
                        if (saved.fullMix)
                        {
                            // Copied out before the map is replaced, because the new map is built
                            // from this one entry. After a full mix the movie holds just the main
                            // sound, so the other track entries are dropped.
                            const auto main = saved.movieTracks[SourceKey::mainAudio];
                            saved.movieTracks = { { SourceKey::mainAudio, main } };
                            saved.fullMix = false;
                        }
                    }
                    document.fileSettings = saved;
                    document.splitFiles = splitFiles;
                    document.setFile (file);
                    // The document now belongs to the audio file, so it is detached from any
                    // project it came from.
                    document.setProjectFile ({});

                    // The file holds the state the save began from: only while the document
                    // is still that state is it saved, with the mixdown as its last step.
                    juce::String stale;
                    const auto mixdown = Change::immediate (tr ("Render Mix on Save"), {},
                                                            [rendered, renderInserts] (Document& doc, const juce::String& name, juce::String&)
                                                            {
                                                                doc.replaceWithMixdown (**rendered, name, renderInserts);
                                                                return true;
                                                            });
                    // After a render the document also takes in the mixdown, so that it matches
                    // the flattened file instead of still holding separate tracks. Without a
                    // render only the comparison is needed. In both cases a document edited during
                    // the save isn't marked as saved.
                    if (rendered->has_value() ? Operations::commit (document, state, mixdown, *mixdown.make (*state, {}, stale), stale)
                                              : Operations::isStillSnapshot (document, state, stale))
                        document.markAsSaved();

                    if (editor.context.options.sendUsageSummaries && editor.context.usageStats != nullptr)
                        editor.context.usageStats->count ("save: " + settings.format + (splitFiles.empty() ? "" : " (split mono)"));
                }

                // Copies are added to the recent files too. For split files the first one stands
                // for the set.
                if (ok && addToRecent)
                    editor.context.addRecentFile (splitFiles.empty() ? file : splitFiles.front());
                else if (! ok && error->isNotEmpty())
                    showError (tr ("Unable to Save"), *error);

                editor.commandStatusChanged();
            }
            // Outside the test above, so the caller hears the result even if the saver is gone.
            call (callback, ok);
        });
    }

    //==============================================================================
    void DocumentSaver::saveProject (const juce::File& file, SaveCallback callback)
    {
        // Everything the project needs is gathered before the job starts and kept in a shared
        // object that the job reads. Nothing is mixed or rendered, so tracks and inserts stay
        // editable.
        auto contents = std::make_shared<Project::Contents>();
        const auto state = document->getState();
        contents->state = *state;
        contents->mix = document->getMixer()->snapshot();
        contents->audioFile = document->getFile();
        contents->fileSettings = document->fileSettings;
        contents->selection = document->getSelection();
        contents->shownAutomation = document->getAllShownAutomation();
        // The insert setup has three sources. A document with shared inserts uses the setup stored
        // for the project, one with its own chain asks the host for it, and otherwise the
        // document's insert interface supplies it.
        if (document->isInsertsShared())
            contents->inserts = document->projectInsertSetup;
        else if (auto* chain = InsertChain::of (*document).get(); chain != nullptr)
            contents->inserts = context.host().getInsertsSetup (*chain);
        else
            contents->inserts = document->getInserts()->getSetup();

        auto error = std::make_shared<juce::String>();
        const bool copyAudio = context.options.copyAudioIntoProjects;
        processing = true;
        commandStatusChanged();

        juce::WeakReference<DocumentSaver> weak (this);
        runWithProgress (tr ("Saving \"{0}\"...", file.getFileName()),
                         [file, contents, error, copyAudio] (const std::function<bool (double)>& progress)
                         {
                             return Project::save (file, *contents, progress, *error, copyAudio);
                         },
                         [weak, file, state, error, callback] (bool ok)
                         {
                             if (weak != nullptr)
                             {
                                 auto& editor = *weak;
                                 editor.processing = false;
                                 if (ok)
                                 {
                                     editor.document->setProjectFile (file);
                                     editor.document->markSettingsSaved();
                                     // The project file is recorded either way, but the document
                                     // counts as saved only if its state is still the one that was
                                     // written. An edit made during the save leaves it unsaved.
                                     if (juce::String stale; Operations::isStillSnapshot (*editor.document, state, stale))
                                         editor.document->markAsSaved();
                                     editor.context.addRecentFile (file);
                                 }
                                 else if (error->isNotEmpty())
                                 {
                                     // Reached only with a message to show; a failure that leaves
                                     // the error empty passes without an alert.
                                     showError (tr ("Unable to Save"), *error);
                                 }
                                 editor.commandStatusChanged();
                             }
                             call (callback, ok);
                         });
    }

    void DocumentSaver::saveAsProject (SaveCallback callback)
    {
        // A project suggests its own name and folder again. Otherwise the audio file supplies
        // them, so "take.wav" suggests "take.varn" beside it, and a document with neither uses its
        // display name in the music folder.
        const auto reference = document->isProject() ? document->getProjectFile() : document->getFile();
        const auto folder = reference != juce::File() ? reference.getParentDirectory() : getMusicFolder();
        const auto name = reference != juce::File() ? reference.getFileNameWithoutExtension() : document->getDisplayName();

        fileChooser.reset();
        fileChooser = std::make_unique<juce::FileChooser> (tr ("Save As Project"), folder.getChildFile (name + ".varn"),
                                                           "*.varn", false);
        juce::WeakReference<DocumentSaver> weak (this);
        fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting,
                                  [weak, callback] (const juce::FileChooser& chooser)
                                  {
                                      auto file = chooser.getResult();
                                      if (file == juce::File() || weak == nullptr)
                                      {
                                          call (callback, false);
                                          return;
                                      }
                                      // A name that isn't a project file's gets the ".varn"
                                      // extension, so "take" is saved as "take.varn".
                                      if (! Project::isProjectFile (file))
                                          file = file.withFileExtension (".varn");
                                      weak->saveProject (file, callback);
                                  });
    }
}
