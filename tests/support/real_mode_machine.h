#ifndef CMF2INC_TESTS_SUPPORT_REAL_MODE_MACHINE_H_
#define CMF2INC_TESTS_SUPPORT_REAL_MODE_MACHINE_H_

// An 8086 in real mode on the Unicorn emulator, for the tests of the DOS
// player routine and its example program: the first megabyte of memory
// (and the 64 KiB past it that segment FFFFh reaches), handlers for the
// ports and for INT instructions, and a record of every memory access and
// every instruction outside the ranges a test allows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct uc_struct;

namespace cmf2inc::testing {

inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr uint16_t kZeroFlag = 0x0040;
inline constexpr uint16_t kInterruptFlag = 0x0200;
inline constexpr uint16_t kDirectionFlag = 0x0400;

struct CpuRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
  uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0;
  uint16_t flags = 0x0002;  // bit 1 is always set
};

constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return segment * 16u + offset;
}

// Linear addresses [begin, end).
struct AddressRange {
  uint32_t begin = 0;
  uint32_t end = 0;

  bool Holds(uint32_t address, int size) const {
    return address >= begin && address + size <= end;
  }
};

class RealModeMachine {
 public:
  RealModeMachine();
  ~RealModeMachine();
  RealModeMachine(const RealModeMachine&) = delete;
  RealModeMachine& operator=(const RealModeMachine&) = delete;

  // Memory as the test sees it: no access check, no record.
  void Put(uint32_t address, std::string_view bytes);
  void PutWord(uint32_t address, uint16_t value);
  std::string Get(uint32_t address, size_t size) const;
  uint16_t GetWord(uint32_t address) const;

  CpuRegisters registers() const;
  void set_registers(const CpuRegisters& registers);

  // Where the program may read, write and run; any access or instruction
  // elsewhere is a fault. An empty list allows everything. The lists are
  // taken at the first run, and a list that is empty then is not checked
  // at all: Unicorn 2.0.1 loses IP on a RETF while memory reads are hooked
  // (CS and SP are taken from the stack, IP is not), so a program that
  // returns far must run without read checks.
  std::vector<AddressRange> readable;
  std::vector<AddressRange> writable;
  std::vector<AddressRange> executable;

  // IN and OUT, of `size` bytes. Without a handler, IN reads 0 and OUT
  // does nothing.
  std::function<uint16_t(uint16_t port, int size)> on_in;
  std::function<void(uint16_t port, int size, uint16_t value)> on_out;
  // An INT instruction, with CS:IP past it: the handler does what the
  // interrupt's service would do. Without one, any INT is a fault.
  std::function<void(int number)> on_int;

  // Takes interrupt `number` as the CPU takes a hardware interrupt: pushes
  // FLAGS, CS and IP, clears IF and TF, and goes to the vector's handler.
  void Interrupt(int number);

  // Runs from CS:IP until CS:IP is `until` (a linear address); true when it
  // got there. It also stops at a fault of the CPU, after `limit`
  // instructions, or when a handler calls Stop().
  bool RunUntil(uint32_t until, uint64_t limit);
  void Stop();

  // What went wrong, one line each (the first few dozen).
  const std::vector<std::string>& faults() const { return faults_; }
  void Fault(const std::string& what);

 private:
  friend struct MachineHooks;  // Unicorn's callbacks

  std::string Where() const;  // CS:IP of the instruction that runs

  uc_struct* uc_ = nullptr;
  bool checks_installed_ = false;
  std::vector<std::string> faults_;
};

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_REAL_MODE_MACHINE_H_
