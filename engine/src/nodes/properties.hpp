#pragma once
// A node's settings: typed, named properties with display metadata, in a registry that always
// starts with "name" and "is_visible". Nodes read their values by key every frame; the project
// reader overwrites them by key. Decorators are carried along for editors and never limit a value.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine::nodes {

struct Decorator {
    struct Label {
        std::string text;
        bool operator==(const Label&) const = default;
    };
    struct FilePath {
        bool operator==(const FilePath&) const = default;
    };
    struct Step {
        float increment;
        bool operator==(const Step&) const = default;
    };
    struct Range {
        float min;
        float max;
        bool operator==(const Range&) const = default;
    };
    using Kind = std::variant<Label, FilePath, Step, Range>;

    // Implicit, so a table row can list `{Decorator::Step{1.0f}, Decorator::Range{0.0f, 25.0f}}`.
    Decorator(Label label) : kind(std::move(label)) {}
    Decorator(FilePath file_path) : kind(file_path) {}
    Decorator(Step step) : kind(step) {}
    Decorator(Range range) : kind(range) {}

    bool operator==(const Decorator&) const = default;

    Kind kind;
};

class Property {
  public:
    enum class Kind { Float, String, Bool };
    // The alternative held is the kind; it never changes after construction.
    using Value = std::variant<float, std::string, bool>;

    Property(std::string key, std::vector<Decorator> decorators, Value value);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const std::string& key() const { return key_; }
    // A copy of the key.
    std::string name() const { return key_; }
    const std::vector<Decorator>& decorators() const { return decorators_; }
    const Value& value() const { return value_; }

    // Each is fatal when the property is of another kind.
    float get_float() const;
    void set_float(float value);
    const std::string& get_string() const;
    void set_string(std::string value);
    bool get_bool() const;
    void set_bool(bool value);

  private:
    std::string key_;
    std::vector<Decorator> decorators_;
    Value value_;
};

std::string_view kind_name(Property::Kind kind);

// One row of a node type's property table: key, default, label, then the further decorators.
Property float_property(std::string key, float value, std::string label,
                        std::vector<Decorator> decorators = {});
Property string_property(std::string key, std::string value, std::string label,
                         std::vector<Decorator> decorators = {});
Property bool_property(std::string key, bool value, std::string label,
                       std::vector<Decorator> decorators = {});

class PropertyRegistry {
  public:
    // Puts "name" (the given name) and "is_visible" (true) in front of the type's own properties.
    PropertyRegistry(std::string name, std::vector<Property> own);

    std::size_t len() const { return properties_.size(); }

    // Key lookups take the first entry whose key matches exactly; a missing key or another kind
    // is fatal, and nothing changes before the failure.
    float get_float(std::string_view key) const;
    void set_float(std::string_view key, float value);
    std::string get_string(std::string_view key) const;
    void set_string(std::string_view key, std::string value);
    bool get_bool(std::string_view key) const;
    void set_bool(std::string_view key, bool value);

    // Fatal with "Property not found: " and the key, or with a position out of range.
    Property& index_mut(std::string_view key);
    const Property& index(std::string_view key) const;
    Property& index_mut(std::size_t position);
    const Property& index(std::size_t position) const;

  private:
    const Property* find(std::string_view key) const;
    const Property& lookup(std::string_view key) const;
    Property& lookup(std::string_view key);

    std::vector<Property> properties_;
};

} // namespace engine::nodes
