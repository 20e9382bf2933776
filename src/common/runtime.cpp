// The pieces of the C++ run-time library that the shipped programs, built without exceptions,
// still reach, replaced by pieces that end the program where the library's would throw.
//
// With the library's own, each of these brings the whole exception machinery along: the
// throw and catch routines, the personality routine and the unwinder with their tables, POSIX
// threads for the unwinder's locks, and the verbose terminate handler with its C++ name
// demangler and printf. That was about a third of the 32-bit installer's code, for throws that
// nothing catches: a throw ends these programs through std::terminate either way. Here they
// end through abort at once, as the library's terminate handler ends them.
//
// Only the shipped programs link this file; the test programs keep exceptions and the library's
// own pieces. The PE checks (`setup_pe_check` and the others, cmake/CheckPe.cmake) fail when a
// change brings the library's back (a static local with a constructor, say, brings its
// thread-safe guard, which throws).
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace {

[[noreturn]] void EndProgram() {
    std::abort();
}

}  // namespace

// std::terminate's handler, and the one std::set_terminate(nullptr) puts back.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = EndProgram;
}  // namespace __cxxabiv1

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    EndProgram();
}
}  // namespace __gnu_cxx

// What the library's templates call where they would throw (a length beyond max_size(), an
// empty std::function called, an allocation too large). All of them: one left out would bring
// the library's file of them, whose definitions then clash with these at link time.
namespace std {
void __throw_bad_exception() { EndProgram(); }
void __throw_bad_alloc() { EndProgram(); }
void __throw_bad_array_new_length() { EndProgram(); }
void __throw_bad_cast() { EndProgram(); }
void __throw_bad_typeid() { EndProgram(); }
void __throw_bad_function_call() { EndProgram(); }
void __throw_logic_error(const char*) { EndProgram(); }
void __throw_domain_error(const char*) { EndProgram(); }
void __throw_invalid_argument(const char*) { EndProgram(); }
void __throw_length_error(const char*) { EndProgram(); }
void __throw_out_of_range(const char*) { EndProgram(); }
void __throw_out_of_range_fmt(const char*, ...) { EndProgram(); }
void __throw_runtime_error(const char*) { EndProgram(); }
void __throw_range_error(const char*) { EndProgram(); }
void __throw_overflow_error(const char*) { EndProgram(); }
void __throw_underflow_error(const char*) { EndProgram(); }
}  // namespace std

// The global allocation functions, which a program may replace. Where the library's throws
// std::bad_alloc, this one ends the program; the nothrow forms answer null, as the library's do.
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    EndProgram();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

// The strings' members, compiled here without exceptions. The library carries them compiled
// with exceptions, and their catch clauses and unwinding tables need its personality routine
// and unwinder; these copies take their place at link time, and the linker keeps only the
// members the program calls.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
