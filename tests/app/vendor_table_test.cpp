// The vendor table: the built-in Vendor.plist, read ahead or at once, and
// the system's IEEE registry read after it on a worker.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "formats/Plist.h"
#include "scan/VendorTable.h"
#include "support/QtWait.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

class VendorTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("vendor_table_test_" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "Vendor.plist") << plist::serialize(Value::dict({{"000AFF", Value::string("Acme")}}));
  }
  static void TearDownTestSuite() { fs::remove_all(root); }
  static inline fs::path root;
};

// Read ahead or at begin, from the path set; a table that cannot be read
// leaves every mac unknown.
TEST_F(VendorTableTest, TheBuiltInTableNamesKnownPrefixesOnly) {
  const uint8_t acme[6] = {0x00, 0x0A, 0xFF, 0x01, 0x02, 0x03};
  const uint8_t other[6] = {0x00, 0x0B, 0xFF, 0x01, 0x02, 0x03};
  struct Case {
    const char* name;
    const char* file;
    bool ahead;
    bool readable;
  } cases[] = {{"read at begin", "Vendor.plist", false, true},
               {"read ahead", "Vendor.plist", true, true},
               {"missing", "missing.plist", false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VendorTable t;
    t.vendorPath = (root / k.file).string();
    EXPECT_EQ(t.name(acme), "unknown");  // nothing before the table is taken
    if (k.ahead) t.readAhead();
    t.begin();
    EXPECT_EQ(t.finish(), k.readable);
    EXPECT_EQ(t.loaded(), k.readable);
    EXPECT_EQ(t.name(acme), k.readable ? "Acme" : "unknown");
    EXPECT_EQ(t.name(other), "unknown");
    t.clear();
    EXPECT_EQ(t.name(acme), "unknown");
  }
}

// The system registry, read after start-up: MA-M and MA-S always (the
// built-in table has none), MA-L only from a file newer than the built-in
// table. The longest prefix wins; the built-in table stays the fallback.
TEST_F(VendorTableTest, SystemRegistryAddsLongerPrefixesAndNewerAssignments) {
  struct Case {
    bool ouiNewer;
    const char* acme;  // vendor of 00:0A:FF:99:..
  } cases[] = {{false, "Acme"}, {true, "Acme Newer"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ouiNewer ? "oui.csv newer" : "oui.csv older");
    const fs::path dir = root / "ieee";
    fs::remove_all(dir);
    fs::create_directories(dir / "var");
    fs::create_directories(dir / "usr");
    std::ofstream(dir / "usr" / "oui.csv") << "Registry,Assignment,Organization Name,Organization Address\n"
                                              "MA-L,000AFF,Acme Newer,\"1 Road, Town\"\n"
                                              "MA-L,741AE0,IEEE Registration Authority,x\n";
    std::ofstream(dir / "var" / "mam.csv") << "MA-M,741AE09,\"Small \"\"Quoted\"\", Ltd\",\r\n";
    std::ofstream(dir / "usr" / "mam.csv") << "MA-M,741AE09,Stale copy,\n";
    std::ofstream(dir / "usr" / "oui36.csv") << "MA-S,741AE09AB,Tiny,\n";
    const auto builtIn = fs::last_write_time(root / "Vendor.plist");
    fs::last_write_time(dir / "usr" / "oui.csv", builtIn + std::chrono::hours(k.ouiNewer ? 1 : -1));

    VendorTable s;
    s.vendorPath = (root / "Vendor.plist").string();
    s.registryDirs = {(dir / "var").string(), (dir / "usr").string()};
    s.begin();
    ASSERT_TRUE(s.finish());
    s.readSystemRegistry();
    ASSERT_TRUE(test::processUntil("the registry merged", [&] { return s.registryEntries() > 0; }));
    const uint8_t acme[6] = {0x00, 0x0A, 0xFF, 0x99, 0, 0};
    const uint8_t mam[6] = {0x74, 0x1A, 0xE0, 0x9F, 0, 0};
    const uint8_t mas[6] = {0x74, 0x1A, 0xE0, 0x9A, 0xB1, 0};
    const uint8_t other[6] = {0x74, 0x1A, 0xE0, 0x10, 0, 0};
    EXPECT_EQ(s.name(acme), k.acme);
    EXPECT_EQ(s.name(mam), "Small \"Quoted\", Ltd");
    EXPECT_EQ(s.name(mas), "Tiny");
    EXPECT_EQ(s.name(other), k.ouiNewer ? "IEEE Registration Authority" : "unknown");
  }
}

}  // namespace
}  // namespace tw
