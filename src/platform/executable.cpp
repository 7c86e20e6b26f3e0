/*
 * Judges from a file's status and first 256 bytes whether it could be started, without running it.
 * check_runnable opens the file, rules out what is not a regular executable file, and lets the
 * leading bytes choose between check_elf and check_script. Each refusal carries its reason as the
 * error text; passing gives unit.
 */
#include "platform/executable.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/unique_fd.h"

namespace varnoke::platform {
namespace {

// The ELF machine this program itself was built for; nothing on a processor
// not listed, where only the word size and byte order are compared.
constexpr std::optional<uint16_t> native_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__i386__)
  return EM_386;
#elif defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__arm__)
  return EM_ARM;
#elif defined(__riscv)
  return EM_RISCV;
#elif defined(__powerpc64__)
  return EM_PPC64;
#elif defined(__s390x__)
  return EM_S390;
#else
  return std::nullopt;
#endif
}

constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kNativeData =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

Status check_elf(std::string_view head) {
  // The two fields read below end at byte 20: the type takes bytes 16 and 17, the machine 18 and
  // 19.
  if (head.size() < 20) return make_error("a damaged ELF file");
  if (static_cast<unsigned char>(head[EI_CLASS]) != kNativeClass ||
      static_cast<unsigned char>(head[EI_DATA]) != kNativeData) {
    return make_error("a program built for another kind of machine");
  }
  uint16_t type = 0;
  uint16_t machine = 0;
  std::memcpy(&type, head.data() + 16, 2);  // native byte order, checked above
  std::memcpy(&machine, head.data() + 18, 2);
  // Position-independent programs are marked ET_DYN, so accepting ET_EXEC alone would refuse them.
  if (type != ET_EXEC && type != ET_DYN) return make_error("an ELF file that is not a program");
  if (native_machine() && machine != *native_machine()) {
    return make_error("a program built for another kind of machine");
  }
  return unit;
}

Status check_script(std::string_view head) {
  // In "#!/bin/sh" the line end is at 9, so 7 characters from 2 on give "/bin/sh". Without a line
  // end the count is huge and substr stops at the end of head.
  std::string_view line = head.substr(2, head.find('\n') - 2);
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return make_error("a script without an interpreter");
  line.remove_prefix(start);
  const std::string interpreter(line.substr(0, line.find_first_of(" \t\r")));
  if (interpreter.front() != '/' || ::access(interpreter.c_str(), X_OK) != 0) {
    return make_error("a script whose interpreter " + interpreter + " cannot run here");
  }
  return unit;
}

}  // namespace

Status check_runnable(const std::filesystem::path& program) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
  // regular-file check then refuses.
  base::UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return make_error(base::os_error_message(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_error(base::os_error_message(errno));
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  if (::access(program.c_str(), X_OK) != 0) return make_error("not marked executable");
  std::array<char, 256> buffer{};
  auto got = base::read_up_to(fd.get(), buffer.data(), buffer.size());
  if (!got) return got.take_error();
  const std::string_view head(buffer.data(), *got);
  // The literal is split because \x would take the E as one more hex digit.
  if (head.starts_with("\x7f"
                       "ELF")) {
    return check_elf(head);
  }
  if (head.starts_with("#!")) return check_script(head);
  return make_error("neither a program nor a script");
}

}  // namespace varnoke::platform
