// system_library.h: a system library loaded when it is first needed instead of linked.
//
// A library the binary links is loaded, with everything it links in turn, before main runs,
// whether or not this run ever calls it. The libraries that only some runs use (the HTTP
// client's libcurl and its TLS, Kerberos and LDAP stack; the keyring's GLib stack) are opened
// by their sonames on first use instead, so a start pays for none of them. The calls are
// taken by name into a table of typed pointers, declared from the library's own header, so a
// call through the table is checked as a direct one would be. A library once opened stays for
// the life of the process.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace hk {

/// A library opened by soname; its calls are found by name.
class SystemLibrary {
 public:
  /// Opens the library (loaded once per process, however often asked); fails with the
  /// loader's reason ("libcurl.so.4: cannot open shared object file: ...").
  [[nodiscard]] static std::expected<SystemLibrary, std::string> open(const char* soname);

  /// Opens the library and fills a table of its calls with `fill(library, calls)` (one find()
  /// per call); fails with the loader's reason or names the first call the library lacks.
  template <class Calls, class Fill>
  [[nodiscard]] static std::expected<Calls, std::string> load(const char* soname, Fill fill) {
    auto library = open(soname);
    if (!library) return std::unexpected(library.error());
    Calls calls;
    fill(*library, calls);
    if (auto missing = library->missing(); !missing.empty()) return std::unexpected(missing);
    return calls;
  }

  /// Points `call` at the library's function `name`; false, with the name kept for
  /// missing(), when the library has no such function.
  template <class Fn>
  bool find(Fn*& call, const char* name) {
    call = reinterpret_cast<Fn*>(symbol(name));
    return call != nullptr;
  }
  /// The sentence for the first function that find() did not find, empty when none was missing.
  std::string missing() const;

 private:
  explicit SystemLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* symbol(const char* name);

  void* handle_ = nullptr;
  std::string soname_;
  std::string first_missing_;
};

}  // namespace hk
