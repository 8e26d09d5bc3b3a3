// Files as other programs read and write them: what ffmpeg, sox, oggenc and libsndfile make of
// ours, and what we make of theirs.

#include "AudioFileTestSupport.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include "document/Project.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

namespace varn
{
    namespace
    {
        // A fixed path, so a sox installed elsewhere counts as absent and the tests that need it
        // are skipped.
        const juce::File sox ("/usr/bin/sox");

        // An empty optional and an empty text mean different things here: the first is a run that
        // gave no result, the second a tool that had nothing to say. Callers for whom silence is
        // success must tell the two apart.
        std::optional<juce::String> run (const juce::StringArray& command)
        {
            return ToolProcess::runToEnd (command, 30000, ToolProcess::Capture::outputAndErrors);
        }

        /** Raw 32-bit float samples, interleaved, as another program wrote them. */
        std::vector<float> readRawFloats (const juce::File& file)
        {
            // A file that does not exist leaves the block empty and so gives an empty vector,
            // which callers have to rule out before they compare. The bytes are copied as they
            // stand, so the file must be in the machine's own byte order.
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            std::vector<float> samples (data.getSize() / sizeof (float));
            std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
            return samples;
        }

        // Reports a failure with EXPECT, since ASSERT cannot be used in a function that returns a
        // value. The document can therefore be null, and each caller asserts that it is not before
        // using it.
        std::unique_ptr<Document> openFile (AudioFileIO& io, ScratchSpace& scratch, const juce::File& file)
        {
            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            EXPECT_NE (document, nullptr) << file.getFileName() << ": " << error;
            return document;
        }

        /** The largest difference between a document's audio and interleaved samples of the
            same length; infinite when the lengths differ. */
        float largestDifference (const DocumentState& state, const std::vector<float>& interleaved)
        {
            const auto audio = test::readState (state);
            const int channels = audio.getNumChannels();

            // Only the total is compared, so 100 stereo frames and 200 mono ones would both pass
            // as 200 samples. Infinity is above every tolerance the callers allow.
            if ((size_t) audio.getNumSamples() * (size_t) channels != interleaved.size())
                return INFINITY;

            float largest = 0.0f;

            // Frame i of channel c is at i * channels + c: in stereo, frame 3 of the right channel
            // is sample 7.
            for (int i = 0; i < audio.getNumSamples(); ++i)
                for (int c = 0; c < channels; ++c)
                    largest = std::max (largest, std::abs (audio.getSample (c, i) - interleaved[(size_t) (i * channels + c)]));

            return largest;
        }
    }

    //==============================================================================
    TEST (Interop, FloatWavFilesCarryWhatTheFormatAsksForNonPcmData)
    {
        if (! sox.existsAsFile() || ! juce::File ("/usr/bin/sndfile-info").existsAsFile())
            GTEST_SKIP() << "sox or sndfile-info is missing (scripts/setup installs them)";

        test::TempFolder temp;
        AudioFileIO io;
        const auto mono = test::noise24 (1, 30001, 3);
        const auto surround = test::noise24 (6, 7000, 4);

        // Returns the file even when saving fails, as EXPECT does not stop the test, so that it
        // can be called inside the initialiser of the cases below.
        const auto saved = [&] (const juce::AudioBuffer<float>& audio, const juce::StringArray& names, const juce::File& file)
        {
            auto state = test::stateOf (audio);
            state->channelNames = names;
            FileSettings settings;
            settings.format = "WAV file";
            settings.bitDepth = 32;
            juce::String error;
            EXPECT_TRUE (io.save (*state, settings, file, {}, error)) << error;
            return file;
        };

        // A project keeps its audio in WAV files of its own, written by Project::save and not by
        // io.save, so they are put to the same checks.
        const auto project = temp.file ("P.varn");
        Project::Contents contents;
        contents.state.audio = test::listOf (mono, 48000.0);
        juce::String error;
        ASSERT_TRUE (Project::save (project, contents, {}, error, false)) << error;
        // Exactly one file is expected, because the cases below take element 0 as the mono audio.
        const auto projectAudio = Project::getAudioFolder (project).findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (projectAudio.size(), 1);

        // sox warns about the extensible header that every float file of more than two
        // channels has (libsndfile's own too), so only the plain ones are put to it.
        struct Case { juce::File file; const juce::AudioBuffer<float>& audio; bool askSox; };
        // Each case refers to its audio without copying it, so mono and surround must outlive this
        // array.
        const Case cases[] = {
            { saved (mono, {}, temp.file ("mono.wav")), mono, true },
            { saved (surround, { "L", "R", "C", "LFE", "Ls", "Rs" }, temp.file ("surround.wav")), surround, false },
            { projectAudio[0], mono, true },
        };

        for (const auto& c : cases)
        {
            const auto name = c.file.getFileName();
            const auto info = run ({ "/usr/bin/sndfile-info", c.file.getFullPathName() }).value_or ("");
            // WAV data that is not PCM needs a fact chunk. Its 4 bytes are one 32-bit frame count,
            // which the next line compares with the audio's length.
            ASSERT_TRUE (info.contains ("fact : 4")) << name << "\n" << info;
            EXPECT_TRUE (info.contains ("frames  : " + juce::String (c.audio.getNumSamples()))) << name << "\n" << info;

            // Complaints in sndfile-info's log are known only by their wording, so each line is
            // searched for the forms they take.
            for (const auto& line : juce::StringArray::fromLines (info))
                EXPECT_FALSE (line.startsWith ("*") || line.containsIgnoreCase ("warning") || line.containsIgnoreCase ("should"))
                    << name << ": " << line;

            if (c.askSox)
            {
                // With -n as the output sox reads the file and writes none, so any text it prints
                // is a complaint. The substitute text keeps a run without a result from passing as
                // a quiet one.
                EXPECT_EQ (run ({ sox.getFullPathName(), c.file.getFullPathName(), "-n" }).value_or ("(sox did not run)"), "") << name;
            }

            EXPECT_TRUE (test::sameAudio (test::readFile (c.file), c.audio)) << name;
        }
    }

    TEST (Interop, CuePointsStoreTheirSamplePositionWhereOtherReadersLook)
    {
        test::TempFolder temp;
        AudioFileIO io;
        MarkerList markers;
        markers.addMarker (100, "one", true);
        markers.addMarker (2000, "two", true);
        // A region is stored as a cue point at its start, which is why 3000 is the third position
        // expected below. Its end is not among the cue points.
        markers.addRegion ({ 3000, 7800 }, "verse");
        const auto file = temp.file ("marked.wav");
        FileSettings settings;
        settings.format = "WAV file";
        juce::String error;
        ASSERT_TRUE (io.save (DocumentState (test::listOf (test::noise24 (1, 10000), 48000.0), markers), settings, file, {}, error))
            << error;

        // Zeroed because libsndfile wants the format field to be 0 when it opens a file for
        // reading.
        SF_INFO info {};
        auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (sndfile, nullptr) << sf_strerror (nullptr);
        SF_CUES cues {};
        const bool found = sf_command (sndfile, SFC_GET_CUE, &cues, sizeof (cues)) == SF_TRUE;
        // Closed before the assertion, which would leave the test and the file open if no cue
        // points were found.
        sf_close (sndfile);
        ASSERT_TRUE (found);

        const juce::uint32 expected[] = { 100, 2000, 3000 };
        ASSERT_EQ (cues.cue_count, 3u);

        for (juce::uint32 i = 0; i < cues.cue_count; ++i)
        {
            EXPECT_EQ (cues.cue_points[i].sample_offset, expected[i]) << i;
            // A cue point states its place in two fields. They must agree, so that a reader finds
            // the marker whichever one it looks at.
            EXPECT_EQ (cues.cue_points[i].position, cues.cue_points[i].sample_offset) << i;
        }

        // And we read them back where they were.
        ScratchSpace scratch (temp.file ("scratch"));
        const auto document = openFile (io, scratch, file);
        ASSERT_NE (document, nullptr);
        // Held in a variable for as long as read refers to the markers inside it.
        const auto readState = document->getState();
        const auto& read = readState->markers;
        // The region's cue point must come back as a region only, so there are two markers and not
        // three.
        ASSERT_EQ (read.markers.size(), 2u);
        EXPECT_EQ (read.markers[1].position, 2000);
        ASSERT_EQ (read.regions.size(), 1u);
        EXPECT_EQ (read.regions[0].range, juce::Range<juce::int64> (3000, 7800));
    }

    // A WAV that grows past 4 GB becomes RF64 with the frame count in its ds64 chunk and the
    // stereo channel mask in its fmt chunk. The samples go nowhere: only the header is kept.
    TEST (Interop, Rf64FilesCarryTheirFrameCountAndChannelMask)
    {
        // Takes more than 4 GB without storing it: every write succeeds and is counted, but only
        // bytes that fall in the first 4096 are kept.
        struct HeaderOnly final : juce::OutputStream
        {
            juce::MemoryBlock header { 4096, true };
            juce::int64 position = 0, length = 0;

            void flush() override {}
            juce::int64 getPosition() override          { return position; }
            // Moving back has to work, so that a header rewritten at the start once the size is
            // known replaces the one kept there.
            bool setPosition (juce::int64 p) override   { position = p; return true; }

            bool write (const void* data, size_t n) override
            {
                // A write may straddle the end of the kept part: 100 bytes at position 4090 store
                // 6 and drop 94.
                for (size_t i = 0; i < n && position + (juce::int64) i < (juce::int64) header.getSize(); ++i)
                    header[(size_t) position + i] = static_cast<const char*> (data)[i];
                // Moves on by the whole write and not just by the bytes kept, or the writer would
                // see a stream that stops growing.
                position += (juce::int64) n;
                length = std::max (length, position);
                return true;
            }
        };

        AudioFileIO io;
        auto* wav = io.findFormatForFileExtension (".wav");
        ASSERT_NE (wav, nullptr);
        auto* stream = new HeaderOnly();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav->createWriterFor (stream, 48000.0, 2u, 16, {}, 0));
        ASSERT_NE (writer, nullptr);

        constexpr int block = 1 << 20;
        // 1025 whole blocks, so the loop below writes exactly this many frames.
        constexpr juce::int64 frames = ((juce::int64) 1 << 30) + block;   // 4 GB and 4 MB of 16-bit stereo
        std::vector<int> silence (block);
        // Both channels share one block of silence. The null pointer ends the list, as JUCE's
        // writers expect.
        const int* channels[] = { silence.data(), silence.data(), nullptr };

        for (juce::int64 done = 0; done < frames; done += block)
            ASSERT_TRUE (writer->write (channels, block));

        // A flush writes the header as closing would; the writer owns the stream, so the header
        // is copied before it goes.
        ASSERT_TRUE (writer->flush());
        const auto header = stream->header;
        writer.reset();

        const auto* h = static_cast<const juce::uint8*> (header.getData());
        ASSERT_EQ (std::memcmp (h, "RF64", 4), 0);
        ASSERT_EQ (std::memcmp (h + 12, "ds64", 4), 0);
        // The ds64 chunk starts at 12. After its 8-byte head come the RIFF size at 20, the data
        // size at 28 and the frame count at 36, each 64 bits wide; a 32-bit table length at 44
        // then brings the fmt chunk to 48.
        EXPECT_EQ ((juce::int64) juce::ByteOrder::littleEndianInt64 (h + 36), frames);
        ASSERT_EQ (std::memcmp (h + 48, "fmt ", 4), 0);
        // The fmt chunk's contents start at 56, and in the extensible form the channel mask is 20
        // bytes into them. 0x3 is front left and front right.
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (h + 76), 0x3u);
    }

    // The sampler chunk that a WAV with a loop carries: its sizes agree for libsndfile, and the
    // loop is where its reader finds it. Markers alone make no sampler chunk.
    TEST (Interop, SavedMarkersAndLoopsGiveLibsndfileNothingToComplainAbout)
    {
        if (! juce::File ("/usr/bin/sndfile-info").existsAsFile())
            GTEST_SKIP() << "sndfile-info is missing (scripts/setup installs it)";

        test::TempFolder temp;
        AudioFileIO io;
        MarkerList markersOnly;
        markersOnly.addMarker (100, "one", true);
        // A copy with the same marker, so the loop is the only difference and the sampler chunk
        // can be put down to it.
        auto withLoop = markersOnly;
        withLoop.loop = Loop { { 2000, 6000 }, Loop::forward };

        // Six files in all: each sample size once with the loop and once without.
        for (auto bits : { 16, 24, 32 })
            for (const auto* markers : { &markersOnly, &withLoop })
            {
                const bool looped = markers->loop.has_value();
                const auto file = temp.file (juce::String (bits) + (looped ? "-loop.wav" : "-marker.wav"));
                SCOPED_TRACE (file.getFileName().toStdString());
                FileSettings settings;
                settings.format = "WAV file";
                settings.bitDepth = bits;
                juce::String error;
                ASSERT_TRUE (io.save (DocumentState (test::listOf (test::noise24 (1, 10000), 48000.0), *markers),
                                      settings, file, {}, error)) << error;

                const auto info = run ({ "/usr/bin/sndfile-info", file.getFullPathName() }).value_or ("");
                ASSERT_EQ (info.contains ("smpl :"), looped) << info;
                for (const auto& line : juce::StringArray::fromLines (info))
                    EXPECT_FALSE (line.startsWith ("*") || line.containsIgnoreCase ("warning") || line.containsIgnoreCase ("should"))
                        << line;

                SF_INFO sfInfo {};
                auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &sfInfo);
                ASSERT_NE (sndfile, nullptr) << sf_strerror (nullptr);
                SF_INSTRUMENT instrument {};
                const bool found = sf_command (sndfile, SFC_GET_INSTRUMENT, &instrument, sizeof (instrument)) == SF_TRUE;
                sf_close (sndfile);
                // Checked in both directions: an instrument must be found with a loop and must not
                // be found without one.
                ASSERT_EQ (found, looped);

                if (looped)
                {
                    ASSERT_EQ (instrument.loop_count, 1);
                    EXPECT_EQ (instrument.loops[0].start, 2000u);
                    // The same number as in withLoop, because juce::Range also leaves its end out:
                    // frame 5999 is the last one in the loop.
                    EXPECT_EQ (instrument.loops[0].end, 6000u);   // libsndfile's end is one past the last frame
                }
            }
    }

    //==============================================================================
    TEST (Interop, OgaAndAifcOpenNativelyAsSoxDecodesThem)
    {
        const juce::File oggenc ("/usr/bin/oggenc");

        if (! sox.existsAsFile() || ! oggenc.existsAsFile())
            GTEST_SKIP() << "sox or oggenc is missing (scripts/setup installs them)";

        test::TempFolder temp;
        const auto wav = temp.file ("tone.wav");
        auto noise = test::noise24 (2, 22050, 5);
        noise.applyGain (0.25f);     // so that the lossy copy stays within full scale
        ASSERT_TRUE (test::writeFile (wav, noise, 44100.0, 16));

        const auto oga = temp.file ("tone.oga");
        const auto aifc = temp.file ("tone.aifc");
        ASSERT_TRUE (run ({ oggenc.getFullPathName(), "-Q", "-o", oga.getFullPathName(), wav.getFullPathName() }).has_value());
        ASSERT_TRUE (run ({ sox.getFullPathName(), wav.getFullPathName(), aifc.getFullPathName() }).has_value());
        // A result from run does not say that the tool succeeded, so the files themselves are
        // looked for.
        ASSERT_TRUE (oga.existsAsFile() && aifc.existsAsFile());

        // sox decodes Vorbis to 16 bits, so that is how near the two readings can come.
        struct Case { juce::File file; const char* type; float tolerance; };
        // The Vorbis tolerance is one 16-bit step with a little added for float rounding. The AIFC
        // holds the WAV's 16-bit samples without loss, so there no difference is allowed.
        const Case cases[] = { { oga, "ogg", 1.0f / 32768.0f + 1.0e-6f }, { aifc, "aifc", 0.0f } };

        for (const auto& c : cases)
        {
            const auto name = c.file.getFileName();
            const auto raw = temp.file (name + ".f32");
            // The input type is given outright, so that sox does not have to work it out from the
            // extension.
            run ({ sox.getFullPathName(), "-t", c.type, c.file.getFullPathName(), "-t", "f32", raw.getFullPathName() });
            const auto reference = readRawFloats (raw);
            ASSERT_FALSE (reference.empty()) << name;

            AudioFileIO io;   // without FFmpeg
            ScratchSpace scratch (temp.file ("scratch"));
            const auto document = openFile (io, scratch, c.file);
            ASSERT_NE (document, nullptr);
            EXPECT_LE (largestDifference (*document->getState(), reference), c.tolerance) << name;
            // Opening a format is not enough: its extension must also be in the wildcard. The
            // extension comes with its dot, which substring (1) takes off.
            EXPECT_TRUE (io.getReadableWildcard().contains ("*." + c.file.getFileExtension().substring (1))) << name;
        }
    }

    //==============================================================================
    // What the native readers cannot decode opens through libsndfile when there is no FFmpeg,
    // sample for sample as sox reads it; a recording whose sizes were never written opens whole
    // and says so.
    TEST (Interop, SoundFilesTheNativeReadersRefuseOpenWithoutFFmpegAsSoxReadsThem)
    {
        if (! sox.existsAsFile())
            GTEST_SKIP() << "sox is missing (scripts/setup installs it)";

        test::TempFolder temp;
        const auto wav = temp.file ("tone.wav");
        auto noise = test::noise24 (2, 22050, 7);
        noise.applyGain (0.5f);
        ASSERT_TRUE (test::writeFile (wav, noise, 44100.0, 16));

        // The WAV a recorder leaves when it dies before writing its RIFF and data sizes.
        const auto unfinished = temp.file ("unfinished.wav");
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (wav.loadFileAsData (bytes));
            auto* b = static_cast<char*> (bytes.getData());
            // Bytes 4 to 7 hold the RIFF size, which a recorder fills in last.
            std::memset (b + 4, 0, 4);
            const char id[] = "data";
            // The search leaves out the terminating zero that the array also holds. The data
            // chunk's size follows its four-letter name, hence the + 4 when it is cleared below.
            const auto data = std::search (b, b + bytes.getSize(), id, id + 4) - b;
            ASSERT_GT (data, 0);
            std::memset (b + data + 4, 0, 4);
            ASSERT_TRUE (unfinished.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        struct Case { const char* name; juce::StringArray encoding; bool notes; };
        const Case cases[] = {
            { "f64.wav", { "-e", "floating-point", "-b", "64" }, false },
            { "ulaw.wav", { "-e", "u-law" }, false },
            { "alaw.wav", { "-e", "a-law" }, false },
            { "tone.w64", {}, false },
            { "tone.caf", {}, false },
            { "unfinished.wav", {}, true },
        };

        for (const auto& c : cases)
        {
            const auto file = temp.file (c.name);

            // The unfinished file was made above and must not be replaced by a sound one from sox.
            if (! file.existsAsFile())
            {
                // In a sox command the options apply to the file named after them, so the encoding
                // goes between the input and the output.
                juce::StringArray command { sox.getFullPathName(), wav.getFullPathName() };
                command.addArray (c.encoding);
                command.add (file.getFullPathName());
                run (command);
            }

            ASSERT_TRUE (file.existsAsFile()) << c.name;
            const auto raw = temp.file (juce::String (c.name) + ".f32");
            // For the unfinished file the reference comes from the intact WAV. Only the size
            // fields differ, so every one of its samples is expected back.
            run ({ sox.getFullPathName(), (c.notes ? wav : file).getFullPathName(), "-t", "f32", raw.getFullPathName() });
            const auto reference = readRawFloats (raw);
            // Checks the reference before anything is compared with it: 22,050 stereo frames are
            // 44,100 samples.
            ASSERT_EQ (reference.size(), 2u * 22050u) << c.name;

            AudioFileIO io;   // without FFmpeg
            ScratchSpace scratch (temp.file ("scratch"));
            juce::String error;
            const auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << c.name << ": " << error;
            EXPECT_EQ (largestDifference (*document->getState(), reference), 0.0f) << c.name;
            // The error text is also used when opening succeeds: here it carries the note about
            // the unfinished recording, and it must not carry that note for the other files.
            EXPECT_EQ (error.contains ("never finished"), c.notes) << c.name << ": " << error;
            EXPECT_TRUE (io.getReadableWildcard().contains ("*." + file.getFileExtension().substring (1))) << c.name;
        }
    }

    TEST (Interop, Mp3OpensWithFFmpegsLengthAndAlignment)
    {
        // FFmpeg makes the MP3s and the reference, so it is needed even for the pass that opens
        // them without it.
        VARN_NEEDS_FFMPEG();
        test::TempFolder temp;
        ScratchSpace scratch (temp.file ("scratch"));

        // A click at frame 10,000 of quiet noise, so that every sample's place is checked.
        struct Case { const char* name; double rate; int channels; juce::StringArray encoding; };
        const Case cases[] = {
            { "cbr.mp3", 48000.0, 1, { "-b:a", "192k" } },
            { "vbr.mp3", 44100.0, 2, { "-q:a", "2" } },
        };

        for (const auto& c : cases)
        {
            auto audio = test::noise24 (c.channels, 48000);
            // The noise is turned far down so that the click at 0.9 stays the loudest sample after
            // lossy coding.
            audio.applyGain (0.01f);

            for (int ch = 0; ch < c.channels; ++ch)
                audio.setSample (ch, 10000, 0.9f);

            const auto wav = temp.file (juce::String (c.name) + ".wav");
            const auto mp3 = temp.file (c.name);
            const auto decoded = temp.file (juce::String (c.name) + ".f32");
            ASSERT_TRUE (test::writeFile (wav, audio, c.rate, 16));

            juce::StringArray encode { "-i", wav.getFullPathName(), "-c:a", "libmp3lame" };
            encode.addArray (c.encoding);
            encode.add (mp3.getFullPathName());
            ASSERT_TRUE (test::runFFmpeg (encode)) << c.name;
            ASSERT_TRUE (test::runFFmpeg ({ "-i", mp3.getFullPathName(), "-f", "f32le", decoded.getFullPathName() })) << c.name;
            const auto reference = readRawFloats (decoded);

            // The same file is opened both ways and held to the same length, alignment and
            // samples, so what a user hears does not depend on having FFmpeg.
            for (const bool withFFmpeg : { false, true })
            {
                AudioFileIO io;
                io.setFFmpeg (withFFmpeg ? test::systemFFmpeg() : juce::File());
                const auto document = openFile (io, scratch, mp3);
                ASSERT_NE (document, nullptr);
                const auto state = document->getState();
                EXPECT_EQ (state->audio.getSampleRate(), c.rate);
                ASSERT_EQ (state->audio.getNumChannels(), c.channels);
                // The reference is interleaved, so frames are multiplied by channels: 48,000
                // stereo frames would be 96,000 samples.
                EXPECT_EQ (state->audio.getLength() * c.channels, (juce::int64) reference.size()) << c.name;

                const auto samples = test::readState (*state);
                const auto* first = samples.getReadPointer (0);
                // Finds the loudest sample of either sign, since decoding may change the click's
                // shape. An MP3 encoder adds samples at the front; a reader that kept them would
                // put the click later than frame 10,000.
                const auto click = std::max_element (first, first + samples.getNumSamples(),
                                                     [] (float a, float b) { return std::abs (a) < std::abs (b); }) - first;
                EXPECT_NEAR ((double) click, 10000.0, 1.0) << c.name;

                // Two decoders of one stream agree closely once they are aligned.
                EXPECT_LT (largestDifference (*state, reference), 1.0e-3f) << c.name;
            }
        }
    }

    TEST (Interop, Mp3ReaderSeeksToTheSamplesItDecodesInTurn)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder temp;
        const auto mp3 = temp.file ("tone.mp3");
        // Two seconds at 48,000 Hz, long enough for the 5000 samples read from 70,000 on.
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=f=440:r=48000:d=2", "-c:a", "libmp3lame", mp3.getFullPathName() }));

        AudioFileIO io;
        std::unique_ptr<juce::AudioFormatReader> reader (io.createReaderFor (mp3));
        ASSERT_NE (reader, nullptr);
        const int length = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> whole (1, length), part (1, 5000);
        ASSERT_TRUE (reader->read (&whole, 0, length, 0, true, true));

        // The full read leaves the reader at the end, so the first three starts are jumps back and
        // the last is a jump forward to the final 5000 samples.
        for (int start : { 70000, 1234, 0, length - 5000 })
        {
            ASSERT_TRUE (reader->read (&part, 0, 5000, start, true, true)) << start;
            // After a seek the decoder's filter bank starts afresh: the same samples, to rounding.
            float worst = 0.0f;

            for (int i = 0; i < 5000; ++i)
                worst = std::max (worst, std::abs (part.getSample (0, i) - whole.getSample (0, start + i)));

            EXPECT_LT (worst, 1.0e-6f) << start;
        }

        // Past the end reads silence.
        part.clear();
        reader->read (&part, 0, 5000, length - 100, true, true);
        // The read starts 100 samples before the end, so only indices 0 to 99 hold sound and the
        // other 4900 must be zero.
        EXPECT_EQ (part.getMagnitude (0, 100, 4900), 0.0f);
    }
}
