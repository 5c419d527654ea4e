#pragma once
// Reads a UTF-8 XML file as a stream of start-element, end-element and end-of-document events,
// with namespace prefixes resolved away to local names. Text, comments and processing
// instructions are skipped. The file is read in chunks that grow only while a long token is
// unfinished, so memory follows the longest token, not the file. External entities are never
// loaded.

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct XML_ParserStruct;

namespace platform {

struct XmlAttribute {
    std::string name; // local name
    std::string value;
    bool operator==(const XmlAttribute&) const = default;
};

struct XmlStartElement {
    std::string name;                     // local name
    std::vector<XmlAttribute> attributes; // in document order
    bool operator==(const XmlStartElement&) const = default;
};

struct XmlEndElement {
    std::string name; // local name
    bool operator==(const XmlEndElement&) const = default;
};

struct XmlEndDocument {
    bool operator==(const XmlEndDocument&) const = default;
};

// The document is not well-formed, or the file could not be read: "line:column: description".
struct XmlError {
    std::string message;
    bool operator==(const XmlError&) const = default;
};

using XmlEvent = std::variant<XmlStartElement, XmlEndElement, XmlEndDocument, XmlError>;

class XmlPullReader {
  public:
    // Fatal when the file cannot be opened.
    explicit XmlPullReader(const std::string& path);
    XmlPullReader(const XmlPullReader&) = delete;
    XmlPullReader& operator=(const XmlPullReader&) = delete;
    ~XmlPullReader();

    // The next event in document order. After XmlEndDocument or XmlError, the same event again.
    XmlEvent next();

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    struct ParserFree {
        void operator()(XML_ParserStruct* parser) const;
    };

    static void on_start(void* user_data, const char* name, const char** attributes);
    static void on_end(void* user_data, const char* name);
    // Feeds the parser one more chunk of the file, queuing what it reports.
    void feed();
    void fail(std::string message);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
    std::deque<XmlEvent> pending_;
    int chunk_size_;
    // Whether the last feed finished any token.
    bool progressed_ = false;
    // Set once the parser has seen the end of the file or an error; reported after `pending_`.
    std::variant<std::monostate, XmlEndDocument, XmlError> last_;
};

} // namespace platform
