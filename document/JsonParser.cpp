/*
 * Turns JSON text into the class library's values while holding it to a set of limits. The parse
 * overloads for a string and parseFile lead to the one that takes raw bytes, which checks the
 * size, runs nlohmann's event parser over a ValueBuilder and accepts the result only if it is an
 * object or array. The builder keeps a stack of open containers, and each event adds to the top
 * one. An event that returns false stops the parse, and the first reason recorded is the one
 * reported.
 */
#include "document/JsonParser.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace varn
{
    namespace
    {
        /** Builds the value from the parser's events. Containers are added to their parent
            when they open: the class library's objects and arrays are shared by every copy of
            the value that holds them. */
        class ValueBuilder : public nlohmann::json_sax<nlohmann::json>
        {
        public:
            explicit ValueBuilder (const JsonLimits& l) : limits (l) {}

            juce::var root;
            juce::String error;

            bool null() override                                        { return add ({}); }
            bool boolean (bool b) override                              { return add (b); }
            bool number_float (number_float_t d, const string_t&) override { return add (d); }
            bool binary (binary_t&) override                            { return fail ("binary data"); }

            bool number_integer (number_integer_t n) override
            {
                if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                    return add ((int) n);

                return add ((juce::int64) n);
            }

            // The parser sends whole numbers without a minus sign here and negative ones to
            // number_integer. 2147483647 stays an int, 2147483648 becomes an int64, and
            // 9223372036854775808, one past the int64 range, becomes a double.
            bool number_unsigned (number_unsigned_t n) override
            {
                if (n <= (number_unsigned_t) std::numeric_limits<int>::max())
                    return add ((int) n);

                if (n <= (number_unsigned_t) std::numeric_limits<juce::int64>::max())
                    return add ((juce::int64) n);

                return add ((double) n);
            }

            bool string (string_t& s) override
            {
                return add (juce::String::fromUTF8 (s.data(), (int) s.size()));
            }

            bool start_object (std::size_t) override
            {
                return open (juce::var (new juce::DynamicObject()));
            }

            bool key (string_t& k) override
            {
                if (k.empty())
                    return fail ("an empty key");

                auto& frame = frames.back();

                // Counts key events, not distinct names, so {"a":1,"a":2} uses two of the
                // allowance although the second value replaces the first.
                if (++frame.keys > limits.maxKeysPerObject)
                    return fail ("an object with too many keys");

                // insert reports true only for a name not seen before in this text, so a thousand
                // objects sharing the same three keys use up three names. The check has to come
                // before the Identifier below, which is what adds the name to the process-wide
                // pool.
                if (keyNames.insert (k).second && (int) keyNames.size() > limits.maxKeyNames)
                    return fail ("too many different keys");

                frame.key = juce::Identifier (juce::String::fromUTF8 (k.data(), (int) k.size()));
                return true;
            }

            bool end_object() override                                  { frames.pop_back(); return true; }
            bool start_array (std::size_t) override                     { return open (juce::var (juce::Array<juce::var>())); }
            bool end_array() override                                   { frames.pop_back(); return true; }

            bool parse_error (std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
            {
                // The parser's message quotes the text it stopped at, which may be any bytes.
                juce::String message;
                // Bytes outside printable ASCII become '?', including those from 0x80 up, whether
                // char is signed or not.
                for (const auto* c = e.what(); *c != 0; ++c)
                    message << (*c >= 0x20 && *c < 0x7f ? *c : '?');

                if (error.isEmpty())
                    error = message + " (byte " + juce::String ((juce::int64) position) + ")";

                return false;
            }

        private:
            struct Frame
            {
                // Refers to the same object or array as the parent's copy, so values added through
                // it show up in the finished tree.
                juce::var container;
                // The name the next value is stored under; set by key() and unused while the
                // container is an array.
                juce::Identifier key;
                int keys = 0;
            };

            const JsonLimits limits;
            // The containers still open, outermost first; empty means the next value is the root.
            std::vector<Frame> frames;
            std::unordered_set<std::string> keyNames;

            bool fail (const juce::String& why)
            {
                if (error.isEmpty())
                    error = why;

                return false;
            }

            bool add (const juce::var& value)
            {
                if (frames.empty())
                {
                    root = value;
                    return true;
                }

                auto& frame = frames.back();

                if (auto* array = frame.container.getArray())
                    array->add (value);
                else
                    frame.container.getDynamicObject()->setProperty (frame.key, value);

                return true;
            }

            bool open (const juce::var& container)
            {
                // Tested before the new container is pushed, so maxDepth levels are allowed: with
                // a limit of 2, [[1]] passes and [[[1]]] fails.
                if ((int) frames.size() >= limits.maxDepth)
                    return fail ("nested deeper than " + juce::String (limits.maxDepth) + " levels");

                if (frames.empty() && ! root.isVoid())
                    return fail ("more than one value");

                // Must come before the push: add() stores into the top frame, which is still the
                // parent here. Pushed first, the container would be added to itself and the root
                // never set.
                add (container);
                frames.push_back ({ container, {}, 0 });
                return true;
            }
        };
    }

    //==============================================================================
    juce::var JsonParser::parse (const char* utf8, size_t numBytes, const Limits& limits, juce::String* error)
    {
        // Returns the void var that means failure, and writes the reason only if the caller asked
        // for one. On success the caller's string is left as it was.
        const auto fail = [error] (const juce::String& why)
        {
            if (error != nullptr)
                *error = why;

            return juce::var();
        };

        if (utf8 == nullptr || numBytes == 0)
            return fail ("no text");

        if (numBytes > limits.maxBytes)
            return fail ("larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

        ValueBuilder builder (limits);

        if (! nlohmann::json::sax_parse (utf8, utf8 + numBytes, &builder))
            return fail (builder.error.isNotEmpty() ? builder.error : juce::String ("not JSON"));

        // Refuses a lone number, string or null. A top-level null would otherwise give a void var,
        // which callers could not tell from a failure.
        if (! builder.root.isObject() && ! builder.root.isArray())
            return fail ("neither an object nor an array");

        return builder.root;
    }

    juce::var JsonParser::parse (const juce::String& text, const Limits& limits, juce::String* error)
    {
        // The byte count leaves out the terminator, so an empty string arrives as 0 bytes and
        // fails with "no text".
        return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits, error);
    }

    juce::var JsonParser::parseFile (const juce::File& file, const Limits& limits, juce::String* error)
    {
        const auto size = file.getSize();

        // The size is checked before loading, so an oversized file is not read into memory; parse
        // checks the loaded bytes again, which covers a file that grew in between.
        if (! file.existsAsFile() || size > (juce::int64) limits.maxBytes)
        {
            if (error != nullptr)
                *error = file.existsAsFile() ? "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes"
                                             : juce::String ("no file");
            return {};
        }

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            if (error != nullptr)
                *error = "couldn't be read";

            return {};
        }

        return parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits, error);
    }

    juce::Result JsonParser::parse (const juce::String& text, juce::var& result, const Limits& limits)
    {
        juce::String error;
        result = parse (text, limits, &error);
        // Void is a sufficient test for failure because a successful parse gives an object or
        // array. On failure the caller's earlier value in result has already been replaced by
        // void.
        return result.isVoid() ? juce::Result::fail (error) : juce::Result::ok();
    }
}
