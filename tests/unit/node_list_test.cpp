/*
 * Checks NodeList, a sequence of SharedNode handles addressed by int32 index, where the root is
 * index 0 and each node lists its children as indices into the same list. Insert and remove shift
 * entries without rewriting those indices. find and find_parent_and_child_index scan from index 0
 * and end fatally when they reach a node whose borrow conflicts. Each SharedNode enforces borrow
 * rules at run time through state shared by all handles to a node, and it ends fatally with "busy"
 * on a conflict. LoggedNode records destructions to show the order in which nodes are released.
 */
#include "nodes/default_nodes.hpp"
#include "nodes/node_list.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using engine::nodes::NodeList;
using engine::nodes::ParentNode;
using engine::nodes::SharedNode;

// Records its name in `log` when it is destroyed.
class LoggedNode final : public engine::nodes::NodeBase {
  public:
    // log is held by pointer, so the vector must outlive every LoggedNode made with it.
    LoggedNode(std::string name, std::vector<std::string>& log)
        : NodeBase(std::move(name), {}), log_(&log) {}
    ~LoggedNode() override { log_->push_back(name()); }
    std::string_view type_name() const override { return "LoggedNode"; }
    void render(const NodeList&, engine::Context&) override {}

  private:
    std::vector<std::string>* log_;
};

SharedNode parent(std::string name) {
    return engine::nodes::make_shared_node<ParentNode>(std::move(name));
}

std::string name_at(const NodeList& list, std::int32_t index) {
    // The read guard is a temporary, so the name is copied out before the borrow ends.
    return list.index(index).borrow()->name();
}

std::vector<std::int32_t> children_at(const NodeList& list, std::int32_t index) {
    return list.index(index).borrow()->children();
}

// Three nodes named a, b, c at 0, 1, 2.
NodeList abc() {
    NodeList list;
    list.add(parent("a"));
    list.add(parent("b"));
    list.add(parent("c"));
    return list;
}

TEST(NodeList, AddNumbersFromZeroAndTheRootIsAlwaysIndexZero) {
    NodeList list;
    // root_node_index reports 0 even on an empty list, while root_node itself is fatal there.
    EXPECT_EQ(list.root_node_index(), 0);
    EXPECT_EQ(list.len(), 0u);
    EXPECT_FATAL((void)list.root_node(), "empty");
    EXPECT_EQ(list.add(parent("a")), 0);
    EXPECT_EQ(list.add(parent("b")), 1);
    EXPECT_EQ(list.add(parent("c")), 2);
    EXPECT_EQ(list.len(), 3u);
    EXPECT_EQ(list.root_node_index(), 0);
    EXPECT_EQ(list.root_node().borrow()->name(), "a");
    EXPECT_EQ(list.get_node(2).borrow()->name(), "c");
    EXPECT_EQ(name_at(list, 1), "b");
}

TEST(NodeList, HandlesFromTheListAreNewReferencesToTheSameNode) {
    NodeList list = abc();
    // index returns the stored handle without adding a reference, whereas root_node below returns
    // a new handle, which raises the count to 2.
    EXPECT_EQ(list.index(0).use_count(), 1);
    const SharedNode root = list.root_node();
    EXPECT_EQ(root.use_count(), 2);
    EXPECT_TRUE(root.is_same_node(list.index(0)));
    root.borrow_mut()->set_name("renamed");
    EXPECT_EQ(name_at(list, 0), "renamed");
    EXPECT_EQ(list.index_mut(1).use_count(), 1);
}

TEST(NodeList, OutOfRangeIndicesAndPositionsAreFatal) {
    NodeList list = abc();
    EXPECT_FATAL((void)list.index(-1), "out of range");
    EXPECT_FATAL((void)list.index(3), "out of range");
    EXPECT_FATAL((void)list.index_mut(3), "out of range");
    // The most negative int32 index is rejected too.
    EXPECT_FATAL((void)list.index_mut(std::numeric_limits<std::int32_t>::min()), "out of range");
    EXPECT_FATAL((void)list.get_node(3), "out of range");
    // insert accepts positions up to len, as used below, so 4 is one past the limit; the list
    // length stays 3.
    EXPECT_FATAL(list.insert(4, parent("x")), "out of range");
    EXPECT_FATAL((void)list.remove(3), "out of range");
    EXPECT_EQ(list.len(), 3u);
}

TEST(NodeList, AddChildAppendsFirstSoTheNewIndexMayNameTheParentItself) {
    NodeList list;
    list.add(parent("root"));
    EXPECT_EQ(list.add_child(0, parent("first")), 1);
    EXPECT_EQ(list.add_child(0, parent("second")), 2);
    EXPECT_EQ(children_at(list, 0), (std::vector<std::int32_t>{1, 2}));

    // The parent index equals the old length: the new node lists itself.
    EXPECT_EQ(list.add_child(3, parent("self")), 3);
    EXPECT_EQ(children_at(list, 3), std::vector<std::int32_t>{3});
}

TEST(NodeList, AddChildFailsOnABadOrBusyParentAfterAppending) {
    NodeList list = abc();
    // The node is appended before the parent is checked, so the length grows even though the call
    // fails.
    EXPECT_FATAL((void)list.add_child(-1, parent("x")), "out of range");
    EXPECT_EQ(list.len(), 4u);
    EXPECT_FATAL((void)list.add_child(6, parent("y")), "out of range");
    EXPECT_EQ(list.len(), 5u);

    {
        const auto reading = list.index(1).borrow();
        // Adding a child needs a mutable borrow of parent 1, which conflicts with the shared read
        // held here.
        EXPECT_FATAL((void)list.add_child(1, parent("z")), "busy");
    }
    EXPECT_TRUE(children_at(list, 1).empty());
}

TEST(NodeList, InsertAndRemoveShiftEntriesButLeaveChildIndicesAlone) {
    NodeList list = abc();
    // The mutable guard is a temporary and is released at the end of this statement.
    list.index(0).borrow_mut()->children() = {1, 2};

    list.insert(0, parent("new root"));
    EXPECT_EQ(name_at(list, 0), "new root");
    EXPECT_EQ(name_at(list, 1), "a");
    EXPECT_EQ(name_at(list, 3), "c");
    // The old root keeps [1, 2], which now name a and b.
    EXPECT_EQ(children_at(list, 1), (std::vector<std::int32_t>{1, 2}));

    list.insert(list.len(), parent("tail"));
    EXPECT_EQ(name_at(list, 4), "tail");

    const SharedNode removed = list.remove(1);
    EXPECT_EQ(removed.borrow()->name(), "a");
    // A count of 1 shows that the list gave up its own reference.
    EXPECT_EQ(removed.use_count(), 1);
    EXPECT_EQ(list.len(), 4u);
    EXPECT_EQ(name_at(list, 1), "b");
    EXPECT_EQ(name_at(list, 3), "tail");
}

TEST(NodeList, FindReturnsTheLowestExactMatch) {
    NodeList list;
    list.add(parent("camera"));
    list.add(parent("cube"));
    list.add(parent("cube"));
    list.add(parent(""));
    // Of the two "cube" entries, the lower index 1 wins; the empty name matches only the node
    // whose name is empty.
    EXPECT_EQ(list.find("cube"), 1);
    EXPECT_EQ(list.find("camera"), 0);
    EXPECT_EQ(list.find(""), 3);
    EXPECT_EQ(list.find("cam"), std::nullopt);
    EXPECT_EQ(list.find("Cube"), std::nullopt);
    EXPECT_EQ(list.find("cube "), std::nullopt);
}

TEST(NodeList, FindReadsUnderASharedBorrow) {
    NodeList list = abc();
    {
        const auto reading = list.index(1).borrow();
        // find takes shared borrows, so an existing read on node 1 does not stop it.
        EXPECT_EQ(list.find("c"), 2);
    }
    const auto editing = list.index(1).borrow_mut();
    EXPECT_EQ(list.find("a"), 0); // stops before the busy node
    // Reaching "c" means reading node 1, which is mutably borrowed here.
    EXPECT_FATAL((void)list.find("c"), "busy");
}

TEST(NodeList, FindParentAndChildIndexTakesTheFirstParentAndFirstPosition) {
    NodeList list = abc();
    list.add(parent("d"));
    list.index(1).borrow_mut()->children() = {3, 2, 3};
    list.index(2).borrow_mut()->children() = {3};
    using Found = std::optional<std::pair<std::int32_t, std::int32_t>>;
    // Parents are scanned in index order. Node 1's children {3, 2, 3} give 3 at position 0 and 2
    // at position 1, so node 2's entry for 3 is never reached.
    EXPECT_EQ(list.find_parent_and_child_index(3), Found({1, 0}));
    EXPECT_EQ(list.find_parent_and_child_index(2), Found({1, 1}));
    EXPECT_EQ(list.find_parent_and_child_index(0), std::nullopt);

    {
        const auto reading = list.index(2).borrow();
        EXPECT_EQ(list.find_parent_and_child_index(3), Found({1, 0}));
        // Even a shared read on node 2 blocks this search, unlike find. Looking for 0 has to visit
        // node 2, whereas looking for 3 stopped at node 1.
        EXPECT_FATAL((void)list.find_parent_and_child_index(0), "busy");
    }
}

TEST(NodeList, ClearAndDestructionReleaseTheLastEntryFirst) {
    std::vector<std::string> log;
    {
        NodeList list;
        for (const char* name : {"a", "b", "c"}) {
            list.add(engine::nodes::make_shared_node<LoggedNode>(name, log));
        }
        const SharedNode kept = list.get_node(1);
        list.clear();
        EXPECT_EQ(list.len(), 0u);
        // Entries are released from the last one back; b survives because kept still holds it.
        EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
        EXPECT_EQ(kept.borrow()->name(), "b"); // another handle keeps it alive
    }
    // kept is destroyed at the end of the block, and b's destruction is logged then.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a", "b"}));

    log.clear();
    {
        NodeList list;
        for (const char* name : {"a", "b", "c"}) {
            list.add(engine::nodes::make_shared_node<LoggedNode>(name, log));
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(SharedNode, BorrowRulesFollowTheStateInTheSharedBlock) {
    const SharedNode node = parent("n");
    const SharedNode other_handle = node;
    {
        // Two shared reads through different handles coexist because the borrow state belongs to
        // the node, not to the handle.
        const auto first = node.borrow();
        const auto second = other_handle.borrow();
        EXPECT_FATAL((void)node.borrow_mut(), "busy");
    }
    {
        const auto editing = other_handle.borrow_mut();
        EXPECT_FATAL((void)node.borrow(), "busy");
        EXPECT_FATAL((void)node.borrow_mut(), "busy");
    }
    // Both borrows ended: free again, and a moved guard ends its borrow only once.
    auto editing = node.borrow_mut();
    {
        // The move transfers the borrow: it ends when moved leaves this block. Later, again
        // succeeds while the moved-from editing is still alive, which shows that the moved-from
        // guard holds nothing.
        auto moved = std::move(editing);
        moved->set_is_visible(false);
    }
    EXPECT_FALSE(node.borrow()->is_visible());
    const auto again = node.borrow_mut();
}

TEST(SharedNode, ABorrowGuardKeepsTheNodeAliveAfterItsLastHandle) {
    std::vector<std::string> log;
    // An optional handle lets the test drop the last handle while the guard lives on.
    std::optional<SharedNode> handle = engine::nodes::make_shared_node<LoggedNode>("kept", log);
    const auto guard = handle->borrow_mut();
    handle.reset();
    // The guard keeps the node alive, so nothing has been logged yet. log is declared before the
    // guard, so it still exists when the guard's destruction releases the node and writes to it.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(guard->name(), "kept");
}

} // namespace
