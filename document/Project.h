#pragma once

#include "document/DocumentState.h"
#include "document/FileSettings.h"
#include "document/Progress.h"
#include "document/TrackMixer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <optional>
#include <vector>

namespace varn
{
    /** The ".varn" project file: one UTF-8 JSON text holding everything a user can edit in a
        document, with its audio in files that the project refers to, or copied into the
        project's audio folder ("<name> Audio Files" beside the project file). Static
        operations only; both run on the caller's long-operation thread.
    */
    class Project
    {
    public:
        using int64 = juce::int64;

        /** What a project keeps of one document. A plain value. */
        struct Contents
        {
            DocumentState state;                            // everything undoable
            std::map<int, TrackControls> mix;               // keyed as the track mixer keys them
            juce::File audioFile;                           // opened from or last saved to; empty for none
            FileSettings fileSettings;
            juce::Range<int64> selection;
            std::map<int, AutomationParam> shownAutomation; // by track key
            juce::var inserts;                              // the insert chain's setup, kept unchanged
        };

        /** A source that could be found nowhere. */
        struct MissingFile
        {
            juce::File file;            // the saved path; also the key of a relocation
            int numChannels = 0;
            double sampleRate = 0.0;
            int64 length = 0;
        };

        /** Contents on success; otherwise the missing sources and an error (empty on cancel). */
        struct LoadResult
        {
            std::optional<Contents> contents;
            std::vector<MissingFile> missingFiles;
            juce::StringArray changedFiles;     // found and used, but changed since the save
            juce::String error;
        };

        //==============================================================================
        /** The sibling folder named after the project file plus " Audio Files"; neither made
            nor checked. */
        static juce::File getAudioFolder (const juce::File& projectFile);

        /** True for a name ending in ".varn" in any case. */
        static bool isProjectFile (const juce::File& file);

        /** Writes the project, copying audio that lives only in memory, scratch files,
            temporary files or another project's folder (and, with copyAudio, every file from
            outside) into the audio folder first. False with the step's message in error, or
            with error empty when progress cancelled; an existing project file is replaced
            only once the new one is complete. */
        static bool save (const juce::File& file, const Contents& contents, const ProgressCallback& progress,
                          juce::String& error, bool copyAudio);

        /** Reads a project and opens its sources through the manager, which must outlive the
            workspaces (the application's AudioFileIO is one). A relocation maps a missing
            source's saved path to the file to try first. On success the unused WAV files
            that this project's writer put into its audio folder are removed. */
        static LoadResult load (const juce::File& file, juce::AudioFormatManager& formats,
                                const std::map<juce::File, juce::File>& relocations,
                                const ProgressCallback& progress);

        Project() = delete;
    };
}
