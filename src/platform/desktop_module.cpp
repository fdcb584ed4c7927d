// desktop_module.cpp: loads the desktop host's module that the binary carries.
//
// The module's bytes are copied into an anonymous memory file and loaded from there, so the
// module always comes from this very binary (an update that replaces the binary replaces it
// too) and never from a path anyone else could write. The memory file stays open for the
// life of the process: stack traces read the module's symbols through it.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/desktop_host.h"

extern "C" {
extern const unsigned char hk_desktop_module_start[];
extern const unsigned char hk_desktop_module_end[];
}

namespace hk {
namespace {

using Entry = DesktopHost* (*)(const DesktopHost::InvokeFn*);

std::expected<Entry, std::string> load_module() {
  const unsigned char* bytes = hk_desktop_module_start;
  const std::size_t size = static_cast<std::size_t>(hk_desktop_module_end - hk_desktop_module_start);
  // A system that seals memory files against running code by default lets a file asked for
  // with MFD_EXEC run; kernels that predate the flag refuse it, and need no asking.
  constexpr unsigned kMfdExec = 0x0010U;
  int fd = ::memfd_create("harborkit-gtk.so", MFD_CLOEXEC | kMfdExec);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("harborkit-gtk.so", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("no memory file could be made for them ({})", std::strerror(errno)));
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = n < 0 ? std::strerror(errno) : "nothing was written";
      ::close(fd);
      return std::unexpected(fmt::format("they could not be copied into memory ({})", why));
    }
    done += static_cast<std::size_t>(n);
  }
  std::string path = fmt::format("/proc/self/fd/{}", fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    ::close(fd);
    return std::unexpected(std::string(why ? why : "the loader gave no reason"));
  }
  void* entry = ::dlsym(handle, "harborkit_desktop_host");
  if (!entry) return std::unexpected(std::string("their module has no entry point"));
  return reinterpret_cast<Entry>(entry);
}

}  // namespace

std::expected<std::unique_ptr<DesktopHost>, std::string> make_desktop_host(DesktopHost::InvokeFn invoke) {
  // Loaded once; the module is never unloaded, as the libraries it brings cannot be.
  static const std::expected<Entry, std::string> entry = load_module();
  if (!entry) {
    return std::unexpected(fmt::format(
        "The desktop libraries (GTK and WebKitGTK) could not be loaded: {}. Starting the browser host instead.",
        entry.error()));
  }
  DesktopHost* made = (*entry)(&invoke);
  if (!made) {
    return std::unexpected(std::string("the display could not be opened; starting the browser host instead"));
  }
  return std::unique_ptr<DesktopHost>(made);
}

}  // namespace hk
