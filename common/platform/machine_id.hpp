#pragma once
// Hardware facts that identify a computer: the network adapter's hardware address, CPUID
// leaves and the firmware's system and enclosure strings. Only what every user may read is
// used, so every user of a computer gets the same facts.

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

// The firmware's system (SMBIOS type 1) and enclosure (type 3) strings as the kernel publishes
// them to every user, one file each in /sys/class/dmi/id (or the given folder); a missing or
// unreadable file gives an empty string. Serial numbers and the UUID are left out: the kernel
// lets only root read them (as it does the raw table in /sys/firmware/dmi/tables).
struct DmiIdentity {
  std::string system_vendor;     // sys_vendor
  std::string product_name;      // product_name
  std::string product_version;   // product_version
  std::string product_sku;       // product_sku
  std::string chassis_type;      // chassis_type: the type number in decimal
  std::string chassis_vendor;    // chassis_vendor
  std::string chassis_version;   // chassis_version
  std::string chassis_asset_tag; // chassis_asset_tag
};
DmiIdentity read_dmi_identity(const std::filesystem::path &folder = "/sys/class/dmi/id");

} // namespace quintar::platform
