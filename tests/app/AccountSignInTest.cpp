#include "app/Account.h"
#include "platform/SecureStore.h"

#include "ContextFixture.h"

#include <gtest/gtest.h>

namespace varn
{
    // The fixture's context has no session bus, so the keychain store refuses: the sign-in
    // then lasts for the run and never reaches the settings file.
    TEST (AccountSignIn, StaysOutOfTheSettingsFileWhenTheKeychainRefuses)
    {
        test::ContextFixture fixture;
        fixture.writeSettings ("accountSignIn", "rt-plain-old");
        auto& context = fixture.make();

        EXPECT_EQ (context.getAccountSignIn(), "rt-plain-old"); // the old plain copy, for this run
        EXPECT_FALSE (fixture.getSettingsFile().loadFileAsString().contains ("rt-plain-old"));
        EXPECT_EQ (context.getAccountSignIn(), "rt-plain-old");

        context.setAccountSignIn ("rt-new-4711", "ana@example.com");
        EXPECT_EQ (context.getAccountSignIn(), "rt-new-4711");
        EXPECT_EQ (context.getAccountEmail(), "ana@example.com");
        const auto saved = fixture.getSettingsFile().loadFileAsString();
        EXPECT_FALSE (saved.contains ("rt-new-4711"));
        EXPECT_FALSE (saved.contains ("\"accountSignIn\""));
        EXPECT_TRUE (saved.contains ("ana@example.com"));

        context.setAccountSignIn ({}, {});
        EXPECT_EQ (context.getAccountSignIn(), "");
        EXPECT_EQ (context.getAccountEmail(), "");
    }

    // In a keychain session of its own (CTest "AccountSignIn.WithKeychain"; skipped elsewhere).
    TEST (AccountSignIn, AnOldPlainCopyMovesIntoTheKeychain)
    {
        if (juce::SystemStats::getEnvironmentVariable ("VARN_KEYCHAIN_SESSION", {}) != "service")
            GTEST_SKIP() << "runs in its own secret-service session (ctest -R AccountSignIn.WithKeychain)";
        test::ContextFixture fixture;
        fixture.writeSettings ("accountSignIn", "rt-plain-old");
        {
            auto& context = fixture.make();
            EXPECT_EQ (context.getAccountSignIn(), "rt-plain-old");
            EXPECT_EQ (SecureStore::get (Account::signInKey), "rt-plain-old");
            EXPECT_FALSE (fixture.getSettingsFile().loadFileAsString().contains ("rt-plain-old"));
            context.setAccountSignIn ("rt-new-4711", "ana@example.com");
        }
        fixture.context.reset();
        auto& again = fixture.make(); // a later run reads it from the keychain
        EXPECT_EQ (again.getAccountSignIn(), "rt-new-4711");
        EXPECT_FALSE (fixture.getSettingsFile().loadFileAsString().contains ("rt-new"));
        again.setAccountSignIn ({}, {});
        EXPECT_EQ (SecureStore::get (Account::signInKey), "");
    }
}
