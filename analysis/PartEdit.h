#pragma once

#include "analysis/Demucs.h"
#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>

namespace varn
{
    class AudioProcess;
    class ScratchSpace;

    /** One part of a mix (the vocals, the drums ...) separated by Demucs, then processed,
        taken out or kept alone, and the parts summed again into a replacement for the range.
        Blocks its background thread; changes no document. */
    struct PartEdit
    {
        enum Action
        {
            process = 0,    // run a process on the part
            remove = 1,     // take the part out of the mix
            isolate = 2     // keep only the part
        };

        /** "vocals", "drums", "bass", "other", "guitar", "piano". */
        static const juce::StringArray& getSeparableStems();
        /** One of the separable stems, exactly. */
        static bool canSeparate (const juce::String& part);
        /** The Demucs model that separates the part best. */
        static juce::String getModelFor (const juce::String& part, const Demucs& demucs);

        /** Separates the part from the range (two-stem mode) and remixes it; none with the
            reason, or with an empty error on cancel. */
        static std::optional<EditList> run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                            const juce::String& part, bool allBut, Action action, AudioProcess* process,
                                            ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);

        /** The range rebuilt from the mix and the part's audio over the range (read from its
            position 0): allBut makes the part everything else; remove takes it out, isolate
            keeps it alone, process replaces it by the process's rendering of it. */
        static std::optional<EditList> remix (const EditList& audio, juce::Range<juce::int64> range, const EditList& partAudio,
                                              bool allBut, Action action, AudioProcess* process, ScratchSpace& scratch,
                                              const ProgressCallback& progress, juce::String& error);

        PartEdit() = delete;
    };
}
