/*
 * Mixes audio lists into new scratch audio one block at a time, so the buffers stay the same size
 * however long the result is. The version with a single weight only pairs each list with it and
 * hands over to the general one. The error text and the empty result together tell the caller how
 * a run ended.
 */
#include "analysis/WeightedSum.h"

#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"

namespace varn
{
    std::optional<EditList> weightedSum (const EditList* base, const std::vector<std::pair<const EditList*, float>>& terms,
                                         juce::int64 start, juce::int64 length, int channels, double sampleRate,
                                         ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        // Set in advance so that each failed writer step below can simply return; success and
        // cancelling clear it.
        error = tr ("Varn couldn't write to the scratch disk.");
        auto writer = scratch.createWriter (channels, sampleRate);
        if (writer == nullptr)
            return {};

        constexpr int blockFrames = 65536;
        juce::AudioBuffer<float> block (channels, blockFrames), term (channels, blockFrames);
        for (juce::int64 offset = 0; offset < length; offset += blockFrames)
        {
            // The last block may be short: 100000 frames are done as 65536 and then 34464.
            const auto frames = (int) std::min<juce::int64> (blockFrames, length - offset);
            block.clear();
            // Only the base is shifted by start. With start 1000, the second block reads the base
            // from 66536 and the terms from 65536.
            if (base != nullptr)
                base->read (block, 0, start + offset, frames);
            for (const auto& [list, weight] : terms)
            {
                if (list == nullptr)
                    continue;
                term.clear();
                list->read (term, 0, offset, frames);
                // The buffer keeps its cleared flag until something asks to write to it, so a term
                // that left it untouched needs no mixing.
                if (term.hasBeenCleared())
                    continue;
                for (int c = 0; c < channels; ++c)
                    block.addFrom (c, 0, term, c, 0, frames, weight);
            }
            if (! writer->write (block, 0, frames))
                return {};
            // A false result means the user cancelled, which the empty error tells apart from a
            // failed write.
            if (! reportProgress (progress, std::min (1.0, (double) (offset + frames) / (double) length)))
            {
                error.clear();
                return {};
            }
        }

        const auto workspace = writer->finish();
        if (workspace == nullptr)
            return {};
        error.clear();
        return EditList::fromWorkspace (workspace);
    }

    std::optional<EditList> sumInto (const EditList* base, const std::vector<const EditList*>& lists, float weight,
                                     juce::int64 start, juce::int64 length, int channels, double sampleRate,
                                     ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        std::vector<std::pair<const EditList*, float>> terms;
        for (auto* list : lists)
            terms.emplace_back (list, weight);
        return weightedSum (base, terms, start, length, channels, sampleRate, scratch, progress, error);
    }
}
