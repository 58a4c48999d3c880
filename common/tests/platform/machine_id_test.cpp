#include "common/platform/machine_id.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quintar::platform;
using Bytes = std::vector<uint8_t>;

TEST(MachineId, SmallestPermanentPciAddressWins)
{
  std::vector<NetworkAdapter> adapters = {
      {"usb0", false, {0x00, 0x01, 0, 0, 0, 1}, {0x00, 0x01, 0, 0, 0, 1}},
      {"eth0", true, {0x00, 0x1A, 1, 2, 3, 4}, {0x02, 0, 0, 0, 0, 1}},
      {"eth1", true, {0x00, 0x0B, 9, 9, 9, 9}, {0x02, 0, 0, 0, 0, 2}},
      {"eth2", true, {}, {0x00, 0x00, 0, 0, 0, 3}},
  };
  EXPECT_EQ(choose_adapter_address(adapters), (Bytes{0x00, 0x0B, 9, 9, 9, 9}));
}

TEST(MachineId, ShortPermanentAddressIsZeroPadded)
{
  std::vector<NetworkAdapter> adapters = {{"eth0", true, {0xAA, 0xBB}, {}}};
  EXPECT_EQ(choose_adapter_address(adapters), (Bytes{0xAA, 0xBB, 0, 0, 0, 0}));
}

TEST(MachineId, FallsBackToFirstAdapterWithAnAddress)
{
  std::vector<NetworkAdapter> adapters = {
      {"tun0", false, {}, {}},
      {"usb0", false, {0x00, 0x01, 0, 0, 0, 1}, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"wlan0", false, {}, {0x00, 0x00, 0, 0, 0, 7}},
  };
  EXPECT_EQ(choose_adapter_address(adapters), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_TRUE(choose_adapter_address({}).empty());
  NetworkAdapter ib{"ib0", false, {}, Bytes(20, 0x5A)};
  EXPECT_EQ(choose_adapter_address({ib}).size(), 8u);
}

TEST(MachineId, ThisMachine)
{
  // Whatever this machine has, the calls work and are stable.
  const auto adapters = list_network_adapters();
  for (const auto &a : adapters)
    EXPECT_NE(a.name, "lo");
  EXPECT_EQ(choose_adapter_address(adapters), choose_adapter_address(list_network_adapters()));
  const auto id = read_dmi_identity();
  EXPECT_EQ(id.product_name, read_dmi_identity().product_name);
  EXPECT_EQ(read_dmi_identity("/nonexistent").system_vendor, "");
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(cpuid(0).eax, 0u); // the highest standard leaf
#endif
}

TEST(MachineId, DmiIdentityFromTheWorldReadableFiles)
{
  char tmpl[] = "/tmp/castkit-dmi-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  auto put = [&](const char *name, const std::string &text) { std::ofstream(dir / name) << text; };
  put("sys_vendor", "Maker Inc.\n");
  put("product_name", "Box 9000\n");
  put("product_version", "1.0\n");
  put("chassis_type", "10\n");
  put("chassis_asset_tag", "Tag 7\n");
  put("product_serial", "SECRET\n"); // root-only on a real system: never read
  const auto id = read_dmi_identity(dir);
  EXPECT_EQ(id.system_vendor, "Maker Inc.");
  EXPECT_EQ(id.product_name, "Box 9000");
  EXPECT_EQ(id.product_version, "1.0");
  EXPECT_EQ(id.product_sku, "");
  EXPECT_EQ(id.chassis_type, "10");
  EXPECT_EQ(id.chassis_vendor, "");
  EXPECT_EQ(id.chassis_asset_tag, "Tag 7");
  std::filesystem::remove_all(dir);
}
