/*
 * Runs ffmpeg and ffprobe as child processes to probe, decode and encode audio. Short queries
 * collect the program's whole output under a time limit, while decode and encode build an argument
 * list and hand it to run, which follows the program line by line and can kill it. The
 * FFmpegOutput functions turn the printed text into values. The encoder list is read on first need
 * and kept in the object under encodersLock. Failures reach the caller as a translated message,
 * and a cancel as an empty one.
 */
#include "platform/FFmpeg.h"

#include "document/Localization.h"
#include "platform/FFmpegOutput.h"
#include "platform/ToolProcess.h"
#include "document/UserFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace varn
{
    namespace
    {
        // The queries run on the message thread: a program that hangs must not freeze it.
        constexpr int queryTimeoutMs = 10000;
        // Applies to the ffprobe calls, which open the media file itself, where the queries above
        // only ask ffmpeg about itself.
        constexpr int probeTimeoutMs = 30000;
        // The probe's complaints about a file must not read as its answer.
        constexpr auto probeCapture = ToolProcess::Capture::outputOnly;
        // The length is tested before a line is added, so the last line may carry the text past
        // this limit.
        constexpr int maxErrorTextLength = 65536;

        // Each bit rate adds a label and an argument list at the same index: 128 gives "128 kbps"
        // and { "-b:a", "128k" }. encode looks the arguments up by that index, so code that adds a
        // quality afterwards must add to both lists. defaultQuality is an index too, not a rate.
        FFmpegFormat makeFormat (const char* name, const char* extension, const char* encoder,
                                 const char* fallbackEncoder, std::initializer_list<int> bitRates,
                                 int defaultQuality, juce::StringArray extraArguments = {})
        {
            FFmpegFormat format;
            format.name = name;
            format.extension = extension;
            format.encoder = encoder;
            format.fallbackEncoder = fallbackEncoder;
            format.defaultQuality = defaultQuality;
            format.extraArguments = std::move (extraArguments);

            for (auto kbps : bitRates)
            {
                format.qualities.add (juce::String (kbps) + " kbps");
                format.qualityArguments.push_back ({ "-b:a", juce::String (kbps) + "k" });
            }

            return format;
        }

        std::vector<FFmpegFormat> buildExportFormats()
        {
            std::vector<FFmpegFormat> table;

            // The default, index 4, is 320 kbps. The VBR entries go in after the bit rates, at 5
            // and 6, so they don't shift it.
            auto mp3 = makeFormat ("MP3", ".mp3", "libmp3lame", "", { 128, 160, 192, 256, 320 }, 4);
            mp3.qualities.add ("VBR (best, V0)");
            mp3.qualityArguments.push_back ({ "-q:a", "0" });
            mp3.qualities.add ("VBR (good, V2)");
            mp3.qualityArguments.push_back ({ "-q:a", "2" });
            table.push_back (std::move (mp3));

            // With "+faststart" FFmpeg moves the file's index to the front once the audio is
            // written, so a player can start before it has the whole file.
            table.push_back (makeFormat ("AAC", ".m4a", "aac_at", "aac", { 128, 192, 256, 320 }, 2,
                                         { "-movflags", "+faststart" }));

            // No bit rates apply, so the single quality is added by hand. Its argument list is
            // empty but must be there, to keep index 0 valid and both lists the same length.
            auto lossless = makeFormat ("Apple Lossless", ".m4a", "alac", "alac_at", {}, 0);
            lossless.qualities.add ("Lossless");
            lossless.qualityArguments.push_back ({});
            table.push_back (std::move (lossless));

            table.push_back (makeFormat ("Opus", ".opus", "libopus", "", { 64, 96, 128, 160, 192, 256 }, 2));
            table.push_back (makeFormat ("Windows Media Audio", ".wma", "wmav2", "", { 128, 192, 256, 320 }, 1));
            table.push_back (makeFormat ("AC-3", ".ac3", "ac3", "", { 192, 256, 384, 448, 640 }, 3));
            return table;
        }

        // Divides the sample count by the rate, so 441000 samples at 44100 Hz give 10 seconds. A
        // file that can't be opened or read as WAV gives 0, which run takes as an unknown
        // duration.
        double wavDuration (const juce::File& file)
        {
            auto stream = file.createInputStream();

            if (stream == nullptr)
                return 0.0;

            juce::WavAudioFormat wav;
            // The stream's ownership passes to createReaderFor. The true makes it delete the
            // stream when no reader can be made, so neither outcome leaks it.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

            if (reader == nullptr || reader->sampleRate <= 0.0)
                return 0.0;

            return (double) reader->lengthInSamples / reader->sampleRate;
        }
    }

    //==============================================================================
    FFmpeg::FFmpeg (juce::File program) : executable (std::move (program)) {}

    // Written by hand because a mutex can't be copied: the new object has its own. The other
    // object's lock is needed since a const hasEncoder call on another thread may be filling its
    // list.
    FFmpeg::FFmpeg (const FFmpeg& other) : executable (other.executable)
    {
        const std::lock_guard<std::mutex> lock (other.encodersLock);
        encoders = other.encoders;
    }

    // The list is copied out under the other object's lock, which is released before this object's
    // own is taken. Holding both at once could deadlock two threads that assign a pair of objects
    // to each other. The program and its list change together, since the list describes that
    // program only.
    FFmpeg& FFmpeg::operator= (const FFmpeg& other)
    {
        if (this != &other)
        {
            juce::StringArray copied;
            {
                const std::lock_guard<std::mutex> lock (other.encodersLock);
                copied = other.encoders;
            }

            const std::lock_guard<std::mutex> lock (encodersLock);
            executable = other.executable;
            encoders = std::move (copied);
        }

        return *this;
    }

    //==============================================================================
    juce::File FFmpeg::getToolsDirectory()
    {
        return UserFolders::getVarnData().getChildFile ("Tools");
    }

    juce::File FFmpeg::find (const juce::File& preferred)
    {
        return find (preferred,
                     { getToolsDirectory(), juce::File ("/usr/local/bin"), juce::File ("/usr/bin") },
                     juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    }

    // Only the file's existence is tested here, not whether it can be run; a program that won't
    // start shows up later, in run or in an empty query result. With a search path of ".:/opt/bin"
    // only /opt/bin joins the folders, behind the fixed places.
    juce::File FFmpeg::find (const juce::File& preferred, const juce::Array<juce::File>& fixedPlaces,
                             const juce::String& searchPath)
    {
        if (preferred.existsAsFile())
            return preferred;

        juce::Array<juce::File> folders (fixedPlaces);

        // A relative entry (".", or an empty one, which means the same) would run whatever
        // sits in the working folder.
        for (const auto& entry : juce::StringArray::fromTokens (searchPath, ":", {}))
            if (juce::File::isAbsolutePath (entry))
                folders.add (juce::File (entry));

        for (const auto& folder : folders)
        {
            const auto candidate = folder.getChildFile ("ffmpeg");

            if (candidate.existsAsFile())
                return candidate;
        }

        return {};
    }

    const std::vector<FFmpegFormat>& FFmpeg::getExportFormats()
    {
        // The language makes this first initialisation thread-safe, and the rows never move
        // afterwards, so pointers to them stay valid.
        static const std::vector<FFmpegFormat> table = buildExportFormats();
        return table;
    }

    juce::StringArray FFmpeg::getImportExtensions()
    {
        return { ".opus", ".wma", ".m4a", ".aac", ".ac3", ".eac3", ".dts", ".ape", ".wv", ".mka", ".tta", ".amr", ".ra",
                 ".au", ".snd", ".w64", ".dsf", ".dff", ".mp2", ".mpc", ".spx", ".gsm", ".voc", ".8svx",
                 ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".mpg", ".mpeg", ".mts", ".flv", ".3gp" };
    }

    // FFmpeg applies input options to the next input it is given, so these must come before "-i"
    // or the file name in a command.
    juce::StringArray FFmpeg::untrustedInputOptions()
    {
        return { "-protocol_whitelist", "file,pipe" };
    }

    //==============================================================================
    juce::String FFmpeg::getVersion() const
    {
        if (! executable.existsAsFile())
            return {};

        const auto output = ToolProcess::runToEnd ({ executable.getFullPathName(), "-hide_banner", "-version" },
                                                   queryTimeoutMs);
        if (! output)
            return {};

        // An index out of range gives an empty string in a StringArray, so output without any
        // lines also ends as an empty version.
        return juce::StringArray::fromLines (*output)[0].trim();
    }

    // The lock is held while the program runs, so a second thread waits for the first one's answer
    // instead of starting the program again. That wait can last as long as the query's time limit.
    bool FFmpeg::hasEncoder (const juce::String& name) const
    {
        const std::lock_guard<std::mutex> lock (encodersLock);

        // An empty list stands for "not read yet". A query that failed is therefore not
        // remembered, and the next call tries again.
        if (encoders.isEmpty() && executable.existsAsFile())
        {
            if (const auto output = ToolProcess::runToEnd ({ executable.getFullPathName(), "-hide_banner", "-encoders" },
                                                           queryTimeoutMs))
            {
                encoders = FFmpegOutput::audioEncoders (*output);
            }
        }

        return encoders.contains (name);
    }

    // Only the file name is changed, so a suffix survives: "ffmpeg-7" becomes "ffprobe-7" in the
    // same folder. The result may not exist, which the probe methods check before they use it.
    juce::File FFmpeg::getProbe() const
    {
        return executable.getSiblingFile (executable.getFileName().replace ("ffmpeg", "ffprobe"));
    }

    // "a:0" selects the first audio stream, the same one that decode maps. The "nw=1:nk=1" options
    // drop the section wrappers and the key, so the output is the bare value, such as "aac".
    juce::String FFmpeg::probeCodec (const juce::File& file) const
    {
        const auto probe = getProbe();

        if (! probe.existsAsFile())
            return {};

        juce::StringArray command { probe.getFullPathName(), "-v", "error" };
        command.addArray (untrustedInputOptions());
        command.addArray ({ "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                            "-of", "default=nw=1:nk=1", file.getFullPathName() });

        const auto output = ToolProcess::runToEnd (command, probeTimeoutMs, probeCapture);
        return output ? output->trim() : juce::String();
    }

    // Text that isn't a number, such as "N/A", converts to 0, so a file without a known duration
    // looks the same to the caller as a missing ffprobe.
    double FFmpeg::probeDuration (const juce::File& file) const
    {
        const auto probe = getProbe();

        if (! probe.existsAsFile())
            return 0.0;

        juce::StringArray command { probe.getFullPathName(), "-v", "error" };
        command.addArray (untrustedInputOptions());
        command.addArray ({ "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.getFullPathName() });

        const auto output = ToolProcess::runToEnd (command, probeTimeoutMs, probeCapture);
        return output ? output->trim().getDoubleValue() : 0.0;
    }

    std::vector<FFmpegOutput::Chapter> FFmpeg::probeChapters (const juce::File& file) const
    {
        const auto probe = getProbe();

        if (! probe.existsAsFile())
            return {};

        juce::StringArray command { probe.getFullPathName(), "-v", "error" };
        command.addArray (untrustedInputOptions());
        command.addArray ({ "-show_chapters", "-of", "json", file.getFullPathName() });

        const auto output = ToolProcess::runToEnd (command, probeTimeoutMs, probeCapture);
        return output ? FFmpegOutput::parseChapters (*output) : std::vector<FFmpegOutput::Chapter>();
    }

    // Times are written as whole microseconds to match the TIMEBASE line: a start of 1.5 seconds
    // becomes START=1500000. The first line is the signature by which FFmpeg recognises the
    // format.
    juce::String FFmpeg::chaptersFileText (const std::vector<FFmpegOutput::Chapter>& chapters)
    {
        // The format's special characters stand behind a backslash.
        auto escaped = [] (const juce::String& text)
        {
            juce::String out;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                // A line feed counts as special as well, since a bare one would end the title. The
                // title "A=B" is written as "A\=B".
                if (*p == '=' || *p == ';' || *p == '#' || *p == '\\' || *p == '\n')
                    out << '\\';

                out << juce::String::charToString (*p);
            }

            return out;
        };
        // Rounding keeps a product that lands just under a whole number from losing a microsecond.
        auto microseconds = [] (double seconds) { return juce::String ((juce::int64) std::llround (seconds * 1.0e6)); };

        juce::String text (";FFMETADATA1\n");

        for (const auto& chapter : chapters)
            text << "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=" << microseconds (chapter.start) << "\nEND=" << microseconds (chapter.end)
                 << "\ntitle=" << escaped (chapter.title) << "\n";

        return text;
    }

    //==============================================================================
    bool FFmpeg::run (const juce::StringArray& arguments, double durationSeconds, const ProgressCallback& progress,
                      juce::String& error, juce::String* complaints) const
    {
        // "-progress pipe:1" makes the program print key=value lines to its standard output, and
        // "-loglevel error" keeps other messages down to errors; the loop below tells the two
        // apart. "-nostdin" stops it from waiting for keys, so "-y" must settle in advance that an
        // existing output is overwritten.
        juce::StringArray command { executable.getFullPathName(), "-hide_banner", "-nostdin", "-loglevel", "error",
                                    "-y", "-progress", "pipe:1", "-nostats" };
        command.addArray (arguments);

        ToolProcess process;

        if (! process.start (command))
        {
            error = tr ("Varn couldn't run FFmpeg ({0}).", executable.getFullPathName());
            return false;
        }

        // Clearing the message is what lets a caller tell a cancel from a failure, since both
        // return false.
        auto cancel = [&]
        {
            process.kill();
            error = {};
            return false;
        };

        FFmpegOutput::Lines lines;
        juce::String errorText;
        char chunk[4096];

        for (;;)
        {
            const auto got = process.read (chunk, (int) sizeof (chunk), 20);

            // A negative count ends the loop; zero only means that nothing has arrived this time.
            if (got < 0)
                break;

            if (got == 0)
                continue;

            lines.append (chunk, (size_t) got);

            // One read may bring several lines or part of one. All the complete ones are taken
            // here, and an unfinished tail stays in lines until the next append completes it.
            while (const auto line = lines.next())
            {
                const auto parsed = FFmpegOutput::parseProgressLine (*line);

                if (parsed.microseconds && durationSeconds > 0.0 && progress)
                {
                    // At 15000000 microseconds of a 60 second file this gives 0.25. The clamp is
                    // needed because a declared duration can be shorter than the audio really is.
                    const auto fraction = juce::jlimit (0.0, 1.0, *parsed.microseconds / (durationSeconds * 1.0e6));

                    if (! progress (fraction))
                        return cancel();
                }
                else if (parsed.error.isNotEmpty() && errorText.length() < maxErrorTextLength)
                {
                    // A damaged file can make the decoder complain of every packet.
                    errorText << parsed.error << "\n";
                }
            }

            // Without a duration there is no fraction to give, so progress gets 0 after each read
            // that brought data, just to learn whether to go on.
            if (durationSeconds <= 0.0 && ! reportProgress (progress, 0.0))
                return cancel();
        }

        // The output ends when the program exits.
        process.waitForExit (-1);

        // The exit code alone decides success. Error lines may come with a code of 0, for instance
        // when damaged packets were skipped, and then go to the caller as complaints.
        if (process.getExitCode() == 0)
        {
            if (complaints != nullptr)
                *complaints = errorText.trim();

            return true;
        }

        const auto details = errorText.trim();
        error = tr ("FFmpeg reported an error:\n\n{0}", details.isNotEmpty() ? details : tr ("(no details)"));
        return false;
    }

    bool FFmpeg::decode (const juce::File& input, const juce::File& wavOutput, const ProgressCallback& progress,
                         juce::String& error, DecodeReport* report) const
    {
        if (! executable.existsAsFile())
        {
            error = tr ("FFmpeg isn't installed.");
            return false;
        }

        auto arguments = untrustedInputOptions();
        // "0:a:0" takes the first audio stream, and the three options after it leave out video,
        // subtitles and data. "-rf64 auto" changes the header only when the sizes outgrow the
        // 32-bit fields of plain WAV.
        arguments.addArray ({ "-i", input.getFullPathName(), "-map", "0:a:0", "-vn", "-sn", "-dn",
                              "-c:a", "pcm_f32le", "-rf64", "auto", "-f", "wav", wavOutput.getFullPathName() });

        // Serves as the scale for progress and, after a success, as the declared length in the
        // report.
        const auto declared = probeDuration (input);
        juce::String complaints;

        if (run (arguments, declared, progress, error, &complaints))
        {
            if (report != nullptr)
                *report = { declared, complaints };

            return true;
        }

        // Happens after a cancel too. The message is empty then, so neither test below matches and
        // it stays empty.
        wavOutput.deleteFile();

        // run puts FFmpeg's own words into its message, so they can be recognised here and
        // replaced with a clearer explanation.
        if (error.contains ("matches no streams"))
            error = tr ("\"{0}\" doesn't contain any audio.", input.getFileName());
        else if (FFmpegOutput::lacksTrailingIndex (error))
            error = tr ("Varn can't read \"{0}\". The file stops before its end (it may have been cut short), "
                        "and the index of its audio, which this kind of file keeps at its end, is missing.",
                        input.getFileName());

        return false;
    }

    bool FFmpeg::encode (const juce::File& wavInput, const juce::File& output, const FFmpegFormat& format, int quality,
                         const juce::StringPairArray& metadata, const ProgressCallback& progress,
                         juce::String& error, const juce::File& chapters) const
    {
        if (! executable.existsAsFile())
        {
            error = tr ("Saving as {0} needs FFmpeg, which isn't installed.", format.name);
            return false;
        }

        auto encoder = hasEncoder (format.encoder) ? format.encoder : format.fallbackEncoder;

        // The fallback has to be in the program's list as well. If the first choice was found,
        // this second question is answered from the cached list.
        if (encoder.isEmpty() || ! hasEncoder (encoder))
        {
            error = tr ("This copy of FFmpeg doesn't include an encoder for {0} ({1}).", format.name, format.encoder);
            return false;
        }

        // "-map_metadata -1" drops the tags of the WAV file, so the ones written come from the
        // metadata argument.
        juce::StringArray arguments { "-i", wavInput.getFullPathName(), "-map_metadata", "-1", "-c:a", encoder };

        // The metadata file holds chapters only: its (empty) global part stands in for "none",
        // which would also strip the chapters' names.
        if (chapters != juce::File())
            arguments = { "-i", wavInput.getFullPathName(), "-i", chapters.getFullPathName(), "-map", "0:a",
                          "-map_metadata", "1", "-map_chapters", "1", "-c:a", encoder };

        if (juce::isPositiveAndBelow (quality, (int) format.qualityArguments.size()))
            arguments.addArray (format.qualityArguments[(size_t) quality]);

        arguments.addArray (format.extraArguments);

        for (const auto& key : metadata.getAllKeys())
        {
            const auto value = metadata[key];

            // Each pair travels as one argument, such as "title=My Song", so spaces in a value
            // need no quoting.
            if (value.isNotEmpty())
                arguments.addArray ({ "-metadata", key + "=" + value });
        }

        // FFmpeg applies output options to the next output named, so the file must come after all
        // of them.
        arguments.add (output.getFullPathName());
        return run (arguments, wavDuration (wavInput), progress, error);
    }
}
