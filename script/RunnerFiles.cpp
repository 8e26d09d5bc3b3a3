/*
 * Carries out the script steps that open, save and close a document, and the one that adds a track
 * from a file. Written paths go through pathOf, which answers with an empty File for anything that
 * isn't a whole path, and the steps turn that into an error message. Opening fills the caller's
 * holder only once the file has been read. Both ways of saving write to disk first and update the
 * document afterwards, so a failed write leaves its file, settings and saved mark as they were.
 */
#include "audio/AudioFileIO.h"
#include "audio/Mix.h"
#include "document/Localization.h"
#include "document/Project.h"
#include "operations/DocumentOperations.h"
#include "processing/ConformAudio.h"
#include "script/RunnerSteps.h"

namespace varn
{
    using namespace scriptdetail;

    // Compares the text with each extension minus its dot, ignoring case, or takes it as the
    // beginning of a format's name. The loop doesn't stop at a match, so when several formats fit,
    // the last in the list wins. The result points into the vector passed in, which must outlive
    // it; null means nothing matched.
    const SaveFormat* scriptdetail::findSaveFormat (const std::vector<SaveFormat>& formats, const juce::String& text)
    {
        const SaveFormat* found = nullptr;
        for (const auto& format : formats)
        {
            const auto extension = format.extension.trimCharactersAtStart (".");
            if (extension.equalsIgnoreCase (text) || format.name.toLowerCase().startsWith (text.toLowerCase())
                || (text.equalsIgnoreCase ("aif") && format.extension == ".aiff"))
                found = &format;
        }
        return found;
    }

    // Turns "~/takes/a.wav" into the home folder plus "/takes/a.wav": substring (1) drops the
    // tilde and keeps the slash. A form such as "~name" isn't expanded. A relative path gives an
    // empty File instead of being resolved against some working folder, so callers must test for
    // that.
    juce::File scriptdetail::pathOf (const juce::String& written)
    {
        auto path = written;
        if (path == "~" || path.startsWith ("~/"))
            path = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + path.substring (1);
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    bool scriptdetail::openFile (const ScriptRunner::Environment& environment, std::unique_ptr<Document>& holder,
                                 const ScriptStep& step, const ProgressCallback& progress, juce::String& error,
                                 AudioFileIO::ReadLoss* loss)
    {
        if (environment.audioFiles == nullptr)
        {
            error = tr ("Opening files isn't possible here.");
            return false;
        }
        const auto written = step.params["file"].toString();
        const auto file = pathOf (written);
        if (file == juce::File() || ! file.existsAsFile())
        {
            error = tr ("There's no file {0}.", written.quoted());
            return false;
        }
        // The null test below decides whether opening failed, not the error text, because a
        // document can come back with text in error as well.
        auto opened = environment.audioFiles->open (file, *environment.scratch, progress, error, loss);
        if (opened == nullptr)
            return false;
        // A damaged file opens as what could be read of it, and the note says what was lost.
        if (error.isNotEmpty() && environment.onNote)
            environment.onNote (error);
        // By now the text has been offered as a note; left in place, it would make a step that
        // succeeded look failed.
        error.clear();
        opened->setAppContext (nullptr, environment.scratch);
        opened->channelConverter = pasteChannelConverter();
        // Moved in last, so an earlier failure leaves the holder's present document alone. The
        // move destroys that document.
        holder = std::move (opened);
        return true;
    }

    bool scriptdetail::addTrack (const RunnerStep& run)
    {
        auto* files = run.environment.audioFiles;
        if (files == nullptr)
            return run.fail (tr ("Adding a track from a file isn't possible here."));
        const auto written = run.textOf ("file");
        const auto file = pathOf (written);
        if (file == juce::File() || ! file.existsAsFile())
            return run.fail (tr ("There's no file {0}.", written.quoted()));
        return run.runChange (Operations::trackFromFile (*files, file, *run.environment.scratch, run.text));
    }

    bool scriptdetail::save (const RunnerStep& run)
    {
        auto* files = run.environment.audioFiles;
        if (files == nullptr)
            return run.fail (tr ("Saving files isn't possible here."));
        auto& document = run.document;
        // A copy, so that a refused format or a failed write doesn't alter the document's own
        // settings.
        auto settings = document.fileSettings;
        // A plain "save" writes back here; an empty File means there is nowhere to write yet, and
        // is refused below.
        auto file = document.getFile();

        if (run.step.action == "save as")
        {
            const auto written = run.textOf ("file");
            file = pathOf (written);
            if (file == juce::File())
                return run.fail (tr ("Save as where? Give the whole path: {0} isn't one.", written.quoted()));
            // A given format wins over the extension. Without one, "take.WAV" yields "wav".
            const auto text = run.has ("format") ? run.textOf ("format") : file.getFileExtension().substring (1).toLowerCase();
            // Held in a local for as long as format is used, since format points into its list.
            const auto formats = files->getFormats();
            const auto* format = findSaveFormat (formats->saveFormats, text);
            if (format == nullptr)
                return run.fail (tr ("Varn can't save {0} files.", text.quoted()));
            settings.format = format->name;
            // Without "bits" the depth copied from the document's settings stays.
            if (run.has ("bits"))
            {
                const auto bits = (int) run.get ("bits");
                if (std::find (format->bitDepths.begin(), format->bitDepths.end(), bits) == format->bitDepths.end())
                    return run.fail (tr ("{0}s can't be {1}-bit.", format->name, bits));
                settings.bitDepth = bits;
            }
            // Makes the name agree with the format: "take.mp3" saved in a format whose extension
            // is ".wav" becomes "take.wav". An AIFF file may keep the shorter ".aif".
            const auto extension = file.getFileExtension();
            if (! extension.equalsIgnoreCase (format->extension)
                && ! (format->extension == ".aiff" && extension.equalsIgnoreCase (".aif")))
                file = file.withFileExtension (format->extension);
        }
        else if (file == juce::File())
            return run.fail (tr ("The document hasn't been saved before: use \"save as\" with a path."));

        auto state = document.getState();
        auto progress = run.progress;
        const auto controls = document.getMixer()->snapshot();
        // Anything beyond the plain main audio has to be rendered into one piece of audio before
        // it can be written. Rendering then takes the first half of the progress and writing the
        // second.
        if (! Mix::isMainOnly (*state, controls))
        {
            const auto mix = Mix::render (*state, controls, *run.environment.scratch, progressSlice (run.progress, 0.0, 0.5));
            if (! mix)
                return run.fail (tr ("Varn couldn't render the mix to save. The scratch disk may be full."));
            // Only the local pointer moves to the rendered state, with the markers carried over;
            // the document keeps its own state.
            state = std::make_shared<const DocumentState> (*mix, state->markers);
            progress = progressSlice (run.progress, 0.5, 0.5);
        }
        if (! files->save (*state, settings, file, progress, run.error))
            return false;
        run.error.clear();
        // Reached only after a successful write, so the document takes on the new file and
        // settings together with its saved mark.
        document.fileSettings = settings;
        document.setFile (file);
        document.markAsSaved();
        return true;
    }

    bool scriptdetail::saveAsProject (const RunnerStep& run)
    {
        if (run.environment.audioFiles == nullptr)
            return run.fail (tr ("Saving files isn't possible here."));
        auto file = pathOf (run.textOf ("file"));
        if (file == juce::File())
            return run.fail (tr ("Save the project where? Give the whole path."));
        if (! Project::isProjectFile (file))
            file = file.withFileExtension (".varn");
        auto& document = run.document;
        // Gathers the mixer, selection and shown automation besides the audio state, as a project
        // keeps the parts that an audio file would have mixed down.
        Project::Contents contents;
        contents.state = *document.getState();
        contents.mix = document.getMixer()->snapshot();
        contents.audioFile = document.getFile();
        contents.fileSettings = document.fileSettings;
        contents.selection = document.getSelection();
        contents.shownAutomation = document.getAllShownAutomation();
        if (! Project::save (file, contents, run.progress, run.error, true))
            return false;
        // Only the project file changes; the document's audio file stays what it was.
        document.setProjectFile (file);
        document.markAsSaved();
        return true;
    }

    bool scriptdetail::close (const RunnerStep& run)
    {
        // Must come before the reset, while the holder still has its document.
        run.beforeClose();
        run.holder.reset();
        return true;
    }
}
