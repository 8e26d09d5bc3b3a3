/*
 * Runs the agent's tools against scripted replies and a plug-in host made up for the test, and
 * checks what goes back to the model and what the user sees as status. Each reply that asks for a
 * tool makes the agent run it and send another request with the result, so the request at index n
 * answers reply n - 1. resultOf() reads such a result from the last message of a request. Some
 * checks call runTool() directly and need no server.
 */
#include "AgentFixture.h"

#include "plugins/InsertPlan.h"
#include "plugins/PluginHost.h"
#include "SilentProcessor.h"

namespace varn
{
    namespace
    {
        using test::ClaudeReplies;

        // A plug-in parameter that just keeps the value it is given. Its name is also its ID, so
        // the names within one plug-in have to differ.
        struct Setting final : juce::HostedAudioProcessorParameter
        {
            explicit Setting (juce::String n) : name (std::move (n)) {}
            float getValue() const override { return value; }
            void setValue (float v) override { value = v; }
            float getDefaultValue() const override { return 0.5f; }
            juce::String getName (int maximum) const override { return name.substring (0, maximum); }
            juce::String getLabel() const override { return {}; }
            float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
            juce::String getParameterID() const override { return name; }
            juce::String name;
            float value = 0.5f;
        };

        /** A plug-in of the user's with many settings. */
        struct ManySettings final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            // The first setting is "MAX Drive" and the others are "Band 1", "Band 2" and so on, so
            // a search for "max" finds exactly one of them.
            explicit ManySettings (int count) : test::SilentProcessor<juce::AudioPluginInstance> ("Limitless Pro")
            {
                for (int i = 0; i < count; ++i)
                    addHostedParameter (std::make_unique<Setting> (i == 0 ? juce::String ("MAX Drive") : "Band " + juce::String (i)));
            }
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
        };

        /** The user's plug-ins: a mastering suite, one with a two-letter name and one with 200 settings. */
        struct UsersHost final : PluginHost
        {
            // The built-in names come first, then the three that count as the user's own.
            juce::StringArray getNames() const override
            {
                auto names = builtInOnly()->getNames();
                names.addArray ({ "Ozone 12", "EQ", "Limitless Pro" });
                return names;
            }
            std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, double rate, juce::String& error) const override
            {
                // Only these two names are made here. Any other goes to the built-in host, and so
                // does "EQ", which is listed just for its name.
                if (name == "Limitless Pro")
                    return std::make_unique<ManySettings> (200);
                if (name == "Ozone 12")
                    return std::make_unique<ManySettings> (3);
                return builtInOnly()->create (name, rate, error);
            }
        };

        // The content of one tool result in the request's last message. The index picks among
        // several results sent together, as when one reply asks for more than one tool.
        juce::String resultOf (const test::HttpTestServer::Request& request, int index = 0)
        {
            const auto messages = request.json().getProperty ("messages", {});
            return messages[messages.size() - 1].getProperty ("content", {})[index].getProperty ("content", {}).toString();
        }
    }

    TEST (ClaudeTools, TheMasteringSuiteAndTheUsersPlugIns)
    {
        test::AgentFixture f;
        UsersHost host;
        auto environment = f.environment();
        environment.plugins = &host;
        // One whole run in which the model asks for the plug-in list and then ends with "ok". The
        // earlier turns are passed on, since a plug-in named in one of them counts as asked for.
        const auto request = [&] (const juce::String& text, std::vector<ClaudeAgent::Turn> earlier)
        {
            f.answer ({ ClaudeReplies::toolUse ("a", "list_plugins", "{}"), ClaudeReplies::text ("ok") });
            ClaudeAgent agent (environment, ClaudeAgent::sendToAnthropic ("k", f.server.getRoot()), "m");
            // Presets are looked for in the fixture's own folder, so the outcome doesn't depend on
            // what is installed on the machine.
            agent.setMasteringPresetRoots ({ f.folder.get() });
            auto document = test::memoryDocument (1, 4800, 48000.0, [] (int, int) { return 0.0f; });
            agent.run (document, text, earlier, {}, {});
            return f.server.requestsTo ("/v1/messages");
        };

        auto sent = request ("master it", {});
        // The text of the first message: the mastering suite is named in it before the user's own
        // words, so the model knows of it without calling a tool.
        const auto first = sent[0].json().getProperty ("messages", {})[0].getProperty ("content", {})[0].getProperty ("text", {}).toString();
        EXPECT_TRUE (first.contains ("\nMastering suite: \"Ozone 12\" (iZotope Ozone 12; its presets with list_presets)\n\nmaster it")) << first;
        auto listed = juce::StringArray::fromLines (resultOf (sent[1]));
        EXPECT_TRUE (listed.contains ("Ozone 12"));
        EXPECT_FALSE (listed.contains ("Limitless Pro")) << "only the suite until the user asks";

        sent = request ("and now?", { { "master it with Limitless Pro", "Done." } });
        // The last request holds this run's list, whether or not the server still keeps those of
        // the run before.
        listed = juce::StringArray::fromLines (resultOf (sent.back()));
        EXPECT_TRUE (listed.contains ("Limitless Pro")) << "an earlier request named it";
        EXPECT_FALSE (listed.joinIntoString ("\n").contains ("aren't listed"));

        // Names match in any case, and a name of two letters is passed over because "eq" is also
        // an ordinary word in a request.
        EXPECT_TRUE (ClaudeAgent::asksForUserPlugins ("through limitless pro", &host));
        EXPECT_FALSE (ClaudeAgent::asksForUserPlugins ("eq the vocals", &host)) << "a two-letter name never matches";
        EXPECT_FALSE (ClaudeAgent::asksForUserPlugins ("use kelvane-1", &host)) << "built-in names are not the user's";

        // This agent has no way to send, which is enough here because runTool() is called directly
        // and run() never is.
        ClaudeAgent agent (environment, {}, "m");
        agent.setMasteringPresetRoots ({ f.folder.get() });
        auto document = test::memoryDocument (1, 4800, 48000.0, [] (int, int) { return 0.0f; });
        std::vector<ClaudeAgent::Step> steps;
        bool isError = false;
        EXPECT_EQ (agent.runTool (document, "list_presets", juce::JSON::parse ("{\"name\": \"Neutron 4\"}"), steps, isError),
                   "Varn can read only a mastering suite's presets (Ozone's): \"Ozone 12\".");
        EXPECT_TRUE (isError);
        // The suite's name is found in any case. isError is still true from the call before, so
        // this also shows that a successful call sets it back to false.
        agent.runTool (document, "list_presets", juce::JSON::parse ("{\"name\": \"ozone 12\"}"), steps, isError);
        EXPECT_FALSE (isError);
    }

    TEST (ClaudeTools, PlugInSettingsAndMeasuringThroughTheInserts)
    {
        test::AgentFixture f;
        UsersHost host;
        auto environment = f.environment();
        environment.plugins = &host;
        // Five tool calls and a closing text make six requests. The first call also carries a
        // sentence of the model's, which has to reach the user as a status.
        f.answer ({ ClaudeReplies::toolUse ("a", "describe_plugin", "{\"name\": \"Limitless Pro\"}", "Looking at your limiter."),
                    ClaudeReplies::toolUse ("b", "describe_plugin", "{\"name\": \"Limitless Pro\", \"contains\": \"max\"}"),
                    ClaudeReplies::runScript ("c", "insert 1 \"Brimtone-6\", \"Band 3 Gain\" -3 dB"),
                    ClaudeReplies::toolUse ("d", "analyze", "{\"with_inserts\": true}"),
                    ClaudeReplies::toolUse ("e", "get_document", "{}"),
                    ClaudeReplies::text ("Done.") });
        ClaudeAgent agent (environment, ClaudeAgent::sendToAnthropic ("k", f.server.getRoot()), "m");
        // A fixed seed gives the same noise in every run. It lies between -0.15 and 0.15 and
        // differs between the channels.
        juce::Random random (1);
        auto document = test::memoryDocument (2, 48000, 48000.0, [&] (int, int) { return 0.3f * (random.nextFloat() - 0.5f); });
        juce::StringArray statuses;
        const auto result = agent.run (document, "use my Limitless Pro", {}, [&] (const juce::String& s) { statuses.add (s); }, {});
        EXPECT_EQ (result.reply, "Done.");
        EXPECT_TRUE (statuses.contains ("Looking at your limiter."));
        EXPECT_TRUE (statuses.contains ("Looking at the document..."));

        const auto sent = f.server.requestsTo ("/v1/messages");
        // Stops the test here if a request is missing, since the lines below index up to the
        // sixth.
        ASSERT_EQ (sent.size(), 6u);
        // All 200 settings would make too long an answer, so the tool gives the count and the
        // first name and asks for a filter. The second call filters by "max", which leaves the
        // heading and one setting, two lines in all.
        EXPECT_EQ (resultOf (sent[1]), "200 settings, too many to list: ask again with contains (part of their names; the first is \"MAX Drive\").");
        EXPECT_TRUE (resultOf (sent[2]).startsWith ("Limitless Pro (latency 0 samples):\n\"MAX Drive\": 0.50")) << resultOf (sent[2]);
        EXPECT_EQ (juce::StringArray::fromLines (resultOf (sent[2])).size(), 2);
        // Of the five tool calls only the script leaves a step; describing, measuring and reading
        // the document leave none.
        ASSERT_EQ (result.steps.size(), 1u);
        ASSERT_NE (result.steps[0].inserts, nullptr);
        // Insert 1 in the script is slot 0 here.
        EXPECT_TRUE (result.steps[0].inserts->slots[0].has_value());
        EXPECT_FALSE (result.steps[0].changed) << "an insert leaves the audio alone";
        // The insert set by the script already counts for the later calls of the same run: the
        // measurement goes through it, and the document's description below lists it.
        EXPECT_TRUE (resultOf (sent[4]).startsWith ("(Through the inserts.)\nMeasured: the main audio, ")) << resultOf (sent[4]);
        EXPECT_TRUE (resultOf (sent[5]).contains ("\nInserts (heard as it plays, not in the audio): \nInsert 1: \"Brimtone-6\"")) << resultOf (sent[5]);
    }

    TEST (ClaudeTools, WhatTheStatusSaysOfEachMeasurement)
    {
        test::AgentFixture f;
        juce::String calls;
        // Six measurements in a single reply, so the agent runs them all before it sends the next
        // request. They cover no input, part of the time, a missing track, one channel, two
        // channels with a range, and each channel apart.
        for (const auto* input : { "{}", "{\"start\": 0.1}", "{\"track\": \"Drums\"}", "{\"channels\": [\"L\"]}",
                                   "{\"channels\": [1, \"R\"], \"end\": 0.5}", "{\"per_channel\": true}" })
            calls << (calls.isEmpty() ? "" : ", ") << "{\"type\": \"tool_use\", \"id\": \"x\", \"name\": \"analyze\", \"input\": " << input << "}";
        f.answer ({ "{\"content\": [" + calls + "], \"stop_reason\": \"tool_use\"}", ClaudeReplies::text ("ok") });
        auto agent = f.makeAgent();
        // A ramp from 0 to 0.49 that repeats every 50 samples; the statuses depend on the input
        // alone, so any sound would do.
        auto document = test::memoryDocument (2, 48000, 48000.0, [] (int, int i) { return (float) (i % 50) / 100.0f; });
        juce::StringArray statuses;
        agent.run (document, "measure", {}, [&] (const juce::String& s) { statuses.add (s); }, {});
        // The statuses that come with every run are taken out, which leaves one for each
        // measurement in the order of the calls.
        statuses.removeString ("Asking Claude...");
        statuses.removeString ("Claude is thinking...");
        statuses.removeString ("ok");
        // Giving only a start or only an end is enough for "part of it". Channels appear as the
        // model wrote them, a number or a name, and the missing track gets its status even though
        // its measurement fails.
        EXPECT_EQ (statuses, juce::StringArray ({ "Measuring the whole document...", "Measuring the whole document, part of it...",
                                                  "Measuring the \"Drums\" track...", "Measuring channel L...",
                                                  "Measuring channels 1, R, part of it...", "Measuring each channel..." }));
        const auto sent = f.server.requestsTo ("/v1/messages");
        ASSERT_EQ (sent.size(), 2u);
        // Message 0 is the user's, 1 the model's reply with the calls, and 2 carries the results
        // in the same order, so index 2 is the call for "Drums". Its failure goes back as an error
        // result, and the run still goes on to the closing reply.
        const auto results = sent[1].json().getProperty ("messages", {})[2].getProperty ("content", {});
        ASSERT_EQ (results.size(), 6);
        EXPECT_TRUE ((bool) results[2].getProperty ("is_error", false)) << "no such track";
        EXPECT_EQ (results[2].getProperty ("content", {}).toString(), "There's no track called \"Drums\".");
    }
}
