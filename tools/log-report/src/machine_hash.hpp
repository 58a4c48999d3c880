#pragma once
// pcid: the MD5 of a buffer of the adapter address, three CPUID leaves and SMBIOS strings. Every
// source is one that any user can read, so every user of a computer gets the same pcid.

#include "common/platform/machine_id.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quintar::lr {

struct SmbiosInfo {
  std::string system_manufacturer;
  std::string system_product_name;
  std::string system_version;
  std::string system_serial_number;
  std::string system_sku_number;
  std::string reserved;
  std::string chassis_kind;
  std::string chassis_manufacturer;
  std::string chassis_version;
  std::string chassis_serial_number;
  std::string chassis_asset_tag;
};

inline constexpr size_t kMachineBufferSize = 1024;

// Reads the first system (type 1) and enclosure (type 3) structures of an SMBIOS structure
// table. Never reads outside [table, table + size).
SmbiosInfo read_smbios_info(const uint8_t *table, size_t size);
// The same strings from the kernel's world-readable identity files: the serial numbers stay
// empty (only root may read them); the chassis kind comes from the chassis type number, empty
// when there is none.
SmbiosInfo read_smbios_info(const platform::DmiIdentity &identity);
// The strings in the identifier's order, without separators.
std::string smbios_text(const SmbiosInfo &info);

// Fills buffer (zeroed first) with the adapter address, CPUID leaves 0, 1 and 3 and as much
// of smbios as fits; returns the number of bytes the digest covers.
size_t build_machine_buffer(const std::vector<uint8_t> &adapter, const platform::CpuidRegisters &leaf0,
                            const platform::CpuidRegisters &leaf1, const platform::CpuidRegisters &leaf3,
                            const std::string &smbios, std::array<uint8_t, kMachineBufferSize> &buffer);

// Where the machine facts are read (tests point them at hand-built folders).
struct MachineSources {
  std::filesystem::path net_class = "/sys/class/net";
  std::filesystem::path dmi_id = "/sys/class/dmi/id";
};

// This machine's digest.
void build_machine_hash(unsigned char out[16], const MachineSources &sources = {});
std::string make_pcid(const MachineSources &sources = {});
// Computed on the first call, then kept.
std::string get_pcid();

} // namespace quintar::lr
