/*
 * Checks that NodeFactory maps an exact type name to a constructor and that create calls that
 * constructor with the node name to return a new SharedNode. Unknown names and empty constructors
 * end fatally, and a second add under the same name replaces the first. The Tagged node reports
 * the tag its constructor was made with as its type name, so a test can see which registered
 * constructor ran.
 */
#include "nodes/default_nodes.hpp"
#include "nodes/node_factory.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::nodes::NodeFactory;
using engine::nodes::SharedNode;

// A node type whose type name is chosen per instance, to tell constructors apart.
class Tagged final : public engine::nodes::NodeBase {
  public:
    // The one "level" property defaults to 2.0, so a test can tell a fresh node from one that was
    // edited.
    Tagged(std::string name, std::string_view tag)
        : NodeBase(std::move(name), {engine::nodes::float_property("level", 2.0f, "Level")}),
          tag_(tag) {}
    std::string_view type_name() const override { return tag_; }
    void render(const engine::nodes::NodeList&, engine::Context&) override {}

  private:
    // A view of the caller's text; the tests pass only string literals, which last for the whole
    // program.
    std::string_view tag_;
};

engine::nodes::NodeConstructor tagged(std::string_view tag) {
    // The lambda keeps its own copy of the view, and each call builds a separate node.
    return [tag](std::string name) {
        return engine::nodes::make_shared_node<Tagged>(std::move(name), tag);
    };
}

TEST(NodeFactory, TheDefaultFactoryMakesAFreshParentNode) {
    const NodeFactory factory = engine::nodes::default_nodes::create_factory();
    const SharedNode node = factory.create("ParentNode", "");
    // A count of 1 shows that the factory keeps no reference to what it creates.
    EXPECT_EQ(node.use_count(), 1);
    const auto parent = node.borrow_mut(); // the borrow state starts free
    EXPECT_EQ(parent->type_name(), "ParentNode");
    EXPECT_EQ(parent->name(), "");
    EXPECT_TRUE(parent->is_visible());
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(parent->properties().len(), 2u);
}

TEST(NodeFactory, CreatePassesTheNodeNameAndMakesIndependentNodes) {
    NodeFactory factory;
    factory.add("Tagged", tagged("Tagged"));
    const SharedNode first = factory.create("Tagged", "first");
    const SharedNode second = factory.create("Tagged", "second");
    EXPECT_FALSE(first.is_same_node(second));
    first.borrow_mut()->properties().set_float("level", 9.0f);
    // The child index is stored unchecked; nothing here looks it up.
    first.borrow_mut()->children().push_back(1);
    const auto other = second.borrow();
    EXPECT_EQ(other->name(), "second");
    // Editing the first node's properties and children must not show up in the second.
    EXPECT_EQ(other->properties().get_float("level"), 2.0f);
    EXPECT_TRUE(other->children().empty());
    EXPECT_EQ(first.borrow()->name(), "first");
}

TEST(NodeFactory, OnlyTheExactRegisteredNameIsKnown) {
    const NodeFactory factory = engine::nodes::default_nodes::create_factory();
    for (const std::string& type : std::vector<std::string>{
             "parentnode", "PARENTNODE", "Parentnode", " ParentNode", "ParentNode ", "ParentNode\n",
             "Parent Node", "", "Unknown", std::string("ParentNode\0", 11)}) {
        SCOPED_TRACE(type);
        EXPECT_FATAL((void)factory.create(type, ""), "Unknown node type");
    }
}

TEST(NodeFactory, ALaterAddReplacesTheConstructorUnderTheSameName) {
    NodeFactory factory;
    factory.add("Kind", tagged("first constructor"));
    factory.add("Other", tagged("other constructor"));
    factory.add("Kind", tagged("second constructor"));
    EXPECT_EQ(factory.create("Kind", "").borrow()->type_name(), "second constructor");
    EXPECT_EQ(factory.create("Other", "").borrow()->type_name(), "other constructor");
    // Kind is listed once after being replaced. Insertion order and alphabetical order agree here,
    // so this does not settle which one type_names uses.
    EXPECT_EQ(factory.type_names(), (std::vector<std::string>{"Kind", "Other"}));
}

TEST(NodeFactory, AnEmptyConstructorIsRefused) {
    NodeFactory factory;
    EXPECT_FATAL(factory.add("Nothing", nullptr), "No constructor");
    // The refused add leaves no entry behind, so the name stays unknown.
    EXPECT_FATAL((void)factory.create("Nothing", ""), "Unknown node type");
}

} // namespace
