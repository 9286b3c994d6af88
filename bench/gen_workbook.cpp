// Writes a large classification workbook for the scale benchmark.
//
//   kalvo_gen_workbook OUT.xlsx ROWS [--inline-strings] [--tables N] [--published-layout]
//
// One table sheet "Co-Complexos" in the SECClasS V2 table layout: row 1 the table code and
// title, row 2 the header, then ROWS item rows of five columns:
//   Código (unique text), Título (text, about a third of them repeated), Nível (number),
//   Ordem (number with a fraction), Notas (text drawn from a small set, so mostly shared).
// Codes form a complete tree in depth-first order (fan-out 20, up to six segments), so every
// row is reachable from the table node and the conversion does real linking work.
//
// --tables N spreads the rows over N table sheets of the same layout, each with its own table
// code (Co, En, Sp, ...), as the published workbook has them.
//
// --published-layout gives the other sheets of the published SECClasS workbook around the
// tables: a small "Leia-me" sheet of notes first, and after the tables "Todas_Tabelas", every
// item row of every table again under a header of Tabela, Código, Título SECClasS, Nível,
// Notas (about as many bytes as the tables together). Neither is a SECClasS V2 table,
// so a conversion reads them for nothing.
//
// By default the workbook keeps one shared-strings table, as spreadsheet programs write it.
// --inline-strings uses libxlsxwriter's constant_memory mode instead, which streams rows to
// disk and writes every text as an inline string.

#include <xlsxwriter.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFanOut = 20;
constexpr int kMaxDepth = 6;

constexpr std::array<const char*, 16> kWords = {
    "Parede",  "Pavimento", "Cobertura",    "Fundação",   "Escada", "Janela",
    "Porta",   "Tubagem",   "Cablagem",     "Isolamento", "Betão",  "Aço",
    "Madeira", "Vidro",     "Revestimento", "Estrutura"};

constexpr std::array<const char*, 8> kNotes = {"",  // a blank cell now and then, as in real tables
                                               "Ver norma aplicável",
                                               "Inclui acessórios de fixação",
                                               "Conforme projeto de execução",
                                               "Elemento pré-fabricado",
                                               "Aplicação in situ",
                                               "Sujeito a ensaio de receção",
                                               "Não aplicável em reabilitação"};

constexpr std::array<const char*, 16> kTables = {"Co", "En", "Sp", "EF", "Ss", "Pr", "TE", "Zz",
                                                 "Ac", "Ma", "PM", "Ro", "FI", "Lo", "Cm", "Te"};

// The combined sheet of all tables' rows, when there is one.
struct Combined {
  lxw_worksheet* ws = nullptr;
  lxw_row_t next_row = 2;
};

struct Generator {
  lxw_worksheet* ws;
  std::string table;
  uint64_t target;
  Combined* combined;
  uint64_t written = 0;
  std::vector<int> path;

  void write_row() {
    const auto row = static_cast<lxw_row_t>(written + 2);
    std::string code = table;
    char seg[8];
    for (int s : path) {
      std::snprintf(seg, sizeof seg, "_%02d", s * 5);
      code += seg;
    }
    // Titles: two of three are unique, the rest repeat a small vocabulary.
    std::string title;
    if (written % 3 == 2) {
      title = std::string(kWords[written % kWords.size()]) + " corrente";
    } else {
      title = std::string(kWords[written % kWords.size()]) + " " +
              kWords[(written / kWords.size()) % kWords.size()] + " tipo " +
              std::to_string(written);
    }
    worksheet_write_string(ws, row, 0, code.c_str(), nullptr);
    worksheet_write_string(ws, row, 1, title.c_str(), nullptr);
    worksheet_write_number(ws, row, 2, static_cast<double>(path.size()), nullptr);
    worksheet_write_number(ws, row, 3, static_cast<double>(written) * 0.25 + 0.5, nullptr);
    const char* note = kNotes[written % kNotes.size()];
    if (*note) worksheet_write_string(ws, row, 4, note, nullptr);
    if (combined && combined->ws) {
      lxw_worksheet* all = combined->ws;
      const lxw_row_t r = combined->next_row++;
      worksheet_write_string(all, r, 0, table.c_str(), nullptr);
      worksheet_write_string(all, r, 1, code.c_str(), nullptr);
      worksheet_write_string(all, r, 2, title.c_str(), nullptr);
      worksheet_write_number(all, r, 3, static_cast<double>(path.size()), nullptr);
      if (*note) worksheet_write_string(all, r, 4, note, nullptr);
    }
    ++written;
  }

  // Depth-first: a node's row, then its children's subtrees.
  void subtree() {
    write_row();
    if (static_cast<int>(path.size()) >= kMaxDepth) return;
    for (int i = 1; i <= kFanOut && written < target; ++i) {
      path.push_back(i);
      subtree();
      path.pop_back();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s OUT.xlsx ROWS [--inline-strings] [--tables N] [--published-layout]\n",
                 argv[0]);
    return 2;
  }
  const char* out = argv[1];
  const uint64_t rows = std::strtoull(argv[2], nullptr, 10);
  bool inline_strings = false;
  bool published_layout = false;
  uint64_t tables = 1;
  for (int a = 3; a < argc; ++a) {
    if (std::strcmp(argv[a], "--inline-strings") == 0) {
      inline_strings = true;
    } else if (std::strcmp(argv[a], "--tables") == 0 && a + 1 < argc) {
      tables = std::strtoull(argv[++a], nullptr, 10);
    } else if (std::strcmp(argv[a], "--published-layout") == 0) {
      published_layout = true;
    }
  }
  if (rows == 0 || rows > 1'048'000) {
    std::fprintf(stderr, "ROWS must be between 1 and 1048000\n");
    return 2;
  }
  if (tables == 0 || tables > kTables.size() || tables > rows) {
    std::fprintf(stderr, "--tables must be between 1 and %zu, and at most ROWS\n", kTables.size());
    return 2;
  }

  lxw_workbook_options options{};
  options.constant_memory = inline_strings ? LXW_TRUE : LXW_FALSE;
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(out, &options);
  if (!wb) {
    std::fprintf(stderr, "cannot create %s\n", out);
    return 1;
  }
  Combined combined;
  if (published_layout) {
    lxw_worksheet* readme = workbook_add_worksheet(wb, "Leia-me");
    const std::array<const char*, 6> notes = {
        "SECClasS V2 - tabelas de classificação (gerado para medir leitura)",
        "",
        "Cada tabela ocupa uma folha: linha 1 o código e o título, linha 2 o cabeçalho.",
        "A folha Todas_Tabelas repete todas as linhas de todas as tabelas.",
        "Colunas: Código, Título, Nível, Ordem, Notas.",
        "Este livro não é a publicação oficial."};
    for (lxw_row_t r = 0; r < notes.size(); ++r)
      if (*notes[r]) worksheet_write_string(readme, r, 0, notes[r], nullptr);
  }
  // libxlsxwriter keeps sheets in the order they are added: the combined sheet is added after
  // the tables, but its rows are written as the tables' rows are.
  std::vector<lxw_worksheet*> table_sheets;
  for (uint64_t t = 0; t < tables; ++t) {
    const std::string table = kTables[t];
    const std::string sheet = t == 0 ? "Co-Complexos" : table + "-Tabela " + std::to_string(t + 1);
    table_sheets.push_back(workbook_add_worksheet(wb, sheet.c_str()));
  }
  if (published_layout) {
    combined.ws = workbook_add_worksheet(wb, "Todas_Tabelas");
    worksheet_write_string(combined.ws, 0, 0, "Todas as tabelas SECClasS V2", nullptr);
    const std::array<const char*, 5> header = {"Tabela", "Código", "Título SECClasS", "Nível",
                                               "Notas"};
    for (lxw_col_t c = 0; c < header.size(); ++c)
      worksheet_write_string(combined.ws, 1, c, header[c], nullptr);
  }
  for (uint64_t t = 0; t < tables; ++t) {
    const std::string table = kTables[t];
    lxw_worksheet* ws = table_sheets[t];
    worksheet_write_string(ws, 0, 0, table.c_str(), nullptr);
    const std::string title =
        t == 0 ? "Complexos - conjuntos gerados para medir escala"
               : "Tabela " + std::to_string(t + 1) + " - gerada para medir escala";
    worksheet_write_string(ws, 0, 1, title.c_str(), nullptr);
    const std::array<const char*, 5> header = {"Código", "Título", "Nível", "Ordem", "Notas"};
    for (lxw_col_t c = 0; c < header.size(); ++c)
      worksheet_write_string(ws, 1, c, header[c], nullptr);

    const uint64_t share = rows / tables + (t < rows % tables ? 1 : 0);
    Generator gen{ws, table, share, &combined, 0, {}};
    for (int i = 1; i <= kFanOut * kFanOut * kFanOut && gen.written < share; ++i) {
      gen.path = {i};
      gen.subtree();
    }
  }

  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    std::fprintf(stderr, "cannot write %s: %s\n", out, lxw_strerror(err));
    return 1;
  }
  return 0;
}
