#include <stdexcept>
#include <string>
#include <vector>

#include "workbooks.hpp"
#include "xlsx/custom_sheet.hpp"
#include "xlsx/xlsx_book.hpp"

namespace kalvo::templates::gen {
namespace {

struct Texts {
  std::string data_sheet;
  const char* help_sheet;
};

const Texts& texts(Lang lang) {
  static const Texts pt{std::string(xlsx::custom_sheet_name(false)), "Instruções"};
  static const Texts en{std::string(xlsx::custom_sheet_name(true)), "Instructions"};
  return lang == Lang::Pt ? pt : en;
}

void write_data_header(Book& book, lxw_worksheet* sheet, Lang lang) {
  xlsx::write_custom_header(book, sheet, xlsx::custom_header(lang == Lang::En, false));
}

// ---- base template ----

const std::vector<Row>& base_rows(Lang lang) {
  static const std::vector<Row> pt{
      {"1", "Estrutura", Cell(), "Categoria principal — substituir", "G"},
      {"1.1", "Fundações", "1", "Sub-categoria de exemplo — substituir", "G"},
      {"1.1.1", "Sapatas isoladas", "1.1", "Item terminal de exemplo — substituir", "A"},
  };
  static const std::vector<Row> en{
      {"1", "Structure", Cell(), "Main category — replace", "G"},
      {"1.1", "Foundations", "1", "Example sub-category — replace", "G"},
      {"1.1.1", "Isolated footings", "1.1", "Example terminal item — replace", "A"},
  };
  return lang == Lang::Pt ? pt : en;
}

struct InstructionRow {
  lxw_row_t row;  // 0-based
  const char* label;
  std::string text;
};

std::vector<InstructionRow> instruction_rows(Lang lang) {
  if (lang == Lang::Pt) {
    return {
        {0, "Velmo Kalvo — Template Personalizado", ""},
        {2, "Como funciona",
         "Preenche a folha 'Classificacao' com a tua árvore de itens. A relação pai/filho é "
         "derivada automaticamente do prefixo do código (ex: '1.2.3' tem pai '1.2'). Importa "
         "depois o ficheiro no painel Personalizado do Kalvo para gerar o XML."},
        {4, "Coluna", "Descrição"},
        {5, "codigo",
         "OBRIGATÓRIA. Código único hierárquico, com ponto como separador. Ex: 1, 1.2, 1.2.3. O "
         "número de pontos determina o nível de profundidade na árvore."},
        {6, "titulo",
         "OBRIGATÓRIA. Nome legível do item de classificação. Em PT-PT por defeito; pode ser "
         "noutro idioma se justificado pelo projecto."},
        {7, "parent",
         "Opcional. Código do item pai. Pode ficar em branco — o Kalvo deriva-o automaticamente "
         "do prefixo do código (ex: parent de '1.2.3' = '1.2'). Preenche manualmente apenas se a "
         "relação for não-óbvia ou se quiseres forçar uma reorganização."},
        {8, "descricao",
         "Opcional. Texto livre adicional. Será incluído como nota/comentário no XML — útil para "
         "descrição técnica, observações ou referências normativas."},
        {9, "tipo",
         "Opcional. Natureza do nó na árvore. Valores reconhecidos (análogos ao articulado "
         "bSPT/WBS):\n"
         "  • G — Grupo (nó agregador, capítulo/secção; não executável, só agrupa filhos)\n"
         "  • A — Artigo (nó terminal real, item executável/mensurável que vai aparecer no XML "
         "como item atribuível a objectos no Archicad)\n"
         "  • I — Informativo (nó descritivo, sem peso na classificação; tipicamente notas ou "
         "metadados auxiliares).\n"
         "Se deixares em branco, o Kalvo aceita; mas para alinhamento com XML gerado pelo WBS "
         "oficial, recomenda-se G nos pais e A nas folhas terminais."},
        {11, "Aviso",
         "Apaga as 3 linhas de exemplo na folha 'Classificacao' antes de submeter. Caso "
         "contrário, o Kalvo incluirá esses itens no XML gerado."},
    };
  }
  return {
      {0, "Velmo Kalvo — Custom Template", ""},
      {2, "How it works",
       "Fill the 'Classification' sheet with your tree of items. The parent/child relationship "
       "is derived automatically from the code prefix (e.g. '1.2.3' has parent '1.2'). Then "
       "import the file into the Kalvo Custom panel to generate the XML."},
      {4, "Column", "Description"},
      {5, "code",
       "REQUIRED. Unique hierarchical code, using a dot as separator. E.g. 1, 1.2, 1.2.3. The "
       "number of dots determines the depth level in the tree."},
      {6, "title",
       "REQUIRED. Human-readable name of the classification item. Any language; choose the one "
       "that fits your project."},
      {7, "parent",
       "Optional. Parent item code. Can be left blank — Kalvo derives it automatically from the "
       "code prefix (e.g. parent of '1.2.3' = '1.2'). Fill it in manually only if the "
       "relationship is non-obvious or to force a reorganisation."},
      {8, "description",
       "Optional. Additional free text. It will be included as a note/comment in the XML — "
       "useful for technical description, remarks or normative references."},
      {9, "type",
       "Optional. Nature of the node in the tree. Recognised values (analogous to the bSPT/WBS "
       "works breakdown):\n"
       "  • G — Group (aggregating node, chapter/section; not executable, only groups children)\n"
       "  • A — Article (real terminal node, an executable/measurable item that appears in the "
       "XML as assignable to objects in Archicad)\n"
       "  • I — Informative (descriptive node, with no weight in the classification; typically "
       "notes or auxiliary metadata).\n"
       "If left blank, Kalvo accepts it; but for alignment with the XML generated by the "
       "official WBS, G is recommended for parents and A for terminal leaves."},
      {11, "Warning",
       "Delete the 3 example rows in the 'Classification' sheet before submitting. Otherwise, "
       "Kalvo will include those items in the generated XML."},
  };
}

// ---- worked example ----

struct ExampleItem {
  const char* code;
  char tipo;
  const char* title_pt;
  const char* description_pt;
  const char* title_en;
  const char* description_en;
};

// A dwelling's works breakdown: twelve chapters, their sections (G) and articles (A).
const std::vector<ExampleItem>& example_items() {
  static const std::vector<ExampleItem> items{
      {"1", 'G', "Estaleiro e trabalhos preparatórios",
       "Instalação, manutenção e desmontagem do estaleiro e trabalhos prévios ao início da obra.",
       "Site setup and preliminary works",
       "Setting up, maintaining and removing the site facilities, and the works that precede "
       "construction."},
      {"1.1", 'A', "Montagem, manutenção e desmontagem do estaleiro",
       "Contentores de apoio, instalações sociais, armazéns e ligações provisórias às redes, "
       "mantidos durante toda a obra e retirados no fim.",
       "Site facilities: setup, upkeep and removal",
       "Site cabins, welfare facilities, stores and temporary utility connections, kept for the "
       "whole works and removed at the end."},
      {"1.2", 'A', "Vedação provisória da obra",
       "Vedação em painéis metálicos com 2,00 m de altura, portões de acesso e sinalização de "
       "segurança.",
       "Temporary site hoarding",
       "Metal panel fencing 2.00 m high, with access gates and safety signage."},
      {"1.3", 'A', "Implantação e piquetagem",
       "Marcação no terreno dos alinhamentos e cotas de projecto por topógrafo, com referências "
       "fixas mantidas até ao fim da obra.",
       "Setting out",
       "Surveyor's marking of the design alignments and levels on site, with fixed benchmarks "
       "kept until completion."},

      {"2", 'G', "Demolições",
       "Demolição de construções e elementos existentes e remoção dos respectivos produtos.",
       "Demolitions", "Demolition of existing structures and elements and removal of the waste."},
      {"2.1", 'A', "Demolição de construções existentes",
       "Demolição integral por meios mecânicos, com triagem dos resíduos na origem conforme o "
       "plano de prevenção e gestão de resíduos de construção e demolição.",
       "Demolition of existing buildings",
       "Full demolition by mechanical means, with waste sorted at source according to the "
       "construction and demolition waste management plan."},
      {"2.2", 'A', "Levantamento de pavimentos e revestimentos",
       "Remoção de pavimentos, rodapés e revestimentos existentes até ao suporte, sem danificar "
       "os elementos a manter.",
       "Removal of floorings and linings",
       "Stripping existing floors, skirtings and linings down to the substrate without damaging "
       "the elements to be kept."},
      {"2.3", 'A', "Remoção de entulhos a vazadouro",
       "Carga, transporte e deposição dos resíduos de demolição em operador licenciado, "
       "incluindo taxas.",
       "Removal of debris to tip",
       "Loading, carting and depositing demolition waste with a licensed operator, fees "
       "included."},

      {"3", 'G', "Movimento de terras", "Preparação do terreno, escavação e aterro.", "Earthworks",
       "Site clearance, excavation and filling."},
      {"3.1", 'A', "Desmatação e decapagem de terra vegetal",
       "Remoção da vegetação e da camada de terra vegetal com 0,20 m de espessura média, "
       "armazenada em pargas para reutilização.",
       "Site clearance and topsoil stripping",
       "Removal of vegetation and of the topsoil layer, 0.20 m thick on average, stockpiled for "
       "reuse."},
      {"3.2", 'A', "Escavação geral",
       "Escavação em terreno de qualquer natureza até às cotas de projecto, incluindo entivação "
       "e esgotamento de águas quando necessários.",
       "General excavation",
       "Excavation in ground of any kind down to the design levels, including trench support and "
       "dewatering where needed."},
      {"3.3", 'A', "Aterro e compactação",
       "Aterro com solos seleccionados em camadas de 0,30 m, compactadas a 95% do ensaio Proctor "
       "modificado.",
       "Filling and compaction",
       "Fill with selected soil in 0.30 m layers, each compacted to 95% of the modified Proctor "
       "test."},

      {"4", 'G', "Fundações e estrutura",
       "Elementos de fundação e estrutura resistente em betão armado.", "Foundations and structure",
       "Foundation elements and the reinforced concrete load-bearing structure."},
      {"4.1", 'A', "Betão de limpeza",
       "Camada de betão C12/15 com 0,10 m de espessura no fundo das escavações de fundação.",
       "Blinding concrete",
       "C12/15 concrete layer 0.10 m thick at the bottom of the foundation excavations."},
      {"4.2", 'G', "Fundações directas",
       "Fundações superficiais que transmitem as cargas directamente ao terreno.",
       "Shallow foundations",
       "Foundations that transfer the loads directly to the ground near the surface."},
      {"4.2.1", 'A', "Sapatas isoladas",
       "Sapatas em betão C30/37 e aço A500 NR sob pilares, incluindo cofragem e armaduras.",
       "Isolated footings",
       "C30/37 concrete footings with A500 NR steel under columns, formwork and reinforcement "
       "included."},
      {"4.2.2", 'A', "Sapatas contínuas",
       "Sapatas corridas sob paredes resistentes, em betão armado, incluindo cofragem e "
       "armaduras.",
       "Strip footings",
       "Continuous reinforced concrete footings under load-bearing walls, formwork and "
       "reinforcement included."},
      {"4.2.3", 'A', "Vigas de fundação",
       "Vigas de travamento entre sapatas em betão armado, com cofragem perdida ou recuperável.",
       "Ground beams",
       "Reinforced concrete tie beams between footings, with permanent or reusable formwork."},
      {"4.3", 'G', "Estrutura de betão armado",
       "Elementos estruturais acima das fundações, betonados in situ.", "Reinforced concrete frame",
       "Structural elements above the foundations, cast in situ."},
      {"4.3.1", 'A', "Pilares",
       "Pilares em betão C30/37 com armaduras A500 NR, cofragem metálica e acabamento à vista "
       "onde indicado.",
       "Columns",
       "C30/37 concrete columns with A500 NR reinforcement, steel formwork and fair-faced finish "
       "where shown."},
      {"4.3.2", 'A', "Vigas", "Vigas em betão armado, incluindo cofragem, escoramento e armaduras.",
       "Beams", "Reinforced concrete beams, formwork, propping and reinforcement included."},
      {"4.3.3", 'A', "Lajes maciças",
       "Lajes em betão armado com 0,20 m de espessura, incluindo cofragem e escoramento.",
       "Solid slabs", "Reinforced concrete slabs 0.20 m thick, formwork and propping included."},
      {"4.3.4", 'A', "Escadas",
       "Lanços e patins de escada em betão armado, com degraus betonados em conjunto com a laje.",
       "Stairs",
       "Reinforced concrete flights and landings, with the steps cast together with the slab."},

      {"5", 'G', "Alvenarias e cantarias", "Paredes de alvenaria e elementos em pedra natural.",
       "Masonry and stonework", "Masonry walls and natural stone elements."},
      {"5.1", 'G', "Alvenarias", "Paredes de enchimento e divisórias em tijolo ou bloco.",
       "Masonry walls", "Infill walls and partitions in brick or block."},
      {"5.1.1", 'A', "Alvenaria exterior de tijolo em pano duplo",
       "Parede dupla de tijolo cerâmico furado 15+11, com caixa de ar e isolamento intermédio, "
       "assente com argamassa de cimento.",
       "Double-leaf external brick wall",
       "Cavity wall of 15+11 hollow clay brick with insulation in the cavity, laid in cement "
       "mortar."},
      {"5.1.2", 'A', "Alvenaria interior de tijolo",
       "Paredes divisórias em tijolo cerâmico furado de 11 cm, assentes com argamassa.",
       "Internal brick partitions", "Partitions in 11 cm hollow clay brick laid in mortar."},
      {"5.2", 'G', "Cantarias", "Elementos em pedra natural aplicados em vãos e escadas.",
       "Stonework", "Natural stone elements at openings and stairs."},
      {"5.2.1", 'A', "Soleiras e peitoris em pedra natural",
       "Soleiras e peitoris em pedra calcária com 3 cm, com pingadeira e inclinação para o "
       "exterior.",
       "Stone thresholds and sills",
       "Limestone thresholds and sills 3 cm thick, with drip groove and outward fall."},
      {"5.2.2", 'A', "Degraus e patins em pedra natural",
       "Revestimento de degraus e patins em granito amaciado, cobertor e espelho, assente com "
       "cola.",
       "Stone steps and landings",
       "Honed granite treads, risers and landings, bonded with adhesive."},

      {"6", 'G', "Cobertura", "Estrutura, revestimento e drenagem das coberturas.", "Roof",
       "Roof structure, covering and drainage."},
      {"6.1", 'G', "Cobertura inclinada", "Cobertura em telhado com pendente superior a 15%.",
       "Pitched roof", "Tiled roof with a pitch above 15%."},
      {"6.1.1", 'A', "Estrutura de madeira da cobertura",
       "Asnas, madres e varas em madeira de pinho tratada, com ligações metálicas galvanizadas.",
       "Timber roof structure",
       "Trusses, purlins and rafters in treated pine with galvanised steel connectors."},
      {"6.1.2", 'A', "Revestimento com telha cerâmica",
       "Telha cerâmica sobre ripado, incluindo peças de remate, cumeeira e beirado.",
       "Clay tile covering",
       "Clay roof tiles on battens, including trims, ridge and eaves pieces."},
      {"6.1.3", 'A', "Caleiras e tubos de queda",
       "Caleiras e tubos de queda em zinco, com braçadeiras e ligação à rede de águas pluviais.",
       "Gutters and downpipes",
       "Zinc gutters and downpipes with brackets, connected to the rainwater drainage."},
      {"6.2", 'G', "Cobertura plana", "Cobertura em terraço, acessível ou não acessível.",
       "Flat roof", "Flat roof, accessible or not."},
      {"6.2.1", 'A', "Camada de forma em betão leve",
       "Betão leve de argila expandida para formação de pendentes de 1,5% a 2%, com espessura "
       "mínima de 5 cm.",
       "Lightweight concrete screed to falls",
       "Expanded clay lightweight concrete laid to falls of 1.5% to 2%, at least 5 cm thick."},

      {"7", 'G', "Impermeabilizações e isolamentos",
       "Protecção contra a água e isolamento térmico e acústico da envolvente e dos pavimentos.",
       "Waterproofing and insulation",
       "Protection against water and thermal and acoustic insulation of the envelope and "
       "floors."},
      {"7.1", 'A', "Impermeabilização de paredes enterradas",
       "Membrana betuminosa aplicada sobre primário, protegida com membrana drenante de "
       "polietileno de alta densidade.",
       "Waterproofing of basement walls",
       "Bituminous membrane on primer, protected with a high-density polyethylene drainage "
       "membrane."},
      {"7.2", 'A', "Impermeabilização de cobertura plana",
       "Sistema bicapa de membranas betuminosas com protecção pesada em seixo rolado, incluindo "
       "remates em platibandas.",
       "Flat roof waterproofing",
       "Two-layer bituminous membrane system with gravel ballast, including upstands at "
       "parapets."},
      {"7.3", 'A', "Isolamento térmico pelo exterior (ETICS)",
       "Placas de EPS com 6 cm coladas e fixadas mecanicamente, com rede de fibra de vidro e "
       "reboco delgado armado.",
       "External thermal insulation (ETICS)",
       "6 cm EPS boards bonded and mechanically fixed, with glass-fibre mesh and thin reinforced "
       "render."},
      {"7.4", 'A', "Isolamento acústico a sons de percussão",
       "Manta resiliente sob betonilha flutuante, com banda perimetral de dessolidarização.",
       "Impact sound insulation",
       "Resilient layer under a floating screed, with a perimeter isolation strip."},

      {"8", 'G', "Revestimentos", "Revestimentos de paredes, pavimentos e tectos.", "Finishes",
       "Wall, floor and ceiling finishes."},
      {"8.1", 'G', "Revestimento de paredes", "Acabamentos aplicados sobre alvenarias e betão.",
       "Wall finishes", "Finishes applied to masonry and concrete."},
      {"8.1.1", 'A', "Reboco tradicional",
       "Reboco de argamassa de cimento e areia em três camadas, com acabamento areado fino.",
       "Traditional render", "Three-coat cement and sand render with a fine sand finish."},
      {"8.1.2", 'A', "Azulejo cerâmico",
       "Azulejo vidrado em instalações sanitárias e cozinhas, assente com cimento-cola e "
       "betumado.",
       "Ceramic wall tiling",
       "Glazed tiles in bathrooms and kitchens, fixed with tile adhesive and grouted."},
      {"8.2", 'G', "Revestimento de pavimentos", "Camadas de regularização e acabamentos de piso.",
       "Floor finishes", "Levelling layers and floor coverings."},
      {"8.2.1", 'A', "Betonilha de regularização",
       "Betonilha de cimento e areia com 5 cm de espessura média, nivelada e talochada.",
       "Levelling screed", "Cement and sand screed 5 cm thick on average, levelled and floated."},
      {"8.2.2", 'A', "Pavimento cerâmico",
       "Ladrilho de grés porcelânico 60x60 cm assente com cimento-cola, incluindo rodapé do "
       "mesmo material.",
       "Ceramic floor tiling",
       "60x60 cm porcelain stoneware tiles fixed with adhesive, matching skirting included."},
      {"8.2.3", 'A', "Pavimento flutuante de madeira",
       "Soalho flutuante de carvalho sobre base de espuma, com rodapé de madeira lacada.",
       "Floating timber floor",
       "Oak floating floor on a foam underlay, with lacquered timber skirting."},
      {"8.3", 'A', "Tectos falsos em gesso cartonado",
       "Placas de gesso cartonado sobre estrutura metálica suspensa, com juntas tratadas e "
       "preparadas para pintura.",
       "Plasterboard suspended ceilings",
       "Plasterboard on a suspended metal grid, joints taped and ready for painting."},

      {"9", 'G', "Carpintarias e caixilharias", "Portas, janelas, estores e mobiliário fixo.",
       "Joinery and window frames", "Doors, windows, shutters and fitted furniture."},
      {"9.1", 'A', "Portas interiores de madeira",
       "Portas de folha lisa com aro e guarnições em madeira e ferragens em aço inoxidável.",
       "Internal timber doors",
       "Flush doors with timber frames and architraves, stainless steel ironmongery."},
      {"9.2", 'A', "Porta de entrada de segurança",
       "Porta blindada com fechadura de segurança multiponto e revestimento em madeira.",
       "Security entrance door",
       "Armoured door with a multi-point security lock and timber facing."},
      {"9.3", 'A', "Caixilharia de alumínio com corte térmico",
       "Janelas e portas de sacada em alumínio lacado com corte térmico e vidro duplo.",
       "Thermally broken aluminium windows",
       "Powder-coated thermally broken aluminium windows and balcony doors with double "
       "glazing."},
      {"9.4", 'A', "Estores exteriores de lâminas",
       "Estores de lâminas de alumínio com isolamento, caixa de estore e accionamento eléctrico.",
       "External roller shutters",
       "Insulated aluminium slat shutters with shutter box and electric drive."},
      {"9.5", 'A', "Roupeiros embutidos",
       "Roupeiros com portas de correr em MDF lacado e interior em melamina com prateleiras e "
       "varão.",
       "Built-in wardrobes",
       "Wardrobes with lacquered MDF sliding doors, melamine interior with shelves and rail."},

      {"10", 'G', "Pinturas e acabamentos",
       "Pinturas e protecções de superfícies interiores e exteriores.", "Painting and finishes",
       "Paints and protective coatings for interior and exterior surfaces."},
      {"10.1", 'A', "Pintura de paredes interiores",
       "Primário e duas demãos de tinta aquosa mate, cor a definir.", "Interior wall painting",
       "Primer and two coats of water-based matt paint, colour to be agreed."},
      {"10.2", 'A', "Pintura de tectos",
       "Primário e duas demãos de tinta aquosa mate branca, resistente a fungos em zonas "
       "húmidas.",
       "Ceiling painting",
       "Primer and two coats of white water-based matt paint, mould-resistant in wet areas."},
      {"10.3", 'A', "Pintura de fachadas",
       "Duas demãos de tinta acrílica para exteriores sobre primário, incluindo preparação do "
       "suporte.",
       "Facade painting",
       "Two coats of exterior acrylic paint on primer, including surface preparation."},
      {"10.4", 'A', "Envernizamento de madeiras",
       "Duas demãos de verniz aquoso incolor sobre madeiras interiores, com lixagem entre "
       "demãos.",
       "Varnishing of timber",
       "Two coats of clear water-based varnish on interior timber, sanded between coats."},

      {"11", 'G', "Instalações técnicas",
       "Redes de águas, esgotos, electricidade, telecomunicações, gás e ventilação.",
       "Building services",
       "Water, drainage, electrical, telecommunications, gas and ventilation installations."},
      {"11.1", 'A', "Rede de abastecimento de água",
       "Rede de água fria e quente em tubagem multicamada, desde o contador até aos pontos de "
       "consumo.",
       "Water supply network",
       "Cold and hot water pipework in multilayer pipe, from the meter to the outlets."},
      {"11.2", 'A', "Rede de drenagem de águas residuais domésticas",
       "Tubagem em PVC com caixas de visita e ligação ao colector público.", "Foul water drainage",
       "PVC pipework with inspection chambers and connection to the public sewer."},
      {"11.3", 'A', "Rede de drenagem de águas pluviais",
       "Colectores enterrados em PVC e caixas de areia, desde os tubos de queda até à descarga.",
       "Rainwater drainage",
       "Buried PVC drains and silt traps, from the downpipes to the outfall."},
      {"11.4", 'A', "Instalações eléctricas",
       "Quadros, circuitos de iluminação e tomadas, terra de protecção e aparelhagem, conforme o "
       "projecto de electricidade.",
       "Electrical installation",
       "Distribution boards, lighting and socket circuits, earthing and accessories, to the "
       "electrical design."},
      {"11.5", 'A', "Infra-estruturas de telecomunicações (ITED)",
       "Tubagem e cablagem em par de cobre, coaxial e fibra óptica, com armário de "
       "telecomunicações individual.",
       "Telecommunications infrastructure",
       "Ducts and copper pair, coaxial and optical fibre cabling, with a dwelling "
       "telecommunications cabinet."},
      {"11.6", 'A', "Rede de gás",
       "Tubagem em cobre desde a caixa de contador até aos aparelhos, com ensaio de estanquidade "
       "e certificação.",
       "Gas supply network",
       "Copper pipework from the meter box to the appliances, with tightness test and "
       "certification."},
      {"11.7", 'A', "Ventilação mecânica",
       "Extracção mecânica em cozinhas e instalações sanitárias, com condutas até à cobertura.",
       "Mechanical ventilation",
       "Mechanical extract from kitchens and bathrooms, with ducts up to the roof."},

      {"12", 'G', "Arranjos exteriores",
       "Pavimentos, muros e zonas verdes no exterior do edifício.", "External works",
       "Paving, walls and landscaped areas around the building."},
      {"12.1", 'A', "Pavimentos exteriores em cubo de granito",
       "Calçada de cubo de granito 11x11 cm sobre almofada de areia e base de tout-venant "
       "compactado.",
       "Granite sett paving",
       "11x11 cm granite setts on a sand bed over a compacted crushed-stone base."},
      {"12.2", 'A', "Muros de vedação",
       "Muros em betão armado com 1,20 m de altura, rebocados e pintados, com capeamento em "
       "pedra.",
       "Boundary walls",
       "Reinforced concrete walls 1.20 m high, rendered and painted, with stone coping."},
      {"12.3", 'A', "Espaços verdes e plantações",
       "Preparação do terreno, sementeira de relvado e plantação de arbustos e árvores de "
       "espécies autóctones.",
       "Landscaping and planting",
       "Ground preparation, lawn seeding and planting of native shrubs and trees."},
  };
  return items;
}

std::string parent_of(const std::string& code) {
  auto dot = code.rfind('.');
  return dot == std::string::npos ? std::string() : code.substr(0, dot);
}

// The example's shape is part of what the application promises; refuse to write anything else.
void check_example(const std::vector<ExampleItem>& items) {
  size_t groups = 0, articles = 0, chapters = 0;
  std::vector<std::string> seen;
  for (const auto& item : items) {
    std::string code = item.code;
    for (const auto& s : seen)
      if (s == code) throw std::logic_error("duplicate example code " + code);
    std::string parent = parent_of(code);
    if (!parent.empty()) {
      bool found = false;
      for (const auto& s : seen) found = found || s == parent;
      if (!found) throw std::logic_error("example code " + code + " comes before its parent");
    } else {
      ++chapters;
      if (code != std::to_string(chapters))
        throw std::logic_error("example chapters must be numbered 1 to 12");
    }
    seen.push_back(code);
    if (item.tipo == 'G') ++groups;
    if (item.tipo == 'A') ++articles;
  }
  if (items.size() != 74 || groups != 20 || articles != 54 || chapters != 12)
    throw std::logic_error("the example must hold 74 rows: 12 chapters, 20 G and 54 A");
}

std::vector<std::string> notes(Lang lang, const std::vector<ExampleItem>& items) {
  std::vector<std::string> out;
  auto chapters = [&](bool pt) {
    for (const auto& item : items)
      if (parent_of(item.code).empty())
        out.push_back(std::string(item.code) + " — " + (pt ? item.title_pt : item.title_en));
  };
  if (lang == Lang::Pt) {
    out.push_back("Velmo Kalvo — Exemplo: Articulado de Edifício (PT)");
    out.push_back(
        "Este ficheiro é um exemplo didáctico de articulado para um edifício de habitação, "
        "inspirado nas convenções do articulado bSPT e na organização por capítulos do ProNIC.");
    out.push_back(
        "Mostra o formato que o painel Personalizado do Kalvo espera; não substitui o "
        "articulado de um projecto real.");
    out.push_back("Capítulos:");
    chapters(true);
    out.push_back("Valores da coluna tipo:");
    out.push_back("G — Grupo: capítulo ou secção que agrupa outros itens (20 linhas).");
    out.push_back(
        "A — Artigo: item terminal, executável e mensurável, atribuível a objectos no Archicad "
        "(54 linhas).");
    out.push_back(
        "I — Informativo: nota descritiva sem peso na classificação (não usado neste exemplo).");
    out.push_back(
        "Cada linha indica o parent explicitamente, e o parent é sempre o prefixo do código (ex: "
        "4.2.1 tem parent 4.2).");
    out.push_back(
        "Para adaptar: altera títulos e descrições, acrescenta ou remove linhas, mantendo os "
        "códigos únicos.");
    out.push_back(
        "Depois converte o ficheiro no painel Personalizado e exporta o XML para o importar no "
        "Archicad.");
    out.push_back("As descrições são indicativas e não constituem especificação técnica.");
    out.push_back(
        "As instruções de cada coluna estão na folha 'Instruções' do template base "
        "(personalizado-base.xlsx).");
    out.push_back(
        "Nota final: quantidades e preços não fazem parte deste template; tratam-se no mapa de "
        "quantidades da obra.");
  } else {
    out.push_back("Velmo Kalvo — Example: Building Works Breakdown (EN)");
    out.push_back(
        "This file is a teaching example of a works breakdown for a dwelling, inspired by the "
        "conventions of the bSPT articulado and the chapter layout of ProNIC.");
    out.push_back(
        "It shows the layout that the Kalvo Custom panel expects; it does not replace the works "
        "breakdown of a real project.");
    out.push_back("Chapters:");
    chapters(false);
    out.push_back("Values of the type column:");
    out.push_back("G — Group: a chapter or section that groups other items (20 rows).");
    out.push_back(
        "A — Article: a terminal, executable and measurable item, assignable to objects in "
        "Archicad (54 rows).");
    out.push_back(
        "I — Informative: a descriptive note with no weight in the classification (not used in "
        "this example).");
    out.push_back(
        "Every row names its parent explicitly, and the parent is always the code's prefix (e.g. "
        "4.2.1 has parent 4.2).");
    out.push_back(
        "To adapt it: change titles and descriptions, add or remove rows, keeping the codes "
        "unique.");
    out.push_back(
        "Then convert the file in the Custom panel and export the XML to import it into "
        "Archicad.");
    out.push_back("The descriptions are indicative and are not a technical specification.");
    out.push_back(
        "The instructions for each column are in the 'Instructions' sheet of the base template "
        "(personalizado-base-en.xlsx).");
    out.push_back(
        "Closing note: quantities and prices are not part of this template; they belong in the "
        "bill of quantities.");
  }
  if (out.size() != 26) throw std::logic_error("the notes sheet must hold 26 rows");
  return out;
}

}  // namespace

void write_custom_base(const std::filesystem::path& path, Lang lang) {
  const bool pt = lang == Lang::Pt;
  Book book(path, pt ? "Velmo Kalvo — Template Personalizado" : "Velmo Kalvo — Custom Template",
            pt ? "Classificação personalizada" : "Custom classification");
  lxw_worksheet* data = book.add_sheet(texts(lang).data_sheet);
  write_data_header(book, data, lang);
  book.write_rows(data, 1, base_rows(lang));

  lxw_worksheet* help = book.add_sheet(texts(lang).help_sheet);
  book.set_widths(help, {{0, 0, 22, book.bold()}, {1, 1, 110, book.wrap()}});
  for (const auto& row : instruction_rows(lang)) {
    bool heading = row.row == 0 || row.row == 4;
    book.write(help, row.row, 0, Cell(row.label), row.row == 0 ? book.title() : book.bold());
    if (!row.text.empty())
      book.write(help, row.row, 1, Cell(row.text), heading ? book.bold() : book.wrap());
  }
  book.close();
}

void write_custom_example(const std::filesystem::path& path, Lang lang) {
  const bool pt = lang == Lang::Pt;
  const auto& items = example_items();
  check_example(items);

  Book book(path,
            pt ? "Velmo Kalvo — Exemplo: Articulado de Edifício"
               : "Velmo Kalvo — Example: Building Works Breakdown",
            pt ? "Classificação personalizada" : "Custom classification");
  lxw_worksheet* data = book.add_sheet(texts(lang).data_sheet);
  write_data_header(book, data, lang);
  lxw_row_t r = 1;
  for (const auto& item : items) {
    std::string parent = parent_of(item.code);
    book.write_row(
        data, r++,
        {item.code, pt ? item.title_pt : item.title_en, parent.empty() ? Cell() : Cell(parent),
         pt ? item.description_pt : item.description_en, std::string(1, item.tipo)},
        item.tipo == 'G' ? book.bold() : nullptr);
  }

  lxw_worksheet* sheet = book.add_sheet(pt ? "Notas" : "Notes");
  book.set_width(sheet, 0, 0, 120);
  r = 0;
  for (const auto& line : notes(lang, items)) {
    book.write(sheet, r, 0, Cell(line), r == 0 ? book.title() : nullptr);
    ++r;
  }
  book.close();
}

}  // namespace kalvo::templates::gen
