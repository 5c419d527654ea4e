#pragma once
// Records every OpenGL call made through the loader while a CallLog lives, by swapping each entry
// for a wrapper that calls the real function and then logs it as text, such as
// "glDeleteBuffers(1, *7)" or "glCreateShader(35633) = 3". Integers print as numbers, a GLuint
// pointer as "*" and the value it points at (after the call, so generated names show), a C string
// in quotes and any other pointer as "ptr" or "null".

#include "platform/gl.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gl_test {
namespace call_log_detail {

inline std::vector<std::string>* active_log = nullptr;

template <typename T> std::string describe(T value) {
    if constexpr (std::is_same_v<T, const GLuint*> || std::is_same_v<T, GLuint*>) {
        return value == nullptr ? "null" : "*" + std::to_string(*value);
    } else if constexpr (std::is_same_v<T, const GLchar*>) {
        return value == nullptr ? "null" : '"' + std::string(value) + '"';
    } else if constexpr (std::is_pointer_v<T>) {
        return value == nullptr ? "null" : "ptr";
    } else {
        return std::to_string(value);
    }
}

template <auto* Slot> struct Hook;

template <typename R, typename... Args, R (**Slot)(Args...)> struct Hook<Slot> {
    static inline R (*real)(Args...) = nullptr;
    static inline const char* name = nullptr;

    static R call(Args... args) {
        if constexpr (std::is_void_v<R>) {
            real(args...);
            record(std::string(), args...);
        } else {
            R result = real(args...);
            record(" = " + describe(result), args...);
            return result;
        }
    }

    static void record(const std::string& result, Args... args) {
        if (active_log == nullptr) {
            return;
        }
        std::string entry = std::string(name) + "(";
        std::string_view separator;
        ((entry += std::string(separator) + describe(args), separator = ", "), ...);
        active_log->push_back(entry + ")" + result);
    }

    static void install(const char* gl_name) {
        name = gl_name;
        real = *Slot;
        *Slot = &call;
    }

    static void restore() { *Slot = real; }
};

} // namespace call_log_detail

class CallLog {
  public:
    CallLog() {
        call_log_detail::active_log = &calls_;
#define GL_TEST_INSTALL(type, name) call_log_detail::Hook<&platform::gl::name>::install(#name);
        PLATFORM_GL_FUNCTIONS(GL_TEST_INSTALL)
#undef GL_TEST_INSTALL
    }
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;
    ~CallLog() {
#define GL_TEST_RESTORE(type, name) call_log_detail::Hook<&platform::gl::name>::restore();
        PLATFORM_GL_FUNCTIONS(GL_TEST_RESTORE)
#undef GL_TEST_RESTORE
        call_log_detail::active_log = nullptr;
    }

    const std::vector<std::string>& calls() const {
        return calls_;
    }

    // The calls whose text starts with `prefix`, in order.
    std::vector<std::string> starting_with(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls_) {
            if (std::string_view(call).starts_with(prefix)) {
                found.push_back(call);
            }
        }
        return found;
    }

  private:
    std::vector<std::string> calls_;
};

} // namespace gl_test
