#pragma once

// An ordered map from bucket index to value whose copies share structure: a B+-tree of shared
// nodes, copied in O(1), where a change through one copy clones only the nodes on the path to the
// changed entry. Trackers keep one bucket per interval of the session, so a plain map copied on
// the first change after a snapshot would cost more the longer the session ran; here that change
// costs a few node copies whatever the length. Entries are never removed: a session keeps every
// bucket it counted.
//
// The const interface follows std::map where the trackers use it (find, lower_bound, ordered
// iteration yielding key/value pairs, size), so the same window selection serves both.

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veltrane {

template <class V>
class BucketMap {
    struct Node;

public:
    using key_type = std::int64_t;
    using mapped_type = V;
    using value_type = std::pair<std::int64_t, V>;

    // Entries per node. Wide nodes keep the tree shallow (three levels hold 32,768 buckets, nine
    // hours of one-second buckets) while a node copy stays a short run of small values.
    static constexpr std::size_t fanout = 32;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = BucketMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;

        reference operator*() const {
            const auto& leaf = path_[depth_ - 1];
            return leaf.node->entries[leaf.index];
        }
        pointer operator->() const { return &**this; }

        const_iterator& operator++() {
            ++path_[depth_ - 1].index;
            settle();
            return *this;
        }
        const_iterator operator++(int) {
            auto before = *this;
            ++*this;
            return before;
        }

        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            if (a.depth_ == 0 || b.depth_ == 0) return a.depth_ == b.depth_;
            const auto& x = a.path_[a.depth_ - 1];
            const auto& y = b.path_[b.depth_ - 1];
            return x.node == y.node && x.index == y.index;
        }

    private:
        friend class BucketMap;
        struct Step {
            const Node* node = nullptr;
            std::size_t index = 0;
        };

        void push(const Node* node, std::size_t index) {
            assert(depth_ < path_.size());
            path_[depth_++] = {node, index};
        }
        void descendFirst(const Node* node) {
            while (!node->leaf) {
                push(node, 0);
                node = node->children.front().get();
            }
            push(node, 0);
        }
        // Moves off the end of a leaf onto the next entry, or to end().
        void settle() {
            if (depth_ == 0) return;
            if (path_[depth_ - 1].index < path_[depth_ - 1].node->entries.size()) return;
            --depth_;
            while (depth_ > 0) {
                auto& step = path_[depth_ - 1];
                if (++step.index < step.node->children.size()) {
                    descendFirst(step.node->children[step.index].get());
                    return;
                }
                --depth_;
            }
        }

        // Depth 16 would take more than 16^15 entries (nodes hold at least half of `fanout` but
        // for the rightmost ones), far beyond any memory.
        std::array<Step, 16> path_{};
        std::size_t depth_ = 0;
    };
    using iterator = const_iterator;

    BucketMap() = default;
    // A copy and its source each begin a new run of changes at their next change: entries a run
    // names are the ones its map held when the run ended, whichever of them changes first.
    BucketMap(const BucketMap& other) { *this = other; }
    BucketMap& operator=(const BucketMap& other) {
        if (this == &other) return *this;
        root_ = other.root_;
        size_ = other.size_;
        firstKey_ = other.firstKey_;
        lastKey_ = other.lastKey_;
        height_ = other.height_;
        run_ = other.run_;
        forkedFrom_ = other.forkedFrom_;
        writtenFrom_ = other.writtenFrom_;
        other.copied_.store(true, std::memory_order_relaxed);
        copied_.store(true, std::memory_order_relaxed);
        return *this;
    }
    // A map moved from is left empty, as one never changed: its run must not name entries it no
    // longer holds.
    BucketMap(BucketMap&& other) noexcept { *this = std::move(other); }
    BucketMap& operator=(BucketMap&& other) noexcept {
        if (this == &other) return *this;
        root_ = std::move(other.root_);
        size_ = std::exchange(other.size_, 0);
        firstKey_ = std::exchange(other.firstKey_, 0);
        lastKey_ = std::exchange(other.lastKey_, 0);
        height_ = std::exchange(other.height_, 0);
        run_ = std::exchange(other.run_, 0);
        forkedFrom_ = std::exchange(other.forkedFrom_, 0);
        writtenFrom_ = std::exchange(other.writtenFrom_, 0);
        copied_.store(other.copied_.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    BucketMap(std::initializer_list<value_type> entries) {
        for (const auto& [key, value] : entries) (*this)[key] = value;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const_iterator begin() const {
        const_iterator it;
        if (root_) it.descendFirst(root_.get());
        return it;
    }
    const_iterator end() const { return {}; }

    // The first entry whose key is not below `key`.
    const_iterator lower_bound(std::int64_t key) const {
        const_iterator it;
        if (!root_) return it;
        const Node* node = root_.get();
        while (!node->leaf) {
            const auto i = childIndex(*node, key);
            it.push(node, i);
            node = node->children[i].get();
        }
        const auto& entries = node->entries;
        const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                         [](const value_type& entry, std::int64_t k) { return entry.first < k; });
        it.push(node, static_cast<std::size_t>(at - entries.begin()));
        it.settle();
        return it;
    }

    // The first entry whose key is above `key`.
    const_iterator after(std::int64_t key) const {
        return key == std::numeric_limits<std::int64_t>::max() ? end() : lower_bound(key + 1);
    }

    const_iterator find(std::int64_t key) const {
        const auto it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    bool contains(std::int64_t key) const { return find(key) != end(); }
    const V& at(std::int64_t key) const {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("BucketMap::at: no bucket under this key");
        return it->second;
    }

    // The value under `key`, created value-initialised when missing, for a change in place. Clones
    // every node on the way that another copy still shares.
    V& operator[](std::int64_t key) {
        // The first change since a copy was taken from this map or it from another (or into
        // nothing) starts a new run of changes, which every later one in place continues: a copy
        // held from the run before can then be told apart from this map without a walk.
        if (run_ == 0 || copied_.load(std::memory_order_relaxed)) {
            copied_.store(false, std::memory_order_relaxed);
            forkedFrom_ = run_;
            run_ = nextRun();
            writtenFrom_ = key;
        } else {
            writtenFrom_ = std::min(writtenFrom_, key);
        }
        if (!root_) root_ = std::make_shared<Node>(Node{true, {}, {}, {}});
        firstKey_ = size_ == 0 ? key : std::min(firstKey_, key);
        lastKey_ = size_ == 0 ? key : std::max(lastKey_, key);
        V* value = nullptr;
        if (auto right = insert(unique(root_), key, value)) {
            auto left = std::move(root_);
            root_ = std::make_shared<Node>(Node{false, {left->firstKey(), right->firstKey()}, {}, {}});
            root_->children = {std::move(left), std::move(right)};
            ++height_;
        }
        return *value;
    }

    // The last `count` entries (all of them when there are fewer), by ascending key: the newest
    // buckets without a walk over the whole map.
    std::vector<const value_type*> last(std::size_t count) const {
        std::vector<const value_type*> out;
        if (root_) collectLast(*root_, count, out);
        std::reverse(out.begin(), out.end());
        return out;
    }

    // The least and the greatest key, of a map that is not empty. Held beside the root: a judging
    // asks them of every BSS's record at every build, and the descents would cost a miss a level.
    std::int64_t firstKey() const {
        assert(root_);
        return firstKey_;
    }
    std::int64_t lastKey() const {
        assert(root_);
        return lastKey_;
    }
    // Whether the map holds every key from its least to its greatest, told by the count without a
    // walk; false when empty.
    bool unbroken() const {
        return size_ > 0 && static_cast<std::uint64_t>(lastKey_) - static_cast<std::uint64_t>(firstKey_) + 1 == size_;
    }

    // visit(std::span<const value_type>) for each leaf's entries, in key order: the whole map walked
    // run by run, without the iterator's path.
    template <class Visit>
    void forEachRun(Visit&& visit) const {
        if (root_) visitRuns(*root_, visit);
    }

    // visit(key, value) for each entry with `from` <= key < `upper`, ascending: a window's seconds
    // found by one descent and walked leaf by leaf, without the iterator's path.
    template <class Visit>
    void forEachIn(std::int64_t from, std::int64_t upper, Visit&& visit) const {
        if (root_ && from < upper) visitIn(*root_, from, upper, visit);
    }

    // Whether `other` is a copy of this map that neither has changed since: a change through a
    // copy clones the root that another still shares. Maps alike but made apart answer false.
    bool sameCopyAs(const BucketMap& other) const { return root_ == other.root_ && size_ == other.size_; }

    // The first key at which this map and `held`, a copy of it held unchanged since, part: the first
    // entry one has and the other has not, or whose value `same(mine, held's)` tells apart; none
    // when they hold the same entries. A change through a copy clones the nodes on its path, so a
    // node both still hold is the same entries and is passed over whole: a map that changed only
    // in its last buckets costs a descent and the entries of its changed leaves, whatever its size.
    template <class Same>
    std::optional<std::int64_t> firstPartedKey(const BucketMap& held, Same&& same) const {
        Walk walk;
        const Node* a = root_.get();
        const Node* b = held.root_.get();
        if (a && b) {
            // One grown a level has the other's entries from its first child on.
            std::size_t heightA = height_;
            std::size_t heightB = held.height_;
            for (; heightA > heightB; --heightA) a = a->children.front().get();
            for (; heightB > heightA; --heightB) b = b->children.front().get();
            switch (passShared(*a, *b, walk, same)) {
            case Passed::parted:
                return walk.parted;
            case Passed::alike:
                if (size_ == held.size_) return std::nullopt;
                // The shorter is alike with the first child of the one grown a level.
                walk.from = lastKey(*a) + 1;
                break;
            case Passed::unsure:
                break;
            }
        }
        // Entry by entry from where the nodes stopped telling.
        auto mine = walk.from ? lower_bound(*walk.from) : begin();
        auto theirs = walk.from ? held.lower_bound(*walk.from) : held.begin();
        for (; mine != end() && theirs != held.end(); ++mine, ++theirs)
            if (mine->first != theirs->first || !same(mine->second, theirs->second))
                return std::min(mine->first, theirs->first);
        if (mine != end()) return mine->first;
        if (theirs != held.end()) return theirs->first;
        return std::nullopt;
    }

    // A key at or below the first at which this map and `held`, a copy of it held unchanged since,
    // part; none only when they hold the same entries. Where this map was changed only in place since
    // `held` was copied from it, the least key written since, told without reading a node: a
    // judging asks it of every BSS's record at every build, and a long session's nodes are cold.
    // Against a `held` that holds nothing, the least key there is: a judging first reads a BSS's
    // record against an empty one, and its first leaf is as cold. Otherwise the first parted key
    // itself.
    template <class Same>
    std::optional<std::int64_t> changedSince(const BucketMap& held, Same&& same) const {
        if (sameCopyAs(held)) return std::nullopt;
        if (forkedFrom_ == held.run_ && run_ != held.run_) return writtenFrom_;
        if (held.empty()) return std::numeric_limits<std::int64_t>::min();
        return firstPartedKey(held, same);
    }

    friend bool operator==(const BucketMap& a, const BucketMap& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    struct Node {
        bool leaf = true;
        std::vector<std::int64_t> keys;                 // inner: the first key of each child
        std::vector<value_type> entries;                // leaf: by ascending key
        std::vector<std::shared_ptr<Node>> children;    // inner

        std::int64_t firstKey() const { return leaf ? entries.front().first : keys.front(); }
    };

    // The child whose range holds `key`: the last one starting at or before it, else the first.
    static std::size_t childIndex(const Node& node, std::int64_t key) {
        // Sessions count into their newest bucket nearly always.
        if (key >= node.keys.back()) return node.keys.size() - 1;
        const auto after = std::upper_bound(node.keys.begin(), node.keys.end(), key);
        return after == node.keys.begin() ? 0 : static_cast<std::size_t>(after - node.keys.begin()) - 1;
    }

    // Runs are numbered apart across every map and thread, so that a run names one map's entries
    // at its end whatever copies were made of it.
    static std::uint64_t nextRun() {
        static std::atomic<std::uint64_t> runs{0};
        return runs.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    static Node& unique(std::shared_ptr<Node>& node) {
        if (node.use_count() != 1) node = std::make_shared<Node>(std::as_const(*node));
        return *node;
    }

    // Appends the node's entries from its last backwards until `out` holds `count`.
    static void collectLast(const Node& node, std::size_t count, std::vector<const value_type*>& out) {
        if (node.leaf) {
            for (auto it = node.entries.rbegin(); it != node.entries.rend() && out.size() < count; ++it)
                out.push_back(&*it);
            return;
        }
        for (auto it = node.children.rbegin(); it != node.children.rend() && out.size() < count; ++it)
            collectLast(**it, count, out);
    }

    static std::int64_t lastKey(const Node& node) {
        const Node* at = &node;
        while (!at->leaf) at = at->children.back().get();
        return at->entries.back().first;
    }
    // Where a walk of two versions stands: every entry below `from` is alike in both (none told
    // yet: all are still to compare), or the first key at which they part, found within a leaf.
    // The bound comes from the keys of the nodes walked, never from a shared node's last entry:
    // descending to it for every node passed would touch a leaf each, cold in a long session.
    struct Walk {
        std::optional<std::int64_t> from;
        std::optional<std::int64_t> parted;
    };
    enum class Passed { alike, parted, unsure };

    // Walks two nodes of one height that begin at the same entry, the entries before them alike,
    // while they hold alike what they hold in the same shape: alike when the two held the same
    // entries through their ends, parted when a leaf of each told the first key they part at, else
    // unsure from `walk.from` on.
    template <class Same>
    static Passed passShared(const Node& a, const Node& b, Walk& walk, Same& same) {
        if (&a == &b) return Passed::alike;
        if (a.leaf) {
            const std::size_t both = std::min(a.entries.size(), b.entries.size());
            for (std::size_t i = 0; i < both; ++i) {
                const auto& mine = a.entries[i];
                const auto& theirs = b.entries[i];
                if (mine.first != theirs.first || !same(mine.second, theirs.second)) {
                    // Alike before: the lesser key is the one only one of them has, or both
                    // have it apart.
                    walk.parted = std::min(mine.first, theirs.first);
                    return Passed::parted;
                }
            }
            if (a.entries.size() == b.entries.size()) return Passed::alike;
            if (both > 0) {
                // Keys ascend: nothing follows the greatest key in either.
                const std::int64_t through = a.entries[both - 1].first;
                if (through == std::numeric_limits<std::int64_t>::max()) return Passed::alike;
                walk.from = through + 1;
            }
            return Passed::unsure;
        }
        const std::size_t both = std::min(a.children.size(), b.children.size());
        for (std::size_t i = 0; i < both; ++i) {
            // A child both share is passed on its pointers: its keys are read only where the walk
            // may stop, not for every leading child of a long session's map.
            if (a.children[i] == b.children[i]) continue;
            // The children before alike, so is every entry below the lesser of their next firsts.
            if (i > 0) walk.from = std::min(a.keys[i], b.keys[i]);
            switch (passShared(*a.children[i], *b.children[i], walk, same)) {
            case Passed::alike:
                break;
            case Passed::parted:
                return Passed::parted;
            case Passed::unsure:
                return Passed::unsure;
            }
        }
        if (a.children.size() == b.children.size()) return Passed::alike;
        // Alike through the shorter's last child: from the next first key the longer holds.
        walk.from = a.children.size() > both ? a.keys[both] : b.keys[both];
        return Passed::unsure;
    }

    template <class Visit>
    static void visitRuns(const Node& node, Visit& visit) {
        if (node.leaf) {
            visit(std::span<const value_type>(node.entries));
            return;
        }
        for (const auto& child : node.children) visitRuns(*child, visit);
    }

    // Whether the walk may go on: false once an entry at or past `upper` was reached.
    template <class Visit>
    static bool visitIn(const Node& node, std::int64_t from, std::int64_t upper, Visit& visit) {
        if (node.leaf) {
            auto it = std::lower_bound(node.entries.begin(), node.entries.end(), from,
                                       [](const value_type& entry, std::int64_t k) { return entry.first < k; });
            for (; it != node.entries.end(); ++it) {
                if (it->first >= upper) return false;
                visit(it->first, it->second);
            }
            return true;
        }
        for (std::size_t i = childIndex(node, from); i < node.children.size(); ++i) {
            if (node.keys[i] >= upper) return false;
            if (!visitIn(*node.children[i], from, upper, visit)) return false;
        }
        return true;
    }

    // Where to cut an overfull node: past the new entry when it went to the end, so that a session
    // appending bucket after bucket leaves full nodes behind; in the middle otherwise.
    static std::size_t cut(std::size_t count, std::size_t inserted) {
        return inserted + 1 == count ? count - 1 : count / 2;
    }

    // Inserts or finds `key` below `node` (already unshared) and points `value` at its value;
    // returns the new right sibling when `node` had to split.
    std::shared_ptr<Node> insert(Node& node, std::int64_t key, V*& value) {
        if (node.leaf) {
            auto& entries = node.entries;
            if (!entries.empty() && entries.back().first == key) {
                value = &entries.back().second;
                return nullptr;
            }
            auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                       [](const value_type& entry, std::int64_t k) { return entry.first < k; });
            if (at != entries.end() && at->first == key) {
                value = &at->second;
                return nullptr;
            }
            const auto position = static_cast<std::size_t>(at - entries.begin());
            // A leaf holds at most one entry over `fanout` before it splits, so it grows to that and
            // no further: doubling past it, every full leaf would carry as many empty slots as
            // entries. Below it a leaf doubles, so that a map of a few entries (a station heard for
            // a second) holds a few slots, not a full leaf's.
            if (entries.size() == entries.capacity()) {
                entries.reserve(std::min(fanout + 1, std::max<std::size_t>(2, 2 * entries.capacity())));
                at = entries.begin() + static_cast<std::ptrdiff_t>(position);
            }
            entries.insert(at, value_type{key, V{}});
            ++size_;
            if (entries.size() <= fanout) {
                value = &entries[position].second;
                return nullptr;
            }
            const auto middle = cut(entries.size(), position);
            auto right = std::make_shared<Node>(Node{true, {}, {}, {}});
            right->entries.reserve(fanout + 1);
            right->entries.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(middle)),
                                  std::make_move_iterator(entries.end()));
            entries.resize(middle);
            value = position < middle ? &entries[position].second : &right->entries[position - middle].second;
            return right;
        }

        const auto i = childIndex(node, key);
        if (key < node.keys[i]) node.keys[i] = key; // only ever the first child
        auto right = insert(unique(node.children[i]), key, value);
        if (!right) return nullptr;
        node.keys.insert(node.keys.begin() + static_cast<std::ptrdiff_t>(i + 1), right->firstKey());
        node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(right));
        if (node.children.size() <= fanout) return nullptr;
        const auto middle = cut(node.children.size(), i + 1);
        auto sibling = std::make_shared<Node>(Node{false, {}, {}, {}});
        sibling->keys.assign(node.keys.begin() + static_cast<std::ptrdiff_t>(middle), node.keys.end());
        sibling->children.assign(std::make_move_iterator(node.children.begin() + static_cast<std::ptrdiff_t>(middle)),
                                 std::make_move_iterator(node.children.end()));
        node.keys.resize(middle);
        node.children.resize(middle);
        return sibling;
    }

    std::shared_ptr<Node> root_;
    std::size_t size_ = 0;
    std::int64_t firstKey_ = 0; ///< with an entry
    std::int64_t lastKey_ = 0;
    // The levels above the leaves, held beside the root: a judging compares every BSS's record
    // with the copy it summed at every build, and a descent to tell each one's height would cost
    // a miss a level in a long session's cold nodes.
    std::size_t height_ = 0;
    // The run of changes in place whose end these entries are (0: never changed), the run it began
    // from (0: from nothing), and the least key written in it.
    std::uint64_t run_ = 0;
    std::uint64_t forkedFrom_ = 0;
    std::int64_t writtenFrom_ = 0;
    mutable std::atomic<bool> copied_{false}; ///< a copy was taken since the run began
};

} // namespace veltrane
