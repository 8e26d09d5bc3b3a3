// The local language model on a tiny random llama model written here: the real load, chat
// template, prompt reuse, grammar sampling and cancel paths.
#include "assistant/LanguageModel.h"

#include "TestSupport.h"
#include "TinyLanguageModel.h"

#include <gtest/gtest.h>

using namespace varn;
using varn::testing::tiny;

namespace
{
    const juce::String trimGrammar = "root ::= \"{\\\"trim\\\": \" (\"true\" | \"false\") \"}\"";
    const std::vector<std::pair<juce::String, juce::String>> examples { { "cut the start", "{\"trim\": true}" },
                                                                        { "louder", "{\"trim\": false}" } };
}

TEST (LanguageModel, NamesItsModelAndRefusesAnIncompleteFile)
{
    const auto m = LanguageModel::getModel();
    EXPECT_EQ (m.fileName, "Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
    EXPECT_EQ (m.size, 2497281120);
    EXPECT_EQ (LanguageModel::getModelFile (m).getParentDirectory().getFileName(), "llm");

    auto shortModel = tiny().model;
    shortModel.size += 1; // the file is one byte short of what the record says
    EXPECT_FALSE (LanguageModel::isInstalled (shortModel));
    LanguageModel language (shortModel);
    juce::String error;
    EXPECT_FALSE (language.complete ("s", {}, "u", {}, 4, {}, error).has_value());
    EXPECT_EQ (error, "The assistant's language model isn't installed. See Settings > AI & Formats > AI Setup.");
    EXPECT_FALSE (language.isLoaded());
}

TEST (LanguageModel, AFileIsAModelOnlyWhenItReadsAsAWholeGGUF)
{
    // What a download is checked with before it is installed: damage of every kind is refused
    // by the engine's own reader, quickly and without a crash.
    const auto& model = tiny();
    const auto file = LanguageModel::getModelFile (model.model);
    EXPECT_TRUE (LanguageModel::checkModelFile (file));

    juce::MemoryBlock whole;
    ASSERT_TRUE (file.loadFileAsData (whole));
    const varn::test::TempFolder temp;
    const auto damaged = temp.file ("damaged.gguf");
    const auto withBytes = [&] (size_t keep, size_t at, std::initializer_list<juce::uint8> bytes)
    {
        juce::MemoryBlock copy (whole.getData(), keep);
        size_t i = at;
        for (auto b : bytes)
            copy[i++] = (char) b;
        return damaged.replaceWithData (copy.getData(), copy.getSize());
    };
    struct Case { const char* what; size_t keep, at; std::initializer_list<juce::uint8> bytes; };
    const Case cases[] = {
        { "cut in its tables", 200, 0, {} },
        { "cut in its weights", whole.getSize() / 2, 0, {} },
        { "not a GGUF", whole.getSize(), 0, { 'G', 'G', 'M', 'L' } },
        { "a huge tensor count", whole.getSize(), 8, { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f } },
        { "a huge value count", whole.getSize(), 16, { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f } },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (withBytes (c.keep, c.at, c.bytes)) << c.what;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (LanguageModel::checkModelFile (damaged)) << c.what;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << c.what;
    }
    EXPECT_FALSE (LanguageModel::checkModelFile (temp.file ("missing.gguf")));
}

TEST (LanguageModel, GrammarDecidesTheOutputAndAnInvalidOneIsRefused)
{
    LanguageModel language (tiny().model);
    juce::String error;
    const auto reply = language.complete ("Answer in JSON.", examples, "trim it", trimGrammar, 64, {}, error);
    ASSERT_TRUE (reply.has_value()) << error;
    EXPECT_TRUE (*reply == "{\"trim\": true}" || *reply == "{\"trim\": false}") << *reply;
    EXPECT_TRUE (language.isLoaded());

    // Without a grammar the random model runs until the token limit or its end token.
    const auto free = language.complete ("Answer in JSON.", examples, "trim it", {}, 8, {}, error);
    ASSERT_TRUE (free.has_value()) << error;

    EXPECT_FALSE (language.complete ("Answer in JSON.", examples, "trim it", "root ::= (", 8, {}, error).has_value());
    EXPECT_EQ (error, "The assistant's grammar is invalid.");
}

TEST (LanguageModel, ReusesTheCommonPrefixAndStartsOverAfterACancel)
{
    LanguageModel language (tiny().model);
    juce::String error;
    ASSERT_TRUE (language.complete ("System text.", examples, "make it brighter", trimGrammar, 16, {}, error)) << error;
    const auto full = language.getLastPromptTokensEvaluated();
    EXPECT_GT (full, 40);

    // The same prompt again: only its last token.
    ASSERT_TRUE (language.complete ("System text.", examples, "make it brighter", trimGrammar, 16, {}, error)) << error;
    EXPECT_EQ (language.getLastPromptTokensEvaluated(), 1);

    // Another user text: only what follows the common prefix ("make it " is shared).
    ASSERT_TRUE (language.complete ("System text.", examples, "make it darker", trimGrammar, 16, {}, error)) << error;
    const auto partial = language.getLastPromptTokensEvaluated();
    EXPECT_GT (partial, 1);
    EXPECT_LT (partial, full / 4);

    // A cancel during generation: none, no error, and the next call evaluates everything.
    int asked = 0;
    const auto cancelled = language.complete ("System text.", examples, "make it brighter", {}, 50,
                                              [&] { return ++asked < 3; }, error);
    EXPECT_FALSE (cancelled.has_value());
    EXPECT_TRUE (error.isEmpty());
    ASSERT_TRUE (language.complete ("System text.", examples, "make it brighter", trimGrammar, 16, {}, error)) << error;
    EXPECT_EQ (language.getLastPromptTokensEvaluated(), full);
}

TEST (LanguageModel, RefusesARequestLongerThanTheContext)
{
    LanguageModel language (tiny().model);
    juce::String error;
    const juce::String longText = juce::String::repeatedString ("x", 7900);
    EXPECT_FALSE (language.complete ({}, {}, longText, {}, 400, {}, error).has_value());
    EXPECT_EQ (error, "The request is too long for the language model.");
}
