#include "script/OperationSteps.h"

#include "document/Document.h"
#include "effects/repair/Threshold.h"
#include "effects/repair/TrackFinder.h"
#include "script/Script.h"
#include "script/ScriptReader.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;
        using namespace scriptdetail;

        const juce::String fmt (double x)   { return scriptdetail::formatNumber (x); }

        std::optional<ScriptStep> fail (juce::String& error, const juce::String& text)
        {
            error = text;
            return {};
        }

        std::optional<ScriptStep> parseMarkersEvery (Reader& r, const juce::String& line, juce::String& error)
        {
            const auto howLong = TRANS ("Markers every how long? E.g. {0}.").replace ("{0}", "\"markers every 5 s\"");
            const auto afterEvery = r.pos;
            const auto beats = takeAmount (r);
            if (! beats || beats->unit.isNotEmpty() || ! (r.take ({ "beat" }) || r.take ({ "beats" })) || ! r.take ({ "at" }))
            {
                r.pos = afterEvery;
                const auto interval = takeTime (r);
                if (! interval || interval->endsWith ("% of length") || Script::parseTime (*interval, 48000.0, {}).value_or (0) <= 0)
                    return fail (error, howLong);
                if (! r.done())
                    return fail (error, TRANS ("Varn didn't understand \"{0}\" at the end of \"{1}\".")
                                            .replace ("{0}", r.rest()).replace ("{1}", line));
                ScriptStep step;
                step.action = "marker";
                step.params.set ("interval", *interval);
                return step;
            }
            const auto failure = TRANS ("At what tempo? E.g. {0} (20 to 400 bpm).").replace ("{0}", "\"markers every 1 beat at 120 bpm\"");
            const auto bpm = takeAmount (r);
            if (bpm && bpm->unit.isEmpty())
                r.take ({ "bpm" });
            if (! bpm || (bpm->unit.isNotEmpty() && bpm->unit != "bpm") || bpm->value < 20.0 || bpm->value > 400.0
                || beats->value <= 0.0 || ! r.done())
                return fail (error, failure);
            ScriptStep step;
            step.action = "marker";
            step.params.set ("beats", fmt (beats->value));
            step.params.set ("bpm", fmt (bpm->value));
            return step;
        }

        std::optional<ScriptStep> parseNudge (Reader& r, juce::String& error)
        {
            r.take ({ "by" });
            const auto amount = takeAmount (r);
            const auto unit = amount ? amount->unit : juce::String();
            const auto limit = unit == "ms" ? 36000000.0 : 36000.0;
            if (! amount || ! (unit.isEmpty() || unit == "ms" || unit == "s" || unit == "samples")
                || std::abs (amount->value) > limit || ! r.done())
                return fail (error, TRANS ("Nudge the markers by how much, earlier (-) or later? E.g. {0}.")
                                        .replace ("{0}", "\"nudge markers by -50 ms\""));
            ScriptStep step;
            step.action = "nudge markers";
            step.params.set ("by", fmt (amount->value) + " " + (unit.isEmpty() ? juce::String ("ms") : unit));
            return step;
        }

        std::optional<ScriptStep> parseRename (Reader& r, juce::String& error)
        {
            const auto what = [&r]() -> juce::String
            {
                const auto first = r.take ({ "markers" }) ? "markers" : r.take ({ "regions" }) ? "regions" : "";
                if (*first == 0)
                    return {};
                if (r.take ({ "and" }) && (r.take ({ "markers" }) || r.take ({ "regions" })))
                    return "markers and regions";
                return first;
            }();
            const auto name = what.isNotEmpty() ? r.takeQuoted() : std::nullopt;
            if (! name || name->trim().isEmpty())
                return fail (error, TRANS ("Rename markers or regions to what? E.g. {0} (# is the number; #00 pads it to 2 digits).")
                                        .replace ("{0}", "rename markers \"Take #\" from 1"));
            ScriptStep step;
            step.action = "rename";
            step.params.set ("what", what);
            step.params.set ("name", *name);
            if (r.take ({ "from" }))
            {
                auto* t = r.peek();
                const auto from = t != nullptr ? t->text.trim() : juce::String();
                const auto digits = from.isNotEmpty() && from.containsOnly ("0123456789");
                const auto letter = from.length() == 1 && juce::CharacterFunctions::isLetter (from[0]);
                if (! digits && ! letter)
                    return fail (error, TRANS ("Number from a number or a letter: {0}, or {1}.")
                                            .replace ("{0}", "from 1").replace ("{1}", "from \"A\""));
                ++r.pos;
                step.params.set ("from", from);
            }
            if (r.take ({ "containing" }))
            {
                const auto containing = r.takeQuoted();
                if (! containing)
                    return fail (error, TRANS ("Containing what? E.g. {0}.").replace ("{0}", "containing \"Take\""));
                step.params.set ("containing", *containing);
            }
            if (! r.done())
                return fail (error, TRANS ("Varn didn't understand \"{0}\".").replace ("{0}", r.peek()->text));
            return step;
        }

        std::optional<ScriptStep> parseFinding (Reader& r, bool tracks, const juce::String& line, juce::String& error)
        {
            ScriptStep step;
            step.action = tracks ? "define tracks" : "threshold";
            if (! tracks)
                step.params.set ("kind", r.take ({ "regions" }) ? "regions" : (r.take ({ "markers" }), "markers"));

            const auto length = [&r, &error, &step] (const char* key, const char* example, bool seconds)
            {
                const auto a = takeAmount (r);
                if (! a || ! (a->unit == "ms" || a->unit == "s"))
                {
                    error = TRANS ("A length, e.g. {0}.").replace ("{0}", juce::String ("\"") + example + "\"");
                    return false;
                }
                const auto ms = a->unit == "s" ? a->value * 1000.0 : a->value;
                step.params.set (key, seconds ? fmt (ms / 1000.0) + " s" : fmt (ms) + " ms");
                return true;
            };

            for (r.skipCommas(); ! r.done(); r.skipCommas())
            {
                if (r.take ({ "above" }) || r.take ({ "below" }))
                {
                    const auto a = takeAmount (r);
                    if (! a || a->unit != "db")
                        return fail (error, TRANS ("A level in dB, e.g. {0}.")
                                                .replace ("{0}", tracks ? "\"below -50 dB\"" : "\"above -24 dB\""));
                    step.params.set ("level", fmt (a->value) + " dB");
                }
                else if (! tracks && r.take ({ "gap" }))
                {
                    if (! length ("gap", "gap 200 ms", false))
                        return {};
                }
                else if (tracks && r.take ({ "silence" }))
                {
                    if (! length ("silence", "silence 2 s", true))
                        return {};
                }
                else if (tracks && r.take ({ "shortest" }))
                {
                    if (! length ("shortest", "shortest 10 s", true))
                        return {};
                }
                else
                {
                    juce::StringArray rest;
                    for (auto i = r.pos; i < r.tokens->size(); ++i)
                        rest.add ((*r.tokens)[i].text);
                    return fail (error, TRANS ("Varn didn't understand \"{0}\" in \"{1}\".")
                                            .replace ("{0}", rest.joinIntoString (" ")).replace ("{1}", line));
                }
            }
            return step;
        }

        bool takeDuckingSettings (Reader& r, ScriptStep& step, bool mixedAllowed, const juce::String& line, juce::String& error)
        {
            for (r.skipCommas(); ! r.done(); r.skipCommas())
            {
                if (mixedAllowed && r.take ({ "mixed" }))
                {
                    step.params.set ("mixed", true);
                    continue;
                }
                if (r.take ({ "depth" }))
                {
                    const auto a = takeAmount (r);
                    if (! a || ! (a->unit.isEmpty() || a->unit == "db") || a->value < -60.0 || a->value > 0.0)
                    {
                        error = TRANS ("How far down, in dB (-60 to 0): e.g. {0}.").replace ("{0}", "\"depth -18 dB\"");
                        return false;
                    }
                    step.params.set ("depth", fmt (a->value) + " dB");
                    continue;
                }
                bool known = false;
                for (auto* key : { "attack", "release", "preroll", "postroll", "gap" })
                {
                    if (! r.take ({ key }))
                        continue;
                    known = true;
                    const auto a = takeAmount (r);
                    if (! a || ! (a->unit == "s" || a->unit == "ms") || a->value < 0.0)
                    {
                        error = TRANS ("The {0} in seconds or ms: e.g. {1}.").replace ("{0}", key)
                                    .replace ("{1}", "\"" + juce::String (key) + " 0.5 s\"");
                        return false;
                    }
                    step.params.set (key, fmt (a->unit == "ms" ? a->value / 1000.0 : a->value) + " s");
                    break;
                }
                if (known)
                    continue;
                juce::StringArray rest;
                for (auto i = r.pos; i < r.tokens->size(); ++i)
                    rest.add ((*r.tokens)[i].text);
                error = TRANS ("Varn didn't understand \"{0}\" in \"{1}\". Voiceover ducking's settings are {2}.")
                            .replace ("{0}", rest.joinIntoString (" ")).replace ("{1}", line)
                            .replace ("{2}", "depth, attack, release, preroll, postroll, gap and mixed");
                return false;
            }
            return true;
        }

        bool takeDuckRole (Reader& r, ScriptStep& step, const char* role, juce::String& error)
        {
            const auto kind = r.take ({ "track" }) ? juce::String ("track") : r.take ({ "channel" }) ? juce::String ("channel") : juce::String();
            juce::var value;
            if (kind == "track")
                if (auto name = r.takeQuoted())
                    value = *name;
            if (value.isVoid() && kind.isNotEmpty())
                if (auto* t = r.peek(); t != nullptr && ! t->quoted && t->text.containsOnly ("0123456789") && t->text.getLargeIntValue() > 0)
                {
                    value = t->text.getIntValue();
                    ++r.pos;
                }
            if (value.isVoid())
            {
                error = TRANS ("Which track or channel? E.g. {0} (tracks by number or \"name\").")
                            .replace ("{0}", "\"duck channel 2 under channel 1\"");
                return false;
            }
            step.params.set (juce::String (role) + "Kind", kind);
            step.params.set (role, value);
            return true;
        }

        std::optional<ScriptStep> parseDuck (Reader& r, const juce::String& line, juce::String& error)
        {
            ScriptStep step;
            step.action = "duck";
            if (! takeDuckRole (r, step, "target", error))
                return {};
            if (! r.take ({ "under" }))
                return fail (error, TRANS ("Duck it under what? E.g. {0} or {1}.")
                                        .replace ("{0}", "\"duck channel 2 under channel 1\"")
                                        .replace ("{1}", "\"duck track \"Music\" under track \"Host\"\""));
            if (! takeDuckRole (r, step, "guide", error) || ! takeDuckingSettings (r, step, false, line, error))
                return {};
            return step;
        }

        //==============================================================================
        bool commit (Document& document, MarkerList markers, const juce::String& text)
        {
            auto state = *document.getState();
            state.markers = std::move (markers);
            document.perform (text, std::move (state), document.getSelection());
            return true;
        }

        bool tempoMarkers (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto bpm = scriptdetail::numberIn (step, "bpm", 0.0);
            const auto beats = scriptdetail::numberIn (step, "beats", 0.0);
            if (bpm < 20.0 || beats <= 0.0)
            {
                error = TRANS ("That's not a tempo.");
                return false;
            }
            const auto state = document.getState();
            const auto rate = state->audio.getSampleRate();
            auto span = document.getSelection();
            if (span.isEmpty())
            {
                const auto end = state->audio.getLength();
                const auto start = std::abs (state->tempo - bpm) < 0.05 ? std::min (state->firstBeat, end) : int64 (0);
                span = { std::max<int64> (0, start), end };
            }
            const auto spacing = 60.0 / bpm * beats * rate;
            if (spacing <= 0.0 || (double) span.getLength() / spacing > 10000.0)
            {
                error = TRANS ("That's more than 10,000 markers: make them further apart.");
                return false;
            }
            auto markers = state->markers;
            int bar = 0;
            for (double p = (double) span.getStart(); p < (double) span.getEnd(); p += spacing)
                markers.addMarker ((int64) std::llround (p), beats >= 2.0 ? "Bar " + juce::String (++bar) : juce::String(), true);
            return commit (document, std::move (markers), text);
        }

        bool intervalMarkers (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto state = document.getState();
            const auto length = state->audio.getLength();
            const auto written = step.params["interval"].toString();
            const auto interval = Script::parseTime (written, state->audio.getSampleRate(), {});
            if (! interval || *interval < 1)
            {
                error = TRANS ("\"{0}\" isn't a length.").replace ("{0}", written);
                return false;
            }
            if (length / *interval > 10000)
            {
                error = TRANS ("That's more than 10,000 markers: make them further apart.");
                return false;
            }
            auto markers = state->markers;
            for (auto p = *interval; p < length; p += *interval)
                markers.addMarker (p, {}, true);
            if (markers == state->markers)
                return true;
            return commit (document, std::move (markers), text);
        }

        bool nudge (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto by = step.params["by"].toString();
            const auto number = by.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
            const auto unit = by.fromFirstOccurrenceOf (" ", false, false).trim();
            const auto rate = document.getState()->audio.getSampleRate();
            const auto samples = unit == "samples" ? number : unit == "s" ? number * rate : number * rate * 0.001;
            const auto offset = (int64) std::round (samples);   // halves away from zero
            if (document.nudgeMarkers (document.getSelectionOrAll(), offset, text))
                return true;
            error = document.getSelection().isEmpty() ? TRANS ("There are no markers, regions or loop to nudge.")
                                                      : TRANS ("There are no markers, regions or loop in the selection to nudge.");
            return false;
        }

        bool rename (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto what = step.params["what"].toString();
            const auto containing = step.params["containing"].toString();
            const auto name = step.params["name"].toString();
            const auto from = step.params.contains ("from") ? step.params["from"].toString() : juce::String ("1");
            const auto range = document.getSelectionOrAll();
            const auto inRange = [&range] (int64 p) { return p >= range.getStart() && p <= range.getEnd(); };
            const auto matches = [&containing] (const juce::String& n)
            {
                return containing.isEmpty() || n.containsIgnoreCase (containing);
            };

            struct Candidate { int64 position; int id; bool region; };
            std::vector<Candidate> candidates;
            const auto state = document.getState();
            if (what.contains ("markers"))
                for (auto& m : state->markers.markers)
                    if (inRange (m.position) && matches (m.name))
                        candidates.push_back ({ m.position, m.id, false });
            if (what.contains ("regions"))
                for (auto& r : state->markers.regions)
                    if (inRange (r.range.getStart()) && matches (r.name))
                        candidates.push_back ({ r.range.getStart(), r.id, true });
            std::stable_sort (candidates.begin(), candidates.end(),
                              [] (const Candidate& a, const Candidate& b) { return a.position < b.position; });

            if (candidates.empty())
            {
                const auto word = what.contains ("markers") && what.contains ("regions") ? TRANS ("markers and regions")
                                : what.contains ("regions") ? TRANS ("regions") : TRANS ("markers");
                const auto selected = ! document.getSelection().isEmpty();
                const auto message = containing.isEmpty()
                    ? (selected ? TRANS ("There are no {0} in the selection to rename.") : TRANS ("There are no {0} to rename."))
                    : (selected ? TRANS ("There are no {0} named with \"{1}\" in the selection to rename.")
                                : TRANS ("There are no {0} named with \"{1}\" to rename."));
                error = message.replace ("{0}", word).replace ("{1}", containing);
                return false;
            }
            auto markers = state->markers;
            for (size_t i = 0; i < candidates.size(); ++i)
            {
                const auto newName = Script::numberedName (name, from, (int) i);
                if (candidates[i].region)
                    markers.renameRegion (candidates[i].id, newName);
                else
                    markers.renameMarker (candidates[i].id, newName);
            }
            return commit (document, std::move (markers), text);
        }

        bool findSounds (Document& document, const ScriptStep& step, const juce::String& text,
                         const ProgressCallback& progress, juce::String& error)
        {
            const auto tracks = step.action == "define tracks";
            const auto state = document.getState();
            const auto range = document.getSelectionOrAll();
            std::vector<Range> found;
            if (tracks)
            {
                TrackFinder::Settings settings;
                settings.level = (float) scriptdetail::numberIn (step, "level", -50.0);
                settings.silenceSeconds = scriptdetail::numberIn (step, "silence", 2.0);
                settings.shortestSeconds = scriptdetail::numberIn (step, "shortest", 10.0);
                found = TrackFinder::find (state->audio, range, settings, progress);
            }
            else
            {
                Threshold::Settings settings;
                settings.level = (float) scriptdetail::numberIn (step, "level", -24.0);
                settings.gapMs = scriptdetail::numberIn (step, "gap", 200.0);
                found = Threshold::find (state->audio, range, settings, progress);
            }
            if (! reportProgress (progress, 1.0))
                return false;
            if (found.size() > 10000)
            {
                error = TRANS ("That's more than 10,000: raise the threshold, or make the gap longer.");
                return false;
            }
            if (found.empty())
                return true;

            auto markers = state->markers;
            const auto asMarkers = ! tracks && step.params["kind"].toString() != "regions";
            const auto base = tracks ? juce::String ("Track ") : juce::String ("Sound ");
            for (size_t i = 0; i < found.size(); ++i)
            {
                const auto name = base + juce::String ((int) i + 1);
                if (asMarkers)
                    markers.addMarker (found[i].getStart(), name, true);
                else
                    markers.addRegion (found[i], name);
            }
            return commit (document, std::move (markers), text);
        }
    }

    //==============================================================================
    std::optional<ScriptStep> scriptdetail::parseOperationLine (const juce::String& line, juce::String& error)
    {
        error.clear();
        const auto tokens = tokenise (line.trim());
        Reader r (tokens);
        if (r.take ({ "markers" }) && r.take ({ "every" }))
            return parseMarkersEvery (r, line.trim(), error);
        r.pos = 0;
        if (r.take ({ "add" }) && r.take ({ "track" }) && r.take ({ "from" }))
        {
            const auto file = r.takeQuoted();
            if (! file || file->isEmpty())
                return fail (error, TRANS ("Add a track from which file? Put its path in quotes: {0}.")
                                        .replace ("{0}", "add track from \"~/Music/dialog.wav\""));
            if (! r.done())
                return fail (error, TRANS ("Varn didn't understand \"{0}\" at the end of \"{1}\".")
                                        .replace ("{0}", r.rest()).replace ("{1}", line.trim()));
            ScriptStep step;
            step.action = "add track";
            step.params.set ("file", *file);
            return step;
        }
        r.pos = 0;
        if (r.take ({ "nudge" }) && r.take ({ "markers" }))
            return parseNudge (r, error);
        r.pos = 0;
        if (r.take ({ "rename" }))
            return parseRename (r, error);
        if (r.take ({ "threshold" }))
            return parseFinding (r, false, line.trim(), error);
        if (r.take ({ "define" }) && r.take ({ "tracks" }))
            return parseFinding (r, true, line.trim(), error);
        r.pos = 0;
        if (r.take ({ "duck" }))
            return parseDuck (r, line.trim(), error);
        if (r.take ({ "voiceover" }) && r.take ({ "ducking" }))
        {
            ScriptStep step;
            step.action = "voiceover ducking";
            if (! takeDuckingSettings (r, step, true, line.trim(), error))
                return {};
            return step;
        }
        return {};
    }

    bool scriptdetail::isOperationStep (const ScriptStep& step)
    {
        return (step.action == "marker" && (step.params.contains ("beats") || step.params.contains ("interval")))
            || step.action == "nudge markers"
            || step.action == "rename" || step.action == "threshold" || step.action == "define tracks";
    }

    bool scriptdetail::runOperationStep (Document& document, const ScriptStep& step, const juce::String& text,
                                      const ProgressCallback& progress, juce::String& error)
    {
        if (step.action == "marker" && step.params.contains ("interval"))
            return intervalMarkers (document, step, text, error);
        if (step.action == "marker")
            return tempoMarkers (document, step, text, error);
        if (step.action == "nudge markers")
            return nudge (document, step, text, error);
        if (step.action == "rename")
            return rename (document, step, text, error);
        return findSounds (document, step, text, progress, error);
    }
}
