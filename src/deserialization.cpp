/*
 * Reads a project XML file into a node list by pulling parser events one at a time. A "node" start
 * creates a node through the factory and makes its index current, and the matching end clears it.
 * "property" and "child" starts act on the current node. For floats, parse_float strips a sign,
 * split_decimal checks the grammar and splits the digits, and decimal_value strips zeros, settles
 * out-of-range values itself and hands a compact "digits e scale" string to std::from_chars.
 */
#include "deserialization.hpp"

#include "nodes/default_nodes.hpp"
#include "platform/fatal.hpp"
#include "platform/xml_pull_reader.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <variant>
#include <vector>

namespace deserialization {

namespace {

constexpr float INFINITE = std::numeric_limits<float>::infinity();

// Exponents with this many significant digits are out of every float's reach.
constexpr std::size_t HUGE_EXPONENT_DIGITS = 18;
// Beyond these decimal positions of the leading digit the value is infinite or zero.
constexpr std::int64_t HIGHEST_POSITION = 40;
constexpr std::int64_t LOWEST_POSITION = -48;
// The most digits (counting the zeros an exponent stands for) a number may take.
constexpr std::int64_t MAX_DIGITS = 375;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Advances at past the run of digits that starts there and returns that run; when text[at] is not
// a digit the view is empty and at is unchanged.
std::string_view take_digits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

// All zeros give an empty view: "0070" becomes "70" and "000" becomes "".
std::string_view trim_leading_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

std::string_view trim_trailing_zeros(std::string_view digits) {
    const auto last = digits.find_last_not_of('0');
    return last == std::string_view::npos ? std::string_view() : digits.substr(0, last + 1);
}

// Views into the caller's text, so a Decimal is valid only while that text lives; integer and
// fraction hold digits only, and either may be empty.
struct Decimal {
    std::string_view integer;
    std::string_view fraction;
    bool exponent_negative = false;
    std::string_view exponent; // digits only; empty when there is no exponent
};

// Splits an unsigned decimal number into its parts; absent when the text is not one.
std::optional<Decimal> split_decimal(std::string_view text) {
    // The grammar is digits, then an optional '.' and digits, then an optional 'e' or 'E' with an
    // optional sign and at least one digit: "5.", ".5" and "5E-3" pass, while "e5", "1e" and "1e+"
    // fail.
    Decimal decimal;
    std::size_t at = 0;
    decimal.integer = take_digits(text, at);
    bool has_point = false;
    if (at < text.size() && text[at] == '.') {
        has_point = true;
        ++at;
        decimal.fraction = take_digits(text, at);
    }
    bool has_exponent = false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            decimal.exponent_negative = text[at] == '-';
            ++at;
        }
        decimal.exponent = take_digits(text, at);
        if (decimal.exponent.empty()) {
            return std::nullopt;
        }
        has_exponent = true;
    }
    // Nothing may follow, so spaces or a suffix such as "f" reject the text.
    if (at != text.size()) {
        return std::nullopt;
    }
    if (!has_point && decimal.integer.empty()) {
        return std::nullopt;
    }
    if (has_point && decimal.integer.empty() && decimal.fraction.empty() && !has_exponent) {
        return std::nullopt;
    }
    return decimal;
}

// The value of an unsigned decimal, or absent when it has too many digits to be read.
std::optional<float> decimal_value(const Decimal& decimal) {
    // Zero stays zero whatever the exponent; read as infinity, "0e" with a huge exponent would
    // turn a zero into an infinity.
    if (trim_leading_zeros(decimal.integer).empty() &&
        trim_trailing_zeros(decimal.fraction).empty()) {
        return 0.0f;
    }
    // Leading zeros are dropped first, so "1e0005" counts as exponent 5, not as a long one.
    const std::string_view exponent_digits = trim_leading_zeros(decimal.exponent);
    // Eighteen or more digits mean an exponent of at least 10^17, past any float; the cut also
    // keeps the int64 built below far from overflow.
    if (exponent_digits.size() >= HUGE_EXPONENT_DIGITS) {
        return decimal.exponent_negative ? 0.0f : INFINITE;
    }
    // x is the power of ten applied to the digits integer.fraction, and it is adjusted as zeros
    // move into it.
    std::int64_t x = 0;
    for (const char digit : exponent_digits) {
        x = x * 10 + (digit - '0');
    }
    if (decimal.exponent_negative) {
        x = -x;
    }

    std::string_view integer = trim_leading_zeros(decimal.integer);
    std::string_view fraction = trim_trailing_zeros(decimal.fraction);
    // Zeros next to the point move into x: "0.0025" leaves fraction "25" with x = -2, and "2500"
    // leaves integer "25" with x = 2; zeros between significant digits stay.
    if (integer.empty()) {
        const std::string_view significant = trim_leading_zeros(fraction);
        x -= static_cast<std::int64_t>(fraction.size() - significant.size());
        fraction = significant;
    } else if (fraction.empty()) {
        const std::string_view significant = trim_trailing_zeros(integer);
        x += static_cast<std::int64_t>(integer.size() - significant.size());
        integer = significant;
    }
    if (integer.empty() && fraction.empty()) {
        return 0.0f;
    }
    const auto integer_digits = static_cast<std::int64_t>(integer.size());
    const auto fraction_digits = static_cast<std::int64_t>(fraction.size());
    // position counts the digits before the point once x is applied: 2500 gives 2 + 2 = 4, and
    // 0.0025 gives 0 - 2 = -2, its leading digit three places after the point.
    const std::int64_t position = x + integer_digits;
    if (position > HIGHEST_POSITION) {
        return INFINITE;
    }
    if (position < LOWEST_POSITION) {
        return 0.0f;
    }
    // scale is the exponent for all digits written together: "12.34e5" has x = 5 and two fraction
    // digits, so scale = 3 and the text becomes "1234e3".
    const std::int64_t scale = x - fraction_digits;
    // The digit count plus the size of the scale, with 17 more when the scale is negative, is held
    // to MAX_DIGITS; longer numbers are refused instead of read.
    if (integer_digits + fraction_digits + (scale >= 0 ? scale : 17 - scale) > MAX_DIGITS) {
        return std::nullopt;
    }

    std::string normalised;
    normalised.reserve(integer.size() + fraction.size() + 8);
    normalised.append(integer).append(fraction).append("e").append(std::to_string(scale));
    float value = 0.0f;
    // std::from_chars does the rounding; the string has no sign, point or spaces, so success must
    // consume all of it.
    const auto [end, error] =
        std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond the float range on one side or the other.
        return position > 0 ? INFINITE : 0.0f;
    }
    if (error != std::errc() || end != normalised.data() + normalised.size()) {
        return std::nullopt;
    }
    return value;
}

// Returns the first attribute of that name and ignores later duplicates; the pointer refers into
// element and is valid only while element lives.
const std::string* first_attribute(const platform::XmlStartElement& element,
                                   std::string_view name) {
    for (const auto& attribute : element.attributes) {
        if (attribute.name == name) {
            return &attribute.value;
        }
    }
    return nullptr;
}

const std::string& required_attribute(const platform::XmlStartElement& element,
                                      std::string_view name) {
    const std::string* value = first_attribute(element, name);
    if (value == nullptr) {
        platform::fatal("A \"" + element.name + "\" element lacks its \"" + std::string(name) +
                        "\" attribute");
    }
    return *value;
}

std::int32_t require_current(const std::optional<std::int32_t>& current,
                             const platform::XmlStartElement& element) {
    if (!current) {
        platform::fatal("A \"" + element.name +
                        "\" element is not preceded by an open \"node\" element");
    }
    return *current;
}

[[noreturn]] void invalid_value(std::string_view what, std::string_view key,
                                std::string_view text) {
    platform::fatal("Invalid " + std::string(what) + " value for property " + std::string(key) +
                    ": \"" + std::string(text) + "\"");
}

// The property is looked up by key on the node at index current, and its present kind picks the
// conversion: floats through parse_float, bools through parse_bool, strings as written; text the
// kind cannot take is fatal.
void set_property(engine::nodes::NodeList& nodes, std::int32_t current, const std::string& key,
                  const std::string& text) {
    const auto node = nodes.index_mut(current).borrow_mut();
    engine::nodes::Property& property = node->properties().index_mut(key);
    switch (property.kind()) {
    case engine::nodes::Property::Kind::Float:
        if (const auto value = parse_float(text)) {
            property.set_float(*value);
        } else {
            invalid_value("float", key, text);
        }
        break;
    case engine::nodes::Property::Kind::String:
        property.set_string(text);
        break;
    case engine::nodes::Property::Kind::Bool:
        if (const auto value = parse_bool(text)) {
            property.set_bool(*value);
        } else {
            invalid_value("bool", key, text);
        }
        break;
    }
}

void add_child(const engine::nodes::NodeList& nodes, std::int32_t current, std::int32_t child) {
    const auto node = nodes.index(current).borrow_mut();
    node->children().push_back(child);
}

} // namespace

// One leading sign is taken and applies to every result, so "-inf" is negative infinity and "-0"
// is -0.0f; "+-1" fails because the rest is neither a decimal nor a named value.
std::optional<float> parse_float(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::optional<float> magnitude;
    if (const auto decimal = split_decimal(text)) {
        magnitude = decimal_value(*decimal);
    } else if (text == "inf") {
        magnitude = INFINITE;
    } else if (text == "NaN") {
        magnitude = std::numeric_limits<float>::quiet_NaN();
    }
    if (!magnitude) {
        return std::nullopt;
    }
    return negative ? -*magnitude : *magnitude;
}

std::optional<bool> parse_bool(std::string_view text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return std::nullopt;
}

std::optional<std::int32_t> parse_child_index(std::string_view text) {
    // from_chars takes a minus sign but no plus sign, and no sign without digits.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    // digits skips one minus sign so that the loop below can insist on digits only; "--5" fails
    // there, not inside from_chars.
    const std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    // Range is left to from_chars: "2147483648" fails as out of range, while "-2147483648" is
    // accepted.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

engine::nodes::NodeList open_project(std::string path) {
    const engine::nodes::NodeFactory factory = engine::nodes::default_nodes::create_factory();
    return open_project(std::move(path), factory);
}

engine::nodes::NodeList open_project(std::string path, const engine::nodes::NodeFactory& factory) {
    // The loop ends either at the end of the document, returning the list, or at a parser error,
    // which is fatal with the path in front of the message.
    platform::XmlPullReader reader(path);
    engine::nodes::NodeList nodes;
    std::optional<std::int32_t> current;

    while (true) {
        platform::XmlEvent event = reader.next();
        if (const auto* error = std::get_if<platform::XmlError>(&event)) {
            platform::fatal(path + ":" + error->message);
        }
        if (std::holds_alternative<platform::XmlEndDocument>(event)) {
            return nodes;
        }
        // Only the end of a "node" matters; it clears current, so a "property" after </node> and
        // before the next <node> is fatal.
        if (const auto* end = std::get_if<platform::XmlEndElement>(&event)) {
            if (end->name == "node") {
                current.reset();
            }
            continue;
        }
        const auto& element = std::get<platform::XmlStartElement>(event);
        if (element.name == "node") {
            const std::string& type = required_attribute(element, "type");
            current = nodes.add(factory.create(type, std::string()));
        } else if (element.name == "property") {
            const std::string& key = required_attribute(element, "name");
            const std::string& value = required_attribute(element, "value");
            set_property(nodes, require_current(current, element), key, value);
        } else if (element.name == "child") {
            const std::string& text = required_attribute(element, "index");
            const auto index = parse_child_index(text);
            if (!index) {
                platform::fatal("Invalid child index: \"" + text + "\"");
            }
            add_child(nodes, require_current(current, element), *index);
        }
    }
}

} // namespace deserialization
