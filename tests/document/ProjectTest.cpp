/*
 * Checks that a project saved to disk and loaded again gives the same document, and that the
 * folder of copied audio beside it gains and loses the right files. Most tests share one fixture:
 * it lays out separate folders for sources, projects and scratch audio, builds a document in
 * memory, saves it, then inspects the JSON text, the folder and the loaded result. Audio without a
 * file of its own is copied into the audio folder on save, and a later load may delete copies that
 * the project no longer uses. Many tests therefore depend on the exact order of save, change and
 * load. The last test drives the folder's list of written files directly, without saving a
 * project.
 */
#include "ProjectTestSupport.h"
#include "RangePrinting.h"
#include "TestPaths.h"

#include "document/ProjectAudioFolder.h"
#include "document/SourceKey.h"

#include <unistd.h>

namespace varn::test
{
    namespace
    {
        using Contents = Project::Contents;

        /** A folder of source files beside a project folder, with a scratch space. */
        struct ProjectFixture : ::testing::Test
        {
            // Runs after the member initialisers below, so no initialiser may read or write audio
            // through formats; sources are made later, inside the tests.
            ProjectFixture() { formats.registerBasicFormats(); }

            // Must stay the first member: the initialisers below call makeDir, which uses temp,
            // and members are built in the order they are declared. They are destroyed in reverse,
            // so scratch goes before the folder it lies in.
            TempFolder temp;
            juce::File sources = makeDir ("Sources");
            juce::File projects = makeDir ("Projects");
            // Just a path at this point. The file appears with the first successful save, which
            // lets tests check that a cancelled or failed save left nothing behind.
            juce::File project = projects.getChildFile ("Song.varn");
            juce::File audioFolder = Project::getAudioFolder (project);
            juce::AudioFormatManager formats;
            ScratchSpace scratch { makeDir ("Scratch") };

            // Called from member initialisers, before the fixture is complete, so it may rely on
            // nothing but temp.
            juce::File makeDir (const juce::String& name)
            {
                auto dir = temp.file (name);
                dir.createDirectory();
                return dir;
            }

            // For saves that should succeed: a failure is recorded here with its message, and the
            // returned flag lets the caller stop through ASSERT_TRUE. Tests that expect a failure
            // or a cancel call Project::save themselves.
            bool save (const Contents& contents, bool copyAudio, const ProgressCallback& progress = {})
            {
                juce::String error;
                const bool ok = Project::save (project, contents, progress, error, copyAudio);
                EXPECT_TRUE (ok) << error;
                return ok;
            }

            // Each relocation maps the path stored in the project to the file to try in its place.
            Project::LoadResult load (const std::map<juce::File, juce::File>& relocations = {})
            {
                return Project::load (project, formats, relocations, {});
            }

            // Reads the file again at each call, so the result reflects the latest save and not an
            // earlier one.
            juce::var savedJson() const     { return juce::JSON::parse (project.loadFileAsString()); }

            // Names of the files directly in the audio folder, without the list the writer keeps
            // there. Directory order isn't defined, so the names are sorted to make them
            // comparable with a fixed array. A folder that doesn't exist gives an empty array.
            juce::StringArray audioFolderNames() const
            {
                juce::StringArray names;

                for (const auto& file : audioFolder.findChildFiles (juce::File::findFiles, false, "*"))
                    if (file.getFileName() != ProjectAudioFolder::listName)
                        names.add (file.getFileName());

                names.sort (false);
                return names;
            }

            /** A document of one file source, used whole. */
            Contents oneFileDocument (const juce::String& name = "Take.wav", int length = 400)
            {
                Contents contents;
                contents.state.audio = EditList::fromWorkspace (makeFileSource (sources.getChildFile (name), 2, length, formats));
                return contents;
            }

            /** Everything a project keeps, over two files, scratch and memory audio. */
            Contents richDocument()
            {
                // These two have files on disk and can be referred to, while the scratch source
                // has none that a project could keep, so a save has to copy it.
                auto a = makeFileSource (sources.getChildFile ("A.wav"), 2, 1000, formats);
                auto b = makeFileSource (sources.getChildFile ("B.wav"), 2, 800, formats, 5000);
                auto s = makeScratchSource (scratch, 2, 500, 9000);

                Contents contents;
                auto& state = contents.state;
                // Each segment is a workspace, a start in it and a length; a null workspace is
                // silence. The lengths add up to 300 + 100 + 300 + 200 + 200 = 1100. Source a
                // appears twice and must still be saved as one source.
                state.audio = listOf (2, { { a, 0, 300 }, { nullptr, 0, 100 }, { b, 100, 300 }, { s, 0, 200 }, { a, 500, 200 } });
                const auto length = state.audio.getLength();

                // Silence pads the track to the length of the main audio: 100 + 400 + (1100 - 500)
                // = 1100. The padding also puts a at segment 1, which the round trip test looks up
                // by index.
                Track first { 1, "Drums", listOf (2, { { nullptr, 0, 100 }, { a, 0, 400 }, { nullptr, 0, length - 500 } }), {} };
                first.blocks.push_back ({ listOf (2, { { a, 0, 400 } }), 100, 0, 400 });
                // Uses the scratch source that the main audio also uses, so that sharing between a
                // block and the main list can be checked after loading.
                first.blocks.push_back ({ listOf (2, { { s, 50, 100 } }), 700, 10, 90 });
                // Held in memory alone, so it is the second source that needs a copy. The id skips
                // 2, so ids can't be rebuilt from track positions; nextTrackId stays above the
                // highest one.
                Track second { 3, "Voice", makeRampList (1, (int) length), {} };
                state.tracks = { first, second };
                state.nextTrackId = 4;

                state.markers.addMarker (10, "One", true);
                state.markers.addMarker (50, "Two", false);
                const int region = state.markers.addRegion ({ 100, 200 }, "Verse");
                // A copy of the region is changed and handed back through updateRegion, since
                // addRegion takes just the range and the name.
                auto withIsrc = *state.markers.findRegion (region);
                withIsrc.isrc = "GBAYE0000001";
                state.markers.updateRegion (withIsrc);
                state.markers.loop = Loop { { 300, 600 }, Loop::alternating };

                // The fractions used in this document, such as 0.5, 0.875 and 120.5, are exact in
                // binary, so a trip through decimal text has no reason to shift them.
                state.annotations.addLane ("Transcript", AnnotationLane::Kind::transcript,
                                           { { { 0, 40 }, "hello", 0.5f }, { { 50, 90 }, "world", 0.875f } }, 0);
                state.annotations.addLane ("Chords", AnnotationLane::Kind::chords, { { { 0, 500 }, "Am", 1.0f } }, 3);
                // A lane without entries, as a case apart from having no lane at all.
                state.annotations.addLane ("Empty", AnnotationLane::Kind::labels, {}, 0);

                state.automation.bySource[0].volume = Envelope ({ { 0, -6.0f }, { 500, 0.0f } });
                state.automation.bySource[0].plugins[insertParam (2, 5)] = Envelope ({ { 100, 0.25f } });
                state.automation.bySource[1].pan = Envelope ({ { 10, -1.0f }, { 20, 0.5f } });
                // The arguments are the slot and the parameter; 65535 is the largest parameter
                // number that fits in 16 bits.
                state.automation.bySource[SourceKey::mixTrack].plugins[insertParam (7, 65535)] = Envelope ({ { 0, 1.0f } });

                state.channelNames = { "Left", "Right" };
                state.transcriptsRemoved = { 3 };
                state.tempo = 120.5;
                state.beatsPerBar = 3;
                state.firstBeat = 20;
                state.key = "A minor";
                state.crossfadeLink = std::make_pair (3, 1);
                state.linearCrossfades = true;

                contents.mix[0] = { 0.5f, -0.25f, false, true, {} };
                contents.mix[3] = { 2.0f, 1.0f, true, false, "Bus 2" };
                contents.audioFile = sources.getChildFile ("A.wav");
                contents.selection = { 100, 400 };
                // One entry for each way a parameter is named: plugin, pan and volume.
                contents.shownAutomation = { { 0, insertParam (2, 5) }, { 1, panParam }, { 3, volumeParam } };
                // The array holds a null, a full insert and an object with nothing but a flag, so
                // the loader can't count on a fixed shape for its elements.
                contents.inserts = juce::JSON::parse (R"([null, {"plugin": "x", "name": "Gate", "state": "1.A", "bypassed": false,
                                                          "parameters": [0.5]}, {"bypassAll": true}])");
                contents.fileSettings.format = "FLAC file";
                contents.fileSettings.bitDepth = 16;
                contents.fileSettings.quality = 3;
                contents.fileSettings.metadata.set ("Artist", "Someone");
                contents.fileSettings.metadata.set ("Title", "Something");
                // The size is given because the data has a zero byte in the middle; taken as a C
                // string it would end after two bytes.
                contents.fileSettings.otherChunks.push_back ({ "junk", juce::MemoryBlock ("\x01\x02\x00\x7f", 4) });
                contents.fileSettings.otherChunksFormat = "WAVE";
                return contents;
            }
        };

        // The index counts from 0 within the array. It isn't the number a segment stores, where 0
        // stands for silence.
        juce::var sourceEntry (const juce::var& json, int index)     { return json["sources"][index]; }

        // Keeps the order of the properties, which after parsing is their order in the text, so
        // comparing the result also checks the order in which keys are written. The value must be
        // a JSON object, since getDynamicObject gives null for other kinds.
        juce::StringArray keysOf (const juce::var& object)
        {
            juce::StringArray keys;

            for (const auto& property : object.getDynamicObject()->getProperties())
                keys.add (property.name.toString());

            return keys;
        }
    }

    //==============================================================================
    TEST_F (ProjectFixture, RoundTripKeepsEverythingAndCopiesOnlyAudioWithoutAFile)
    {
        const auto saved = richDocument();
        ASSERT_TRUE (save (saved, false));

        const auto json = savedJson();
        // Entries stand in the order the document first uses them: the main audio meets a, b and
        // then the scratch source, and the second track adds its ramp. Repeated uses add no entry.
        ASSERT_EQ (json["sources"].size(), 4);   // A, B, scratch, the memory track
        EXPECT_EQ (sourceEntry (json, 0)["kind"].toString(), "file");
        EXPECT_EQ (sourceEntry (json, 0)["path"].toString(), sources.getChildFile ("A.wav").getFullPathName());
        EXPECT_EQ (sourceEntry (json, 0)["relative"].toString(), "../Sources/A.wav");
        EXPECT_TRUE (sourceEntry (json, 0).hasProperty ("size"));
        // Audio in the project's own folder has the kind "project" and carries no size. A file
        // outside keeps its size, so that a later change can be noticed.
        EXPECT_EQ (sourceEntry (json, 2)["kind"].toString(), "project");
        EXPECT_FALSE (sourceEntry (json, 2).hasProperty ("size"));
        EXPECT_EQ (sourceEntry (json, 2)["path"].toString(), audioFolder.getChildFile ("Audio.wav").getFullPathName());
        EXPECT_EQ (sourceEntry (json, 3)["path"].toString(), audioFolder.getChildFile ("Audio2.wav").getFullPathName());
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav", "Audio2.wav" }));

        // Silence is source 0; a track without blocks has no "blocks" key.
        EXPECT_EQ (juce::JSON::toString (json["audio"]["segments"][1], true), "[0, 0, 100]");
        EXPECT_TRUE (json["tracks"][0].hasProperty ("blocks"));
        EXPECT_FALSE (json["tracks"][1].hasProperty ("blocks"));
        EXPECT_EQ (juce::JSON::toString (json["shownAutomation"][0], true),
                   "{\"key\": 0, \"param\": \"plugin\", \"plugin\": " + juce::String (insertParam (2, 5)) + "}");

        // The copies are 32-bit float WAV files of the source's channels and rate.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (audioFolder.getChildFile ("Audio.wav")));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->numChannels, 2u);
        // The whole source is copied, 500 samples, although the document uses just 0 to 200 of it
        // in the main audio and 50 to 150 in a block.
        EXPECT_EQ (reader->lengthInSamples, 500);

        auto result = load();
        ASSERT_TRUE (result.contents.has_value()) << result.error;
        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_TRUE (result.missingFiles.empty());
        EXPECT_TRUE (result.changedFiles.isEmpty());
        expectSameContents (*result.contents, saved);

        // One workspace used in many places comes back as one workspace.
        const auto& loaded = result.contents->state;
        // Compares the workspace objects themselves, not their samples. Segment 0 of the main
        // audio and segment 1 of the first track, after its silence, both come from a.
        EXPECT_EQ (loaded.audio.getSegments()[0].workspace, loaded.tracks[0].audio.getSegments()[1].workspace);
        // Segment 3 of the main audio and the second block both come from the scratch source.
        EXPECT_EQ (loaded.audio.getSegments()[3].workspace, loaded.tracks[0].blocks[1].audio.getSegments()[0].workspace);

        // Saving what was loaded writes the same text again.
        const auto firstText = project.loadFileAsString();
        ASSERT_TRUE (save (*result.contents, false));
        EXPECT_EQ (project.loadFileAsString(), firstText);
    }

    TEST_F (ProjectFixture, FileHasTheKeysInOrderAndCrLfLineEnds)
    {
        ASSERT_TRUE (save (Contents(), false));

        // Read as raw bytes, because loading as a string would drop a byte-order mark before it
        // could be seen.
        const auto bytes = [this] { juce::MemoryBlock block; project.loadFileAsData (block); return block; }();
        // Stops the test on an empty file, before the first byte is looked at.
        ASSERT_GT (bytes.getSize(), 3u);
        EXPECT_NE ((juce::uint8) bytes[0], 0xEF);   // no byte-order mark
        EXPECT_EQ (bytes[0], '{');

        // The test on i comes first, so a line feed at position 0 fails the check and doesn't read
        // the byte before the block.
        for (size_t i = 0; i < bytes.getSize(); ++i)
            ASSERT_TRUE (bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r')) << "bare line feed at " << i;

        const auto json = savedJson();
        // An empty document still writes the full set of keys. This check matters for the isVoid
        // tests below, because looking up an absent key also gives void.
        EXPECT_EQ (keysOf (json), juce::StringArray ({ "format", "version", "sources", "audio", "tracks", "nextTrackId",
                                                       "markers", "annotations", "automation", "channelNames", "tempo",
                                                       "beatsPerBar", "firstBeat", "key", "linearCrossfades",
                                                       "crossfadeLink", "transcriptsRemoved", "mix", "shownAutomation",
                                                       "inserts", "selection", "audioFile", "fileSettings" }));
        EXPECT_EQ (json["format"].toString(), "Varn Project");
        EXPECT_EQ ((int) json["version"], 1);
        EXPECT_TRUE (json["markers"]["loop"].isVoid());
        EXPECT_TRUE (json["crossfadeLink"].isVoid());
        EXPECT_TRUE (json["audioFile"].isVoid());
        EXPECT_EQ (keysOf (json["fileSettings"]), juce::StringArray ({ "format", "bitDepth", "quality", "metadata",
                                                                       "otherChunks", "otherChunksFormat" }));
        EXPECT_FALSE (audioFolder.exists());   // nothing to copy, no folder
    }

    TEST_F (ProjectFixture, AutomationEntriesAreWrittenOnlyWithPoints)
    {
        Contents contents;
        contents.state.audio = makeRampList (1, 100);
        // Creates a map entry for key 0 whose envelope has no points. It must not reach the file,
        // so a single entry, that of key 5, is expected.
        contents.state.automation.bySource[0].volume = Envelope();
        contents.state.automation.bySource[5].plugins[insertParam (1, 2)] = Envelope ({ { 3, 0.5f } });
        ASSERT_TRUE (save (contents, false));

        const auto entries = savedJson()["automation"];
        ASSERT_EQ (entries.size(), 1);
        // Once an entry is written, it lists volume and pan even when they have no points. The
        // plugin's parameter number is split into slot 1 and parameter 2.
        EXPECT_EQ (juce::JSON::toString (entries[0], true),
                   R"({"key": 5, "volume": [], "pan": [], "plugins": [{"slot": 1, "parameter": 2, "points": [[3, 0.5]]}]})");
    }

    //==============================================================================
    TEST_F (ProjectFixture, CopyAudioCopiesOnceAndFindsTheCopyAgain)
    {
        const auto original = sources.getChildFile ("Take.wav");
        ASSERT_TRUE (writeAudioFile (original, makeRamp (2, 400), 48000.0, 32));
        // Puts the time well in the past. The copy would otherwise carry the time of the save, and
        // the later comparison shows that the original's time was passed on.
        ASSERT_TRUE (original.setLastModificationTime (juce::Time (1600000000000)));
        Contents contents;
        contents.state.audio = EditList::fromWorkspace (FileWorkspace::open (original, formats));

        // A different file already holds the name: the copy takes the next one.
        ASSERT_TRUE (audioFolder.createDirectory());
        // Ten samples in one channel against 400 in two, so the size alone tells this file from
        // the source and it can't be taken for an earlier copy.
        ASSERT_TRUE (writeAudioFile (audioFolder.getChildFile ("Take.wav"), makeRamp (1, 10)));

        ASSERT_TRUE (save (contents, true));
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Take.wav", "Take2.wav" }));
        const auto copy = audioFolder.getChildFile ("Take2.wav");
        EXPECT_EQ (copy.getLastModificationTime(), original.getLastModificationTime());
        EXPECT_EQ (copy.getSize(), original.getSize());

        auto json = savedJson();
        EXPECT_EQ (sourceEntry (json, 0)["kind"].toString(), "project");
        EXPECT_EQ (sourceEntry (json, 0)["path"].toString(), copy.getFullPathName());
        EXPECT_FALSE (sourceEntry (json, 0).hasProperty ("modified"));

        // Saving again from the original finds the copy by name, size and time.
        ASSERT_TRUE (save (contents, true));
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Take.wav", "Take2.wav" }));

        // Take.wav isn't used by the project, but the test put it there and no save recorded it,
        // so the load has no claim on it.
        auto result = load();
        ASSERT_TRUE (result.contents.has_value()) << result.error;
        expectSameAudio (result.contents->state.audio, contents.state.audio);
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Take.wav", "Take2.wav" }));  // the user's file stays
    }

    TEST_F (ProjectFixture, ReferredFileOutsideKeepsNoFolderAndAnotherProjectsAudioIsCopied)
    {
        // Without copyAudio a file source is just referred to by path, so there is no reason to
        // create the audio folder.
        ASSERT_TRUE (save (oneFileDocument(), false));
        EXPECT_EQ (sourceEntry (savedJson(), 0)["kind"].toString(), "file");
        EXPECT_FALSE (audioFolder.exists());

        // "Other Audio Files" beside Other.varn belongs to that project; without it, to nobody.
        const auto otherFolder = sources.getChildFile ("Other Audio Files");
        otherFolder.createDirectory();
        Contents contents;
        contents.state.audio = EditList::fromWorkspace (makeFileSource (otherFolder.getChildFile ("X.wav"), 1, 50, formats));

        // The folder's name alone doesn't decide: with no project file beside it, X.wav counts as
        // an ordinary file.
        ASSERT_TRUE (save (contents, false));
        EXPECT_EQ (sourceEntry (savedJson(), 0)["kind"].toString(), "file");

        // A project file of that name is enough, even with just an empty object inside. X.wav is
        // then copied although copyAudio is false, and under the name Audio.wav. A load of the
        // other project may delete files from its own folder, so a reference to one would not
        // last.
        ASSERT_TRUE (sources.getChildFile ("Other.varn").replaceWithText ("{}"));
        ASSERT_TRUE (save (contents, false));
        EXPECT_EQ (sourceEntry (savedJson(), 0)["kind"].toString(), "project");
        EXPECT_EQ (sourceEntry (savedJson(), 0)["path"].toString(), audioFolder.getChildFile ("Audio.wav").getFullPathName());
    }

    TEST_F (ProjectFixture, CancelDuringTheSecondCopyLeavesTheFirstAndNoProject)
    {
        Contents contents;
        // Two sources of equal length, so the first copy ends exactly halfway through the copying
        // work.
        auto first = makeScratchSource (scratch, 1, 70000, 0);
        auto second = makeScratchSource (scratch, 1, 70000, 0);
        contents.state.audio = listOf (1, { { first, 0, 70000 }, { second, 0, 70000 } });

        std::vector<double> reports;
        // Starts with old text to show that a cancel clears it. A result of false with an empty
        // error means cancelled, while a failure leaves a message.
        juce::String error ("an earlier message");
        // Copying fills the first 0.95 of the progress. Within the first file the value reaches at
        // most 0.95 * 70000 / 140000 = 0.475, so the limit of 0.5 can stop the save no earlier
        // than the second file.
        const bool ok = Project::save (project, contents, [&] (double f) { reports.push_back (f); return f < 0.5; },
                                       error, false);
        EXPECT_FALSE (ok);
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_FALSE (project.exists());
        // The finished first copy stays, while the half-written second one is gone.
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav" }));
        ASSERT_FALSE (reports.empty());
        // The first report comes after a block of 65536 samples out of 140000 in total, which
        // gives about 0.445.
        EXPECT_NEAR (reports.front(), 0.95 * 65536 / 140000, 1e-9);

        // Nothing to copy: one report of 1 after writing.
        reports.clear();
        EXPECT_TRUE (Project::save (project, oneFileDocument(), [&] (double f) { reports.push_back (f); return true; }, error, false));
        EXPECT_EQ (reports, std::vector<double> { 1.0 });
    }

    TEST_F (ProjectFixture, FailuresToWriteAreReported)
    {
        // The audio folder's name is taken by a file.
        ASSERT_TRUE (audioFolder.replaceWithText ("not a folder"));
        Contents contents;
        // Audio in memory has to be copied, which forces the save to create the folder and so to
        // meet the file in its place.
        contents.state.audio = makeRampList (1, 10);
        juce::String error;
        EXPECT_FALSE (Project::save (project, contents, {}, error, false));
        EXPECT_EQ (error, "Varn couldn't create the folder \"" + audioFolder.getFullPathName() + "\".");
        EXPECT_FALSE (project.exists());

        // A project in a folder that does not exist.
        const auto nowhere = temp.file ("Missing").getChildFile ("P.varn");
        // An empty document needs no audio folder, so the failure comes from writing the project
        // file itself.
        EXPECT_FALSE (Project::save (nowhere, Contents(), {}, error, false));
        EXPECT_EQ (error, "Varn couldn't save \"" + nowhere.getFullPathName() + "\".");
    }

    //==============================================================================
    TEST_F (ProjectFixture, MovedSourcesAreFoundBesideOrInsideTheProject)
    {
        auto contents = oneFileDocument ("Take.wav");
        // Adds a copied source, so the second half of the test can follow both a referred file and
        // one in the audio folder.
        contents.state.audio.append (EditList::fromWorkspace (makeScratchSource (scratch, 2, 100, 0)));
        ASSERT_TRUE (save (contents, false));

        // The source moved beside the project (a move keeps its time): found, not changed.
        ASSERT_TRUE (sources.getChildFile ("Take.wav").moveFileTo (projects.getChildFile ("Take.wav")));
        // The stored path and the relative path now both lead nowhere, so the source is found by
        // its name in the project's folder.
        auto result = load();
        ASSERT_TRUE (result.contents.has_value()) << result.error;
        EXPECT_TRUE (result.changedFiles.isEmpty());

        // Project and source moved together keep their relative place.
        const auto moved = temp.file ("Moved");
        ASSERT_TRUE (moved.createDirectory());
        ASSERT_TRUE (projects.moveFileTo (moved.getChildFile ("Projects")));
        // The fixture's own path no longer exists, so the load is called directly. The stored
        // absolute paths are stale too, which leaves the place relative to the project file.
        result = Project::load (moved.getChildFile ("Projects/Song.varn"), formats, {}, {});
        ASSERT_TRUE (result.contents.has_value()) << result.error;
        expectSameAudio (result.contents->state.audio, contents.state.audio);
        // Segment 1 is the scratch audio that the save copied; it must come from the audio folder
        // that moved along.
        EXPECT_EQ (result.contents->state.audio.getSegments()[1].workspace->getSourceFile(),
                   moved.getChildFile ("Projects/Song Audio Files/Audio.wav"));
    }

    TEST_F (ProjectFixture, ChangedAndMissingSourcesAndRelocations)
    {
        Contents contents;
        const auto a = makeFileSource (sources.getChildFile ("A.wav"), 1, 100, formats);
        const auto b = makeFileSource (sources.getChildFile ("B.wav"), 1, 100, formats);
        const auto c = makeFileSource (sources.getChildFile ("C.wav"), 1, 100, formats);
        contents.state.audio = listOf (1, { { a, 0, 100 }, { b, 0, 100 }, { c, 0, 100 } });
        ASSERT_TRUE (save (contents, false));

        // Edited in place with the same length: used, and listed as changed.
        ASSERT_TRUE (sources.getChildFile ("A.wav").setLastModificationTime (juce::Time (1500000000000)));
        auto result = load();
        ASSERT_TRUE (result.contents.has_value()) << result.error;
        EXPECT_EQ (result.changedFiles, juce::StringArray (sources.getChildFile ("A.wav").getFullPathName()));

        // One missing source: the singular message; three: the plural.
        const auto elsewhere = makeDir ("Elsewhere");
        ASSERT_TRUE (sources.getChildFile ("B.wav").moveFileTo (elsewhere.getChildFile ("B.wav")));
        // The folder "Elsewhere" is beside the project's folder, not in it, so the load doesn't
        // find B.wav by itself. One missing source is enough to give no contents.
        result = load();
        EXPECT_FALSE (result.contents.has_value());
        EXPECT_EQ (result.error, "An audio file the project uses can't be found.");
        ASSERT_EQ (result.missingFiles.size(), 1u);
        EXPECT_EQ (result.missingFiles[0].file, sources.getChildFile ("B.wav"));
        // The entry carries the format and length stored in the project, which tell what a
        // replacement must match.
        EXPECT_EQ (result.missingFiles[0].numChannels, 1);
        EXPECT_EQ (result.missingFiles[0].sampleRate, 48000.0);
        EXPECT_EQ (result.missingFiles[0].length, 100);

        // A relocation is tried first and accepted when it matches.
        result = load ({ { sources.getChildFile ("B.wav"), elsewhere.getChildFile ("B.wav") } });
        ASSERT_TRUE (result.contents.has_value()) << result.error;
        expectSameAudio (result.contents->state.audio, contents.state.audio);

        // A source whose length changed is missing, even when relocated to it.
        ASSERT_TRUE (writeAudioFile (sources.getChildFile ("A.wav"), makeRamp (1, 99), 48000.0, 32));
        ASSERT_TRUE (sources.getChildFile ("C.wav").deleteFile());
        // A.wav has 99 samples where 100 were saved, C.wav is deleted, and B.wav is still
        // elsewhere with no relocation given this time, which makes three.
        result = load ({ { sources.getChildFile ("A.wav"), sources.getChildFile ("A.wav") } });
        EXPECT_EQ (result.error, "3 audio files the project uses can't be found.");
        EXPECT_EQ (result.missingFiles.size(), 3u);
    }

    //==============================================================================
    TEST_F (ProjectFixture, LoadDeletesOnlyUnusedFilesItsWriterMade)
    {
        // The user's own files in a folder that happens to carry the project's name.
        ASSERT_TRUE (audioFolder.createDirectory());
        ASSERT_TRUE (writeAudioFile (audioFolder.getChildFile ("Audio.wav"), makeRamp (1, 10)));
        ASSERT_TRUE (audioFolder.getChildFile ("Notes.txt").replaceWithText ("mine"));

        Contents contents;
        auto kept = makeScratchSource (scratch, 1, 100, 0);
        auto dropped = makeScratchSource (scratch, 1, 100, 500);
        contents.state.audio = listOf (1, { { kept, 0, 100 }, { dropped, 0, 100 } });
        // Audio.wav is taken by the user's file, so the two copies become Audio2.wav and
        // Audio3.wav.
        ASSERT_TRUE (save (contents, false));
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav", "Audio2.wav", "Audio3.wav", "Notes.txt" }));

        // The project stops using Audio3.wav; a load removes it and nothing else.
        auto loaded = load();
        ASSERT_TRUE (loaded.contents.has_value()) << loaded.error;
        auto state = loaded.contents->state;
        // Cut from the loaded audio and not from the scratch sources, so the next save refers to
        // Audio2.wav, already in the folder.
        state.audio = state.audio.extract ({ 0, 100 });
        Contents shorter;
        shorter.state = state;
        ASSERT_TRUE (save (shorter, false));

        loaded = load();
        ASSERT_TRUE (loaded.contents.has_value()) << loaded.error;
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav", "Audio2.wav", "Notes.txt" }));
        expectSameAudio (loaded.contents->state.audio, contents.state.audio.extract ({ 0, 100 }));
    }

    TEST_F (ProjectFixture, LoadNeverDeletesThroughALinkOrForAProjectSharingTheFolder)
    {
        Contents contents;
        auto used = makeScratchSource (scratch, 1, 100, 0);
        auto unused = makeScratchSource (scratch, 1, 100, 500);
        contents.state.audio = listOf (1, { { used, 0, 100 }, { unused, 0, 100 } });
        Contents later;
        later.state.audio = listOf (1, { { used, 0, 100 } });

        // Song.VARN shares Song.varn's folder on a file system where case counts.
        ASSERT_TRUE (save (contents, false));
        auto loaded = load();
        ASSERT_TRUE (loaded.contents.has_value());
        // Drops the second half, so Audio2.wav is listed but unused from here on. In the steps
        // below something else has to keep it.
        later.state.audio = loaded.contents->state.audio.extract ({ 0, 100 });
        ASSERT_TRUE (save (later, false));
        // The two names differ just in the case of the extension, so both projects map to "Song
        // Audio Files". While the twin exists, a load of either one can't tell what the other
        // still needs.
        const auto twin = projects.getChildFile ("Song.VARN");
        ASSERT_TRUE (project.copyFileTo (twin));
        EXPECT_TRUE (load().contents.has_value());
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav", "Audio2.wav" }));

        // song.varn is another project with a folder of its own: ours stays as it is.
        const auto lower = projects.getChildFile ("song.varn");
        ASSERT_TRUE (project.copyFileTo (lower));
        // The audio folder's name follows the project's, so this load looks after "song Audio
        // Files" and leaves the folder where its audio really lies alone.
        EXPECT_TRUE (Project::load (lower, formats, {}, {}).contents.has_value());
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav", "Audio2.wav" }));
        // Both other projects must go first; otherwise they, and not the link, could be what keeps
        // Audio2.wav in the next step.
        ASSERT_TRUE (twin.deleteFile());
        ASSERT_TRUE (lower.deleteFile());

        // The audio folder replaced by a link to a folder elsewhere: nothing there is deleted.
        const auto real = makeDir ("Real");
        ASSERT_TRUE (audioFolder.moveFileTo (real.getChildFile ("Song Audio Files")));
        const auto realFolder = real.getChildFile ("Song Audio Files");
        // The first argument is what the link points to, the second is the link itself; 0 means
        // success.
        ASSERT_EQ (symlink (realFolder.getFullPathName().toRawUTF8(), audioFolder.getFullPathName().toRawUTF8()), 0);
        EXPECT_TRUE (load().contents.has_value());
        EXPECT_TRUE (realFolder.getChildFile ("Audio2.wav").existsAsFile());

        // Back in place, the unused file goes; a link named like a written file never does.
        ASSERT_TRUE (audioFolder.deleteFile());
        ASSERT_TRUE (realFolder.moveFileTo (audioFolder));
        // With the twin and the link gone, nothing protects Audio2.wav any more. Its removal shows
        // that the earlier loads kept it for those reasons and not because it was never a
        // candidate.
        EXPECT_TRUE (load().contents.has_value());
        EXPECT_EQ (audioFolderNames(), juce::StringArray ({ "Audio.wav" }));
    }

    //==============================================================================
    TEST_F (ProjectFixture, KilledSavesLeaveOnlyTheProjectItsListedAudioAndOneTemporary)
    {
        Contents contents;
        contents.state.audio = listOf (1, { { makeScratchSource (scratch, 1, 100, 0), 0, 100 } });
        ASSERT_TRUE (save (contents, false));

        // Another process saves over and over and is killed at random moments.
        const auto childScratch = makeDir ("Child Scratch");
        // A fixed seed repeats the same delays in each run, though where a kill lands still
        // depends on the machine.
        juce::Random random (19);

        for (int round = 0; round < 40; ++round)
        {
            juce::ChildProcess child;
            // Flags of 0 ask for no output from the child, so it can't block on a pipe that nobody
            // reads.
            ASSERT_TRUE (child.start (juce::StringArray { test::projectSaveChildProgram(), project.getFullPathName(),
                                                          childScratch.getFullPathName() }, 0));
            // Waits 40 to 119 ms. With the times given here, that kills the child after roughly
            // one to nine saves, so the kills spread over the different stages of a save.
            juce::Thread::sleep (40 + random.nextInt (80));   // a start takes some 30 ms, a save 10
            child.kill();
            // Waits for the process to end, so that two children don't write the same project at
            // once.
            child.waitForProcessToFinish (5000);
        }

        auto temporaries = [this]
        {
            int count = 0;

            for (const auto& folder : { projects, audioFolder })
                for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
                    count += file.getFileName().endsWith (".varn-partial") ? 1 : 0;

            return count;
        };

        // Any of the 40 kills may leave a temporary file. At most one may remain, so a later save
        // has to clear away what an earlier one left.
        EXPECT_LE (temporaries(), 1);

        for (const auto& file : projects.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            EXPECT_TRUE (file == project || file == audioFolder || file.getFileName().endsWith (".varn-partial"))
                << file.getFileName();

        // Every audio file there is one that a load may remove.
        juce::StringArray listed;

        // If the list were absent or unreadable, listed would stay empty and each finished audio
        // file would fail the check below.
        const auto list = juce::JSON::parse (audioFolder.getChildFile (ProjectAudioFolder::listName));

        for (int i = 0; i < list.size(); ++i)
            listed.add (list[i]["file"].toString());

        // A file under its final name but not in the list would stay for good, since a load
        // deletes listed files alone. So a kill must never leave one in that state.
        for (const auto& name : audioFolderNames())
            EXPECT_TRUE (name.endsWith (".varn-partial") || listed.contains (name)) << name;

        // A load leaves the project, the audio it uses, and nothing else.
        const auto loaded = load();
        ASSERT_TRUE (loaded.contents.has_value()) << loaded.error;
        EXPECT_EQ (temporaries(), 0);

        juce::StringArray used;

        const auto json = savedJson();

        for (int i = 0; i < json["sources"].size(); ++i)
            used.add (juce::File (json["sources"][i]["path"].toString()).getFileName());

        // Sorted in the same way as audioFolderNames, so the arrays can be compared directly.
        // Equality works both ways: no unused file remains and no used file is lost.
        used.sort (false);
        EXPECT_EQ (audioFolderNames(), used);
    }

    TEST (Project, RecognisesProjectFilesByExtension)
    {
        // Works on the path alone, ignoring the case of the extension. A file merely named "varn"
        // has no extension and doesn't count.
        EXPECT_TRUE (Project::isProjectFile (juce::File ("/a/Song.varn")));
        EXPECT_TRUE (Project::isProjectFile (juce::File ("/a/Song.VARN")));
        EXPECT_FALSE (Project::isProjectFile (juce::File ("/a/Song.wav")));
        EXPECT_FALSE (Project::isProjectFile (juce::File ("/a/varn")));
        EXPECT_EQ (Project::getAudioFolder (juce::File ("/a/Song.varn")), juce::File ("/a/Song Audio Files"));
    }
}

namespace varn::test
{
    TEST (ProjectAudioFolder, RemovesOnlyListedUnchangedUnusedWavFilesOfItsProject)
    {
        TempFolder temp;
        const auto project = temp.file ("Song.varn");
        const auto folder = Project::getAudioFolder (project);
        ASSERT_TRUE (folder.createDirectory());

        // Writes the file before recording it, because the record describes the file as it is at
        // that moment. A later change makes the two disagree, and the file then counts as the
        // user's. Short text is enough, as the content is never read as audio.
        const auto make = [&] (const juce::String& name, const juce::String& projectName)
        {
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithText ("audio of " + name));
            ProjectAudioFolder::recordWrittenFile (folder, temp.file (projectName), file);
            return file;
        };

        const auto unused = make ("Audio.wav", "Song.varn");
        const auto used = make ("Audio2.wav", "Song.varn");
        const auto replaced = make ("Audio3.wav", "Song.varn");
        const auto otherProjects = make ("Audio4.wav", "Other.varn");
        const auto notWav = make ("Audio5.aif", "Song.varn");
        const auto outside = temp.file ("Outside.wav");
        ASSERT_TRUE (outside.replaceWithText ("not in the folder"));
        // The path climbs out of the folder with "..", so being recorded isn't enough: the file
        // must also lie inside the folder.
        ProjectAudioFolder::recordWrittenFile (folder, project, folder.getChildFile ("../Outside.wav"));

        // Replaced after it was recorded. The text grows from 19 to 28 bytes, so the size gives
        // the change away even if the time were the same.
        ASSERT_TRUE (replaced.replaceWithText ("the user's own, longer audio"));

        // Returns the number of files deleted. Just Audio.wav passes each condition; the others
        // fail one apiece: in use, changed, another project's, not a WAV file, outside the folder.
        EXPECT_EQ (ProjectAudioFolder::removeUnusedFiles (folder, project, { used }), 1);
        EXPECT_FALSE (unused.exists());
        for (const auto& kept : { used, replaced, otherProjects, notWav, outside })
            EXPECT_TRUE (kept.existsAsFile()) << kept.getFileName();

        // Used through a link from elsewhere: the same file, so it stays.
        const auto link = temp.file ("Link.wav");
        ASSERT_EQ (symlink (used.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (ProjectAudioFolder::removeUnusedFiles (folder, project, { link }), 0);
        EXPECT_TRUE (used.existsAsFile());
        // With nothing in use, Audio2.wav goes as well. The count of 1 shows that the other
        // recorded files are still held back by their own conditions.
        EXPECT_EQ (ProjectAudioFolder::removeUnusedFiles (folder, project, {}), 1);
        EXPECT_FALSE (used.exists());
    }
}
