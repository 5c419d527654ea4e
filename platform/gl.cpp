/*
 * Defines one global function pointer per OpenGL entry point, each starting at a stub that calls
 * fatal with the entry's name. load then replaces each pointer with the address the lookup
 * returns. When the lookup returns null, load puts the stub back, so a second load never keeps an
 * address from an earlier one.
 */
#include "platform/gl.hpp"

#include "platform/fatal.hpp"

#include <string>

namespace platform::gl {
namespace {

template <typename Function, const char* Name> struct Missing;

// Stands in for an entry point that was not found; it has the entry's own signature.
template <typename Result, typename... Arguments, const char* Name>
struct Missing<Result(APIENTRYP)(Arguments...), Name> {
    static Result APIENTRY call(Arguments...) {
        fatal(std::string("OpenGL function not loaded: ") + Name);
    }
};

// Missing takes the entry's name as a template argument, and a string literal can't be one, so
// each name gets its own constexpr array.
#define PLATFORM_GL_NAME(type, name) inline constexpr char name##_name[] = #name;
PLATFORM_GL_FUNCTIONS(PLATFORM_GL_NAME)
#undef PLATFORM_GL_NAME

} // namespace

// Until load runs, every entry is the stub.
#define PLATFORM_GL_DEFINE(type, name) type name = &Missing<type, name##_name>::call;
PLATFORM_GL_FUNCTIONS(PLATFORM_GL_DEFINE)
#undef PLATFORM_GL_DEFINE

void load(const std::function<void*(const char* name)>& lookup) {
#define PLATFORM_GL_LOAD(type, entry)                                                            \
    if (void* address = lookup(#entry)) {                                                         \
        entry = reinterpret_cast<type>(address);                                                  \
    } else {                                                                                      \
        entry = &Missing<type, entry##_name>::call;                                               \
    }
    // Expands to one if/else per entry point.
    PLATFORM_GL_FUNCTIONS(PLATFORM_GL_LOAD)
#undef PLATFORM_GL_LOAD
}

} // namespace platform::gl
