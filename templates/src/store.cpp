#include "templates/store.hpp"

#include <array>
#include <cstddef>

namespace kalvo::templates {
namespace embedded {

#define KALVO_EMBEDDED(name)         \
  extern const unsigned char name[]; \
  extern const std::size_t name##_size;
KALVO_EMBEDDED(secclass)
KALVO_EMBEDDED(wbs_bspt)
KALVO_EMBEDDED(custom_base)
KALVO_EMBEDDED(custom_base_en)
KALVO_EMBEDDED(custom_example)
KALVO_EMBEDDED(custom_example_en)
#undef KALVO_EMBEDDED

}  // namespace embedded
namespace {

std::string_view bytes_of(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

const std::array<Workbook, 6>& table() {
  using namespace embedded;
  static const std::array<Workbook, 6> workbooks{{
      {TemplateId::Secclass, "secclass-v2.0.xlsx", bytes_of(secclass, secclass_size)},
      {TemplateId::WbsBspt, "bspt-wbs-articulado-v01-2025.xlsx", bytes_of(wbs_bspt, wbs_bspt_size)},
      {TemplateId::CustomBase, "personalizado-base.xlsx", bytes_of(custom_base, custom_base_size)},
      {TemplateId::CustomBaseEn, "personalizado-base-en.xlsx",
       bytes_of(custom_base_en, custom_base_en_size)},
      {TemplateId::CustomExample, "personalizado-exemplo-edificio.xlsx",
       bytes_of(custom_example, custom_example_size)},
      {TemplateId::CustomExampleEn, "personalizado-exemplo-edificio-en.xlsx",
       bytes_of(custom_example_en, custom_example_en_size)},
  }};
  return workbooks;
}

}  // namespace

const Workbook& workbook(TemplateId id) { return table()[static_cast<std::size_t>(id)]; }

std::span<const Workbook> all_workbooks() { return table(); }

bool secclass_is_published() {
#ifdef KALVO_SECCLASS_PUBLISHED
  return true;
#else
  return false;
#endif
}

}  // namespace kalvo::templates
