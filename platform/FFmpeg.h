#pragma once

#include "document/Progress.h"
#include "platform/FFmpegOutput.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace varn
{
    /** One export format written through FFmpeg: a row of the table that getExportFormats
        returns. Save formats built from a row point at it, so the table lives for the process. */
    struct FFmpegFormat
    {
        juce::String name;
        juce::String extension;                 // with its dot
        juce::String encoder;                   // tried first
        juce::String fallbackEncoder;           // used when the program lacks `encoder`; may be empty
        juce::StringArray qualities;
        std::vector<juce::StringArray> qualityArguments;   // one list per entry of qualities
        int defaultQuality = 0;
        juce::StringArray extraArguments;       // added whatever the quality
    };

    //==============================================================================
    /** A user-installed ffmpeg program (and the ffprobe beside it), never linked, always run as
        a child process from an argument list. Finds the program, asks for its version and audio
        encoders, probes files, decodes anything it reads into a WAV file and encodes a WAV file
        into one of the export formats.

        A value: copies are cheap and independent. The encoder list is read once per program,
        under a lock, so two threads may ask at once.
    */
    class FFmpeg
    {
    public:
        /** Keeps the file, which need not exist; an empty file means no FFmpeg. */
        explicit FFmpeg (juce::File executable = {});
        FFmpeg (const FFmpeg&);
        FFmpeg& operator= (const FFmpeg&);

        const juce::File& getExecutable() const noexcept   { return executable; }
        /** True when the program file exists. */
        bool exists() const                                 { return executable.existsAsFile(); }

        //==============================================================================
        /** The folder where the user keeps tools of their own ($XDG_DATA_HOME/Varn/Tools). */
        static juce::File getToolsDirectory();

        /** The program to use: `preferred` when it exists, else the first "ffmpeg" found in the
            tools folder, /usr/local/bin, /usr/bin and then the absolute entries of PATH in order;
            an empty file when there is none. */
        static juce::File find (const juce::File& preferred);

        /** find with the fixed places and the search path given, for tests. */
        static juce::File find (const juce::File& preferred, const juce::Array<juce::File>& fixedPlaces,
                                const juce::String& searchPath);

        /** The export formats in the order they are offered; built once, never changed. */
        static const std::vector<FFmpegFormat>& getExportFormats();

        /** Extensions (with their dots) that only FFmpeg reads. */
        static juce::StringArray getImportExtensions();

        //==============================================================================
        /** The first line of the program's version text; empty when it cannot be run or does
            not answer within a few seconds. */
        juce::String getVersion() const;

        /** Whether the program lists this audio encoder (exact name). */
        bool hasEncoder (const juce::String& name) const;

        /** The ffprobe beside the program: its file name with "ffmpeg" replaced by "ffprobe". */
        juce::File getProbe() const;

        /** The codec of the file's first audio stream, or empty. */
        juce::String probeCodec (const juce::File& file) const;

        /** The file's duration in seconds; 0 when it cannot be read. */
        double probeDuration (const juce::File& file) const;

        /** The file's chapters as ffprobe lists them; none when it has none or cannot be read. */
        std::vector<FFmpegOutput::Chapter> probeChapters (const juce::File& file) const;

        /** An FFmpeg metadata file of these chapters and no tags, as encode takes it. */
        static juce::String chaptersFileText (const std::vector<FFmpegOutput::Chapter>& chapters);

        //==============================================================================
        /** Runs ffmpeg with these arguments after its fixed ones, reporting progress against the
            duration (0 or less: progress is only asked whether to go on). A cancel kills the
            program and fails with an empty message. What the program complained of on its way
            to a success goes into complaints when given. */
        bool run (const juce::StringArray& arguments, double durationSeconds, const ProgressCallback& progress,
                  juce::String& error, juce::String* complaints = nullptr) const;

        /** What a decode that succeeded learnt of its input. */
        struct DecodeReport
        {
            double declaredSeconds = 0.0;   // the duration ffprobe read from the file, 0 for none
            juce::String complaints;        // the demuxer's and decoder's error lines
        };

        /** Decodes the first audio stream of any readable file into a 32-bit float WAV file
            (RF64 when it grows too large). On failure the output is deleted. */
        bool decode (const juce::File& input, const juce::File& wavOutput, const ProgressCallback& progress,
                     juce::String& error, DecodeReport* report = nullptr) const;

        /** Encodes a WAV file into an export format; quality indexes the format's qualities (an
            invalid index leaves the encoder's default); metadata pairs with values are written,
            and the chapters of an FFmpeg metadata file when one is given. A partial output is left
            for the caller to delete. */
        bool encode (const juce::File& wavInput, const juce::File& output, const FFmpegFormat& format, int quality,
                     const juce::StringPairArray& metadata, const ProgressCallback& progress,
                     juce::String& error, const juce::File& chapters = {}) const;

        /** The input options for a file of unknown origin: only local files and pipes may be
            opened, so playlist-like inputs cannot pull in other files or URLs. */
        static juce::StringArray untrustedInputOptions();

    private:
        juce::File executable;
        mutable std::mutex encodersLock;
        mutable juce::StringArray encoders;

        JUCE_LEAK_DETECTOR (FFmpeg)
    };
}
