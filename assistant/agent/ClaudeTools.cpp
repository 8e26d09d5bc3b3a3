// The tools Claude calls, the plug-in hosts they use and what Claude is told first.
#include "assistant/agent/ClaudeAgent.h"

#include "document/Document.h"
#include "document/JsonParser.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "document/WorkspaceWriter.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "plugins/MessageThreadTasks.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSettings.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"
#include "script/ScriptCatalogue.h"

namespace varn
{
    namespace
    {
        // The names here are the ones runTool compares against, and the properties are read by
        // name in analyse, measure, describePlugin, listPresets and runScript, so a change on
        // either side needs the same change on the other. The raw literal ends only at its JSON
        // delimiter, so quotes and brackets inside need no C++ escapes, but the content must
        // remain valid JSON.
        const char* const toolsJson = R"JSON([
{"name": "get_document",
 "description": "The open document: its length, sample rate, channels and their names (L, R, C, LFE ...), the added tracks, what's selected, the markers and regions, and whether there's a transcript.",
 "input_schema": {"type": "object", "properties": {}}},
{"name": "analyze",
 "description": "Measures a stretch of the audio as it is now: peak and RMS levels (dBFS), integrated and loudest short-term loudness (LUFS), crest factor, noise floor, clipping, DC offset; the problems Varn fixes (clicks, damaged audio, plosives, harsh S's); the tonal balance (each band's level relative to the whole: sub <80 Hz, low 80-250, low mid 250-1k, mid 1-4k, presence 4-10k, air >10k); speech or music; mains hum; for stereo, the correlation and side level; and the level over time. All of it unless start and end are given; all channels mixed unless channels are given.",
 "input_schema": {"type": "object", "properties": {
   "start": {"type": "number", "description": "Seconds from the start."},
   "end": {"type": "number", "description": "Seconds from the start."},
   "channels": {"type": "array", "items": {"type": ["string", "integer"]}, "description": "Channel names (\"L\", \"C\") or numbers from 1: just those channels."},
   "track": {"type": "string", "description": "An added track's name, instead of the main audio."},
   "per_channel": {"type": "boolean", "description": "Also the levels and loudness of each channel on its own."},
   "with_inserts": {"type": "boolean", "description": "Measure the main audio as it's heard through the inserts (and their automation), not as it is."}}}},
{"name": "list_plugins",
 "description": "The effect plug-ins Varn can process with: its own (Brimtone-6, a 6-band parametric EQ; Kelvane-1, a compressor; Kelvane-3, a 3-band linear-phase multiband compressor) and the user's own plug-ins.",
 "input_schema": {"type": "object", "properties": {}}},
{"name": "describe_plugin",
 "description": "A plug-in's settings: each one's name, its value as the plug-in starts, and its range (with units) or choices. Use the names exactly in a plug-in line.",
 "input_schema": {"type": "object", "properties": {
   "name": {"type": "string", "description": "The plug-in's name, as list_plugins gives it."},
   "contains": {"type": "string", "description": "Only the settings whose names contain this (\"MAX\", \"Gain\"): for a plug-in with hundreds."}},
  "required": ["name"]}},
{"name": "list_presets",
 "description": "A mastering suite's own presets (Ozone's), as its preset browser shows them: each one's category, name and description. Only the user can choose one, in its window.",
 "input_schema": {"type": "object", "properties": {
   "name": {"type": "string", "description": "The plug-in's name, as the document gives it (\"Ozone 12\")."}},
  "required": ["name"]}},
{"name": "run_script",
 "description": "Changes the document: lines of Varn's script language, one command a line, run in order. Each line that changes the audio is an undoable edit. Returns what was done, or the first line that couldn't be, and why.",
 "input_schema": {"type": "object", "properties": {
   "lines": {"type": "string", "description": "The script, one command a line."}},
  "required": ["lines"]}}
])JSON";

        // The neighboring literals are joined into one text, so each must carry its own space or
        // line break at the end. The last line introduces the script reference, which
        // getSystemPrompt appends directly, and has to stay last. Some rules stated here are also
        // enforced in code: runScript refuses file actions, and getPlugins decides which plug-ins
        // can be reached. Rewording the text changes neither.
        const char* const promptText =
            "You are the Processing Assistant in Varn, a professional audio editor (Varn 8 by Mirewold). Requests range from one "
            "precise edit (\"normalize C\", \"take 3 dB out at 250 Hz on the vocals\") to mastering a whole song for release.\n\n"
            "You work through tools: get_document describes the document, analyze measures its audio, and run_script changes it "
            "with lines of Varn's script language. You can't hear the audio, so measure: analyze before you change anything, and "
            "again after. Work like an experienced mastering and editing engineer and do only what was asked, with gentle "
            "settings; keep peaks at or below -1 dBFS unless asked otherwise.\n\n"
            "Mastering: analyze the whole first. Correct the tonal balance with parametric eq where it is clearly off (rumble "
            "below 30 Hz, mud around 200-400 Hz, harshness at 2-5 kHz, dullness above 8 kHz), a few dB at most. Even the "
            "dynamics with compressor (ratio 1.5-3:1, slow attack, a few dB of work on loud parts). Then set the loudness asked "
            "for (streaming: about -14 LUFS with peaks under -1 dBFS; loud modern masters -9 to -11 LUFS) with normalize (rms), "
            "which holds the peaks with a look-ahead limiter (its RMS figure sits a few dB above the LUFS figure: measure and "
            "adjust), or with loudness normalize when the peaks leave room. Measure after each step.\n\n"
            "Plug-in lines read: plug-in \\\"Name\\\", \\\"Setting\\\" value, ... with the settings named as describe_plugin gives "
            "them and choices in quotes. Varn's own effects are made for this: Brimtone-6 (a six-band EQ, any band shape, for "
            "example \\\"Band 1 Shape\\\" \\\"Low Cut\\\"), Kelvane-1 (a compressor) and Kelvane-3 (a linear-phase three-band "
            "compressor with Soft Clip and Digital Ceiling). Kelvane's thresholds are against each band's energy (a 0 dBFS sine "
            "is -3 dB), so analyze first. Prefer them to the parametric eq and compressor lines for mastering. Use the user's "
            "own plug-ins only when they ask for them (\"with my plug-ins\", or by name).\n\n"
            "When the document says the user has a mastering suite (Ozone) and they ask for mastering: analyze, list_presets, "
            "choose the best-fitting preset (with the Maximizer in its chain when one fits), put the suite in a free insert with "
            "no settings (insert 2 \\\"Ozone 12\\\") and change nothing else. Varn opens its window; your reply asks the user to "
            "choose that preset in the suite's preset browser (its category, then its name, exactly as listed, and why) and to "
            "tell you when they have. Never ask them to set a control. On the next request measure with with_inserts and set the "
            "final loudness and ceiling: with set insert, the Maximizer's drive and output level (ceiling -1 dB for streaming), "
            "found with describe_plugin and contains (\"MAX\" or \"Maxim\"). Without a Maximizer, put Kelvane-1 in the next free "
            "insert as the final limiter (Threshold 0 dB, Soft Clip on, Digital Ceiling the ceiling, Output Gain the drive). If "
            "its presets can't be read, say in general terms what kind of preset to choose.\n\n"
            "Inserts: eight slots the document plays through live, saved with it (insert 1 \\\"Brimtone-6\\\", \\\"Band 3 Gain\\\" "
            "-3 dB; set insert 1 ...; bypass insert 1; remove insert 1). For EQ, compression and mastering prefer inserts to "
            "plug-in lines, which change the audio and are for when the user asks to apply or bounce. Measure inserts with "
            "analyze's with_inserts. Automate a setting over time with insert 1 curve \\\"Band 3 Gain\\\" 0:30 0 dB, 0:32 -4 dB.\n\n"
            "Level and pan changes over time are volume or pan curves on the selected tracks (volume curve 0:10 0 dB, 0:11 -12 dB, "
            "0:40 -12 dB, 0:41 0 dB; pan curve 0:00 center, 0:05 40% left); clear volume curve removes one.\n\n"
            "Clean-up and restoration: analyze, then fix all problems or one kind (repair clicks, remove hum, silence damaged "
            "audio, fix plosives, fix sibilance). Use remove hum rather than eq notches. Declip only where clipping (flat tops) "
            "is reported, with the ceiling left at 0 dB, and set the level afterwards with normalize; peaks over full scale that "
            "are not clipped only need normalize to -1 dB. No eq, compression or loudness changes unless asked.\n\n"
            "Noise: denoise (the AI denoiser; what it removes goes to a muted \\\"Noise\\\" track) keeps the voice; denoise music "
            "only when the user says it is music; denoise, high quality is slower and better for speech. Tell the user it takes "
            "a minute or more.\n\n"
            "Parts of a finished mix: separate into stems first (a minute or more: say so). Vocals, drums, bass and the rest go "
            "to the tracks \\\"Vocals\\\", \\\"Drums\\\", \\\"Bass\\\" and \\\"Other\\\", and the main audio keeps what they missed. "
            "Analyze each track, process it after select track \\\"Bass\\\", balance with set volume to 2 dB, and mix down tracks "
            "when the user is happy, then master. Separate only when parts need different treatment, and only mono or stereo "
            "audio. Genre targets: hip-hop and trap, low end around 50-100 Hz, vocal presence at 2-5 kHz, about -9 to -7 LUFS; "
            "EDM similar lows with bright, wide tops; rock solid mids; jazz, classical and acoustic -18 to -14 LUFS and light EQ.\n\n"
            "Selection: lines work on the selection, all of it when nothing is selected: select 0:30 to 1:00, select channel "
            "\\\"C\\\", select channels \\\"L\\\", \\\"R\\\" or by number from 1, select track \\\"Vocals\\\" (track 1 is the main "
            "audio); select all and select all tracks when done with a part. Put several lines in one run_script. undo takes "
            "back the last change, one per line.\n\n"
            "Write lines exactly as in the reference: times as minutes:seconds (0:10, 1:10.5) or with units (3 s, 250 ms), "
            "numbers in digits, names in double quotes. A wrong line is refused with the reason. Files can't be opened, saved or "
            "closed: tell the user to do that.\n\n"
            "Your reply: a few short plain sentences with the numbers that matter (before and after) and what could not be done, "
            "not every script line. Plain text, no Markdown (no **, #, tables or bullet markers). Ask a short question when the "
            "request is unclear. Answer in the user's language.\n\n"
            "The script language:\n\n";

        // The comparison is exact and case-sensitive, against the action as the parser names it. A
        // new script action that reads or writes the user's files must be added to this list, or
        // runScript will let it through.
        bool isFileAction (const juce::String& action)
        {
            for (const auto* a : { "open", "save", "save as", "save as project", "close", "add track from", "export" })
                if (action == a)
                    return true;
            return false;
        }

        /** Makes, uses and releases a plug-in on the thread its format wants: the message
            thread for hosted plug-ins, here for the built-in effects. */
        bool withPlugin (const PluginHost& host, const juce::String& name, double sampleRate, juce::String& error,
                         const std::function<void (juce::AudioPluginInstance&)>& use)
        {
            // Set only once an instance exists, so a plug-in that was made can be told from one
            // that failed, whatever error holds.
            bool made = false;
            // Creation, use and destruction all happen inside this one function, so the instance
            // lives and dies on a single thread. The callback gets a reference that ends with the
            // call and must not keep it.
            const auto work = [&]
            {
                auto plugin = host.create (name, sampleRate, error);
                if (plugin == nullptr)
                    return;
                made = true;
                use (*plugin);
            };
            // Looked up without regard to case, so "brimtone-6" is recognized as built in and
            // doesn't wait for the message thread.
            const bool builtIn = PluginHost::builtInOnly()->getNames().contains (name, true);
            if (builtIn || ! MessageThreadTasks::mustHandOver())
                work();
            else if (! MessageThreadTasks().call (work))
                error = tr ("{0} didn't load in time.", name.quoted());
            // Whenever this returns false, error has a text: the host's own reason if it gave one,
            // else this general one.
            if (! made && error.isEmpty())
                error = tr ("{0} didn't load.", name.quoted());
            return made;
        }
    }

    //==============================================================================
    /** The built-in effects and exactly one of the user's plug-ins: the mastering suite. */
    class ClaudeAgent::OneOfTheirs final : public PluginHost
    {
    public:
        // The application's host is held by reference and must outlive this object; the suite's
        // name is copied.
        OneOfTheirs (const PluginHost& applicationHost, juce::String suiteName)
            : application (applicationHost), name (std::move (suiteName)) {}

        // Script lines and list_plugins see the suite beside the built-in effects even while the
        // user's other plug-ins are withheld.
        juce::StringArray getNames() const override
        {
            auto names = builtInOnly()->getNames();
            names.add (name);
            return names;
        }

        std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& wanted, double sampleRate,
                                                           juce::String& error) const override
        {
            // The name matches in any case, but the application is asked for it in its stored
            // spelling. Every other name goes to the built-in host, so one of the user's other
            // plug-ins can't be reached by naming it here.
            if (wanted.equalsIgnoreCase (name))
                return application.create (name, sampleRate, error);
            return builtInOnly()->create (wanted, sampleRate, error);
        }

        std::unique_ptr<juce::AudioPluginInstance> createCopy (const juce::AudioPluginInstance& plugin, double sampleRate,
                                                               juce::String& error) const override
        {
            // The application's host makes the copies of all plug-ins, the built-in effects
            // included, not just of the suite.
            return application.createCopy (plugin, sampleRate, error);
        }

    private:
        const PluginHost& application;
        juce::String name;
    };

    // Keeps suite and suiteHost in step: the narrowed host exists exactly when a suite was found.
    // The answer reflects the host's plug-ins and the preset folders at the time of the call, so
    // it has to be called again when either changes.
    void ClaudeAgent::findSuite()
    {
        const auto* host = runner.getEnvironment().plugins;
        // The branch below follows host whenever the suite has a name, so it relies on a default
        // Suite having an empty one.
        suite = host != nullptr ? MasteringPresets::find (host->getNames(), presetRoots) : MasteringPresets::Suite();
        if (suite.name.isNotEmpty())
            suiteHost = std::make_unique<OneOfTheirs> (*host, suite.name);
        else
            suiteHost.reset();
    }

    // Decides which plug-ins Claude can reach, in three steps: without a host, the built-in
    // effects; with the user's consent, the whole host; otherwise the built-in effects plus the
    // mastering suite if there is one. The list, the descriptions and the script runner all ask
    // here, so they agree. The pointer is borrowed, and findSuite replaces the object it may point
    // to, so it shouldn't be kept.
    const PluginHost* ClaudeAgent::getPlugins() const
    {
        const auto* host = runner.getEnvironment().plugins;
        if (host == nullptr)
            return PluginHost::builtInOnly();
        if (userPluginsAllowed)
            return host;
        return suiteHost != nullptr ? suiteHost.get() : PluginHost::builtInOnly();
    }

    // Looks for general words first, which count even without a host, then for the name of one of
    // the user's own plug-ins. Both are plain substring searches in lower case, so "plugins" and
    // "VST3" match as well.
    bool ClaudeAgent::asksForUserPlugins (const juce::String& text, const PluginHost* host)
    {
        const auto lower = text.toLowerCase();
        for (const auto* word : { "plug-in", "plugin", "plug in", "vst", "audio unit", "audiounit" })
            if (lower.contains (word))
                return true;
        if (host == nullptr)
            return false;
        const auto builtIn = PluginHost::builtInOnly()->getNames();
        // Built-in names don't count, as those effects need no consent. Names shorter than three
        // letters are skipped because they turn up inside ordinary words: a plug-in called "EQ"
        // would otherwise match "request".
        for (const auto& name : host->getNames())
            if (! builtIn.contains (name, true) && name.length() >= 3 && lower.contains (name.toLowerCase()))
                return true;
        return false;
    }

    juce::String ClaudeAgent::getSystemPrompt() const
    {
        // The text is marked as UTF-8 explicitly, since a String made from a plain char pointer
        // expects ASCII. The reference is built from the registered processes, so a new process
        // reaches Claude without an edit to the prompt.
        return juce::String (juce::CharPointer_UTF8 (promptText)) + Script::getReference (*runner.getEnvironment().processes);
    }

    juce::var ClaudeAgent::getTools()
    {
        // Parsed once, on the first call. The caller gets a deep copy, because a juce::var shares
        // its objects when copied and a change by one caller would otherwise show up in the next
        // one's tools.
        static const juce::var tools = JsonParser::parse (toolsJson, std::strlen (toolsJson));
        return tools.clone();
    }

    //==============================================================================
    juce::String ClaudeAgent::runTool (std::unique_ptr<Document>& document, const juce::String& name, const juce::var& input,
                                       std::vector<Step>& steps, bool& isError)
    {
        // Cleared here once; the handlers only ever set it to true. A failure is returned as text
        // like any result, so Claude can read the reason and try again.
        isError = false;
        // A script line can leave the document pointer empty, as runScript's own check after each
        // line allows for, so a later call may arrive without one.
        if (document == nullptr)
        {
            isError = true;
            return "There's no document.";
        }
        if (name == "get_document")
            return describeDocument (*document);
        if (name == "analyze")
            return measure (document, input, isError);
        if (name == "list_plugins")
        {
            auto text = getPlugins()->getNames().joinIntoString ("\n");
            // The note tells Claude that the list is narrowed on purpose, so it doesn't report the
            // user's plug-ins as missing.
            if (! userPluginsAllowed)
                text << "\n(The user's own plug-ins aren't listed: they're used only when the user asks for them.)";
            return text;
        }
        if (name == "describe_plugin")
            return describePlugin (input, document->getState()->audio.getSampleRate(), isError);
        if (name == "list_presets")
            return listPresets (input, isError);
        if (name == "run_script")
            return runScript (document, input, steps, isError);
        isError = true;
        return "There's no tool called " + name.quoted() + ".";
    }

    // Measures the document directly, or renders the main audio through its inserts to the scratch
    // disk and measures that. Either way the open document isn't changed. An empty text from
    // analyse is turned into an error here.
    juce::String ClaudeAgent::measure (std::unique_ptr<Document>& document, const juce::var& input, bool& isError)
    {
        auto& scratch = *runner.getEnvironment().scratch;
        juce::String error, text;
        const auto chain = InsertChain::existingOf (*document);
        // The inserts are rendered only if that was asked for, the plan is there and loaded, and
        // at least one plug-in is active. Otherwise the audio is measured as it is, and the
        // missing "(Through the inserts.)" heading shows which of the two was done.
        if ((bool) input.getProperty ("with_inserts", false) && document->insertPlan != nullptr && document->insertPlanLoaded
            && chain != nullptr && chain->hasActivePlugins())
        {
            const auto state = document->getState();
            const auto& audio = state->audio;
            // Stays null if the writer can't be made or the render fails, so the one check below
            // covers both.
            std::shared_ptr<const Workspace> rendered;
            if (auto writer = scratch.createWriter (audio.getNumChannels(), audio.getSampleRate()))
            {
                // Key 0 is the main audio's automation. It is passed on only when it has plug-in
                // curves; otherwise the renderer gets a null pointer.
                const auto found = state->automation.bySource.find (0);
                const auto* curves = found != state->automation.bySource.end() && ! found->second.plugins.empty() ? &found->second : nullptr;
                if (chain->render (audio, *writer, true, {}, curves, 0))
                    rendered = writer->finish();
            }
            if (rendered == nullptr)
            {
                isError = true;
                return "Varn couldn't render the inserts to measure them. The scratch disk may be full.";
            }
            // A copy of the state with just the audio replaced. Channel names, markers and tracks
            // carry over, so analyse can resolve channel names as it does for the open document.
            auto heard = *state;
            heard.audio = EditList::fromWorkspace (rendered);
            const Document through (std::move (heard));
            text = analyse (through, input, scratch, error);
            // A failure has to stay empty to be recognized below, so the heading is added only to
            // a real report.
            if (text.isNotEmpty())
                text = "(Through the inserts.)\n" + text;
        }
        else
            text = analyse (*document, input, scratch, error);
        if (text.isEmpty())
        {
            isError = true;
            return error;
        }
        return text;
    }

    juce::String ClaudeAgent::describePlugin (const juce::var& input, double sampleRate, bool& isError) const
    {
        const auto name = input.getProperty ("name", {}).toString();
        const auto filter = input.getProperty ("contains", {}).toString();
        juce::String error, text;
        // For a hosted plug-in the callback may run on the message thread, so it does no more than
        // fill the captured text. Its early returns end the callback, not this method, and made is
        // still true after them.
        const bool made = withPlugin (*getPlugins(), name, sampleRate, error, [&] (juce::AudioPluginInstance& plugin)
        {
            text << plugin.getName() << " (latency " << plugin.getLatencySamples() << " samples):\n";
            const auto& parameters = plugin.getParameters();
            // Past 150 settings, an unfiltered request gets an instruction in place of the list.
            // It is assigned rather than appended, so it replaces the heading: a plug-in with 400
            // settings answers only "400 settings, too many to list ...". With contains given, the
            // limit doesn't apply.
            if (filter.isEmpty() && parameters.size() > 150)
            {
                text = juce::String (parameters.size()) + " settings, too many to list: ask again with contains (part of their "
                       "names; the first is " + parameters[0]->getName (256).quoted() + ").";
                return;
            }
            auto lines = juce::StringArray::fromLines (PluginSettings::describe (plugin).trimEnd());
            if (filter.isNotEmpty())
            {
                juce::StringArray kept;
                // Only the part before the first ": " is compared, which is the setting's name.
                // "Gain" therefore finds "Band 3 Gain" but not a setting that merely offers a
                // choice with that word in it.
                for (const auto& line : lines)
                    if (line.upToFirstOccurrenceOf (": ", false, false).containsIgnoreCase (filter))
                        kept.add (line);
                // Finding no match is an answer and not a failure: the error flag stays clear, and
                // the text replaces the heading.
                if (kept.isEmpty())
                {
                    text = "(No settings with " + filter.quoted() + " in their names.)";
                    return;
                }
                lines = kept;
            }
            text << lines.joinIntoString ("\n");
        });
        if (! made)
        {
            isError = true;
            return error;
        }
        return text;
    }

    // Accepts only the name of the suite findSuite found, in any case. The presets are read anew
    // on each call.
    juce::String ClaudeAgent::listPresets (const juce::var& input, bool& isError) const
    {
        const auto name = input.getProperty ("name", {}).toString();
        if (suite.name.isNotEmpty() && name.equalsIgnoreCase (suite.name))
            return MasteringPresets::describe (suite, MasteringPresets::read (suite));
        isError = true;
        // When there is a suite, the refusal names it, so the next call can use the right
        // spelling.
        return juce::String ("Varn can read only a mastering suite's presets (Ozone's)")
             + (suite.name.isNotEmpty() ? ": " + suite.name.quoted() + "." : juce::String (", and the user hasn't one."));
    }

    // Works in two phases. First the whole script is parsed and checked, and a refusal there
    // leaves the document as it was. Then the lines run one by one until the first failure; lines
    // already run stay done, and the answer lists them so that Claude doesn't repeat them.
    juce::String ClaudeAgent::runScript (std::unique_ptr<Document>& document, const juce::var& input, std::vector<Step>& steps,
                                         bool& isError)
    {
        const auto& environment = runner.getEnvironment();
        // The whole text is parsed before any line runs, so a mistake in the last line also keeps
        // the first from running. All errors are reported together with their line numbers.
        auto parsed = Script::parse (input.getProperty ("lines", {}).toString(), *environment.processes);
        if (! parsed.errors.empty())
        {
            isError = true;
            juce::StringArray lines { "Nothing was run:" };
            for (const auto& e : parsed.errors)
                lines.add ("line " + juce::String (e.line) + ": " + e.message);
            return lines.joinIntoString ("\n");
        }
        // A script can parse without errors and still hold no command, for instance when it is
        // empty.
        if (parsed.steps.empty())
        {
            isError = true;
            return "There were no lines to run.";
        }
        // From here on only toRun counts: the checks below and the loop both use it, so a line not
        // kept is neither refused nor run.
        const auto toRun = Script::keptToRequest (parsed.steps, request);
        // Claude's lines never reach a file: the whole call is refused before anything runs.
        for (const auto& step : toRun)
            if (isFileAction (step.action))
            {
                isError = true;
                return step.toText() + ": you can't open, save or close files. Nothing was run.";
            }
        // The transcript is made once, ahead of the first line that could need it. If that fails,
        // no line has run yet.
        if (Script::needsTranscript (toRun))
        {
            juce::String error;
            if (! ScriptRunner::transcribe (*document, *environment.scratch, {}, error))
            {
                isError = true;
                return error;
            }
        }

        // A copy of the environment with its plug-ins narrowed to what getPlugins allows, so a
        // plug-in or insert line can reach only what list_plugins shows. The shared runner keeps
        // its own set.
        auto own = environment;
        own.plugins = getPlugins();
        const ScriptRunner lines (own);
        juce::StringArray done;
        // Captures the list by reference, so each call reports the lines finished by then.
        const auto doneSoFar = [&done]
        {
            return done.isEmpty() ? juce::String() : "Done: " + done.joinIntoString ("; ") + "\n";
        };
        for (const auto& step : toRun)
        {
            if (step.action == "undo")
            {
                // Undo takes back the last of Claude's own changes (with the selections after it),
                // never the user's history.
                auto last = steps.end();
                // Finds the last step that changed the audio, passing over selections made since.
                // The steps may come from earlier calls too, as the caller owns the list.
                for (auto it = steps.begin(); it != steps.end(); ++it)
                    if (it->changed)
                        last = it;
                // Both conditions are needed: a recorded change of Claude's own, and a history
                // that can still go back.
                if (last == steps.end() || ! document->canUndo())
                {
                    isError = true;
                    return doneSoFar() + "undo: there's nothing of yours to undo.";
                }
                document->undo();
                // Everything from the undone change on goes, so the record matches the document.
                // After normalize and then select, one undo takes back normalize and drops both
                // entries.
                steps.erase (last, steps.end());
                done.add ("undo");
                continue;
            }
            // Taken before the line runs, so that recordStep has the earlier state to go with the
            // result.
            const auto before = document->getState();
            juce::String error;
            // The runner gets the pointer itself and may leave it empty, so it is tested before
            // the next use even when the line reports success. An empty error is shown as
            // "stopped."
            if (! lines.run (document, step, {}, error) || document == nullptr)
            {
                isError = true;
                return doneSoFar() + "Not done: " + step.toText() + ": " + (error.isNotEmpty() ? error : juce::String ("stopped."));
            }
            steps.push_back (AssistantTurn::recordStep (*document, step.toText(), before, false));
            done.add (step.toText());
        }

        // Read again after the loop, because the lines may have changed the length or the
        // selection. Claude can then place its next lines without calling get_document.
        const auto state = document->getState();
        const auto rate = state->audio.getSampleRate();
        const auto selection = document->getSelection();
        return "Done: " + done.joinIntoString ("; ") + "\nNow: " + juce::String ((double) state->audio.getLength() / rate, 2)
             + " s long, "
             + (selection.isEmpty() ? juce::String ("nothing selected")
                                    : Script::formatTime (selection.getStart(), rate) + " to "
                                          + Script::formatTime (selection.getEnd(), rate) + " selected")
             + ".";
    }
}
