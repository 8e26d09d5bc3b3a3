/*
 * Turns a project's contents into a JSON project file and makes sure the audio it names exists on
 * disk. The save first gathers the distinct workspaces behind the edit lists and gives them ids,
 * then settles for each whether its file can be referred to or its samples must be written out.
 * Audio is written or copied through temporaries into the project's audio folder, and the small
 * converters turn markers, lanes, automation, mix and file settings into JSON values. The project
 * file is replaced last, once the audio it points to is in place. Edit lists are converted only
 * after their workspaces are in the source table, because segments are stored by id.
 */
#include "document/Project.h"

#include "document/FileWorkspace.h"
#include "document/FloatWavWriter.h"
#include "document/Localization.h"
#include "document/ProjectAudioFolder.h"

#include <unordered_map>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using WorkspacePtr = std::shared_ptr<const Workspace>;

        juce::String quoted (const juce::File& file)      { return "\"" + file.getFullPathName() + "\""; }

        // Builds a JSON object from name and value pairs. The properties keep the order of the
        // list, so that order is also the one seen in the saved text.
        juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> pairs)
        {
            auto* object = new juce::DynamicObject();

            for (const auto& [key, value] : pairs)
                object->setProperty (key, value);

            // The var takes a counted reference to the new object and frees it with the last one,
            // so there is nothing to delete here.
            return juce::var (object);
        }

        // A range is stored as [start, end], not as start and length. Segments differ: they store
        // an offset and a length.
        juce::var toVar (juce::Range<int64> range)
        {
            return juce::Array<juce::var> { juce::var (range.getStart()), juce::var (range.getEnd()) };
        }

        /** The workspaces in the order the file lists them, and each one's id (silence is 0). */
        struct SourceTable
        {
            // Holding shared pointers keeps the workspaces alive for the whole save, so the raw
            // pointers used as keys in ids, and those the save takes from here, stay valid.
            std::vector<WorkspacePtr> sources;
            std::unordered_map<const Workspace*, int> ids;

            // Gives a workspace the next id the first time it is met; emplace refuses a repeat, so
            // nothing is pushed for it. The id is the position in sources plus one: segments using
            // A, B, A give A id 1 and B id 2, and sources holds two entries. Ids and positions
            // must stay in step, since the save derives the stored source ids from the positions.
            void collect (const EditList& list)
            {
                for (const auto& segment : list.getSegments())
                    if (segment.workspace != nullptr && ids.emplace (segment.workspace.get(), (int) sources.size() + 1).second)
                        sources.push_back (segment.workspace);
            }

            // Needs collect to have been called with the same list: ids.at throws for a workspace
            // that has no id. The result also carries the channel count and rate, so an edit list
            // without segments still keeps its format.
            juce::var toVar (const EditList& list) const
            {
                juce::Array<juce::var> segments;
                segments.ensureStorageAllocated (list.getNumSegments());

                for (const auto& segment : list.getSegments())
                {
                    // A segment becomes [id, offset, length]. Silence has no source to point into,
                    // so 500 samples of it are stored as [0, 0, 500] whatever its offset says.
                    const bool silent = segment.isSilence();
                    segments.add (juce::Array<juce::var> { silent ? 0 : ids.at (segment.workspace.get()),
                                                           juce::var (silent ? (int64) 0 : segment.offset),
                                                           juce::var (segment.length) });
                }

                return makeObject ({ { "channels", list.getNumChannels() },
                                     { "rate", list.getSampleRate() },
                                     { "segments", segments } });
            }
        };

        /** The file is inside a folder named "X Audio Files" with a project X.varn beside it. */
        bool isInAnotherProjectsFolder (const juce::File& file)
        {
            return ! ProjectAudioFolder::findOwningProjects (file.getParentDirectory()).empty();
        }

        /** Refer to the workspace's file rather than copy it: a file that still holds what the
            workspace reads, and is ours or the user's own (no temporary file, no other
            project's folder, which that project may clean up). */
        const FileWorkspace* referableFile (const Workspace& workspace, const juce::File& folder)
        {
            // A workspace that is not backed by a file gives null here, and so does one whose file
            // has changed since. Both then have their samples written out.
            const auto* fileWorkspace = dynamic_cast<const FileWorkspace*> (&workspace);

            if (fileWorkspace == nullptr || fileWorkspace->hasFileChanged())
                return nullptr;

            const auto file = fileWorkspace->getFile();

            if (! file.existsAsFile())
                return nullptr;

            // This test has to come before the next one. The folder carries the name of this
            // project, so once the project file exists its own audio could be taken for that of an
            // owning project and be refused.
            if (file.isAChildOf (folder))
                return fileWorkspace;

            // Outside the folder a file qualifies only if the workspace names a source file;
            // without one it is treated as temporary and is written out instead.
            if (fileWorkspace->getSourceFile() != juce::File() && ! isInAnotherProjectsFolder (file))
                return fileWorkspace;

            return nullptr;
        }

        // Called only when audio is about to be written or copied, so a save that merely refers to
        // files does not create a folder here.
        bool createFolder (const juce::File& folder)
        {
            return folder.isDirectory() || folder.createDirectory().wasOk();
        }

        //==============================================================================
        /** Writes a workspace as a 32-bit float WAV file into the folder; the written file,
            or the empty file on failure (error set) or cancel (error not set). */
        // Deletes a temporary that is still there when the write ends (failed or cancelled).
        struct DiscardOnExit
        {
            // After a successful move nothing is left under this name, so the deletion in the
            // destructor does no harm to the finished file.
            juce::File file;
            ~DiscardOnExit()    { file.deleteFile(); }
        };

        // Samples go block by block into a temporary, whose size is checked before it is moved to
        // its final name. The caller tells a cancel from a failure by the error text alone, so the
        // string must be empty when passed in and a cancel must leave it untouched.
        juce::File writeWorkspace (const Workspace& workspace, const juce::File& folder, const juce::File& projectFile,
                                   const ProgressCallback& progress, juce::String& error)
        {
            if (! createFolder (folder))
            {
                error = tr ("Varn couldn't create the folder {0}.", quoted (folder));
                return {};
            }

            // Listed before it is written, so that no more than one temporary is ever on the disk.
            const auto target = folder.getNonexistentChildFile ("Audio", ".wav", false);
            ProjectAudioFolder::recordPendingFile (folder, projectFile, target);
            // Declared before the stream and the writer so that it is destroyed after them. The
            // file is then closed by the time it is deleted, which Windows requires.
            const DiscardOnExit temp { ProjectAudioFolder::temporaryFor (target) };
            // JUCE opens an existing file at its end, so a leftover temporary would be appended
            // to; the save clears those away before it gets here.
            auto stream = std::make_unique<juce::FileOutputStream> (temp.file, 32768);

            if (! stream->openedOk())
            {
                error = tr ("Varn couldn't write to {0}.", quoted (folder));
                return {};
            }

            const int channels = workspace.getNumChannels();
            std::unique_ptr<juce::AudioFormatWriter> writer (FloatWavWriter::create (stream.get(), workspace.getSampleRate(),
                                                                                     channels, 32, {}));
            // The unique_ptr still holds the stream at this point, so returning here frees it. It
            // is released only once there is a writer to take it over.
            if (writer == nullptr)
            {
                error = tr ("Varn couldn't write the project's audio.");
                return {};
            }

            stream.release();   // the writer owns it now

            const int64 length = workspace.getLength();
            // Work in double, and at least 1 so that it is a valid divisor. An empty workspace
            // skips the loop and yields a file without samples.
            const double divisor = (double) juce::jmax ((int64) 1, length);
            constexpr int blockSize = 65536;
            juce::AudioBuffer<float> buffer (channels, blockSize);

            // With 150000 samples the blocks are 65536, 65536 and 18928 long, and the reported
            // progress is about 0.44, 0.87 and 1.
            for (int64 position = 0; position < length; position += blockSize)
            {
                // The smaller value is picked in 64 bits and only then cast, so a remainder beyond
                // the int range cannot overflow.
                const int count = (int) juce::jmin ((int64) blockSize, length - position);
                workspace.read (buffer, 0, position, count);

                if (! writer->writeFromAudioSampleBuffer (buffer, 0, count))
                {
                    error = tr ("A disk error occurred while saving the project's audio. The disk may be full.");
                    return {};
                }

                // A false result means the user cancelled. The error stays unset, and the partly
                // written temporary is deleted on the way out.
                if (! reportProgress (progress, (double) (position + count) / divisor))
                    return {};
            }

            // Destroying the writer also closes its stream, and this must happen before the size
            // is read and the file is moved. For 1000 stereo samples the check below expects at
            // least 44 + 1000 * 2 * 4 = 8044 bytes.
            writer.reset();

            // The stream flushes only when the writer goes, so a full disk shows up here.
            if (temp.file.getSize() < 44 + length * channels * 4)
            {
                error = tr ("Varn couldn't save {0}.", quoted (target));
                return {};
            }

            // Only a complete file gets the final name. Once it exists, the next call finds that
            // name taken and chooses another.
            if (! ProjectAudioFolder::moveIntoPlace (temp.file, target))
            {
                error = tr ("Varn couldn't save {0}.", quoted (target));
                return {};
            }

            return target;
        }

        /** A byte copy of an outside file in the folder with the original's time, through a
            temporary file so that a failed copy leaves nothing under the copy's name. */
        juce::File copyIntoFolder (const juce::File& file, const juce::File& folder, const juce::File& projectFile)
        {
            // Failures in this function are reported by the empty file alone; the caller supplies
            // the message.
            if (! createFolder (folder))
                return {};

            const auto target = folder.getNonexistentChildFile (file.getFileNameWithoutExtension(), file.getFileExtension(), false);
            ProjectAudioFolder::recordPendingFile (folder, projectFile, target);
            const DiscardOnExit temp { ProjectAudioFolder::temporaryFor (target) };

            // The steps run in order and stop at the first failure. The size comparison catches a
            // short copy, and the time is set before the move because findEarlierCopy recognises a
            // copy by it on later saves.
            if (! file.copyFileTo (temp.file)
                 || temp.file.getSize() != file.getSize()
                 || ! temp.file.setLastModificationTime (file.getLastModificationTime()))
                return {};

            if (! ProjectAudioFolder::moveIntoPlace (temp.file, target))
                return {};

            return target;
        }

        /** An earlier copy of the file in the folder: same name pattern, size and time. */
        juce::File findEarlierCopy (const juce::File& file, const juce::File& folder)
        {
            if (! folder.isDirectory())
                return {};

            // The wildcard allows for a number added to avoid a name clash: take.wav and take2.wav
            // both match take*.wav. It also lets in unrelated names such as take two.wav, which
            // the size and time must rule out.
            const auto pattern = file.getFileNameWithoutExtension() + "*" + file.getFileExtension();
            auto candidates = folder.findChildFiles (juce::File::findFiles, false, pattern);
            // Sorting makes the choice repeatable when several candidates match, as the order of a
            // directory listing is not fixed.
            candidates.sort();

            const auto size = file.getSize();
            const auto modified = file.getLastModificationTime();

            // The times can be equal because copyIntoFolder gives its copy the time of the
            // original. An original edited since then has a new time, so it is copied again.
            for (const auto& candidate : candidates)
                if (candidate.getSize() == size && candidate.getLastModificationTime() == modified)
                    return candidate;

            return {};
        }

        //==============================================================================
        juce::var pointsToVar (const Envelope& envelope)
        {
            juce::Array<juce::var> points;
            points.ensureStorageAllocated ((int) envelope.points.size());

            // Each point is a [position, value] pair. An envelope without points gives an empty
            // array rather than null.
            for (const auto& point : envelope.points)
                points.add (juce::Array<juce::var> { juce::var (point.position), juce::var ((double) point.value) });

            return points;
        }

        juce::var markersToVar (const MarkerList& list)
        {
            juce::Array<juce::var> markers, regions;

            for (const auto& marker : list.markers)
                markers.add (makeObject ({ { "position", marker.position }, { "name", marker.name },
                                           { "anchored", marker.anchored } }));

            for (const auto& region : list.regions)
                regions.add (makeObject ({ { "range", toVar (region.range) }, { "name", region.name },
                                           { "isrc", region.isrc } }));

            // Stays void when there is no loop, which JSON stores as null, so the property is
            // present either way.
            juce::var loop;

            if (list.loop.has_value())
                loop = makeObject ({ { "range", toVar (list.loop->range) }, { "mode", list.loop->mode } });

            return makeObject ({ { "markers", markers }, { "regions", regions }, { "loop", loop } });
        }

        // These strings are part of the file format, so renaming an enum value must not change
        // them. A kind without a case of its own is stored as labels.
        const char* laneKindName (AnnotationLane::Kind kind)
        {
            switch (kind)
            {
                case AnnotationLane::Kind::transcript:  return "transcript";
                case AnnotationLane::Kind::chords:      return "chords";
                case AnnotationLane::Kind::keys:        return "keys";
                case AnnotationLane::Kind::labels:
                default:                                return "labels";
            }
        }

        juce::var lanesToVar (const Annotations& annotations)
        {
            juce::Array<juce::var> lanes;

            for (const auto& lane : annotations.lanes)
            {
                juce::Array<juce::var> items;
                items.ensureStorageAllocated ((int) lane.items.size());

                for (const auto& item : lane.items)
                {
                    // Three decimals are kept to shorten the text: 0.87654 becomes 876.54, is
                    // rounded to 877 and ends as 0.877.
                    const float confidence = std::round (item.confidence * 1000.0f) / 1000.0f;
                    items.add (juce::Array<juce::var> { juce::var (item.range.getStart()), juce::var (item.range.getEnd()),
                                                        item.text, (double) confidence });
                }

                lanes.add (makeObject ({ { "name", lane.name }, { "kind", laneKindName (lane.kind) },
                                         { "source", lane.source }, { "items", items } }));
            }

            return lanes;
        }

        juce::var automationToVar (const AutomationSet& automation)
        {
            juce::Array<juce::var> entries;

            for (const auto& [key, track] : automation.bySource)
            {
                juce::Array<juce::var> plugins;

                // One number holds both the insert slot and the parameter within it, counted from
                // firstInsertParam. An offset of 131077 gives slot 131077 / 65536 = 2 and
                // parameter 131077 % 65536 = 5. Empty envelopes are left out.
                for (const auto& [param, envelope] : track.plugins)
                    if (! envelope.isEmpty())
                        plugins.add (makeObject ({ { "slot", (param - firstInsertParam) / 0x10000 },
                                                   { "parameter", (param - firstInsertParam) % 0x10000 },
                                                   { "points", pointsToVar (envelope) } }));

                // This test comes after the plugin loop, so a track whose plugin envelopes are all
                // empty counts as having none. A track with at least one envelope is stored with
                // empty arrays for the others.
                if (track.volume.isEmpty() && track.pan.isEmpty() && plugins.isEmpty())
                    continue;

                entries.add (makeObject ({ { "key", key }, { "volume", pointsToVar (track.volume) },
                                           { "pan", pointsToVar (track.pan) }, { "plugins", plugins } }));
            }

            return entries;
        }

        juce::var mixToVar (const std::map<int, TrackControls>& mix)
        {
            juce::Array<juce::var> entries;

            // The map iterates in key order, so the same mix gives the same text. Entries are
            // stored even when their controls are at neutral values.
            for (const auto& [key, controls] : mix)
                entries.add (makeObject ({ { "key", key }, { "gain", (double) controls.gain }, { "pan", (double) controls.pan },
                                           { "muted", controls.muted }, { "solo", controls.solo },
                                           { "output", controls.output } }));

            return entries;
        }

        juce::var shownAutomationToVar (const std::map<int, AutomationParam>& shown)
        {
            juce::Array<juce::var> entries;

            for (const auto& [key, param] : shown)
            {
                const bool plugin = isInsertParam (param);
                // Here the plugin parameter is stored as one undivided number, unlike in
                // automationToVar, which splits it. It is null for volume and pan, and whatever is
                // neither a plugin parameter nor pan is stored as volume.
                entries.add (makeObject ({ { "key", key },
                                           { "param", plugin ? "plugin" : (param == panParam ? "pan" : "volume") },
                                           { "plugin", plugin ? juce::var (param) : juce::var() } }));
            }

            return entries;
        }

        juce::var fileSettingsToVar (const FileSettings& settings)
        {
            // Nothing owns this object until it is wrapped in a var at the end, so no early return
            // may be added in between.
            auto* metadata = new juce::DynamicObject();
            // Keys and values are parallel arrays: the same index in both makes one pair.
            const auto& keys = settings.metadata.getAllKeys();
            const auto& values = settings.metadata.getAllValues();

            for (int i = 0; i < keys.size(); ++i)
                if (keys[i].isNotEmpty())   // a property needs a name
                    metadata->setProperty (keys[i], values[i]);

            juce::Array<juce::var> chunks;

            // JSON has no binary type, so the bytes of a chunk are stored as text.
            for (const auto& chunk : settings.otherChunks)
                chunks.add (makeObject ({ { "id", chunk.id }, { "data", chunk.data.toBase64Encoding() } }));

            return makeObject ({ { "format", settings.format }, { "bitDepth", settings.bitDepth },
                                 { "quality", settings.quality }, { "metadata", juce::var (metadata) },
                                 { "otherChunks", chunks }, { "otherChunksFormat", settings.otherChunksFormat } });
        }
    }

    //==============================================================================
    juce::File Project::getAudioFolder (const juce::File& projectFile)
    {
        // For Song.varn this is the folder "Song Audio Files" beside it. The name follows the
        // project file, so saving under another name leads to another folder, and
        // isInAnotherProjectsFolder looks for the same pattern.
        return projectFile.getSiblingFile (projectFile.getFileNameWithoutExtension() + " Audio Files");
    }

    // Returns false with a message on failure and with an empty one on a cancel. The existing
    // project file is not replaced until the last step, so leaving early keeps its contents,
    // though audio files already finished stay in the folder.
    bool Project::save (const juce::File& file, const Contents& contents, const ProgressCallback& progress,
                        juce::String& error, bool copyAudio)
    {
        const auto folder = getAudioFolder (file);
        const auto& state = contents.state;

        // What an earlier save that was killed left half written.
        ProjectAudioFolder::removeTemporaries (folder);
        ProjectAudioFolder::removeTemporaries (file.getParentDirectory(), file.getFileName());

        // The main audio, the tracks and the blocks must all be collected, as these are the lists
        // converted by toVar further down. A new place that holds an edit list has to be added
        // here too.
        SourceTable table;
        table.collect (state.audio);

        for (const auto& track : state.tracks)
        {
            table.collect (track.audio);

            for (const auto& block : track.blocks)
                table.collect (block.audio);
        }

        // Decide every source before writing anything, so the progress shares are known.
        std::vector<const FileWorkspace*> referred;
        double totalWork = 0.0;

        for (const auto& source : table.sources)
        {
            // One entry is pushed for each source, null included, so referred[i] always belongs to
            // sources[i]. Null means that the samples must be written.
            referred.push_back (referableFile (*source, folder));

            // Work is counted in samples times channels, and only for sources that will be
            // written. The cast comes first so that the product is formed in double.
            if (referred.back() == nullptr)
                totalWork += (double) source->getLength() * source->getNumChannels();
        }

        juce::Array<juce::var> sourceEntries;
        double doneWork = 0.0;

        for (size_t i = 0; i < table.sources.size(); ++i)
        {
            const auto& source = *table.sources[i];
            juce::File sourceFile;

            if (referred[i] == nullptr)
            {
                const double work = (double) source.getLength() * source.getNumChannels();
                // The total is a sum of whole numbers, so below 1 it is zero: the sources to write
                // are all empty. The shares are then 0 instead of a division by zero.
                const bool anyWork = totalWork >= 1.0;
                // Writing audio fills the first 95 percent. With works of 300 and 100, the first
                // source starts at 0 with a share of 0.7125 and the second starts at 0.7125 with
                // 0.2375. Copies take no share.
                const auto slice = progressSlice (progress, anyWork ? 0.95 * doneWork / totalWork : 0.0,
                                                  anyWork ? 0.95 * work / totalWork : 0.0);
                juce::String writeError;
                sourceFile = writeWorkspace (source, folder, file, slice, writeError);

                if (sourceFile == juce::File())
                {
                    error = writeError; // empty on a cancel
                    return false;
                }

                // Reached only when the finished file is under its final name; writeWorkspace
                // listed it as pending before writing.
                ProjectAudioFolder::recordWrittenFile (folder, file, sourceFile);
                doneWork += work;
            }
            else
            {
                sourceFile = referred[i]->getFile();

                // Files already in the folder need no copy. For the others an earlier copy is
                // looked for first, so saving repeatedly with this option does not pile up
                // duplicates.
                if (copyAudio && ! sourceFile.isAChildOf (folder))
                {
                    auto copy = findEarlierCopy (sourceFile, folder);

                    if (copy == juce::File())
                    {
                        copy = copyIntoFolder (sourceFile, folder, file);

                        // Copying has no progress callback and cannot be cancelled, so an empty
                        // file here is always a failure and gets a message.
                        if (copy == juce::File())
                        {
                            error = tr ("Varn couldn't copy {0} into {1}.", "\"" + sourceFile.getFileName() + "\"", quoted (folder));
                            return false;
                        }

                        ProjectAudioFolder::recordWrittenFile (folder, file, copy);
                    }

                    // From here on the entry describes the copy, not the original.
                    sourceFile = copy;
                }
            }

            // Tested only now, because a file that was just copied counts as being in the folder.
            const bool inFolder = sourceFile.isAChildOf (folder);
            auto* entry = new juce::DynamicObject();
            // The same number that SourceTable gave this workspace: the source at index 0 has id
            // 1, and 0 stays free for silence.
            entry->setProperty ("id", (int) i + 1);
            entry->setProperty ("kind", inFolder ? "project" : "file");
            entry->setProperty ("path", sourceFile.getFullPathName());
            // Relative to the directory of the project file, with forward slashes so that the text
            // is the same on all platforms, for example "Song Audio Files/Audio.wav".
            entry->setProperty ("relative", sourceFile.getRelativePathFrom (file.getParentDirectory()).replaceCharacter ('\\', '/'));
            entry->setProperty ("channels", source.getNumChannels());
            entry->setProperty ("rate", source.getSampleRate());
            entry->setProperty ("length", source.getLength());

            // Size and time identify the state of a file that lives outside the project's folder;
            // for files inside it they are not stored.
            if (! inFolder)
            {
                entry->setProperty ("size", sourceFile.getSize());
                entry->setProperty ("modified", sourceFile.getLastModificationTime().toMilliseconds());
            }

            sourceEntries.add (juce::var (entry));
        }

        juce::Array<juce::var> tracks;

        for (const auto& track : state.tracks)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("id", track.id);
            object->setProperty ("name", track.name);
            object->setProperty ("audio", table.toVar (track.audio));

            // A track without blocks gets no such property at all, rather than an empty array.
            if (! track.blocks.empty())
            {
                juce::Array<juce::var> blocks;

                for (const auto& block : track.blocks)
                    blocks.add (makeObject ({ { "audio", table.toVar (block.audio) }, { "at", block.at },
                                              { "start", block.start }, { "end", block.end } }));

                object->setProperty ("blocks", blocks);
            }

            tracks.add (juce::var (object));
        }

        juce::Array<juce::var> channelNames, transcriptsRemoved;

        for (const auto& name : state.channelNames)
            channelNames.add (name);

        for (int source : state.transcriptsRemoved)
            transcriptsRemoved.add (source);

        // Void, and so null in the file, unless there is a link; then it is a pair [first,
        // second].
        juce::var crossfadeLink;

        if (state.crossfadeLink.has_value())
            crossfadeLink = juce::Array<juce::var> { state.crossfadeLink->first, state.crossfadeLink->second };

        // The edit lists are converted with the same table that numbered the source entries, so
        // their ids agree. The inserts are already a JSON value and go in as they are, and an
        // absent audio file is stored as null.
        const auto root = makeObject ({
            { "format", "Varn Project" },
            { "version", 1 },
            { "sources", sourceEntries },
            { "audio", table.toVar (state.audio) },
            { "tracks", tracks },
            { "nextTrackId", state.nextTrackId },
            { "markers", markersToVar (state.markers) },
            { "annotations", lanesToVar (state.annotations) },
            { "automation", automationToVar (state.automation) },
            { "channelNames", channelNames },
            { "tempo", state.tempo },
            { "beatsPerBar", state.beatsPerBar },
            { "firstBeat", state.firstBeat },
            { "key", state.key },
            { "linearCrossfades", state.linearCrossfades },
            { "crossfadeLink", crossfadeLink },
            { "transcriptsRemoved", transcriptsRemoved },
            { "mix", mixToVar (contents.mix) },
            { "shownAutomation", shownAutomationToVar (contents.shownAutomation) },
            { "inserts", contents.inserts },
            { "selection", toVar (contents.selection) },
            { "audioFile", contents.audioFile == juce::File() ? juce::var() : juce::var (contents.audioFile.getFullPathName()) },
            { "fileSettings", fileSettingsToVar (contents.fileSettings) },
        });

        // The text is spread over several lines, with up to 15 decimal places for doubles.
        if (! ProjectAudioFolder::replaceWithText (file, juce::JSON::toString (root, false, 15), "\r\n"))
        {
            error = tr ("Varn couldn't save {0}.", quoted (file));
            return false;
        }

        // The result is ignored on purpose of order: the project is already saved, so a cancel at
        // this point has nothing left to stop. The callback may be empty, hence the test.
        if (progress)
            progress (1.0);

        return true;
    }
}
