#include "ui/shell/VarnApplication.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/KeyboardShortcuts.h"
#include "app/ProgramIdentity.h"
#include "document/Localization.h"
#include "editor/DocumentEditor.h"
#include "plugins/InsertChain.h"
#include "controls/plugins/PluginUI.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "controls/dialogs/AccountPanel.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ReportDialogs.h"
#include "controls/dialogs/UpdateCheck.h"

namespace varn
{
    using namespace CommandIds;

    namespace
    {
        using Flag = bool AppContext::Options::*;

        // The commands whose tick is an option of their own, inverted by performing them.
        const std::pair<int, Flag> optionCommands[] = {
            { checkForUpdatesAtLaunch, &AppContext::Options::checkForUpdates },
            { useLoopInPlayback, &AppContext::Options::loopPlayback },
            { scrollDuringPlay, &AppContext::Options::scrollDuringPlay },
            { showOverview, &AppContext::Options::showOverview },
            { autoLatencyBounce, &AppContext::Options::autoLatencyBounce },
            { openDialogAtLaunch, &AppContext::Options::openDialogAtLaunch },
            { autoSnap, &AppContext::Options::autoSnap },
            { toolbar, &AppContext::Options::showToolbar },
            { transport, &AppContext::Options::showTransport },
            { showMarkerTimes, &AppContext::Options::showMarkerTimes },
            { showCursorInfo, &AppContext::Options::showCursorInfo },
            { bestSeparation, &AppContext::Options::bestSeparation },
            { transcribeAutomatically, &AppContext::Options::transcribeAutomatically },
            { openSurroundSets, &AppContext::Options::openSurroundSets },
            { loopSelections, &AppContext::Options::loopSelections },
            { doubleClickPlays, &AppContext::Options::doubleClickPlays },
            { floatingBars, &AppContext::Options::floatingBars },
            { openInNewWindows, &AppContext::Options::openInNewWindows },
            { floatPluginWindows, &AppContext::Options::floatingPluginWindows },
            { writeAutomation, &AppContext::Options::writeAutomation },
            { showTranscriptLane, &AppContext::Options::showTranscriptLane },
            { showProblemsLane, &AppContext::Options::showProblemsLane },
            { showMusicAnalysis, &AppContext::Options::showChords },
            { showOverviewMarkers, &AppContext::Options::showOverviewMarkers },
        };

        Flag findOption (int id)
        {
            for (const auto& [command, flag] : optionCommands)
                if (command == id)
                    return flag;
            return nullptr;
        }
    }

    void VarnApplication::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        juce::JUCEApplication::getAllCommands (commands);
        commands.addArray (getApplicationCommands());
    }

    bool VarnApplication::isTickedByOption (int id, bool& ticked) const
    {
        if (const auto flag = findOption (id))
        {
            ticked = context->options.*flag;
            return true;
        }
        return false;
    }

    void VarnApplication::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        if (id == juce::StandardApplicationCommandIDs::quit)
        {
            juce::JUCEApplication::getCommandInfo (id, info);
            return;
        }

        getVarnCommandInfo (id, info);
        if (context == nullptr)
            return;

        auto* chain = context->getInserts();
        if (const int slot = getInsertEditorSlot (id); slot >= 0)
        {
            auto* plugin = chain != nullptr ? chain->getPlugin (slot) : nullptr;
            info.shortName = plugin != nullptr ? tr ("Insert {0}: {1}", slot + 1, plugin->getName()) : tr ("Insert {0}", slot + 1);
            info.setActive (plugin != nullptr && context->host().hasInsertWindows());
            info.setTicked (context->host().isInsertEditorShown (slot));
            return;
        }
        if (const int slot = getInsertBypassSlot (id); slot >= 0)
        {
            info.setActive (chain != nullptr && chain->getPlugin (slot) != nullptr);
            info.setTicked (chain != nullptr && chain->isBypassed (slot));
            return;
        }
        if (const int k = getInspectorSectionIndex (id); k >= 0)
        {
            info.setTicked (! context->options.inspectorLayout.hidden.contains (InspectorLayout::getSectionKeys()[k]));
            return;
        }

        if (bool ticked = false; isTickedByOption (id, ticked))
            info.setTicked (ticked);

        switch (id)
        {
            case closeAll:          info.setActive (getNumDocuments() > 0); break;
            case clearClipboard:    info.setActive (context->clipboard.audio.getLength() > 0); break;
            case showTrackHeaders:
            {
                auto* editor = getFrontEditor();
                info.setTicked (editor != nullptr ? editor->trackHeaders.isVisible() : context->options.showTrackHeaders);
                break;
            }
            case blending:          info.setTicked (context->options.blend.enabled); break;
            case inspector:
            {
                auto* window = findFrontWindow();
                info.setTicked (window != nullptr ? window->getMainComponent().isInspectorShown()
                                                  : context->options.showInspector);
                break;
            }
            case CommandIds::tileWindows:
            case CommandIds::cascadeWindows:    info.setActive (! getArrangeableWindows().empty()); break;
            case bypassAllInserts:  info.setTicked (chain != nullptr && chain->isBypassAll()); break;
            case saveInsertSet:     info.setActive (pluginUI != nullptr && chain != nullptr && chain->hasAnyInserts()); break;
            case quickInsert:       info.setActive (getFrontEditor() != nullptr); break;
            case applyPlugin:
            {
                auto* editor = getFrontEditor();
                info.setActive (pluginUI != nullptr && editor != nullptr && ! editor->processing
                                && editor->getDocument().getState()->audio.getLength() > 0);
                break;
            }
            case selectTool:        info.setTicked (context->options.tool == 0); break;
            case pencilTool:        info.setTicked (context->options.tool == 1); break;
            case moveTool:          info.setTicked (context->options.tool == 2); break;
            default: break;
        }
    }

    void VarnApplication::invertOption (int id)
    {
        auto options = context->options;
        if (const auto flag = findOption (id))
            options.*flag = ! (options.*flag);
        else if (id == blending)
            options.blend.enabled = ! options.blend.enabled;
        context->setOptions (options);
        context->commandManager.commandStatusChanged();
    }

    bool VarnApplication::perform (const InvocationInfo& invocation)
    {
        const int id = invocation.commandID;
        if (context == nullptr)
            return juce::JUCEApplication::perform (invocation);

        auto setTool = [this] (int tool)
        {
            auto options = context->options;
            options.tool = tool;
            context->setOptions (options);
            context->commandManager.commandStatusChanged();
        };

        if (findOption (id) != nullptr || id == blending)
        {
            invertOption (id);
            return true;
        }
        if (const int slot = getInsertEditorSlot (id); slot >= 0)
        {
            context->host().toggleInsertEditor (slot);
            return true;
        }
        if (const int slot = getInsertBypassSlot (id); slot >= 0)
        {
            if (auto* chain = context->getInserts())
                chain->setBypassed (slot, ! chain->isBypassed (slot));
            context->commandManager.commandStatusChanged();
            return true;
        }
        if (const int k = getInspectorSectionIndex (id); k >= 0)
        {
            toggleInspectorSection (InspectorLayout::getSectionKeys()[k]);
            return true;
        }

        switch (id)
        {
            case monoDocument:      newDocument (1); return true;
            case stereoDocument:    newDocument (2); return true;
            case open:              showOpenDialog(); return true;
            case closeAll:          closeAllWindows ([] (bool) {}); return true;
            case about:             showAbout(); return true;
            case record:            showRecordWindow(); return true;
            case userGuide:         showGuide ({}); return true;
            case quickStart:        showGuide ("varn-8-quick-start"); return true;
            case whatsNew:          showGuide ("What's New"); return true;
            case batchFileProcessor: showBatchWindow(); return true;
            case customizeToolbar:  showSettings ("toolbar"); return true;
            case audioSettings:     showSettings ("audio"); return true;
            case metersSettings:    showSettings ("audio"); return true;
            case blendingSettings:  showSettings ("editing"); return true;
            case keyboardShortcuts: showSettings ("shortcuts"); return true;
            case ffmpegSettings:    showSettings ("ai"); return true;
            case colours:           showSettings ("general"); return true;
            case settings:          showSettings ({}); return true;
            case account:           AccountPanel::show (*context); return true;
            case aiSetup:           showSetupWindow(); return true;
            case sendDiagnosticReport: showDiagnosticReport (*context, false); return true;
            case CommandIds::checkForUpdates: varn::checkForUpdates (*context, true); return true;
            case clearClipboard:
                context->clipboard = {};
                context->commandManager.commandStatusChanged();
                return true;
            case showTrackHeaders:
            {
                // The front document's headers change at once; the option keeps the new state.
                auto* editor = getFrontEditor();
                const bool shown = ! (editor != nullptr ? editor->trackHeaders.isVisible() : context->options.showTrackHeaders);
                if (editor != nullptr)
                    editor->showTrackHeadersHere (shown);
                auto options = context->options;
                options.showTrackHeaders = shown;
                context->setOptions (options);
                context->commandManager.commandStatusChanged();
                return true;
            }
            case inspector:
            {
                auto& component = frontWindow().getMainComponent();
                component.setInspectorShown (! component.isInspectorShown());
                context->commandManager.commandStatusChanged();
                return true;
            }
            case CommandIds::tileWindows:       tileWindows(); return true;
            case CommandIds::cascadeWindows:    cascadeWindows(); return true;
            case nextDocument:      frontWindow().getMainComponent().showNextDocument (1); return true;
            case previousDocument:  frontWindow().getMainComponent().showNextDocument (-1); return true;
            case bypassAllInserts:
                if (auto* chain = context->getInserts())
                    chain->setBypassAll (! chain->isBypassAll());
                context->commandManager.commandStatusChanged();
                return true;
            case saveInsertSet:
                if (pluginUI != nullptr)
                    pluginUI->saveInsertSet();
                return true;
            case pluginManager:
                if (pluginUI != nullptr)
                    pluginUI->showPluginManager();
                return true;
            case quickInsert:
                if (pluginUI != nullptr)
                    pluginUI->quickInsert();
                return true;
            case applyPlugin:
                if (auto* editor = getFrontEditor(); pluginUI != nullptr && editor != nullptr)
                {
                    juce::Component::SafePointer<DocumentEditor> weak (editor);
                    pluginUI->browseApply ([weak] (const juce::PluginDescription& description)
                    {
                        if (weak != nullptr)
                            weak->applyPlugin (description);
                    });
                }
                return true;
            case selectTool:        setTool (0); return true;
            case pencilTool:        setTool (1); return true;
            case moveTool:          setTool (2); return true;
            case nextTool:          setTool ((context->options.tool + 1) % 3); return true;
            default: break;
        }

        return juce::JUCEApplication::perform (invocation);
    }

    void VarnApplication::showAbout()
    {
        const auto juceVersion = juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false);
        juce::StringArray paragraphs { tr ("Version {0} (build {1})", juce::String (ProgramIdentity::version),
                                           juce::String (ProgramIdentity::buildNumber)),
                                       tr ("The Varn audio editor, from Mirewold."),
                                       tr ("Built with JUCE {0}.", juceVersion) };
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle (ProgramIdentity::applicationName)
                       .withMessage (paragraphs.joinIntoString ("\n\n"))
                       .withButton (tr ("OK")),
                   nullptr);
    }

    //==============================================================================
    void VarnApplication::registerCommands()
    {
        auto& commands = context->commandManager;
        commands.registerAllCommandsForTarget (this);

        for (const int id : getDocumentCommands())
        {
            juce::ApplicationCommandInfo info (id);
            getVarnCommandInfo (id, info);
            info.setActive (false);
            commands.registerCommand (info);
        }

        const auto& processes = context->processRegistry.getDescriptions();
        for (size_t i = 0; i < processes.size(); ++i)
        {
            juce::ApplicationCommandInfo info (firstProcess + (int) i);
            info.setInfo (tr (processes[i].title), processes[i].title, "DSP", 0);
            info.setActive (false);
            commands.registerCommand (info);
        }

        shortcuts = std::make_unique<KeyboardShortcuts> (commands, context->processRegistry, context->getSettings());
        restoreKeyboardShortcuts();
    }

    void VarnApplication::restoreKeyboardShortcuts()
    {
        if (shortcuts != nullptr)
            shortcuts->restore();
    }

    void VarnApplication::saveKeyboardShortcuts()
    {
        if (shortcuts != nullptr)
            shortcuts->save();
    }

    void VarnApplication::setPlainShortcutsSuspended (bool suspend)
    {
        if (shortcuts != nullptr)
            shortcuts->setPlainShortcutsSuspended (suspend);
    }
}
