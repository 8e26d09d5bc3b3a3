#pragma once

#include "audio/AudioFileIO.h"
#include "document/Document.h"
#include "operations/Change.h"
#include "script/ScriptRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace varn
{
    struct ContentAnalysis;
    struct SaveFormat;

    struct ScriptRunner::Cache
    {
        const ContentAnalysis* analysis = nullptr;  // the whole main audio, analysed once
    };

    /** The runner's actions, family by family (one source file each), on one step of a run. */
    namespace scriptdetail
    {
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        /** One step as the runner runs it, with the values every action shares, read once
            before the action runs. */
        struct RunnerStep
        {
            const ScriptRunner& runner;
            const ScriptRunner::Environment& environment;
            std::unique_ptr<Document>& holder;
            Document& document;
            const ScriptStep& step;
            const juce::String& text;           // the step's line: undo names and messages
            const ProgressCallback& progress;
            juce::String& error;
            const ContentAnalysis* analysis;    // a word target's one analysis of the audio, or null
            std::function<void()> beforeClose;  // lets go of the document's script line

            double rate = 0.0;
            int64 length = 0;
            Range selection, selectionOrAll;

            //==============================================================================
            bool fail (const juce::String& message) const   { error = message; return false; }
            bool has (const char* key) const                 { return step.params.contains (key); }
            const juce::var& get (const char* key) const     { return step.params[key]; }
            juce::String textOf (const char* key) const      { return step.params[key].toString(); }
            /** A number parameter, or the fallback. */
            double numberOf (const char* key, double fallback) const;

            /** "end", or a script time within the main audio; none with the message set. */
            std::optional<int64> readTime (const char* key) const;
            /** "from" to "to" read as times, the smaller first; none with the message set. */
            std::optional<Range> readRange() const;
            /** The host of the environment, or the built-in effects' host. */
            const PluginHost& host() const;
            /** Sends a note to the environment's listener, when it has one. */
            void note (const juce::String& text) const;
            /** The targeted sources, or the main audio alone (0) while nothing is chosen. */
            std::vector<int> contentTracks() const;
            /** Makes and commits the change on the document; nothing to do is success, its
                reason sent as a note. */
            bool runChange (const Change& change) const;
            /** Commits a marker list the runner built as one step named after the line. */
            bool commitMarkers (MarkerList markers) const;
        };

        //==============================================================================
        // Selection and word targets
        bool runWordTarget (const RunnerStep&);
        bool runWordStep (const RunnerStep&);
        bool selectTracks (const RunnerStep&);
        bool selectRange (const RunnerStep&);
        bool goTo (const RunnerStep&);
        bool transcribeSource (Document& document, ScratchSpace& scratch, const ProgressCallback& progress,
                               juce::String& error);

        // Editing and conversion
        bool undoOrRedo (const RunnerStep&);
        bool copyOrCut (const RunnerStep&);
        bool paste (const RunnerStep&);
        bool deleteCropOrSilence (const RunnerStep&);
        bool insertSilence (const RunnerStep&);
        bool mixClipboard (const RunnerStep&);
        bool changeSampleRate (const RunnerStep&);
        bool mixDownTracks (const RunnerStep&);
        bool convertChannelCount (const RunnerStep&);

        // Processes and inserts
        bool renderProcessStep (const RunnerStep&);
        bool insertStep (const RunnerStep&);
        /** A hosted plug-in made, set up or let go on the message thread, a built-in one here. */
        std::unique_ptr<juce::AudioPluginInstance> createPlugin (const RunnerStep&, const juce::String& name);
        void destroyPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin);
        /** The step's "settings" applied in order; the first refusal stops with its message. */
        bool applySettings (juce::AudioPluginInstance& plugin, const juce::var& settings, juce::String& error,
                            const std::function<void (const juce::String&, const juce::String&)>& noted = {});

        // Levels, pans and curves
        bool setVolumeOrPan (const RunnerStep&);
        bool drawCurve (const RunnerStep&);
        bool clearCurve (const RunnerStep&);

        // Markers, regions and analysis
        bool tempoMarkers (const RunnerStep&);
        bool regionsFromMarkers (const RunnerStep&);
        bool deleteExceptAudio (const RunnerStep&);
        bool nudgeMarkers (const RunnerStep&);
        bool renameMarkers (const RunnerStep&);
        bool intervalMarkers (const RunnerStep&);
        bool singleMarker (const RunnerStep&);
        bool regionOrLoop (const RunnerStep&);
        bool findSounds (const RunnerStep&);
        bool findPeak (const RunnerStep&);
        bool guessTempo (const RunnerStep&);

        // Repair, separation and ducking
        bool duck (const RunnerStep&);
        bool voiceoverDucking (const RunnerStep&);
        bool separateStems (const RunnerStep&);
        bool denoise (const RunnerStep&);
        bool stem (const RunnerStep&);
        /** A "stem" step's part separated from the whole main audio; none with the message. */
        std::optional<EditList> separatePart (const RunnerStep&, const ProgressCallback& progress);
        /** The range rebuilt from the part (removed, or kept alone by "isolate") and committed. */
        bool stemOver (const RunnerStep&, const EditList& part, Range range, const ProgressCallback& progress);
        bool repairClicks (const RunnerStep&);
        bool stripSilence (const RunnerStep&);
        bool crossfadeLoop (const RunnerStep&);
        bool silenceDamagedAudio (const RunnerStep&);
        bool fixProblems (const RunnerStep&);
        /** Demucs is there to run. */
        bool hasDemucs (const RunnerStep&);

        // Files
        bool openFile (const ScriptRunner::Environment&, std::unique_ptr<Document>& holder, const ScriptStep& step,
                       const ProgressCallback& progress, juce::String& error, AudioFileIO::ReadLoss* loss = nullptr);
        bool addTrack (const RunnerStep&);
        bool save (const RunnerStep&);
        bool saveAsProject (const RunnerStep&);
        bool close (const RunnerStep&);
        /** The last offered format the text names: by extension, by the start of its name, or
            "aif" for AIFF; null for none. */
        const SaveFormat* findSaveFormat (const std::vector<SaveFormat>& formats, const juce::String& text);
        /** A script path with "~" alone or before "/" as the home folder; empty when it is not
            absolute then. */
        juce::File pathOf (const juce::String& written);
    }
}
