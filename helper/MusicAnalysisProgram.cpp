/*
 * Turns two command-line arguments, an audio file and an output path, into one JSON file of
 * musical findings. The checks on the output path come before the session is opened, so a bad
 * target fails before the long analysis starts. The analysis result passes through toJson, then
 * encode, then writeWhole, and it can take that path twice: once from inside analyze() with rhythm
 * and key, and once when everything is known. Failures come back as an exit status of 1 with a
 * message for the caller to print; nothing is printed here.
 */
#include "helper/MusicAnalysisProgram.h"

#include "helper/MusicUnderstandingSession.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn
{
    namespace
    {
        juce::var secondsOf (const std::vector<double>& times)
        {
            // Reserving up front keeps the list from growing step by step over the thousands of
            // beats a long recording can hold.
            juce::Array<juce::var> list;
            list.ensureStorageAllocated ((int) times.size());
            for (auto t : times)
                list.add (t);
            return list;
        }

        // Walks arrays and objects recursively. Whole numbers, strings and empty values fall
        // through to true, since only a double can be infinite or NaN.
        bool allNumbersFinite (const juce::var& value)
        {
            if (value.isDouble())
                return std::isfinite ((double) value);

            if (auto* array = value.getArray())
                return std::all_of (array->begin(), array->end(), allNumbersFinite);

            if (auto* object = value.getDynamicObject())
                for (const auto& property : object->getProperties())
                    if (! allNumbersFinite (property.value))
                        return false;

            return true;
        }
    }

    namespace
    {
        // A device, pipe or socket named as the output is never replaced by a file.
        bool isRegularFileOrNew (const juce::File& file)
        {
            // stat() follows links, so a link to a device is judged as the device. Of the errors
            // only ENOENT passes, meaning nothing is there yet; a path that can't be examined, for
            // instance for lack of permission, is refused.
            struct stat info;

            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return errno == ENOENT;

            return S_ISREG (info.st_mode);
        }

        /** Writes the bytes beside the target and moves them over it, so that a reader never
            sees half a file; a failure leaves the target as it was and reports nothing itself. */
        bool writeWhole (const juce::File& target, const std::string& bytes)
        {
            // The temporary file sits in the target's own folder because rename() can't move a
            // file between file systems. The random part keeps two runs writing the same target
            // apart.
            const auto temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                                          + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                          + ".tmp");
            const auto path = temporary.getFullPathName().toStdString();
            // O_EXCL makes the open fail when the name is already taken, so another file is never
            // overwritten.
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (fd < 0)
                return false;

            size_t written = 0;

            // write() may take fewer bytes than offered, so each turn continues after those
            // already accepted. A signal arriving before any byte was taken only repeats the call;
            // an error or a count of zero ends the loop with `written` short.
            while (written < bytes.size())
            {
                const auto n = ::write (fd, bytes.data() + written, bytes.size() - written);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    break;

                written += (size_t) n;
            }

            // The data is forced to disk before the rename, so that a crash can't leave the
            // target's name on contents that were never stored.
            const bool ok = written == bytes.size() && ::fsync (fd) == 0;

            // close() comes first in the condition so that the descriptor is released even when
            // the writing failed.
            if (::close (fd) == 0 && ok && ::rename (path.c_str(), target.getFullPathName().toRawUTF8()) == 0)
                return true;

            ::unlink (path.c_str());
            return false;
        }
    }

    juce::String MusicAnalysisProgram::keyName (const KeySignature& key)
    {
        const auto& t = key.tonic;
        auto name = t.substring (0, 1).toUpperCase();

        // Testing the whole ending keeps the note B apart from a flat: "b" gives "B", "bFlat"
        // gives "Bb" and "fSharp" gives "F#".
        if (t.endsWith ("Flat"))
            name << "b";
        else if (t.endsWith ("Sharp"))
            name << "#";

        return name + (key.mode == KeySignature::Mode::minor ? " minor" : " major");
    }

    juce::var MusicAnalysisProgram::toJson (const MusicAnalysisResult& result)
    {
        auto* object = new juce::DynamicObject();
        // The var holds the reference-counted object from here on, so `object` stays valid as long
        // as `json` does and needs no delete.
        juce::var json (object);

        if (const auto& rhythm = result.rhythm)
        {
            // A tempo that could not be found is written as 0, so "bpm" is there whenever the
            // rhythm is.
            object->setProperty ("bpm", (double) rhythm->beatsPerMinute.value_or (0.0f));
            object->setProperty ("beats", secondsOf (rhythm->beats));
            object->setProperty ("bars", secondsOf (rhythm->bars));
        }

        if (const auto& structure = result.structure)
        {
            std::vector<double> starts;
            for (const auto& section : structure->sections)
                starts.push_back (section.start);
            object->setProperty ("sections", secondsOf (starts));
        }

        if (const auto& key = result.key)
        {
            const auto& ranges = key->ranges;

            if (! ranges.empty())
            {
                // The first of equally long ranges wins.
                const KeyRange* longest = &ranges.front();
                for (const auto& range : ranges)
                    if (range.range.duration > longest->range.duration)
                        longest = &range;
                // The key of the whole audio is preferred, with the longest range as the fallback:
                // without it, ranges of 10, 40 and 25 seconds give the second one's key. With no
                // ranges at all "key" is left out, while "keys" is still written as an empty list.
                object->setProperty ("key", keyName (key->overall.value_or (longest->value)));
            }

            // Pointers are sorted instead of the ranges because `result` is const; they stay valid
            // since it outlives this call.
            std::vector<const KeyRange*> byStart;
            for (const auto& range : ranges)
                byStart.push_back (&range);
            std::stable_sort (byStart.begin(), byStart.end(),
                              [] (auto* a, auto* b) { return a->range.start < b->range.start; });

            juce::Array<juce::var> keys;
            // Each entry is a pair of start time and name, such as [12.5, "F# minor"].
            for (auto* range : byStart)
                keys.add (juce::Array<juce::var> { range->range.start, keyName (range->value) });
            object->setProperty ("keys", keys);
        }

        return json;
    }

    bool MusicAnalysisProgram::encode (const juce::var& object, juce::String& json, juce::String& error)
    {
        // JSON has no form for NaN or infinity, so the whole tree is checked before any text is
        // made, and `json` stays untouched on failure.
        if (! allNumbersFinite (object))
        {
            error = "Cannot write the analysis: it holds a number that JSON cannot represent.";
            return false;
        }

        json = juce::JSON::toString (object, true);
        return true;
    }

    const char* MusicAnalysisProgram::help()
    {
        return "Usage: VarnMusicAnalysis [--] AUDIO-FILE OUTPUT.json\n"
               "Finds the tempo, beats, bars, song sections and keys of AUDIO-FILE and writes\n"
               "them to OUTPUT.json as one JSON object. Tempo, beats, bars and key are written\n"
               "first, as soon as they are known; the whole answer then replaces them.\n"
               "Assumes four beats to the bar.\n"
               "\n"
               "  -h, --help      show this help and quit\n"
               "      --version   show the version and quit\n"
               "\n"
               "Exit status: 0 when the answer is written, 1 on any failure (with one line on\n"
               "standard error saying why).\n";
    }

    MusicAnalysisProgram::Outcome MusicAnalysisProgram::run (const juce::StringArray& given, const juce::String& version)
    {
        // Help and version count only as the sole argument; beside others these words are taken as
        // file names.
        if (given.size() == 1 && (given[0] == "--help" || given[0] == "-h"))
            return { 0, {}, help() };
        if (given.size() == 1 && given[0] == "--version")
            return { 0, {}, "VarnMusicAnalysis " + version + "\n" };

        // "--" lets a file whose name starts with "-" be named.
        auto arguments = given;
        if (! arguments.isEmpty() && arguments[0] == "--")
            arguments.remove (0);
        if (arguments.size() != 2)
            return { 1, usage };

        // The engine is part of this program, so there is no case for status 2 here.
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        // Relative names are resolved against the working directory, while an absolute path is
        // used as it is.
        const auto input = cwd.getChildFile (arguments[0]);
        const auto output = cwd.getChildFile (arguments[1]);

        const auto quoted = output.getFullPathName().quoted();
        if (output.isDirectory())
            return { 1, "Cannot write " + quoted + ": it is a folder." };
        if (output == input)
            return { 1, "Cannot write " + quoted + ": it is the audio file being analysed." };
        if (! output.getParentDirectory().isDirectory())
            return { 1, "Cannot write " + quoted + ": the folder does not exist." };
        if (! isRegularFileOrNew (output))
            return { 1, "Cannot write " + quoted + ": it is not a regular file." };

        juce::String error;
        auto session = MusicUnderstandingSession::create (input, error);
        // Nothing has been written at this point, so there is no early answer to remove.
        if (session == nullptr)
            return { 1, error };

        // Rhythm and key are written as soon as they are known, without "sections", so that a
        // caller polling the file can show them while the structure is still being found; the
        // whole answer then replaces them. A failure after that removes the early answer.
        bool early = false;
        // The callback runs on this thread, inside analyze(), so `early` needs no lock and is
        // settled before the call returns.
        auto result = session->analyze ({ AnalysisType::rhythm, AnalysisType::structure, AnalysisType::key }, error,
                                        [&] (const MusicAnalysisResult& rhythmAndKey)
                                        {
                                            juce::String text, ignored;
                                            // encode() has to come first, as it fills `text`. A
                                            // failure here is not reported: `early` stays false
                                            // and the analysis goes on to the full write, which
                                            // reports its own failure.
                                            early = encode (toJson (rhythmAndKey), text, ignored)
                                                    && writeWhole (output, text.toStdString());
                                        });
        const auto fail = [&] (const juce::String& message)
        {
            // Deletes only what this run wrote. When the early write did not succeed, a file that
            // was there before is left alone.
            if (early)
                output.deleteFile();
            return Outcome { 1, message };
        };
        if (! result.has_value())
            return fail (error);

        juce::String json;
        if (! encode (toJson (*result), json, error))
            return fail (error);

        if (! writeWhole (output, json.toStdString()))
            return fail ("Cannot write " + quoted + ": the file could not be written.");

        return { 0, {} };
    }
}
