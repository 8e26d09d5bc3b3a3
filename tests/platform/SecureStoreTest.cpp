// The keychain store against a real secret service, and its refusal without one. Both need a
// session of their own, which tests/platform/keychain-session.sh makes: the cases run under
// the CTest entries "SecureStore.WithService" and "SecureStore.WithoutService" and skip
// themselves anywhere else.
#include "platform/SecureStore.h"

#include "document/Diagnostics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        bool inSession (const char* kind)
        {
            return juce::SystemStats::getEnvironmentVariable ("VARN_KEYCHAIN_SESSION", {}) == kind;
        }

        /** What `secret-tool` finds for the key, as another program of the desktop sees it. */
        juce::String lookUp (const juce::String& key)
        {
            juce::ChildProcess tool;
            if (! tool.start (juce::StringArray { "secret-tool", "lookup", "service", SecureStore::service, "account", key },
                              juce::ChildProcess::wantStdOut))
                return "(secret-tool did not start)";
            auto text = tool.readAllProcessOutput();
            tool.waitForProcessToFinish (10000);
            return text;
        }

        juce::StringArray keychainLines (const juce::File& folder)
        {
            juce::StringArray lines;
            for (const auto& line : juce::StringArray::fromLines (folder.getChildFile (Diagnostics::logFileName).loadFileAsString()))
                if (line.contains ("Keychain:"))
                    lines.add (line.substring (9));
            return lines;
        }

        struct OpenRun
        {
            explicit OpenRun (const juce::File& folder) { Diagnostics::start (folder, "Varn test", "test"); }
            ~OpenRun() { Diagnostics::stop(); }
        };
    }

    TEST (SecureStore, KeepsValuesInTheSecretServiceOneItemPerKey)
    {
        if (! inSession ("service"))
            GTEST_SKIP() << "runs in its own secret-service session (ctest -R SecureStore.WithService)";
        test::TempFolder temp;
        {
            OpenRun run (temp.get());
            const juce::String value = juce::String::fromUTF8 ("hidden 907 \xc3\xbc");
            EXPECT_EQ (SecureStore::get ("selfTest"), "");
            ASSERT_TRUE (SecureStore::set ("selfTest", value));
            EXPECT_EQ (SecureStore::get ("selfTest"), value);
            EXPECT_EQ (lookUp ("selfTest"), value);

            // Writing again updates the one item; another key has an item of its own.
            ASSERT_TRUE (SecureStore::set ("selfTest", "second"));
            ASSERT_TRUE (SecureStore::set ("otherKey", "other"));
            EXPECT_EQ (SecureStore::get ("selfTest"), "second");
            EXPECT_EQ (SecureStore::get ("otherKey"), "other");

            // An empty value deletes; so does remove; neither touches the other key.
            EXPECT_TRUE (SecureStore::set ("selfTest", ""));
            EXPECT_EQ (SecureStore::get ("selfTest"), "");
            EXPECT_EQ (lookUp ("selfTest"), "");
            EXPECT_EQ (SecureStore::get ("otherKey"), "other");
            SecureStore::remove ("otherKey");
            SecureStore::remove ("otherKey"); // a missing item is no error
            EXPECT_EQ (SecureStore::get ("otherKey"), "");
        }
        EXPECT_TRUE (keychainLines (temp.get()).isEmpty()) << keychainLines (temp.get()).joinIntoString ("\n");
    }

    TEST (SecureStore, RefusesAndSaysWhyWithoutASecretService)
    {
        if (! inSession ("none"))
            GTEST_SKIP() << "runs with no session bus (ctest -R SecureStore.WithoutService)";
        test::TempFolder temp;
        {
            OpenRun run (temp.get());
            EXPECT_EQ (SecureStore::get ("accountSignIn"), "");
            EXPECT_FALSE (SecureStore::set ("accountSignIn", "secret-token-4711"));
            EXPECT_TRUE (SecureStore::set ("accountSignIn", "")); // deleting asks nothing of the service
        }
        const auto lines = keychainLines (temp.get());
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith ("Keychain: couldn't read accountSignIn (")) << lines[0];
        EXPECT_TRUE (lines[1].startsWith ("Keychain: couldn't store accountSignIn (")) << lines[1];
        EXPECT_FALSE (temp.get().getChildFile (Diagnostics::logFileName).loadFileAsString().contains ("secret-token-4711"));
        // Nothing was written anywhere in the test's home instead.
        EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                         .findChildFiles (juce::File::findFiles, true, "*").isEmpty());
    }
}
