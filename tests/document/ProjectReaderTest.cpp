/*
 * Loads project files whose JSON has been altered and checks how the loader reacts. A fixture
 * saves one sound project and keeps its parsed form; each case changes a copy or supplies raw
 * text, writes it over the same file and loads it. Damage to the structure, the sources, the edit
 * lists or the tracks refuses the whole project with an exact message. Bad values in the remaining
 * settings are clamped, replaced by a default or dropped, and the project still opens.
 */
#include "ProjectTestSupport.h"
#include "RangePrinting.h"

#include <functional>
#include <unistd.h>

namespace varn::test
{
    namespace
    {
        constexpr int L = 1000;   // the main audio's length in the base project

        /** A saved project of one mono file of L frames, one track, whose text the cases
            change before loading it. */
        struct ReaderFixture : ::testing::Test
        {
            // Main audio and track are made from the same source and so have equal lengths, which
            // the loader demands of every track. The cases break one such relation at a time.
            ReaderFixture()
            {
                formats.registerBasicFormats();
                Project::Contents contents;
                auto source = makeFileSource (temp.file ("A.wav"), 1, L, formats);
                contents.state.audio = EditList::fromWorkspace (source);
                contents.state.tracks.push_back ({ 1, "T", EditList::fromWorkspace (source), {} });
                // One past the id 1 used above.
                contents.state.nextTrackId = 2;
                juce::String error;
                // A fatal assertion can't be used in a constructor, as it returns from the
                // function, so a failed save is only recorded here.
                EXPECT_TRUE (Project::save (project, contents, {}, error, false)) << error;
                base = juce::JSON::parse (project.loadFileAsString());
            }

            // Declared before project, whose initialiser uses it, and therefore also destroyed
            // after it.
            TempFolder temp;
            juce::File project = temp.file ("P.varn");
            juce::AudioFormatManager formats;
            juce::var base;

            // Applies one change to the sound project, writes it out and loads it, so that cases
            // don't build on each other.
            Project::LoadResult loadChanged (const std::function<void (juce::DynamicObject&)>& change)
            {
                // Copying a juce::var would share its objects, and one case's change would stay in
                // base for the next.
                auto root = juce::JSON::parse (juce::JSON::toString (base));   // a deep copy
                change (*root.getDynamicObject());
                EXPECT_TRUE (project.replaceWithText (juce::JSON::toString (root)));
                return Project::load (project, formats, {}, {});
            }

            Project::LoadResult loadText (const juce::String& text)
            {
                // The write comes first in the condition so that it is attempted for empty text
                // too; only its result doesn't count there.
                EXPECT_TRUE (project.replaceWithText (text) || text.isEmpty());
                return Project::load (project, formats, {}, {});
            }
        };

        juce::var json (const char* text)   { return juce::JSON::parse (text); }

        // Wraps a reason in the full sentence the loader reports, so the tables below list just
        // the part that differs.
        juce::String damaged (const char* reason)
        {
            return "\"P.varn\" is damaged (" + juce::String (reason) + "), so Varn can't open it.";
        }

        void setTrackAudio (juce::DynamicObject& root, const char* audio)
        {
            // The indexed var refers to the same object as the tree, so setting the property
            // changes root itself.
            root.getProperty ("tracks")[0].getDynamicObject()->setProperty ("audio", json (audio));
        }
    }

    //==============================================================================
    TEST_F (ReaderFixture, RefusesDamagedAndHostileProjectsWithTheirMessage)
    {
        using Change = std::function<void (juce::DynamicObject&)>;
        const auto setAudio = [] (const char* audio) { return [=] (juce::DynamicObject& root) { root.setProperty ("audio", json (audio)); }; };
        // Changes one field of the only source and leaves the others valid, so the refusal can be
        // traced to that field.
        const auto setSource = [] (const char* key, juce::var value)
        {
            return [=] (juce::DynamicObject& root) { root.getProperty ("sources")[0].getDynamicObject()->setProperty (key, value); };
        };

        // For files not recognised as a project at all, while damaged() is for those that are, but
        // whose content fails a check.
        const juce::String notAProject ("\"P.varn\" isn't a Varn project, or is damaged.");

        // A segment is [source, start, length], with source 0 for silence. [1, 990, 20] would end
        // at 1010 in a file of 1000 frames. A start of 9223372036854775807 overflows 64 bits once
        // the length is added, so the end can't simply be computed and compared. Two silences of
        // 9e18 frames fit one by one, but their sum doesn't. A mono source can't serve a
        // two-channel list, and a track of 999 frames is one short of the main audio. Repeated
        // source or track ids are refused as well.
        const std::vector<std::pair<Change, juce::String>> cases {
            { [] (auto& root) { root.setProperty ("format", "Other"); },            notAProject },
            { [] (auto& root) { root.setProperty ("version", 2); },                 "\"P.varn\" was saved by a newer version of Varn. Update Varn to open it." },
            { [] (auto& root) { root.setProperty ("sources", "none"); },            damaged ("no list of its audio") },
            { setSource ("id", 0),                                                   damaged ("its list of audio doesn't make sense") },
            { setSource ("channels", 1025),                                          damaged ("its list of audio doesn't make sense") },
            { setSource ("rate", -1.0),                                              damaged ("its list of audio doesn't make sense") },
            { setSource ("length", -5),                                              damaged ("its list of audio doesn't make sense") },
            { setSource ("length", 1e300),                                           damaged ("its list of audio doesn't make sense") },
            { [] (auto& root) { const juce::var copy = root.getProperty ("sources")[0]; root.getProperty ("sources").getArray()->add (copy); },
                                                                                     damaged ("its list of audio doesn't make sense") },
            { setAudio (R"({"channels": 0, "rate": 48000, "segments": []})"),        damaged ("an edit list doesn't make sense") },
            { setAudio (R"({"channels": 1, "rate": "fast", "segments": []})"),       damaged ("an edit list doesn't make sense") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[1, 0]]})"),  damaged ("an edit doesn't make sense") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [7]})"),       damaged ("an edit doesn't make sense") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[2, 0, 10]]})"), damaged ("an edit refers to audio it doesn't have") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[0, 0, 0]]})"),  damaged ("an edit refers to audio that isn't there") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[1, 990, 20]]})"), damaged ("an edit refers to audio that isn't there") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[1, -1, 10]]})"), damaged ("an edit refers to audio that isn't there") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[1, 9223372036854775807, 10]]})"),
                                                                                     damaged ("an edit refers to audio that isn't there") },
            { setAudio (R"({"channels": 2, "rate": 48000, "segments": [[1, 0, 10]]})"), damaged ("an edit refers to audio that isn't there") },
            { setAudio (R"({"channels": 1, "rate": 48000, "segments": [[0, 0, 9000000000000000000], [0, 0, 9000000000000000000]]})"),
                                                                                     damaged ("an edit list doesn't make sense") },
            { [] (auto& root) { setTrackAudio (root, R"({"channels": 1, "rate": 48000, "segments": [[1, 0, 999]]})"); },
                                                                                     damaged ("a track doesn't match the rest") },
            { [] (auto& root) { root.getProperty ("tracks")[0].getDynamicObject()->setProperty ("id", 0); },
                                                                                     damaged ("a track doesn't match the rest") },
            { [] (auto& root) { const juce::var copy = root.getProperty ("tracks")[0]; root.getProperty ("tracks").getArray()->add (copy); },
                                                                                     damaged ("a track doesn't match the rest") },
            { [] (auto& root) { root.getProperty ("tracks")[0].getDynamicObject()->setProperty ("id", 1e20); },
                                                                                     damaged ("a track doesn't match the rest") },
        };

        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto result = loadChanged (cases[i].first);
            // Both are checked: no contents may come back beside an error, and the message must
            // name the right reason.
            EXPECT_FALSE (result.contents.has_value()) << "case " << i;
            EXPECT_EQ (result.error, cases[i].second) << "case " << i;
        }
    }

    TEST_F (ReaderFixture, RefusesTextThatIsNoProjectWithoutCrashing)
    {
        // Read before the loop below overwrites the file. The cuts made from it stop a few
        // characters early, because a text that lost only trailing blanks would still be a whole
        // project.
        const auto valid = project.loadFileAsString();
        // The long runs of open brackets nest so deeply that a parser recursing without a limit
        // would exhaust the stack. The version 20000000000000000000 is larger than any 64-bit
        // integer.
        juce::StringArray texts { "", "not json", "[]", "42", "{\"format\": 1}", "{\"\": 1, \"format\": \"Varn Project\"}",
                                  juce::String::repeatedString ("[", 100000), juce::String::repeatedString ("{\"a\":", 50000),
                                  "{\"format\": \"Varn Project\", \"version\": 20000000000000000000}" };

        // Every cut of the real file short of its end.
        for (int cut = 0; cut < valid.length() - 4; cut += juce::jmax (1, valid.length() / 97))
            texts.add (valid.substring (0, cut));

        for (const auto& text : texts)
        {
            const auto result = loadText (text);
            EXPECT_FALSE (result.contents.has_value()) << text.substring (0, 60);
            // Only the presence of a message is required, as these texts fail at different stages.
            EXPECT_TRUE (result.error.isNotEmpty()) << text.substring (0, 60);
        }

        EXPECT_EQ (Project::load (temp.file ("None.varn"), formats, {}, {}).error, "\"None.varn\" can't be found.");

        // Refused by its size before anything is read.
        const auto big = temp.file ("Big.varn");
        ASSERT_TRUE (big.create());
        // Extending with truncate gives a file one byte over 512 MiB without writing its content.
        // It needs an existing file, hence create() before it.
        ASSERT_EQ (truncate (big.getFullPathName().toRawUTF8(), 536870913), 0);
        EXPECT_EQ (Project::load (big, formats, {}, {}).error, "\"Big.varn\" is damaged (it's far too big), so Varn can't open it.");
    }

    TEST_F (ReaderFixture, TextThatIsNoJsonOrHasAnEmptyKeyIsRefusedAsDamaged)
    {
        const auto valid = project.loadFileAsString();

        // Each once set off an assertion inside the class library's parser (a minus sign with no
        // digit after it, an empty key), or hid one behind a quoting that parser read.
        const juce::String head (R"({"format": "Varn Project", "version": 1, )");
        // Each tail completes the head, which is sound and has the right format and version, so
        // the refusal is due to the tail. In the '"' case, a scan that knows only double quotes
        // would start a string inside the single quotes, end it at the first quote of the empty
        // key and so overlook that key.
        const char* tails[] = {
            R"("x": -})",              R"("x": -)",                  R"("x": - })",
            R"("x": --1})",            R"("x": [1, -])",             R"("x": -"a"})",
            R"(""x": 1})",             R"("": 1})",                  R"( "" : 1})",
            R"("a": {"": 1}})",        R"("a": [{"b": 1, "": 2}]})", R"("a": {"b": {}, ""})",
            R"("a": '"', "": 1})",     R"("a": 'x'})",
        };

        for (const auto* tail : tails)
        {
            const auto result = loadText (head + tail);
            EXPECT_FALSE (result.contents.has_value()) << tail;
            // The message is the one for text that is no project, not one with a reason, so these
            // are refused before the content is judged.
            EXPECT_EQ (result.error, "\"P.varn\" isn't a Varn project, or is damaged.") << tail;
        }

        // What looks like those but is sound JSON still opens.
        const auto extra = valid.replaceFirstOccurrenceOf (
            "{", R"({"extra": [-1, -0.5e-3, 12345678901234567890123, "", ["", ""], {"k": ""}, "-", "a,\"{", {"q": "'", "r": [-4]}], )");
        // Without this, a failed insertion would load the unchanged project and the test would
        // pass without testing anything.
        ASSERT_NE (extra, valid);
        const auto result = loadText (extra);
        // Empty strings are fine as values and list items, just not as keys. Minus signs, quotes
        // and braces inside strings must not be taken for syntax, and the unknown key "extra" is
        // ignored.
        EXPECT_TRUE (result.contents.has_value()) << result.error;
    }

    TEST_F (ReaderFixture, ValuesOutOfRangeAreClampedOrDropped)
    {
        const auto result = loadChanged ([] (juce::DynamicObject& root)
        {
            // A missing version is accepted, unlike a higher one.
            root.removeProperty ("version");
            root.setProperty ("beatsPerBar", 40);
            // 1500 is pulled back to 1000, the end of the audio, which is still a valid position.
            root.setProperty ("firstBeat", L + 500);
            root.setProperty ("tempo", -3.0);
            root.setProperty ("key", "  C major \t");
            // Two names don't fit one channel, so the whole list is dropped rather than shortened.
            root.setProperty ("channelNames", json (R"(["a", "b"])"));
            root.setProperty ("crossfadeLink", json ("[1, 9]"));
            // The end 1050 is clamped to 1000 and the start stays.
            root.setProperty ("selection", json ("[100, 1050]"));
            // A plain true is read as a set holding just key 0.
            root.setProperty ("transcriptRemoved", true);
            // Gain 20 becomes 16 and pan -4 becomes -1. The second entry has no gain and gets 1.
            root.setProperty ("mix", json (R"([{"key": 0, "gain": 20, "pan": -4}, {"key": 1, "muted": true}])"));
            // The plugin choice falls back to volume. Key 2 is kept although the project has no
            // track 2, so these keys aren't matched against the tracks.
            root.setProperty ("shownAutomation", json (R"([{"key": 1, "param": "plugin", "plugin": 5}, {"key": 2, "param": "pan"}])"));
            // A marker may sit at 1000, the very end, but not at 1001 or at a text. A region
            // reaching past the end is dropped whole instead of being clamped, and loop mode 9
            // becomes 2.
            root.setProperty ("markers", json (R"({"markers": [{"position": 1000, "name": "end"}, {"position": 1001}, {"position": "x"}],
                                                   "regions": [{"range": [5, 1001]}, {"range": [7, 9], "name": "r", "isrc": "X"}],
                                                   "loop": {"range": [1, 2], "mode": 9}})"));
            // Of the four items only the first survives, with its confidence 7 clamped to 1. The
            // others are empty, end past 1000, or lack an end.
            root.setProperty ("annotations", json (R"([{"name": "w", "kind": "words", "source": 1,
                                                        "items": [[0, 10, "a", 7], [10, 10, "b", 1], [20, 1001, "c", 1], [30]]}])"));
            // Points are judged one by one: volume 20 is clamped to 12, while the text value and
            // the position 2000 are dropped. Slot 7 and parameter 65535 are the highest that pass
            // here; slot 8 and parameter 65536 cost the envelope its place.
            root.setProperty ("automation", json (R"([{"key": 0, "volume": [[0, 20], [5, "loud"], [2000, 0]], "pan": [],
                                                       "plugins": [{"slot": 7, "parameter": 65535, "points": [[0, 2]]},
                                                                   {"slot": 8, "parameter": 0, "points": [[0, 1]]},
                                                                   {"slot": 0, "parameter": 65536, "points": [[0, 1]]}]},
                                                      {"key": 5, "volume": [[0, 1]]}, {"key": -2, "volume": [[0, 1]]},
                                                      {"key": -1, "pan": [[0, 1]]}, {"key": 1, "volume": []}])"));
            // Chunk data is JUCE's own base-64 form, a byte count, a dot and the characters, so
            // "2.AB" gives two bytes. The count 99999999999 has to be refused before memory is set
            // aside for it. "long!" has five characters where an id has four.
            root.setProperty ("fileSettings", json (R"({"format": "AIFF file", "metadata": {"a": 1},
                                                        "otherChunks": [{"id": "good", "data": "2.AB"}, {"id": "long!", "data": "1.A"},
                                                                        {"id": "huge", "data": "99999999999.AB"}, {"id": "zero", "data": "nodot"}],
                                                        "otherChunksFormat": "AIFF"})"));
        });

        ASSERT_TRUE (result.contents.has_value()) << result.error;
        const auto& contents = *result.contents;
        const auto& state = contents.state;
        EXPECT_EQ (state.beatsPerBar, 32);
        EXPECT_EQ (state.firstBeat, L);
        EXPECT_EQ (state.tempo, 0.0);
        EXPECT_EQ (state.key, "C major");
        EXPECT_TRUE (state.channelNames.isEmpty());
        EXPECT_FALSE (state.crossfadeLink.has_value());
        EXPECT_EQ (contents.selection, juce::Range<juce::int64> (100, L));
        EXPECT_EQ (state.transcriptsRemoved, std::set<int> { 0 });

        EXPECT_EQ (contents.mix.at (0).gain, 16.0f);
        EXPECT_EQ (contents.mix.at (0).pan, -1.0f);
        EXPECT_EQ (contents.mix.at (1).gain, 1.0f);
        EXPECT_TRUE (contents.mix.at (1).muted);
        // A map comparison, so an extra entry would fail as well.
        EXPECT_EQ (contents.shownAutomation, (std::map<int, AutomationParam> { { 1, volumeParam }, { 2, panParam } }));

        ASSERT_EQ (state.markers.markers.size(), 1u);
        EXPECT_EQ (state.markers.markers[0].position, L);
        // The file gives no such value for the marker, so this is the default.
        EXPECT_TRUE (state.markers.markers[0].anchored);
        ASSERT_EQ (state.markers.regions.size(), 1u);
        EXPECT_EQ (state.markers.regions[0].isrc, "X");
        ASSERT_TRUE (state.markers.loop.has_value());
        EXPECT_EQ (state.markers.loop->mode, 2);

        ASSERT_EQ (state.annotations.lanes.size(), 1u);
        EXPECT_EQ (state.annotations.lanes[0].kind, AnnotationLane::Kind::transcript);
        EXPECT_EQ (state.annotations.lanes[0].source, 1);
        ASSERT_EQ (state.annotations.lanes[0].items.size(), 1u);
        EXPECT_EQ (state.annotations.lanes[0].items[0].confidence, 1.0f);

        // Key 0 keeps its clamped volume and the slot 7 envelope; key 5 names no track and
        // channel 1 does not exist in mono audio; an entry without points is not kept.
        const auto& automation = state.automation.bySource;
        // Keys 0 and -1 remain.
        EXPECT_EQ (automation.size(), 2u);
        ASSERT_EQ (automation.count (0), 1u);
        EXPECT_EQ (automation.at (0).volume.points, (std::vector<Breakpoint> { { 0, 12.0f } }));
        ASSERT_EQ (automation.at (0).plugins.size(), 1u);
        // The map key combines slot and parameter, so both have to survive loading for this to
        // match.
        EXPECT_EQ (automation.at (0).plugins.begin()->first, insertParam (7, 65535));
        EXPECT_EQ (automation.at (0).plugins.begin()->second.points[0].value, 1.0f);
        EXPECT_EQ (automation.count (-1), 1u);

        const auto& settings = contents.fileSettings;
        EXPECT_EQ (settings.format, "AIFF file");
        // Neither bit depth nor quality is in the file; 24 and -1 are what stands in for them.
        EXPECT_EQ (settings.bitDepth, 24);
        EXPECT_EQ (settings.quality, -1);
        EXPECT_EQ (settings.metadata["A"], "1");
        ASSERT_EQ (settings.otherChunks.size(), 1u);
        EXPECT_EQ (settings.otherChunks[0].id, "good");
        EXPECT_EQ (settings.otherChunks[0].data.getSize(), 2u);
        EXPECT_EQ (settings.otherChunksFormat, "AIFF");
    }

    TEST_F (ReaderFixture, SilentSegmentsAndSelectionsOfTheEdges)
    {
        auto result = loadChanged ([] (juce::DynamicObject& root)
        {
            // 100 silent frames and 900 of the source make 1000, the track's length. Any other sum
            // would be refused as a track that doesn't match.
            root.setProperty ("audio", json (R"({"channels": 1, "rate": 48000, "segments": [[0, 0, 100], [1, 0, 900]]})"));
            setTrackAudio (root, R"({"channels": 1, "rate": 48000, "segments": [[0, 0, 1000]]})");
            // Start and end are reversed. The expected result is an empty selection at 0, not the
            // two values swapped.
            root.setProperty ("selection", json ("[100, 50]"));
        });

        ASSERT_TRUE (result.contents.has_value()) << result.error;
        const auto& audio = result.contents->state.audio;
        // Fatal, since the lines below index the first segment.
        ASSERT_EQ (audio.getNumSegments(), 2);
        EXPECT_TRUE (audio.getSegments()[0].isSilence());
        EXPECT_EQ (audio.getSegments()[0].length, 100);
        EXPECT_EQ (result.contents->selection, juce::Range<juce::int64>());
        // A track of nothing but silence is valid and keeps its one segment.
        EXPECT_EQ (result.contents->state.tracks[0].audio.getNumSegments(), 1);
    }
}
