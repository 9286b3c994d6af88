// Writes the template workbooks that the application carries:
//   kalvo-template-generator OUTPUT_FOLDER
// The output is byte-for-byte reproducible, so the committed files can be checked against it.
#include <exception>
#include <filesystem>
#include <iostream>

#include "workbooks.hpp"

int main(int argc, char** argv) {
  namespace gen = kalvo::templates::gen;
  if (argc != 2) {
    std::cerr << "usage: kalvo-template-generator OUTPUT_FOLDER\n";
    return 2;
  }
  std::filesystem::path out = argv[1];
  try {
    std::filesystem::create_directories(out);
    gen::write_custom_base(out / "personalizado-base.xlsx", gen::Lang::Pt);
    gen::write_custom_base(out / "personalizado-base-en.xlsx", gen::Lang::En);
    gen::write_custom_example(out / "personalizado-exemplo-edificio.xlsx", gen::Lang::Pt);
    gen::write_custom_example(out / "personalizado-exemplo-edificio-en.xlsx", gen::Lang::En);
    gen::write_secclass_sample(out / "secclass-v2.0.xlsx");
    gen::write_bspt_sample(out / "bspt-wbs-articulado-v01-2025.xlsx");
  } catch (const std::exception& e) {
    std::cerr << "kalvo-template-generator: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
