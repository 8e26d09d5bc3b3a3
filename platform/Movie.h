#pragma once

#include "platform/FFmpeg.h"
#include "document/FileSettings.h"
#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    /** Movie files, read and written through the ffprobe and ffmpeg programs of an FFmpeg: the
        list of streams with their languages and durations, the sound tracks extracted to WAV
        files, and a new movie made from an old one with its sound replaced and every other
        stream copied packet for packet, never re-encoded.

        MOV and MP4 keep a track's "enabled" flag as FFmpeg's default disposition. Alternate
        groups have no FFmpeg form: they are read from the movie's track headers and written
        into the new movie's once FFmpeg has made it (MovieTrackHeaders).
    */
    namespace Movie
    {
        /** What open extracts: three lists of equal length, in the movie's order of sound tracks. */
        struct Opened
        {
            std::vector<juce::File> files;      // 32-bit float WAV files at each track's own rate
            juce::StringArray names;            // "Audio", or "Audio 1", "Audio 2" … with " (language)"
            std::vector<TrackInfo> tracks;
        };

        /** One sound to write into a movie. */
        struct Sound
        {
            juce::File file;                    // a WAV file
            juce::String language;
            bool enabled = true;
            int alternateGroup = 0;
        };

        /** The first picture stream's size (rotation applied) and frame rate; zeros for none. */
        struct Picture
        {
            int width = 0;
            int height = 0;
            double frameRate = 0.0;
        };

        /** "mov;mp4;m4v;qt": the extensions of files that may be movies. */
        juce::String extensions();

        /** Whether movies can be read and written: the FFmpeg and its probe both exist. */
        bool isAvailable (const FFmpeg& ffmpeg);

        /** A file with a movie extension that holds at least one picture and one sound stream. */
        bool isMovie (const FFmpeg& ffmpeg, const juce::File& file);

        Picture getPicture (const FFmpeg& ffmpeg, const juce::File& file);

        /** Extracts every sound track into its own WAV file in the folder. Nothing with error
            set, or empty after a cancel; WAV files of tracks already extracted stay. */
        std::optional<Opened> open (const FFmpeg& ffmpeg, const juce::File& movie, const juce::File& folder,
                                    const ProgressCallback& progress, juce::String& error);

        /** Writes the movie to output with its sound tracks replaced by the sounds (AAC, in
            order, with their languages, enabled flags and alternate groups) and every other
            stream (pictures, subtitles, timecode and data tracks, cover art) copied unchanged.
            The output's container follows its extension: MP4, M4V, else QuickTime. A stream
            that container cannot hold is left out, and named in leftOut. On failure or cancel
            the output is deleted. */
        bool replaceAudio (const FFmpeg& ffmpeg, const juce::File& movie, const std::vector<Sound>& sounds,
                           const juce::File& output, const ProgressCallback& progress, juce::String& error,
                           juce::StringArray& leftOut);
    }
}
