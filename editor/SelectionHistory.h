#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    /** The selections a user settled on, each with the view it was seen in, oldest first, for
        stepping back and forth. In memory only and independent of undo; at most 32 entries.
        The view type is the editor's; this class only stores it.
    */
    template <typename View>
    class SelectionHistory
    {
    public:
        using Range = juce::Range<juce::int64>;
        using Entry = std::pair<Range, View>;

        static constexpr size_t maxEntries = 32;

        /** Updates the current entry's view when the selection is the same; otherwise drops
            the entries after the current one and appends. */
        void record (Range selection, View view)
        {
            if (! entries.empty() && sameRange (entries[index].first, selection))
            {
                entries[index].second = view;
                return;
            }

            if (! entries.empty())
                entries.erase (entries.begin() + (std::ptrdiff_t) index + 1, entries.end());

            entries.emplace_back (selection, view);
            if (entries.size() > maxEntries)
                entries.erase (entries.begin());
            index = entries.size() - 1;
        }

        /** Moves to the next or previous entry; none at either end. */
        std::optional<Entry> step (bool forward)
        {
            if (entries.empty())
                return {};
            if (forward ? index + 1 >= entries.size() : index == 0)
                return {};
            index = forward ? index + 1 : index - 1;
            return entries[index];
        }

        bool canStep (bool forward) const
        {
            return ! entries.empty() && (forward ? index + 1 < entries.size() : index > 0);
        }

        /** True when there is a current entry and the selection differs from it. */
        bool differsFromCurrent (Range selection) const
        {
            return ! entries.empty() && ! sameRange (entries[index].first, selection);
        }

        const std::vector<Entry>& getEntries() const noexcept   { return entries; }
        size_t getIndex() const noexcept                        { return index; }

    private:
        static bool sameRange (Range a, Range b)
        {
            return a.getStart() == b.getStart() && a.getEnd() == b.getEnd();
        }

        std::vector<Entry> entries;
        size_t index = 0;
    };
}
