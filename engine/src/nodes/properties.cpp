/*
 * Keeps each Property's typed value in a variant whose held alternative is its kind, and a
 * PropertyRegistry's properties in a vector in insertion order. Every typed get or set first
 * checks the kind through require_kind and is fatal on a mismatch, so std::get only runs on the
 * alternative it names. Key access goes through find, then lookup or index, which are fatal when
 * find returns null; the mutable overloads reuse the const search.
 */
#include "nodes/properties.hpp"

#include "platform/fatal.hpp"

#include <utility>

namespace engine::nodes {

namespace {

// Declared only, so a use with any type but these three has no definition and fails at link time.
template <typename T> Property::Kind kind_of();
template <> Property::Kind kind_of<float>() {
    return Property::Kind::Float;
}
template <> Property::Kind kind_of<std::string>() {
    return Property::Kind::String;
}
template <> Property::Kind kind_of<bool>() {
    return Property::Kind::Bool;
}

// Example: asking the string property "name" for a float gives "Property name is a string
// property, not a float property".
template <typename T> void require_kind(const Property& property) {
    if (property.kind() != kind_of<T>()) {
        platform::fatal("Property " + property.key() + " is a " +
                        std::string(kind_name(property.kind())) + " property, not a " +
                        std::string(kind_name(kind_of<T>())) + " property");
    }
}

// The label always comes first, then the further decorators in their given order; e.g. label
// "Scale X" with {Step{1}} gives [Label, Step].
std::vector<Decorator> labelled(std::string label, std::vector<Decorator> further) {
    std::vector<Decorator> decorators;
    decorators.reserve(further.size() + 1);
    decorators.emplace_back(Decorator::Label{std::move(label)});
    for (auto& decorator : further) {
        decorators.push_back(std::move(decorator));
    }
    return decorators;
}

} // namespace

Property::Property(std::string key, std::vector<Decorator> decorators, Value value)
    : key_(std::move(key)), decorators_(std::move(decorators)), value_(std::move(value)) {}

float Property::get_float() const {
    require_kind<float>(*this);
    return std::get<float>(value_);
}

// The kind check runs first, so assigning a float here keeps the float alternative and never
// changes the property's kind.
void Property::set_float(float value) {
    require_kind<float>(*this);
    value_ = value;
}

const std::string& Property::get_string() const {
    require_kind<std::string>(*this);
    return std::get<std::string>(value_);
}

void Property::set_string(std::string value) {
    require_kind<std::string>(*this);
    // Assigns into the held string instead of replacing the variant, so the alternative, and with
    // it the kind, stays as it was.
    std::get<std::string>(value_) = std::move(value);
}

bool Property::get_bool() const {
    require_kind<bool>(*this);
    return std::get<bool>(value_);
}

void Property::set_bool(bool value) {
    require_kind<bool>(*this);
    value_ = value;
}

// Reached only for a value outside the three enumerators, such as one cast from an integer.
std::string_view kind_name(Property::Kind kind) {
    switch (kind) {
    case Property::Kind::Float:
        return "float";
    case Property::Kind::String:
        return "string";
    case Property::Kind::Bool:
        return "bool";
    }
    return "unknown";
}

Property float_property(std::string key, float value, std::string label,
                        std::vector<Decorator> decorators) {
    return Property(std::move(key), labelled(std::move(label), std::move(decorators)), value);
}

Property string_property(std::string key, std::string value, std::string label,
                         std::vector<Decorator> decorators) {
    return Property(std::move(key), labelled(std::move(label), std::move(decorators)),
                    std::move(value));
}

Property bool_property(std::string key, bool value, std::string label,
                       std::vector<Decorator> decorators) {
    return Property(std::move(key), labelled(std::move(label), std::move(decorators)), value);
}

// Reserving two beyond own means the pushes below do not reallocate. "name" lands at position 0
// and "is_visible" at 1, ahead of the type's own properties; if own repeats one of these keys, key
// lookups find the fixed entry first and the repeat is reachable only by position.
PropertyRegistry::PropertyRegistry(std::string name, std::vector<Property> own) {
    properties_.reserve(own.size() + 2);
    properties_.push_back(string_property("name", std::move(name), "Node Name"));
    properties_.push_back(bool_property("is_visible", true, "Is Visible"));
    for (auto& property : own) {
        properties_.push_back(std::move(property));
    }
}

// Linear scan in insertion order; null for a missing key, which every caller turns into a fatal
// error.
const Property* PropertyRegistry::find(std::string_view key) const {
    for (const auto& property : properties_) {
        if (property.key() == key) {
            return &property;
        }
    }
    return nullptr;
}

const Property& PropertyRegistry::lookup(std::string_view key) const {
    const Property* property = find(key);
    if (property == nullptr) {
        platform::fatal("No property with key " + std::string(key));
    }
    return *property;
}

// The const search returns a reference into properties_, which this non-const registry owns, so
// dropping const here exposes no object declared const.
Property& PropertyRegistry::lookup(std::string_view key) {
    return const_cast<Property&>(std::as_const(*this).lookup(key));
}

float PropertyRegistry::get_float(std::string_view key) const {
    return lookup(key).get_float();
}

void PropertyRegistry::set_float(std::string_view key, float value) {
    lookup(key).set_float(value);
}

// Returns a copy, unlike Property::get_string, which hands back a reference.
std::string PropertyRegistry::get_string(std::string_view key) const {
    return lookup(key).get_string();
}

void PropertyRegistry::set_string(std::string_view key, std::string value) {
    lookup(key).set_string(std::move(value));
}

bool PropertyRegistry::get_bool(std::string_view key) const {
    return lookup(key).get_bool();
}

void PropertyRegistry::set_bool(std::string_view key, bool value) {
    lookup(key).set_bool(value);
}

const Property& PropertyRegistry::index(std::string_view key) const {
    const Property* property = find(key);
    if (property == nullptr) {
        platform::fatal("Property not found: " + std::string(key));
    }
    return *property;
}

Property& PropertyRegistry::index_mut(std::string_view key) {
    return const_cast<Property&>(std::as_const(*this).index(key));
}

// Positions count the two fixed entries, so a type's first own property is at 2; e.g. position 4
// in a registry of 4 is fatal with "Property position 4 out of range for a registry of 4".
const Property& PropertyRegistry::index(std::size_t position) const {
    if (position >= properties_.size()) {
        platform::fatal("Property position " + std::to_string(position) +
                        " out of range for a registry of " + std::to_string(properties_.size()));
    }
    return properties_[position];
}

Property& PropertyRegistry::index_mut(std::size_t position) {
    return const_cast<Property&>(std::as_const(*this).index(position));
}

} // namespace engine::nodes
