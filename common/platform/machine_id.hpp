#pragma once
// Hardware facts that identify a computer: the network adapter's hardware address, CPUID
// leaves and the firmware's SMBIOS structure table.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quintar::platform {

struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The processor's answer for the leaf (sub-leaf 0); all zero where CPUID does not exist.
CpuidRegisters cpuid(uint32_t leaf);

// One network adapter as the system lists it.
struct NetworkAdapter {
  std::string name;
  bool on_pci = false;            // the adapter's device sits on the PCI bus
  std::vector<uint8_t> permanent; // burnt-in address (empty when the driver gives none or zeros)
  std::vector<uint8_t> address;   // current hardware address
};

// The adapters of /sys/class/net (or the given folder) in interface-index order, loopback
// left out; the permanent address comes from ETHTOOL_GPERMADDR.
std::vector<NetworkAdapter> list_network_adapters(const std::filesystem::path &net_class = "/sys/class/net");

// The machine's adapter address: among the PCI adapters that report a permanent address,
// the smallest one (its first 6 bytes, zero-padded to 6, compared byte by byte; the earlier
// adapter wins a tie); when none does, the current address of the first adapter in the list
// that has one (at most 8 bytes). Empty when there is none.
std::vector<uint8_t> choose_adapter_address(const std::vector<NetworkAdapter> &adapters);

// The SMBIOS structure table (structures only, no entry point) from
// /sys/firmware/dmi/tables/DMI or the given file; empty when it cannot be read.
std::vector<uint8_t> read_smbios_table(const std::filesystem::path &file = "/sys/firmware/dmi/tables/DMI");

} // namespace quintar::platform
