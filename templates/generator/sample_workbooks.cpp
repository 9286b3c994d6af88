// Samples of the two published workbooks. Their owners publish the real tables; these files only
// reproduce the sheet layout, with a handful of rows written for illustration.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "workbooks.hpp"
#include "xlsx/xlsx_book.hpp"

namespace kalvo::templates::gen {
namespace {

// ---- SECClasS V2.0 ----

struct SecclassItem {
  const char* code;
  const char* title;
  int level;
  const char* uniclass_title;
};

struct SecclassTable {
  const char* code;
  const char* sheet;
  const char* title;
  const char* description;  // "" when row 1 carries the title alone
  std::vector<SecclassItem> items;
};

const std::vector<SecclassTable>& secclass_tables() {
  static const std::vector<SecclassTable> tables{
      {"Co",
       "Co-Complexos",
       "Complexos",
       "agrupamentos de edifícios e espaços exteriores que servem um fim comum",
       {{"Co_10", "Complexos agrícolas e de produção primária", 2, "Agricultural complexes"},
        {"Co_10_10", "Explorações agrícolas", 3, "Farms"},
        {"Co_20", "Complexos administrativos e de serviços", 2, "Administrative complexes"},
        {"Co_20_10", "Complexos de serviços públicos", 3, "Public service complexes"},
        {"Co_30", "Complexos residenciais", 2, "Residential complexes"}}},
      {"En",
       "En-Entidades",
       "Entidades",
       "edifícios e outras construções considerados no seu todo",
       {{"En_20", "Entidades administrativas e comerciais", 2, "Administrative entities"},
        {"En_20_10", "Edifícios de escritórios", 3, "Office buildings"},
        {"En_30", "Entidades residenciais", 2, "Residential entities"},
        {"En_30_10", "Moradias", 3, "Houses"},
        {"En_30_20", "Edifícios de habitação coletiva", 3, "Apartment buildings"}}},
      {"Ac",
       "Ac-Atividades",
       "Atividades",
       "ações e processos que decorrem nos complexos, entidades e espaços",
       {{"Ac_05", "Atividades de gestão de projeto", 2, "Project management activities"},
        {"Ac_05_10", "Coordenação da equipa de projeto", 3, "Design team coordination"},
        {"Ac_20", "Atividades de construção", 2, "Construction activities"},
        {"Ac_20_10", "Montagem de estaleiro", 3, "Site setup"}}},
      {"SL",
       "SL-Espaços&Locais",
       "Espaços e Locais",
       "",
       {{"SL_20", "Espaços de trabalho", 2, "Work spaces"},
        {"SL_20_15", "Gabinetes individuais", 3, "Private offices"},
        {"SL_45", "Espaços de habitação", 2, "Living spaces"},
        {"SL_45_10", "Quartos", 3, "Bedrooms"},
        {"SL_45_20", "Cozinhas", 3, "Kitchens"}}},
      {"EF",
       "EF-Elementos&Funções",
       "Elementos e Funções",
       "partes principais de uma construção, pela função que desempenham",
       {{"EF_15", "Elementos de terraplenagem e obras temporárias", 2,
         "Earthworks and temporary works elements"},
        {"EF_15_30", "Escavações e aterros", 3, "Excavations and fills"},
        {"EF_20", "Elementos estruturais", 2, "Structural elements"},
        {"EF_20_05", "Fundações", 3, "Foundations"},
        {"EF_20_10", "Estruturas de pilares e vigas", 3, "Column and beam frames"},
        {"EF_25", "Elementos de parede e barreira", 2, "Wall and barrier elements"},
        {"EF_25_10", "Paredes", 3, "Walls"},
        {"EF_30", "Elementos de cobertura e piso", 2, "Roof and floor elements"},
        {"EF_30_10", "Coberturas", 3, "Roofs"}}},
      {"Ss",
       "Ss-Sistemas",
       "Sistemas",
       "conjuntos de produtos que, juntos, formam um elemento",
       {{"Ss_15", "Sistemas de terraplenagem", 2, "Earthworks systems"},
        {"Ss_15_10", "Sistemas de escavação e aterro", 3, "Excavation and fill systems"},
        {"Ss_20", "Sistemas estruturais", 2, "Structural systems"},
        {"Ss_20_05", "Sistemas de fundação", 3, "Foundation systems"},
        {"Ss_20_05_15", "Sistemas de fundação em betão", 4, "Concrete foundation systems"},
        {"Ss_20_10", "Sistemas de estrutura reticulada", 3, "Framed structure systems"},
        {"Ss_25", "Sistemas de parede e barreira", 2, "Wall and barrier systems"},
        {"Ss_25_10", "Sistemas de paredes de alvenaria", 3, "Masonry wall systems"},
        {"Ss_25_10_30", "Sistemas de alvenaria de tijolo", 4, "Brick wall systems"}}},
      {"Pr",
       "Pr-Produtos",
       "Produtos",
       "componentes fornecidos para incorporação nos sistemas",
       {{"Pr_20", "Produtos estruturais e gerais", 2, "Structural and general products"},
        {"Pr_20_93", "Produtos de betão e argamassa", 3, "Concrete and mortar products"},
        {"Pr_20_93_52", "Betão pronto", 4, "Ready-mixed concrete"},
        {"Pr_20_96", "Armaduras para betão", 3, "Concrete reinforcement"},
        {"Pr_25", "Produtos de parede", 2, "Wall products"},
        {"Pr_25_71", "Tijolos e blocos", 3, "Bricks and blocks"},
        {"Pr_25_71_10", "Tijolo cerâmico furado", 4, "Hollow clay bricks"}}},
      {"Ma",
       "Ma-Materiais",
       "Materiais",
       "substâncias de que os produtos são feitos",
       {{"Ma_10", "Materiais minerais", 2, "Mineral materials"},
        {"Ma_10_20", "Pedra natural", 3, "Natural stone"},
        {"Ma_20", "Materiais metálicos", 2, "Metal materials"},
        {"Ma_20_10", "Aço", 3, "Steel"}}},
      {"FI",
       "FI-FormasInformação",
       "Formas de Informação",
       "tipos de documentos e de modelos de informação",
       {{"FI_10", "Modelos e desenhos", 2, "Models and drawings"},
        {"FI_10_20", "Desenhos de pormenor", 3, "Detail drawings"},
        {"FI_20", "Documentos escritos", 2, "Written documents"},
        {"FI_20_30", "Cadernos de encargos", 3, "Specifications"}}},
      {"PM",
       "PM-GestãoProjeto",
       "Gestão de Projeto",
       "informação usada na gestão do projeto e da obra",
       {{"PM_10", "Informação de arranque do projeto", 2, "Project start-up information"},
        {"PM_10_30", "Programa preliminar", 3, "Project brief"},
        {"PM_40", "Informação de execução", 2, "Construction information"},
        {"PM_40_20", "Planos de trabalhos", 3, "Work programmes"}}},
      {"Ro",
       "Ro-Agentes",
       "Agentes",
       "papéis das pessoas e organizações envolvidas",
       {{"Ro_10", "Agentes de gestão", 2, "Management roles"},
        {"Ro_10_20", "Donos de obra", 3, "Clients"},
        {"Ro_40", "Agentes de projeto", 2, "Design roles"},
        {"Ro_40_10", "Arquitetos", 3, "Architects"},
        {"Ro_40_20", "Engenheiros de estruturas", 3, "Structural engineers"}}},
      {"TE",
       "TE-Ferramentas&Equipamentos",
       "Ferramentas e Equipamentos",
       "equipamento usado na construção e na manutenção",
       {{"TE_20", "Equipamento de elevação", 2, "Lifting equipment"},
        {"TE_20_10", "Gruas", 3, "Cranes"},
        {"TE_30", "Equipamento de movimentação de terras", 2, "Earthmoving equipment"},
        {"TE_30_20", "Escavadoras", 3, "Excavators"}}},
      {"Zz",
       "Zz-CAD&Modelação",
       "CAD e Modelação",
       "elementos auxiliares de desenho e de modelação",
       {{"Zz_10", "Elementos de anotação", 2, "Annotation elements"},
        {"Zz_10_10", "Cotas e textos", 3, "Dimensions and text"},
        {"Zz_20", "Elementos de referência", 2, "Reference elements"},
        {"Zz_20_10", "Grelhas e níveis", 3, "Grids and levels"}}},
  };
  return tables;
}

void check_secclass(const std::vector<SecclassTable>& tables) {
  std::set<std::string> codes;
  for (const auto& table : tables) {
    for (const auto& item : table.items) {
      std::string code = item.code;
      if (code.rfind(std::string(table.code) + "_", 0) != 0 || !codes.insert(code).second)
        throw std::logic_error("bad or repeated SECClasS sample code " + code);
    }
  }
  if (tables.size() != 13) throw std::logic_error("the SECClasS sample needs thirteen tables");
}

// ---- bSPT WBS articulado ----

// The optional columns of an informative (I) row, in sheet order.
struct Info {
  const char* description = "";
  const char* loin = "";
  const char* ifc_class = "";
  const char* predefined_type = "";
  const char* object_type = "";
  const char* ifc_property = "";
  const char* ef_code = "";
  const char* ef_description = "";
  const char* ss_code = "";
  const char* ss_description = "";
  const char* pr_code = "";
  const char* pr_description = "";
  const char* examples = "";
  const char* observations = "";
  const char* units = "";
};

Cell text_or_empty(const char* s) { return *s ? Cell(s) : Cell(); }

Row coded(int level, const char* code, const char* kind, const char* description) {
  return {Cell::num(level), code, kind, description};
}

Row informative(const Info& i) {
  Row row{Cell::num(10), Cell(), "I"};
  for (const char* s : {i.description, i.loin, i.ifc_class, i.predefined_type, i.object_type,
                        i.ifc_property, i.ef_code, i.ef_description, i.ss_code, i.ss_description,
                        i.pr_code, i.pr_description, i.examples, i.observations, i.units})
    row.push_back(text_or_empty(s));
  return row;
}

// SECClasS cross references point at codes of the SECClasS sample above.
std::vector<Row> bspt_rows() {
  return {
      coded(1, "01", "G", "ESTALEIRO"),
      coded(2, "01.01", "G", "INSTALAÇÕES PROVISÓRIAS"),
      coded(3, "01.01.01", "G", "MONTAGEM"),
      informative({
          .description = "Montagem do estaleiro de acordo com o plano de estaleiro aprovado, "
                         "incluindo contentores de apoio, instalações sociais, armazéns e "
                         "ligações provisórias às redes.",
          .loin = "Implantação em planta da área de estaleiro e dos contentores (2D).",
          .ifc_class = "IfcSpatialZone",
          .predefined_type = "CONSTRUCTION",
          .object_type = "Estaleiro",
          .ifc_property = "Pset_SpatialZoneCommon.Reference",
          .examples = "Contentor de escritório; instalações sanitárias; armazém de materiais.",
          .observations = "Inclui a manutenção do estaleiro durante toda a obra.",
          .units = "vg",
      }),
      coded(3, "01.01.02", "G", "DESMONTAGEM"),
      informative({
          .description = "Desmontagem das instalações provisórias, remoção dos materiais "
                         "sobrantes e limpeza da área ocupada.",
          .units = "vg",
      }),
      coded(2, "01.02", "G", "VEDAÇÃO E SINALIZAÇÃO"),
      coded(3, "01.02.01", "A", "Vedação provisória do estaleiro em painéis metálicos"),
      informative({
          .description = "Fornecimento, montagem e desmontagem de vedação em painéis metálicos "
                         "com 2,00 m de altura, com portões de acesso.",
          .loin = "Traçado em planta com a posição dos portões.",
          .ifc_class = "IfcRailing",
          .predefined_type = "FENCE",
          .object_type = "Vedação de estaleiro",
          .ifc_property = "Pset_RailingCommon.Height",
          .examples = "Painel de rede electrossoldada sobre base de betão.",
          .units = "m",
      }),
      coded(1, "02", "G", "MOVIMENTO DE TERRAS"),
      coded(2, "02.01", "G", "ESCAVAÇÃO"),
      coded(3, "02.01.01", "A", "Escavação geral em terreno de qualquer natureza"),
      informative({
          .description = "Escavação até às cotas de projecto, incluindo entivação e drenagem "
                         "provisória quando necessárias, e carga dos produtos escavados.",
          .loin = "Volume de escavação com as cotas de fundo (3D).",
          .ifc_class = "IfcEarthworksCut",
          .predefined_type = "EXCAVATION",
          .object_type = "Escavação geral",
          .ifc_property = "Qto_EarthworksCutBaseQuantities.UndisturbedVolume",
          .ef_code = "EF_15_30",
          .ef_description = "Escavações e aterros",
          .ss_code = "Ss_15_10",
          .ss_description = "Sistemas de escavação e aterro",
          .units = "m3",
      }),
      informative({
          .description = "Transporte dos produtos sobrantes a vazadouro licenciado.",
          .observations = "Distância considerada até 20 km.",
          .units = "m3",
      }),
      coded(2, "02.02", "G", "ATERROS"),
      coded(3, "02.02.01", "A", "Aterro com solos da escavação, compactado"),
      informative({
          .description = "Aterro em camadas de 0,30 m com solos seleccionados da escavação, "
                         "regados e compactados.",
          .loin = "Volume de aterro com as cotas finais (3D).",
          .ifc_class = "IfcEarthworksFill",
          .predefined_type = "BACKFILL",
          .object_type = "Aterro",
          .ifc_property = "Qto_EarthworksFillBaseQuantities.CompactedVolume",
          .ef_code = "EF_15_30",
          .ef_description = "Escavações e aterros",
          .observations = "Compactação a 95% do ensaio Proctor modificado.",
          .units = "m3",
      }),
      coded(1, "03", "G", "BETÃO ARMADO"),
      coded(2, "03.01", "G", "FUNDAÇÕES"),
      coded(3, "03.01.01", "A", "Sapatas em betão armado"),
      informative({
          .description = "Betão C30/37 em sapatas, incluindo cofragem, armaduras em aço A500 NR "
                         "e betão de limpeza.",
          .loin = "Geometria das sapatas com dimensões e cota de fundo.",
          .ifc_class = "IfcFooting",
          .predefined_type = "PAD_FOOTING",
          .object_type = "Sapata isolada",
          .ifc_property = "Pset_FootingCommon.LoadBearing",
          .ef_code = "EF_20_05",
          .ef_description = "Fundações",
          .ss_code = "Ss_20_05_15",
          .ss_description = "Sistemas de fundação em betão",
          .pr_code = "Pr_20_93_52",
          .pr_description = "Betão pronto",
          .examples = "Sapata isolada sob pilar; sapata de muro.",
          .observations = "Classe de exposição conforme o projecto de estruturas.",
          .units = "m3",
      }),
      coded(2, "03.02", "G", "ESTRUTURA"),
      coded(3, "03.02.01", "A", "Pilares em betão armado"),
      informative({
          .description = "Betão C30/37 em pilares, incluindo cofragem e armaduras em aço "
                         "A500 NR.",
          .loin = "Secção e altura de cada pilar, com a armadura principal.",
          .ifc_class = "IfcColumn",
          .predefined_type = "COLUMN",
          .object_type = "Pilar",
          .ifc_property = "Pset_ColumnCommon.LoadBearing",
          .ef_code = "EF_20_10",
          .ef_description = "Estruturas de pilares e vigas",
          .ss_code = "Ss_20_10",
          .ss_description = "Sistemas de estrutura reticulada",
          .pr_code = "Pr_20_96",
          .pr_description = "Armaduras para betão",
          .units = "m3",
      }),
      coded(1, "04", "G", "ALVENARIAS"),
      coded(2, "04.01", "G", "PAREDES EXTERIORES"),
      coded(3, "04.01.01", "A", "Parede dupla de tijolo cerâmico furado"),
      informative({
          .description = "Parede dupla de tijolo cerâmico furado 15+11 assente com argamassa de "
                         "cimento, com caixa de ar e isolamento térmico intermédio.",
          .loin = "Espessura total e composição das camadas da parede.",
          .ifc_class = "IfcWall",
          .predefined_type = "SOLIDWALL",
          .object_type = "Parede exterior dupla",
          .ifc_property = "Pset_WallCommon.IsExternal",
          .ef_code = "EF_25_10",
          .ef_description = "Paredes",
          .ss_code = "Ss_25_10_30",
          .ss_description = "Sistemas de alvenaria de tijolo",
          .pr_code = "Pr_25_71_10",
          .pr_description = "Tijolo cerâmico furado",
          .examples = "Fachada de moradia; empena de edifício de habitação.",
          .observations = "Os vãos são medidos à parte.",
          .units = "m2",
      }),
  };
}

}  // namespace

void write_secclass_sample(const std::filesystem::path& path) {
  const auto& tables = secclass_tables();
  check_secclass(tables);
  Book book(path, "SECClasS V2.0 — amostra (Velmo Kalvo)", "Tabelas SECClasS V2.0",
            "Amostra do formato das tabelas SECClasS V2.0; não é a publicação oficial.");

  lxw_worksheet* intro = book.add_sheet("Introdução");
  book.set_width(intro, 0, 0, 120, book.wrap());
  book.write(intro, 0, 0, Cell("INTRODUÇÃO"), book.title());
  book.write(intro, 1, 0,
             Cell("AMOSTRA — este ficheiro não é a publicação oficial das tabelas SECClasS. "
                  "Reproduz o formato das tabelas SECClasS V2.0, a tradução portuguesa da "
                  "Uniclass 2015, com algumas linhas ilustrativas em cada tabela, para que o "
                  "Velmo Kalvo possa mostrar o formato de entrada. Os códigos e títulos servem "
                  "apenas de ilustração e não coincidem necessariamente com os publicados. As "
                  "tabelas completas são publicadas pelo projecto SECClasS."),
             book.wrap());
  book.write(intro, 2, 0, Cell("HISTÓRICO"), book.title());
  book.write(intro, 3, 0,
             Cell("Versão 2.0 — julho de 2025: uma folha por tabela, com o código e o título "
                  "da tabela na linha 1 e o cabeçalho Código, Título, Nível na linha 2."),
             book.wrap());
  book.write(intro, 4, 0, Cell("Versão 1.0 — 2023: primeira edição das tabelas SECClasS."),
             book.wrap());

  lxw_worksheet* all = book.add_sheet("SECClasS");
  book.set_widths(all, {{0, 0, 8}, {1, 1, 16}, {2, 2, 48}, {3, 3, 8}, {4, 5, 22}, {6, 6, 40}});
  book.write(all, 0, 0, Cell("SECClasS V2.0 — todas as tabelas (amostra)"), book.title());
  book.write_row(all, 1,
                 {"Tabela", "Codigo", "Titulo SECClasS", "Nível", "Comentários",
                  "Inserido ou Verificado", "Titulo Uniclass"},
                 book.header());
  lxw_row_t r = 2;
  for (const auto& table : tables) {
    for (const auto& item : table.items) {
      book.write_row(
          all, r,
          {table.code, item.code, item.title, Cell::num(item.level),
           r == 2 ? Cell("Linha ilustrativa") : Cell(), "Verificado", item.uniclass_title});
      ++r;
    }
  }

  for (const auto& table : tables) {
    lxw_worksheet* sheet = book.add_sheet(table.sheet);
    book.set_widths(sheet, {{0, 0, 16}, {1, 1, 60}, {2, 2, 8}});
    std::string heading = table.title;
    if (*table.description) heading += std::string(" - ") + table.description;
    book.write_row(sheet, 0, {table.code, heading}, book.bold());
    book.write_row(sheet, 1, {"Código", "Título", "Nível"}, book.header());
    r = 2;
    for (const auto& item : table.items)
      book.write_row(sheet, r++, {item.code, item.title, Cell::num(item.level)});
  }
  book.close();
}

void write_bspt_sample(const std::filesystem::path& path) {
  Book book(path, "bSPT WBS articulado — amostra (Velmo Kalvo)",
            "WBS - articulado para o mapa de quantidades",
            "Amostra do formato do articulado bSPT WBS v01 12/2025; não é a publicação oficial.");
  lxw_worksheet* sheet = book.add_sheet("WBS PADRÃO");
  book.set_widths(sheet, {{0, 0, 8, book.level()},
                          {1, 1, 12},
                          {2, 2, 10},
                          {3, 3, 60, book.wrap()},
                          {4, 4, 36, book.wrap()},
                          {5, 8, 22},
                          {9, 14, 18},
                          {15, 16, 36, book.wrap()},
                          {17, 17, 10}});

  book.write(sheet, 0, 0, Cell("v01 12/2025"), book.bold());
  book.write(sheet, 0, 3,
             Cell("AMOSTRA — não é o articulado bSPT publicado; linhas ilustrativas do formato."),
             book.bold());
  book.write(sheet, 1, 0, Cell("WBS - ARTICULADO PARA O MAPA DE QUANTIDADES E TRABALHOS (MQT)"),
             book.title());
  book.write_row(
      sheet, 2,
      {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO", "Requisitos mínimos de informação geométrica",
       "IFC Class", "PredefinedType", "ObjectType", "IFC Property", "SECClasS       Código EF",
       "SECClasS       Descrição EF", "SECClasS       Código Ss", "SECClasS       Descrição Ss",
       "SECClasS       Código Pr", "SECClasS       Descrição Pr", "EXEMPLOS", "OBSERVAÇÕES",
       "UNIDADES"},
      book.header());
  book.freeze_rows(sheet, 3);

  lxw_row_t r = 3;
  for (const auto& row : bspt_rows()) {
    bool group = row.size() > 2 && row[2].text == "G";
    book.write_row(sheet, r++, row, group ? book.bold() : nullptr, book.level());
  }
  book.close();
}

}  // namespace kalvo::templates::gen
