// A request handed to Claude: the route to it, the agent's run on a worker copy, and the
// steps put on the document as undo steps with a before/after comparison.
#include "editor/DocumentEditor.h"

#include "app/Account.h"
#include "app/AppContext.h"
#include "app/AppHost.h"
#include "assistant/agent/ClaudeAgent.h"
#include "audio/Transport.h"
#include "document/UserFolders.h"
#include "editor/ScriptEnvironment.h"
#include "platform/SecureStore.h"
#include "plugins/InsertChain.h"
#include "plugins/MasteringPresets.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        /** The user's own key: the secure store's, else the key file's. A key that would add
            header lines (a line break or any control character inside it) counts as none. */
        juce::String readClaudeKey()
        {
            auto key = SecureStore::get ("anthropicKey").trim();
            if (key.isEmpty())
            {
                const auto file = UserFolders::getVarnSettings().getChildFile ("anthropic-key");
                if (file.existsAsFile())
                    key = file.loadFileAsString().trim();
            }
            for (const auto c : key)
                if (c < 0x20 || c == 0x7f)
                    return {};
            return key;
        }
    }

    void DocumentAssistant::askClaude (const juce::String& request)
    {
        const auto key = readClaudeKey();
        const auto signIn = context.getAccountSignIn();
        if (key.isEmpty() && signIn.isEmpty())
        {
            inspector.setAskResult (context.getAccountEmail().isNotEmpty()
                                        ? TRANS ("Varn couldn't read your Mirewold sign-in from the system keyring (it may have asked to unlock). "
                                                 "Quit and reopen Varn and choose Always Allow when asked, or sign in again. Or choose "
                                                 "Varn's own model, which works offline.")
                                        : TRANS ("Claude needs you to be signed in to your Mirewold account. Or choose Varn's own model, "
                                                 "which works offline."));
            return;
        }

        if (auto* transport = context.transport.get())
            transport->stop();
        auto turn = std::make_shared<AssistantTurn> (*document);
        auto outcome = std::make_shared<ClaudeAgent::Result>();
        auto clipboard = std::make_shared<Clip> (context.clipboard);
        auto environment = makeAssistantEnvironment (context, *clipboard);
        const auto earlier = conversation;
        const auto model = context.options.assistantModel;
        auto& settings = context.getSettings();
        const auto apiRoot = settings.getValue ("anthropicApiUrl", "https://api.anthropic.com");
        const auto accountRoot = settings.getValue ("accountServiceUrl");
        processing = true;
        editor.commandStatusChanged();
        inspector.setAskResult ({});

        runWithStatus (
            "Claude",
            [turn, outcome, clipboard, environment, earlier, model, key, signIn, apiRoot, accountRoot, request]
            (const std::function<bool (double)>& progress, const std::function<void (const juce::String&)>& status)
            {
                // The bar stays at 0 while the status lines tell what happens.
                const ClaudeAgent::KeepGoing keepGoing = [progress] { return progress == nullptr || progress (0.0); };
                ClaudeAgent::Send send;
                if (key.isNotEmpty())
                    send = ClaudeAgent::sendToAnthropic (key, apiRoot, keepGoing);
                else
                {
                    if (status != nullptr)
                        status (TRANS ("Signing in..."));
                    const auto access = Account::access (accountRoot, signIn, keepGoing);
                    if (access.accessToken.isEmpty())
                    {
                        if (keepGoing())
                            outcome->error = access.error.isNotEmpty() ? access.error : TRANS ("Varn couldn't reach your account.");
                        return true;
                    }
                    send = ClaudeAgent::sendToAccounts (juce::URL (accountRoot), access.accessToken, keepGoing);
                }
                ClaudeAgent agent (environment, send, model);
                *outcome = agent.run (turn->getWorker(), request, earlier, status, keepGoing);
                return true;
            },
            [weak = juce::WeakReference<DocumentAssistant> (this), turn, outcome, clipboard, request] (bool)
            {
                if (weak == nullptr)
                    return;
                weak->finishClaude (request, *outcome, *clipboard, *turn);
            });
    }

    void DocumentAssistant::finishClaude (const juce::String& request, const ClaudeAgent::Result& outcome, const Clip& clipboard,
                                       AssistantTurn& turn)
    {
        processing = false;
        editor.commandStatusChanged();
        // The one commit rule decides; the answer says it in the words of a Claude turn.
        if (juce::String refusal; ! turn.isUnchanged (*document, refusal))
        {
            inspector.setAskResult (TRANS ("The document was edited while Claude worked, so nothing was done."));
            return;
        }

        // The inserts of the last step that has a plan are those after the change.
        auto record = beginComparison (AssistantTurn::lastInserts (outcome.steps));
        juce::StringArray lines;
        for (const auto& error : AssistantTurn::putSteps (*document, outcome.steps, context.pluginHost.get()))
            showError (TRANS ("A Plug-In Didn't Load"), error);
        for (const auto& step : outcome.steps)
            lines.add (step.line);
        openChangedSuites (record->slotChanged);
        finishComparison (std::move (record));
        context.clipboard = clipboard;

        auto text = lines.joinIntoString ("\n");
        for (const auto& more : { outcome.reply, outcome.error })
            if (more.isNotEmpty())
                text << (text.isNotEmpty() ? "\n\n" : "") << more;
        inspector.setAskResult (text);

        if (outcome.error.isEmpty())
        {
            ClaudeAgent::remember (conversation, { request, lines.isEmpty() ? outcome.reply
                                                                            : "[Ran: " + lines.joinIntoString ("; ") + "]\n" + outcome.reply });
        }
    }

    void DocumentAssistant::openChangedSuites (const std::array<bool, 8>& changed)
    {
        // The user chooses the preset Claude asked for in the suite's own window, so a suite
        // Claude put in a slot opens it; the windows belong to the chain in force.
        const auto chain = InsertChain::existingOf (*document);
        auto& host = context.host();
        if (chain == nullptr || chain != context.getInsertsPtr() || ! host.hasInsertWindows())
            return;
        for (int slot = 0; slot < (int) changed.size(); ++slot)
            if (changed[(size_t) slot])
                if (const auto* plugin = chain->getPlugin (slot))
                    if (MasteringPresets::getOzoneVersion (plugin->getName()) >= 1 && ! host.isInsertEditorShown (slot))
                        host.toggleInsertEditor (slot);
    }
}
