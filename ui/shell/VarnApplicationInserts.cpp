/*
 * Moves the open documents between one shared insert chain and chains of their own, and keeps the
 * shared chain's setup in the settings. In both directions the setup is read first, then the
 * windows are released and the chains exchanged, because an emptied chain has no setup left to
 * read. Setups travel as arrays, and a value that isn't one restores nothing.
 */
#include "ui/shell/VarnApplication.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "document/JsonParser.h"
#include "plugins/InsertChain.h"
#include "controls/plugins/PluginUI.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"

namespace varn
{
    namespace
    {
        constexpr const char* sharedSetupKey = "sharedInsertsSetup";

        juce::var setupWithWindows (AppContext& context, InsertChain& chain)
        {
            return context.host().getInsertsSetup (chain);
        }

        void emptyChain (InsertChain& chain)
        {
            for (int slot = 0; slot < InsertChain::numSlots; ++slot)
                chain.setPlugin (slot, nullptr);
        }

        void restoreInto (AppContext& context, std::shared_ptr<InsertChain> chain, const juce::var& setup,
                          const juce::File& owner)
        {
            context.host().restoreInserts (chain, setup, owner);
        }
    }

    // The shared chain belongs to no document, so this path beside the settings file is passed as
    // its owner instead.
    juce::File VarnApplication::getSharedInsertsFile() const
    {
        return context->getSettings().getFile().getSiblingFile ("Shared Inserts");
    }

    void VarnApplication::switchInsertsSharing (bool share)
    {
        // Playback stops before any chain is emptied or replaced.
        if (context->transport != nullptr)
            context->transport->stop();
        auto shared = context->sharedInsertChain;

        std::vector<Document*> documents;
        for (const auto& ref : getAllDocuments())
            documents.push_back (getDocument (ref));
        auto* frontDocument = getFrontDocument();

        if (! share)
        {
            // Must come before the next two lines, which release the windows and remove the
            // plug-ins it describes.
            const auto setup = setupWithWindows (*context, *shared);
            context->host().forgetInserts (*shared);
            emptyChain (*shared);
            for (auto* document : documents)
            {
                // Each document gets a chain of its own, filled from the same setup, so later
                // changes to one don't reach the others.
                auto chain = std::make_shared<InsertChain>();
                document->setInserts (chain, false);
                if (setup.isArray())
                    restoreInto (*context, chain, setup, document->getFile());
            }
        }
        else
        {
            juce::var setup;
            juce::File owner = getSharedInsertsFile();
            // The front document decides what the shared chain will hold. Without one, the setup
            // stays void and the shared chain ends up empty.
            if (frontDocument != nullptr)
                if (auto chain = InsertChain::of (*frontDocument))
                {
                    setup = setupWithWindows (*context, *chain);
                    owner = frontDocument->getFile();
                }

            for (auto* document : documents)
            {
                auto chain = InsertChain::of (*document);
                if (chain == nullptr || chain == shared)
                    continue;
                // Saves the document's own inserts before its chain is replaced: in the document
                // for a project, by file for saved audio.
                if (document->isProject())
                    document->projectInsertSetup = chain->getSetup();
                else if (document->getFile().existsAsFile())
                    PluginUI::keepInserts (document->getFile(), setupWithWindows (*context, *chain));
                context->host().forgetInserts (*chain);
                if (context->transport != nullptr)
                    context->transport->documentClosing (*document);
                document->setInserts (shared, true);
            }

            // Clears what an earlier period of sharing may have left before the new setup goes in.
            emptyChain (*shared);
            if (setup.isArray())
                restoreInto (*context, shared, setup, owner);
        }
        context->commandManager.commandStatusChanged();
    }

    void VarnApplication::restoreSharedInserts()
    {
        const auto setup = JsonParser::parse (context->getSettings().getValue (sharedSetupKey));
        if (setup.isArray())
            restoreInto (*context, context->sharedInsertChain, setup, getSharedInsertsFile());
    }

    void VarnApplication::keepSharedInserts()
    {
        // With sharing off, the stored setup is left alone.
        if (context == nullptr || pluginUI == nullptr || ! context->options.sharedInserts)
            return;
        // Written on one line, with up to 15 decimal places for the plug-ins' numbers.
        context->getSettings().setValue (sharedSetupKey,
                                         juce::JSON::toString (setupWithWindows (*context, *context->sharedInsertChain), true, 15));
        context->getSettings().saveIfNeeded();
    }
}
