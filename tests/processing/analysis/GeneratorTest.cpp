#include <gtest/gtest.h>

#include "processing/analysis/Generator.h"
#include "TestSupport.h"

#include <cstdlib>
#include <sys/stat.h>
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
        const char* name;
        std::optional<std::string> previous;
    };
}

TEST (Generator, DataFolderFollowsTheEnvironment)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    varn::test::TempFolder temp;
    const auto privateFolder = temp.file ("private");
    const auto sharedFolder = temp.file ("shared");
    ASSERT_TRUE (privateFolder.createDirectory() && sharedFolder.createDirectory());
    chmod (privateFolder.getFullPathName().toRawUTF8(), 0700);
    chmod (sharedFolder.getFullPathName().toRawUTF8(), 0777);
    const auto privateAI = privateFolder.getChildFile ("AI").getFullPathName().toStdString();
    const auto notYetAI = privateFolder.getChildFile ("new/AI").getFullPathName().toStdString();
    const auto sharedAI = sharedFolder.getChildFile ("AI").getFullPathName().toStdString();

    struct Case { const char* aiDir; const char* dataHome; juce::File data, ai; };

    const Case cases[] = {
        { nullptr, nullptr, home.getChildFile (".local/share/Varn"), home.getChildFile (".local/share/Varn/AI") },
        { nullptr, "/srv/data", juce::File ("/srv/data/Varn"), juce::File ("/srv/data/Varn/AI") },
        { nullptr, "relative/data", home.getChildFile (".local/share/Varn"), home.getChildFile (".local/share/Varn/AI") },
        // Only a folder of the user's own, which no one else can write, holds the data.
        { privateAI.c_str(), "/srv/data", privateFolder, juce::File (privateAI) },
        { notYetAI.c_str(), "/srv/data", privateFolder.getChildFile ("new"), juce::File (notYetAI) },
        { sharedAI.c_str(), "/srv/data", juce::File ("/srv/data/Varn"), juce::File (sharedAI) },
        { "/tmp/varn-test-ai", "/srv/data", juce::File ("/srv/data/Varn"), juce::File ("/tmp/varn-test-ai") },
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
