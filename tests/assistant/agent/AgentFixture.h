/*
 * Gives the agent tests short documents held in memory and an agent whose requests go to an HTTP
 * server run by the test itself. A test queues the model's replies with answer(), runs the agent
 * on a document, then looks at the requests the server received. The environment holds plain
 * pointers to the fixture's members, so the fixture must outlive every agent made from it.
 */
#pragma once

#include "assistant/agent/ClaudeAgent.h"
#include "document/Clip.h"
#include "document/Document.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "processing/ProcessRegistry.h"
#include "ClaudeReplies.h"
#include "HttpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** A document of memory audio, each sample from the function. */
    inline std::unique_ptr<Document> memoryDocument (int channels, juce::int64 length, double rate,
                                                     const std::function<float (int, int)>& value)
    {
        /* Filled channel by channel, so a function that keeps state, such as a random generator,
           gives each channel different samples. */
        juce::AudioBuffer<float> buffer (channels, (int) length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < (int) length; ++i)
                buffer.setSample (c, i, value (c, i));
        return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate)),
                                           MarkerList());
    }

    /* The largest absolute sample over all channels, so -0.8 counts as 0.8; the whole audio is
       read into memory at once. */
    inline float peakOf (const EditList& audio)
    {
        juce::AudioBuffer<float> buffer (audio.getNumChannels(), (int) audio.getLength());
        audio.read (buffer, 0, 0, (int) audio.getLength());
        float peak = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
        return peak;
    }

    /** An agent on the built-in processes and effects, with scratch in a folder of its own,
        talking to a server of the test's own on 127.0.0.1. */
    struct AgentFixture
    {
        AgentFixture()      { BuiltInPlugin::installInPluginHosting(); }

        ScriptRunner::Environment environment()
        {
            /* The plug-in host isn't set here; a test that needs its own sets plugins on the
               returned copy. */
            ScriptRunner::Environment e;
            e.processes = &registry;
            e.scratch = &scratch;
            e.clipboard = &clipboard;
            return e;
        }

        ClaudeAgent makeAgent (const juce::String& key = "sk-test")
        {
            return ClaudeAgent (environment(), ClaudeAgent::sendToAnthropic (key, server.getRoot()), "claude-sonnet-5-5");
        }

        /** The replies to the messages path, in turn. */
        void answer (std::vector<juce::String> bodies)
        {
            std::vector<HttpTestServer::Reply> replies;
            for (auto& b : bodies)
                replies.push_back ({ 200, b });
            server.replies ("/v1/messages", std::move (replies));
        }

        /* The scratch space is built from this folder, so the folder must stay declared first:
           members are built in this order and destroyed in reverse. */
        TempFolder folder;
        ProcessRegistry registry = ProcessRegistry::createWithBuiltIns();
        ScratchSpace scratch { folder.get() };
        Clip clipboard;
        HttpTestServer server;
    };
}
