/*
 * Turns a project's JSON text back into a document, in an order that later steps depend on.
 * Sources are found and opened first, then the main edit list is built from them, and its length
 * and channel count bound the tracks, markers, annotations and automation read after it. Damage to
 * sources, edit lists or tracks refuses the whole project, while smaller values are clamped,
 * skipped or given defaults. The folder is tidied only after everything has been read, and the
 * contents are handed over last.
 */
#include "document/Project.h"

#include "document/FileWorkspace.h"
#include "document/JsonParser.h"
#include "document/Localization.h"
#include "document/ProjectAudioFolder.h"
#include "document/ProjectValues.h"
#include "document/SourceKey.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using WorkspacePtr = std::shared_ptr<const Workspace>;
        using ProjectValues::isNumber;
        using ProjectValues::toInt;
        using ProjectValues::toInt64;
        using ProjectValues::toFiniteDouble;

        // 512 MiB. It is checked against the file's size before parsing and given to the parser as
        // its limit too.
        constexpr int64 maxFileSize = 536870912;

        // No document comes near this; it keeps sums of hostile lengths and positions from
        // overflowing anywhere downstream.
        constexpr int64 maxFrames = (int64) 1 << 52;

        // The format nests six levels deep; insert setups add a few.
        constexpr int maxNesting = 200;

        // Allows for a rate that changed in its last digit on the way through text. At 44100 the
        // tolerance is about 9.8e-12 and neighbouring doubles are about 7.3e-12 apart, so one step
        // of difference passes and two don't.
        bool ratesEqual (double a, double b)
        {
            if (std::isfinite (a) && std::isfinite (b))
            {
                const double difference = std::abs (a - b);
                return difference <= std::numeric_limits<double>::min()
                    || difference <= juce::jmax (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
            }

            // Infinities are equal only to themselves, and NaN equals nothing.
            return a == b;
        }

        /** A number held to the range (a missing or non-number value reads as 0). */
        int64 clampedInt64 (const juce::var& value, int64 low, int64 high)
        {
            // A double is limited before the cast, because converting one beyond the range of
            // int64 is undefined. With a high end of 1000, 1e300 becomes 1000; a value that isn't
            // finite becomes the low end.
            if (value.isDouble())
            {
                const double d = value;
                return std::isfinite (d) ? (int64) juce::jlimit ((double) low, (double) high, d) : low;
            }

            return juce::jlimit (low, high, value.isInt() || value.isInt64() ? (int64) value : (int64) 0);
        }

        /** [start, end] as a range when both are numbers with 0 <= start <= end. */
        std::optional<juce::Range<int64>> rangeFrom (const juce::var& value)
        {
            const auto* array = value.getArray();

            // Both must be numbers before they are converted, so a text or a null refuses the
            // range instead of turning into some position.
            if (array == nullptr || array->size() != 2 || ! isNumber ((*array)[0]) || ! isNumber ((*array)[1]))
                return {};

            const auto start = toInt64 ((*array)[0]);
            const auto end = toInt64 ((*array)[1]);

            // Equal ends pass, so [100, 100] is a valid empty range.
            if (start < 0 || end < start)
                return {};

            return juce::Range<int64> (start, end);
        }

        /** MemoryBlock's own text form, refused when its size prefix promises more bytes than
            its text can hold (the class library would allocate whatever it says). */
        std::optional<juce::MemoryBlock> decodeChunk (const juce::String& text)
        {
            // The text is a decimal byte count, a dot and the data at 6 bits per character. At
            // most 12 digits are accepted, which always fit an int64.
            const int dot = text.indexOfChar ('.');

            if (dot <= 0 || ! text.substring (0, dot).containsOnly ("0123456789") || dot > 12)
                return {};

            const auto size = text.substring (0, dot).getLargeIntValue();
            // For "6.abcdefgh" the 8 characters after the dot hold 8 * 6 / 8 = 6 bytes, and the
            // extra one makes the capacity 7. A count of 6 goes on to decoding, a count of 8 is
            // refused before any memory is taken.
            const auto capacity = (int64) (text.length() - dot - 1) * 6 / 8 + 1;

            if (size > capacity)
                return {};

            juce::MemoryBlock block;

            if (! block.fromBase64Encoding (text))
                return {};

            return block;
        }

        //==============================================================================
        /** Rebuilds the state's values against the sources found; the first refusal is kept
            as the reason and stops the caller. */
        struct StateReader
        {
            // A reference to load's own map, which must outlive the reader. load returns before
            // using the reader when a source is missing, so the null entries it keeps for those
            // never get here; they would pass for segments without audio.
            const std::map<int, WorkspacePtr>& sources;
            // Set before each refusal. It holds the plain phrase, which damaged passes through tr.
            juce::String reason;

            // Checks each segment against its source before appending it, so that a list that
            // comes back refers only to frames that exist. A list without segments is valid and
            // has length 0.
            std::optional<EditList> editList (const juce::var& value)
            {
                const int channels = toInt (value["channels"]);
                const double rate = toFiniteDouble (value["rate"], 0.0);

                // Written as a negated comparison so that NaN would be refused as well.
                if (channels < 1 || channels > 1024 || ! (rate > 0.0))
                {
                    reason = "an edit list doesn't make sense";
                    return {};
                }

                EditList list (channels, rate);

                if (const auto* segments = value["segments"].getArray())
                {
                    for (const auto& element : *segments)
                    {
                        const auto* segment = element.getArray();

                        if (segment == nullptr || segment->size() != 3)
                        {
                            reason = "an edit doesn't make sense";
                            return {};
                        }

                        const int id = toInt ((*segment)[0]);
                        const auto offset = toInt64 ((*segment)[1]);
                        const auto length = toInt64 ((*segment)[2]);
                        WorkspacePtr workspace;

                        // Id 0 stands for a segment without a workspace, which is why load refuses
                        // 0 as the id of a source.
                        if (id != 0)
                        {
                            const auto found = sources.find (id);

                            if (found == sources.end())
                            {
                                reason = "an edit refers to audio it doesn't have";
                                return {};
                            }

                            workspace = found->second;
                        }

                        // Written so that nothing overflows: both sides are never negative.
                        if (offset < 0 || length < 1
                             || (workspace != nullptr && (workspace->getLength() - offset < length
                                                          || workspace->getNumChannels() != channels)))
                        {
                            // With a workspace of 1000 frames, offset 900 and length 100 pass,
                            // since 1000 - 900 isn't less than 100; length 101 ends here. So does
                            // a source whose channel count differs from the list's.
                            reason = "an edit refers to audio that isn't there";
                            return {};
                        }

                        // Subtracting from the limit avoids the sum, which could overflow with a
                        // huge length. The list's length thus never exceeds maxFrames.
                        if (length > maxFrames - list.getLength())
                        {
                            reason = "an edit list doesn't make sense";
                            return {};
                        }

                        // Without a workspace the saved offset has no meaning and is stored as 0.
                        list.append (Segment { workspace, workspace != nullptr ? offset : 0, length });
                    }
                }

                return list;
            }

            // Reads each track with its main edit list and its blocks. The length is that of the
            // document's main audio, which each track has to match exactly. A missing array means
            // no tracks; nullopt means damage, with the reason set by this method or by editList.
            std::optional<std::vector<Track>> tracks (const juce::var& value, int64 length)
            {
                std::vector<Track> result;
                const auto* array = value.getArray();

                if (array == nullptr)
                    return result;

                for (const auto& element : *array)
                {
                    Track track;
                    track.id = toInt (element["id"]);
                    track.name = element["name"].toString();

                    auto audio = editList (element["audio"]);

                    if (! audio)
                        return {};

                    track.audio = std::move (*audio);

                    if (const auto* blocks = element["blocks"].getArray())
                    {
                        for (const auto& blockValue : *blocks)
                        {
                            auto blockAudio = editList (blockValue["audio"]);

                            if (! blockAudio)
                                return {};

                            TrackBlock block;
                            block.audio = std::move (*blockAudio);
                            // A block's place may be negative, but its start and end may not. The
                            // end is raised to the start where needed: start 500 with end 200
                            // gives 500 to 500, an empty block instead of a reversed one.
                            block.at = clampedInt64 (blockValue["at"], -maxFrames, maxFrames);
                            block.start = clampedInt64 (blockValue["start"], 0, maxFrames);
                            block.end = juce::jmax (block.start, clampedInt64 (blockValue["end"], 0, maxFrames));
                            track.blocks.push_back (std::move (block));
                        }
                    }

                    // Ids have to be unique because automation, the crossfade link and the mixer's
                    // controls refer to tracks by number.
                    const bool duplicate = std::any_of (result.begin(), result.end(),
                                                        [&] (const Track& t) { return t.id == track.id; });

                    if (track.id < 1 || track.audio.getLength() != length || duplicate)
                    {
                        reason = "a track doesn't match the rest";
                        return {};
                    }

                    result.push_back (std::move (track));
                }

                return result;
            }
        };

        //==============================================================================
        MarkerList markersFromVar (const juce::var& value, int64 length)
        {
            // What adding them one by one gives (ids in file order, stable by position), with
            // one sort at the end instead of one per item.
            MarkerList list;

            if (const auto* markers = value["markers"].getArray())
                for (const auto& marker : *markers)
                {
                    // A marker outside the audio is left out rather than moved to its edge. The
                    // position equal to the length is allowed, so a marker can stand at the very
                    // end.
                    const auto& position = marker["position"];

                    if (isNumber (position) && toInt64 (position) >= 0 && toInt64 (position) <= length)
                        list.markers.push_back ({ list.nextId++, toInt64 (position), marker["name"].toString(),
                                                  (bool) marker.getProperty ("anchored", true) });
                }

            list.sortMarkers();

            // Regions go on with the counter the markers used, so the two never share an id. An
            // entry that is left out uses up no number.
            if (const auto* regions = value["regions"].getArray())
                for (const auto& region : *regions)
                    if (const auto range = rangeFrom (region["range"]); range && range->getEnd() <= length)
                        list.regions.push_back ({ list.nextId++, *range, region["name"].toString(), region["isrc"].toString() });

            // Stable, so regions with the same start stay in the order of the file.
            std::stable_sort (list.regions.begin(), list.regions.end(),
                              [] (const Region& a, const Region& b) { return a.range.getStart() < b.range.getStart(); });

            const auto& loop = value["loop"];

            // A loop that reaches beyond the audio is dropped whole, while an unknown mode is
            // brought into 0 to 2.
            if (loop.isObject())
                if (const auto range = rangeFrom (loop["range"]); range && range->getEnd() <= length)
                    list.loop = Loop { *range, juce::jlimit (0, 2, toInt (loop["mode"])) };

            return list;
        }

        Annotations annotationsFromVar (const juce::var& value, int64 length)
        {
            Annotations annotations;

            if (const auto* lanes = value.getArray())
                for (const auto& lane : *lanes)
                {
                    std::vector<Annotation> items;

                    if (const auto* array = lane["items"].getArray())
                        for (const auto& element : *array)
                        {
                            const auto* item = element.getArray();

                            // An item is [start, end, text, confidence]; further elements are
                            // ignored. A malformed item is skipped and the rest of its lane is
                            // kept.
                            if (item == nullptr || item->size() < 4 || ! isNumber ((*item)[0]) || ! isNumber ((*item)[1]))
                                continue;

                            const auto start = toInt64 ((*item)[0]);
                            const auto end = toInt64 ((*item)[1]);

                            // Unlike rangeFrom, this refuses empty ranges too: an annotation has
                            // to cover at least one frame.
                            if (start < 0 || start >= end || end > length)
                                continue;

                            const auto confidence = (float) toFiniteDouble ((*item)[3], 0.0);
                            items.push_back ({ { start, end }, (*item)[2].toString(), juce::jlimit (0.0f, 1.0f, confidence) });
                        }

                    // A kind that isn't recognised, or is missing, is read as a transcript.
                    const auto kindName = lane["kind"].toString();
                    const auto kind = kindName == "labels" ? AnnotationLane::Kind::labels
                                    : kindName == "chords" ? AnnotationLane::Kind::chords
                                    : kindName == "keys"   ? AnnotationLane::Kind::keys
                                                           : AnnotationLane::Kind::transcript;

                    // The lane is added even when none of its items passed, so its name and kind
                    // survive.
                    annotations.addLane (lane["name"].toString(), kind, std::move (items), toInt (lane["source"]));
                }

            return annotations;
        }

        // Reads [position, value] pairs and drops those that are malformed or outside the audio.
        // The parameter only decides the limits of the values.
        Envelope pointsFromVar (const juce::var& value, AutomationParam param, int64 length)
        {
            std::vector<Breakpoint> points;

            if (const auto* array = value.getArray())
                for (const auto& element : *array)
                {
                    const auto* point = element.getArray();

                    if (point == nullptr || point->size() != 2 || ! isNumber ((*point)[0]))
                        continue;

                    const auto position = toInt64 ((*point)[0]);
                    const auto& valueVar = (*point)[1];
                    // A boolean counts as 0 or 1. Everything else that isn't a number becomes NaN,
                    // so that the finite test below drops the point together with real non-finite
                    // values.
                    const float v = isNumber (valueVar) || valueVar.isBool() ? (float) (double) valueVar
                                                                              : std::numeric_limits<float>::quiet_NaN();

                    if (position < 0 || position > length || ! std::isfinite (v))
                        continue;

                    // Values out of range are held to the limit, not dropped: a volume of 20
                    // becomes 12, a pan of -3 becomes -1, and a plug-in parameter of 1.5 becomes
                    // 1.
                    const float clamped = param == volumeParam ? juce::jlimit (-60.0f, 12.0f, v)
                                        : param == panParam    ? juce::jlimit (-1.0f, 1.0f, v)
                                                               : juce::jlimit (0.0f, 1.0f, v);
                    points.push_back ({ position, clamped });
                }

            return Envelope (std::move (points));
        }

        AutomationSet automationFromVar (const juce::var& value, int64 length)
        {
            AutomationSet set;

            if (const auto* entries = value.getArray())
                for (const auto& entry : *entries)
                {
                    TrackAutomation automation;
                    automation.volume = pointsFromVar (entry["volume"], volumeParam, length);
                    automation.pan = pointsFromVar (entry["pan"], panParam, length);

                    if (const auto* plugins = entry["plugins"].getArray())
                        for (const auto& plugin : *plugins)
                        {
                            const int slot = toInt (plugin["slot"]);
                            const int index = toInt (plugin["parameter"]);

                            // Checked before insertParam combines the two numbers into one
                            // parameter, so that it only gets slots 0 to 7 and indices 0 to 65535.
                            if (slot < 0 || slot > 7 || index < 0 || index > 65535)
                                continue;

                            const auto param = insertParam (slot, index);
                            auto envelope = pointsFromVar (plugin["points"], param, length);

                            // Only envelopes with points are stored. If the same slot and
                            // parameter come twice, the later one replaces the earlier.
                            if (! envelope.isEmpty())
                                automation.plugins[param] = std::move (envelope);
                        }

                    if (automation.volume.isEmpty() && automation.pan.isEmpty() && automation.plugins.empty())
                        continue;

                    // The key is taken as it is. Whether it names anything in this document can't
                    // be told here, so load removes the strays once channels and tracks are known.
                    set.bySource[toInt (entry["key"])] = std::move (automation);
                }

            return set;
        }

        FileSettings fileSettingsFromVar (const juce::var& value)
        {
            FileSettings settings;
            // A missing property takes its default, so a project without any file settings gets
            // "WAV file", 24 and -1.
            settings.format = value.getProperty ("format", "WAV file").toString();
            settings.bitDepth = toInt (value.getProperty ("bitDepth", 24), 24);
            settings.quality = toInt (value.getProperty ("quality", -1), -1);

            if (auto* metadata = value["metadata"].getDynamicObject())
                for (const auto& property : metadata->getProperties())
                    settings.metadata.set (property.name.toString(), property.value.toString());

            if (const auto* chunks = value["otherChunks"].getArray())
            {
                for (const auto& chunk : *chunks)
                {
                    const auto id = chunk["id"].toString();

                    // Chunk ids in RIFF files have exactly four characters.
                    if (id.length() != 4)
                        continue;

                    // A chunk that can't be decoded is left out without refusing the project.
                    if (auto data = decodeChunk (chunk["data"].toString()))
                        settings.otherChunks.push_back ({ id, std::move (*data) });
                }

                settings.otherChunksFormat = value["otherChunksFormat"].toString();
            }

            return settings;
        }

        //==============================================================================
        /** The places a source may be now, in the order they are tried. */
        juce::Array<juce::File> candidatesFor (const juce::File& saved, const juce::String& relative, bool projectKind,
                                               const juce::File& projectFile, const juce::File& folder,
                                               const std::map<juce::File, juce::File>& relocations)
        {
            juce::Array<juce::File> candidates;

            // Looked up by the saved path, the same one that MissingFile reports, so the user's
            // choice for a missing file comes before every other place.
            if (const auto relocated = relocations.find (saved); relocated != relocations.end())
                candidates.add (relocated->second);

            const auto name = saved.getFileName();
            // Without a name, getChildFile would give the folder itself; the empty File is skipped
            // by load instead.
            const auto byName = [&] (const juce::File& dir) { return name.isEmpty() ? juce::File() : dir.getChildFile (name); };

            if (projectKind)
            {
                // The project's own folder comes before the saved path, so a project copied
                // elsewhere with its audio uses its copies and not the originals.
                candidates.add (byName (folder));
                candidates.add (saved);
            }
            else
            {
                candidates.add (saved);

                // getChildFile returns an absolute path unchanged, which would ignore the
                // project's folder, so only truly relative paths are tried.
                if (relative.isNotEmpty() && ! juce::File::isAbsolutePath (relative))
                    candidates.add (projectFile.getParentDirectory().getChildFile (relative));

                candidates.add (byName (projectFile.getParentDirectory()));
                candidates.add (byName (folder));
            }

            return candidates;
        }

        juce::String quotedName (const juce::File& file)     { return "\"" + file.getFileName() + "\""; }

        // The reason is given untranslated, since it goes through tr here on its own before it is
        // put into the sentence.
        juce::String damaged (const juce::File& file, const char* reason)
        {
            return tr ("{0} is damaged ({1}), so Varn can't open it.", quotedName (file), tr (reason));
        }
    }

    //==============================================================================
    bool Project::isProjectFile (const juce::File& file)
    {
        return file.hasFileExtension ("varn");
    }

    // Each early return leaves the contents unset, with an error for a failure or without one when
    // progress cancels. Nothing on disk is changed before the last steps, so a refused or
    // cancelled load leaves the folders as they were.
    Project::LoadResult Project::load (const juce::File& file, juce::AudioFormatManager& formats,
                                       const std::map<juce::File, juce::File>& relocations,
                                       const ProgressCallback& progress)
    {
        LoadResult result;

        if (! file.existsAsFile())
        {
            result.error = tr ("{0} can't be found.", quotedName (file));
            return result;
        }

        if (file.getSize() > maxFileSize)
        {
            result.error = damaged (file, "it's far too big");
            return result;
        }

        const auto root = JsonParser::parseFile (file, JsonParser::Limits().withMaxDepth (maxNesting).withMaxBytes ((size_t) maxFileSize));

        if (! root.isObject() || root["format"].toString() != "Varn Project")
        {
            result.error = tr ("{0} isn't a Varn project, or is damaged.", quotedName (file));
            return result;
        }

        // Tested before the rest is read, since a later version may lay out the same properties
        // differently.
        if (toInt (root["version"]) >= 2)
        {
            result.error = tr ("{0} was saved by a newer version of Varn. Update Varn to open it.", quotedName (file));
            return result;
        }

        const auto folder = getAudioFolder (file);
        const auto* sourceEntries = root["sources"].getArray();

        // Only a missing list is damage. An empty one is fine: the loop below doesn't run, so its
        // division by the count never meets zero.
        if (sourceEntries == nullptr)
        {
            result.error = damaged (file, "no list of its audio");
            return result;
        }

        // The segments share ownership of the workspaces they use, and the map lets go of its own
        // share when load returns.
        std::map<int, WorkspacePtr> sources;
        // The paths really opened, which may differ from the saved ones. removeUnusedFiles spares
        // them, including sources that no segment uses.
        std::vector<juce::File> acceptedFiles;
        const int numSources = sourceEntries->size();

        for (int i = 0; i < numSources; ++i)
        {
            const auto& entry = sourceEntries->getReference (i);
            const int id = toInt (entry["id"]);
            const int channels = toInt (entry["channels"]);
            const double rate = toFiniteDouble (entry["rate"], 0.0);
            const auto length = toInt64 (entry["length"]);
            const bool projectKind = entry["kind"].toString() == "project";

            // Refuses the project at the first entry that makes no sense, before any file is
            // opened for it.
            if (id <= 0 || sources.count (id) != 0 || channels < 1 || channels > 1024 || ! (rate > 0.0) || length < 0 || length > maxFrames)
            {
                result.error = damaged (file, "its list of audio doesn't make sense");
                return result;
            }

            const auto path = entry["path"].toString();
            // A path that isn't absolute gives an empty File; the source can then still be found
            // by a relocation or by its relative path.
            const auto saved = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

            std::shared_ptr<FileWorkspace> workspace;
            juce::File accepted;

            for (const auto& candidate : candidatesFor (saved, entry["relative"].toString(), projectKind, file, folder, relocations))
            {
                if (candidate == juce::File() || ! candidate.existsAsFile())
                    continue;

                auto opened = FileWorkspace::open (candidate, formats);

                // A file in the right place but with other channels, length or rate is passed over
                // and the next candidate is tried, because the saved edits wouldn't fit it.
                if (opened != nullptr && opened->getNumChannels() == channels && opened->getLength() == length
                     && ratesEqual (opened->getSampleRate(), rate))
                {
                    workspace = std::move (opened);
                    accepted = candidate;
                    break;
                }
            }

            if (workspace != nullptr)
            {
                // The shape matched, so the file is used, but a different size or time suggests
                // its sound was edited, and it is reported. Files of the project kind and entries
                // without a size aren't compared.
                if (! projectKind && entry.hasProperty ("size")
                     && (accepted.getSize() != toInt64 (entry["size"])
                         || accepted.getLastModificationTime().toMilliseconds() != toInt64 (entry["modified"])))
                    result.changedFiles.add (accepted.getFullPathName());

                acceptedFiles.push_back (accepted);
                sources[id] = std::move (workspace);
            }
            else
            {
                // Keeps the id taken, so a later entry repeating it is still refused.
                sources[id] = nullptr;
                result.missingFiles.push_back ({ saved, channels, rate, length });
            }

            // Finding sources takes the first 90 percent: with four of them the reports are 0.225,
            // 0.45, 0.675 and 0.9.
            if (! reportProgress (progress, (i + 1) * 0.9 / numSources))
                return result;
        }

        // Asked only after the loop, so that one load names every missing file instead of stopping
        // at the first.
        if (! result.missingFiles.empty())
        {
            result.error = trCount ((int64) result.missingFiles.size(), "An audio file the project uses can't be found.",
                                    "{0} audio files the project uses can't be found.");
            return result;
        }

        StateReader reader { sources, {} };
        Contents contents;
        auto& state = contents.state;

        auto audio = reader.editList (root["audio"]);

        if (! audio)
        {
            result.error = damaged (file, reader.reason.toRawUTF8());
            return result;
        }

        state.audio = std::move (*audio);
        // These two come from the main audio and limit all that follows, so it has to be read
        // first.
        const auto length = state.audio.getLength();
        const int channels = state.audio.getNumChannels();

        auto tracks = reader.tracks (root["tracks"], length);

        if (! tracks)
        {
            result.error = damaged (file, reader.reason.toRawUTF8());
            return result;
        }

        state.tracks = std::move (*tracks);

        int highestId = 0;

        for (const auto& track : state.tracks)
            highestId = juce::jmax (highestId, track.id);

        state.nextTrackId = toInt (root.getProperty ("nextTrackId", 1), 1);

        // Adding 1 to the largest int would overflow, and no free id would be left above it.
        if (highestId == std::numeric_limits<int>::max())
        {
            result.error = damaged (file, "a track doesn't match the rest");
            return result;
        }

        // The next id must lie above all ids in use. With 7 as the highest, a saved 3 becomes 8,
        // while a saved 12 stays.
        state.nextTrackId = juce::jmax (state.nextTrackId, highestId + 1);

        state.markers = markersFromVar (root["markers"], length);
        state.annotations = annotationsFromVar (root["annotations"], length);
        state.automation = automationFromVar (root["automation"], length);

        // Keeps automation only for the mix, the main audio, channels that exist and tracks that
        // exist. erase returns the following element, so the loop moves on exactly once either
        // way.
        for (auto it = state.automation.bySource.begin(); it != state.automation.bySource.end();)
        {
            const int key = it->first;
            const bool kept = key == SourceKey::mixTrack || key == SourceKey::mainAudio
                           || (SourceKey::isChannel (key) && SourceKey::channelOf (key) < channels)
                           || (SourceKey::isTrack (key) && state.findTrack (key) != nullptr);
            it = kept ? std::next (it) : state.automation.bySource.erase (it);
        }

        if (const auto* removed = root["transcriptsRemoved"].getArray())
            for (const auto& source : *removed)
                state.transcriptsRemoved.insert (toInt (source));

        // The single flag stands for the main audio alone and adds to whatever the list above
        // named.
        if ((bool) root["transcriptRemoved"])
            state.transcriptsRemoved.insert (SourceKey::mainAudio);

        state.tempo = juce::jmax (0.0, toFiniteDouble (root.getProperty ("tempo", 0.0), 0.0));
        state.beatsPerBar = toInt (root.getProperty ("beatsPerBar", 4), 4);
        // Held to 1 to 32: 0 and -3 become 1, 4 stays 4, and 40 becomes 32.
        state.beatsPerBar = state.beatsPerBar < 2 ? 1 : juce::jmin (32, state.beatsPerBar);
        state.firstBeat = juce::jlimit ((int64) 0, length, clampedInt64 (root["firstBeat"], 0, length));
        state.key = root["key"].toString().trim();
        state.linearCrossfades = (bool) root.getProperty ("linearCrossfades", false);

        if (const auto* link = root["crossfadeLink"].getArray(); link != nullptr && link->size() == 2)
        {
            const int first = toInt ((*link)[0]), second = toInt ((*link)[1]);

            // The link is set only when both tracks exist, so it never points at a track that
            // isn't there.
            if (state.findTrack (first) != nullptr && state.findTrack (second) != nullptr)
                state.crossfadeLink = std::make_pair (first, second);
        }

        // Names belong to channels by position, so a list of another length is ignored as a whole.
        if (const auto* names = root["channelNames"].getArray(); names != nullptr && channels >= 1 && names->size() == channels)
            for (const auto& name : *names)
                state.channelNames.add (name.toString());

        if (const auto* mix = root["mix"].getArray())
            for (const auto& entry : *mix)
            {
                // Gain is held to 0 to 16 and pan to -1 to 1. Keys aren't checked against the
                // tracks here, and a repeated key keeps its last entry.
                TrackControls controls;
                controls.gain = (float) juce::jlimit (0.0, 16.0, toFiniteDouble (entry.getProperty ("gain", 1.0), 1.0));
                controls.pan = (float) juce::jlimit (-1.0, 1.0, toFiniteDouble (entry.getProperty ("pan", 0.0), 0.0));
                controls.muted = (bool) entry["muted"];
                controls.solo = (bool) entry["solo"];
                controls.output = entry["output"].toString();
                contents.mix[toInt (entry["key"])] = controls;
            }

        if (const auto* shown = root["shownAutomation"].getArray())
            for (const auto& entry : *shown)
            {
                const auto param = entry["param"].toString();
                const int plugin = toInt (entry["plugin"]);
                // A "plugin" entry whose number is below firstInsertParam fails the first test and
                // isn't "pan" either, so it falls back to the volume.
                contents.shownAutomation[toInt (entry["key"])] = param == "plugin" && plugin >= firstInsertParam ? plugin
                                                               : param == "pan" ? panParam : volumeParam;
            }

        contents.inserts = root["inserts"];

        // A selection is cut to the audio instead of dropped: with 1000 frames, [800, 1500]
        // becomes 800 to 1000.
        if (const auto selection = rangeFrom (root["selection"]))
            contents.selection = selection->getIntersectionWith ({ 0, length });

        const auto audioFile = root["audioFile"].toString();
        contents.audioFile = juce::File::isAbsolutePath (audioFile) ? juce::File (audioFile) : juce::File();

        contents.fileSettings = fileSettingsFromVar (root["fileSettings"]);

        // Tidying waits until nothing can refuse the project any more. In the audio folder the
        // temporaries of any target go; beside the project, where other projects may be saving,
        // only those made for this file's name.
        ProjectAudioFolder::removeTemporaries (folder);
        ProjectAudioFolder::removeTemporaries (file.getParentDirectory(), file.getFileName());
        ProjectAudioFolder::removeUnusedFiles (folder, file, acceptedFiles);

        // The answer is ignored, as there is nothing left to cancel.
        if (progress)
            progress (1.0);

        result.contents = std::move (contents);
        return result;
    }
}
