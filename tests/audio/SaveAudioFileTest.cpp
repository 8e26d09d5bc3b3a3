/*
 * Saves document states through AudioFileIO and reads the results back, with its own readers or
 * with libsndfile, to check samples, markers, metadata and kept chunks. SaveFixture gives each
 * test its own temporary folder, so the hidden files found there show whether a save has left
 * something beside its target. The tests of refused, cancelled and failed saves put old text in
 * the target first and expect to find it afterwards. The FileMetadata tests call the static
 * conversions directly, without a file.
 */
#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "TestSupport.h"

#include "audio/FlacFormat.h"

#include <sndfile.h>

using namespace varn;

namespace
{
    struct SaveFixture : ::testing::Test
    {
        // The folder is declared first, so it is destroyed last, after the scratch space inside
        // it.
        test::TempFolder temp;
        AudioFileIO io;
        ScratchSpace scratch { temp.file ("scratch") };

        std::unique_ptr<Document> openFile (const juce::File& file)
        {
            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            // EXPECT is used because ASSERT returns without a value and so doesn't compile in a
            // function that returns one. A failed open is noted here and the null pointer goes
            // back to the test.
            EXPECT_NE (document, nullptr) << error;
            return document;
        }

        bool saveAs (const DocumentState& state, const juce::String& format, const juce::File& file, int bits = 24)
        {
            FileSettings settings;
            settings.format = format;
            settings.bitDepth = bits;
            juce::String error;
            const bool ok = io.save (state, settings, file, {}, error);
            // Tests that expect a refusal call io.save themselves, because a false result here
            // counts as a failure.
            EXPECT_TRUE (ok) << error;
            return ok;
        }

        juce::StringArray hiddenFiles() const
        {
            juce::StringArray names;

            // The pattern picks names that start with a dot, in the top folder and not below it.
            // Files set aside by a save are named that way, so this list shows them without the
            // visible targets.
            for (const auto& f : temp.get().findChildFiles (juce::File::findFiles, false, ".*"))
                names.add (f.getFileName());

            return names;
        }
    };

    /** Positions, names and the loop, without the ids a reader hands out afresh. */
    juce::String describe (const MarkerList& list)
    {
        // Markers come first, then regions, then the loop, one line for each, so two lists can be
        // compared as one string and a duplicated or lost entry shows up in the message.
        juce::StringArray lines;
        for (const auto& m : list.markers)
            lines.add (juce::String (m.position) + " " + m.name);
        for (const auto& r : list.regions)
            lines.add (juce::String (r.range.getStart()) + "-" + juce::String (r.range.getEnd()) + " " + r.name);
        if (list.loop)
            lines.add ("loop " + juce::String (list.loop->range.getStart()) + "-" + juce::String (list.loop->range.getEnd())
                       + " " + juce::String (list.loop->mode));
        return lines.joinIntoString ("\n");
    }

    MarkerList someMarkers()
    {
        MarkerList m;
        m.addMarker (100, "one", true);
        m.addMarker (2000, "two", true);
        m.addRegion ({ 3000, 7800 }, "verse");
        // Ranges leave out their end, so the last sample of this loop is 1999. The loop runs
        // backward because the formats differ there: WAV brings the mode back, while AIFF returns
        // a forward loop.
        m.loop = Loop { { 1000, 2000 }, Loop::backward };
        return m;
    }
}

TEST_F (SaveFixture, SavingOverAFileReadInPlaceKeepsTheOldAudioReadable)
{
    const auto file = temp.file ("song.wav");
    const auto original = test::noise24 (2, 6000, 1);
    ASSERT_TRUE (test::writeFile (file, original, 48000.0, 24));

    auto first = openFile (file);
    // Two documents read the same file, so saving over it must keep the old audio for both.
    auto second = openFile (file);
    ASSERT_NE (second, nullptr);
    // This state is taken before the save and is read after it, when the path already leads to the
    // new audio.
    const auto before = first->getState();

    DocumentState edited (test::listOf (test::noise24 (2, 6000, 2), 48000.0), MarkerList());
    ASSERT_TRUE (saveAs (edited, "WAV file", file));

    EXPECT_TRUE (test::sameAudio (test::readFile (file), test::readState (edited)));
    EXPECT_TRUE (test::sameAudio (test::readState (*before), original));
    EXPECT_TRUE (test::sameAudio (test::readState (*second->getState()), original));
    // The path has new contents, but the workspace must follow the file that was set aside and so
    // see no change.
    EXPECT_FALSE (before->audio.getWorkspaces().front()->hasFileChanged());
    // One file set aside serves both readers; a second copy would be wasted space.
    ASSERT_EQ (hiddenFiles().size(), 1);
    EXPECT_TRUE (hiddenFiles()[0].startsWith (".song.wav.varn-original-"));

    first.reset();
    second.reset();
    juce::ignoreUnused (before);
}

TEST_F (SaveFixture, SetAsideFileGoesWithTheLastReader)
{
    const auto file = temp.file ("song.wav");
    ASSERT_TRUE (test::writeFile (file, test::noise24 (1, 1000), 48000.0, 16));
    {
        // The document lives in this inner scope, so its hold on the old audio ends at the closing
        // brace. The set-aside file must be there before that and gone after it.
        auto document = openFile (file);
        DocumentState edited (test::listOf (test::noise24 (1, 500, 3), 48000.0), MarkerList());
        ASSERT_TRUE (saveAs (edited, "WAV file", file, 16));
        EXPECT_EQ (hiddenFiles().size(), 1);
    }
    EXPECT_TRUE (hiddenFiles().isEmpty());
}

TEST_F (SaveFixture, IntegerSamplesAreRoundedAndHeldWithoutDither)
{
    juce::AudioBuffer<float> audio (1, 5);
    const float values[] = { 1.0f, -1.0f, 0.5f, 2.0f, -0.25f };
    std::copy (std::begin (values), std::end (values), audio.getWritePointer (0));
    const auto file = temp.file ("edge.wav");
    ASSERT_TRUE (saveAs (DocumentState (test::listOf (audio, 44100.0), MarkerList()), "WAV file", file, 16));

    std::unique_ptr<juce::AudioFormatReader> reader (io.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    int samples[5] = {};
    int* channels[] = { samples };
    ASSERT_TRUE (reader->read (channels, 1, 0, 5, false));
    // Values are scaled by 32768 and held within the 16-bit range: 1.0 would give 32768 and
    // becomes 32767, as does 2.0, while 0.5 gives 16384 and -0.25 gives -8192.
    const int expected[] = { 32767, -32768, 16384, 32767, -8192 };

    // The reader returns integer samples in the top bits of 32, so a 16-bit value is found by
    // shifting right by 16.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (samples[i] >> 16, expected[i]) << i;
}

TEST_F (SaveFixture, IntegerSamplesAreRoundedHalfToEvenAtEveryDepth)
{
    // Halfway values of every depth, the clip edges, infinities, NaN and signed zeros, then
    // noise, each against lrint of the scaled value held within the depth (the conversion
    // runs four samples at a time, so every case sits at each place of a group of four).
    std::vector<float> values;
    for (const int bits : { 8, 16, 24 })
    {
        // One step at this depth, 2^-15 for 16 bits. A value of k steps scales back to exactly k,
        // so 0.5 has to round to 0, and 1.5 and 2.5 both to 2.
        const auto lsb = std::ldexp (1.0f, 1 - bits);
        for (const float k : { 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 1000.5f })
            values.push_back (k * lsb);
        values.push_back (1.0f - lsb);
        // Halfway between the highest code and full scale: at 16 bits it scales to 32767.5, which
        // rounds to 32768 and must be held at 32767.
        values.push_back (1.0f - 0.5f * lsb);
    }
    for (const float v : { 1.0f, -1.0f, 1.5f, -1.5f, 0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        values.push_back (v);
    const auto cases = values.size();
    for (size_t shift = 1; shift < 4; ++shift)
        for (size_t i = 0; i < cases; ++i)
            values.push_back (values[i]);
    values.insert (values.begin() + (std::ptrdiff_t) cases, { 0.1f, 0.2f, 0.3f }); // shifts the later copies
    juce::Random random (3);
    // The noise reaches 1.1 either way, so part of it lies beyond full scale and is clipped.
    for (int i = 0; i < 1001; ++i)
        values.push_back (random.nextFloat() * 2.2f - 1.1f);

    juce::AudioBuffer<float> audio (1, (int) values.size());
    std::copy (values.begin(), values.end(), audio.getWritePointer (0));
    const DocumentState state (test::listOf (audio, 44100.0), MarkerList());

    for (const int bits : { 8, 16, 24 }) // 32 bits is float
    {
        SCOPED_TRACE (bits);
        const auto file = temp.file ("depth" + juce::String (bits) + ".wav");
        ASSERT_TRUE (saveAs (state, "WAV file", file, bits));
        std::unique_ptr<juce::AudioFormatReader> reader (io.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        std::vector<int> samples (values.size());
        int* channels[] = { samples.data() };
        ASSERT_TRUE (reader->read (channels, 1, 0, (int) values.size(), false));

        const double scale = std::ldexp (1.0, bits - 1);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const double v = (double) values[i] * scale;
            // NaN is the one value unequal to itself. It is sorted out first because lrint gives
            // no defined result for it, and silence is expected. Infinities are brought to the
            // limits by jlimit. lrint follows the current rounding mode, by default half to even.
            const auto expected = v != v ? 0 : std::lrint (juce::jlimit (-scale, scale - 1.0, v));
            // The expected code is moved to the top bits, as the reader returns it: at 24 bits a
            // value of 2.5 steps rounds to 2 and reads back as 2 * 256 = 512. Multiplying in 64
            // bits avoids shifting a negative number.
            ASSERT_EQ (samples[i], (int) (expected * ((juce::int64) 1 << (32 - bits)))) << i << ": " << values[i];
        }
    }
}

TEST_F (SaveFixture, RefusedFormatsAndCancelsLeaveTheTargetAlone)
{
    const auto file = temp.file ("keep.flac");
    // This text stands in for an earlier file, and finding it at the end shows that neither the
    // refusals nor the cancel touched the target.
    file.replaceWithText ("old");
    DocumentState state (test::listOf (test::noise24 (2, 200000), 48000.0), MarkerList());
    FileSettings settings;
    juce::String error;

    // The format has to be given by its full name, "WAV file"; the short form is refused.
    settings.format = "WAV";
    EXPECT_FALSE (io.save (state, settings, file, {}, error));
    EXPECT_EQ (error, "Varn can't save files in the format \"WAV\".");

    settings.format = "FLAC file";
    settings.bitDepth = 8;
    EXPECT_FALSE (io.save (state, settings, file, {}, error));
    EXPECT_EQ (error, "Varn couldn't write a 8-bit FLAC file with 2 channels.");

    settings.bitDepth = 16;
    // The last refusal left its message here, so it is cleared first. A cancel returns false with
    // no message, which is how a caller tells it from a failure.
    error.clear();
    // The progress callback cancels by returning false, here once a fifth of the work is done.
    EXPECT_FALSE (io.save (state, settings, file, [] (double p) { return p < 0.2; }, error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_TRUE (hiddenFiles().isEmpty());

    // A folder that is not there is named as missing, not as a lack of permission.
    const auto nowhere = temp.file ("gone").getChildFile ("take.wav");
    settings.format = "WAV file";
    EXPECT_FALSE (io.save (state, settings, nowhere, {}, error));
    EXPECT_EQ (error, "Varn couldn't save \"take.wav\": the folder \"" + nowhere.getParentDirectory().getFullPathName()
                          + "\" doesn't exist.");
}

TEST_F (SaveFixture, DiskFullIsReportedAndNothingIsReplaced)
{
    const auto file = temp.file ("full.wav");
    file.replaceWithText ("old");
    DocumentState state (test::listOf (test::noise24 (2, 100000), 48000.0), MarkerList());
    // The limit is set after the old text is written and ends with this scope. Even at one byte a
    // sample, 2 * 100000 samples are far above 20000 bytes, so the write has to fail partway.
    test::ScopedFileSizeLimit limit (20000);

    // Where the limit can't be set the save would succeed, so there is nothing to test.
    if (! limit.isActive())
        GTEST_SKIP();

    FileSettings settings;
    juce::String error;
    EXPECT_FALSE (io.save (state, settings, file, {}, error));
    EXPECT_EQ (error, "A disk error occurred while saving. The disk may be full.");
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_TRUE (hiddenFiles().isEmpty());
}

TEST_F (SaveFixture, MarkersRegionsAndLoopRoundTripThroughWav)
{
    const auto file = temp.file ("marked.wav");
    DocumentState state (test::listOf (test::noise24 (1, 10000), 48000.0), someMarkers());
    state.tempo = 120.5;
    state.beatsPerBar = 3;
    ASSERT_TRUE (saveAs (state, "WAV file", file));

    auto document = openFile (file);
    // The state is held in a local, so the reference to its markers below stays valid however
    // getState hands it out.
    const auto markersState = document->getState();
    const auto& markers = markersState->markers;
    ASSERT_EQ (markers.markers.size(), 2u);
    EXPECT_EQ (markers.markers[0].position, 100);
    EXPECT_EQ (markers.markers[1].name, "two");
    ASSERT_EQ (markers.regions.size(), 1u);
    EXPECT_EQ (markers.regions[0].range, juce::Range<juce::int64> (3000, 7800));
    EXPECT_EQ (markers.regions[0].name, "verse");
    ASSERT_TRUE (markers.loop.has_value());
    EXPECT_EQ (markers.loop->range, juce::Range<juce::int64> (1000, 2000));
    EXPECT_EQ (markers.loop->mode, Loop::backward);
    EXPECT_NEAR (document->getState()->tempo, 120.5, 1e-3);
    EXPECT_EQ (document->getState()->beatsPerBar, 3);

    juce::StringPairArray pairs;
    test::readFile (file, nullptr, &pairs);
    EXPECT_EQ (pairs["Loop0Start"], "1000");
    // In WAV metadata the loop's end is its last sample, so the range 1000 to 2000 is written with
    // 1999.
    EXPECT_EQ (pairs["Loop0End"], "1999");
    // The two markers come before the region's start in the cue list, so the region refers to the
    // third cue.
    EXPECT_EQ (pairs["CueRegion0Identifier"], "3");
}

// FLAC keeps them as chapters of its Vorbis comments, to the frame, with the tags it was read with.
TEST_F (SaveFixture, MarkersRegionsAndLoopRoundTripThroughFlac)
{
    const auto first = temp.file ("first.flac");
    auto marked = someMarkers();
    marked.loop->mode = Loop::forward;   // the comments name no other kind of loop
    // The position is one frame short of a second, about 0.99998 s. A time rounded to milliseconds
    // would come back as 44100. The name holds an equals sign, which parts key from value in a
    // Vorbis comment, and a letter outside ASCII.
    marked.addMarker (44099, juce::CharPointer_UTF8 ("caf\xc3\xa9 = one; two"), true);
    DocumentState state (test::listOf (test::noise24 (2, 90000), 44100.0), marked);
    ASSERT_TRUE (saveAs (state, "FLAC file", first, 16));

    auto document = openFile (first);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (describe (document->getState()->markers), describe (state.markers));

    // Saved again from what was read, with a tag of its own: the tag stays, the markers stay.
    const auto second = temp.file ("second.flac");
    // The copy carries the metadata that was read with the first file, while the markers are
    // passed in the state. If old chapters were written next to the new ones, the description
    // below would have extra lines.
    auto settings = document->fileSettings;
    settings.metadata.set (juce::String (FlacFormat::commentPrefix) + "TITLE", "Take 3");
    juce::String error;
    ASSERT_TRUE (io.save (*document->getState(), settings, second, {}, error)) << error;
    auto again = openFile (second);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (describe (again->getState()->markers), describe (state.markers));
    EXPECT_EQ (again->fileSettings.metadata[juce::String (FlacFormat::commentPrefix) + "TITLE"], "Take 3");
    EXPECT_EQ (test::readFile (second).getNumSamples(), 90000);
}

TEST_F (SaveFixture, AiffWritesRegionsAsTwoMarkersAndItsOwnLoop)
{
    // At 32 bits the file is AIFF-C of float samples, with the same markers and loop, and read
    // back sample for sample by libsndfile as by us.
    for (const int bits : { 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto audio = test::noise24 (2, 10000);
        const auto file = temp.file ("marked" + juce::String (bits) + ".aiff");
        ASSERT_TRUE (saveAs (DocumentState (test::listOf (audio, 48000.0), someMarkers()), "AIFF file", file, bits));

        auto document = openFile (file);
        ASSERT_NE (document, nullptr);
        EXPECT_EQ (document->fileSettings.bitDepth, bits);
        EXPECT_TRUE (test::sameAudio (test::readState (*document->getState()), audio));
        const auto markersState = document->getState();
        const auto& markers = markersState->markers;
        // The two markers at 100 and 2000 are joined by the region's start at 3000 and its end at
        // 7800. The region can't be put together again on reading, so its end comes back as a
        // marker with " [end]" after the name.
        ASSERT_EQ (markers.markers.size(), 4u);
        EXPECT_EQ (markers.markers[2].position, 3000);
        EXPECT_EQ (markers.markers[3].position, 7800);
        EXPECT_EQ (markers.markers[3].name, "verse [end]");
        EXPECT_TRUE (markers.regions.empty());
        ASSERT_TRUE (markers.loop.has_value());
        EXPECT_EQ (markers.loop->range, juce::Range<juce::int64> (1000, 2000));
        EXPECT_EQ (markers.loop->mode, Loop::forward);   // AIFF has no backward loops

        SF_INFO info {};
        auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (sf, nullptr) << sf_strerror (nullptr);
        EXPECT_EQ (info.format, bits == 32 ? (SF_FORMAT_AIFF | SF_FORMAT_FLOAT) : (SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
        EXPECT_EQ (info.frames, 10000);
        // libsndfile delivers interleaved frames, so frame f of channel c is at 2 * f + c, and the
        // buffer needs two floats a frame.
        std::vector<float> frames ((size_t) info.frames * 2);
        EXPECT_EQ (sf_readf_float (sf, frames.data(), info.frames), info.frames);
        sf_close (sf);
        EXPECT_EQ (frames[2 * 1234 + 1], audio.getSample (1, 1234));
        EXPECT_EQ (frames[2 * 9999], audio.getSample (0, 9999));
    }
}

TEST (FileMetadata, MarkersFromPairs)
{
    auto pairsOf = [] (std::initializer_list<std::pair<const char*, const char*>> list)
    {
        juce::StringPairArray pairs;

        for (const auto& [k, v] : list)
            pairs.set (k, v);

        return pairs;
    };

    {
        const auto m = AudioFileIO::markersFromMetadata (pairsOf ({ { "NumCuePoints", "3" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "10" },
                                                                    { "Cue1Identifier", "2" }, { "Cue1Offset", "20" }, { "Cue2Identifier", "3" },
                                                                    { "Cue2Offset", "30" }, { "NumCueRegions", "2" }, { "CueRegion0Identifier", "2" },
                                                                    { "CueRegion0SampleLength", "4800" }, { "CueRegion0Text", "r" },
                                                                    { "CueRegion1Identifier", "3" }, { "CueRegion1SampleLength", "0" } }));
        // Region 0 refers to cue 2, so it starts at 20 and ends at 20 + 4800 = 4820, and that cue
        // is no longer a marker. Region 1 has length 0 and makes no region, so its cue 3 stays a
        // marker beside cue 1.
        EXPECT_EQ (m.markers.size(), 2u);
        ASSERT_EQ (m.regions.size(), 1u);
        EXPECT_EQ (m.regions[0].range, juce::Range<juce::int64> (20, 4820));
        EXPECT_EQ (m.regions[0].name, "r");
    }

    // A loop that starts before the file gives no loop at all, rather than one moved to 0.
    EXPECT_FALSE (AudioFileIO::markersFromMetadata (pairsOf ({ { "NumSampleLoops", "1" }, { "Loop0Start", "-1" }, { "Loop0End", "5" } })).loop);
    // The stored end 9 is the loop's last sample, so the range ends at 10.
    EXPECT_EQ (AudioFileIO::markersFromMetadata (pairsOf ({ { "NumSampleLoops", "1" }, { "Loop0Start", "5" }, { "Loop0End", "9" },
                                                            { "Loop0Type", "1" } })).loop,
               (Loop { { 5, 10 }, Loop::alternating }));

    // An AIFF loop whose start lies after its end gives no loop; both cues become markers.
    const auto aiff = AudioFileIO::markersFromMetadata (pairsOf ({ { "MetaDataSource", "AIFF" }, { "NumCuePoints", "2" },
                                                                   { "Cue0Identifier", "1" }, { "Cue0Offset", "50" },
                                                                   { "Cue1Identifier", "2" }, { "Cue1Offset", "10" },
                                                                   { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "2" } }));
    EXPECT_FALSE (aiff.loop);
    EXPECT_EQ (aiff.markers.size(), 2u);

    juce::StringPairArray written;
    MarkerList emptyLoop;
    emptyLoop.loop = Loop { { 5, 5 }, Loop::forward };
    // A loop without length must leave the metadata empty, with no loop count written either.
    AudioFileIO::markersToMetadata (emptyLoop, written, true, false);
    EXPECT_EQ (written.size(), 0);
}

TEST_F (SaveFixture, KeptChunksGoBackOnlyIntoTheirOwnContainer)
{
    const auto file = temp.file ("cart.wav");
    ASSERT_TRUE (test::writeFile (file, test::noise24 (1, 1000), 48000.0, 16));
    // The size is odd on purpose: RIFF pads such chunks to an even length, and the data must come
    // back as 301 bytes without the pad byte.
    juce::MemoryBlock cart (301);
    juce::Random (3).fillBitsRandomly (cart.getData(), cart.getSize());
    ASSERT_TRUE (AudioFileIO::appendChunks (file, { { "cart", cart }, { "junk", cart } }, "WAVE"));

    auto document = openFile (file);
    const auto& settings = document->fileSettings;
    // Two chunks were added, but "junk" is not worth keeping and is left out, so one remains.
    ASSERT_EQ (settings.otherChunks.size(), 1u);
    EXPECT_EQ (settings.otherChunks[0].data, cart);
    EXPECT_EQ (settings.otherChunksFormat, "WAVE");

    const auto wav = temp.file ("again.wav"), flac = temp.file ("again.flac");
    juce::String error;
    ASSERT_TRUE (io.save (*document->getState(), settings, wav, {}, error)) << error;
    // settings refers to the document's own, so the format is changed in a copy.
    auto flacSettings = settings;
    flacSettings.format = "FLAC file";
    ASSERT_TRUE (io.save (*document->getState(), flacSettings, flac, {}, error)) << error;

    juce::String container;
    // The second argument receives the container's name. The WAV file has its chunk again, while
    // the FLAC file must have none, since the chunk came from a WAVE container.
    EXPECT_EQ (AudioFileIO::readOtherChunks (wav, container).size(), 1u);
    EXPECT_TRUE (AudioFileIO::readOtherChunks (flac, container).empty());
    EXPECT_TRUE (test::sameAudio (test::readFile (wav), test::readFile (file)));
}

TEST (FileMetadata, ChannelNamesFromIXML)
{
    auto xml = [] (const char* tracks) { return juce::String ("<BWFXML><TRACK_LIST>") + tracks + "</TRACK_LIST></BWFXML>"; };

    // Without an index the tracks name the channels in order, and spaces around a name are
    // dropped.
    EXPECT_EQ (AudioFileIO::channelNamesFromIXML (xml ("<TRACK><NAME>Boom</NAME></TRACK><TRACK><NAME> Lav </NAME></TRACK>"), 2),
               (juce::StringArray { "Boom", "Lav" }));
    // The interleave index counts from 1, so "B" names the second channel. Index 5 lies beyond the
    // four channels and is ignored, and channels without a name get an empty string.
    EXPECT_EQ (AudioFileIO::channelNamesFromIXML (xml ("<TRACK><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>B</NAME></TRACK>"
                                                       "<TRACK><INTERLEAVE_INDEX>5</INTERLEAVE_INDEX><NAME>X</NAME></TRACK>"), 4),
               (juce::StringArray { "", "B", "", "" }));
    // When no track has a name the result is an empty list, not two empty names. Text that isn't
    // XML gives the same.
    EXPECT_TRUE (AudioFileIO::channelNamesFromIXML (xml ("<TRACK><NAME></NAME></TRACK>"), 2).isEmpty());
    EXPECT_TRUE (AudioFileIO::channelNamesFromIXML ("<not xml", 2).isEmpty());
}
