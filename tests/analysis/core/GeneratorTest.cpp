/*
 * Checks where the data and AI folders end up for combinations of two environment variables. A
 * guard object sets or clears a variable for one case and restores it on destruction, so a case
 * starts from a known state and the process is left as it was.
 */
#include <gtest/gtest.h>

#include "analysis/core/Generator.h"

#include <cstdlib>
#include <optional>
#include <string>

using varn::Generator;

namespace
{
    /** Sets or clears an environment variable for one test and puts it back afterwards. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* nameToUse, const char* value) : name (nameToUse)
        {
            // Copied into a string before the change, since setenv may overwrite the storage
            // getenv points to.
            if (const auto* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (previous)
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        // Only the pointer is kept, so the name must outlive the object.
        const char* name;
        // Holds no value when the variable was unset, which differs from being set to an empty
        // string.
        std::optional<std::string> previous;
    };
}

TEST (Generator, DataFolderFollowsTheEnvironment)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case { const char* aiDir; const char* dataHome; juce::File data, ai; };

    // Relative values are ignored, and an absolute VARN_AI_DIR wins over XDG_DATA_HOME, with its
    // parent taken as the data folder.
    const Case cases[] = {
        { nullptr, nullptr, home.getChildFile (".local/share/Varn"), home.getChildFile (".local/share/Varn/AI") },
        { nullptr, "/srv/data", juce::File ("/srv/data/Varn"), juce::File ("/srv/data/Varn/AI") },
        { nullptr, "relative/data", home.getChildFile (".local/share/Varn"), home.getChildFile (".local/share/Varn/AI") },
        { "/tmp/varn-test-ai/AI", "/srv/data", juce::File ("/tmp/varn-test-ai"), juce::File ("/tmp/varn-test-ai/AI") },
        { "relative/AI", nullptr, home.getChildFile (".local/share/Varn"), home.getChildFile (".local/share/Varn/AI") },
    };

    for (const auto& c : cases)
    {
        ScopedEnvironment ai ("VARN_AI_DIR", c.aiDir);
        ScopedEnvironment data ("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ (Generator::getVarnDataDirectory(), c.data) << (c.aiDir ? c.aiDir : "-") << " " << (c.dataHome ? c.dataHome : "-");
        EXPECT_EQ (Generator::getAIDirectory(), c.ai);
    }
}
