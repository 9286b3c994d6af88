#pragma once

#include <filesystem>

#include "xlsx/xlsx_book.hpp"

namespace kalvo::templates::gen {

using xlsx::Book;
using xlsx::Cell;
using xlsx::Row;
using xlsx::Width;

enum class Lang { Pt, En };

// The custom-classification templates: the base (three example rows and the instructions)
// and the worked example of a building's works breakdown.
void write_custom_base(const std::filesystem::path& path, Lang lang);
void write_custom_example(const std::filesystem::path& path, Lang lang);

// Samples in the layouts of the published SECClasS tables and bSPT articulado.
void write_secclass_sample(const std::filesystem::path& path);
void write_bspt_sample(const std::filesystem::path& path);

}  // namespace kalvo::templates::gen
