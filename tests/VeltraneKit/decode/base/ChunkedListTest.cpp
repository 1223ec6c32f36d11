/*
 * Checks a list stored in chunks against a plain std::vector that gets the same changes. Copies
 * share chunks until one side is changed, so the tests look both at contents, which must stay
 * independent, and at element addresses, which show what is still shared. Equality and
 * firstDifference are tested on lists that reached their contents by different routes. Most lists
 * hold their own indexes as values, so a misplaced element shows up at once.
 */
#include "decode/base/ChunkedList.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using List = ChunkedList<int>;
// Held as an int so that it mixes with element values and sizes without sign conversions. The
// cases written with literal numbers fit a chunk of 256: 600 elements are then two full chunks and
// a tail of 88, index 300 lies in the second chunk and 550 in the tail. With another size they
// would still hold but no longer hit the places they name.
constexpr int chunk = static_cast<int>(List::chunkSize);

// Checked at compile time, so an iterator that loses random access breaks the build and not just a
// test.
static_assert(std::random_access_iterator<List::const_iterator>);
static_assert(std::ranges::random_access_range<const List>);

// Element i has the value i, the same contents that vectorOf gives.
List listOf(int count) {
    List list;
    for (int i = 0; i < count; ++i) list.push_back(i);
    return list;
}

std::vector<int> vectorOf(int count) {
    std::vector<int> all(static_cast<std::size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Everything a reader sees of the list, against the plain vector it should equal.
void expectContents(const List& list, const std::vector<int>& expected) {
    // ASSERT_EQ leaves this helper when the sizes differ, so the indexed loop below cannot read
    // past the end of the list. The calling test goes on.
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    EXPECT_EQ(list.toVector(), expected);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
    // Walking backwards has to cross the chunk borders in the other direction, which the forward
    // checks do not cover.
    EXPECT_EQ(std::vector<int>(list.rbegin(), list.rend()), std::vector<int>(expected.rbegin(), expected.rend()));
    std::vector<int> walked;
    for (const int value : list) walked.push_back(value);
    EXPECT_EQ(walked, expected);
    // A plain comparison reports only the elements that differ, with their index.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (list[i] != expected[i]) ADD_FAILURE() << "element " << i << ": " << list[i] << " != " << expected[i];
    // front() and back() need at least one element, so an empty list stops here.
    if (expected.empty()) return;
    EXPECT_EQ(list.front(), expected.front());
    EXPECT_EQ(list.back(), expected.back());
    EXPECT_EQ(list.end() - list.begin(), static_cast<std::ptrdiff_t>(expected.size()));
}

TEST(ChunkedList, ChangesAgreeWithAVectorAndLeaveCopiesAlone) {
    // change and expected are the same operation written once for the list and once for the
    // vector; the vector's result is the reference.
    struct Case {
        std::string name;
        int size;
        std::function<void(List&)> change;
        std::function<void(std::vector<int>&)> expected;
    };
    // The lambdas capture by value because they outlive this call: they are stored in the table
    // and run later.
    const auto push = [](int value) {
        return std::pair{[=](List& l) { l.push_back(value); }, [=](std::vector<int>& v) { v.push_back(value); }};
    };
    const auto at = [](std::size_t index, int value) {
        return std::pair{[=](List& l) { l.mutateAt(index) = value; }, [=](std::vector<int>& v) { v[index] = value; }};
    };
    const auto insert = [](std::size_t index, int value) {
        return std::pair{[=](List& l) { l.insert(index, value); },
                         [=](std::vector<int>& v) { v.insert(v.begin() + static_cast<std::ptrdiff_t>(index), value); }};
    };
    const auto pop = std::pair{[](List& l) { l.pop_back(); }, [](std::vector<int>& v) { v.pop_back(); }};
    const auto back = std::pair{[](List& l) { l.mutateBack() = -1; }, [](std::vector<int>& v) { v.back() = -1; }};
    const auto erase = [](std::function<bool(int)> remove) {
        return std::pair{[=](List& l) { l.eraseIf(remove); }, [=](std::vector<int>& v) { std::erase_if(v, remove); }};
    };
    const auto odd = [](int value) { return value % 2 != 0; };

    // The parameter is auto because each pair holds its own closure types; they become
    // std::function only when the Case is built.
    const auto make = [](std::string name, int size, auto change) {
        return Case{std::move(name), size, change.first, change.second};
    };
    const std::vector<Case> cases = {
        make("push onto an empty list", 0, push(7)),
        make("push that fills the first chunk", chunk - 1, push(7)),
        make("push that opens a second chunk", chunk, push(7)),
        make("push after two full chunks", 2 * chunk, push(7)),
        make("pop the only element", 1, pop),
        make("pop the first of a new tail", chunk + 1, pop),
        make("pop when the tail is empty", chunk, pop),
        make("pop back into an earlier chunk", 2 * chunk, pop),
        make("change the last of a full tail", chunk, back),
        make("change the last of a full chunk", 2 * chunk, back),
        make("change in the first chunk", 600, at(5, -5)),
        make("change in the tail", 600, at(599, -5)),
        make("insert at the front", 600, insert(0, -1)),
        make("insert in the middle chunk", 600, insert(300, -1)),
        make("insert at a chunk boundary", 600, insert(256, -1)),
        make("insert at the end", 600, insert(600, -1)),
        make("insert that fills the tail", chunk - 1, insert(10, -1)),
        make("insert at the end of a full tail", chunk, insert(chunk, -1)),
        make("insert at the end of a second full tail", 2 * chunk, insert(2 * chunk, -1)),
        make("insert before the last of a full tail", 2 * chunk, insert(2 * chunk - 1, -1)),
        make("remove every odd element", 600, erase(odd)),
        make("remove from the tail only", 600, erase([](int value) { return value >= 550; })),
        make("remove everything", 600, erase([](int) { return true; })),
        make("remove nothing", 600, erase([](int) { return false; })),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list = listOf(c.size);
        // The copy must be made before the change. It then shares storage with list, so a change
        // that forgot to clone would show up in it.
        const List copy = list;
        c.change(list);
        auto expected = vectorOf(c.size);
        c.expected(expected);
        expectContents(list, expected);
        expectContents(copy, vectorOf(c.size));

        // And the other way round: a change through the copy leaves the original alone.
        const List original = listOf(c.size);
        // Here the copy is the one changed. This catches code that protects a later copy but
        // writes through to the list it was made from.
        List changed = original;
        c.change(changed);
        expectContents(changed, expected);
        expectContents(original, vectorOf(c.size));
    }
}

TEST(ChunkedList, ACopySharesItsFullChunks) {
    // Two full chunks and ten elements in the tail, so index 2 * chunk is the first of the tail.
    List list = listOf(2 * chunk + 10);
    const List copy = list;
    // Equal addresses mean that both lists read the same stored element; equal values alone would
    // not prove sharing.
    const auto sameElement = [&](std::size_t index) { return &list[index] == &copy[index]; };

    // Reads through a non-const list clone nothing.
    EXPECT_EQ(std::as_const(list).back(), 2 * chunk + 9);
    // One index from each of the two full chunks and one from the tail.
    for (const std::size_t index : {std::size_t{0}, std::size_t{chunk}, std::size_t{2 * chunk}})
        EXPECT_TRUE(sameElement(index)) << index;

    // An append clones the tail alone.
    list.push_back(-1);
    EXPECT_TRUE(sameElement(0));
    EXPECT_TRUE(sameElement(chunk + 5));
    // The first tail element kept its value but moved, because the tail was cloned as a whole
    // before the append.
    EXPECT_FALSE(sameElement(2 * chunk));

    // A change inside a full chunk clones that chunk alone.
    List other = copy;
    other.mutateAt(3) = -3;
    // Element 0 was not changed itself; its new address shows that the whole chunk around index 3
    // was cloned.
    EXPECT_NE(&other[0], &copy[0]);
    EXPECT_EQ(&other[chunk], &copy[chunk]);
    EXPECT_EQ(&other[2 * chunk], &copy[2 * chunk]);

    // A removal that matches nothing clones nothing.
    List kept = copy;
    // copy was made before -1 was appended to list and holds only 0 and up, so the predicate
    // matches nothing.
    kept.eraseIf([](int value) { return value < 0; });
    EXPECT_EQ(&kept[0], &copy[0]);
    EXPECT_EQ(&kept[2 * chunk], &copy[2 * chunk]);
}

TEST(ChunkedList, EqualityComparesElementsNotLayout) {
    // Both this list and pushed end up as -1, 0, ..., chunk, which is chunk + 2 elements; one gets
    // there by shifting and the other by appending alone.
    List inserted = listOf(chunk + 1);
    inserted.insert(0, -1);
    List pushed;
    pushed.push_back(-1);
    for (int i = 0; i <= chunk; ++i) pushed.push_back(i);
    // Popping chunk elements from 2 * chunk leaves the contents of listOf(chunk), reached by
    // shrinking across a chunk border.
    List popped = listOf(2 * chunk);
    for (int i = 0; i < chunk; ++i) popped.pop_back();

    struct Case {
        std::string name;
        List a;
        List b;
        bool equal;
        // The index of the first differing element. When one list is the beginning of the other it
        // is the shorter size, and for equal lists it is their common size.
        std::size_t firstDifference;
    };
    List changedFirst = listOf(600);
    changedFirst.mutateAt(0) = -1;
    List changedLast = listOf(600);
    changedLast.mutateBack() = -1;
    // A copy changed in its second chunk still shares the first and the tail with the original.
    const List original = listOf(600);
    // Only the second chunk is cloned by the change at 300, so a comparison that skips shared
    // chunks must still count the first one's elements to answer 300.
    List changedMiddle = original;
    changedMiddle.mutateAt(300) = -1;
    List grown = original;
    // The first 600 elements match, so the difference is at 600, the size of the shorter list.
    grown.push_back(-1);
    const std::vector<Case> cases = {
        {"both empty", List{}, List{}, true, 0},
        {"empty and not", List{}, listOf(1), false, 0},
        {"built by insert or by push", inserted, pushed, true, chunk + 2},
        {"emptied tail after pops", popped, listOf(chunk), true, chunk},
        {"a longer list", listOf(chunk), listOf(chunk + 1), false, chunk},
        {"a change in the first chunk", changedFirst, listOf(600), false, 0},
        {"a change in a chunk between shared ones", changedMiddle, original, false, 300},
        {"a change in the tail", changedLast, listOf(600), false, 599},
        {"a list and a copy that shares its chunks", changedFirst, List(changedFirst), true, 600},
        {"a copy grown at its end", grown, original, false, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are compared, since the lists may differ in length and in how they were
        // built.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a.firstDifference(c.b), c.firstDifference);
        EXPECT_EQ(c.b.firstDifference(c.a), c.firstDifference);
    }
    // Told alike by a comparison of the caller's: here by sign only.
    const auto sameSign = [](int a, int b) { return (a < 0) == (b < 0); };
    // At index 300 the values are -1 and 300, whose signs differ, so the caller's comparison finds
    // the same place.
    EXPECT_EQ(changedMiddle.firstDifference(original, sameSign), 300u);
    List negated = original;
    // 5000 differs from 300 as a value but not in sign, so no difference is found and the result
    // is the full size, 600.
    negated.mutateAt(300) = 5000;
    EXPECT_EQ(negated.firstDifference(original, sameSign), 600u);
}

TEST(ChunkedList, KeepsOrderAcrossChunksAndInserts) {
    ChunkedList<int> list;
    std::vector<int> expected;
    for (int i = 0; i < 600; ++i) {
        list.push_back(i);
        expected.push_back(i);
    }
    const ChunkedList<int> copy = list;
    // The insertion shifts only what follows index 300, so index 5 names the same element in the
    // list and the vector afterwards.
    list.insert(300, -1);
    expected.insert(expected.begin() + 300, -1);
    list.mutateAt(5) = -5;
    expected[5] = -5;
    EXPECT_EQ(list.toVector(), expected);
    EXPECT_EQ(copy.size(), 600u);
    // The copy was taken before both changes, so it still has 5 and 300 at the two places touched.
    EXPECT_EQ(copy[5], 5);
    EXPECT_EQ(copy[300], 300);
}

TEST(ChunkedList, WorksWithStandardAlgorithms) {
    const List list = listOf(3 * chunk);
    const auto found = std::lower_bound(list.begin(), list.end(), chunk + 7);
    ASSERT_NE(found, list.end());
    // Values equal their indexes, so the distance from begin() must be the value searched for,
    // here inside the second chunk.
    EXPECT_EQ(found - list.begin(), chunk + 7);
    const auto newestEven = std::find_if(list.rbegin(), list.rend(), [](int value) { return value % 2 == 0; });
    ASSERT_NE(newestEven, list.rend());
    // The chunk size is taken to be even: the last value, 3 * chunk - 1, is then odd and the one
    // before it is the first even value from the end.
    EXPECT_EQ(*newestEven, 3 * chunk - 2);
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](int value) { return value >= 0; }));
    // The multiples of chunk below 3 * chunk are 0, chunk and 2 * chunk, the first element of each
    // chunk.
    EXPECT_EQ(std::ranges::count_if(list, [](int value) { return value % chunk == 0; }), 3);
}

} // namespace
} // namespace veltrane
