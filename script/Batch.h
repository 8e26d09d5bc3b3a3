#pragma once

#include "audio/AudioFileIO.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"

#include <vector>

namespace varn
{
    /** Where and how a batch saves its results: a plain value, stored as the user setting
        "batchSettings". */
    struct BatchSettings
    {
        enum class Destination { folder = 0, beside = 1, replace = 2 };

        Destination destination = Destination::folder;
        juce::File folder;          // the copies' folder (destination folder only)
        juce::String suffix;        // added to each copy's name stem
        juce::String format;        // every result's save format; empty: each file's own
        int bitDepth = 0;           // 0: the format's own choice
        juce::File logFile;

        juce::var toVar() const;
        static BatchSettings fromVar (const juce::var& stored);
    };

    /** One script over many audio files: the inputs, the check of the script, where each
        result goes, the plan shown before a start, the run of one file and the batch log.
        Static functions without state: planning on the message thread, `run` on the batch
        worker. Functions that read save formats take the reader-writer's snapshot
        (AudioFileIO::getFormats), so a worker never reads a list the message thread rebuilds. */
    class Batch
    {
    public:
        using Formats = std::vector<SaveFormat>;

        /** One input; subPath is the added folder's name and the folders below it down to the
            file ("Songs/Live"), empty for a file added by itself. */
        struct Item
        {
            juce::File file;
            juce::String subPath;
        };

        struct Plan
        {
            std::vector<juce::File> outputs;    // one per item; empty when planning stopped early
            juce::StringArray problems;         // why the batch cannot start
            juce::Array<juce::File> replaced;   // existing files, not inputs, that would be overwritten
        };

        struct Result
        {
            bool done = false;
            juce::File output;          // the file written, or the planned one
            juce::String reason;        // why not done
            juce::String damage;        // what a damaged input lacked: the result holds what could be read
            juce::StringArray steps;    // the lines that ran, and a remark on a WAV fallback
            juce::StringArray notes;    // what the steps reported
        };

        /** A run's outcomes so far, counted apart: whole inputs done, damaged ones done with
            their remark, inputs not done. */
        struct Tally
        {
            int done = 0;
            int withRemarks = 0;
            int notDone = 0;

            void add (const Result& result);
            /** The summary line of a run over `files` inputs, "stopped" when fewer were counted:
                "12 files done, 2 with remarks, 1 not (select one to see why)." */
            juce::String summary (int files) const;
        };

        //==============================================================================
        /** Files and folders as added: each folder's audio files, each existing file. Any
            thread; a search through folders ends early once `stop` answers true. */
        static std::vector<Item> itemsFor (const juce::Array<juce::File>& added, const AudioFileIO& io,
                                           const std::function<bool()>& stop = {});
        /** The audio files below the folder, links followed (a loop ends), hidden files, Mac
            companions and projects' audio folders skipped; in natural order of their paths. */
        static std::vector<Item> findAudioFiles (const juce::File& folder, const AudioFileIO& io,
                                                 const std::function<bool()>& stop = {});
        /** Whether an item was found in a folder below the one added. */
        static bool isInSubfolder (const Item& item)     { return item.subPath.containsChar ('/'); }

        /** Why the script cannot run as a batch, by line; empty when it can. */
        static std::vector<Script::Error> check (const juce::String& scriptText, const ProcessRegistry& registry);
        /** The same for a script already parsed, so a check parses the text once. */
        static std::vector<Script::Error> check (const Script::Parsed& parsed);

        /** The save format for the input: the settings' one, empty for the file's own format
            when it can be written, else "wav". */
        static juce::String getFormat (const juce::File& input, const BatchSettings& settings, const Formats& formats);
        static juce::File getOutputFile (const Item& item, const BatchSettings& settings, const Formats& formats);
        static Plan plan (const std::vector<Item>& items, const BatchSettings& settings, const Formats& formats);

        //==============================================================================
        /** Opens the input in a private runner (built-in effects only, its own copy of the
            clipboard), runs the steps and saves the result as planned. Never stops a batch:
            every failure is the result's reason. A damaged input is done on what could be
            read, with its remark, only when that is most of it and the save would not replace
            the file itself; otherwise it is not done and nothing is written. `formats` is the
            batch's snapshot. */
        static Result run (const juce::File& input, const juce::File& output, const std::vector<ScriptStep>& steps,
                           const BatchSettings& settings, ScriptRunner::Environment environment,
                           const ProgressCallback& progress, const Formats& formats);

        /** The log's opening lines: the program and the time, the script, a blank line. */
        static juce::StringArray logStart (const std::vector<ScriptStep>& steps, juce::Time time);
        /** One file's lines: its path, done or not with the reason, a damaged input, its notes;
            each indented under the path, a text of several lines indented further after its first. */
        static juce::StringArray logFor (const juce::File& input, const Result& result);

        Batch() = delete;
    };
}
