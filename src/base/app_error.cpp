#include "base/app_error.hpp"

#include "base/unicode.hpp"

namespace kalvo {

std::string_view AppError::prefix(Kind kind) {
  switch (kind) {
    case Kind::FileRead:
      return "Erro ao ler ficheiro: ";
    case Kind::ExcelProcessing:
      return "Erro ao processar Excel: ";
    case Kind::XmlGeneration:
      return "Erro ao gerar XML: ";
    case Kind::Validation:
      return "Erro de validação: ";
    case Kind::InvalidMapping:
      return "Mapeamento inválido: ";
    case Kind::SheetNotFound:
      return "Folha não encontrada: ";
    case Kind::ColumnNotFound:
      return "Coluna não encontrada: ";
    case Kind::InvalidState:
      return "Estado inválido: ";
  }
  return "";
}

// Details may quote bytes of a hostile file (a tag name, an encoding); the text that reaches the
// interface is valid UTF-8 all the same.
AppError::AppError(Kind kind, std::string detail)
    : kind_(kind),
      detail_(text::make_valid_utf8(detail)),
      display_(std::string(prefix(kind)) + detail_) {}

}  // namespace kalvo
