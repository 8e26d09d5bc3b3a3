/*
 * Records plug-in parameter moves during playback and turns each into an envelope edit. Listener
 * callbacks identify the parameter with find() and pass its value to changed(), which collects
 * points in a touch; letGo() ends the touch and commit() draws it into the document. The timer
 * ends touches that no callback will end. The chain's raw address is used alongside a weak
 * pointer, so it may be dereferenced only once that pointer is known to be alive.
 */
#include "controls/plugins/AutomationWriter.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/AutomationRange.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/TrackMixer.h"

namespace varn
{
    AutomationWriter::AutomationWriter (AppContext& c, Document& d) : context (c), document (d)
    {
        follow();
        // A switch to or from the shared inserts is a command, or a setting that ends in one.
        followWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this] { follow(); });
    }

    // The watch goes first so that it cannot call follow() and attach again during teardown.
    // Touches are dropped before detaching because clearing their marks needs the chain. Moves
    // still in progress are discarded, not committed.
    AutomationWriter::~AutomationWriter()
    {
        followWatch.reset();
        stopTimer();
        dropTouches();
        detach();
    }

    //==============================================================================
    InsertChain* AutomationWriter::follow()
    {
        auto current = InsertChain::of (document);
        auto* address = current.get();
        // The address alone is not enough: a new chain can be allocated where a destroyed one was.
        // In that case the weak pointer has expired while the current chain exists, and the second
        // test catches it.
        if (address != chainAddress || chain.expired() != (current == nullptr))
        {
            dropTouches();
            detach();
            if (address != nullptr)
            {
                chain = current;
                chainAddress = address;
                attach (*address);
            }
        }
        return chain.expired() ? nullptr : chainAddress;
    }

    void AutomationWriter::attach (InsertChain& newChain)
    {
        newChain.listeners.add (this);
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
            if (auto* plugin = newChain.getPlugin (slot))
                plugin->addListener (this);
    }

    void AutomationWriter::detach()
    {
        // A chain that is gone took its plug-ins with it.
        if (auto held = chain.lock())
        {
            chainAddress->listeners.remove (this);
            for (int slot = 0; slot < InsertChain::numSlots; ++slot)
                if (auto* plugin = chainAddress->getPlugin (slot))
                    plugin->removeListener (this);
        }
        chain.reset();
        chainAddress = nullptr;
    }

    // Ends every touch without writing its points, but still clears its mark on the chain, so no
    // parameter stays marked as touched.
    void AutomationWriter::dropTouches()
    {
        if (auto held = chain.lock())
            for (const auto& touch : touches)
                chainAddress->setTouched (touch.param, false);
        touches.clear();
        stopTimer();
    }

    //==============================================================================
    bool AutomationWriter::isWriting() const
    {
        return context.options.writeAutomation && context.transport != nullptr
               && context.transport->getDocument() == &document && context.transport->isPlaying();
    }

    // Matches by the plug-in's address and gives nothing for a processor that is in none of the
    // chain's slots.
    std::optional<AutomationParam> AutomationWriter::find (juce::AudioProcessor* processor, int index) const
    {
        if (processor == nullptr || chain.expired())
            return {};
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
            if (chainAddress->getPlugin (slot) == processor)
                return insertParam (slot, index);
        return {};
    }

    void AutomationWriter::insertChanging (int, juce::AudioPluginInstance* oldPlugin, juce::AudioPluginInstance* newPlugin)
    {
        if (oldPlugin != nullptr)
            oldPlugin->removeListener (this);
        if (newPlugin != nullptr)
            newPlugin->addListener (this);
        // A touch knows its parameter by slot and index, not by plug-in. If it outlived the swap,
        // its points would be drawn for whatever parameter the new plug-in has at that index.
        dropTouches();
    }

    void AutomationWriter::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (const auto param = find (processor, index); param && isWriting())
        {
            const auto& parameters = processor->getParameters();
            // The value at the moment of grabbing becomes the first point, so the written move
            // starts from where the parameter stood.
            const float value = juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index]->getValue() : 0.0f;
            changed (*param, value, true);
        }
    }

    void AutomationWriter::audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (const auto param = find (processor, index); param && isWriting())
            changed (*param, value, false);
    }

    void AutomationWriter::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;
        // Unlike the other callbacks this does not ask isWriting(): playback may have stopped
        // since the touch began, and its points should still be committed. Without an open touch,
        // letGo() does nothing.
        if (const auto param = find (processor, index))
            letGo (*param);
    }

    //==============================================================================
    void AutomationWriter::changed (AutomationParam param, float value, bool gesture)
    {
        // Goes round a second time at most: after a jump back the touch has been removed, so the
        // next pass creates a fresh one and returns.
        for (;;)
        {
            const auto position = context.transport->getPosition();
            const auto now = juce::Time::getMillisecondCounterHiRes();

            auto touch = std::find_if (touches.begin(), touches.end(), [param] (const Touch& t) { return t.param == param; });
            if (touch == touches.end())
            {
                touches.push_back ({ param, {}, gesture, now });
                touch = std::prev (touches.end());
                if (auto held = chain.lock())
                    chainAddress->setTouched (param, true);
                if (! isTimerRunning())
                    startTimer (50);
            }
            else if (! touch->points.empty() && position < touch->points.back().position)
            {
                // Playback jumped back (a loop): this pass ends, a new touch follows.
                gesture = gesture || touch->gesture;
                letGo (param);
                continue;
            }

            touch->gesture = touch->gesture || gesture;
            // Set before the thinning below, so a change too small to store still keeps the touch
            // alive.
            touch->lastChange = now;

            if (! touch->points.empty())
            {
                auto& last = touch->points.back();
                const auto rate = document.getState()->audio.getSampleRate();
                // A change is dropped only when it is close in both value and time. At 48000 Hz
                // the time limit is 2400 samples: after 0.500 at 10000, a 0.501 at 12000 is
                // dropped, but 0.501 at 12400 or 0.510 at 12000 is kept.
                if (std::abs (value - last.value) < minimumStep && (double) (position - last.position) < minimumSeconds * rate)
                    return;
                // Several changes can arrive at one playback position. The latest value wins,
                // which keeps positions strictly rising within a touch.
                if (position == last.position)
                {
                    last.value = value;
                    return;
                }
            }

            touch->points.push_back ({ position, value });
            return;
        }
    }

    void AutomationWriter::letGo (AutomationParam param)
    {
        const auto touch = std::find_if (touches.begin(), touches.end(), [param] (const Touch& t) { return t.param == param; });
        if (touch == touches.end())
            return;

        // The touch leaves the list before it is committed, so a callback arriving during the
        // document edit cannot find it and commit it twice. Iterators into the list are invalid
        // after this.
        auto ended = std::move (*touch);
        touches.erase (touch);
        if (auto held = chain.lock())
            chainAddress->setTouched (param, false);
        commit (ended);
    }

    void AutomationWriter::commit (Touch& touch)
    {
        if (touch.points.empty())
            return;

        const auto state = document.getState();
        const auto* existing = state->automation.find (0, touch.param);
        // The points are drawn into a copy of the existing envelope, or an empty one if the
        // parameter has none, and the document receives the result as a whole.
        const auto envelope = (existing != nullptr ? *existing : Envelope()).withDrawn (touch.points);

        auto name = AutomationRange::getName (touch.param);
        // The plug-in's own parameter name is preferred for the undo text; the general name
        // remains if the chain, the plug-in or the index is gone.
        if (auto held = chain.lock())
            if (auto* plugin = chainAddress->getPlugin (insertSlotOf (touch.param)))
            {
                const auto& parameters = plugin->getParameters();
                const int index = insertIndexOf (touch.param);
                if (juce::isPositiveAndBelow (index, parameters.size()))
                    name = parameters[index]->getName (64);
            }

        document.setEnvelope (0, touch.param, envelope, tr ("Write {0} Automation", name));

        const int lane = getPluginAutomationLane (*document.getState());
        // The written parameter is shown only if the lane shows nothing yet, so a choice already
        // made there is kept.
        if (! document.getShownAutomation (lane))
            document.setShownAutomation (lane, touch.param);
    }

    void AutomationWriter::timerCallback()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const bool writing = isWriting();

        // Collected first because letGo() erases from touches, which would break the loop over it.
        // While writing, a held gesture stays open however long it rests; once writing stops,
        // every touch ends here.
        std::vector<AutomationParam> ending;
        for (const auto& touch : touches)
            if (! (writing && (touch.gesture || now - touch.lastChange <= letGoMs)))
                ending.push_back (touch.param);
        for (const auto param : ending)
            letGo (param);

        // A touch ended by its gesture leaves the timer running until this tick; changed() starts
        // it again for the next one.
        if (touches.empty())
            stopTimer();
    }
}
