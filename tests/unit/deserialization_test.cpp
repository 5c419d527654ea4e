/*
 * Checks deserialization::open_project, which reads an XML project file into a NodeList of nodes
 * built through a NodeFactory. The OpenProject fixture writes each document to a fresh numbered
 * file under a per-process temporary directory and reads it with the default node types plus
 * Probe. failure_of turns a fatal error into its message, and the directory is removed after each
 * test. The tests fix how nodes are numbered, how property values are converted by kind and how
 * child indices are stored. They also fix which elements and attributes count under namespaces and
 * letter case, and which faults are fatal with what text.
 */
#include "deserialization.hpp"

#include "nodes/default_nodes.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using engine::nodes::NodeList;

// A node type with one property of each kind.
class Probe final : public engine::nodes::NodeBase {
  public:
    // The value a "type" attribute must hold, exactly, for the factory to build a Probe.
    static constexpr std::string_view TYPE_NAME = "Probe";
    // One float, one string and one bool property, with defaults 1.0, "default" and false, so an
    // unset property shows its default. The tests also set "name" and "is_visible" on a Probe, so
    // those come from NodeBase.
    explicit Probe(std::string name)
        : NodeBase(std::move(name), {engine::nodes::float_property("amount", 1.0f, "Amount"),
                                     engine::nodes::string_property("path", "default", "Path"),
                                     engine::nodes::bool_property("flag", false, "Flag")}) {}
    std::string_view type_name() const override { return TYPE_NAME; }
    // Does nothing, since only reading is tested.
    void render(const NodeList&, engine::Context&) override {}
};

class OpenProject : public testing::Test {
  protected:
    // The built-in types, ParentNode among them, plus Probe, so one document can mix both.
    OpenProject() : factory_(engine::nodes::default_nodes::create_factory()) {
        engine::nodes::add_node_type<Probe>(factory_);
    }
    // Removes every file the test wrote, whether or not the test passed.
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string write(const std::string& content) {
        std::filesystem::create_directories(directory_);
        // files_ counts up, giving project0.demo, project1.demo and so on, so each document in a
        // test gets its own file.
        const auto path = directory_ / ("project" + std::to_string(files_++) + ".demo");
        // Binary mode writes the content byte for byte, so stray bytes and carriage returns reach
        // the parser as written. The temporary stream is closed, and so flushed, before the path
        // is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    NodeList read(const std::string& content) {
        return deserialization::open_project(write(content), factory_);
    }

    // The message of the fatal error that reading `content` ends in.
    std::string failure_of(const std::string& content) {
        // The list is discarded because only the fatal message matters. With no fatal error the
        // result is an empty string, so a search for any nonempty expected part fails.
        const auto report = test_support::catch_fatal([&] { (void)read(content); });
        return report ? report->message : "";
    }

    static const engine::nodes::PropertyRegistry& registry(const NodeList& nodes,
                                                           std::int32_t index) {
        return nodes.index(index).borrow()->properties();
    }

    static std::vector<std::int32_t> children(const NodeList& nodes, std::int32_t index) {
        return nodes.index(index).borrow()->children();
    }

    engine::nodes::NodeFactory factory_;
    // Named after the process id, so runs of the test binary side by side use separate
    // directories.
    std::filesystem::path directory_ =
        std::filesystem::path(testing::TempDir()) / ("open_project_" + std::to_string(::getpid()));
    int files_ = 0;
};

TEST_F(OpenProject, NumbersNodesByTheirStartTagsWhateverTheNesting) {
    const NodeList nodes =
        read("<demo>"
             "<node type=\"ParentNode\">"
             "  <property name=\"name\" value=\"outer\"/>"
             "  <child index=\"2\"/>"
             "  <node type=\"Probe\"><node type=\"ParentNode\"/></node>"
             "</node>"
             "<node type=\"Probe\"><property name=\"name\" value=\"last\"/></node>"
             "</demo>");
    // Nodes take indices in the order their start tags appear: the outer ParentNode is 0, the
    // Probe inside it 1, the ParentNode inside that 2 and the last Probe 3. Nesting creates no
    // child link; only a child element does, so node 0 lists 2 and node 1 lists nothing.
    ASSERT_EQ(nodes.len(), 4u);
    const std::vector<std::string_view> types = {"ParentNode", "Probe", "ParentNode", "Probe"};
    // An unset name reads as the empty string, and a node is visible unless told otherwise.
    const std::vector<std::string> names = {"outer", "", "", "last"};
    for (std::int32_t i = 0; i < 4; ++i) {
        const auto node = nodes.index(i).borrow();
        EXPECT_EQ(node->type_name(), types[i]) << i;
        EXPECT_EQ(node->name(), names[i]) << i;
        EXPECT_TRUE(node->is_visible()) << i;
    }
    EXPECT_EQ(children(nodes, 0), std::vector<std::int32_t>{2});
    EXPECT_TRUE(children(nodes, 1).empty());
}

TEST_F(OpenProject, ConvertsValuesByKindAndKeepsDefaultsOfUnsetProperties) {
    const NodeList nodes =
        read("<demo>"
             "<node type=\"Probe\">"
             "  <property name=\"amount\" value=\"1e3\"/>"
             "  <property name=\"path\" value=\"\"/>"
             "  <property name=\"flag\" value=\"true\"/>"
             "  <property name=\"is_visible\" value=\"false\"/>"
             "</node>"
             "<node type=\"Probe\">"
             "  <property name=\"amount\" value=\"-0\"/>"
             "  <property name=\"path\" value=\" a &amp; b \"/>"
             "</node>"
             "<node type=\"Probe\"><property name=\"amount\" value=\"NaN\"/></node>"
             "<node type=\"Probe\"/>"
             "</demo>");
    // Floats accept exponent form, a signed zero and NaN. Strings keep their surrounding blanks,
    // have entities decoded, and may be empty.
    ASSERT_EQ(nodes.len(), 4u);
    EXPECT_EQ(registry(nodes, 0).get_float("amount"), 1000.0f);
    EXPECT_EQ(registry(nodes, 0).get_string("path"), "");
    EXPECT_TRUE(registry(nodes, 0).get_bool("flag"));
    EXPECT_FALSE(registry(nodes, 0).get_bool("is_visible"));
    // Compares bit patterns because -0.0f == 0.0f is true. 0x80000000 is the IEEE 754 single with
    // only the sign bit set, so the minus sign must survive the reading.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(registry(nodes, 1).get_float("amount")), 0x80000000u);
    EXPECT_EQ(registry(nodes, 1).get_string("path"), " a & b ");
    EXPECT_FALSE(registry(nodes, 1).get_bool("flag"));
    EXPECT_TRUE(std::isnan(registry(nodes, 2).get_float("amount")));
    // The fourth Probe sets nothing, so its properties keep the defaults from Probe's constructor.
    EXPECT_EQ(registry(nodes, 3).get_float("amount"), 1.0f);
    EXPECT_EQ(registry(nodes, 3).get_string("path"), "default");
}

TEST_F(OpenProject, TheLaterOfTwoSettingsWins) {
    // ".5" and "5." are both valid floats. A repeated property overwrites the earlier value, both
    // for a declared property and for the name.
    const NodeList nodes = read("<demo><node type=\"Probe\">"
                                "<property name=\"amount\" value=\".5\"/>"
                                "<property name=\"name\" value=\"first\"/>"
                                "<property name=\"amount\" value=\"5.\"/>"
                                "<property name=\"name\" value=\"second\"/>"
                                "</node></demo>");
    EXPECT_EQ(registry(nodes, 0).get_float("amount"), 5.0f);
    EXPECT_EQ(registry(nodes, 0).get_string("name"), "second");
}

TEST_F(OpenProject, StoresChildIndicesUncheckedInDocumentOrder) {
    const NodeList nodes = read("<demo><node type=\"ParentNode\">"
                                "<child index=\"1\"/><child index=\"-1\"/><child index=\"0\"/>"
                                "<child index=\"99\"/><child index=\"+1\"/>"
                                "<child index=\"-2147483648\"/>"
                                "</node><node type=\"ParentNode\"/></demo>");
    // Indices are stored as written, with no check of sign or against the node count: -1 and 99
    // stay, and "+1" becomes 1. The smallest int32 is written as -2147483647 - 1 because the
    // literal 2147483648 is not an int, and negating it would be a narrowing conversion in the
    // braced list.
    EXPECT_EQ(children(nodes, 0), (std::vector<std::int32_t>{1, -1, 0, 99, 1, -2147483647 - 1}));
}

TEST_F(OpenProject, ElementsAndAttributesCountByExactLocalName) {
    const NodeList nodes =
        read("<?xml version=\"1.0\"?>\n"
             "<!-- scene -->\n"
             "<p:demo xmlns:p=\"urn:project\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">"
             "<p:node type=\"Probe\" colour=\"red\">"
             "  <p:property a:name=\"path\" b:name=\"name\" value=\"x\" unit=\"m\"/>"
             "  <Node type=\"Probe\"/><PROPERTY name=\"missing\" value=\"x\"/>"
             "  <CHILD/><Child index=\"3\"/>"
             "  <wrapper><deeper><child index=\"4\" extra=\"1\"/></deeper></wrapper>"
             "  <property name=\"flag\" value=\"false\">ignored text</property>"
             "</p:node>"
             "<node xmlns=\"urn:default\" type=\"ParentNode\"/>"
             "</p:demo>");
    // Only p:node and the last node count as nodes. Local names are compared exactly and
    // case-sensitively whatever the namespace, so Node, PROPERTY, CHILD and Child are skipped.
    // Unknown attributes such as colour, unit and extra are skipped too, and so is text content. A
    // child element counts for the open node however deeply it is wrapped.
    ASSERT_EQ(nodes.len(), 2u);
    // The first of two attributes named "name" counts.
    EXPECT_EQ(registry(nodes, 0).get_string("path"), "x");
    // b:name is the second attribute named "name" and is ignored, so the node's name keeps its
    // empty default.
    EXPECT_EQ(registry(nodes, 0).get_string("name"), "");
    EXPECT_EQ(children(nodes, 0), std::vector<std::int32_t>{4});
    EXPECT_EQ(nodes.index(1).borrow()->type_name(), "ParentNode");
}

TEST_F(OpenProject, AnEmptyRootElementGivesAnEmptyList) {
    // The root element's name is not checked; with no node inside it, the list is empty.
    EXPECT_EQ(read("<anything/>").len(), 0u);
    EXPECT_EQ(read("<?xml version=\"1.0\" encoding=\"UTF-8\"?><quillarine></quillarine>").len(),
              0u);
}

TEST_F(OpenProject, ReadsWithTheBuiltInNodeTypesByDefault) {
    // The one-argument form needs no factory from the caller and still knows ParentNode.
    const NodeList nodes = deserialization::open_project(write(
        "<demo><node type=\"ParentNode\"><property name=\"name\" value=\"root\"/></node></demo>"));
    ASSERT_EQ(nodes.len(), 1u);
    EXPECT_EQ(nodes.root_node().borrow()->name(), "root");
}

TEST_F(OpenProject, EveryStructuralFaultIsFatal) {
    struct Case {
        std::string document;
        std::string message; // a part of the fatal message
    };
    // Each document must end fatally with a message containing the given part. The first six cases
    // are rejected by the XML parsing itself; the rest by the reader's checks. Node types must
    // match exactly, with no trimming or case folding. Property and child elements need the most
    // recent node to be still open, so after a nested node closes, its parent takes them no
    // longer. Child indices must be plain integers within int32, bools only "true" or "false", and
    // floats allow no blanks or comma.
    const std::vector<Case> cases = {
        {"", "no element found"},
        {"<demo>", "no element found"},
        {"<demo><node type=\"ParentNode\"></demo>", "mismatched tag"},
        {"<demo><x:node type=\"ParentNode\"/></demo>", "unbound prefix"},
        {"<demo><node type=\"ParentNode\" type=\"Probe\"/></demo>", "duplicate attribute"},
        {"<demo>\xff</demo>", "not well-formed"},
        {"<demo><node/></demo>", "\"node\" element lacks its \"type\" attribute"},
        {"<demo><node Type=\"Probe\"/></demo>", "lacks its \"type\""},
        {"<demo><node type=\"parentnode\"/></demo>", "Unknown node type \"parentnode\""},
        {"<demo><node type=\" ParentNode\"/></demo>", "Unknown node type"},
        {"<demo><node type=\"ParentNode \"/></demo>", "Unknown node type"},
        {"<demo><node type=\"\"/></demo>", "Unknown node type"},
        {"<demo><property name=\"name\" value=\"x\"/><node type=\"Probe\"/></demo>",
         "not preceded by an open \"node\""},
        {"<demo><node type=\"Probe\"/><property name=\"name\" value=\"x\"/></demo>",
         "not preceded by an open \"node\""},
        {"<demo><node type=\"Probe\"><node type=\"Probe\"/>"
         "<property name=\"flag\" value=\"true\"/></node></demo>",
         "not preceded by an open \"node\""},
        {"<demo><node type=\"Probe\"><node type=\"Probe\"/><child index=\"0\"/></node></demo>",
         "\"child\" element is not preceded"},
        {"<demo><child index=\"0\"/></demo>", "not preceded"},
        // The attributes are checked before the current node.
        {"<demo><property value=\"x\"/></demo>", "\"property\" element lacks its \"name\""},
        {"<demo><node type=\"Probe\"><property name=\"flag\"/></node></demo>",
         "lacks its \"value\""},
        {"<demo><child/></demo>", "\"child\" element lacks its \"index\""},
        {"<demo><child index=\"x\"/></demo>", "Invalid child index: \"x\""},
        {"<demo><node type=\"Probe\"><child index=\"1.0\"/></node></demo>", "Invalid child index"},
        {"<demo><node type=\"Probe\"><child index=\"2147483648\"/></node></demo>",
         "Invalid child index"},
        {"<demo><node type=\"Probe\"><property name=\"flag\" value=\"True\"/></node></demo>",
         "Invalid bool value for property flag: \"True\""},
        {"<demo><node type=\"Probe\"><property name=\"flag\" value=\"1\"/></node></demo>",
         "Invalid bool"},
        {"<demo><node type=\"Probe\"><property name=\"amount\" value=\"1,5\"/></node></demo>",
         "Invalid float value for property amount: \"1,5\""},
        {"<demo><node type=\"Probe\"><property name=\"amount\" value=\" 1\"/></node></demo>",
         "Invalid float"},
        {"<demo><node type=\"Probe\"><property name=\"amount\" value=\"1 \"/></node></demo>",
         "Invalid float"},
        {"<demo><node type=\"Probe\"><property name=\"is_visible\" value=\"\"/></node></demo>",
         "Invalid bool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // failure_of gives an empty message when reading succeeds, so a missed failure shows up as
        // the part not being found.
        const std::string message = failure_of(c.document);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(OpenProject, AnUnknownPropertyKeyIsReportedWithExactlyItsText) {
    // The key is quoted verbatim, with no trimming, even with a trailing blank or when empty.
    // "Name" fails because keys are case-sensitive.
    for (const std::string key : {"colour", "Name", "name ", ""}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failure_of("<demo><node type=\"Probe\"><property name=\"" + key +
                             "\" value=\"1\"/></node></demo>"),
                  "Property not found: " + key);
    }
}

TEST_F(OpenProject, AFileThatCannotBeOpenedIsFatal) {
    const std::string missing = (directory_ / "missing.demo").string();
    // The path lies in the fixture's directory, which this test never creates, so opening fails.
    // The message ends with the path as given.
    EXPECT_FATAL((void)deserialization::open_project(missing), "Cannot open " + missing);
}

} // namespace
