#pragma once

#include "document/Blend.h"
#include "document/Progress.h"
#include "processing/ProcessInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <mutex>

namespace varn
{
    class EditList;
    class WorkspaceWriter;

    /** An offline process: renders an edit list with a parameter set into a scratch writer.

        An instance lives for one render: the caller creates it (usually from the
        ProcessRegistry), hands an ImpulseProcess its second input, asks getProblem, then calls
        render once. Processes never change stored audio; they read the source and write new
        audio through the writer.
    */
    class AudioProcess
    {
    public:
        virtual ~AudioProcess() = default;

        /** The description; the reference stays valid for the life of the process. */
        virtual const ProcessInfo& getInfo() const = 0;

        /** Writes the processed source into writer, calling progress (0..1; false cancels).
            Returns true when everything was written; false on a failed write or a cancel. */
        virtual bool render (const EditList& source, const juce::NamedValueSet& params,
                             WorkspaceWriter& writer, const ProgressCallback& progress) = 0;

        /** Why the process cannot run on this source, or an empty text when it can. */
        virtual juce::String getProblem (const EditList& source) const { return {}; }

        /** How the result meets the audio around the range: exact for a process that only
            shapes the level (a fade, a gain curve), whose shape is what was asked for;
            crossfaded inside the range for every other. */
        virtual Seams getSeams() const { return Seams::crossfaded; }

        /** Why the last render failed, for a process whose engine can say more than the flag
            (a selection too short for it, say); empty when it cannot, and after a cancel. */
        virtual juce::String getRenderError() const;

        /** What the last render did that its settings don't say (a loudness target the peak
            ceiling kept it from), as a sentence; empty when it did what was asked. */
        virtual juce::String getResultNote() const { return {}; }

    protected:
        /** Keeps why the render under way fails (empty: it doesn't), for getRenderError: a
            render that stops for a reason of its own says it, so no failure goes without one.
            Any thread: a preview and the final render may share an instance. */
        void keepRenderError (const juce::String& reason);

    private:
        mutable std::mutex renderErrorLock;
        juce::String renderError;
    };

    //==============================================================================
    /** Works on one block in place: the buffer, its frames and the position of its first frame. */
    using BlockChange = std::function<void (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position)>;

    /** The block loop of the processes that change audio block by block: reads `source` into
        `buffer` in blocks of the buffer's length (the last one shorter), lets `change` work on
        each, writes it, then reports `fractionAfter (position, numFrames)` of that block.
        True when every block was written; false on a failed write or a cancel. */
    bool renderInBlocks (const EditList& source, juce::AudioBuffer<float>& buffer, WorkspaceWriter& writer,
                         const ProgressCallback& progress, const BlockChange& change,
                         const std::function<double (juce::int64 position, int numFrames)>& fractionAfter);

    //==============================================================================
    /** A process that only supplies a per-block operation, and optionally an analysis pass
        over the whole input first; the block loop, reading, writing and progress are here.
    */
    class BlockProcess : public AudioProcess
    {
    public:
        static constexpr int blockSize = 65536;

        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;

        //==============================================================================
        virtual bool needsAnalysis() const { return false; }
        virtual void beginAnalysis (int numChannels, double sampleRate) {}

        /** Sees every block of the input once, before anything is written. A block wholly of
            silence has its buffer's cleared flag set. */
        virtual void analyse (const juce::AudioBuffer<float>& block, int numFrames) {}

        /** Called once before the first processBlock, also for an empty input. */
        virtual void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) {}

        /** Processes the block in place; position is the frame of the block's first frame
            within the input. */
        virtual void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) = 0;
    };

    //==============================================================================
    /** A process with a second input (the clipboard's audio), handed over before render. */
    class ImpulseProcess : public AudioProcess
    {
    public:
        /** The second input (the clipboard's audio), kept for render. */
        void setImpulse (const EditList& impulseToUse) { impulse = impulseToUse; }

        /** False when the process also runs without a second input. */
        virtual bool needsImpulse() const { return true; }

    protected:
        EditList impulse;
    };
}
