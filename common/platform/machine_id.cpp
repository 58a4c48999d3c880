/*
 * Gathers hardware facts from sysfs, ioctl and CPUID. list_network_adapters reads each adapter
 * folder's text files, asks the driver for the burnt-in address through SIOCETHTOOL on a throwaway
 * datagram socket, and sorts the adapters by interface index; choose_adapter_address then picks
 * one address from that list. read_dmi_identity reads one line per firmware file, and cpuid
 * queries the processor directly. No state is kept between calls.
 */
#include "common/platform/machine_id.hpp"

#include "common/util/string_utils.hpp"
#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quintar::platform {

namespace {

constexpr int kLoopbackType = 772; // ARPHRD_LOOPBACK
constexpr size_t kMaxAdapterAddress = 8;
constexpr size_t kMaxHardwareAddress = 32; // MAX_ADDR_LEN of the kernel

// Only the first line is kept, without its newline; a missing file leaves the stream failed and
// gives an empty string.
std::string read_line(const std::filesystem::path &file)
{
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// "aa:bb:cc" -> bytes; empty on anything else.
std::vector<uint8_t> parse_hex_address(const std::string &text)
{
  std::vector<uint8_t> out;
  if (text.empty())
    return out;
  // Each pass takes two hex digits, then expects ':' or the end: "0a:ff" gives {0x0a, 0xff}, while
  // "0a:" and "0a:f" fail because fewer than two characters remain, and "0a-ff" fails on the
  // separator.
  for (size_t i = 0;;) {
    if (i + 2 > text.size() || hex_digit(text[i]) < 0 || hex_digit(text[i + 1]) < 0)
      return {};
    out.push_back(static_cast<uint8_t>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1])));
    i += 2;
    if (i == text.size())
      return out;
    if (text[i] != ':')
      return {};
    ++i;
  }
}

std::vector<uint8_t> permanent_address(const std::string &name)
{
  // ifr_name is zero-filled and must keep a terminating NUL, so a name of IFNAMSIZ bytes or more
  // cannot be passed.
  if (name.size() >= IFNAMSIZ)
    return {};
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {};
  // ethtool_perm_addr followed by room for the address it reports.
  alignas(ethtool_perm_addr) uint8_t buffer[sizeof(ethtool_perm_addr) + kMaxHardwareAddress] = {};
  auto *request = reinterpret_cast<ethtool_perm_addr *>(buffer);
  request->cmd = ETHTOOL_GPERMADDR;
  // size tells the driver how many address bytes fit after the header; the driver writes back the
  // length it filled in.
  request->size = kMaxHardwareAddress;
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, name.c_str(), name.size());
  ifr.ifr_data = reinterpret_cast<char *>(buffer);
  std::vector<uint8_t> out;
  if (::ioctl(fd, SIOCETHTOOL, &ifr) == 0) {
    // Clamped, so a larger reported length never reads past buffer.
    const size_t n = std::min<size_t>(request->size, kMaxHardwareAddress);
    const uint8_t *data = buffer + sizeof(ethtool_perm_addr);
    out.assign(data, data + n);
    // A driver without a burnt-in address reports zeros: that is no answer.
    if (std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }))
      out.clear();
  }
  ::close(fd);
  return out;
}

bool device_on_pci(const std::filesystem::path &adapter)
{
  std::error_code ec;
  const std::filesystem::path subsystem = std::filesystem::read_symlink(adapter / "device" / "subsystem", ec);
  // A missing device link, or a subsystem other than pci, gives false.
  return !ec && subsystem.filename() == "pci";
}

} // namespace

CpuidRegisters cpuid(uint32_t leaf)
{
  CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
  // Sub-leaf 0 goes in ECX for leaves that have sub-leaves.
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
#endif
  return r;
}

std::vector<NetworkAdapter> list_network_adapters(const std::filesystem::path &net_class)
{
  struct Entry {
    long index;
    NetworkAdapter adapter;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  // The first iteration error ends the scan; adapters already read are kept.
  for (std::filesystem::directory_iterator it(net_class, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path dir = it->path();
    // The type file is compared as decimal text.
    if (read_line(dir / "type") == std::to_string(kLoopbackType))
      continue;
    Entry e;
    e.adapter.name = dir.filename().string();
    const std::string index = read_line(dir / "ifindex");
    // A missing or unparsable ifindex sorts as index 0.
    e.index = index.empty() ? 0 : std::strtol(index.c_str(), nullptr, 10);
    e.adapter.on_pci = device_on_pci(dir);
    e.adapter.address = parse_hex_address(read_line(dir / "address"));
    const std::string len_text = read_line(dir / "addr_len");
    if (!len_text.empty()) {
      // addr_len only shortens: it trims a parsed address longer than it and leaves a shorter one
      // as is.
      const size_t len = std::strtoul(len_text.c_str(), nullptr, 10);
      if (e.adapter.address.size() > len)
        e.adapter.address.resize(len);
    }
    e.adapter.permanent = permanent_address(e.adapter.name);
    entries.push_back(std::move(e));
  }
  // Stable, so adapters with equal indexes keep directory order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry &a, const Entry &b) { return a.index < b.index; });
  std::vector<NetworkAdapter> out;
  for (Entry &e : entries)
    out.push_back(std::move(e.adapter));
  return out;
}

std::vector<uint8_t> choose_adapter_address(const std::vector<NetworkAdapter> &adapters)
{
  bool found = false;
  std::vector<uint8_t> best;
  for (const NetworkAdapter &a : adapters) {
    if (!a.on_pci || a.permanent.empty())
      continue;
    // Every candidate has 6 bytes: permanent {1,2,3,4} becomes {1,2,3,4,0,0}, and a longer address
    // is cut to its first 6.
    std::vector<uint8_t> candidate(6, 0);
    std::copy_n(a.permanent.begin(), std::min<size_t>(a.permanent.size(), 6), candidate.begin());
    // Vector < compares byte by byte; being strict, it keeps the earlier adapter on a tie.
    if (!found || candidate < best) {
      best = candidate;
      found = true;
    }
  }
  if (found)
    return best;
  // The fallback ignores on_pci: the first adapter with any current address wins, cut to
  // kMaxAdapterAddress bytes.
  for (const NetworkAdapter &a : adapters) {
    if (!a.address.empty())
      return std::vector<uint8_t>(
          a.address.begin(),
          a.address.begin() + static_cast<std::ptrdiff_t>(std::min(a.address.size(), kMaxAdapterAddress)));
  }
  return {};
}

DmiIdentity read_dmi_identity(const std::filesystem::path &folder)
{
  DmiIdentity id;
  id.system_vendor = read_line(folder / "sys_vendor");
  id.product_name = read_line(folder / "product_name");
  id.product_version = read_line(folder / "product_version");
  id.product_sku = read_line(folder / "product_sku");
  id.chassis_type = read_line(folder / "chassis_type");
  id.chassis_vendor = read_line(folder / "chassis_vendor");
  id.chassis_version = read_line(folder / "chassis_version");
  id.chassis_asset_tag = read_line(folder / "chassis_asset_tag");
  return id;
}

} // namespace quintar::platform
