#pragma once

#include "document/DocumentState.h"
#include "document/Progress.h"

#include <functional>
#include <optional>

namespace varn
{
    /** The music analyses a document still needs, run in one pass: tempo and first beat, the
        main key, song sections as named regions, and "Chords" and "Keys" lanes. It never
        touches a document: `find` reads the given snapshot and returns a changed copy for the
        caller to apply. Static functions; `find` blocks its worker thread for minutes at most.
    */
    class AnalyzeOnOpen
    {
    public:
        struct Settings
        {
            bool findTempo = false;             // tempo, first beat and the main key
            bool findSongStructure = false;
            bool findChords = false;            // chords (with the recogniser) and the key lane
            bool replaceExisting = false;       // redo what the document already has
            const std::vector<Annotation>* transcriptWords = nullptr;
            juce::String* error = nullptr;      // receives the chord recogniser's failure
            /** Called on the worker thread with the snapshot plus the tempo and key, as soon
                as the helper has them and before the sections and chords are looked for. */
            std::function<void (const DocumentState&)> onTempoAndKey;
        };

        /** The state with what was found; none when nothing changed, nothing was wanted or on
            cancel. */
        static std::optional<DocumentState> find (const DocumentState& state, const Settings& settings,
                                                  const ProgressCallback& progress);

        AnalyzeOnOpen() = delete;
    };
}
