/*
 * Checks the pull reader purely through next(): each test writes a document into a per-process
 * temporary directory, opens it by path, and compares the events it yields with an expected list.
 * The events_of helper drains a reader until the first event that is neither a start nor an end
 * tag. Every list it returns therefore ends with exactly one end-of-document or error event. The
 * tests cover which markup yields no events, how namespaced names are reduced, error messages with
 * line:column positions, terminal events that repeat, input longer than one read, entity handling,
 * and the fatal path for a file that cannot be opened.
 */
#include "platform/xml_pull_reader.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::XmlAttribute;
using platform::XmlEndDocument;
using platform::XmlEndElement;
using platform::XmlError;
using platform::XmlEvent;
using platform::XmlPullReader;
using platform::XmlStartElement;

class XmlPullReaderTest : public testing::Test {
  protected:
    // Deletes everything write() created, so no test sees another's files; remove_all does nothing
    // if no test in this fixture wrote a file.
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Creates the directory on first use; writing the same name twice replaces the earlier file.
    std::string write(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(directory_);
        const auto path = directory_ / name;
        // Binary mode passes bytes such as \xe9 and \xff through unchanged for the malformed
        // cases. The temporary stream is closed at the end of this statement, so the file is
        // complete before any reader opens the returned path.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Every event up to and including the end of the document or the first error.
    std::vector<XmlEvent> events_of(const std::string& content) {
        XmlPullReader reader(write("document.xml", content));
        std::vector<XmlEvent> events;
        // There is no iteration cap: the loop ends only when the reader yields a non-tag event, so
        // a reader that kept producing tags would hang here.
        while (true) {
            events.push_back(reader.next());
            // The terminal event is kept as the last element, which the tests read through
            // events.back().
            if (!std::holds_alternative<XmlStartElement>(events.back()) &&
                !std::holds_alternative<XmlEndElement>(events.back())) {
                return events;
            }
        }
    }

    // The process id keeps separate test processes that share TempDir() from deleting each other's
    // files.
    std::filesystem::path directory_ = std::filesystem::path(testing::TempDir()) /
                                       ("xml_pull_reader_" + std::to_string(::getpid()));
};

// The expected list shows that the declaration, comments, processing instructions, text and CDATA
// produce no events. Entity and character references in attribute values are replaced, and the tab
// inside extra becomes a space. The self-closing <empty/> yields a start and an end event, and the
// <node/> inside CDATA stays text.
TEST_F(XmlPullReaderTest, GivesTagsInDocumentOrderAndSkipsEverythingElse) {
    const std::vector<XmlEvent> expected = {
        XmlStartElement{"project", {}},
        XmlStartElement{"node", {{"type", "Switch"}, {"id", "a&b<A\"'"}, {"extra", "x y"}}},
        XmlStartElement{"property", {{"name", "name"}, {"value", ""}}},
        XmlEndElement{"property"},
        XmlEndElement{"node"},
        XmlStartElement{"empty", {}},
        XmlEndElement{"empty"},
        XmlEndElement{"project"},
        XmlEndDocument{},
    };
    EXPECT_EQ(events_of("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!-- a comment -->\n"
                        "<project>text<?target data?>\n"
                        "  <node type='Switch' id=\"a&amp;b&lt;&#x41;&quot;&apos;\" extra=\"x\ty\">"
                        "<![CDATA[<node/>]]>\n"
                        "    <property name=\"name\" value=\"\"></property><!-- <child/> -->\n"
                        "  </node>\n"
                        "  <empty/>\n"
                        "</project>\n"),
              expected);
}

// q:node reports only node, the default-namespaced Node keeps its own local name, and the xmlns
// declarations are not reported as attributes.
TEST_F(XmlPullReaderTest, ResolvesPrefixesAndDefaultNamespacesToLocalNames) {
    const std::vector<XmlEvent> expected = {
        XmlStartElement{"project", {}},
        XmlStartElement{"node", {{"type", "Cube"}, {"type", "Transform"}, {"index", "1"}}},
        XmlEndElement{"node"},
        XmlStartElement{"Node", {}},
        XmlEndElement{"Node"},
        XmlEndElement{"project"},
        XmlEndDocument{},
    };
    // Attributes with one local name in two namespaces are distinct, and both are kept in order.
    EXPECT_EQ(events_of("<project xmlns=\"urn:default\" xmlns:q=\"urn:q\" xmlns:r=\"urn:r\">"
                        "<q:node q:type=\"Cube\" r:type=\"Transform\" index=\"1\"/>"
                        "<Node/></project>"),
              expected);
}

// Each expectation is a substring of the message, so a case can pin the line:column prefix with
// the description or, where position is not the point, the description alone.
TEST_F(XmlPullReaderTest, ReportsMalformedInputWithItsPosition) {
    struct Case {
        std::string document;
        std::string position_and_description;
    };
    // The second duplicate-attribute case binds two prefixes to one URI, so p:x and q:x name the
    // same attribute despite different prefixes. The ISO-8859-1 case shows that declaring another
    // encoding does not make the \xe9 byte acceptable.
    const std::vector<Case> cases = {
        {"", "1:1: no element found"},
        {"<a>\n<b>\n</a>", "3:3: mismatched tag"},
        {"<a><q:b/></a>", "1:4: unbound prefix"},
        {"<a x=\"1\" x=\"2\"/>", "1:10: duplicate attribute"},
        {"<a xmlns:p=\"urn:p\" xmlns:q=\"urn:p\" p:x=\"1\" q:x=\"2\"/>", "duplicate attribute"},
        {"<a>caf\xe9</a>", "1:7: not well-formed (invalid token)"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>", "not well-formed"},
        {"<a v=\"\xff\"/>", "not well-formed"},
        {"<a/><b/>", "junk after document element"},
        {"<a>", "no element found"},
        {"<a>&undefined;</a>", "undefined entity"},
        {"just text", "syntax error"},
        {"<a>&#1;</a>", "reference to invalid character number"},
    };
    for (const Case& c : cases) {
        // Adds the document to any failure message, so the failing case can be told apart inside
        // the loop.
        SCOPED_TRACE(c.document);
        const auto events = events_of(c.document);
        const auto* error = std::get_if<XmlError>(&events.back());
        // ASSERT stops this test at the first case that ends without an error, before error is
        // dereferenced.
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message.find(c.position_and_description), std::string::npos)
            << error->message;
    }
}

// The </a> closes while c is open, so the first four events arrive normally before the error.
// Later calls return an equal error instead of resuming.
TEST_F(XmlPullReaderTest, DeliversTheEventsBeforeAnErrorAndThenRepeatsTheError) {
    XmlPullReader reader(write("broken.xml", "<a><b x=\"1\"/><c></a>"));
    EXPECT_EQ(reader.next(), XmlEvent(XmlStartElement{"a", {}}));
    EXPECT_EQ(reader.next(), XmlEvent(XmlStartElement{"b", {{"x", "1"}}}));
    EXPECT_EQ(reader.next(), XmlEvent(XmlEndElement{"b"}));
    EXPECT_EQ(reader.next(), XmlEvent(XmlStartElement{"c", {}}));
    const XmlEvent error = reader.next();
    ASSERT_TRUE(std::holds_alternative<XmlError>(error));
    EXPECT_EQ(reader.next(), error);
}

// End-of-document repeats: a call after it yields another end-of-document rather than an error.
TEST_F(XmlPullReaderTest, TheEndOfTheDocumentRepeats) {
    XmlPullReader reader(write("small.xml", "<a/>"));
    EXPECT_EQ(reader.next(), XmlEvent(XmlStartElement{"a", {}}));
    EXPECT_EQ(reader.next(), XmlEvent(XmlEndElement{"a"}));
    EXPECT_EQ(reader.next(), XmlEvent(XmlEndDocument{}));
    EXPECT_EQ(reader.next(), XmlEvent(XmlEndDocument{}));
}

TEST_F(XmlPullReaderTest, ReadsDocumentsLargerThanOneChunkWithoutLosingOrder) {
    // Names and values long enough that many straddle a chunk boundary.
    std::string document = "<list>";
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        document +=
            "<item index=\"" + std::to_string(i) + "\" pad=\"" + std::string(i % 50, 'x') + "\"/>";
    }
    document += "</list>";
    const auto events = events_of(document);
    // One start and one end for each of the 3000 self-closing items, plus the start and end of
    // list and the end-of-document: 2 × 3000 + 3 = 6003 events.
    ASSERT_EQ(events.size(), 2u * count + 3);
    for (int i = 0; i < count; ++i) {
        // Index 0 is the start of list, so item i's start is at 1 + 2i; attribute 0 is index and
        // attribute 1 is pad, which holds i % 50 characters (49 for i = 49).
        const auto& start = std::get<XmlStartElement>(events[1 + 2 * i]);
        ASSERT_EQ(start.attributes.at(0).value, std::to_string(i));
        ASSERT_EQ(start.attributes.at(1).value.size(), static_cast<std::size_t>(i % 50));
    }
    EXPECT_EQ(events.back(), XmlEvent(XmlEndDocument{}));
}

// Tokens many times the size of the first chunk, so that each is fed in several growing pieces.
TEST_F(XmlPullReaderTest, LongTokensKeepTheirEventsAndTheErrorPositionsAfterThem) {
    // 3 << 20 = 3,145,728 characters for each long comment, attribute value, text run and CDATA
    // section.
    const std::size_t long_size = 3 << 20;
    const std::string long_value(long_size, 'v');
    const std::vector<XmlEvent> expected = {
        XmlStartElement{"root", {}}, XmlStartElement{"a", {{"v", long_value}, {"w", "1"}}},
        XmlEndElement{"a"},          XmlStartElement{"b", {}},
        XmlEndElement{"b"},          XmlEndElement{"root"},
    };
    auto events =
        events_of("<root>\n<!--" + std::string(long_size, 'c') + "-->\n<a v=\"" + long_value +
                  "\" w=\"1\"/>" + std::string(long_size, 't') + "<![CDATA[" +
                  std::string(long_size, 'd') + "]]>\n<b/></root>\n" + "<c/>");
    const auto* error = std::get_if<XmlError>(&events.back());
    ASSERT_NE(error, nullptr);
    // An exact position after tokens this long shows that line and column counting carries across
    // every piece the reader consumes.
    EXPECT_EQ(error->message, "5:1: junk after document element");
    // The error ends the stream, so once it is removed the remaining events match an expected list
    // that has no end-of-document.
    events.pop_back();
    EXPECT_EQ(events, expected);

    const auto unclosed = events_of("<a>\n  <!--" + std::string(long_size, 'c'));
    EXPECT_EQ(unclosed.at(1), XmlEvent(XmlError{"2:3: unclosed token"}));
}

// secret.xml sits next to the document, where a relative system identifier would find it. The test
// passes as long as no leaked element appears, whether the reader reports an error or not.
TEST_F(XmlPullReaderTest, NeverLoadsExternalEntities) {
    write("secret.xml", "<leaked/>");
    const auto events = events_of("<!DOCTYPE a [<!ENTITY ext SYSTEM \"secret.xml\">]>"
                                  "<a>&ext;</a>");
    for (const auto& event : events) {
        const auto* start = std::get_if<XmlStartElement>(&event);
        EXPECT_TRUE(start == nullptr || start->name != "leaked");
    }
}

// e0 is three characters and each later entity repeats the previous one ten times, so e9 would
// expand to 3 × 10^9 characters. It is used once in an attribute value and once in content.
TEST_F(XmlPullReaderTest, StopsExponentialEntityExpansion) {
    std::string document = "<!DOCTYPE a [<!ENTITY e0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        document += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            document += "&e" + std::to_string(i - 1) + ";";
        }
        document += "\">";
    }
    document += "]><a v=\"&e9;\">&e9;</a>";
    const auto events = events_of(document);
    const auto* error = std::get_if<XmlError>(&events.back());
    ASSERT_NE(error, nullptr);
    // Only an error whose message mentions amplification passes; a reader that returned
    // end-of-document would fail the assertion above.
    EXPECT_NE(error->message.find("amplification"), std::string::npos) << error->message;
}

TEST_F(XmlPullReaderTest, AFileThatCannotBeOpenedIsFatal) {
    const std::string missing = (directory_ / "missing.xml").string();
    // The constructor itself is expected to fail fatally, with a message naming the path and the
    // system's text for a missing file.
    EXPECT_FATAL(XmlPullReader reader(missing), "Cannot open " + missing + ": No such file");
}

} // namespace
