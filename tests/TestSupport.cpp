#include "TestSupport.h"

namespace varn::test
{
    TempFolder::TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      // Test binaries run in parallel: a name of their own keeps them apart.
                      .getNonexistentChildFile ("varn-test-" + juce::Uuid().toString(), {}, false))
    {
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        folder.deleteRecursively();
    }
}
