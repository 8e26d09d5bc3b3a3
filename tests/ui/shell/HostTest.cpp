#include "ShellFixture.h"

#include "editor/DocumentEditor.h"
#include "plugins/InsertChain.h"

namespace varn
{
    using test::ShellFixture;

    // The parts below the shell reach the front document, the inserts' windows and the floating
    // sections only through the context's host, which the shell is while it runs.
    TEST (ShellHost, TheContextCallsUpIntoTheShell)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto& host = shell.context().host();
        EXPECT_EQ (&host, static_cast<AppHost*> (&app));
        EXPECT_TRUE (host.hasInsertWindows());
        EXPECT_TRUE (host.canFloatSections());
        EXPECT_TRUE (host.createInsertSetMenu().has_value());
        EXPECT_TRUE (host.createInsertMenu (0).has_value());
        EXPECT_EQ (host.getCurrentDocument(), nullptr);
        EXPECT_EQ (host.getCommandTarget(), static_cast<juce::ApplicationCommandTarget*> (&app));

        app.openFile (shell.writeAudio ("take.wav"));
        ASSERT_TRUE (shell.waitForLoads());
        ASSERT_NE (app.getFrontDocument(), nullptr);
        EXPECT_EQ (host.getCurrentDocument(), app.getFrontDocument());
        EXPECT_EQ (host.getCommandTarget(), static_cast<juce::ApplicationCommandTarget*> (app.getFrontEditor()));
        // The setup of the front chain with its windows, as a project keeps it.
        auto chain = InsertChain::of (*app.getFrontDocument());
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (juce::JSON::toString (host.getInsertsSetup (*chain)), juce::JSON::toString (chain->getSetup()));
    }
}
