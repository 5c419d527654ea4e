/*
 * Checks how a NodeList renders from its root. Each node renders the children it lists by index,
 * in list order and once per listing. A hidden node returns before looking at its children, and a
 * bad index or a node reached again while it is still rendering ends the run with a fatal error.
 * The NodeRender fixture appends nodes, so each add returns the next index and the first node
 * added is the root that render_root draws. Recorder nodes append their names to the fixture's
 * log, giving a pre-order trace to compare. RenderDepth chains each container family up to the
 * depth bound and one past it, then checks that nesting is back to zero and every borrow is
 * released, even after a fatal unwind.
 */
#include "asset_manager.hpp"
#include "context.hpp"
#include "matrix.hpp"
#include "nodes/default_nodes.hpp"
#include "nodes/node_list.hpp"
#include "nodes/replicator_nodes.hpp"
#include "nodes/switch_node.hpp"
#include "nodes/transform_nodes.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::nodes::NodeList;

// Records its name when it renders, then renders its own children like a container.
class Recorder final : public engine::nodes::NodeBase {
  public:
    // Keeps a pointer to the log rather than a copy, so the log must outlive the node; the
    // fixture's log does.
    Recorder(std::string name, std::vector<std::string>& log)
        : NodeBase(std::move(name), {}), log_(&log) {}
    std::string_view type_name() const override { return "Recorder"; }
    void render(const NodeList& nodes, engine::Context& context) override {
        if (!is_visible()) {
            return;
        }
        // Logging before rendering the children makes the log a pre-order trace, with a parent's
        // name ahead of its subtree.
        log_->push_back(name());
        engine::nodes::render_children(children(), nodes, context);
    }

  private:
    std::vector<std::string>* log_;
};

class NodeRender : public testing::Test {
  protected:
    // Child indices are stored as given and resolved only when a visible parent renders, so a
    // parent may list nodes added after it.
    std::int32_t add_parent(std::vector<std::int32_t> children, bool visible = true) {
        auto node = engine::nodes::make_shared_node<engine::nodes::ParentNode>("parent");
        {
            // The mutable borrow lasts only to the end of this block, so it is released before the
            // node is moved into the list.
            const auto parent = node.borrow_mut();
            parent->children() = std::move(children);
            parent->set_is_visible(visible);
        }
        return nodes.add(std::move(node));
    }

    std::int32_t add_recorder(std::string name, std::vector<std::int32_t> children = {}) {
        auto node = engine::nodes::make_shared_node<Recorder>(std::move(name), log);
        node.borrow_mut()->children() = std::move(children);
        return nodes.add(std::move(node));
    }

    // Renders the root as the frame loop does.
    void render_root() {
        const engine::nodes::SharedNode root = nodes.root_node();
        // The root stays mutably borrowed for the whole render; reaching it again, through a cycle
        // or a lookup, is what fails as busy.
        const auto node = root.borrow_mut();
        node->render(nodes, context);
    }

    // Declared before nodes so it is destroyed after them, outliving the Recorders that point at
    // it.
    std::vector<std::string> log;
    NodeList nodes;
    engine::AssetManager assets;
    engine::Context context{assets, 0, 64, 48, 0.0, engine::Matrix::identity()};
};

TEST_F(NodeRender, ParentRendersItsChildrenInListOrderOncePerListing) {
    // Node 0 lists node 2, then 1, then 2 again; nodes 1 and 2 are the recorders added next.
    add_parent({2, 1, 2});
    add_recorder("one");
    add_recorder("two");
    render_root();
    EXPECT_EQ(log, (std::vector<std::string>{"two", "one", "two"}));
}

TEST_F(NodeRender, ANodeUnderTwoParentsRendersUnderEach) {
    add_parent({1, 2});
    add_recorder("first parent", {3});
    add_recorder("second parent", {3});
    add_recorder("shared");
    render_root();
    EXPECT_EQ(log, (std::vector<std::string>{"first parent", "shared", "second parent", "shared"}));
}

TEST_F(NodeRender, AnInvisibleNodeNeverLooksAtItsChildren) {
    add_parent({1, 2});
    add_parent({3, -1, 99}, false); // bad indices go unnoticed
    add_recorder("visible sibling");
    // Index 3 is listed only by the hidden node 1, so it never renders.
    add_recorder("hidden child");
    render_root();
    EXPECT_EQ(log, std::vector<std::string>{"visible sibling"});
}

TEST_F(NodeRender, ABadChildIndexIsFatalWhenItsVisibleParentRenders) {
    add_parent({1});
    add_recorder("ok", {2});
    for (const std::int32_t bad : {-1, 3, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(bad);
        nodes.index(0).borrow_mut()->children() = {1, bad};
        log.clear();
        EXPECT_FATAL(render_root(), "out of range");
        EXPECT_EQ(log, std::vector<std::string>{"ok"});
    }
}

TEST_F(NodeRender, ANodeAmongItsOwnDescendantsEndsTheRunAndUnwindingFreesEveryBorrow) {
    struct Case {
        std::string what;
        std::vector<std::vector<std::int32_t>> children; // per node, node 0 is the root
        std::vector<std::string> rendered_before_failing;
    };
    // Each case lists, per node, the children it renders. For the longer cycle, n0 enters n1, n2
    // and n3, then n3 lists n1, which is still borrowed, so four names are logged before the fatal
    // error.
    const std::vector<Case> cases = {
        {"lists itself", {{0}}, {"n0"}},
        {"A lists B, B lists A", {{1}, {0}}, {"n0", "n1"}},
        {"a longer cycle below the root", {{1}, {2}, {3}, {1}}, {"n0", "n1", "n2", "n3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the list so indices restart at zero and each case's first recorder is the root.
        nodes.clear();
        log.clear();
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            add_recorder("n" + std::to_string(i), c.children[i]);
        }
        EXPECT_FATAL(render_root(), "busy");
        EXPECT_EQ(log, c.rendered_before_failing);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(nodes.len()); ++i) {
            // A count of one means no handle taken during rendering survives the unwind; the fresh
            // mutable borrow on the next line confirms that no borrow of the node is still held.
            EXPECT_EQ(nodes.index(i).use_count(), 1) << i;
            (void)nodes.index(i).borrow_mut(); // free again
        }
    }
}

TEST_F(NodeRender, AChildIsExclusivelyBorrowedWhileItRenders) {
    // A child that looks its parent up by name while rendering finds it busy.
    class Looker final : public engine::nodes::NodeBase {
      public:
        Looker() : NodeBase("looker", {}) {}
        std::string_view type_name() const override { return "Looker"; }
        // Runs while the root, named parent by add_parent, is still borrowed by render_root, so
        // the lookup finds it busy.
        void render(const NodeList& nodes, engine::Context&) override {
            (void)nodes.find("parent");
        }
    };
    add_parent({1});
    nodes.add(engine::nodes::make_shared_node<Looker>());
    EXPECT_FATAL(render_root(), "busy");
}

// Every container family, each making a node whose render reaches the node at `next`.
struct Family {
    std::string name;
    std::function<engine::nodes::SharedNode(std::int32_t next)> make;
};

template <typename T> Family family(std::string name) {
    return {std::move(name), [](std::int32_t next) {
                auto node = engine::nodes::make_shared_node<T>("level");
                node.borrow_mut()->children() = {next};
                return node;
            }};
}

const std::vector<Family> FAMILIES = {
    family<engine::nodes::ParentNode>("ParentNode"),
    family<engine::nodes::Transform>("Transform"),
    family<engine::nodes::SineRotation>("SineRotation"),
    family<engine::nodes::GridReplicator>("GridReplicator"),
    family<engine::nodes::RandomReplicator>("RandomReplicator"),
    {"Switch",
     [](std::int32_t next) {
         // Every slot leads on, so whichever the time chooses continues the chain.
         auto node = engine::nodes::make_shared_node<engine::nodes::Switch>("level");
         node.borrow_mut()->children().assign(7, next);
         return node;
     }},
};

constexpr std::size_t MAX_DEPTH = engine::nodes::MAX_RENDER_DEPTH;

class RenderDepth : public NodeRender {
  protected:
    // A ParentNode root that lists the chain twice, `levels` nodes of `f` in a chain, and a
    // recorder below the last: the recorder sits `levels` + 1 below the root.
    void build_chain(const Family& f, std::size_t levels) {
        nodes.clear();
        log.clear();
        add_parent({1, 1});
        for (std::size_t i = 0; i < levels; ++i) {
            // nodes.len() before this add is the index this node receives, so adding 1 points at
            // the node appended after it. With two levels, nodes 1 and 2 point at 2 and 3, and the
            // recorder lands at 3.
            nodes.add(f.make(static_cast<std::int32_t>(nodes.len()) + 1));
        }
        add_recorder("deepest");
    }

    // A chain of ParentNodes far deeper than the bound, ending in a recorder; returns its head.
    std::int32_t add_too_deep_chain() {
        const auto head = static_cast<std::int32_t>(nodes.len());
        for (std::size_t i = 0; i < MAX_DEPTH + 10; ++i) {
            add_parent({static_cast<std::int32_t>(nodes.len()) + 1});
        }
        add_recorder("too deep");
        return head;
    }

    void expect_every_borrow_free() {
        // Nesting back at zero shows that each level undid its increase, both on success and after
        // a fatal unwind.
        EXPECT_EQ(context.nesting(), 0u);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(nodes.len()); ++i) {
            ASSERT_EQ(nodes.index(i).use_count(), 1) << i;
            (void)nodes.index(i).borrow_mut();
        }
    }
};

TEST_F(RenderDepth, EveryFamilyRendersAChainAtTheBoundAndFailsOneLevelDeeper) {
    for (const Family& f : FAMILIES) {
        SCOPED_TRACE(f.name);
        // Twice at the bound: the second pass finds the nesting back where the first began.
        build_chain(f, MAX_DEPTH - 1);
        render_root();
        EXPECT_EQ(log, (std::vector<std::string>{"deepest", "deepest"}));
        expect_every_borrow_free();

        // One more level puts the recorder one past the bound, and nothing is logged. With a bound
        // of 3, two levels put the recorder at depth 3 and it renders; three levels put it at
        // depth 4 and the run fails.
        build_chain(f, MAX_DEPTH);
        EXPECT_FATAL(render_root(), "Node tree too deep: rendering node " +
                                        std::to_string(MAX_DEPTH + 1) + " would nest more than " +
                                        std::to_string(MAX_DEPTH) +
                                        " levels of children below the root");
        EXPECT_EQ(log, std::vector<std::string>{});
        expect_every_borrow_free();
    }
}

TEST_F(RenderDepth, OnlyWhatRendersCounts) {
    const std::int32_t root = add_parent({});
    // Too deep, but reached only through an invisible node and a slot the time does not choose.
    const std::int32_t hidden = add_parent({add_too_deep_chain()}, false);
    const std::int32_t choice =
        nodes.add(engine::nodes::make_shared_node<engine::nodes::Switch>(""));
    const std::int32_t chosen = add_recorder("chosen");
    // Seven copies of a second deep chain's head; only the slot chosen for the current time is
    // replaced by the recorder.
    std::vector<std::int32_t> slots(7, add_too_deep_chain());
    slots.at(engine::nodes::switch_slot(context.time()).value()) = chosen;
    nodes.index(choice).borrow_mut()->children() = slots;
    // Breadth is not depth: the root lists both more times than the bound allows levels.
    std::vector<std::int32_t> wide;
    for (std::size_t i = 0; i < MAX_DEPTH + 1; ++i) {
        wide.push_back(hidden);
        wide.push_back(choice);
    }
    nodes.index(root).borrow_mut()->children() = wide;
    render_root();
    // One chosen render per listing of the switch, and there are MAX_DEPTH + 1 listings; each
    // hidden listing renders nothing.
    EXPECT_EQ(log, std::vector<std::string>(MAX_DEPTH + 1, "chosen"));
}

} // namespace
