// The catalogue queries as the host sees them: every answer byte for byte
// under each TextLen, a guard after the buffer, the counts, and which names
// each deliverable exports. The table is shared with the Windows host program.
#include "cases_catalogue.h"
#include "host_test_support.h"

namespace soilhost {
namespace {

using soilcases::NameForm;

struct CatalogueDeliverable {
  const char* name;
  const char* path;
  NameForm form;       // the names it exports
  NameForm other_form; // the names it must not export
};

const CatalogueDeliverable kCatalogueDeliverables[] = {
    {"soilmodels32a", SOILMODELS_LIB_32A, NameForm::Lower, NameForm::Mixed},
    {"soilmodels32b", SOILMODELS_LIB_32B, NameForm::Mixed, NameForm::Lower},
};

void PrintTo(const CatalogueDeliverable& d, std::ostream* os) { *os << d.name; }

class Catalogue : public testing::TestWithParam<CatalogueDeliverable> {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << GetParam().path; }
  Library lib{GetParam().path};
};

TEST_P(Catalogue, TextsByteForByteUnderEveryTextLen) {
  for (const auto& c : soilcases::kTextCases)
    for (int TextLen : soilcases::kTextLens) EXPECT_EQ(soilcases::check_text(lib, GetParam().form, c, TextLen), "");
}

TEST_P(Catalogue, Counts) {
  for (const auto& c : soilcases::kCountCases) EXPECT_EQ(soilcases::check_count(lib, GetParam().form, c), "");
}

// The native build has no decorated names; the Windows run checks those.
TEST_P(Catalogue, ExportsItsOwnNamesOnly) {
  for (const auto& e : soilcases::kExports) {
    const auto which = static_cast<soilcases::ExportIndex>(&e - soilcases::kExports);
    EXPECT_NE(lib.symbol(soilcases::export_name(which, GetParam().form)), nullptr)
        << soilcases::export_name(which, GetParam().form);
    EXPECT_EQ(lib.symbol(soilcases::export_name(which, GetParam().other_form)), nullptr)
        << soilcases::export_name(which, GetParam().other_form);
  }
  EXPECT_EQ(lib.symbol("USER_MOD"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Catalogue, testing::ValuesIn(kCatalogueDeliverables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Catalogue64, HasNoCatalogue) {
  Library lib(SOILMODELS_LIB_64);
  ASSERT_TRUE(lib.loaded());
  for (const auto& e : soilcases::kExports) {
    EXPECT_EQ(lib.symbol(e.mixed), nullptr) << e.mixed;
    EXPECT_EQ(lib.symbol(e.lower), nullptr) << e.lower;
  }
  EXPECT_NE(lib.symbol("USER_MOD"), nullptr);
}

} // namespace
} // namespace soilhost
