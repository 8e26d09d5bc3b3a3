/*
 * Checks how insert chains pass between the documents and the one shared chain in the
 * application's context. Switching sharing on loads the front document's chain into the shared one
 * and puts the others' setups by; switching it off gives the documents copies and empties the
 * shared chain. A project gets its inserts back without counting as changed, and the shared chain
 * survives a restart. Chains are compared as pointers, so equality means the very same chain.
 */
#include "ShellFixture.h"

#include "document/Project.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertSets.h"
#include "plugins/PluginHost.h"

#include <gtest/gtest.h>

#include <optional>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        void setSharing (AppContext& context, bool on)
        {
            auto options = context.options;
            options.sharedInserts = on;
            context.setOptions (options);
        }

        std::shared_ptr<InsertChain> chainOf (Document& document)
        {
            return InsertChain::of (document);
        }

        // A failed ASSERT leaves this helper and not the test, so the caller goes on with the slot
        // unfilled.
        void putBrimtone (AppContext& context, InsertChain& chain, int slot)
        {
            juce::String error;
            auto plugin = context.pluginHost->create ("Brimtone-6", 44100.0, error);
            ASSERT_NE (plugin, nullptr) << error;
            chain.setPlugin (slot, std::move (plugin));
        }
    }

    TEST (ShellSharedInserts, SwitchingOnTakesTheFrontChainAndKeepsTheOthers)
    {
        ShellFixture shell;
        // Keeps the stored inserts in the test's own folder. The setting does not belong to the
        // fixture, so the last line of the test clears it.
        KeptInserts::setRootForTesting (shell.fixture.folder.file ("kept"));
        auto& app = shell.start();
        auto& context = shell.context();
        setSharing (context, false);

        setSharing (context, true);
        EXPECT_EQ (context.sharedInsertChain->getPlugin (0), nullptr) << "no document: nothing to share";
        setSharing (context, false);

        const auto file = shell.writeAudio ("take.wav");
        const auto projectFile = shell.fixture.folder.file ("Song.varn");
        {
            const auto audio = shell.writeAudio ("song.wav");
            juce::String error;
            auto document = context.audioFileIO.open (audio, context.scratch, nullptr, error);
            ASSERT_NE (document, nullptr) << error;
            // The last member is the insert setup, left empty here, so the project opens with no
            // plug-in of its own.
            Project::Contents contents { *document->getState(), {}, audio, {}, {}, {}, {} };
            ASSERT_TRUE (Project::save (projectFile, contents, nullptr, error, false)) << error;
        }
        app.openFile (file);
        // Waiting between the two opens fixes the tab order that the indices 0 to 2 below rely on.
        ASSERT_TRUE (shell.waitForLoads());
        app.openFile (projectFile);
        ASSERT_TRUE (shell.waitForLoads());
        app.newDocument (2); // the front one, with no file
        auto& component = app.getMainWindows().front()->getMainComponent();
        ASSERT_EQ (component.getNumDocuments(), 3);
        auto* opened = component.getDocument (0);
        auto* project = component.getDocument (1);
        auto* fresh = component.getDocument (2);
        ASSERT_TRUE (project->isProject());
        // Three different slots show whose chain was taken: the front document's is slot 2.
        putBrimtone (context, *chainOf (*opened), 0);
        putBrimtone (context, *chainOf (*project), 5);
        putBrimtone (context, *chainOf (*fresh), 2);

        setSharing (context, true);
        // Held separately so that the chain can still be compared and examined after sharing goes
        // off.
        auto shared = context.sharedInsertChain;
        ASSERT_NE (shared->getPlugin (2), nullptr) << "the front document's EQ went into the shared chain";
        EXPECT_EQ (shared->getPlugin (2)->getName(), "Brimtone-6");
        EXPECT_EQ (shared->getPlugin (0), nullptr);
        EXPECT_EQ (chainOf (*opened), shared);
        EXPECT_EQ (chainOf (*fresh), shared);
        EXPECT_EQ (chainOf (*project), shared);
        EXPECT_TRUE (KeptInserts::load (file).isArray()) << "the audio file's own inserts are kept";
        EXPECT_TRUE (project->projectInsertSetup.isArray());
        EXPECT_TRUE (juce::JSON::toString (project->projectInsertSetup, true).contains ("Brimtone-6"))
            << "the project keeps its own setup";

        setSharing (context, false);
        // Slot 2 has to be filled in all three, also in those that had their own plug-in at slot 0
        // or 5.
        for (auto* document : { opened, project, fresh })
        {
            auto own = chainOf (*document);
            EXPECT_NE (own, shared);
            ASSERT_NE (own->getPlugin (2), nullptr) << "each document gets a copy of the shared chain";
        }
        EXPECT_EQ (shared->getPlugin (2), nullptr) << "the shared chain is empty afterwards";
        KeptInserts::setRootForTesting ({});
    }

    TEST (ShellSharedInserts, WithSharingOffAProjectsRestoredInsertsLeaveItSaved)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto& context = shell.context();
        setSharing (context, false);

        const auto projectFile = shell.fixture.folder.file ("Song.varn");
        {
            const auto audio = shell.writeAudio ("song.wav");
            juce::String error;
            auto document = context.audioFileIO.open (audio, context.scratch, nullptr, error);
            ASSERT_NE (document, nullptr) << error;
            // A chain with no document, used just to produce the setup that goes into the project
            // file.
            InsertChain chain;
            putBrimtone (context, chain, 1);
            Project::Contents contents { *document->getState(), {}, audio, {}, {}, {}, chain.getSetup() };
            ASSERT_TRUE (Project::save (projectFile, contents, nullptr, error, false)) << error;
        }

        app.openFile (projectFile);
        ASSERT_TRUE (shell.waitForLoads());
        ASSERT_EQ (app.getNumDocuments(), 1);
        auto* project = app.getDocument (app.getAllDocuments().front());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return chainOf (*project)->getPlugin (1) != nullptr; }, 5000))
            << "the project's EQ is restored";
        // Gives changes reported late time to arrive; otherwise the check could pass before they
        // mark the project.
        shell.settle();
        EXPECT_FALSE (project->hasUnsavedSettings()) << "restoring the inserts is no change";

        // Empty until the callback runs, which tells no answer from a refusal. The wait below also
        // ends on an alert, so a question fails at once and not by time-out.
        std::optional<bool> closed;
        app.closeAllWindows ([&] (bool ok) { closed = ok; });
        ASSERT_TRUE (test::runMessagesUntil ([&] { return closed.has_value() || getFrontAlert() != nullptr; }, 5000));
        EXPECT_EQ (getFrontAlert(), nullptr) << "closing asks nothing";
        EXPECT_EQ (closed, std::optional<bool> (true));
    }

    TEST (ShellSharedInserts, TheSharedChainComesBackAfterARestart)
    {
        ShellFixture shell;
        {
            // These references end with the scope, as the application they refer to is destroyed
            // in it.
            auto& app = shell.start();
            auto& context = shell.context();
            setSharing (context, true);
            putBrimtone (context, *context.sharedInsertChain, 4);
            app.shutdown();
            shell.app.reset();
        }

        std::optional<bool> backAtFirstWindow;
        VarnApplication::windowMadeForTesting = [&] (MainWindow&)
        {
            // start() stores the application before initialising it, so shell.context() can be
            // used from in here. Windows after the first leave the answer as it is.
            if (! backAtFirstWindow.has_value())
                backAtFirstWindow = shell.context().sharedInsertChain->getPlugin (4) != nullptr;
        };
        shell.start();
        // The hook refers to a local variable, so it must not stay set beyond the test.
        VarnApplication::windowMadeForTesting = nullptr;
        EXPECT_EQ (backAtFirstWindow, std::optional<bool> (true)) << "back before the first window is made";
        auto& chain = *shell.context().sharedInsertChain;
        ASSERT_NE (chain.getPlugin (4), nullptr);
        EXPECT_EQ (chain.getPlugin (4)->getName(), "Brimtone-6");
    }
}
