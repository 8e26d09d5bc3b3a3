/*
 * Checks that a movie's sound opens as an editable document and that saving puts new sound beside
 * an untouched picture. FFmpeg makes one clip for the whole suite, and the tests share it and its
 * temporary folder, so a test must give its own files other names and leave the clip unchanged.
 * Some tests call Movie directly to see what it extracts; others go through AudioFileIO, which
 * turns the same clip into a Document and writes it back. Saved files are then judged from
 * outside: stream lists from a probe, an MD5 of the picture's packets, and the track headers.
 */
#include "platform/Movie.h"
#include "platform/MovieTrackHeaders.h"

#include "audio/AudioFileIO.h"

#include "AudioTestSupport.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A one-second movie: a test picture, then three sound tracks: stereo at 48000 Hz
            (enabled), mono at 44100 Hz in English (not enabled) and 0.8 s of mono at 48000 Hz. */
        class MovieTest : public ::testing::Test
        {
        protected:
            // GoogleTest calls this once, before the suite's first test, so the clip is encoded a
            // single time.
            static void SetUpTestSuite()
            {
                // Without FFmpeg, folder stays null and made stays false; the teardown's delete of
                // a null pointer does nothing.
                if (! test::systemFFmpeg().existsAsFile())
                    return;

                folder = new test::TempFolder();
                movie = folder->file ("Clip.mov");
                // Input 0 is the picture and inputs 1 to 3 are the tones, mapped in that order, so
                // a:0, a:1 and a:2 below mean the 440, 660 and 880 Hz sounds. The dispositions are
                // spelled out so that only the first sound is the default one, whatever FFmpeg
                // would choose by itself.
                made = test::runFFmpeg ({ "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10",
                                          "-f", "lavfi", "-i", "sine=f=440:r=48000:d=1",
                                          "-f", "lavfi", "-i", "sine=f=660:r=44100:d=1",
                                          "-f", "lavfi", "-i", "sine=f=880:r=48000:d=0.8",
                                          "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                                          "-c:v", "mpeg4", "-c:a", "aac", "-ac:a:0", "2",
                                          "-metadata:s:a:1", "language=eng",
                                          "-disposition:a:0", "default", "-disposition:a:1", "0", "-disposition:a:2", "0",
                                          movie.getFullPathName() });
            }

            static void TearDownTestSuite()
            {
                delete folder;
                folder = nullptr;
            }

            // The FFmpeg check has to come before the assertion: on a machine without it, made is
            // false and each test would fail for the wrong reason. A fatal failure here keeps
            // GoogleTest from running the test's body.
            void SetUp() override
            {
                VARN_NEEDS_FFMPEG();
                ASSERT_TRUE (made);
                io.setFFmpeg (test::systemFFmpeg());
            }

            // Opens the shared clip through AudioFileIO. GoogleTest's ASSERT macros can't be used
            // in a function that returns a value, so a failure is only recorded here and the
            // caller must check for null before using the document.
            std::unique_ptr<Document> openMovie()
            {
                juce::String error;
                auto document = io.open (movie, scratch, {}, error);
                EXPECT_NE (document, nullptr) << error;
                return document;
            }

            // Hashes the first video stream's packets as they are stored, without decoding. Two
            // files agree only if the encoded picture is the same byte for byte, while a different
            // container or different sound doesn't matter. If the program gives no result, the
            // digest is empty.
            static juce::String videoDigest (const juce::File& file)
            {
                return ToolProcess::runToEnd ({ test::systemFFmpeg().getFullPathName(), "-v", "error", "-i", file.getFullPathName(),
                                                "-map", "0:v:0", "-c", "copy", "-f", "md5", "-" },
                                              30000, ToolProcess::Capture::outputOnly).value_or ("").trim();
            }

            /** One line per sound stream ("codec,rate,channels,default[,language]"), then the
                container's brand. */
            static juce::String soundStreams (const juce::File& file)
            {
                // The probe prints the fields in its own order, not in the order asked for here,
                // which is why the codec comes first in the expected lines: the English track of a
                // saved movie reads "aac,48000,1,0,eng".
                const auto text = test::runProbe ({ "-select_streams", "a", "-show_entries",
                                                    "stream=sample_rate,channels,codec_name:stream_tags=language"
                                                    ":stream_disposition=default:format_tags=major_brand",
                                                    "-of", "csv=p=0" }, file);
                // MP4 writes "und" where a track states no language.
                return juce::StringArray::fromLines (text.replace (",und", "")).joinIntoString (" | ");
            }

            // A pointer, so that the folder is made only where FFmpeg exists and goes when the
            // suite ends, not during static destruction.
            static test::TempFolder* folder;
            static juce::File movie;
            static bool made;

            // GoogleTest builds a new fixture object for every test, so these two start fresh each
            // time, unlike the static members above.
            ScratchSpace scratch;
            AudioFileIO io;
        };

        test::TempFolder* MovieTest::folder = nullptr;
        juce::File MovieTest::movie;
        bool MovieTest::made = false;
    }

    //==============================================================================
    TEST_F (MovieTest, AMovieNeedsAPictureASoundAndAMovieExtension)
    {
        const FFmpeg& ffmpeg = io.getFFmpeg();
        EXPECT_TRUE (Movie::isAvailable (ffmpeg));
        EXPECT_FALSE (Movie::isAvailable (FFmpeg()));
        EXPECT_EQ (Movie::extensions(), "mov;mp4;m4v;qt");
        EXPECT_TRUE (Movie::isMovie (ffmpeg, movie));

        // Both copies hold the same bytes as the clip, so only the name can change the answer: the
        // extension is compared without regard to case, and movie content under another extension
        // isn't enough.
        const auto upper = folder->file ("Upper.MOV");
        const auto otherExtension = folder->file ("Clip.mkv");
        ASSERT_TRUE (movie.copyFileTo (upper) && movie.copyFileTo (otherExtension));
        EXPECT_TRUE (Movie::isMovie (ffmpeg, upper));
        EXPECT_FALSE (Movie::isMovie (ffmpeg, otherExtension));
        EXPECT_FALSE (Movie::isMovie (ffmpeg, folder->file ("missing.mov")));

        // Sound alone in a movie container is no movie: it opens as audio.
        const auto soundOnly = folder->file ("Sound.mov");
        ASSERT_TRUE (test::runFFmpeg ({ "-i", movie.getFullPathName(), "-map", "0:a:0", "-c", "copy", soundOnly.getFullPathName() }));
        EXPECT_FALSE (Movie::isMovie (ffmpeg, soundOnly));
        juce::String error;
        const auto document = io.open (soundOnly, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;
        EXPECT_NE (document->fileSettings.format, "Video");
        EXPECT_TRUE (document->getState()->tracks.empty());

        // A picture turned a quarter reports its sides swapped.
        const auto turned = folder->file ("Turned.mov");
        // The packets are copied, so the stored frames are still 64 by 48; only the metadata asks
        // for a turn. Getting 48 by 64 below therefore needs getPicture to take the rotation into
        // account.
        ASSERT_TRUE (test::runFFmpeg ({ "-i", movie.getFullPathName(), "-map", "0", "-c", "copy",
                                        "-metadata:s:v:0", "rotate=90", turned.getFullPathName() }));
        struct Case { juce::File file; int width, height; };
        // The file without a picture is expected to report zero for width, height and frame rate.
        for (const auto& c : { Case { movie, 64, 48 }, Case { turned, 48, 64 }, Case { soundOnly, 0, 0 } })
        {
            const auto picture = Movie::getPicture (ffmpeg, c.file);
            EXPECT_EQ (picture.width, c.width) << c.file.getFileName();
            EXPECT_EQ (picture.height, c.height) << c.file.getFileName();
            EXPECT_NEAR (picture.frameRate, c.width > 0 ? 10.0 : 0.0, 0.01);
        }
    }

    TEST_F (MovieTest, SoundTracksOpenAsMainAudioAndTracks)
    {
        juce::String error;
        // Called directly to see the names, track details and extracted files before AudioFileIO
        // makes a document of them. Names count from 1 and add the language only where the track
        // states one.
        const auto opened = Movie::open (io.getFFmpeg(), movie, folder->get(), {}, error);
        ASSERT_TRUE (opened.has_value()) << error;
        EXPECT_EQ (opened->names, juce::StringArray ({ "Audio 1", "Audio 2 (eng)", "Audio 3" }));
        ASSERT_EQ (opened->tracks.size(), 3u);
        // FFmpeg puts every sound track of a movie into one alternate group.
        EXPECT_EQ (opened->tracks[0], (Movie::TrackInfo { "", true, 1 }));
        EXPECT_EQ (opened->tracks[1], (Movie::TrackInfo { "eng", false, 1 }));
        for (const auto& f : opened->files)
        {
            EXPECT_TRUE (f.getFileName().startsWith ("movie ") && f.hasFileExtension ("wav"));
            // Six characters for "movie " and 32 after them.
            EXPECT_EQ (f.getFileNameWithoutExtension().length(), 6 + 32);
            // These files went into the suite's folder and not into a scratch space, so the test
            // removes them itself.
            f.deleteFile();
        }

        const auto document = openMovie();
        ASSERT_NE (document, nullptr);
        const auto state = document->getState();
        const auto length = state->audio.getLength();
        EXPECT_EQ (state->audio.getSampleRate(), 48000.0);
        EXPECT_EQ (state->audio.getNumChannels(), 2);
        // AAC works in frames of 1024 samples, so the decoded length needn't be exactly one
        // second; the tolerance is two frames.
        EXPECT_NEAR ((double) length, 48000.0, 2048.0);

        // Three sounds make two tracks, because the movie's first sound becomes the document's
        // main audio.
        ASSERT_EQ (state->tracks.size(), 2u);
        const struct { int id; const char* name; int channels; } expected[] = { { 1, "Audio 2 (eng)", 1 }, { 2, "Audio 3", 1 } };
        // The 0.8 s sound is about 38400 samples at 48000 Hz, so without padding it would end some
        // 9600 samples before the others.
        for (size_t i = 0; i < 2; ++i)
        {
            const auto& track = state->tracks[i];
            EXPECT_EQ (track.id, expected[i].id);
            EXPECT_EQ (track.name, expected[i].name);
            EXPECT_EQ (track.audio.getSampleRate(), 48000.0);   // the 44100 Hz track is converted
            EXPECT_EQ (track.audio.getNumChannels(), expected[i].channels);
            EXPECT_EQ (track.audio.getLength(), length);        // the short track is padded
            EXPECT_TRUE (track.blocks.empty());
        }

        // These settings carry what a later save needs: the movie to take the picture from, and
        // each sound's language, enabled flag and group. The map's key is the track id, with 0 for
        // the main audio.
        const auto& settings = document->fileSettings;
        EXPECT_EQ (settings.format, "Video");
        EXPECT_EQ (settings.bitDepth, 32);
        EXPECT_EQ (settings.movieFile, movie);
        EXPECT_EQ (settings.movieLength, length);
        EXPECT_EQ (settings.movieTracks, (std::map<int, Movie::TrackInfo> { { 0, { "", true, 1 } },
                                                                            { 1, { "eng", false, 1 } },
                                                                            { 2, { "", false, 1 } } }));
        EXPECT_EQ (document->getFile(), movie);
        // Converting the rate and padding the short track while opening don't count as edits.
        EXPECT_FALSE (document->isEdited());
    }

    TEST_F (MovieTest, OpeningFailuresAndCancel)
    {
        const auto& ffmpeg = io.getFFmpeg();
        juce::String error;

        // The extension is right and the content isn't, so the refusal comes from reading the
        // file, not from its name.
        const auto notAMovie = folder->file ("Broken.mov");
        notAMovie.replaceWithText ("no movie at all");
        EXPECT_FALSE (Movie::open (ffmpeg, notAMovie, folder->get(), {}, error).has_value());
        EXPECT_EQ (error, "Varn couldn't read the video \"Broken.mov\".");

        const auto silent = folder->file ("Silent.mov");
        ASSERT_TRUE (test::runFFmpeg ({ "-i", movie.getFullPathName(), "-map", "0:v", "-c", "copy", silent.getFullPathName() }));
        EXPECT_FALSE (Movie::open (ffmpeg, silent, folder->get(), {}, error).has_value());
        EXPECT_EQ (error, "The video \"Silent.mov\" has no sound.");

        // A directory of its own, so that the file count below sees nothing but this call's
        // output.
        const auto extracted = folder->file ("extracted");
        extracted.createDirectory();
        // Filled beforehand, so that finding it empty proves a cancel clears the message instead
        // of merely not setting one.
        error = "something";
        // Returning false from the progress callback cancels. The limit of 0.4 falls after the
        // first of the three sounds is finished and before the second is.
        EXPECT_FALSE (Movie::open (ffmpeg, movie, extracted, [] (double p) { return p < 0.4; }, error).has_value());
        EXPECT_TRUE (error.isEmpty()) << error;
        // The first track's WAV stays (the scratch space removes it); the cancelled one is gone.
        EXPECT_EQ (extracted.getNumberOfChildFiles (juce::File::findFiles), 1);
        EXPECT_EQ (test::countChildProcesses(), 0);
    }

    //==============================================================================
    TEST_F (MovieTest, SavingReplacesTheSoundAndCopiesThePicture)
    {
        const auto document = openMovie();
        ASSERT_NE (document, nullptr);
        const auto original = videoDigest (movie);
        // A failed run gives an empty digest, and two empty digests would compare equal below;
        // this makes sure there is a real one to compare with.
        ASSERT_TRUE (original.startsWith ("MD5=")) << original;

        // With fullMix the target gets a single stereo sound; without it, the main audio and both
        // tracks stay separate. The English sound was 44100 Hz in the clip but is expected at
        // 48000 Hz, the document's rate. The last field is the container's brand, which follows
        // the target's extension.
        struct Case { const char* name; bool fullMix; const char* streams; };
        const Case cases[] = {
            { "Saved.mov", false, "aac,48000,2,1 | aac,48000,1,0,eng | aac,48000,1,0 | qt" },
            { "Saved.MP4", true, "aac,48000,2,1 | isom" },
            { "Saved.m4v", false, "aac,48000,2,1 | aac,48000,1,0,eng | aac,48000,1,0 | M4V" },
        };
        for (const auto& c : cases)
        {
            const auto target = folder->file (c.name);
            // A copy for each case, so that fullMix doesn't carry over into the document's own
            // settings.
            auto settings = document->fileSettings;
            settings.fullMix = c.fullMix;

            std::vector<double> reported;
            juce::String error;
            ASSERT_TRUE (io.save (*document->getState(), settings, target, [&] (double p) { reported.push_back (p); return true; },
                                  error)) << c.name << ": " << error;
            EXPECT_EQ (videoDigest (target), original) << c.name;
            EXPECT_EQ (soundStreams (target), c.streams) << c.name;
            ASSERT_FALSE (reported.empty());
            // Progress may stand still but must not go back, and it has to end on exactly 1.0.
            EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
            EXPECT_EQ (reported.back(), 1.0);
            // A finished save must not leave its working file behind.
            EXPECT_FALSE (AudioFileIO::getEncodingFile (target, target.getFileExtension()).exists());
        }
        EXPECT_EQ (videoDigest (movie), original);     // the movie it came from is never written
    }

    TEST_F (MovieTest, SavingKeepsEveryStreamButTheSoundAndNamesWhatTheTargetCannotHold)
    {
        // H.264 with a timecode track and subtitles made from SRT; H.264 with cover art and
        // subtitles (FFmpeg writes cover art into MPEG-4 files only).
        const auto srt = folder->file ("Words.srt");
        srt.replaceWithText ("1\n00:00:00,000 --> 00:00:00,800\nHello\n");
        const auto cover = folder->file ("Cover.jpg");
        const auto timed = folder->file ("Timed.mov");
        const auto covered = folder->file ("Covered.mp4");
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.1", "-frames:v", "1", cover.getFullPathName() }));
        // FFmpeg's arguments depend on their position: input goes before the -map options, output
        // after them. The cover is added after inputs 0 (picture), 1 (tone) and 2 (subtitles),
        // hence its "-map 3".
        struct Made { juce::File file; juce::StringArray input, output; };
        for (const auto& m : { Made { timed, {}, { "-timecode", "01:00:00:00" } },
                               Made { covered, { "-i", cover.getFullPathName() },
                                      { "-map", "3", "-c:v:1", "copy", "-disposition:v:1", "attached_pic" } } })
        {
            juce::StringArray arguments { "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10", "-f", "lavfi", "-i", "sine=r=48000:d=1",
                                          "-i", srt.getFullPathName() };
            arguments.addArray (m.input);
            // Only the first video stream is encoded as H.264; the cover art is the second one and
            // has its own copy option.
            arguments.addArray ({ "-map", "0", "-map", "1", "-map", "2", "-c:v:0", "libx264", "-c:a", "aac", "-c:s", "mov_text" });
            arguments.addArray (m.output);
            arguments.add (m.file.getFullPathName());
            ASSERT_TRUE (test::runFFmpeg (arguments)) << m.file.getFileName();
        }

        // One entry per stream: codec, type, container tag, and 1 at the end for cover art or 0
        // for anything else.
        const auto streams = [] (const juce::File& file)
        {
            return test::runProbe ({ "-show_entries", "stream=codec_type,codec_name,codec_tag_string:stream_disposition=attached_pic",
                                     "-of", "csv=p=0" }, file).replace ("\n", " | ");
        };
        // Asserted first, because the cases below prove nothing unless the sources really hold a
        // timecode track and cover art.
        ASSERT_EQ (streams (timed), "h264,video,avc1,0 | aac,audio,mp4a,0 | mov_text,subtitle,text,0 | unknown,data,tmcd,0");
        ASSERT_EQ (streams (covered), "h264,video,avc1,0 | aac,audio,mp4a,0 | mov_text,subtitle,tx3g,0 | mjpeg,video,[0][0][0][0],1");

        // FFmpeg's MPEG-4 muxer makes a timecode track of its own from the picture's timecode;
        // an M4V file cannot hold one, and a QuickTime file drops cover art without a word.
        struct Case { juce::File movie; const char* target; const char* kept; const char* message; };
        // In the results the new sound comes after the copied picture, subtitles and timecode, but
        // before cover art. The messages number streams from 0 as in the source: in the timed
        // movie 0 is the picture, 1 the sound, 2 the subtitles and 3 the timecode.
        const Case cases[] = {
            { timed, "Timed.mov", "h264,video,avc1,0 | mov_text,subtitle,text,0 | unknown,data,tmcd,0 | aac,audio,mp4a,0", "" },
            { covered, "Covered.mp4", "h264,video,avc1,0 | mov_text,subtitle,tx3g,0 | aac,audio,mp4a,0 | mjpeg,video,[0][0][0][0],1", "" },
            { timed, "Timed.m4v", "h264,video,avc1,0 | mov_text,subtitle,text,0 | aac,audio,mp4a,0",
              "\"Timed.m4v\" was saved without what a file of its kind can't hold: the timecode track (stream 3, tmcd)." },
            { covered, "Covered.mov", "h264,video,avc1,0 | mov_text,subtitle,tx3g,0 | aac,audio,mp4a,0",
              "\"Covered.mov\" was saved without what a file of its kind can't hold: the cover art (stream 3, mjpeg)." },
        };
        const auto sound = test::stateOf (test::constantAudio (1, 4800, 0.1f));
        // Taken before any save, so each target is compared with its source as it was at first.
        const std::map<juce::File, juce::String> pictures { { timed, videoDigest (timed) }, { covered, videoDigest (covered) } };
        for (const auto& c : cases)
        {
            FileSettings settings;
            settings.format = "Video";
            settings.movieFile = c.movie;
            // Two targets have the same names as their sources, so they need a folder of their own
            // or the save would replace the movie it reads from.
            const auto target = folder->get().getChildFile ("saved").getChildFile (c.target);
            ASSERT_TRUE (target.getParentDirectory().createDirectory());
            juce::String error;
            ASSERT_TRUE (io.save (*sound, settings, target, {}, error)) << c.target << ": " << error;
            // A save that succeeds can still set the message, to tell what was left out; it is
            // empty when everything fitted.
            EXPECT_EQ (error, c.message) << c.target;
            EXPECT_EQ (streams (target), c.kept) << c.target;
            EXPECT_EQ (videoDigest (target), pictures.at (c.movie)) << c.target;
        }
    }

    TEST_F (MovieTest, SavedSoundsKeepTheirAlternateGroupsWithOneDefault)
    {
        // The main audio and tracks 1 and 2 make three sounds, matching the keys 0, 1 and 2 of
        // movieTracks below.
        auto state = test::stateOf (test::constantAudio (1, 4800, 0.1f));
        state->tracks = { test::trackOf (1, 1, 0.2f, 4800), test::trackOf (2, 1, 0.3f, 4800) };
        using Info = Movie::TrackInfo;

        // The three sounds as saved (enabled, group), and the enabled flags and group positions
        // of the movie's sound tracks: a group of two or more has one enabled sound, its first
        // enabled one or else its first; a sound alone in its group is in none.
        struct Read { bool enabled; int group; bool operator== (const Read&) const = default; };
        struct Case { std::array<Info, 3> saved; std::array<Read, 3> read; };
        // In the first case, sounds 0 and 1 share group 1, where the enabled sound 1 stays the
        // only one; sound 2 is alone in group 2, so it reads back as 0. In the second nothing is
        // enabled, so the group's first sound becomes so. In the third, group 0 means no group,
        // and two enabled sounds may stand side by side.
        const Case cases[] = {
            { { Info { "", false, 1 }, Info { "", true, 1 }, Info { "", true, 2 } },   { Read { false, 1 }, { true, 1 }, { true, 0 } } },
            { { Info { "", false, 3 }, Info { "", false, 3 }, Info { "", false, 3 } }, { Read { true, 1 }, { false, 1 }, { false, 1 } } },
            { { Info { "", true, 0 }, Info { "", false, 0 }, Info { "", true, 0 } },   { Read { true, 0 }, { false, 0 }, { true, 0 } } },
        };
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            FileSettings settings;
            settings.format = "Video";
            settings.movieFile = movie;
            settings.movieTracks = { { 0, cases[i].saved[0] }, { 1, cases[i].saved[1] }, { 2, cases[i].saved[2] } };
            const auto target = folder->file ("Grouped" + juce::String ((int) i) + ".mov");
            juce::String error;
            ASSERT_TRUE (io.save (*state, settings, target, {}, error)) << error;

            const auto tracks = MovieTrackHeaders::read (target);
            // Positions are compared, not the group numbers stored in the file: the second case is
            // saved with group 3 and expected at position 1. A track missing from the map is in no
            // group and is read as 0.
            const auto positions = MovieTrackHeaders::groupPositions (tracks);
            std::vector<Read> read;
            for (const auto& t : tracks)
                if (t.isSound())
                    read.push_back ({ t.enabled, positions.count (t.id) != 0 ? positions.at (t.id) : 0 });
            EXPECT_EQ (read, std::vector<Read> (cases[i].read.begin(), cases[i].read.end())) << "case " << i;
        }
    }

    TEST_F (MovieTest, SavingRefusesOddChannelCountsConvertsHighRatesAndCancels)
    {
        // No movieTracks are given here, yet the sound saved further down is still expected to be
        // the default one.
        auto settings = FileSettings();
        settings.format = "Video";
        settings.movieFile = movie;
        const auto target = folder->file ("Out.mov");
        juce::String error;

        const auto quad = test::stateOf (test::constantAudio (4, 4800, 0.1f));
        EXPECT_FALSE (io.save (*quad, settings, target, {}, error));
        EXPECT_EQ (error, "A video's sound can be mono, stereo, 5.1 or 7.1 (AAC's), not 4 channels.");
        // The channel count is refused before anything appears at the target.
        EXPECT_FALSE (target.exists());

        // One second at 96000 Hz, which the movie is expected to hold at 48000 Hz.
        const auto high = test::stateOf (test::constantAudio (1, 96000, 0.1f), 96000.0);
        ASSERT_TRUE (io.save (*high, settings, target, {}, error)) << error;
        EXPECT_EQ (soundStreams (target), "aac,48000,1,1 | qt");

        // A cancel while the movie is written: no message, no program, the target as it was.
        juce::MemoryBlock before;
        // The save above left a finished movie here, so the cancel is tried on a target that
        // already exists.
        ASSERT_TRUE (target.loadFileAsData (before));
        // Records that progress reached the point of cancelling. Without it, a save that failed
        // earlier would pass the checks below as well.
        bool writing = false;
        error = "something";
        EXPECT_FALSE (io.save (*high, settings, target, [&] (double p)
        {
            writing = writing || p >= 0.2;
            return p < 0.2;
        }, error));
        EXPECT_TRUE (writing);
        EXPECT_TRUE (error.isEmpty()) << error;
        juce::MemoryBlock after;
        EXPECT_TRUE (target.loadFileAsData (after));
        EXPECT_EQ (after, before);
        EXPECT_FALSE (AudioFileIO::getEncodingFile (target, ".mov").exists());
        EXPECT_EQ (test::countChildProcesses(), 0);
    }
}
