#include "platform/xml_pull_reader.hpp"

#include "platform/fatal.hpp"

#include <expat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// Expanded names come as "namespace URI, separator, local name". A control character cannot
// occur in a URI (XML forbids it even as a character reference), nor in a local name.
constexpr XML_Char NAMESPACE_SEPARATOR = '\x01';
constexpr int FIRST_CHUNK_SIZE = 16 * 1024;
constexpr int LARGEST_CHUNK_SIZE = 1 << 30;

std::string local_name(const char* expanded) {
    const std::string_view name(expanded);
    const auto separator = name.rfind(NAMESPACE_SEPARATOR);
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

} // namespace

void XmlPullReader::ParserFree::operator()(XML_ParserStruct* parser) const {
    XML_ParserFree(parser);
}

XmlPullReader::XmlPullReader(const std::string& path)
    : file_(std::fopen(path.c_str(), "rb")), chunk_size_(FIRST_CHUNK_SIZE) {
    if (!file_) {
        const int error = errno;
        fatal("Cannot open " + path + ": " + std::strerror(error));
    }
    // The encoding is fixed: a declaration naming another one does not change how bytes read.
    parser_.reset(XML_ParserCreateNS("UTF-8", NAMESPACE_SEPARATOR));
    if (!parser_) {
        fatal("Cannot create an XML parser for " + path);
    }
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &XmlPullReader::on_start, &XmlPullReader::on_end);
    // Text and comments give no events, but finishing them is progress all the same.
    XML_SetCharacterDataHandler(parser_.get(), [](void* user_data, const XML_Char*, int) {
        static_cast<XmlPullReader*>(user_data)->progressed_ = true;
    });
    XML_SetCommentHandler(parser_.get(), [](void* user_data, const XML_Char*) {
        static_cast<XmlPullReader*>(user_data)->progressed_ = true;
    });
    // No handler for external entities is set, so none is ever fetched.
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlPullReader::~XmlPullReader() = default;

XmlEvent XmlPullReader::next() {
    while (pending_.empty() && std::holds_alternative<std::monostate>(last_)) {
        feed();
    }
    if (!pending_.empty()) {
        XmlEvent event = std::move(pending_.front());
        pending_.pop_front();
        return event;
    }
    if (const auto* error = std::get_if<XmlError>(&last_)) {
        return *error;
    }
    return XmlEndDocument{};
}

void XmlPullReader::feed() {
    XML_Parser parser = parser_.get();
    void* buffer = XML_GetBuffer(parser, chunk_size_);
    if (buffer == nullptr) {
        fail(XML_ErrorString(XML_GetErrorCode(parser)));
        return;
    }
    const std::size_t length =
        std::fread(buffer, 1, static_cast<std::size_t>(chunk_size_), file_.get());
    if (std::ferror(file_.get())) {
        const int error = errno;
        fail(std::string("Cannot read the file: ") + std::strerror(error));
        return;
    }
    const bool is_final = length < static_cast<std::size_t>(chunk_size_);
    progressed_ = false;
    const auto status = XML_ParseBuffer(parser, static_cast<int>(length), is_final);
    // The parser scans an unfinished token again from its start at every feed, which made a long
    // token cost time quadratic in its length; doubling the chunk while no token ends keeps the
    // rescans to a geometric series, so time stays linear and memory follows the longest token.
    if (progressed_ || !pending_.empty()) {
        chunk_size_ = FIRST_CHUNK_SIZE;
    } else if (chunk_size_ < LARGEST_CHUNK_SIZE) {
        chunk_size_ *= 2;
    }
    if (status == XML_STATUS_ERROR) {
        if (!std::holds_alternative<XmlError>(last_)) {
            fail(std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
                 std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ": " +
                 XML_ErrorString(XML_GetErrorCode(parser)));
        }
        return;
    }
    if (is_final) {
        last_ = XmlEndDocument{};
    }
}

void XmlPullReader::fail(std::string message) {
    last_ = XmlError{std::move(message)};
}

// Exceptions must not cross the parser's C frames: a failure stops the parser instead.
void XmlPullReader::on_start(void* user_data, const char* name, const char** attributes) {
    auto* reader = static_cast<XmlPullReader*>(user_data);
    try {
        XmlStartElement event{local_name(name), {}};
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            event.attributes.push_back({local_name(attribute[0]), attribute[1]});
        }
        reader->pending_.emplace_back(std::move(event));
    } catch (const std::exception& error) {
        reader->fail(error.what());
        XML_StopParser(reader->parser_.get(), XML_FALSE);
    }
}

void XmlPullReader::on_end(void* user_data, const char* name) {
    auto* reader = static_cast<XmlPullReader*>(user_data);
    try {
        reader->pending_.emplace_back(XmlEndElement{local_name(name)});
    } catch (const std::exception& error) {
        reader->fail(error.what());
        XML_StopParser(reader->parser_.get(), XML_FALSE);
    }
}

} // namespace platform
