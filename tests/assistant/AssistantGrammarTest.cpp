// The reply grammar as llama.cpp reads it, and the reply parser's table of cases.
#include "assistant/AssistantGrammar.h"
#include "assistant/AssistantPrompt.h"

#include "TinyLanguageModel.h"

#include <llama.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace varn;
using varn::testing::tiny;

namespace
{
    /** Whether the grammar lets the model write the text, token by token, and then stop. */
    class GrammarChecker
    {
    public:
        // The grammar sampler judges tokens, so it needs the vocabulary of a real model file. The
        // tests' tiny model is enough, as the checker never evaluates it.
        GrammarChecker()
        {
            llama_backend_init();
            auto params = llama_model_default_params();
            model = llama_model_load_from_file (
                LanguageModel::getModelFile (tiny().model).getFullPathName().toRawUTF8(), params);
            // The vocabulary belongs to the model: it is valid only while the model is loaded and
            // is not freed by itself.
            vocab = llama_model_get_vocab (model);
        }
        // The class holds a raw pointer, so a copy would free the same model twice. The tests
        // share one instance by reference through checker().
        ~GrammarChecker() { llama_model_free (model); }

        /** Empty when accepted, else where it was refused. */
        std::string check (const juce::String& grammar, const juce::String& text) const
        {
            // Accepting a token moves the grammar forward, so each check starts with a sampler of
            // its own. It is null when the grammar text doesn't parse or has no root rule.
            auto* sampler = llama_sampler_init_grammar (vocab, grammar.toRawUTF8(), "root");
            if (sampler == nullptr)
                return "grammar invalid";
            const std::string utf8 = text.toStdString();
            // One token per byte and 16 to spare. llama_tokenize returns a negative count when the
            // room is too small, and the cast to size_t would turn that into an enormous size.
            std::vector<llama_token> tokens (utf8.size() + 16);
            tokens.resize ((size_t) llama_tokenize (vocab, utf8.data(), (int32_t) utf8.size(), tokens.data(),
                                                    (int32_t) tokens.size(), false, false));
            std::string refused;
            // Runs one round past the last token. With five tokens, rounds 0 to 4 ask for the text
            // and round 5 asks whether the reply may end there. The first refusal stops the loop.
            for (size_t i = 0; i <= tokens.size() && refused.empty(); ++i)
            {
                const auto wanted = i < tokens.size() ? tokens[i] : llama_vocab_eos (vocab);
                // Built anew in each round, because applying the sampler overwrites the logits of
                // refused tokens with minus infinity and those marks hold for one position only.
                std::vector<llama_token_data> data;
                for (llama_token t = 0; t < llama_vocab_n_tokens (vocab); ++t)
                    data.push_back ({ t, 0.0f, 0.0f });
                // The -1 says that no token is selected yet, and false that the list is not sorted
                // by logit.
                llama_token_data_array array { data.data(), data.size(), -1, false };
                llama_sampler_apply (sampler, &array);
                // Indexing by token id works because the entries were added in id order and the
                // grammar sampler changes logits in place without reordering them.
                if (std::isinf (data[(size_t) wanted].logit))
                    refused = i < tokens.size() ? "refused at token " + std::to_string (i) + " of " + utf8
                                                : "can't end after " + utf8;
                else if (i < tokens.size())
                    llama_sampler_accept (sampler, wanted);
            }
            llama_sampler_free (sampler);
            return refused;
        }

    private:
        llama_model* model = nullptr;
        const llama_vocab* vocab = nullptr;
    };

    const GrammarChecker& checker()
    {
        // Made on first use and kept until the program ends, so the model file is loaded once for
        // all the tests.
        static GrammarChecker c;
        return c;
    }
}

TEST (AssistantGrammar, LiteralsEscapeQuotesAndBackslashes)
{
    // The input is a"b\c: the quote and the backslash each gain a backslash, and the whole is put
    // in quotes.
    EXPECT_EQ (gbnfLiteral ("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The quotes of the JSON string are part of what the model must write, so they appear escaped
    // inside the quotes of the grammar literal.
    EXPECT_EQ (gbnfJsonString ("vocals"), "\"\\\"vocals\\\"\"");
    // The sizes of both phrase lists are pinned, so adding or removing a phrase means changing the
    // number here as well.
    EXPECT_EQ (getAssistantScalablePhrases().size(), 23);
    EXPECT_EQ (getAssistantFixedPhrases().size(), 24);
}

TEST (AssistantGrammar, PartRuleOffersEachNameOnce)
{
    // "Vocals " is the first name again once trimmed, and "vocals" is already offered as a stem,
    // so only "Vocals" is new. Names that differ in case stay apart.
    const auto grammar = getAssistantGrammar ({ { "Vocals", "Vocals ", "vocals" }, {} });
    // The part rule is found by its position, the sixth line of the grammar. A rule added above it
    // moves this index.
    const auto partRule = juce::StringArray::fromLines (grammar)[5];
    // The first alternative is the empty JSON string, for a reply that names no part. Each of the
    // six names then adds two more, itself and its "all but" form.
    juce::String expected = "part ::= \"\\\"\\\"\"";
    for (auto name : { "vocals", "drums", "bass", "guitar", "piano", "Vocals" })
        expected << " | " << gbnfJsonString (name) << " | " << gbnfJsonString (juce::String ("all but ") + name);
    EXPECT_EQ (partRule, expected);
}

TEST (AssistantGrammar, LlamaTakesTheGrammarAndItsReplies)
{
    // The second track name holds quotes and a backslash, so it must survive both the JSON and the
    // grammar escaping. One of the replies below uses it as its part.
    const auto grammar = getAssistantGrammar ({ { "Vocals", "Lead \"hot\" \\ take" }, {} });
    for (auto reply : {
             R"({"kind":"edit","part":"","partAction":"none","actions":["brighter"],"unsupported":[]})",
             R"({"kind":"edit","part":"","partAction":"none","actions":["a little less bass by 3 dB","fade in"],"unsupported":[]})",
             R"({"kind":"edit","part":"all but vocals","partAction":"none","actions":["quieter"],"unsupported":[]})",
             R"({"kind":"edit","part":"Lead \"hot\" \\ take","partAction":"remove","actions":[],"unsupported":[]})",
             R"({"kind":"edit","part":"","partAction":"none","actions":[],"unsupported":["removing reverb"]})",
             R"({"kind":"edit","part":"","partAction":"none","actions":["bleep the word 'damn'","loudness to -16 LUFS"],"unsupported":[]})",
             R"({"kind":"edit","part":"","partAction":"none","actions":["pink noise for 10 seconds at -20 dB","beep at 1000 Hz"],"unsupported":[]})",
             R"({"kind":"generate","prompt":"heavy rain falling on a tin roof, close, steady","avoid":"music, voices"})",
             R"({"kind":"unclear","question":"What would you like fixed: noise, level, tone, or something else?"})",
             R"({"kind":"script","lines":["select track \"Vocals\"","set pan to 25% left"]})",
             R"({"kind":"script","lines":["open \"C:\\path\\file.wav\""]})" })
    {
        // An empty result means accepted, so a failure prints the token at which the grammar
        // stopped.
        EXPECT_EQ (checker().check (grammar, reply), "");
        EXPECT_TRUE (parseAssistantReply (reply).has_value()) << reply;
    }

    // What it must refuse: a phrase outside the lists, a space outside strings, a ninth action.
    for (auto reply : {
             R"({"kind":"edit","part":"","partAction":"none","actions":["sparkly"],"unsupported":[]})",
             R"({"kind":"script","lines":["save", "undo"]})",
             R"({"kind":"edit","part":"","partAction":"none","actions":["louder","louder","louder","louder","louder","louder","louder","louder","louder"],"unsupported":[]})",
             R"({"kind":"edit","part":"keyboards","partAction":"none","actions":[],"unsupported":[]})" })
        EXPECT_NE (checker().check (grammar, reply), "") << reply;
}

TEST (AssistantGrammar, ParsesRepliesAndRefusesWhatTheGrammarCantProduce)
{
    // Rows that must be refused leave out everything after parses. Those members are then zero or
    // empty, and the loop never compares them.
    struct Case
    {
        const char* text;
        bool parses;
        AssistantReply::Kind kind;
        const char* part;
        bool allBut;
        EffectRecipe::PartAction action;
        juce::StringArray list; // actions or lines
    };
    // The accepted rows show what the parser tidies: "ALL BUT drums" becomes the part drums with
    // allBut set, entries are trimmed, empty ones are dropped and missing lists count as empty.
    // With no part left, remove falls back to none. The kind gets no such leniency: "Edit" is
    // refused, as are nine actions or five unsupported entries.
    const std::vector<Case> cases {
        { R"({"kind":"edit","part":"ALL BUT drums","partAction":"none","actions":[" quieter "],"unsupported":[]})",
          true, AssistantReply::edit, "drums", true, EffectRecipe::none, { "quieter" } },
        { R"({"kind":"edit","part":"All but","partAction":"remove","actions":[],"unsupported":[]})",
          true, AssistantReply::edit, "", false, EffectRecipe::none, {} },
        { R"({"kind":"edit","part":"","partAction":"remove","actions":["","fade in"],"unsupported":[]})",
          true, AssistantReply::edit, "", false, EffectRecipe::none, { "fade in" } },
        { R"({"kind":"edit","part":"drums","partAction":"isolate"})",
          true, AssistantReply::edit, "drums", false, EffectRecipe::isolate, {} },
        { R"({"kind":"script","lines":["  select all ","","normalize to 90%"]})",
          true, AssistantReply::script, "", false, EffectRecipe::none, { "select all", "normalize to 90%" } },
        { R"({"kind":"unclear","question":""})", true, AssistantReply::unclear, "", false, EffectRecipe::none, {} },
        { R"({"kind":"Edit","part":"","partAction":"none","actions":[],"unsupported":[]})", false },
        { R"({"kind":"generate","prompt":"   ","avoid":""})", false },
        { R"({"kind":"script","lines":[" ",""]})", false },
        { R"({"kind":"script","lines":"save"})", false },                                    // wrong type
        { R"({"kind":"script","lines":["save"],"run":"rm -rf /"})", false },                  // key outside the form
        { R"({"kind":"edit","part":7,"partAction":"none","actions":[],"unsupported":[]})", false },
        { R"({"kind":"edit","part":"","partAction":"none","actions":["a","b","c","d","e","f","g","h","i"],"unsupported":[]})", false },
        { R"({"kind":"edit","part":"","partAction":"none","actions":[],"unsupported":["a","b","c","d","e"]})", false },
        { "{\"kind\":\"unclear\",\"question\":\"line\\u0001\"}", false },                     // control character
        { R"({"kind":"script","lines":["a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a"]})", false },
        { R"({"kind":"edit","part":"","partAction":"none","actions":["brigh)", false },      // cut off at the limit
        { "[1,2]", false },
    };
    for (auto& c : cases)
    {
        const auto reply = parseAssistantReply (c.text);
        ASSERT_EQ (reply.has_value(), c.parses) << c.text;
        // A refused reply has nothing to compare, and reading it would be undefined.
        if (! reply)
            continue;
        EXPECT_EQ (reply->kind, c.kind) << c.text;
        EXPECT_EQ (reply->part, c.part) << c.text;
        EXPECT_EQ (reply->allBut, c.allBut) << c.text;
        EXPECT_EQ (reply->partAction, c.action) << c.text;
        // A script keeps its list in lines and an edit in actions, so the kind picks which one is
        // compared.
        EXPECT_EQ (c.kind == AssistantReply::script ? reply->lines : reply->actions, c.list) << c.text;
    }

    // A question of 201 characters is refused, so its length is limited as well as the lists.
    const auto tooLong = "{\"kind\":\"unclear\",\"question\":\"" + juce::String::repeatedString ("x", 201) + "\"}";
    EXPECT_FALSE (parseAssistantReply (tooLong).has_value());
}

TEST (AssistantGrammar, EveryExampleReplyIsOneTheGrammarAccepts)
{
    // Vocals is the only track offered, so an example whose part is neither that nor a stem would
    // fail the check below.
    const auto grammar = getAssistantGrammar ({ { "Vocals" }, {} });
    const auto examples = getAssistantExamples();
    // Indexed by the kind itself, which therefore has to stay within 0 to 3.
    int kinds[4] = {};
    for (auto& [user, reply] : examples)
    {
        EXPECT_TRUE (user.startsWith ("[")) << user;
        EXPECT_EQ (checker().check (grammar, reply), "");
        const auto parsed = parseAssistantReply (reply);
        // Has to be an ASSERT, as the next line reads the parsed reply.
        ASSERT_TRUE (parsed.has_value()) << reply;
        ++kinds[parsed->kind];
    }
    // The four counts below add up to this: 23 + 19 + 2 + 1 = 45. A new example changes the total
    // and the count of its kind.
    EXPECT_EQ (examples.size(), 45u);
    EXPECT_EQ (kinds[AssistantReply::edit], 23);
    EXPECT_EQ (kinds[AssistantReply::script], 19);
    EXPECT_EQ (kinds[AssistantReply::generate], 2);
    EXPECT_EQ (kinds[AssistantReply::unclear], 1);

    // The blank name is dropped and leaves no stray comma. Without any names, the whole clause
    // about tracks is left out.
    const auto prompt = getAssistantSystemPrompt ({ { "Vocals", " ", "Kick" }, {} });
    EXPECT_TRUE (prompt.contains ("or one of the document's tracks or channels: Vocals, Kick;"));
    EXPECT_FALSE (getAssistantSystemPrompt ({}).contains ("document's tracks"));
}

TEST (AssistantGrammar, AskingTheModelGivesAReplyOrSaysItMadeNoSense)
{
    // A model of its own, with nothing evaluated before, so the first request pays for the whole
    // prompt and gives the figure the second is measured against.
    LanguageModel model (varn::testing::tinyWithWords().model);
    juce::String error;
    const AssistantContext context { { "Vocals" }, "Mono, 48 kHz, 0:05 long." };
    const auto reply = askAssistantModel (model, "  make it brighter ", context, {}, error);
    // What the tiny model writes can't be foreseen, so either outcome passes. Only the wording of
    // a failure is fixed.
    if (! reply)
        EXPECT_TRUE (error.startsWith ("The assistant's reply didn't make sense: ")) << error;

    // A second request only evaluates what follows the shared system prompt and examples.
    const auto full = model.getLastPromptTokensEvaluated();
    askAssistantModel (model, "make it darker", context, {}, error);
    EXPECT_LT (model.getLastPromptTokensEvaluated(), full / 10);

    // The function says to stop the first time it is asked. A cancel gives no reply and an empty
    // error, which lets a caller tell it from a failure.
    EXPECT_FALSE (askAssistantModel (model, "louder", context, [] { return false; }, error).has_value());
    EXPECT_TRUE (error.isEmpty());
}
