/*
 * Reads movies and rewrites their sound by running ffprobe and ffmpeg and checking what they leave
 * behind. A call probes its movie anew into an Asset, so no state stays between calls. Extraction
 * runs ffmpeg once for each sound track. Saving maps the other streams and the new sounds into a
 * single run and repeats it with one stream fewer when the container refuses one. It then probes
 * the result to name what is missing, and last patches the track headers, which needs the finished
 * file.
 */
#include "platform/Movie.h"

#include "document/Localization.h"
#include "platform/FFmpegOutput.h"
#include "platform/ToolProcess.h"
#include "platform/MovieTrackHeaders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace varn::Movie
{
    namespace
    {
        // A movie that takes longer than this to list its streams is treated as unreadable.
        constexpr int loadTimeoutMs = 30000;

        using Stream = FFmpegOutput::Stream;
        using Asset = FFmpegOutput::Asset;

        bool isSound (const Stream& s)          { return s.type == "audio"; }
        bool isPicture (const Stream& s)        { return s.isPicture(); }

        // Lists a file's streams by running ffprobe with JSON output. Nothing comes back when the
        // probe program or the file is missing, or when the run yields no output; open and
        // replaceAudio report that as an unreadable video.
        std::optional<Asset> loadAsset (const FFmpeg& ffmpeg, const juce::File& file)
        {
            const auto probe = ffmpeg.getProbe();

            if (! probe.existsAsFile() || ! file.existsAsFile())
                return std::nullopt;

            juce::StringArray command { probe.getFullPathName(), "-v", "error" };
            command.addArray (FFmpeg::untrustedInputOptions());
            command.addArray ({ "-show_streams", "-show_format", "-of", "json", file.getFullPathName() });

            const auto output = ToolProcess::runToEnd (command, loadTimeoutMs, ToolProcess::Capture::outputOnly);

            if (! output)
                return std::nullopt;

            return FFmpegOutput::parseProbe (*output);
        }

        /** How a save's message names a stream it could not keep. */
        juce::String describe (const Stream& s)
        {
            // The cover art test comes first because ffprobe gives attached pictures the type
            // video too, so the next test would call them a picture track.
            const auto what = s.attachedPicture        ? tr ("the cover art")
                            : s.type == "video"        ? tr ("a picture track")
                            : s.type == "subtitle"     ? tr ("subtitles")
                            : s.codecTag == "tmcd"     ? tr ("the timecode track")
                                                       : tr ("a data track");
            return tr ("{0} (stream {1}, {2})", what, s.index, s.kind());
        }

        /** The streams that are not in the written movie, judged by what arrived: muxers drop
            some without an error (cover art in QuickTime files), and make some of their own
            again when they refuse the copy (a timecode track from the picture's timecode). */
        std::vector<Stream> missingFrom (const std::optional<Asset>& written, const std::vector<Stream>& wanted)
        {
            // Found streams are struck off this copy, so equal streams are counted: two wanted
            // subtitle streams of one kind against one written leave one missing. Without a
            // readable written movie, all wanted streams are missing.
            std::vector<Stream> present = written ? written->streams : std::vector<Stream>(), missing;

            for (const auto& s : wanted)
            {
                const auto found = std::find_if (present.begin(), present.end(), [&] (const Stream& w)
                {
                    // Indexes are not compared, since the written movie numbers its streams anew.
                    return w.type == s.type && w.kind() == s.kind() && w.attachedPicture == s.attachedPicture;
                });

                if (found == present.end())
                    missing.push_back (s);
                else
                    present.erase (found);
            }

            return missing;
        }

        /** Gives the written movie's sound tracks the sounds' enabled flags and alternate
            groups: sounds sharing a group of two or more become alternatives of each other,
            the group's first enabled sound (or its first) enabled and the others not; a sound
            alone in its group is in none. Group numbers go above those of the other tracks. */
        bool setSoundGroups (const juce::File& output, const std::vector<Sound>& sounds)
        {
            auto tracks = MovieTrackHeaders::read (output);
            std::vector<MovieTrackHeaders::Track*> soundTracks;
            int otherGroups = 0;

            for (auto& t : tracks)
            {
                if (t.isSound())
                    soundTracks.push_back (&t);
                else
                    otherGroups = juce::jmax (otherGroups, t.alternateGroup);
            }

            // Tracks and sounds are paired by position, which relies on replaceAudio mapping the
            // sounds in list order. With differing counts the flags could land on the wrong
            // tracks, so the call fails before changing anything.
            if (soundTracks.size() != sounds.size())
                return false;

            std::map<int, std::vector<size_t>> groupLists;

            for (size_t k = 0; k < sounds.size(); ++k)
            {
                soundTracks[k]->enabled = sounds[k].enabled;
                // Each sound starts out in no group and with its own flag; only groups of two or
                // more change that below.
                soundTracks[k]->alternateGroup = 0;

                if (sounds[k].alternateGroup > 0)
                    groupLists[sounds[k].alternateGroup].push_back (k);
            }

            for (const auto& [group, members] : groupLists)
            {
                if (members.size() < 2)
                    continue;

                const auto firstEnabled = std::find_if (members.begin(), members.end(), [&] (size_t k) { return sounds[k].enabled; });
                const auto defaultInput = firstEnabled != members.end() ? *firstEnabled : members.front();

                for (auto k : members)
                {
                    // Adding otherGroups keeps sounds from becoming alternatives of, say, a
                    // subtitle track: with other tracks up to group 2, sound group 1 becomes 3.
                    soundTracks[k]->alternateGroup = juce::jmin (otherGroups + group, 32767);
                    // One member ends up enabled. With sounds 0 and 2 in a group and both enabled,
                    // 0 stays on and 2 is turned off; with neither enabled, 0 is turned on.
                    soundTracks[k]->enabled = k == defaultInput;
                }
            }

            return MovieTrackHeaders::write (output, tracks);
        }

        // Picks ffmpeg's muxer from the extension, and replaceAudio passes it with -f. The ipod
        // muxer is ffmpeg's one for M4V; qt and other extensions get the QuickTime muxer.
        const char* muxerFor (const juce::File& output)
        {
            if (output.hasFileExtension ("mp4"))
                return "mp4";

            if (output.hasFileExtension ("m4v"))
                return "ipod";

            return "mov";
        }

        // Gives ffmpeg's name for the channel layout, or null for a count that replaceAudio then
        // refuses, such as 3 or 4 channels.
        const char* layoutFor (int channels)
        {
            switch (channels)
            {
                case 1:  return "mono";
                case 2:  return "stereo";
                case 6:  return "5.1";
                case 8:  return "7.1";
                default: return nullptr;
            }
        }

        struct SoundFormat
        {
            int channels = 0;
            double sampleRate = 0.0;
        };

        std::optional<SoundFormat> readSoundFormat (const juce::File& file)
        {
            auto stream = file.createInputStream();

            if (stream == nullptr)
                return std::nullopt;

            juce::WavAudioFormat wav;
            // The reader takes over the released stream, and true has it deleted when no reader
            // can be made, so it is freed on either path.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

            if (reader == nullptr || reader->numChannels == 0)
                return std::nullopt;

            return SoundFormat { (int) reader->numChannels, reader->sampleRate };
        }
    }

    //==============================================================================
    juce::String extensions()
    {
        return "mov;mp4;m4v;qt";
    }

    bool isAvailable (const FFmpeg& ffmpeg)
    {
        return ffmpeg.exists() && ffmpeg.getProbe().existsAsFile();
    }

    bool isMovie (const FFmpeg& ffmpeg, const juce::File& file)
    {
        const auto extension = file.getFileExtension().substring (1).toLowerCase();

        // The extension is checked first, so other files are turned down without starting ffprobe.
        if (extension.isEmpty() || ! juce::StringArray::fromTokens (extensions(), ";", {}).contains (extension))
            return false;

        const auto asset = loadAsset (ffmpeg, file);
        return asset && asset->count (isPicture) > 0 && asset->count (isSound) > 0;
    }

    Picture getPicture (const FFmpeg& ffmpeg, const juce::File& file)
    {
        const auto asset = loadAsset (ffmpeg, file);

        if (! asset)
            return {};

        for (const auto& s : asset->streams)
        {
            if (! s.isPicture())
                continue;

            // A quarter turn swaps the sides, as the transform applied to the natural size does.
            const bool turned = std::abs (s.rotation) % 180 == 90;
            // A 1920 by 1080 stream turned by -90 or 270 reads as 1080 by 1920; a turn of 180
            // leaves the sides as they are.
            return { turned ? s.height : s.width, turned ? s.width : s.height, s.frameRate };
        }

        return {};
    }

    // Probes the movie, then decodes each sound track in a pass of its own. A track joins the
    // three lists only once its WAV file exists, which keeps them of equal length.
    std::optional<Opened> open (const FFmpeg& ffmpeg, const juce::File& movie, const juce::File& folder,
                                const ProgressCallback& progress, juce::String& error)
    {
        const auto asset = loadAsset (ffmpeg, movie);

        if (! asset)
        {
            error = tr ("Varn couldn't read the video \"{0}\".", movie.getFileName());
            return std::nullopt;
        }

        std::vector<Stream> sounds;

        for (const auto& s : asset->streams)
            if (isSound (s))
                sounds.push_back (s);

        if (sounds.empty())
        {
            error = tr ("The video \"{0}\" has no sound.", movie.getFileName());
            return std::nullopt;
        }

        Opened opened;
        const auto n = (int) sounds.size();
        const auto groups = MovieTrackHeaders::groupPositions (MovieTrackHeaders::read (movie));

        for (int i = 0; i < n; ++i)
        {
            const auto& sound = sounds[(size_t) i];
            // The random part of the name keeps tracks and repeated opens from writing over each
            // other in a shared folder.
            const auto wav = folder.getChildFile ("movie " + juce::Uuid().toString() + ".wav");

            auto arguments = FFmpeg::untrustedInputOptions();
            // The map takes the stream's index in the whole movie, not its place among the sounds:
            // with a picture at 0 and sounds at 1 and 2, it is 0:1 and then 0:2. RF64 on auto lets
            // a WAV file grow past 4 GB, changing the header only when needed.
            arguments.addArray ({ "-i", movie.getFullPathName(), "-map", "0:" + juce::String (sound.index),
                                  "-vn", "-sn", "-dn", "-c:a", "pcm_f32le", "-rf64", "auto", "-f", "wav",
                                  wav.getFullPathName() });

            juce::String runError;
            // Tracks get equal shares of the progress: the second of four starts at 0.25 and
            // covers 0.25.
            const bool ran = ffmpeg.run (arguments, asset->duration, progressSlice (progress, (double) i / n, 1.0 / n),
                                         runError);

            if (! ran || ! wav.existsAsFile())
            {
                wav.deleteFile();

                // A run that succeeded but left no file is an unknown error. A failed run without
                // a message is a cancel, passed on as an empty error.
                if (ran)
                    error = tr ("Varn couldn't read the video's sound: {0}.", tr ("an unknown error"));
                else
                    error = runError.isEmpty() ? juce::String()     // cancelled
                                               : tr ("Varn couldn't read the video's sound: {0}.", runError);
                return std::nullopt;
            }

            auto name = n == 1 ? juce::String ("Audio") : "Audio " + juce::String (i + 1);

            if (sound.language.isNotEmpty())
                name << " (" << sound.language << ")";

            opened.files.push_back (wav);
            opened.names.add (name);
            const auto group = groups.find (sound.trackId);
            opened.tracks.push_back ({ sound.language, sound.isDefault, group != groups.end() ? group->second : 0 });
        }

        return opened;
    }

    // Checks and describes the sounds first, so an unusable one fails before the output is
    // touched. Then it runs ffmpeg until the container accepts the streams, lists what did not
    // arrive, and marks the sound tracks.
    bool replaceAudio (const FFmpeg& ffmpeg, const juce::File& movie, const std::vector<Sound>& sounds,
                       const juce::File& output, const ProgressCallback& progress, juce::String& error,
                       juce::StringArray& leftOut)
    {
        leftOut.clear();
        const auto asset = loadAsset (ffmpeg, movie);

        if (! asset || sounds.empty())
        {
            error = tr ("Varn couldn't read the video \"{0}\" to save into it.", movie.getFileName());
            return false;
        }

        juce::StringArray soundArguments;

        for (size_t k = 0; k < sounds.size(); ++k)
        {
            const auto& sound = sounds[k];
            const auto format = readSoundFormat (sound.file);

            if (! format)
            {
                error = tr ("Varn couldn't read the sound it rendered to save into the video.");
                return false;
            }

            const auto* layout = layoutFor (format->channels);

            if (layout == nullptr)
            {
                error = tr ("A video's sound can be mono, stereo, 5.1 or 7.1 (AAC's), not {0} channels.", format->channels);
                return false;
            }

            // Addresses options to the k-th sound stream of the output. The movie's own sound is
            // never mapped, so counting starts at the first new sound and stays right when a
            // copied stream is dropped. The arguments can thus be built once for all tries.
            const auto stream = ":a:" + juce::String (k);
            // 128000 bits per second for each channel, with mono counted as two and a ceiling:
            // mono and stereo get 256000, while 5.1 would come to 768000 and gets 640000.
            const auto bitRate = juce::jmin (juce::jmax (format->channels, 2) * 128000, 640000);
            // 96000 Hz comes down to 48000, while 44100 stays.
            const auto sampleRate = (int) juce::jmin (format->sampleRate, 48000.0);

            soundArguments.addArray ({ "-c" + stream, "aac", "-b" + stream, juce::String (bitRate),
                                       "-ar" + stream, juce::String (sampleRate), "-ch_layout" + stream, layout,
                                       "-disposition" + stream, sound.enabled ? "default" : "0" });

            // An empty language would be written as a tag of its own; "und" is the muxer's none.
            if (sound.language.isNotEmpty())
                soundArguments.addArray ({ "-metadata:s" + stream, "language=" + sound.language });
        }

        // Every stream but the movie's own sound is copied as it is; the sounds replace those.
        std::vector<Stream> wanted;

        for (const auto& s : asset->streams)
            if (! isSound (s))
                wanted.push_back (s);

        // Only this copy shrinks as streams are refused. The full wanted list is kept for the
        // comparison at the end, which thereby names refused and silently dropped streams alike.
        auto kept = wanted;

        double reached = 0.0;
        auto report = [&] (double fraction)
        {
            // A new try starts again at 0, so the highest fraction reached is held to keep
            // progress from running backwards. The cap of 0.99 leaves 1.0 for when the tracks are
            // marked too.
            reached = juce::jmax (reached, juce::jlimit (0.0, 0.99, fraction));
            return reportProgress (progress, reached);
        };

        // Ends after at most one try more than there are wanted streams, since each repeat removes
        // one from kept.
        for (;;)
        {
            output.deleteFile();

            auto arguments = FFmpeg::untrustedInputOptions();
            arguments.addArray ({ "-copy_unknown", "-i", movie.getFullPathName() });

            for (const auto& sound : sounds)
                arguments.addArray ({ "-i", sound.file.getFullPathName() });

            // The kept streams are mapped before the sounds, so an output stream's number is its
            // position in kept. The refused stream is looked up by that number below.
            for (const auto& s : kept)
                arguments.addArray ({ "-map", "0:" + juce::String (s.index) });

            // The movie is input 0, so sound k is input k + 1.
            for (size_t k = 0; k < sounds.size(); ++k)
                arguments.addArray ({ "-map", juce::String (k + 1) + ":a:0" });

            // Copying is set for all streams first; the later aac options override it for the new
            // sounds, as ffmpeg lets the last matching option win.
            arguments.addArray ({ "-c", "copy" });
            arguments.addArray (soundArguments);
            arguments.addArray ({ "-f", muxerFor (output), output.getFullPathName() });

            juce::String runError;

            if (ffmpeg.run (arguments, asset->duration, report, runError))
                break;

            // A stream the container cannot hold is left out and named; the copy is tried again.
            const auto refusedIndex = FFmpegOutput::refusedStream (runError);

            // The index counts output streams: with streams 0, 2 and 3 kept, a refusal of 1
            // removes the movie's stream 2. An index past kept belongs to a new sound, which
            // cannot be left out, so the save fails.
            if (runError.isNotEmpty() && juce::isPositiveAndBelow (refusedIndex, (int) kept.size()))
            {
                kept.erase (kept.begin() + refusedIndex);
                continue;
            }

            output.deleteFile();
            error = runError.isEmpty() ? juce::String() : tr ("Varn couldn't save into the video: {0}.", runError);
            return false;
        }

        // Probes the finished file rather than trusting ffmpeg's success, which does not show
        // streams the muxer dropped.
        for (const auto& s : missingFrom (loadAsset (ffmpeg, output), wanted))
            leftOut.add (describe (s));

        if (! setSoundGroups (output, sounds))
        {
            output.deleteFile();
            error = tr ("Varn couldn't save into the video: {0}.", tr ("its sound tracks could not be marked"));
            return false;
        }

        // Reported past the cap, now that nothing can fail any more.
        if (progress)
            progress (1.0);

        return true;
    }
}
