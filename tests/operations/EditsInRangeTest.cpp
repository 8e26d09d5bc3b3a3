/*
 * Applies a long list of edits to three kinds of audio, with blending on and off, and checks that
 * the samples outside each edited range keep their exact values. A Row makes one edit on a fresh
 * document through its Context and returns an Edit, which names the ranges it was entitled to
 * change in frames of the original. The test walks through those ranges, compares the stretches
 * between them and follows how far each edit has moved the audio behind it. Erases also declare
 * the half-width of their crossfade, which is compared with a computed one.
 */
#include "processing/ProcessTestSupport.h"

#include "analysis/PartEdit.h"
#include "document/Clip.h"
#include "document/Document.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "operations/DocumentOperations.h"
#include "operations/ProcessOperation.h"
#include "operations/RepairChanges.h"
#include "operations/SeparationChanges.h"
#include "operations/ToneChange.h"
#include "plugins/InsertChain.h"
#include "processing/PerpetualLooperProcess.h"
#include "processing/ProcessRegistry.h"
#include "FakeDemucs.h"

#include <cmath>
#include <functional>

using namespace varn;
using namespace varn::test;

namespace
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    // Built on first use and kept until the program ends, so the rows can ask for it at any time
    // without building it again.
    const ProcessRegistry& registry()
    {
        static const auto instance = ProcessRegistry::createWithBuiltIns();
        return instance;
    }

    //==============================================================================
    // Material with content on both sides of every selection, and clicks at 0.3, 1.0 and 1.7 s
    // for the repairs to find: the ones outside the selection must stay. A quiet stretch at
    // 0.86-0.94 s is silence to strip, and a stretch held at one value over 1.22-1.27 s is
    // damaged audio across the selection's end.
    struct Material
    {
        const char* name;
        double rate;
        // Goes both into the document's blend settings and into the expected crossfade, so the two
        // follow the same curve.
        BlendSettings::Shape shape;
        juce::AudioBuffer<float> audio;
    };

    void addFaults (juce::AudioBuffer<float>& audio, double rate)
    {
        // Overwrites three samples with 0.9, 0.6 and 0.3 in each channel. The last click is at 1.7
        // s, so a material must be longer than that; the shortest here lasts two seconds.
        for (double at : { 0.3, 1.0, 1.7 })
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int k = 0; k < 3; ++k)
                    audio.setSample (c, (int) (at * rate) + k, 0.9f - 0.3f * (float) k);

        // Rounds instead of truncating, because a product such as 0.86 * 44100 may come out a hair
        // below the whole frame.
        const auto at = [rate] (double seconds) { return (int) std::lround (seconds * rate); };
        // A gain of 0.001 lowers the stretch by 60 dB for 80 ms. That is enough for the Strip
        // Silence row, which looks for 40 ms below -50 dB.
        audio.applyGain (at (0.86), at (0.94) - at (0.86), 0.001f);
        // Starts 30 ms before the selection's end at 1.25 s and runs 20 ms past it, so a repair
        // that followed the whole stretch would be caught. Each channel holds a different value.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = at (1.22); i < at (1.27); ++i)
                audio.setSample (c, i, c == 0 ? 0.4f : -0.25f);
    }

    // The channels differ in level, so a sample taken from the wrong channel does not pass as the
    // right one.
    juce::AudioBuffer<float> tone (double rate, int frames)
    {
        return makeBuffer (2, frames, [rate] (int c, int i)
                           { return (c == 0 ? 0.5 : 0.3) * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate); });
    }

    juce::AudioBuffer<float> brownishNoise (int frames)
    {
        juce::Random random (7);
        // Each channel has its own filter state, which relies on a channel's frames being asked
        // for in rising order. The fixed seed gives the same noise on every run.
        double state[2] = {};
        return makeBuffer (2, frames, [&] (int c, int)
        {
            state[c] = 0.97 * state[c] + 0.03 * (random.nextDouble() * 2.0 - 1.0);
            // The filter leaves an RMS level of about 0.07, and the factor of 4 brings it to about
            // 0.28.
            return 4.0 * state[c];
        });
    }

    // Voiced syllables about four a second: harmonics of a gliding pitch shaped by two
    // moving formants, with gaps between them; the right channel later and quieter.
    juce::AudioBuffer<float> speechLike (double rate, int frames)
    {
        juce::AudioBuffer<float> out (2, frames);
        double phase = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double f0 = 120.0 + 25.0 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
            // Counts cycles by adding up the current pitch. Multiplying the gliding pitch by the
            // time instead would bend the pitch away from f0 as the time grows.
            phase += f0 / rate;
            const double f1 = 500.0 + 250.0 * std::sin (juce::MathConstants<double>::twoPi * 1.9 * t);
            const double f2 = 1500.0 + 600.0 * std::sin (juce::MathConstants<double>::twoPi * 1.3 * t + 1.0);
            double sum = 0.0;
            // The pitch moves between 95 and 145 Hz, so thirty harmonics reach at least 2850 Hz,
            // past the second formant's highest centre of 2100 Hz.
            for (int h = 1; h <= 30; ++h)
            {
                const double f = h * f0;
                const double weight = std::exp (-std::pow ((f - f1) / 150.0, 2.0)) + 0.5 * std::exp (-std::pow ((f - f2) / 250.0, 2.0));
                sum += weight * std::sin (juce::MathConstants<double>::twoPi * h * phase);
            }
            // The negative half of each cycle becomes zero, which leaves gaps of about 122 ms
            // between the syllables.
            const double syllable = std::max (0.0, std::sin (juce::MathConstants<double>::twoPi * 4.1 * t));
            out.setSample (0, i, (float) (0.25 * syllable * sum));
        }
        // Twenty frames late at 0.7 of the level; the first twenty are zero because there is
        // nothing earlier to copy.
        for (int i = frames - 1; i >= 0; --i)
            out.setSample (1, i, i >= 20 ? 0.7f * out.getSample (0, i - 20) : 0.0f);
        return out;
    }

    std::vector<Material> materials()
    {
        // Between them the materials cover two sample rates and both blend shapes. They last 2, 2
        // and 2.5 seconds, so there is original audio well behind the selection, which ends at
        // 1.25 s.
        std::vector<Material> all;
        all.push_back ({ "tone", 44100.0, BlendSettings::Shape::linear, tone (44100.0, 88200) });
        all.push_back ({ "noise", 48000.0, BlendSettings::Shape::equalPower, brownishNoise (96000) });
        all.push_back ({ "speech", 44100.0, BlendSettings::Shape::linear, speechLike (44100.0, 110250) });
        for (auto& m : all)
            addFaults (m.audio, m.rate);
        return all;
    }

    //==============================================================================
    struct Edit
    {
        std::vector<Range> ranges;  // the frames of the original the edit was asked to change, in order
        // The default of -1 declares no crossfade. The test raises it to zero, and then no sample
        // outside the ranges may differ.
        int64 seamHalf = -1;        // an erase's crossfade reaches this far either side of each seam
    };

    // Lives for one row. The references point to objects in the test's loop, so a row must not
    // keep them after it returns.
    struct Context
    {
        Document& document;
        ScratchSpace& scratch;
        const Material& material;
        Range selection;
        Clip clip;
        const Demucs& demucs;
    };

    // An empty result tells the test that the edit was refused. The test then reports the error
    // text and goes on with the next row.
    std::optional<Edit> editIf (bool done, std::vector<Range> ranges, int64 seamHalf = -1)
    {
        return done ? std::optional<Edit> (Edit { std::move (ranges), seamHalf }) : std::nullopt;
    }

    // Rounds to the nearest frame: 0.75 to 1.25 s at 44100 is 33075 to 55125. Rows also use it for
    // durations, by starting at zero and taking the end.
    Range seconds (const Material& m, double from, double to)
    {
        return { (int64) std::llround (from * m.rate), (int64) std::llround (to * m.rate) };
    }

    struct Row
    {
        juce::String name;
        std::function<std::optional<Edit> (Context&, juce::String& error)> apply;
    };

    // Runs a ready process over the context's selection on the main track. Without values it uses
    // the process's own defaults, which differs from passing an empty set.
    std::optional<Edit> applyTo (Context& x, AudioProcess& process, std::optional<juce::NamedValueSet> values,
                                 std::vector<int> channels, juce::String& error)
    {
        // applyProcess is given no range and takes it from the document, so the selection has to
        // be set first.
        x.document.setSelection (x.selection);
        const auto params = values ? *values : process.getInfo().getDefaultParams();
        const ProcessTargets targets { { 0 }, std::move (channels) };
        if (! Operations::applyProcess (x.document, process, params, targets, x.scratch, {}, {}, error))
            return {};
        return Edit { { x.selection } };
    }

    // Makes the process from its id and passes it on to applyTo. The clip goes along for processes
    // that need one, and a process that cannot be made ends the row with the error.
    std::optional<Edit> runProcess (Context& x, const juce::String& id, std::optional<juce::NamedValueSet> values,
                                    std::vector<int> channels, juce::String& error)
    {
        juce::String title;
        auto process = Operations::createProcess (registry(), id, x.clip, x.document, nullptr, title, error);
        if (process == nullptr)
            return {};
        return applyTo (x, *process, std::move (values), std::move (channels), error);
    }

    // The caller states the ranges, since the change does not report them. They must be frames of
    // the audio as it was before the run.
    std::optional<Edit> runChange (Context& x, const Change& change, std::vector<Range> ranges, juce::String& error)
    {
        if (! Operations::run (x.document, change, {}, error))
            return {};
        return Edit { std::move (ranges) };
    }

    Problem problem (Problem::Kind kind, Range range)
    {
        Problem p;
        p.kind = kind;
        p.range = range;
        p.level = 12.0f;
        p.frequency = kind == Problem::hum ? 50.0f : 0.0f;
        return p;
    }

    // Called while a row runs, so a misspelt preset is reported under that row's trace. The
    // process id must be a registered one, because the result of find is used directly.
    juce::NamedValueSet presetOf (const char* process, const char* preset)
    {
        for (const auto& p : registry().find (process)->presets)
            if (p.name == preset)
                return p.params;
        ADD_FAILURE() << "no preset " << preset;
        return {};
    }

    // The rows are built once and used for every material, so they hold ids, numbers and other
    // values, and get anything tied to a document from the Context.
    std::vector<Row> rows()
    {
        std::vector<Row> all;

        // One row for each registered process, with its default settings, so a newly registered
        // process is covered without a change here.
        for (const auto& info : registry().getDescriptions())
            all.push_back ({ info.id, [id = info.id] (Context& x, juce::String& e) { return runProcess (x, id, {}, {}, e); } });

        all.push_back ({ "FAIN equal power", [] (Context& x, juce::String& e) { return runProcess (x, "FAIN", params ({ { "shape", 1.0 } }), {}, e); } });
        all.push_back ({ "FAOU on channel 0", [] (Context& x, juce::String& e) { return runProcess (x, "FAOU", {}, { 0 }, e); } });
        all.push_back ({ "GAEN swell", [] (Context& x, juce::String& e) { return runProcess (x, "GAEN", presetOf ("GAEN", "Swell"), {}, e); } });
        all.push_back ({ "GAIN on channel 0", [] (Context& x, juce::String& e) { return runProcess (x, "GAIN", params ({ { "gain", -6.0 } }), { 0 }, e); } });

        all.push_back ({ "Silence", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            return editIf (x.document.silence (x.selection, e), { x.selection });
        } });
        all.push_back ({ "Silence of channel 0", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            x.document.setSelectedChannels ({ 0 }, 0);
            return editIf (x.document.silence (x.selection, e), { x.selection });
        } });
        all.push_back ({ "Delete of channel 0", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            // With one channel selected the other one keeps its length. No seam is declared, so
            // this delete may not touch a sample outside the selection.
            x.document.setSelectedChannels ({ 0 }, 0);
            return editIf (x.document.erase (x.selection, "Delete", e), { x.selection });
        } });
        all.push_back ({ "Insert Silence", [] (Context& x, juce::String&) -> std::optional<Edit>
        {
            x.document.insertSilence (x.selection.getStart(), 4410);
            // An empty range: no original sample may change, and everything from this frame on
            // must reappear 4410 frames later.
            return Edit { { Range::emptyRange (x.selection.getStart()) } };
        } });

        // Delete: the one edit whose crossfade is centred on its seam, with the full blend and,
        // as strip silence does, the 10 ms one; a delete shorter than half the crossfade.
        const auto erase = [] (Range range, bool word) -> std::function<std::optional<Edit> (Context&, juce::String&)>
        {
            return [range, word] (Context& x, juce::String& e) -> std::optional<Edit>
            {
                // An empty range stands for the selection. Another is moved to begin at 1.0 s, so
                // 0 to 10 becomes frames 44100 to 44110 at that rate.
                const auto r = range.isEmpty() ? x.selection : range + seconds (x.material, 1.0, 1.0).getStart();
                const auto blend = word ? x.document.getWordBlend() : x.document.getActiveBlend();
                // Half the crossfade, but no more than the erase is long: deleting ten frames
                // gives 10. With blending off there is no blend and the half is zero, so the cut
                // must be exact.
                const auto h = blend ? std::min (blend->getLengthInFrames (x.material.rate) / 2, r.getLength()) : 0;
                const bool ok = word ? x.document.eraseRanges ({ r }, "Strip Silence", e) : x.document.erase (r, "Delete", e);
                return editIf (ok, { r }, h);
            };
        };
        all.push_back ({ "Delete", erase ({}, false) });
        all.push_back ({ "Delete of 10 frames", erase ({ 0, 10 }, false) });
        all.push_back ({ "Erase ranges", erase ({}, true) });

        // Paste, Insert and Replace of a clip shorter than the selection, and a paste over a
        // selection much shorter than the clip.
        all.push_back ({ "Paste", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            // The clip has 8000 frames. In place of the 22050 selected at 44100 Hz, it brings
            // everything behind the selection 14050 frames earlier.
            return editIf (x.document.paste (x.clip, x.selection, "Paste", false, e), { x.selection });
        } });
        all.push_back ({ "Paste over 10 frames", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            const Range r { x.selection.getStart(), x.selection.getStart() + 10 };
            // The opposite of the row above: 8000 frames replace ten, so the audio behind moves
            // 7990 frames later.
            return editIf (x.document.paste (x.clip, r, "Paste", false, e), { r });
        } });
        all.push_back ({ "Insert", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            const auto at = Range::emptyRange (x.selection.getStart());
            return editIf (x.document.paste (x.clip, at, "Insert", true, e), { at });
        } });
        all.push_back ({ "Replace", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            const auto s = x.selection.getStart();
            // A replace overwrites as much as the clip is long, whatever the selection, so the
            // declared range ends 8000 frames after its start.
            return editIf (x.document.replace (x.clip, s, "Replace", e), { { s, s + x.clip.audio.getLength() } });
        } });
        all.push_back ({ "Paste into channel 0", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            x.document.setSelectedChannels ({ 0 }, 0);
            Clip mono;
            mono.audio = EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (noise (1, 6000, 3), x.material.rate));
            const auto s = x.selection.getStart();
            // Just the 6000 frames of the clip are declared, not the whole selection. The rest of
            // the selection must therefore stay as it was.
            return editIf (x.document.paste (mono, x.selection, "Paste", false, e), { { s, s + 6000 } });
        } });
        all.push_back ({ "Mix Paste", [] (Context& x, juce::String& e)
        {
            const auto s = x.selection.getStart();
            return runChange (x, Operations::mixClip (s, x.clip.audio, 0.5f, x.scratch, "Mix Paste", {}), { { s, s + x.clip.audio.getLength() } }, e);
        } });
        all.push_back ({ "Tone", [] (Context& x, juce::String& e)
        {
            ToneSpec spec;
            spec.frequency = 300.0;
            // The tone asked for lasts one second and the selection half a second. The selection
            // is declared, and as it is a single range, the test accepts any change in length as a
            // shift of what follows.
            return runChange (x, Operations::insertTone (spec, 1.0, x.selection, {}, 0, x.scratch, "Tone"), { x.selection }, e);
        } });

        // The click repairs in their three scopes; the clicks outside the range stay.
        const auto repair = [] (double from, double to, Operations::ClickScope scope)
        {
            // Captures by value, since the returned function outlives this call.
            return [=] (Context& x, juce::String& e)
            {
                const auto r = seconds (x.material, from, to);
                const auto mask = Operations::channelMask (x.document);
                return runChange (x, Operations::repairClicks (scope, r, mask, 0.9f, x.scratch, "Repair", {}), { r }, e);
            };
        };
        // Ten milliseconds around the click at 1.0 s.
        all.push_back ({ "Repair Click", repair (0.995, 1.005, Operations::ClickScope::oneClick) });
        all.push_back ({ "Repair Clicks in selection", repair (0.9, 1.1, Operations::ClickScope::inSelection) });
        // Even the scope that looks throughout is given a range and must leave the clicks at 0.3 s
        // and 1.7 s alone.
        all.push_back ({ "Repair Clicks throughout", repair (0.75, 1.25, Operations::ClickScope::throughout) });

        // Fixes asked for in the selection: Fix Anyway over the whole of it, problems known
        // across its edges (as the analyser lists them), and the finders' own results.
        for (auto kind : { Problem::plosive, Problem::sibilance })
            all.push_back ({ "Fix Anyway: " + Problem::getPluralName (kind), [kind] (Context& x, juce::String& e)
            {
                // The problem is made up to cover the whole selection, so the repair runs whether
                // or not the audio has a plosive or a sibilant there.
                const auto change = Operations::fixProblemsChange ({ Operations::fixAnywayProblem (kind, x.selection) }, x.selection,
                                                                   x.scratch, Problem::getFixName (kind), {});
                return runChange (x, change, { x.selection }, e);
            } });
        for (auto kind : { Problem::plosive, Problem::sibilance, Problem::click, Problem::damagedAudio, Problem::hum })
            all.push_back ({ "Known " + Problem::getPluralName (kind) + " across the edges", [kind] (Context& x, juce::String& e)
            {
                const auto s = x.selection.getStart(), end = x.selection.getEnd();
                // Each problem is centred on an edge of the selection, four frames to either side
                // for a click and 20 ms for the others, 882 frames at 44100. Half of it lies
                // outside and must survive.
                const auto half = kind == Problem::click ? (int64) 4 : seconds (x.material, 0.0, 0.02).getEnd();
                // Hum is given as one problem over the entire recording, so the repair has to be
                // held to the selection at both ends.
                const auto problems = kind == Problem::hum
                    ? std::vector<Problem> { problem (kind, { 0, x.document.getState()->audio.getLength() }) }
                    : std::vector<Problem> { problem (kind, { s - half, s + half }), problem (kind, { end - half, end + half }) };
                const auto known = Operations::knownProblemsToFix (problems, std::nullopt, x.selection);
                return runChange (x, Operations::fixProblemsChange (known, x.selection, x.scratch, "Fix All Problems", {}),
                                  { x.selection }, e);
            } });
        all.push_back ({ "Silence Damaged Audio found around the selection", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            const auto found = Operations::findProblemsInSelection (*x.document.getState(), x.selection, Problem::damagedAudio, {});
            // The materials all contain a damaged stretch, so finding none ends the row as a
            // failure.
            if (! found || found->problems.empty())
                return {};
            return runChange (x, Operations::fixProblemsChange (found->problems, x.selection, x.scratch, "Silence Damaged Audio", {}),
                              { x.selection }, e);
        } });
        for (const char* action : { "silence damaged audio", "fix all problems" })
            all.push_back ({ juce::String ("script: ") + action, [action = juce::String (action)] (Context& x, juce::String& e)
            {
                // The search reads the state before anything is changed, and what it finds is then
                // handed over for repair in the same selection.
                const auto state = x.document.getState();
                const auto problems = action == "fix all problems" ? Operations::findProblemsToFix (*state, action, x.selection, {})
                                                                   : Operations::findDamagedAudio (*state, x.selection, {});
                const bool done = problems && Operations::fixProblems (x.document, *problems, x.selection, x.scratch, action, action, {}, e);
                return editIf (done, { x.selection });
            } });

        // Length and speed, the looper, voiceover ducking and the loop crossfades.
        all.push_back ({ "PTDR at twice the speed", [] (Context& x, juce::String& e)
        {
            // Half the length, so the audio behind the selection moves forward by whatever the
            // process took out.
            return runProcess (x, "PTDR", params ({ { "length", 50.0 }, { "pitch", 0.0 } }), {}, e);
        } });
        all.push_back ({ "Perpetual Looper", [] (Context& x, juce::String& e)
        {
            // The looper counts from the start of the selection, not of the document: 0.9 to 1.1 s
            // becomes 0.15 to 0.35 s, frames 6615 to 15435 at 44100.
            const auto loop = seconds (x.material, 0.9, 1.1) - x.selection.getStart();
            PerpetualLooperProcess looper (loop);
            return applyTo (x, looper, {}, {}, e);
        } });
        all.push_back ({ "Voiceover Ducking, mixed", [] (Context& x, juce::String& e)
        {
            juce::NamedValueSet values;
            for (const char* key : { "attack", "release", "preroll", "postroll" })
                values.set (key, 0.05);
            values.set ("mixed", true);
            // The pad is the sum of two of the times set above: 0.05 s of pre-roll and 0.05 s of
            // attack before the voice, and the same for post-roll and release after it. At 44100
            // that is 4410 frames on each side of the clip.
            const auto s = x.selection.getStart(), pad = seconds (x.material, 0.0, 0.1).getEnd();
            return runChange (x, Operations::voiceoverDucking (x.clip.audio, x.selection, values, x.scratch, "Voiceover Ducking", {}),
                              { { s - pad, s + x.clip.audio.getLength() + pad } }, e);
        } });
        for (int where : { 0, 1, 2 })
            all.push_back ({ "Crossfade Loop " + juce::String (where), [where] (Context& x, juce::String& e)
            {
                // All three placements declare the loop itself, so wherever the crossfade goes, it
                // must stay within the loop.
                juce::NamedValueSet values;
                values.set ("where", where);
                return runChange (x, Operations::crossfadeLoop (x.selection, Operations::loopCrossfadeSettings (values), x.scratch,
                                                                "Crossfade Loop", {}),
                                  { x.selection }, e);
            } });

        // The inserts bounced into the selection, through a plug-in with latency.
        all.push_back ({ "Bounce", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            auto chain = std::make_shared<InsertChain>();
            chain->setChannels (2, {});
            chain->setPlugin (0, BuiltInPlugin::create ("Hum & Rumble"));
            x.document.setInserts (chain, false);
            x.document.setSelection (x.selection);
            // The change is built from the document as it stands, so the inserts and the selection
            // have to be in place by now.
            auto change = Operations::bounceChange (x.document, true, x.scratch);
            if (! change)
                return {};
            return runChange (x, *change, { x.selection }, e);
        } });

        // Separation over the selection, and a part of the mix taken out of it.
        all.push_back ({ "Denoise", [] (Context& x, juce::String& e)
        {
            // Unlike an erase, this takes the document's blend but declares no seam: the crossfade
            // has to fit inside the selection.
            return runChange (x, Operations::denoise (x.demucs, x.selection, {}, x.document.getActiveBlend(), "Noise", x.scratch,
                                                      "Denoise", {}),
                              { x.selection }, e);
        } });
        all.push_back ({ "Separate into Stems", [] (Context& x, juce::String& e)
        {
            const auto [model, stem] = Operations::stemModel (4, false);
            return runChange (x, Operations::separateStems (x.demucs, x.selection, model, stem, x.scratch, "Separate", {}),
                              { x.selection }, e);
        } });
        for (auto action : { PartEdit::remove, PartEdit::process })
            all.push_back ({ action == PartEdit::remove ? "Remove the vocals" : "Invert the drums", [action] (Context& x, juce::String& e)
            {
                // Stays null for a removal. Processing a part needs the process that is to be run
                // on it.
                std::shared_ptr<AudioProcess> invert;
                if (action == PartEdit::process)
                    invert = registry().create ("INVT");
                return runChange (x, Operations::editPart (x.demucs, x.selection, action == PartEdit::remove ? "vocals" : "drums", false,
                                                           action, invert, x.scratch, "Edit Part"),
                                  { x.selection }, e);
            } });

        // Words: silenced, deleted and replaced at two places, and silence stripped.
        const auto words = [] (const Material& m) { return std::vector<Range> { seconds (m, 0.80, 0.87), seconds (m, 1.05, 1.15) }; };
        all.push_back ({ "Silence words", [words] (Context& x, juce::String& e)
        {
            // Silencing keeps the length, so the audio between and behind the two words must stay
            // where it was.
            return editIf (x.document.silenceRanges (words (x.material), "Silence", e), words (x.material));
        } });
        all.push_back ({ "Delete words", [words] (Context& x, juce::String& e)
        {
            const auto blend = x.document.getWordBlend();
            const auto h = blend ? blend->getLengthInFrames (x.material.rate) / 2 : 0;
            // At 44100 the words are 3087 and 4410 frames long. The audio between them moves
            // forward by 3087, and what follows the second by 7497.
            return editIf (x.document.eraseRanges (words (x.material), "Delete", e), words (x.material), h);
        } });
        all.push_back ({ "Replace words", [words] (Context& x, juce::String&)
        {
            // Called with the length wanted, and returns exactly that much, so replacing the words
            // moves nothing.
            const auto fill = [&x] (int64 length) -> std::optional<EditList> { return makeList (noise (2, (int) length, 11), x.material.rate); };
            return editIf (x.document.replaceRanges (words (x.material), fill, "Bleep"), words (x.material));
        } });
        all.push_back ({ "Strip Silence", [] (Context& x, juce::String& e) -> std::optional<Edit>
        {
            StripSilence::Settings settings;
            settings.threshold = -50.0f;
            settings.shortestMs = 40.0;
            settings.keepMs = 10.0;
            // Found before the change runs, with the same settings and in the untouched audio, so
            // these are the ranges the change will erase, in original frames. Speech has gaps of
            // its own and may yield more than one.
            const auto ranges = StripSilence::find (x.document.getState()->audio, x.selection, settings, {});
            const auto blend = x.document.getWordBlend();
            const auto h = blend ? blend->getLengthInFrames (x.material.rate) / 2 : 0;
            auto edit = runChange (x, Operations::stripSilence (x.selection, settings, "Strip Silence", {}), ranges, e);
            // The shared helper knows nothing of seams, so the half-width is added here, provided
            // the edit was made.
            if (edit)
                edit->seamHalf = h;
            return edit;
        } });

        return all;
    }

    //==============================================================================
    // The first frame where the result's [at, at + n) differs from the original's [from,
    // from + n), as "frame: got, was"; empty when every sample is the same.
    juce::String firstDifference (const juce::AudioBuffer<float>& result, int64 at, const juce::AudioBuffer<float>& original,
                                  int64 from, int64 n)
    {
        // Compares exactly, without a tolerance. The frames are in the outer loop, so the earliest
        // difference in any channel is the one reported. A length of zero or less compares nothing
        // and returns empty, which is why the caller checks its order of frames first.
        for (int64 k = 0; k < n; ++k)
            for (int c = 0; c < original.getNumChannels(); ++c)
                if (result.getSample (c, (int) (at + k)) != original.getSample (c, (int) (from + k)))
                    return "channel " + juce::String (c) + " frame " + juce::String (from + k) + ": "
                           + juce::String (result.getSample (c, (int) (at + k))) + " was " + juce::String (original.getSample (c, (int) (from + k)));
        return {};
    }

    // The worst difference over an erase's seam (at the result's frame `at`) from the crossfade
    // the blend defines: from the audio h frames before the seam into the audio h frames before
    // the erased range's end.
    float seamError (const juce::AudioBuffer<float>& result, int64 at, const juce::AudioBuffer<float>& original, Range erased,
                     int64 h, BlendSettings::Shape shape)
    {
        float worst = 0.0f;
        for (int64 k = 0; k < 2 * h; ++k)
        {
            // Rises from 0 to just under 1 over the 2h frames. With h = 10, frame 10 gives 0.5:
            // both gains are 0.5 for the linear shape and about 0.707 for equal power, whose
            // squares add up to one.
            const double t = (double) k / (double) (2 * h);
            const bool equalPower = shape == BlendSettings::Shape::equalPower;
            const double toGain = equalPower ? std::sqrt (t) : t, fromGain = equalPower ? std::sqrt (1.0 - t) : 1.0 - t;
            for (int c = 0; c < original.getNumChannels(); ++c)
            {
                // The outgoing side reads on for h frames into the erased range, and the incoming
                // side starts h frames before its end. Both come from the original, so it must
                // have h frames before the range and h behind it.
                const auto expected = (float) (original.getSample (c, (int) (erased.getStart() - h + k)) * fromGain
                                               + original.getSample (c, (int) (erased.getEnd() - h + k)) * toGain);
                worst = std::max (worst, std::abs (result.getSample (c, (int) (at - h + k)) - expected));
            }
        }
        return worst;
    }
}

//==============================================================================
// Whatever the edit, with blending on or off, every sample outside the ranges it was asked
// to change is the original one, bit for bit (after a range whose length changed, moved by
// the change). An erase's crossfade alone reaches past its seam, by exactly the blend's half
// on each side (no more than the erase) and no further, and is checked sample by sample.
TEST (EditsInRange, NothingOutsideTheRangeChanges)
{
    const auto allRows = rows();
    test::TempFolder folder;
    const Demucs demucs (test::writeFakeDemucs (folder.file ("demucs"), folder.file ("calls.txt")));

    for (const auto& material : materials())
    {
        for (bool blend : { true, false })
        {
            for (const auto& row : allRows)
            {
                SCOPED_TRACE (juce::String (material.name) + (blend ? ", blended: " : ", unblended: ") + row.name);
                // Scratch space and document are new for every row, so no edit builds on another
                // and the history count below starts at zero.
                Scratch scratch;
                Document document (makeList (material.audio, material.rate), {});
                document.setAppContext (nullptr, &scratch.space);
                document.blendSettings = { blend, 100.0, material.shape };

                Context x { document, scratch.space, material, seconds (material, 0.75, 1.25), {}, demucs };
                // The clip is filled with 8000 stereo frames at the material's own rate, so no row
                // depends on a rate conversion.
                x.clip.audio = makeList (noise (2, 8000, 5), material.rate);

                juce::String error;
                const auto edit = row.apply (x, error);
                // Exactly one step is required, so an edit that reports success without changing
                // the history fails as well. The loop continues instead of stopping, so one bad
                // row does not hide the others.
                if (! edit.has_value() || document.getHistory().size() != 1)
                {
                    ADD_FAILURE() << "the edit was not made: " << error;
                    continue;
                }

                const auto& original = material.audio;
                const auto result = readAll (document.getState()->audio);
                const auto length = (int64) original.getNumSamples();
                // Negative when the edit made the audio shorter.
                const auto delta = (int64) result.getNumSamples() - length;
                const auto& ranges = edit->ranges;
                ASSERT_FALSE (ranges.empty());

                // How far each range moved what follows it: one range by the whole change,
                // several by nothing or, erased, by their own length.
                int64 erased = 0;
                for (const auto& r : ranges)
                    erased += r.getLength();
                // With several ranges, the change in length alone does not say which range caused
                // it. Just two cases can be followed: nothing moved, or every range was taken out
                // whole. Anything else stops the test.
                ASSERT_TRUE (ranges.size() == 1 || delta == 0 || delta == -erased) << "ranges changed by " << delta;
                const auto movedBy = [&] (Range r) { return ranges.size() == 1 ? delta : delta == 0 ? 0 : -r.getLength(); };

                // The first is the original frame from which nothing has been compared yet; the
                // second is the distance from an original frame to its place in the result.
                int64 from = 0, shift = 0;
                // Goes one past the last range. The extra round uses an empty range at the end of
                // the original, so the audio behind the last edit passes through the same
                // comparison.
                for (size_t k = 0; k <= ranges.size(); ++k)
                {
                    const auto r = k < ranges.size() ? ranges[k] : Range::emptyRange (length);
                    // Turns the undeclared -1 into zero and limits each crossfade to the length of
                    // its own range, which matters where one half-width was given for several
                    // ranges.
                    const auto h = k < ranges.size() ? std::min (std::max<int64> (edit->seamHalf, 0), r.getLength()) : 0;
                    const auto where = k == 0 ? juce::String ("before the range") : k == ranges.size() ? juce::String ("after the range")
                                                                                                   : "before range " + juce::String (k + 1);
                    // Crossfades must not overlap or reach before the start. Without this the next
                    // comparison would get a negative length and pass without looking at a sample.
                    ASSERT_GE (r.getStart() - h, from) << where;
                    EXPECT_EQ (firstDifference (result, from + shift, original, from, r.getStart() - h - from), "") << where;

                    if (h > 0)
                    {
                        // The shift still covers just the earlier ranges here, so this is the
                        // seam's place in the result. The small tolerance allows for rounding, as
                        // the expected value is computed in double precision.
                        EXPECT_LT (seamError (result, r.getStart() + shift, original, r, h, material.shape), 1.0e-6f)
                            << "over the seam of range " << k + 1;
                    }
                    if (k < ranges.size())
                    {
                        // A delete of 33075 to 55125 with a half-width of 2205 compares frames 0
                        // to 30870 first. The shift then becomes -22050 and the next comparison
                        // starts at 57330, which is frame 35280 of the result. After the last
                        // range the shift equals the whole change in length, so the tail ends on
                        // the result's last frame.
                        shift += movedBy (r);
                        from = r.getEnd() + h;
                    }
                }
            }
        }
    }
}
