#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "script/ScriptBlock.h"

// The blocks of one loaded script file, in file order; a block's index is its address for
// jumps, labels and the caret.
//
// Loading a file does not build most of its blocks. A tag or a text run that needs nothing
// at load time is kept as a place in the file's text, and built the first time anything
// reaches it; a game runs a small part of a large script in a session, and the rest is never
// built. Reaching a block (operator[], the iterators, back) builds it, so callers see the same
// blocks as if all had been built at load; LineAt and IsBuilt look without building.
//
// Threads: none of its own. Reaching a block changes the list even through a const reference,
// so a list is used from one thread at a time, as the engine's scripts are.
class CBlockList {
public:
    using Pointer = std::unique_ptr<CScriptBlock>;

    // How a block kept as a place is built, from an offset into the text the builder holds:
    // a tag, read from just after its opening bracket; a line tag, from just after its head;
    // a text run, from its first byte; a one-character command, from that character. A jump
    // needs no text.
    enum class Kind : uint8_t { kBuilt, kTag, kLine, kText, kSingle, kJump };
    class IBuilder {
    public:
        virtual ~IBuilder() = default;
        virtual Pointer Build(Kind kind, uint32_t offset, int32_t line) const = 0;
    };

    CBlockList() = default;
    CBlockList(CBlockList&&) noexcept = default;
    CBlockList& operator=(CBlockList&&) noexcept = default;
    CBlockList(const CBlockList&) = delete;
    CBlockList& operator=(const CBlockList&) = delete;

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void reserve(size_t count) { entries.reserve(count); }
    void clear();

    Pointer& operator[](size_t index) { return Built(index); }
    const Pointer& operator[](size_t index) const { return Built(index); }
    Pointer& front() { return Built(0); }
    const Pointer& front() const { return Built(0); }
    Pointer& back() { return Built(entries.size() - 1); }
    const Pointer& back() const { return Built(entries.size() - 1); }
    void push_back(Pointer block) { entries.push_back({std::move(block), 0, 0, -1, Kind::kBuilt}); }

    // A block to build when first reached; `builder` must be the one every such block of
    // this list is built by.
    void AddUnbuilt(Kind kind, uint32_t offset, int32_t line, const std::shared_ptr<const IBuilder>& from) {
        if (!builder) builder = from;
        entries.push_back({nullptr, offset, line, -1, kind});
    }
    // A jump block (kJumpBlockName, no line), built when first reached.
    void AddUnbuiltJump() { entries.push_back({nullptr, 0, 0, -1, Kind::kJump}); }
    // Gives the block the jump target `target` (kJumpTargetKey), replacing any it has.
    void SetJumpTarget(size_t index, int target);
    // The block's line, as CScriptBlock::line, without building it.
    int32_t LineAt(size_t index) const;
    bool IsBuilt(size_t index) const { return entries[index].kind == Kind::kBuilt; }

    template <bool kConst> class BasicIterator {
    public:
        using List = std::conditional_t<kConst, const CBlockList, CBlockList>;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Pointer;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<kConst, const Pointer&, Pointer&>;
        using pointer = std::conditional_t<kConst, const Pointer*, Pointer*>;

        BasicIterator() = default;
        BasicIterator(List* list, size_t index) : list(list), index(index) {}
        reference operator*() const { return (*list)[index]; }
        pointer operator->() const { return &(*list)[index]; }
        reference operator[](difference_type n) const { return (*list)[index + static_cast<size_t>(n)]; }
        BasicIterator& operator++() {
            ++index;
            return *this;
        }
        BasicIterator operator++(int) { return BasicIterator(list, index++); }
        BasicIterator& operator--() {
            --index;
            return *this;
        }
        BasicIterator operator--(int) { return BasicIterator(list, index--); }
        BasicIterator& operator+=(difference_type n) {
            index += static_cast<size_t>(n);
            return *this;
        }
        BasicIterator& operator-=(difference_type n) {
            index -= static_cast<size_t>(n);
            return *this;
        }
        BasicIterator operator+(difference_type n) const {
            return BasicIterator(list, index + static_cast<size_t>(n));
        }
        BasicIterator operator-(difference_type n) const {
            return BasicIterator(list, index - static_cast<size_t>(n));
        }
        difference_type operator-(const BasicIterator& other) const {
            return static_cast<difference_type>(index) - static_cast<difference_type>(other.index);
        }
        bool operator==(const BasicIterator& other) const { return index == other.index; }
        auto operator<=>(const BasicIterator& other) const { return index <=> other.index; }

    private:
        List* list = nullptr;
        size_t index = 0;
    };
    using iterator = BasicIterator<false>;
    using const_iterator = BasicIterator<true>;
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, entries.size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, entries.size()); }

private:
    struct Entry {
        Pointer block;
        // While unbuilt: where the builder reads it, its line and its jump target (-1: none).
        uint32_t offset;
        int32_t line;
        int32_t target;
        Kind kind;
    };
    Pointer& Built(size_t index) const;

    // Mutable: building a block on first reach does not change what the list holds.
    mutable std::vector<Entry> entries;
    std::shared_ptr<const IBuilder> builder;
};
