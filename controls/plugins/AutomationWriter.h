#pragma once

#include "document/Envelope.h"
#include "document/TimedCallback.h"
#include "controls/CommandStatusWatch.h"
#include "plugins/InsertChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace varn
{
    class AppContext;
    class Document;

    /** Writes the parameter moves of a document's insert plug-ins as automation while Write
        Automation is on and the document plays. Each parameter being moved is a touch of timed
        points; when the touch ends (gesture end, 400 ms without change when no gesture began,
        playback stopping or jumping back) its points are drawn into the parameter's envelope
        as one undo step. A change of any slot's plug-in drops every touch uncommitted.

        One per document editor. The chain is held weakly and followed when the document
        switches to or from the shared inserts; the old chain and its plug-ins are left as they
        are. Message thread only: changes reported from other threads are not recorded. */
    class AutomationWriter : public InsertChain::Listener,
                             public juce::AudioProcessorListener,
                             private juce::Timer
    {
    public:
        struct Touch
        {
            AutomationParam param = 0;
            std::vector<Breakpoint> points;
            bool gesture = false;
            double lastChange = 0.0;
        };

        /** Changes closer than this to the last point, in value and in seconds of audio, are dropped. */
        static constexpr float minimumStep = 0.002f;
        static constexpr double minimumSeconds = 0.05;
        /** A touch without a gesture ends this long after its last change. */
        static constexpr double letGoMs = 400.0;

        AutomationWriter (AppContext& context, Document& document);
        ~AutomationWriter() override;

        //==============================================================================
        /** Write Automation is on, the transport's document is this one and it plays. */
        bool isWriting() const;
        std::optional<AutomationParam> find (juce::AudioProcessor* processor, int index) const;
        void changed (AutomationParam param, float value, bool gesture);
        void letGo (AutomationParam param);
        void commit (Touch& touch);

        const std::vector<Touch>& getTouches() const noexcept { return touches; }

        //==============================================================================
        void insertChanging (int slot, juce::AudioPluginInstance* oldPlugin, juce::AudioPluginInstance* newPlugin) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    private:
        void timerCallback() override;
        /** The document's chain now; switches listening over when it changed. */
        InsertChain* follow();
        void attach (InsertChain& chain);
        void detach();
        void dropTouches();

        AppContext& context;
        Document& document;
        std::weak_ptr<InsertChainInterface> chain;
        InsertChain* chainAddress = nullptr;
        std::vector<Touch> touches;
        std::unique_ptr<CommandStatusWatch> followWatch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationWriter)
    };
}
