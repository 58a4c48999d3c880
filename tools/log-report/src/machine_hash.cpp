/*
 * Derives a machine identifier. build_machine_hash lists the network adapters and picks one
 * address, reads the DMI identity files into SmbiosInfo and joins its strings with smbios_text.
 * build_machine_buffer packs these with CPUID leaves 0, 1 and 3 into a fixed 1024-byte buffer, and
 * the MD5 covers only its used part. make_pcid renders the digest as lower-case hex, and get_pcid
 * computes it once per process from the default sources. The raw-table overload instead parses
 * SMBIOS structures directly, staying inside the given bounds.
 */
#include "machine_hash.hpp"

#include "common/util/md5.hpp"
#include "common/util/string_utils.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace quintar::lr {

namespace {

// One structure of the table: [begin, begin + formatted) is the formatted area, the string
// set follows and ends at strings_end (the first of its two terminating zero bytes).
struct Structure {
  const uint8_t *begin;
  size_t formatted;
  size_t strings_end; // offset from begin
  size_t size() const { return strings_end + 2; }
  // Offsets past the structure read as 0, and string number 0 is empty, so an absent field yields
  // an empty string.
  uint8_t byte(size_t offset) const { return offset < size() ? begin[offset] : 0; }
};

// The n-th (1-based) string of the structure; empty for 0 or a number beyond its strings.
std::string string_of(const Structure &s, uint8_t n)
{
  if (n == 0)
    return {};
  // Strings start right after the formatted area and are separated by single NUL bytes.
  size_t pos = s.formatted;
  for (uint8_t i = 1;; ++i) {
    if (pos > s.strings_end)
      return {};
    size_t end = pos;
    while (end <= s.strings_end && s.begin[end] != 0)
      ++end;
    if (i == n)
      return std::string(reinterpret_cast<const char *>(s.begin + pos), end - pos);
    // The string just read was the last one, so a larger n has none.
    if (end >= s.strings_end)
      return {};
    pos = end + 1;
  }
}

// "NoteBook" for the laptop-like chassis types 10 (notebook) and 14 (sub notebook).
std::string chassis_kind(unsigned type)
{
  // Any other number, including 0 for a type that does not parse, gives "Desktop".
  return (type == 10 || type == 14) ? "NoteBook" : "Desktop";
}

// Little-endian byte order makes the buffer, and so the digest, the same on any host.
void put_le32(uint8_t *out, uint32_t v)
{
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

SmbiosInfo read_smbios_info(const uint8_t *table, size_t size)
{
  SmbiosInfo info;
  bool have_system = false;
  bool have_chassis = false;
  size_t pos = 0;
  // Stops once both structures are found, when the table ends, or for a null table.
  while (table && pos + 1 < size && !(have_system && have_chassis)) {
    const uint8_t type = table[pos];
    // Byte 1 of each structure header is the formatted length, counted from the structure's start.
    const size_t formatted = table[pos + 1];
    if (pos + formatted >= size)
      break;
    size_t end = pos + formatted;
    // Looks for the double zero that ends the string set.
    while (end + 1 < size && !(table[end] == 0 && table[end + 1] == 0))
      ++end;
    if (end + 1 >= size)
      break; // the string set has no end inside the table
    const Structure s{table + pos, formatted, end - pos};

    // Later type-1 structures are ignored once one has been seen, even when that one was too short
    // to use.
    if (type == 1 && !have_system) {
      have_system = true;
      // At least 27 bytes, strings included, so that offset 25, the SKU string number, can exist.
      if (s.size() >= 27) {
        info.system_manufacturer = string_of(s, s.byte(4));
        info.system_product_name = string_of(s, s.byte(5));
        info.system_version = string_of(s, s.byte(6));
        info.system_serial_number = string_of(s, s.byte(7));
        info.system_sku_number = string_of(s, s.byte(25));
      }
    } else if (type == 3 && !have_chassis) {
      have_chassis = true;
      // The chassis type number is at offset 5, so the formatted area must go beyond it.
      if (formatted > 5) {
        info.chassis_kind = chassis_kind(s.byte(5));
      }
      if (s.size() > 8) {
        const uint8_t asset_number = s.byte(8);
        auto take = [&](uint8_t n) {
          std::string text = string_of(s, n);
          if (n == asset_number) {
            std::printf("m_cAssetTagNumber:%d\n", n);
            for (unsigned char c : text)
              std::printf("%d ", c);
          }
          return text;
        };
        info.chassis_manufacturer = take(s.byte(4));
        info.chassis_version = take(s.byte(6));
        info.chassis_serial_number = take(s.byte(7));
        info.chassis_asset_tag = take(asset_number);
      }
    }
    // The next structure starts right after the double zero.
    pos += s.size();
  }
  return info;
}

SmbiosInfo read_smbios_info(const platform::DmiIdentity &id)
{
  SmbiosInfo info;
  info.system_manufacturer = id.system_vendor;
  info.system_product_name = id.product_name;
  info.system_version = id.product_version;
  info.system_sku_number = id.product_sku;
  if (!id.chassis_type.empty()) {
    unsigned type = 0;
    const auto [end, ec] =
        std::from_chars(id.chassis_type.data(), id.chassis_type.data() + id.chassis_type.size(), type);
    // A chassis type that does not parse counts as 0 and gives "Desktop"; "10" gives "NoteBook".
    info.chassis_kind = chassis_kind(ec == std::errc() ? type : 0);
  }
  info.chassis_manufacturer = id.chassis_vendor;
  info.chassis_version = id.chassis_version;
  info.chassis_asset_tag = id.chassis_asset_tag;
  return info;
}

std::string smbios_text(const SmbiosInfo &i)
{
  // The order is part of the identifier: any change of order changes the digest and so the pcid.
  return i.chassis_asset_tag + i.chassis_manufacturer + i.chassis_serial_number + i.chassis_kind +
         i.chassis_version + i.reserved + i.system_manufacturer + i.system_product_name +
         i.system_serial_number + i.system_sku_number + i.system_version;
}

size_t build_machine_buffer(const std::vector<uint8_t> &adapter, const platform::CpuidRegisters &leaf0,
                            const platform::CpuidRegisters &leaf1, const platform::CpuidRegisters &leaf3,
                            const std::string &smbios, std::array<uint8_t, kMachineBufferSize> &buffer)
{
  buffer.fill(0);
  // The address is capped at 980 bytes so the 44 CPUID bytes always fit.
  const size_t l = std::min<size_t>(adapter.size(), kMachineBufferSize - 44);
  std::copy_n(adapter.begin(), l, buffer.begin());
  uint8_t *p = buffer.data() + l;
  // Eleven registers of 4 bytes make the 44 bytes; leaf 1's ebx is not included.
  put_le32(p + 0, leaf0.eax);
  put_le32(p + 4, leaf0.ebx);
  put_le32(p + 8, leaf0.ecx);
  put_le32(p + 12, leaf0.edx);
  put_le32(p + 16, leaf1.eax);
  put_le32(p + 20, leaf1.ecx);
  put_le32(p + 24, leaf1.edx);
  put_le32(p + 28, leaf3.eax);
  put_le32(p + 32, leaf3.ebx);
  put_le32(p + 36, leaf3.ecx);
  put_le32(p + 40, leaf3.edx);
  const size_t used = l + 44;
  // The SMBIOS text is cut to the space left; a 6-byte address uses 50 bytes and leaves 974.
  const size_t text = std::min(smbios.size(), kMachineBufferSize - used);
  std::memcpy(buffer.data() + used, smbios.data(), text);
  // The zero tail is not counted, so the digest does not cover it.
  return used + text;
}

void build_machine_hash(unsigned char out[16], const MachineSources &sources)
{
  const std::vector<uint8_t> adapter =
      platform::choose_adapter_address(platform::list_network_adapters(sources.net_class));
  const std::string smbios = smbios_text(read_smbios_info(platform::read_dmi_identity(sources.dmi_id)));
  std::array<uint8_t, kMachineBufferSize> buffer;
  const size_t used = build_machine_buffer(adapter, platform::cpuid(0), platform::cpuid(1),
                                           platform::cpuid(3), smbios, buffer);
  MD5 md5(reinterpret_cast<const char *>(buffer.data()), used);
  std::memcpy(out, md5.digest(), 16);
}

std::string make_pcid(const MachineSources &sources)
{
  unsigned char digest[16];
  build_machine_hash(digest, sources);
  // 16 digest bytes become 32 lower-case hex characters.
  return quintar::hex_lower(digest, sizeof digest);
}

std::string get_pcid()
{
  // A function-local static, initialised once even with concurrent first calls.
  static const std::string pcid = make_pcid();
  return pcid;
}

} // namespace quintar::lr
