/*
 * Tests the machine identifier. It covers read_smbios_info on hand-built SMBIOS tables,
 * smbios_text joining the fields, the layout of the buffer that gets hashed, and make_pcid over a
 * hand-built /sys tree. Tables are copied into exactly sized heap blocks so any read past the end
 * is caught, and every prefix of one table is parsed. The /sys case checks that root-only files
 * leave the identifier unchanged while the readable identity files do change it.
 */
#include "machine_hash.hpp"

#include "common/util/string_utils.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace quintar::lr;
using quintar::platform::CpuidRegisters;
using Bytes = std::vector<uint8_t>;

namespace {

void append(Bytes &out, std::initializer_list<uint8_t> bytes)
{
  out.insert(out.end(), bytes);
}

// Writes each string with its NUL and closes the set with one more; {"A", "B"} gives five bytes,
// A\0B\0\0.
void append_strings(Bytes &out, std::initializer_list<const char *> strings)
{
  for (const char *s : strings) {
    out.insert(out.end(), s, s + std::strlen(s));
    out.push_back(0);
  }
  // An empty set is two zeros: this one plus the closing one below.
  if (strings.size() == 0)
    out.push_back(0);
  out.push_back(0);
}

// A type-1 structure of 27 formatted bytes: strings 1..5 are manufacturer, product, version,
// serial, SKU.
void system_structure(Bytes &t)
{
  // Bytes 2 and 3, the handle, stay zero; bytes 4 to 7 and 25 hold the string numbers.
  Bytes f(27, 0);
  f[0] = 1;
  f[1] = 27;
  f[4] = 1;
  f[5] = 2;
  f[6] = 3;
  f[7] = 4;
  f[25] = 5;
  t.insert(t.end(), f.begin(), f.end());
  append_strings(t, {"Maker", "Model X", "v1.2", "SN-1", "SKU9"});
}

// A type-3 structure: manufacturer 1, chassis type, version 2, serial 3, asset tag 4.
void chassis_structure(Bytes &t, uint8_t chassis_type)
{
  // Length 9 covers the type, the length, the handle bytes 00 03 and five fields, so the strings
  // follow at once.
  append(t, {3, 9, 0x00, 0x03, 1, chassis_type, 2, 3, 4});
  append_strings(t, {"CaseCo", "C1", "CSN", "Tag7"});
}

std::string md5_hex_of(const uint8_t *data, size_t n)
{
  unsigned char out[16];
  unsigned int len = 0;
  // One-shot MD5; len comes back as 16.
  EVP_Digest(data, n, out, &len, EVP_md5(), nullptr);
  return quintar::hex_lower(out, len);
}

// The table in a heap block of exactly its size, so AddressSanitizer sees any read past it.
SmbiosInfo read_exact(const Bytes &table)
{
  auto copy = std::make_unique<uint8_t[]>(table.size());
  // memcpy is skipped for an empty table, whose data() may be null.
  if (!table.empty())
    std::memcpy(copy.get(), table.data(), table.size());
  return read_smbios_info(copy.get(), table.size());
}

} // namespace

TEST(MachineHash, ReadsSystemAndChassis)
{
  struct Case {
    uint8_t type;
    const char *kind;
  } cases[] = {{9, "Desktop"}, {10, "NoteBook"}, {14, "NoteBook"}, {0x8A, "Desktop"}, {3, "Desktop"}};
  for (const Case &c : cases) {
    Bytes t;
    // A minimal 4-byte type-0 structure with one string, which the walk must step over to reach
    // type 1.
    append(t, {0, 4, 0, 0}); // a BIOS structure first, skipped
    append_strings(t, {"bios"});
    system_structure(t);
    chassis_structure(t, c.type);
    // Type 127 ends the table; its four formatted bytes are followed by the two zeros of an empty
    // string set.
    append(t, {127, 4, 0, 0, 0, 0}); // end of table
    testing::internal::CaptureStdout();
    const SmbiosInfo info = read_exact(t);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.system_manufacturer, "Maker");
    EXPECT_EQ(info.system_product_name, "Model X");
    EXPECT_EQ(info.system_version, "v1.2");
    EXPECT_EQ(info.system_serial_number, "SN-1");
    EXPECT_EQ(info.system_sku_number, "SKU9");
    EXPECT_EQ(info.chassis_kind, c.kind) << int(c.type);
    EXPECT_EQ(info.chassis_manufacturer, "CaseCo");
    EXPECT_EQ(info.chassis_version, "C1");
    EXPECT_EQ(info.chassis_serial_number, "CSN");
    EXPECT_EQ(info.chassis_asset_tag, "Tag7");
    // Fields are joined with nothing between them, chassis first: asset tag, manufacturer, serial,
    // kind and version, then system manufacturer, product, serial, SKU and version.
    EXPECT_EQ(smbios_text(info), std::string("Tag7CaseCoCSN") + c.kind + "C1MakerModel XSN-1SKU9v1.2");
    // read_smbios_info also prints the asset tag's string number, then each of its bytes in
    // decimal followed by a blank.
    EXPECT_EQ(printed, "m_cAssetTagNumber:4\n84 97 103 55 ");
  }
}

TEST(MachineHash, OnlyTheFirstStructuresCount)
{
  Bytes t;
  // The first chassis (10) sets the kind, and the second is ignored. A system structure after both
  // is still read, and no end-of-table mark is needed.
  chassis_structure(t, 10);
  chassis_structure(t, 9);
  system_structure(t);
  testing::internal::CaptureStdout();
  const SmbiosInfo info = read_exact(t);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(info.chassis_kind, "NoteBook");
  EXPECT_EQ(info.system_manufacturer, "Maker");
}

TEST(MachineHash, ShortStructuresAndMissingStrings)
{
  Bytes t;
  // Length 8 is below the 27 a system structure needs, so its string numbers are not used.
  append(t, {1, 8, 0, 0, 1, 2, 3, 4});
  append_strings(t, {"A", "B"}); // 8 + 4 + 1 = 13 bytes < 27: no strings
  // Length 6 still reaches the type byte at offset 5, so the kind is read while the string fields
  // are not.
  append(t, {3, 6, 0, 0, 1, 14});
  append_strings(t, {}); // 8 bytes: no strings
  const SmbiosInfo info = read_exact(t);
  EXPECT_EQ(info.system_manufacturer, "");
  EXPECT_EQ(info.chassis_manufacturer, "");
  EXPECT_EQ(info.chassis_kind, "NoteBook");
  // With every string empty, the joined text is the kind alone.
  EXPECT_EQ(smbios_text(info), "NoteBook");

  Bytes u;
  Bytes f(27, 0);
  f[0] = 1;
  f[1] = 27;
  f[4] = 0; // no string
  // Only two strings follow, so number 9 resolves to an empty value, as does 0.
  f[5] = 9; // beyond the strings
  f[6] = 2;
  u.insert(u.end(), f.begin(), f.end());
  append_strings(u, {"one", "two"});
  const SmbiosInfo v = read_exact(u);
  EXPECT_EQ(v.system_manufacturer, "");
  EXPECT_EQ(v.system_product_name, "");
  EXPECT_EQ(v.system_version, "two");
}

TEST(MachineHash, CutOffTablesStayInside)
{
  Bytes full;
  system_structure(full);
  chassis_structure(full, 10);
  // Every prefix of the table: the walk stops at the cut and never reads past it.
  for (size_t n = 0; n <= full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    testing::internal::CaptureStdout();
    const SmbiosInfo info = read_exact(cut);
    testing::internal::GetCapturedStdout();
    // 27 formatted bytes plus 25 string bytes: below that, the 30-byte string set lacks its
    // closing zeros.
    if (n < 27 + 25) { // the system strings are not complete
      EXPECT_EQ(info.system_manufacturer, "") << n;
    }
    // The chassis string set ends the table, so any cut loses the asset tag.
    if (n < full.size()) {
      EXPECT_EQ(info.chassis_asset_tag, "") << n;
    }
  }
  // A string set without its two closing zeros.
  Bytes open;
  // Nine formatted bytes, then abc with no terminator: the whole chassis is dropped, type 10
  // included.
  append(open, {3, 9, 0, 0, 1, 10, 0, 0, 1, 'a', 'b', 'c'});
  EXPECT_EQ(read_exact(open).chassis_kind, "");
  // A null table of zero length reads as empty.
  EXPECT_EQ(read_smbios_info(nullptr, 0).chassis_kind, "");
}

TEST(MachineHash, BufferLayoutAndDigest)
{
  const Bytes adapter = {0x00, 0x0B, 0x22, 0x33, 0x44, 0x55};
  const CpuidRegisters l0{0x0D, 0x756E6547, 0x6C65746E, 0x49656E69};
  const CpuidRegisters l1{0x000906EA, 0xFFFFFFFF, 0x7FFAFBBF, 0xBFEBFBFF};
  const CpuidRegisters l3{1, 2, 3, 4};
  std::array<uint8_t, kMachineBufferSize> buffer;
  // The buffer holds the adapter bytes, then the CPUID words little-endian, then the text,
  // zero-filled after. The returned count is what the digest covers.
  const size_t used = build_machine_buffer(adapter, l0, l1, l3, "Tag7", buffer);
  // 6 adapter bytes, 44 CPUID bytes and 4 of text. The 44 are 16 for leaf 0, 12 for leaf 1 without
  // its second word, and 16 for leaf 3.
  ASSERT_EQ(used, 6u + 44u + 4u);
  Bytes expect(adapter);
  append(expect, {0x0D, 0, 0, 0, 0x47, 0x65, 0x6E, 0x75, 0x6E, 0x74, 0x65, 0x6C, 0x69, 0x6E, 0x65, 0x49});
  append(expect, {0xEA, 0x06, 0x09, 0x00});                         // leaf 1 EAX
  append(expect, {0xBF, 0xFB, 0xFA, 0x7F, 0xFF, 0xFB, 0xEB, 0xBF}); // leaf 1 ECX, EDX (EBX unused)
  append(expect, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}); // leaf 3
  append(expect, {'T', 'a', 'g', '7'});
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used)), expect);
  // The array was never initialized, so these zeros come from build_machine_buffer.
  for (size_t i = used; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(md5_hex_of(buffer.data(), used), md5_hex_of(expect.data(), expect.size()));

  // No adapter: the CPUID words start the buffer.
  EXPECT_EQ(build_machine_buffer({}, l0, l1, l3, "", buffer), 44u);
  EXPECT_EQ(buffer[0], 0x0D);

  // A text longer than the room left is cut: the digest covers all 1024 bytes.
  const std::string long_text(2000, 'x');
  // 6 + 44 bytes leave 974 bytes of room, so 974 of the 2000 letters fit and the count is the full
  // 1024.
  EXPECT_EQ(build_machine_buffer(adapter, l0, l1, l3, long_text, buffer), 1024u);
  EXPECT_EQ(buffer[1023], 'x');
}

TEST(MachineHash, PcidIsStableHex)
{
  const std::string a = get_pcid();
  // 32 lowercase hex digits, the width of an MD5 digest.
  ASSERT_EQ(a.size(), 32u);
  for (char c : a)
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  // Both calls read this machine and must agree.
  EXPECT_EQ(make_pcid(), a);
}

namespace {
// A hand-built /sys: the identity files every user can read, optionally with what only root
// can read (serial numbers, the UUID, the raw firmware table) beside them.
std::filesystem::path make_sys(const std::filesystem::path &root, bool with_root_only)
{
  // Values end in a newline, while the expected text below has none, so reading drops it.
  const auto id = root / "class" / "dmi" / "id";
  std::filesystem::create_directories(id);
  auto put = [&](const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary) << text;
  };
  put(id / "sys_vendor", "Maker\n");
  put(id / "product_name", "Model X\n");
  put(id / "product_version", "v1.2\n");
  put(id / "product_sku", "SKU9\n");
  put(id / "chassis_type", "10\n");
  put(id / "chassis_vendor", "CaseCo\n");
  put(id / "chassis_version", "C1\n");
  put(id / "chassis_asset_tag", "Tag7\n");
  // Serial numbers, the UUID and the raw table exist only in the root tree; the table repeats the
  // identity files' strings.
  if (with_root_only) {
    put(id / "product_serial", "SN-1\n");
    put(id / "product_uuid", "4c4c4544-0000-1000-8000-000000000000\n");
    put(id / "chassis_serial", "CSN\n");
    Bytes table;
    system_structure(table);
    chassis_structure(table, 10);
    std::filesystem::create_directories(root / "firmware" / "dmi" / "tables");
    put(root / "firmware" / "dmi" / "tables" / "DMI", std::string(table.begin(), table.end()));
  }
  return id;
}
} // namespace

TEST(MachineHash, SameIdentifierWhetherOrNotRootOnlySourcesCanBeRead)
{
  char tmpl[] = "/tmp/castkit-sys-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path base = tmpl;
  // Both source sets share a first path that is never created; only their dmi_id trees differ.
  const MachineSources as_root{base / "no-net", make_sys(base / "root", true)};
  const MachineSources as_user{base / "no-net", make_sys(base / "user", false)};

  const SmbiosInfo info = read_smbios_info(quintar::platform::read_dmi_identity(as_root.dmi_id));
  // Read from the identity files, the text has no serial numbers even where the root files exist,
  // unlike text from the raw table.
  EXPECT_EQ(smbios_text(info), "Tag7CaseCoNoteBookC1MakerModel XSKU9v1.2");
  EXPECT_EQ(make_pcid(as_root), make_pcid(as_user));

  // The identity files do count.
  std::ofstream(as_user.dmi_id / "sys_vendor") << "Other\n";
  EXPECT_NE(make_pcid(as_root), make_pcid(as_user));
  std::filesystem::remove_all(base);
}

TEST(MachineHash, ChassisKindFromTheTypeNumber)
{
  // An empty type gives an empty kind, while text such as x gives Desktop.
  const std::pair<const char *, const char *> rows[] = {
      {"", ""}, {"9", "Desktop"}, {"10", "NoteBook"}, {"14", "NoteBook"}, {"3", "Desktop"}, {"x", "Desktop"}};
  for (const auto &[type, kind] : rows) {
    quintar::platform::DmiIdentity id;
    id.chassis_type = type;
    EXPECT_EQ(read_smbios_info(id).chassis_kind, kind) << type;
  }
}
