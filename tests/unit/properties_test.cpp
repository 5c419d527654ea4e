/*
 * Checks PropertyRegistry, an ordered list of keyed, typed values. Every registry begins with name
 * and is_visible, followed by the given properties in order, and each row carries its label
 * decorator ahead of its own decorators. Values are read and written by key through kind-checked
 * getters and setters, or through the entry that index and index_mut find by key or position.
 * Lookup by key takes the first exact match; a missing key, a wrong kind or a position past the
 * end is fatal and leaves every value as it was.
 */
#include "nodes/properties.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::nodes::Decorator;
using engine::nodes::Property;
using engine::nodes::PropertyRegistry;

// Three own properties follow the two built-in ones: scale at position 2, fragment_shader at 3 and
// flip at 4.
PropertyRegistry registry_with_own_properties() {
    return PropertyRegistry(
        "camera", {engine::nodes::float_property("scale", 1.0f, "Scale",
                                                 {Decorator::Step{0.5f}, Decorator::Range{0, 25}}),
                   engine::nodes::string_property("fragment_shader", "assets/Quad.frag",
                                                  "Fragment Shader", {Decorator::FilePath{}}),
                   engine::nodes::bool_property("flip", false, "Flip")});
}

TEST(PropertyRegistry, StartsWithNameAndVisibilityAheadOfTheOwnPropertiesInOrder) {
    // Even with an empty name and no own properties, the two built-in rows are present.
    const PropertyRegistry bare("", {});
    ASSERT_EQ(bare.len(), 2u);
    EXPECT_EQ(bare.index(std::size_t{0}).name(), "name");
    EXPECT_EQ(bare.index(std::size_t{0}).value(), Property::Value(std::string()));
    EXPECT_EQ(bare.index(std::size_t{0}).decorators(),
              std::vector<Decorator>{Decorator::Label{"Node Name"}});
    EXPECT_EQ(bare.index(std::size_t{1}).name(), "is_visible");
    EXPECT_EQ(bare.index(std::size_t{1}).value(), Property::Value(true));
    EXPECT_EQ(bare.index(std::size_t{1}).decorators(),
              std::vector<Decorator>{Decorator::Label{"Is Visible"}});

    const PropertyRegistry registry = registry_with_own_properties();
    ASSERT_EQ(registry.len(), 5u);
    // The constructor's first argument becomes the value of the name row.
    EXPECT_EQ(registry.get_string("name"), "camera");
    const std::vector<std::string> keys = {"name", "is_visible", "scale", "fragment_shader",
                                           "flip"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(registry.index(i).name(), keys[i]) << "position " << i;
    }
    // The label comes first, then the row's decorators in their order.
    EXPECT_EQ(registry.index("scale").decorators(),
              (std::vector<Decorator>{Decorator::Label{"Scale"}, Decorator::Step{0.5f},
                                      Decorator::Range{0, 25}}));
    EXPECT_EQ(registry.index("fragment_shader").decorators(),
              (std::vector<Decorator>{Decorator::Label{"Fragment Shader"}, Decorator::FilePath{}}));
    EXPECT_EQ(registry.index("fragment_shader").kind(), Property::Kind::String);
    EXPECT_EQ(registry.index("flip").kind(), Property::Kind::Bool);
    EXPECT_EQ(registry.index("scale").kind(), Property::Kind::Float);
}

TEST(PropertyRegistry, SettersReplaceValuesAndDecoratorsNeverLimitThem) {
    PropertyRegistry registry = registry_with_own_properties();
    registry.set_float("scale", 30.0f); // outside its range of 0 to 25
    EXPECT_EQ(registry.get_float("scale"), 30.0f);
    registry.set_string("name", "renamed");
    EXPECT_EQ(registry.get_string("name"), "renamed");
    registry.set_bool("is_visible", false);
    EXPECT_FALSE(registry.get_bool("is_visible"));

    // The returned string is a separate value, so changing it leaves the stored one as it was.
    std::string copy = registry.get_string("fragment_shader");
    copy += "x";
    EXPECT_EQ(registry.get_string("fragment_shader"), "assets/Quad.frag");

    registry.index_mut("flip").set_bool(true);
    EXPECT_TRUE(registry.get_bool("flip"));
    // Position 2 is scale, the first own property, since the two built-in rows fill positions 0
    // and 1.
    registry.index_mut(std::size_t{2}).set_float(-1.5f);
    EXPECT_EQ(registry.get_float("scale"), -1.5f);
}

TEST(PropertyRegistry, LookupTakesTheFirstEntryWithTheKeyAndChecksItsKindOnly) {
    // Duplicate keys are accepted and both rows are kept, with the string one at position 2.
    PropertyRegistry registry("", {engine::nodes::string_property("twin", "first", "Twin"),
                                   engine::nodes::float_property("twin", 2.0f, "Twin")});
    EXPECT_EQ(registry.get_string("twin"), "first");
    EXPECT_EQ(&registry.index("twin"), &registry.index(std::size_t{2}));
    // The float entry with the same key is never reached.
    EXPECT_FATAL(registry.get_float("twin"), "not a float");
    EXPECT_FATAL(registry.set_float("twin", 1.0f), "not a float");
    EXPECT_EQ(registry.get_string("twin"), "first");
}

TEST(PropertyRegistry, WrongKeysAndKindsAreFatalAndChangeNothing) {
    PropertyRegistry registry = registry_with_own_properties();
    EXPECT_FATAL(registry.get_float("name"), "not a float");
    EXPECT_FATAL(registry.set_float("name", 1.0f), "not a float");
    EXPECT_FATAL(registry.get_string("flip"), "not a string");
    EXPECT_FATAL(registry.set_string("scale", "2"), "not a string");
    EXPECT_FATAL(registry.get_bool("scale"), "not a bool");
    EXPECT_FATAL(registry.set_bool("name", true), "not a bool");
    // The entry returned by index_mut checks its own kind when set.
    EXPECT_FATAL(registry.index_mut("flip").set_float(1.0f), "not a float");

    // Near misses by case, a trailing space, a prefix or an empty key all fail, so keys must match
    // exactly.
    for (const std::string key : {"Is_Visible", "", "is_visible ", "is_visibl", "nam"}) {
        SCOPED_TRACE(key);
        EXPECT_FATAL(registry.get_bool(key), key);
        EXPECT_FATAL(registry.set_bool(key, false), key);
    }

    // None of the failed calls above changed a stored value.
    EXPECT_EQ(registry.get_string("name"), "camera");
    EXPECT_TRUE(registry.get_bool("is_visible"));
    EXPECT_EQ(registry.get_float("scale"), 1.0f);
}

TEST(PropertyRegistry, IndexingByAMissingKeyReportsExactlyPropertyNotFound) {
    PropertyRegistry registry = registry_with_own_properties();
    for (const std::string key : {"translate_x", "", "Name", " name"}) {
        SCOPED_TRACE(key);
        // catch_fatal hands back the captured failure, so its message can be compared whole rather
        // than searched.
        const auto shared = test_support::catch_fatal([&] { (void)registry.index(key); });
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->message, "Property not found: " + key);
        const auto mutable_ = test_support::catch_fatal([&] { (void)registry.index_mut(key); });
        ASSERT_TRUE(mutable_);
        EXPECT_EQ(mutable_->message, "Property not found: " + key);
    }
}

TEST(PropertyRegistry, IndexingByAPositionAtOrPastTheLengthIsFatal) {
    PropertyRegistry registry = registry_with_own_properties();
    // With five rows, 4 is the last valid position and len() is the first invalid one.
    EXPECT_EQ(registry.index(std::size_t{4}).name(), "flip");
    EXPECT_FATAL((void)registry.index(registry.len()), "out of range");
    EXPECT_FATAL((void)registry.index_mut(registry.len()), "out of range");
    // size_t(-1) wraps to the largest position, which is rejected the same way.
    EXPECT_FATAL((void)registry.index(std::size_t(-1)), "out of range");
}

} // namespace
