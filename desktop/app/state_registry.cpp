/*
 * Releases the registered objects newest first and ends the program when a required lookup fails.
 */
#include "desktop/app/state_registry.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vozira_kelvo::app {

// A vector's own destructor promises no order, so the objects are popped from the back.
StateRegistry::~StateRegistry() {
    while (!objects_.empty()) objects_.pop_back();
}

void StateRegistry::missing_state(const char* mangled_type_name) {
    int status = 0;
    // The demangled name is allocated with malloc, hence free.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled_type_name, nullptr, nullptr, &status),
                                                          &std::free);
    std::fprintf(stderr, "state not managed for type %s\n", status == 0 ? readable.get() : mangled_type_name);
    std::abort();
}

}  // namespace vozira_kelvo::app
