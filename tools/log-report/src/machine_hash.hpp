#pragma once
// pcid: the MD5 of a buffer of the adapter address, three CPUID leaves and SMBIOS strings.

#include "common/platform/machine_id.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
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
// The strings in the identifier's order, without separators.
std::string smbios_text(const SmbiosInfo &info);

// Fills buffer (zeroed first) with the adapter address, CPUID leaves 0, 1 and 3 and as much
// of smbios as fits; returns the number of bytes the digest covers.
size_t build_machine_buffer(const std::vector<uint8_t> &adapter, const platform::CpuidRegisters &leaf0,
                            const platform::CpuidRegisters &leaf1, const platform::CpuidRegisters &leaf3,
                            const std::string &smbios, std::array<uint8_t, kMachineBufferSize> &buffer);

// This machine's digest.
void build_machine_hash(unsigned char out[16]);
std::string make_pcid();
// Computed on the first call, then kept.
std::string get_pcid();

} // namespace quintar::lr
