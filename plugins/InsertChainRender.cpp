/*
 * Renders a source offline through the slots into a writer while live audio is kept away. render
 * counts itself in, prepares the active runners for the source's rate, runs the blocks with the
 * chain's lock held and then sets the runners up for playback again. Set-up and restoration go
 * through MessageThreadTasks when some plug-in needs the message thread. The preview plug-in takes
 * no part.
 */
#include "plugins/InsertChain.h"

#include "document/EditList.h"
#include "plugins/InsertChainSlots.h"
#include "plugins/OfflineRender.h"

namespace varn
{
    namespace
    {
        constexpr int renderBlock = 4096;
        // Has to divide renderBlock, because each step runs this many samples: 4096 / 256 gives 16
        // whole steps.
        constexpr int automationStep = 256;
    }

    bool InsertChain::needsMessageThread() const
    {
        const juce::ScopedLock sl (lock);
        // One such plug-in is enough, bypassed or not, since the restoration touches bypassed
        // slots as well.
        return std::any_of (inserts.begin(), inserts.end(), [] (const auto& i)
        {
            return i->plugin != nullptr && MessageThreadTasks::needsMessageThread (*i->plugin);
        });
    }

    bool InsertChain::render (const EditList& source, WorkspaceWriter& writer, bool compensateLatency,
                              const ProgressCallback& progress, const TrackAutomation* automation, juce::int64 startPosition)
    {
        // One render at a time; from here to the restoration realtime blocks pass unprocessed
        // and slot changes wait.
        const juce::ScopedLock rl (renderLock);
        ++renders;
        const double rate = source.getSampleRate();
        const bool handOver = needsMessageThread();
        const auto onSetUpThread = [&] (std::function<void()> work, const std::function<bool()>& shouldStop)
        {
            if (! handOver)
            {
                work();
                return true;
            }
            return tasks->call (std::move (work), shouldStop);
        };

        // A cancel, or a message thread that doesn't come, ends the render before it began.
        const bool prepared = onSetUpThread ([&]
        {
            // Taken inside the work, because that may run on the message thread, which could not
            // get the lock if the waiting worker held it.
            const juce::ScopedLock sl (lock);
            playHead.sampleRate.store (rate);
            for (auto& insert : inserts)
            {
                if (insert->runner == nullptr || insert->bypassed.load())
                    continue;
                insert->runner->setNonRealtime (true);
                insert->runner->prepare (rate, renderBlock);
                insert->runner->reset();
            }
        }, [&] { return ! reportProgress (progress, 0.0); });
        if (! prepared)
        {
            --renders;
            return false;
        }

        bool result;
        {
            const juce::ScopedLock sl (lock);
            // Read once, so a switch during the render does not change the sound midway.
            const bool runSlotsNow = ! bypassAll.load();
            const int latency = compensateLatency ? getLatencySamples() : 0;

            result = renderBlocks (source, writer, renderBlock, latency, progress,
                                   [&] (juce::AudioBuffer<float>& block, juce::int64 readPosition)
                                   {
                                       const auto documentPosition = startPosition + readPosition;
                                       for (int offset = 0; offset < renderBlock; offset += automationStep)
                                       {
                                           // Calls the locked form because applyAutomation returns
                                           // at once during a render. With start 48000 and read
                                           // position 4096, the step at offset 512 takes the
                                           // values at 52608.
                                           if (automation != nullptr)
                                               applyAutomationLocked (*automation, documentPosition + offset);
                                           setPlayPosition (true, documentPosition + offset);
                                           if (runSlotsNow)
                                               runSlots (block, offset, automationStep);
                                       }
                                   });
        }

        // No stop condition this time, so a cancelled render is restored too.
        onSetUpThread ([&]
        {
            const juce::ScopedLock sl (lock);
            setPlayPosition (false, startPosition);
            playHead.sampleRate.store (sampleRate > 0 ? sampleRate : 48000.0);
            for (auto& insert : inserts)
            {
                if (insert->runner == nullptr)
                    continue;
                insert->runner->setNonRealtime (false);
                if (sampleRate > 0)
                    insert->runner->prepare (sampleRate, blockSize);
            }
        }, {});
        // Counted out last, so live blocks do not meet runners still set for offline blocks.
        --renders;
        return result;
    }
}
