/*
 * Runs one script over many audio files, with one input and one output per run. Added files and
 * folders become items, check() turns down steps that would open, close or save files, and plan()
 * works out the output paths and gathers what stands in the way. run() then takes a single input
 * through opening, the steps and saving, working on its own document and a copy of the clipboard.
 * Its Result feeds the tally and the log, where damage found on opening is kept apart from the
 * notes of the steps.
 */
#include "script/Batch.h"

#include "document/Document.h"
#include "document/Localization.h"
#include "script/RunnerSteps.h"

namespace varn
{
    namespace
    {
        using Destination = BatchSettings::Destination;

        /** Inside a project's audio folder ("Show Audio Files" beside "Show.varn") below the
            added folder. */
        bool inProjectAudio (const juce::File& file, const juce::File& added)
        {
            // Climbs from the file towards the added folder, which itself is not tested: adding a
            // project's audio folder directly does give its files. The root test ends the climb if
            // the added folder is never met.
            for (auto folder = file.getParentDirectory(); folder != added && ! folder.isRoot(); folder = folder.getParentDirectory())
            {
                const auto name = folder.getFileName();
                // The 12 characters dropped are " Audio Files" with its leading space, so "Show
                // Audio Files" leads to "Show.varn" next to it. Without that project file the
                // folder counts as an ordinary one.
                if (name.endsWith (" Audio Files")
                    && folder.getSiblingFile (name.dropLastCharacters (12) + ".varn").existsAsFile())
                    return true;
                if (folder.getParentDirectory() == folder)
                    break;
            }
            return false;
        }

        /** Why the result of a damaged input is not saved, empty when it is worth a result:
            most of the file could be read, and the save does not replace the file itself,
            whose unread part would then be lost for good. */
        juce::String refusalFor (const AudioFileIO::ReadLoss& loss, const juce::String& damage, bool savesOverInput)
        {
            if (! loss.losesAudio())
                return {};
            if (loss.readSeconds <= 0.0)
                return damage;
            // Refuses when less than half of the declared length was read, or when more than half
            // of what was read is silence put in. Of 60 s declared, 29 s read is refused and 30 s
            // passes, unless over 15 s of those are silenced.
            if (loss.readSeconds * 2.0 < loss.declaredSeconds || loss.silencedSeconds * 2.0 > loss.readSeconds)
                return damage + " " + tr ("Too little of it could be read to save as its result: open the file to keep what could be.");
            if (savesOverInput)
                return damage + " " + tr ("Saving over it would lose the rest for good: save the copies in a folder, or beside it with a suffix.");
            return {};
        }

        ScriptStep fileStep (const char* action, const juce::File& file)
        {
            ScriptStep step;
            step.action = action;
            step.params.set ("file", file.getFullPathName());
            return step;
        }
    }

    //==============================================================================
    juce::var BatchSettings::toVar() const
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("destination", destination == Destination::beside ? "beside"
                                          : destination == Destination::replace ? "replace" : "folder");
        object->setProperty ("folder", folder.getFullPathName());
        object->setProperty ("suffix", suffix);
        object->setProperty ("format", format);
        object->setProperty ("bitDepth", bitDepth);
        object->setProperty ("logFile", logFile.getFullPathName());
        return juce::var (object);
    }

    BatchSettings BatchSettings::fromVar (const juce::var& stored)
    {
        BatchSettings settings;
        const auto destination = stored["destination"].toString();
        // A missing or unknown word falls back to the folder destination, the one that plan()
        // won't pass without a folder chosen.
        settings.destination = destination == "beside" ? Destination::beside
                             : destination == "replace" ? Destination::replace : Destination::folder;
        const auto pathOf = [&stored] (const char* key)
        {
            const auto path = stored[key].toString();
            // A juce::File needs an absolute path, so an empty or relative stored one becomes the
            // empty file, which stands for "not chosen".
            return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        };
        settings.folder = pathOf ("folder");
        settings.logFile = pathOf ("logFile");
        settings.suffix = stored["suffix"].toString();
        settings.format = stored["format"].toString();
        // A missing value reads as 0, which plan() and run() take as no bit depth asked for.
        settings.bitDepth = juce::jlimit (0, 64, (int) stored["bitDepth"]);
        return settings;
    }

    //==============================================================================
    std::vector<Batch::Item> Batch::itemsFor (const juce::Array<juce::File>& added, const AudioFileIO& io,
                                             const std::function<bool()>& stop)
    {
        std::vector<Item> items;
        for (const auto& file : added)
        {
            // Files from a folder carry their sub-path; a file added by itself gets an empty one
            // and is taken without regard to its extension. The same file added twice stays in
            // twice, and plan() then reports the two equal outputs.
            if (file.isDirectory())
                for (auto& item : findAudioFiles (file, io, stop))
                    items.push_back (std::move (item));
            else if (file.existsAsFile())
                items.push_back ({ file, {} });
        }
        return items;
    }

    std::vector<Batch::Item> Batch::findAudioFiles (const juce::File& folder, const AudioFileIO& io,
                                                   const std::function<bool()>& stop)
    {
        std::vector<Item> items;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, io.getReadableWildcard(), juce::File::findFiles,
                                                                 juce::File::FollowSymlinks::noCycles))
        {
            // Stopping only ends the search: what was found so far is still sorted and returned,
            // so the caller has to remember that it asked for the stop.
            if (stop && stop())
                break;
            const auto file = entry.getFile();
            if (entry.isHidden() || AudioFileIO::isAppleDouble (file) || inProjectAudio (file, folder))
                continue;
            // The sub-path begins with the added folder's own name, so that copies keep the tree:
            // for "Album" added, a file in "Album/Side A" gets "Album/Side A", and one directly
            // inside gets "Album". Backslashes become slashes because getOutputFile() splits at
            // "/".
            auto subPath = folder.getFileName();
            const auto relative = file.getParentDirectory().getRelativePathFrom (folder);
            if (relative != ".")
                subPath << "/" << relative.replaceCharacter ('\\', '/');
            items.push_back ({ file, subPath });
        }
        // The directory order is up to the file system. Natural order, ignoring case, puts "Track
        // 2" before "Track 10".
        std::sort (items.begin(), items.end(), [] (const Item& a, const Item& b)
        {
            return a.file.getFullPathName().compareNatural (b.file.getFullPathName(), false) < 0;
        });
        return items;
    }

    std::vector<Script::Error> Batch::check (const juce::String& scriptText, const ProcessRegistry& registry)
    {
        return check (Script::parse (scriptText, registry));
    }

    std::vector<Script::Error> Batch::check (const Script::Parsed& parsed)
    {
        auto errors = parsed.errors;
        for (size_t i = 0; i < parsed.steps.size(); ++i)
        {
            const auto& action = parsed.steps[i].action;
            // steps and lineNumbers run in parallel: the same index must belong to the same step.
            const auto line = parsed.lineNumbers[i];
            if (action == "open" || action == "close")
                errors.push_back ({ line, tr ("A batch opens and closes each file itself, so it can't {0} files.", action) });
            else if (action.startsWith ("save"))
                errors.push_back ({ line, tr ("A batch saves each file itself (choose where below), so it can't have {0} lines.",
                                              "\"" + action + "\"") });
            else if (parsed.steps[i].params.contains ("file"))
                errors.push_back ({ line, tr ("A batch works on its own files only, so it can't have {0} lines.",
                                              "\"" + action + "\"") });
        }
        // Puts the parser's errors and the ones added here into line order; being stable, it
        // leaves the parser's first where both concern one line.
        std::stable_sort (errors.begin(), errors.end(), [] (const Script::Error& a, const Script::Error& b) { return a.line < b.line; });
        // Added only when there is no other error, since a script whose lines all failed to parse
        // has no steps either but isn't empty.
        if (errors.empty() && parsed.steps.empty())
            errors.push_back ({ 1, tr ("The script is empty: write what to do to each file, a line a step.") });
        return errors;
    }

    //==============================================================================
    juce::String Batch::getFormat (const juce::File& input, const BatchSettings& settings, const Formats& formats)
    {
        if (settings.format.isNotEmpty())
            return settings.format;
        // An empty answer means "keep the input's own format". The extension is looked up without
        // its dot, and an input whose kind can't be written becomes a WAV file.
        return scriptdetail::findSaveFormat (formats, input.getFileExtension().substring (1)) != nullptr ? juce::String() : "wav";
    }

    juce::File Batch::getOutputFile (const Item& item, const BatchSettings& settings, const Formats& formats)
    {
        const auto format = getFormat (item.file, settings, formats);
        // Replacing without a change of format gives back the very same file, so that run() and
        // plan() see output and input as equal.
        if (settings.destination == Destination::replace && format.isEmpty())
            return item.file;
        auto extension = item.file.getFileExtension();
        if (format.isNotEmpty())
            if (const auto* found = scriptdetail::findSaveFormat (formats, format))
                extension = found->extension;
        if (settings.destination == Destination::replace)
            return item.file.withFileExtension (extension);

        auto folder = item.file.getParentDirectory();
        if (settings.destination == Destination::folder)
        {
            folder = settings.folder;
            // Rebuilds the sub-path below the chosen folder piece by piece, dropping "." and ".."
            // so that it can't lead out of it. With the suffix "-new", "song.flac" from
            // "Album/Side A" becomes "Album/Side A/song-new.flac" there. An item without a
            // sub-path goes straight into the folder.
            for (const auto& piece : juce::StringArray::fromTokens (item.subPath, "/", {}))
                if (piece.isNotEmpty() && piece != "." && piece != "..")
                    folder = folder.getChildFile (juce::File::createLegalFileName (piece));
        }
        // One name inside the folder, whatever the suffix holds: "/../.." never climbs out.
        return folder.getChildFile ((item.file.getFileNameWithoutExtension() + settings.suffix + extension)
                                        .replaceCharacters ("/\\", "__").removeCharacters (juce::String::charToString (0)));
    }

    Batch::Plan Batch::plan (const std::vector<Item>& items, const BatchSettings& settings, const Formats& formats)
    {
        Plan plan;
        if (items.empty())
            plan.problems.add (tr ("There are no files to process: add some."));
        if (settings.destination == Destination::folder)
        {
            const auto path = settings.folder.getFullPathName();
            if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
                plan.problems.add (tr ("Choose the folder for the copies."));
            else if (settings.folder.existsAsFile())
                plan.problems.add (tr ("\"{0}\" is a file, not a folder: choose a folder for the copies.", settings.folder.getFileName()));
        }
        if (settings.format.isNotEmpty())
        {
            const auto* format = scriptdetail::findSaveFormat (formats, settings.format);
            if (format == nullptr)
                plan.problems.add (tr ("Varn can't save {0} files.", settings.format.quoted()));
            else if (settings.bitDepth > 0
                     && std::find (format->bitDepths.begin(), format->bitDepths.end(), settings.bitDepth) == format->bitDepths.end())
                plan.problems.add (tr ("{0}s can't be {1}-bit.", format->name, settings.bitDepth));
        }
        // Problems with the settings would touch the whole batch, so no paths are worked out and
        // outputs stays empty.
        if (! plan.problems.isEmpty())
            return plan;

        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto& input = items[i].file;
            const auto out = getOutputFile (items[i], settings, formats);
            // Added before any of the checks can skip the rest, which keeps outputs[i] the output
            // of items[i]; the search for an earlier equal path relies on that.
            plan.outputs.push_back (out);
            if (settings.destination != Destination::replace)
            {
                // Compared without case, because on many file systems two spellings that differ
                // only in case are one file.
                if (out.getFullPathName().equalsIgnoreCase (input.getFullPathName()))
                {
                    plan.problems.add (tr ("The copy of \"{0}\" would replace it: add a suffix, or choose another folder or format.",
                                           input.getFileName()));
                    continue;
                }
                // Looks through the whole batch, later items included: a copy must not overwrite
                // an input that is still waiting to be read. The item itself can't match, as that
                // case has just been dealt with.
                const auto clash = std::find_if (items.begin(), items.end(), [&out] (const Item& other)
                                                 { return other.file.getFullPathName() == out.getFullPathName(); });
                if (clash != items.end())
                {
                    plan.problems.add (tr ("The copy of \"{0}\" would replace \"{1}\", which is in the batch too.",
                                           input.getFileName(), out.getFileName()));
                    continue;
                }
            }
            // Leaves out the last entry, which is this item's own. In replace mode this also
            // catches "a.flac" and "a.wav" both being turned into "a.wav".
            const auto earlier = std::find_if (plan.outputs.begin(), plan.outputs.end() - 1, [&out] (const juce::File& f)
                                               { return f.getFullPathName() == out.getFullPathName(); });
            // Files that exist already are no problem but are listed in replaced. An input that is
            // saved over itself isn't listed.
            if (earlier != plan.outputs.end() - 1)
                plan.problems.add (tr ("\"{0}\" and \"{1}\" would both be saved as \"{2}\".",
                                       items[(size_t) (earlier - plan.outputs.begin())].file.getFullPathName(),
                                       input.getFullPathName(), out.getFileName()));
            else if (out != input && out.exists())
                plan.replaced.add (out);
        }
        return plan;
    }

    //==============================================================================
    Batch::Result Batch::run (const juce::File& input, const juce::File& output, const std::vector<ScriptStep>& steps,
                              const BatchSettings& settings, ScriptRunner::Environment environment,
                              const ProgressCallback& progress, const Formats& formats)
    {
        Result result;
        result.output = output;
        // Steps that copy or cut fill this copy, so one file's clipboard doesn't reach the
        // caller's or the next file. The caller's pointer must not be null.
        Clip clipboard = *environment.clipboard;
        environment.clipboard = &clipboard;
        environment.plugins = nullptr;
        environment.onNote = [&result] (const juce::String& note) { result.notes.add (note); };
        const ScriptRunner runner (environment);
        std::unique_ptr<Document> document;
        juce::String error;

        // Reads error at the moment of the call: an empty one means the user cancelled, so callers
        // must leave it empty for that and filled for a real failure.
        const auto fail = [&] (const juce::String& line)
        {
            result.reason = error.isEmpty() ? tr ("Stopped.") : line.isEmpty() ? error : line + ": " + error;
            return result;
        };

        // The same refusals as the check, for a caller that did not ask it first.
        {
            Script::Parsed parsed;
            parsed.steps = steps;
            // The steps come without a script text, so they are numbered from 1; the refused line
            // less 1 is then the index of its step.
            for (size_t i = 0; i < steps.size(); ++i)
                parsed.lineNumbers.push_back ((int) i + 1);
            // check() also reports an empty script, but here one is allowed: the file is then just
            // opened and saved, for instance to convert it.
            if (const auto refused = check (parsed); ! refused.empty() && ! steps.empty())
            {
                error = refused.front().message;
                return fail (steps[(size_t) refused.front().line - 1].toText());
            }
        }

        // What a damaged input lacked comes as the open step's note, and in figures, which
        // decide whether what could be read makes a result.
        auto opening = environment;
        opening.onNote = [&result] (const juce::String& note) { result.damage = note; };
        AudioFileIO::ReadLoss loss;
        if (! scriptdetail::openFile (opening, document, fileStep ("open", input), progressSlice (progress, 0.0, 0.1), error, &loss)
            || document == nullptr)
            return fail ({});
        // Decided before any step runs, so that a refused file costs no processing and nothing is
        // written.
        if (auto refusal = refusalFor (loss, result.damage, output == input); refusal.isNotEmpty())
        {
            result.reason = std::move (refusal);
            // The damage text is already part of the reason; left in place, logFor() would print
            // it a second time.
            result.damage.clear();
            return result;
        }

        // Opening takes the first tenth of the progress, the steps share 0.8 and saving gets the
        // last tenth. With four steps each gets 0.2, so the third runs from 0.5 to 0.7. The max
        // keeps an empty script from dividing by zero.
        const auto width = 0.8 / (double) std::max<size_t> (1, steps.size());
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto line = steps[i].toText();
            if (! runner.run (document, steps[i], progressSlice (progress, 0.1 + width * (double) i, width), error))
                return fail (line);
            // The runner is handed the pointer itself and may leave it empty, while the next step
            // and the saving need a document.
            if (document == nullptr)
            {
                error = tr ("the file was closed");
                return fail (line);
            }
            // Noted only once the step has succeeded, so after a failure the list shows how far
            // the file got.
            result.steps.add (line);
        }
        // The last chance to cancel before the disk is touched; the folder is made only after it.
        // Clearing the error makes fail() report a stop.
        if (progress && ! progress (0.9))
        {
            error.clear();
            return fail ({});
        }

        const auto folder = output.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory())
        {
            result.reason = tr ("Varn couldn't make the folder \"{0}\".", folder.getFullPathName());
            return result;
        }

        // Saving goes through the same runner as the script's steps, with a step built here that
        // check() would refuse in a script.
        auto save = fileStep ("save as", output);
        const auto format = environment.audioFiles != nullptr ? getFormat (input, settings, formats) : settings.format;
        if (format.isNotEmpty())
            save.params.set ("format", format);
        if (settings.bitDepth > 0)
            save.params.set ("bits", juce::String (settings.bitDepth));
        // A format that the settings didn't ask for can only be the WAV fallback of getFormat(),
        // so the steps say why the kind of file changed.
        if (settings.format.isEmpty() && format.isNotEmpty())
            result.steps.add (tr ("(saved as a WAV file: Varn can't write {0} files)",
                                  input.getFileExtension().substring (1).toUpperCase()));
        if (! runner.run (document, save, progressSlice (progress, 0.9, 0.1), error))
            return fail (tr ("saving"));
        // Taken from the document after saving, so the log names the file that the document now
        // belongs to.
        result.output = document->getFile();
        result.done = true;
        return result;
    }

    void Batch::Tally::add (const Result& result)
    {
        // A result lands in exactly one of the three counts. Only damage to the input makes a
        // remark; notes from the steps don't.
        if (! result.done)
            ++notDone;
        else if (result.damage.isNotEmpty())
            ++withRemarks;
        else
            ++done;
    }

    juce::String Batch::Tally::summary (int files) const
    {
        // When the only finished files have remarks, the text starts with those instead of "0
        // files done". With three clean and one damaged it reads "3 files done, 1 with a remark".
        auto text = done == 0 && withRemarks > 0
                      ? trCount (withRemarks, "{0} file done with a remark", "{0} files done with remarks")
                      : trCount (done, "{0} file done", "{0} files done");
        if (done > 0 && withRemarks > 0)
            text << ", " << trCount (withRemarks, "{0} with a remark", "{0} with remarks");
        // Files that were never reached are in no count, so a sum below the number of files means
        // the batch was stopped early.
        const bool stopped = done + withRemarks + notDone < files;
        if (notDone > 0)
            return stopped ? tr ("{0}, {1} not (select one to see why), stopped.", text, notDone)
                           : tr ("{0}, {1} not (select one to see why).", text, notDone);
        return stopped ? tr ("{0}, stopped.", text) : text + ".";
    }

    juce::StringArray Batch::logStart (const std::vector<ScriptStep>& steps, juce::Time time)
    {
        juce::StringArray lines;
        lines.add ("Varn 8 Batch File Processor, " + time.toString (true, true, true, false));
        lines.add ("Script:");
        for (const auto& step : steps)
            lines.add ("    " + step.toText());
        lines.add ({});
        return lines;
    }

    juce::StringArray Batch::logFor (const juce::File& input, const Result& result)
    {
        juce::StringArray lines;
        lines.add (input.getFullPathName());
        // A decoder's message can run over several lines: they stay under their entry.
        const auto add = [&lines] (const juce::String& text)
        {
            // Blank lines are dropped and further lines indented by eight spaces instead of four,
            // so that an entry's file name stays the only text at the margin.
            auto parts = juce::StringArray::fromLines (text.trim());
            parts.removeEmptyStrings (true);
            for (int i = 0; i < parts.size(); ++i)
                lines.add ((i == 0 ? "    " : "        ") + parts[i].trim());
        };
        add (result.done ? "Done: " + result.output.getFullPathName() : "Not done: " + result.reason);
        if (result.damage.isNotEmpty())
            add ("Damaged input: " + result.damage);
        for (const auto& note : result.notes)
            add (note);
        return lines;
    }
}
