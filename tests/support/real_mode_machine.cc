#include "support/real_mode_machine.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cassert>
#include <cstdio>

namespace cmf2inc::testing {
namespace {

// The first megabyte and what segment FFFFh reaches past it.
constexpr uint32_t kMemorySize = 0x110000;
constexpr size_t kMostFaults = 40;

bool Allowed(const std::vector<AddressRange>& ranges, uint32_t address,
             int size) {
  for (const AddressRange& range : ranges) {
    if (range.Holds(address, size)) return true;
  }
  return false;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

constexpr int kRegisterIds[] = {
    UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,   UC_X86_REG_SI,
    UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_CS,   UC_X86_REG_DS,
    UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_IP, UC_X86_REG_FLAGS};

// The fields of CpuRegisters in the order of kRegisterIds.
std::array<uint16_t*, 14> Fields(CpuRegisters& r) {
  return {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp,
          &r.sp, &r.cs, &r.ds, &r.es, &r.ss, &r.ip, &r.flags};
}

}  // namespace

struct MachineHooks {
  static RealModeMachine& Of(void* self) {
    return *static_cast<RealModeMachine*>(self);
  }

  static void Memory(uc_engine*, uc_mem_type type, uint64_t address, int size,
                     int64_t, void* self) {
    RealModeMachine& machine = Of(self);
    const bool write = type == UC_MEM_WRITE;
    if (Allowed(write ? machine.writable : machine.readable,
                static_cast<uint32_t>(address), size)) {
      return;
    }
    machine.Fault(machine.Where() + ": " + (write ? "writes " : "reads ") +
                  std::to_string(size) + " bytes at linear " +
                  Hex(static_cast<uint32_t>(address), 5));
  }

  static void Code(uc_engine*, uint64_t address, uint32_t size, void* self) {
    RealModeMachine& machine = Of(self);
    if (Allowed(machine.executable, static_cast<uint32_t>(address),
                static_cast<int>(size))) {
      return;
    }
    machine.Fault(machine.Where() + ": runs outside its code, at linear " +
                  Hex(static_cast<uint32_t>(address), 5));
    machine.Stop();
  }

  static uint32_t In(uc_engine*, uint32_t port, int size, void* self) {
    RealModeMachine& machine = Of(self);
    return machine.on_in ? machine.on_in(static_cast<uint16_t>(port), size) : 0;
  }

  static void Out(uc_engine*, uint32_t port, int size, uint32_t value,
                  void* self) {
    RealModeMachine& machine = Of(self);
    if (machine.on_out) {
      machine.on_out(static_cast<uint16_t>(port), size,
                     static_cast<uint16_t>(value));
    }
  }

  static void Interrupt(uc_engine*, uint32_t number, void* self) {
    RealModeMachine& machine = Of(self);
    if (machine.on_int) {
      machine.on_int(static_cast<int>(number));
      return;
    }
    machine.Fault(machine.Where() + ": INT " + Hex(number, 2) + "h");
    machine.Stop();
  }

  static bool Invalid(uc_engine*, void* self) {
    RealModeMachine& machine = Of(self);
    machine.Fault(machine.Where() + ": an invalid instruction");
    return false;
  }
};

RealModeMachine::RealModeMachine() {
  [[maybe_unused]] uc_err error = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_);
  assert(error == UC_ERR_OK);
  error = uc_mem_map(uc_, 0, kMemorySize, UC_PROT_ALL);
  assert(error == UC_ERR_OK);
  uc_hook hook;
  uc_hook_add(uc_, &hook, UC_HOOK_INSN,
              reinterpret_cast<void*>(&MachineHooks::In), this, 1, 0,
              UC_X86_INS_IN);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN,
              reinterpret_cast<void*>(&MachineHooks::Out), this, 1, 0,
              UC_X86_INS_OUT);
  uc_hook_add(uc_, &hook, UC_HOOK_INTR,
              reinterpret_cast<void*>(&MachineHooks::Interrupt), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID,
              reinterpret_cast<void*>(&MachineHooks::Invalid), this, 1, 0);
}

RealModeMachine::~RealModeMachine() { uc_close(uc_); }

void RealModeMachine::Put(uint32_t address, std::string_view bytes) {
  assert(address + bytes.size() <= kMemorySize);
  uc_mem_write(uc_, address, bytes.data(), bytes.size());
}

void RealModeMachine::PutWord(uint32_t address, uint16_t value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF),
                         static_cast<char>(value >> 8)};
  Put(address, std::string_view(bytes, 2));
}

std::string RealModeMachine::Get(uint32_t address, size_t size) const {
  assert(address + size <= kMemorySize);
  std::string bytes(size, '\0');
  uc_mem_read(uc_, address, bytes.data(), size);
  return bytes;
}

uint16_t RealModeMachine::GetWord(uint32_t address) const {
  const std::string bytes = Get(address, 2);
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) |
                               static_cast<uint8_t>(bytes[1]) << 8);
}

CpuRegisters RealModeMachine::registers() const {
  CpuRegisters registers;
  const auto fields = Fields(registers);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint64_t value = 0;
    uc_reg_read(uc_, kRegisterIds[i], &value);
    *fields[i] = static_cast<uint16_t>(value);
  }
  return registers;
}

void RealModeMachine::set_registers(const CpuRegisters& registers) {
  CpuRegisters copy = registers;
  const auto fields = Fields(copy);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint64_t value = *fields[i];
    uc_reg_write(uc_, kRegisterIds[i], &value);
  }
}

void RealModeMachine::Interrupt(int number) {
  assert(number >= 0 && number < 256);
  CpuRegisters r = registers();
  for (uint16_t word : {r.flags, r.cs, r.ip}) {
    r.sp = static_cast<uint16_t>(r.sp - 2);
    PutWord(Linear(r.ss, r.sp), word);
  }
  r.flags &= ~(kInterruptFlag | 0x0100);
  r.ip = GetWord(static_cast<uint32_t>(number) * 4);
  r.cs = GetWord(static_cast<uint32_t>(number) * 4 + 2);
  set_registers(r);
}

bool RealModeMachine::RunUntil(uint32_t until, uint64_t limit) {
  if (!checks_installed_) {
    checks_installed_ = true;
    uc_hook hook;
    if (!readable.empty()) {
      uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ,
                  reinterpret_cast<void*>(&MachineHooks::Memory), this, 1, 0);
    }
    if (!writable.empty()) {
      uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE,
                  reinterpret_cast<void*>(&MachineHooks::Memory), this, 1, 0);
    }
    if (!executable.empty()) {
      uc_hook_add(uc_, &hook, UC_HOOK_CODE,
                  reinterpret_cast<void*>(&MachineHooks::Code), this, 1, 0);
    }
  }
  const CpuRegisters r = registers();
  const uc_err error = uc_emu_start(uc_, Linear(r.cs, r.ip), until, 0, limit);
  if (error != UC_ERR_OK) {
    Fault(Where() + ": the emulator stops: " + uc_strerror(error));
    return false;
  }
  const CpuRegisters after = registers();
  return Linear(after.cs, after.ip) == until;
}

void RealModeMachine::Stop() { uc_emu_stop(uc_); }

void RealModeMachine::Fault(const std::string& what) {
  if (faults_.size() < kMostFaults) faults_.push_back(what);
}

std::string RealModeMachine::Where() const {
  const CpuRegisters r = registers();
  return Hex(r.cs, 4) + ":" + Hex(r.ip, 4);
}

}  // namespace cmf2inc::testing
