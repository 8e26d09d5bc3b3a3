/*
 * Checks saving and reopening audio through external encoders, with real FFmpeg where its output
 * matters and small shell scripts where the tool's behaviour must be controlled. A save first
 * writes a WAV, lets the tool encode it into a hidden sibling of the target, and ends with the
 * result under the target's name. The progress callback runs through both stages, and returning
 * false from it cancels the save. The failure tests therefore check three things together: the old
 * target's content, the absence of the sibling, and that no child process is left. Which tool
 * serves a format is decided by the AudioFileIO's current FFmpeg and afconvert settings, so each
 * test sets these before it asks for formats or saves.
 */
#include "audio/AudioFileIO.h"
#include "document/Document.h"

#include "AudioFileTestSupport.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn
{
    namespace
    {
        // Channel c carries 440 * (c + 1) Hz at half of full scale, so channel 0 is 440 Hz and
        // channel 1 is 880 Hz. The channels differ, and nothing clips on the way through an
        // encoder.
        juce::AudioBuffer<float> sine (int channels, int frames, double rate = 48000.0)
        {
            juce::AudioBuffer<float> b (channels, frames);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (c + 1) * i / rate));

            return b;
        }

        // Marks the entries that carry an afconvert format, so one list comparison covers the
        // order of the formats and the tool that writes each.
        std::vector<juce::String> formatNames (const AudioFileIO& io)
        {
            std::vector<juce::String> names;

            for (const auto& f : io.getSaveFormats())
                names.push_back (f.name + (f.afconvertFormat.isNotEmpty() ? " (afconvert)" : ""));

            return names;
        }

        // A quality is an index into the format's list of qualities. With -1 the format's default
        // applies, for example 320 kbps for MP3.
        FileSettings settingsFor (const juce::String& format, int quality = -1)
        {
            FileSettings settings;
            settings.format = format;
            settings.quality = quality;
            return settings;
        }

        // Stands in for afconvert: records its arguments, then copies the input to the output,
        // so the test can look at the intermediate WAV through the target.
        const char* const copyingAfconvert =
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
            "sleep 0.3\n"
            "for last; do :; done\n"
            "eval input=\\${$(($# - 1))}\n"
            "cp \"$input\" \"$last\"";

        // Reads the arguments copyingAfconvert wrote beside itself, one per line. The file ends in
        // a newline, so the empty line after it is dropped; an empty argument would vanish the
        // same way, and an argument with a line break would count as two.
        juce::StringArray recorded (const juce::File& script)
        {
            auto lines = juce::StringArray::fromLines (script.getSiblingFile (script.getFileName() + ".args").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }
    }

    //==============================================================================
    TEST (SaveFormats, DebiansFFmpegOffersEveryExportFormatInOrder)
    {
        VARN_NEEDS_FFMPEG();
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        EXPECT_EQ (formatNames (io), (std::vector<juce::String> { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file",
                                                                 "MP3", "AAC", "Apple Lossless", "Opus",
                                                                 "Windows Media Audio", "AC-3" }));
        // The first four formats need no tool, so entry 4 must belong to export format 0 (MP3),
        // entry 5 to export format 1 (AAC), and so on. The addresses are compared, not the
        // contents: a save format has to point into FFmpeg's own table.
        for (size_t i = 4; i < io.getSaveFormats().size(); ++i)
            EXPECT_EQ (io.getSaveFormats()[i].ffmpegFormat, &FFmpeg::getExportFormats()[i - 4]);

        // With FFmpeg able to write AAC and Apple Lossless, afconvert adds nothing.
        test::TempFolder folder;
        io.setAfconvert (test::writeScript (folder.file ("afconvert"), "exit 0"));
        EXPECT_EQ (io.getSaveFormats().size(), 10u);
        EXPECT_TRUE (io.getReadableWildcard().contains ("*.mkv"));
        EXPECT_TRUE (io.getReadableWildcard().endsWith (";*.qt"));
    }

    TEST (SaveFormats, AfconvertOnlyWhenItExistsAndFFmpegCannotWriteTheFormat)
    {
        test::TempFolder folder;
        AudioFileIO io;
        // Whatever it is asked, this script prints an encoder list with just libmp3lame and ac3.
        // Of the export formats only MP3 and AC-3 may then be offered.
        io.setFFmpeg (test::writeScript (folder.file ("ffmpeg"), "printf ' A..... libmp3lame MP3\\n A..... ac3 AC-3\\n'"));
        io.setAfconvert (folder.file ("afconvert"));    // missing
        EXPECT_EQ (formatNames (io), (std::vector<juce::String> { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file",
                                                                 "MP3", "AC-3" }));

        io.setAfconvert (test::writeScript (folder.file ("afconvert"), "exit 0"));
        // The afconvert formats come after those FFmpeg can write, so the list is no longer in the
        // order of the export table.
        EXPECT_EQ (formatNames (io), (std::vector<juce::String> { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file",
                                                                 "MP3", "AC-3", "AAC (afconvert)", "Apple Lossless (afconvert)" }));
        const auto* aac = io.findSaveFormat ("AAC");
        ASSERT_NE (aac, nullptr);
        EXPECT_EQ (aac->afconvertFormat, "aac");
        EXPECT_EQ (aac->ffmpegFormat, nullptr);
        // Export format 1 is AAC. Both tools share its list of qualities, so a stored quality
        // index means the same whichever of them does the encoding.
        EXPECT_EQ (aac->qualities, FFmpeg::getExportFormats()[1].qualities);
        EXPECT_EQ (io.findSaveFormat ("Apple Lossless")->afconvertFormat, "alac");
    }

    TEST (SaveThroughTools, EncodingSiblingDropsOnlyTheLastExtension)
    {
        // The leading dot hides the sibling, and the real extension stays at the end. The inner
        // ".final" has to survive, or Take.final.m4a and Take.other.m4a would share one sibling.
        EXPECT_EQ (AudioFileIO::getEncodingFile (juce::File ("/music/Take.final.m4a"), ".m4a"),
                   juce::File ("/music/.Take.final.varn-saving.m4a"));
        EXPECT_EQ (AudioFileIO::getEncodingFile (juce::File ("/music/Song.mp3"), ".mp3"),
                   juce::File ("/music/.Song.varn-saving.mp3"));
    }

    //==============================================================================
    TEST (SaveThroughFFmpeg, EveryExportFormatWithItsCodecAndBitRate)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        const auto state = test::stateOf (sine (2, 24000));

        struct Case { const char* format; int quality; const char* codec; const char* bitRate; };
        // The quality is an index into the format's list, or -1 for the default. A null bit rate
        // leaves that check out.
        const Case cases[] = {
            { "MP3", -1, "mp3", "320000" },         // the table's default: 320 kbps
            { "AAC", 0, "aac", nullptr },
            { "Apple Lossless", -1, "alac", nullptr },
            { "Opus", -1, "opus", nullptr },
            { "Windows Media Audio", -1, "wmav2", "192000" },
            { "AC-3", 4, "ac3", "640000" },
        };
        for (const auto& c : cases)
        {
            const auto* format = io.findSaveFormat (c.format);
            ASSERT_NE (format, nullptr) << c.format;
            const auto target = folder.file ("Take.final" + format->extension);

            auto settings = settingsFor (c.format, c.quality);
            // This title must not reach the encoded file. The probe below asks for the format's
            // tags, so it would show up there.
            settings.metadata.set ("title", "The document's own");
            std::vector<double> reported;
            juce::String error;
            ASSERT_TRUE (io.save (*state, settings, target, [&] (double p) { reported.push_back (p); return true; }, error))
                << c.format << ": " << error;

            EXPECT_FALSE (AudioFileIO::getEncodingFile (target, format->extension).exists());
            ASSERT_FALSE (reported.empty());
            // The WAV and the encode share one progress scale, so the values may repeat but must
            // not fall when one stage hands over to the next.
            EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end())) << c.format;
            // A value above 0.4 shows that progress also came in during the encode and not just
            // while the WAV was written.
            EXPECT_TRUE (std::any_of (reported.begin(), reported.end(), [] (double p) { return p > 0.4; })) << c.format;

            const auto probed = test::runProbe ({ "-show_entries", "stream=codec_name,bit_rate,channels,sample_rate:format_tags",
                                                  "-of", "default=nw=1" }, target);
            EXPECT_TRUE (probed.contains ("codec_name=" + juce::String (c.codec))) << probed;
            EXPECT_TRUE (probed.contains ("channels=2")) << probed;
            EXPECT_FALSE (probed.contains ("The document's own")) << probed;
            if (c.bitRate != nullptr)
            {
                EXPECT_TRUE (probed.contains ("bit_rate=" + juce::String (c.bitRate))) << probed;
            }
            target.deleteFile();
        }
    }

    TEST (SaveThroughFFmpeg, CancelDuringTheEncodeLeavesNoProgramAndNoFile)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        // 1,440,000 frames per channel make the encode long enough to be still running when the
        // callback cancels it.
        const auto state = test::stateOf (sine (2, 48000 * 30));
        const auto target = folder.file ("Song.mp3");
        ASSERT_TRUE (target.replaceWithText ("the old file"));

        bool encodeReported = false;
        // Starts non-empty so that the check below proves the save cleared it: a cancel returns
        // false like a failure, but with no message.
        juce::String error = "something";
        // Goes on up to and including 0.4 and stops at the first value above it, which is when
        // FFmpeg is already at work.
        EXPECT_FALSE (io.save (*state, settingsFor ("MP3"), target, [&] (double p)
        {
            encodeReported = encodeReported || p > 0.4;
            return p <= 0.4;
        }, error));
        EXPECT_TRUE (encodeReported);
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (target.loadFileAsString(), "the old file");
        EXPECT_FALSE (AudioFileIO::getEncodingFile (target, ".mp3").exists());
        // The save must have ended FFmpeg and waited for it before returning; a process still
        // running would count here.
        EXPECT_EQ (test::countChildProcesses(), 0);

        // A cancel while the WAV is written starts no program at all.
        const auto before = folder.get().findChildFiles (juce::File::findFiles, false).size();
        // Stops at the first report of 0.1 or more, well before the encode.
        EXPECT_FALSE (io.save (*state, settingsFor ("MP3"), target, [] (double p) { return p < 0.1; }, error));
        EXPECT_TRUE (error.isEmpty());
        // The search doesn't leave out hidden files, so a forgotten encoding sibling would raise
        // the count. The old Song.mp3 is part of both counts.
        EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false).size(), before);
    }

    TEST (SaveThroughFFmpeg, ChangingTheProgramDuringASaveLeavesTheSaveItsOwn)
    {
        test::TempFolder folder;
        AudioFileIO io;
        // Answers the query for encoders at once, recognised by its second argument. For an encode
        // the empty loop leaves the last argument, the output path, in "last"; the half second of
        // sleep gives the test time to change the program meanwhile.
        io.setFFmpeg (test::writeScript (folder.file ("ffmpeg"),
            "if [ \"$2\" = \"-encoders\" ]; then printf ' A..... libmp3lame MP3\\n'; exit 0; fi\n"
            "for last; do :; done\nsleep 0.5\necho encoded > \"$last\""));
        const auto state = test::stateOf (sine (1, 4800));
        const auto target = folder.file ("Song.mp3");

        bool saved = false;
        juce::String error;
        // The thread writes saved and error, and the test reads them only after join(), so they
        // need no lock.
        std::thread job ([&] { saved = io.save (*state, settingsFor ("MP3"), target, {}, error); });
        // 100 ms is meant to fall inside the script's 500 ms of sleep. The format then disappears
        // from the list while the save that uses it is still running, and that save must finish
        // with the program it began with.
        juce::Thread::sleep (100);
        io.setFFmpeg ({});
        EXPECT_EQ (io.findSaveFormat ("MP3"), nullptr);
        job.join();

        EXPECT_TRUE (saved) << error;
        EXPECT_EQ (target.loadFileAsString().trim(), "encoded");
    }

    //==============================================================================
    // An MP3 keeps markers and regions as ID3 chapters, named, with their ends, and reads them back.
    TEST (SaveThroughFFmpeg, Mp3KeepsMarkersAndRegionsAsChapters)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        ASSERT_NE (io.findSaveFormat ("MP3"), nullptr);
        EXPECT_TRUE (io.findSaveFormat ("MP3")->writesMarkers);
        EXPECT_FALSE (io.findSaveFormat ("MP3")->writesLoop);
        EXPECT_TRUE (io.findSaveFormat ("AAC")->writesMarkers);
        EXPECT_FALSE (io.findSaveFormat ("AAC")->writesRegions);
        EXPECT_FALSE (io.findSaveFormat ("AAC")->writesLoop);

        // Takes a copy of the state, since the markers are added to it before the save.
        auto state = *test::stateOf (sine (2, 48000 * 3));
        // The name holds "=" and ";", which have a meaning in FFmpeg's metadata text, and a
        // two-byte UTF-8 character, so missing escaping or a wrong encoding would change what is
        // read back.
        state.markers.addMarker (24000, juce::CharPointer_UTF8 ("Verse = one; caf\xc3\xa9"), true);
        state.markers.addMarker (100000, "Bridge", true);
        // The region lies between the two markers. Chapters are one list in the file, so reading
        // must sort them apart again: those with a length become regions, the others markers.
        state.markers.addRegion ({ 48000, 96000 }, "Chorus");
        const auto target = folder.file ("marked.mp3");
        juce::String error;
        ASSERT_TRUE (io.save (state, settingsFor ("MP3"), target, {}, error)) << error;

        ScratchSpace scratch;
        auto document = io.open (target, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;
        const auto readState = document->getState();
        const auto& read = readState->markers;
        // 1152 frames are 24 ms at 48 kHz. Chapter times are whole milliseconds, 48 frames each,
        // so an exact match can't be expected for every position.
        const juce::int64 frame = 1152;   // within one MP3 frame
        ASSERT_EQ (read.markers.size(), 2u);
        EXPECT_EQ (read.markers[0].name, juce::String (juce::CharPointer_UTF8 ("Verse = one; caf\xc3\xa9")));
        EXPECT_NEAR ((double) read.markers[0].position, 24000.0, (double) frame);
        EXPECT_EQ (read.markers[1].name, "Bridge");
        EXPECT_NEAR ((double) read.markers[1].position, 100000.0, (double) frame);
        ASSERT_EQ (read.regions.size(), 1u);
        EXPECT_EQ (read.regions[0].name, "Chorus");
        EXPECT_NEAR ((double) read.regions[0].range.getStart(), 48000.0, (double) frame);
        EXPECT_NEAR ((double) read.regions[0].range.getEnd(), 96000.0, (double) frame);

        // Without markers nothing extra goes into the file.
        auto plain = state;
        // Only the markers are cleared; audio and settings stay the same, so chapters found after
        // reopening could come from nothing else.
        plain.markers = {};
        const auto bare = folder.file ("bare.mp3");
        ASSERT_TRUE (io.save (plain, settingsFor ("MP3"), bare, {}, error)) << error;
        auto reopened = io.open (bare, scratch, {}, error);
        ASSERT_NE (reopened, nullptr) << error;
        EXPECT_TRUE (reopened->getState()->markers.markers.empty());
        EXPECT_TRUE (reopened->getState()->markers.regions.empty());
    }

    // The tag reader stays inside what the tag declares and the file holds: a damaged tag in
    // front of a real MP3 stream gives what fits of it and the whole audio.
    TEST (SaveThroughFFmpeg, Id3ChaptersOfDamagedTagsReadNothingOrWhatFits)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto wav = folder.file ("plain.wav"), plain = folder.file ("plain.mp3");
        ASSERT_TRUE (test::writeFile (wav, sine (1, 48000), 48000.0, 16));
        // Written without a Xing frame and without an ID3v2 tag, so the stream starts directly
        // with audio and the only tag a reader can meet is the one put in front below.
        ASSERT_TRUE (test::runFFmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-write_xing", "0",
                                        "-id3v2_version", "0", plain.getFullPathName() }));
        juce::MemoryBlock stream;
        ASSERT_TRUE (plain.loadFileAsData (stream));

        // Builds the ten-byte ID3v2 header and appends the frames. The size leaves out the header
        // and is stored in four bytes of seven bits each: the 28 bytes of a chap() give 0, 0, 0,
        // 28, while 200 would give 0, 0, 1, 72.
        auto tagOf = [] (std::vector<juce::uint8> frames, int version = 4)
        {
            const auto size = (juce::uint32) frames.size();
            std::vector<juce::uint8> tag { 'I', 'D', '3', (juce::uint8) version, 0, 0,
                                           (juce::uint8) ((size >> 21) & 0x7f), (juce::uint8) ((size >> 14) & 0x7f),
                                           (juce::uint8) ((size >> 7) & 0x7f), (juce::uint8) (size & 0x7f) };
            tag.insert (tag.end(), frames.begin(), frames.end());
            return tag;
        };
        // A CHAP frame "c" from 500 ms to 500 ms (a marker) whose declared size is given.
        auto chap = [] (juce::uint8 declared)
        {
            // Ten bytes of frame header, then 18 bytes of body: the id "c" with its zero, start
            // and end as 0x01f4 = 500 ms, and two byte offsets of all ones, which means they
            // aren't used. A declared size of 18 is thus exact, 0x7f (127) runs past the tag, and
            // 4 leaves two bytes where the times and offsets need 16.
            return std::vector<juce::uint8> { 'C', 'H', 'A', 'P', 0, 0, 0, declared, 0, 0, 'c', 0,
                                              0, 0, 0x01, 0xf4, 0, 0, 0x01, 0xf4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
        };
        // "markers" is the number expected after opening. The audio must be readable in each case,
        // whatever the tag is like.
        struct Case { const char* what; std::vector<juce::uint8> bytes; size_t markers; };
        const Case cases[] = {
            { "a whole marker", tagOf (chap (18)), 1 },
            { "a frame longer than the tag", tagOf (chap (0x7f)), 0 },
            { "a frame too short for its times", tagOf (chap (4)), 0 },
            { "an older version", tagOf (chap (18), 2), 0 },
            { "only a header", tagOf ({}), 0 },
            { "no tag", {}, 0 },
        };
        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;

        for (const auto& c : cases)
        {
            const auto file = folder.file ("tagged.mp3");
            juce::MemoryBlock bytes (c.bytes.data(), c.bytes.size());
            bytes.append (stream.getData(), stream.getSize());
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << c.what << ": " << error;
            // 2304 frames are two MP3 frames of 1152, room for the encoder's delay and padding.
            EXPECT_NEAR ((double) document->getState()->audio.getLength(), 48000.0, 2304.0) << c.what;   // no Xing frame: not gapless
            const auto markersState = document->getState();
            const auto& markers = markersState->markers;
            EXPECT_EQ (markers.markers.size(), c.markers) << c.what;

            // A wrong count is already reported above; this keeps the test from reading an element
            // that isn't there.
            if (c.markers == 1 && markers.markers.size() == 1)
            {
                // 500 ms at 48 kHz is exactly 24000 frames. The chapter has no title inside it, so
                // its id "c" becomes the name.
                EXPECT_EQ (markers.markers[0].position, 24000);
                EXPECT_EQ (markers.markers[0].name, "c");
            }
        }
    }

    //==============================================================================
    TEST (SaveThroughAfconvert, ArgumentsBitRateAndIntermediateWav)
    {
        test::TempFolder folder;
        AudioFileIO io;
        const auto script = test::writeScript (folder.file ("afconvert"), copyingAfconvert);
        io.setAfconvert (script);
        const auto state = test::stateOf (sine (2, 4800));
        const auto target = folder.file ("Take.final.m4a");
        // Spelled out instead of asking getEncodingFile, so the argument is checked against a
        // fixed name.
        const auto sibling = folder.file (".Take.final.varn-saving.m4a").getFullPathName();

        struct Case { const char* format; int quality; juce::StringArray options; int bits; bool floating; };
        // Quality 99 is outside the list and gives the same 256000 as the default -1, while index
        // 0 gives 128000. Apple Lossless has no bit rate, and its WAV holds 24-bit integers where
        // the one for AAC holds 32-bit floats.
        const Case cases[] = {
            { "AAC", -1, { "-f", "m4af", "-d", "aac", "-b", "256000" }, 32, true },
            { "AAC", 99, { "-f", "m4af", "-d", "aac", "-b", "256000" }, 32, true },
            { "AAC", 0, { "-f", "m4af", "-d", "aac", "-b", "128000" }, 32, true },
            { "Apple Lossless", -1, { "-f", "m4af", "-d", "alac" }, 24, false },
        };
        for (const auto& c : cases)
        {
            std::vector<double> reported;
            juce::String error;
            ASSERT_TRUE (io.save (*state, settingsFor (c.format, c.quality), target,
                                  [&] (double p) { reported.push_back (p); return true; }, error)) << error;

            auto arguments = recorded (script);
            // The options come first, then the input and the output: 6 + 2 arguments for AAC, 4 +
            // 2 for Apple Lossless. Asserted because the lines below index from the end.
            ASSERT_EQ (arguments.size(), c.options.size() + 2);
            EXPECT_EQ (arguments[arguments.size() - 1], sibling);
            EXPECT_TRUE (arguments[arguments.size() - 2].endsWith (".wav"));
            EXPECT_FALSE (juce::File (arguments[arguments.size() - 2]).exists());   // the temporary WAV is gone
            arguments.removeRange (arguments.size() - 2, 2);
            EXPECT_EQ (arguments, c.options) << c.format << " " << c.quality;

            // The fake copied the intermediate WAV into the target.
            juce::WavAudioFormat wav;
            // The reader takes over the released stream, and with true the stream is also deleted
            // when no reader can be made.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
            EXPECT_EQ (reader->usesFloatingPointData, c.floating);

            // From the end of the WAV to the end of afconvert the progress holds at 0.75.
            const auto first = std::find (reported.begin(), reported.end(), 0.75);
            ASSERT_NE (first, reported.end());
            // The script sleeps for 0.3 s, so a second 0.75 shows that the callback is still
            // called while afconvert runs. Without those calls a cancel couldn't get through.
            // Comparing for equality works because 0.75 has an exact binary value.
            EXPECT_GE (std::count (first, reported.end(), 0.75), 2);
            EXPECT_TRUE (std::all_of (first, reported.end(), [] (double p) { return p == 0.75; }));
        }
    }

    TEST (SaveThroughAfconvert, FailuresAndCancelLeaveTheTargetAsItWas)
    {
        test::TempFolder folder;
        AudioFileIO io;
        const auto state = test::stateOf (sine (1, 4800));
        const auto target = folder.file ("Song.m4a");
        const auto sibling = AudioFileIO::getEncodingFile (target, ".m4a");

        struct Case { const char* body; const char* expected; bool cancel; };
        // The first script leaves a partial output and fails; its error output is quoted with the
        // spaces trimmed. The second reports success but writes no file, which still counts as a
        // failure, and its normal output isn't quoted. The third never ends by itself, so only the
        // cancel can stop it.
        const Case cases[] = {
            { "for last; do :; done\necho partial > \"$last\"\necho '  bad input file  ' >&2\nexit 3",
              "Varn couldn't encode the file as AAC: bad input file", false },
            { "echo ignored\nexit 0", "Varn couldn't encode the file as AAC: ", false },
            { "while :; do sleep 0.05; done", "", true },
        };
        for (const auto& c : cases)
        {
            io.setAfconvert (test::writeScript (folder.file ("afconvert"), c.body));
            ASSERT_TRUE (target.replaceWithText ("the old file"));

            int calls = 0;
            juce::String error = "something";
            const auto before = juce::Time::getMillisecondCounter();
            // Without cancel this is true throughout. With it, values below 0.75 pass, then the
            // first three calls from 0.75 on return true and the fourth returns false, so the
            // cancel comes while afconvert is running.
            EXPECT_FALSE (io.save (*state, settingsFor ("AAC"), target,
                                   [&] (double p) { return ! c.cancel || p < 0.75 || ++calls < 4; }, error));
            EXPECT_EQ (error, c.expected);
            // The endless script has to be stopped promptly. The subtraction is unsigned, so it
            // stays right even if the millisecond counter wraps in between.
            EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u);
            EXPECT_EQ (target.loadFileAsString(), "the old file");
            EXPECT_FALSE (sibling.exists());
            EXPECT_EQ (test::countChildProcesses(), 0);
        }

        const auto notRunnable = folder.file ("not-a-program");
        // A plain text file exists, so the format can be chosen, but it can't be started as a
        // program. That has a message of its own, apart from the one for an encode that ran and
        // failed.
        notRunnable.replaceWithText ("text");
        io.setAfconvert (notRunnable);
        juce::String error;
        EXPECT_FALSE (io.save (*state, settingsFor ("Apple Lossless"), target, {}, error));
        EXPECT_EQ (error, "Varn couldn't run afconvert, which encodes Apple Lossless.");
        // The text is still the one written in the last round of the loop.
        EXPECT_EQ (target.loadFileAsString(), "the old file");
    }
}
